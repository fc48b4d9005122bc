// The poll cycle and the slave address change: requests, what came back for each, and why.
#pragma once

#include "acquisition/clock.h"
#include "link/finetimer.h"
#include "link/line.h"
#include "modbus/meter.h"

#include <QDateTime>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace corvane {

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kCheckInterval = 160ms;
constexpr std::chrono::milliseconds kWritePause = 100ms; // the module applies the address
constexpr std::chrono::milliseconds kPauseStep = 1ms;    // looks at the line this often in it
constexpr int kMaxReceivedBytes = 1024;                  // the receive buffer's size
constexpr int kMinBitsPerByte = 10;                      // start, 8 data bits, stop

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
};

// One request and what came back for it. Times are milliseconds after the request's last
// byte left: on a line that paces bytes at its baud, its time on the wire after it was
// handed over; on any other line, at once. A byte before that answers an earlier request.
struct Poll {
    QByteArray request;
    QByteArray reply;  // the bytes the check saw, and late ones after them
    int echoBytes = 0; // at the front of reply: the adapter's echo of the request
    QDateTime sent;    // wall time of the request, in UTC
    modbus::ReplyCheck check;
    std::optional<qint64> firstByte, lastByte;
    // Bytes of a late reply: those that came after the check, before the next request, or
    // all of them when they answer an earlier request; lateAfter counts from that one.
    int lateBytes = 0;
    std::optional<qint64> lateAfter;
    // Outside the window: the bytes began before an answer to the request could have.
    bool beganEarly = false;
    bool decoded = false; // readings were taken (acquisition running, a read reply)
    meter::Readings readings;

    modbus::Cause cause() const { return lateBytes > 0 ? modbus::Cause::Late : check.cause; }
    // What the module sent: the reply without the adapter's echo.
    QByteArray answer() const { return reply.mid(echoBytes); }
};

// What the polls since Connect came to.
struct Counters {
    int requests = 0;
    std::map<modbus::Cause, int> outcomes;
    QDateTime lastGood; // in UTC
};

// A UTC time as local time that carries its offset, for showing and logging: local time is
// looked up only here, as it costs a look at the time zone each time.
inline QDateTime localWithOffset(const QDateTime &utc)
{
    const QDateTime local = utc.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc());
}

// The polling cycle and the slave address change. It owns its state and its timers and
// works in bytes; the window shows what it reports.
class Acquisition : public QObject
{
    Q_OBJECT
public:
    enum class Refusal { OpenPortFirst, AddressNotSet, ParameterError };

    // pollAddress gives the address text at each tick.
    Acquisition(Line &line, const CycleRules &rules, std::function<QString()> pollAddress,
                const Clock *clock = nullptr, QObject *parent = nullptr);

    bool polling() const { return m_polling; }
    const QTimer &pollTimer() const { return m_pollTimer; }
    const QTimer &checkTimer() const { return m_checkTimer; }
    // The last request, and every byte received since it went out.
    const QByteArray &sent() const { return m_sent; }
    const QByteArray &received() const { return m_received; }
    const Poll &lastPoll() const { return m_lastPoll; }
    const Counters &counters() const { return m_counters; }
    void resetCounters() { m_counters = {}; }
    // The adapter repeats each request ahead of the reply: it is taken off before judging.
    void setEcho(bool on) { m_echo = on; }
    bool echo() const { return m_echo; }
    // Ends the poll in progress, as the next request would: for a line that went away, or
    // after the last request.
    void finish();
    // The program ends: no request or check after this one. A poll it cuts short is
    // "stopped" unless what came for it already decides it.
    void stop()
    {
        m_stopped = true;
        m_pollTimer.stop();
        m_checkTimer.stop();
        finish();
    }
    // With the end-of-reply rule: when the address may be asked again (FineTimer::now), so
    // that the late reply of a request it did not answer is not taken for the next one's:
    // one more time-out after that request's. 0 when at once.
    qint64 askAgainAt(quint8 address) const;
    // With the rule: no bytes have come within the line's silent interval.
    bool lineIsQuiet() const { return !m_quiet.isActive(); }
    // With the rule: the request's end at the latest, and the line's silence after it.
    const FineTimer &replyDeadline() const { return m_deadline; }
    const FineTimer &quietTimer() const { return m_quiet; }
    // With the rule, the last request: when it was handed over and its last byte left, its
    // check's deadline, the last byte that came for it and the quiet line's time, each as it
    // stands (FineTimer::now, 0 for none yet).
    struct Schedule {
        qint64 handedOver = 0;
        qint64 wireEnd = 0;
        qint64 deadline = 0;
        qint64 lastByte = 0;
        qint64 quiet = 0;
    };
    Schedule schedule() const
    {
        return {m_handedOverNs, m_wireEndNs, m_deadline.deadline(), m_lastByteNs,
                m_quiet.deadline()};
    }

