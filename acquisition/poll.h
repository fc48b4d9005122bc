// One request and what came back for it, the counters of many, and what the cycle takes
// from an edition.
#pragma once

#include "modbus/meter.h"

#include <QDateTime>
#include <chrono>
#include <map>
#include <optional>

namespace corvane {

using namespace std::chrono_literals;

// How a request ends outside the window, where it need not wait out the fixed check: as
// soon as a whole reply is judged (the expected length arrived and sound, or an exception),
// then the line's silent interval; otherwise at the time-out.
struct ReplyEnd {
    // From the hand-over: a reply still arriving then is incomplete.
    std::chrono::milliseconds timeout{160};
    // Instead, from the request's end on the wire: a module that has not begun its reply by
    // then is not there; a reply that has begun has its own time on the wire, and at least
    // begun from the hand-over, for a line that hands bytes over late, as a network one.
    bool toFirstByte = false;
    std::chrono::milliseconds begun{0};
};

// What the cycle takes from an edition.
struct CycleRules {
    std::chrono::milliseconds pollInterval;
    bool trailingByte = false; // a reply may carry one byte after its sound frame
    // Unset in the window: its fixed 160 ms check.
    std::optional<ReplyEnd> replyEnd = std::nullopt;
    // A good read reply's readings are taken while polling, as the window shows them; with
    // this, whether polling or not, as the command-line tool prints them.
    bool decodeAlways = false;
};

// One request and what came back for it. Times are milliseconds after the request's last
// byte left: on a line that paces bytes at its baud, its time on the wire after it was
// handed over; on any other line, at once. A byte before that answers an earlier request.
struct Poll {
    QByteArray request;
    QByteArray reply;    // the bytes the check saw, and late ones after them
    int echoBytes = 0;   // at the front of reply: the adapter's echo of the request
    QDateTime sent;      // wall time of the request, in UTC
    QDateTime checkedAt; // wall time of its check, in UTC; unset for a poll ended before it
    modbus::ReplyCheck check;
    std::optional<qint64> firstByte, lastByte;
    // Bytes of a late reply: those that came after the check, before the next request, or
    // all of them when they answer an earlier request; lateAfter counts from that one.
    int lateBytes = 0;
    std::optional<qint64> lateAfter;
    // Outside the window: the bytes began before an answer to the request could have.
    bool beganEarly = false;
    bool decoded = false; // readings were taken (a good read reply, see CycleRules)
    meter::Readings readings;

    modbus::Cause cause() const { return lateBytes > 0 ? modbus::Cause::Late : check.cause; }
    // What the module sent: the reply without the adapter's echo.
    QByteArray answer() const { return reply.mid(echoBytes); }
};

// What the polls since Connect came to.
struct Counters {
    int requests = 0;
    std::map<modbus::Cause, int> outcomes;
    QDateTime lastGood; // in UTC: the check of the last good reply

    // Counts the poll's outcome as it now stands; counted: the outcome counted for it
    // before, which this replaces (a late reply after its check), none for a new one.
    void record(const Poll &poll, std::optional<modbus::Cause> counted = std::nullopt)
    {
        const modbus::Cause now = poll.cause();
        if (counted == now)
            return;
        if (counted)
            --outcomes[*counted];
        ++outcomes[now];
        if (now == modbus::Cause::Good && poll.checkedAt.isValid())
            lastGood = poll.checkedAt;
    }
};

// A UTC time as local time that carries its offset, for showing and logging: local time is
// looked up only here, as it costs a look at the time zone each time.
inline QDateTime localWithOffset(const QDateTime &utc)
{
    const QDateTime local = utc.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc());
}

} // namespace corvane
