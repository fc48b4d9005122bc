// The poll cycle: one request at a time over a line, and what came back for each, judged,
// decoded and counted.
#pragma once

#include "acquisition/clock.h"
#include "acquisition/endofreply.h"
#include "acquisition/fixedcheck.h"
#include "acquisition/poll.h"
#include "link/line.h"

#include <vector>

namespace corvane {

constexpr std::chrono::milliseconds kWritePause = 100ms; // the module applies the address
constexpr std::chrono::milliseconds kPauseStep = 1ms;    // looks at the line this often in it
constexpr int kMaxReceivedBytes = 1024;                  // the receive buffer's size

// Sends a request; takes the adapter's echo off what comes back; judges it with the
// module's rule, and as a late reply when it answers an earlier request; decodes a good
// read reply; counts each outcome once (Counters::record), late replies and stops
// included. When a request ends is the business of a policy beside it: the window's fixed
// check (FixedCheck), or outside the window the end-of-reply rule (EndOfReply, chosen by
// CycleRules::replyEnd). It owns its state and its timers and works in bytes.
class PollCycle : public QObject
{
    Q_OBJECT
public:
    PollCycle(Line &line, const CycleRules &rules, const Clock *clock = nullptr,
              QObject *parent = nullptr);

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
    virtual void stop();
    // Judges what came for the last request now, as the check timer or the deadline does.
    void check() { m_end->check(); }

    // The window's check timer, and how long after the request it checks.
    const QTimer &checkTimer() const { return m_fixedCheck.timer(); }
    std::chrono::milliseconds checkAfter() const
    {
        return std::chrono::milliseconds(m_fixedCheck.timer().interval());
    }
    void setCheckAfter(std::chrono::milliseconds after) { m_fixedCheck.setInterval(after); }
    // With the end-of-reply rule (see EndOfReply): the request's end at the latest, the
    // line's silence after it, when an address may be asked again.
    const FineTimer &replyDeadline() const { return m_endOfReply.deadline(); }
    const FineTimer &quietTimer() const { return m_endOfReply.quietTimer(); }
    bool lineIsQuiet() const { return m_endOfReply.lineIsQuiet(); }
    qint64 askAgainAt(quint8 address) const { return m_endOfReply.askAgainAt(address); }
    using Schedule = EndOfReply::Schedule;
    Schedule schedule() const { return m_endOfReply.schedule(); }
    // The quiet timer's slot, for a test that keeps the time.
    void lineFellQuiet() { m_endOfReply.lineFellQuiet(); }

signals:
    void requestSent(const QByteArray &request);
    void checked(const corvane::Poll &poll);
    // Bytes came after the check for a poll that was not good.
    void lateReply(const corvane::Poll &poll);
    // Nothing more will be recorded against this poll.
    void pollEnded(const corvane::Poll &poll);
    // With the end-of-reply rule: the line has kept its silent interval after the request
    // and what came for it, so the next request may go; again after bytes that came later.
    void lineQuiet();

protected:
    const Line &line() const { return m_line; }
    // Ends the poll in progress with what the line still holds, and forgets the last
    // request and its bytes.
    void clear();
    // Sends the request and awaits its reply; a write is followed by the pause in which
    // the module applies it.
    void request(const QByteArray &bytes, bool pauseAfter);
    // Readings are taken from good read replies while polling (CycleRules::decodeAlways).
    void setRunning(bool on) { m_running = on; }

private:
    friend class FixedCheck;
    friend class EndOfReply;

    void send(const QByteArray &request);
    std::optional<PauseArrivals> pauseNotingArrivals();
    Poll judge() const;
    bool takeFraming(Poll &poll) const;
    Poll decode(Poll poll) const;
    void judgeUnchecked();
    modbus::ReplyCheck replyCheck(const QByteArray &request, const QByteArray &reply) const;
    // Whether bytes are a whole answer to request: a good reply or an exception.
    bool answers(const QByteArray &request, const QByteArray &bytes) const;
    // How many of bytes, after had, make a whole answer to request; 0 when none do.
    int answerLength(const QByteArray &request, const QByteArray &had,
                     const QByteArray &bytes) const;
    // Whether bytes, after had, may still become a whole answer to request.
    bool answerBegins(const QByteArray &request, const QByteArray &had,
                      const QByteArray &bytes) const;
    std::vector<int> answerLengths(const QByteArray &request) const;
    int echoBytes() const;
    int echoExpected() const { return m_echo ? int(m_sent.size()) : 0; }
    // When an answer to the request can begin at the earliest: nanoseconds after the
    // hand-over, at the fastest pace the line allows.
    qint64 earliestAnswerNs() const;
    static bool unanswered(const Poll &poll);

    Line &m_line;
    const CycleRules m_rules;
    const Clock m_ownClock{};
    const Clock &m_clock;
    bool m_running = false;
    bool m_echo = false;
    bool m_stopped = false;
    QByteArray m_sent;
    QByteArray m_received;
    Poll m_current;
    Poll m_lastPoll;
    Counters m_counters;
    qint64 m_handedOverNs = 0;
    qint64 m_earliestNs = 0; // no answer to the request can begin before this
    FixedCheck m_fixedCheck;
    EndOfReply m_endOfReply;
    RequestEnd *m_end;
};

} // namespace corvane