    // Polling on, or off.
    void togglePolling();
    // Sends the new address to the broadcast address, then checks the reply.
    void writeAddress(const QString &newAddress);
    // One poll: a read request to the poll address, its check armed.
    void tick();
    // Judges what came for the last request.
    void check();

signals:
    void pollingChanged(bool polling);
    // The texts of the last request are gone; sendToo: the send box's text as well.
    void cleared(bool sendToo);
    void requestSent(const QByteArray &request);
    void refused(corvane::Acquisition::Refusal why);
    void checked(const corvane::Poll &poll);
    // Bytes came after the check for a poll that was not good.
    void lateReply(const corvane::Poll &poll);
    // Nothing more will be recorded against this poll.
    void pollEnded(const corvane::Poll &poll);
    // With the end-of-reply rule: the line has kept its silent interval after the request
    // and what came for it, so the next request may go; again after bytes that came later.
    void lineQuiet();

private:
    void setPolling(bool on);
    void clear();
    void send(const QByteArray &request);
    void endPoll();
    void bytesArrived();
    Poll judged(Poll poll) const;
    Poll withReadings(Poll poll) const;
    void judgeUnchecked();
    bool answersEarlier(const Poll &poll) const;
    modbus::ReplyCheck replyCheck(const QByteArray &request, const QByteArray &reply) const;
    qint64 sinceRequestEnd() const;
    // When an answer to the request can begin at the earliest: nanoseconds after the
    // hand-over, at the fastest pace the line allows.
    qint64 earliestAnswerNs() const;
    int echoBytes() const;
    int echoExpected() const { return m_echo ? int(m_sent.size()) : 0; }
    void pauseNotingArrivals();

    Line &m_line;
    const CycleRules m_rules;
    std::function<QString()> m_pollAddress;
    SteadyClock m_ownClock;
    const Clock &m_clock;
    QTimer m_checkTimer{this};
    QTimer m_pollTimer{this};
    bool m_polling = false;
    bool m_echo = false;
    QByteArray m_sent;
    QByteArray m_received;
    Poll m_lastPoll;
    Poll m_current;
    bool m_open = false;    // a request went out whose poll has not ended
    bool m_checked = false; // and its check has run
    bool m_stopped = false; // the program ends
    qint64 m_requestEnd = 0;
    // No answer to the request can begin before this (Clock::nsecs); its first byte came then.
    qint64 m_earliestNs = 0;
    std::optional<qint64> m_firstByteNs;
    // The request before the one in progress, what came for it, when its last byte left,
    // and whether it had an answer: a good reply or an exception.
    struct Earlier {
        QByteArray request;
        QByteArray reply;
        qint64 end = 0;
        bool answered = false;
    };
    std::optional<Earlier> m_earlier;
    // Bytes that came while the address write's pause held the thread, when they came (ms after
    // the request's end, as firstByte) and how many: they are handed over after it.
    struct PauseArrivals {
        qint64 first = 0;
        qint64 last = 0;
        qint64 bytes = 0;
        qint64 firstNs = 0; // Clock::nsecs
    };
    std::optional<PauseArrivals> m_paused;
    Counters m_counters;

    // The end-of-reply rule (CycleRules::replyEnd). Polls leave in the order of their requests,
    // each once nothing more can be recorded against it: one that had no answer keeps its
    // late reply until its address is asked again.
    struct Held {
        Poll poll;
        qint64 requestEnd = 0; // FineTimer::now
        qint64 checkedAt = 0;
        bool open = false; // a late reply may still come for it
    };
    bool ruled() const { return m_rules.replyEnd.has_value(); }
    void armDeadline(qint64 handedOverNs, bool paced);
    void ruledBytes(const QByteArray &bytes);
    bool whole() const;
    int answerLength(const QByteArray &request, const QByteArray &had,
                     const QByteArray &bytes) const;
    bool answers(const QByteArray &request, const QByteArray &bytes) const;
    void claimLate();
    Held *claimant(const QByteArray &bytes, int *length);
    void addLate(Poll &poll, const QByteArray &bytes, qint64 after);
    void checkRuled();
    bool beganEarly() const;
    static bool soundFrame(modbus::Cause c);
    void armQuiet();
    void onQuiet();
    void settleAfter();
    void holdCurrent();
    static bool unanswered(const Poll &poll);
    void release(quint8 address);
    void emitReleased();
    qint64 silence() const;
    FineTimer m_deadline{this};
    FineTimer m_quiet{this};
    std::deque<Held> m_held;
    std::vector<qint64> m_arrivals; // when each byte of m_received came (FineTimer::now)
    QByteArray m_after;             // bytes after the check, not yet placed
    qint64 m_afterAt = 0;           // when the first of them came, after the request's end
    qint64 m_handedOverNs = 0;
    qint64 m_wireEndNs = 0;     // the request's last byte on the wire
    qint64 m_requestEndNs = 0;  // what the poll's times count from
    qint64 m_earliestOwnNs = 0; // no answer to this request can begin before
    qint64 m_lastByteNs = 0;
    qint64 m_quietLimitNs = 0; // a line that never goes quiet waits no longer
    qint64 m_checkedNs = 0;
};

} // namespace corvane
