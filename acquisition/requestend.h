// What the poll cycle asks of the policy that decides when a request ends.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace corvane {

struct Poll;

// Bytes that came while the address write's pause held the thread, when the first and the
// last of them came (Clock::now) and how many the line held then: they are handed over
// after the pause, yet keep the times they came at.
struct PauseArrivals {
    qint64 firstNs = 0;
    qint64 lastNs = 0;
    qint64 bytes = 0;
};

// The cycle sends, takes the echo off, judges, decodes and counts; a policy says when what
// came for a request is judged, and whose bytes those after it are.
class RequestEnd
{
public:
    virtual ~RequestEnd() = default;
    // A request is about to be written, the clock read as it was handed over; then it is.
    virtual void sent() = 0;
    virtual void written() {}
    // The address write's pause is over, with what came during it.
    virtual void paused(const PauseArrivals *arrivals) { Q_UNUSED(arrivals); }
    // The request, and the pause after it if any, are out: the reply is awaited.
    virtual void awaitReply() {}
    virtual void arrived(const QByteArray &bytes) = 0;
    // The time to judge what came; by hand, a test's.
    virtual void check() = 0;
    // The next request goes out, or the line is left: nothing more is this request's.
    virtual void endPoll() = 0;
    // The same, for every request before as well.
    virtual void finish() { endPoll(); }
    // No check after this one.
    virtual void stop() {}
    // Names the poll a late reply when its bytes answer an earlier request; true then.
    virtual bool markLate(Poll &poll) const
    {
        Q_UNUSED(poll);
        return false;
    }
};

} // namespace corvane
