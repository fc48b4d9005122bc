// What the tests and the cycle's fuzz target share: a line whose bytes come when they say, a
// clock they set, the cycle's fine timers fired at its times, standard error caught. Qt Core
// only, for the fuzz target.
#pragma once

#include "acquisition/pollcycle.h"
#include "link/line.h"

#include <QTemporaryFile>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

// A line whose bytes come when the test says, at the baud and character format it says,
// which carries them at its baud or not.
class FakeLine : public corvane::Line
{
public:
    bool open = true;
    qint32 baud = 9600;
    int bits = 10;
    bool paced = false;
    // Another pace than the line's own, as a raw serial server's; requests held back.
    std::optional<Pace> pace;
    qint64 delayNs = 0;
    // At most this many bytes a take, as a line that hands over part of what waits; 0: all.
    int takeAtMost = 0;
    std::vector<QByteArray> sent;

    bool isOpen() const override { return open; }
    bool write(const QByteArray &bytes) override
    {
        sent.push_back(bytes);
        return true;
    }
    QByteArray take() override
    {
        if (!open)
            return {};
        const QByteArray out = takeAtMost > 0 ? m_waiting.left(takeAtMost) : m_waiting;
        m_waiting.remove(0, out.size());
        m_handedOver += out;
        return out;
    }
    QByteArray takeAll() override
    {
        if (!open)
            return {};
        m_waiting += std::exchange(m_held, {});
        m_handedOver += m_waiting;
        return std::exchange(m_waiting, {});
    }
    qint32 baudRate() const override { return open ? baud : 0; }
    int bitsPerCharacter() const override { return bits; }
    bool pacedAtBaud() const override { return open && paced; }
    Pace answerPace() const override { return pace ? *pace : Line::answerPace(); }
    qint64 sendDelayNs() const override { return delayNs; }
    void expectReply(int) override
    {
        if (!m_held.isEmpty())
            arrive(std::exchange(m_held, {}));
    }

    void arrive(const QByteArray &bytes)
    {
        if (!open)
            return;
        m_waiting += bytes;
        emit bytesArrived();
    }
    // Bytes the line has and hands over only when asked, as the serial line holds back the
    // rest of a reply until its time on the wire is up.
    void hold(const QByteArray &bytes) { m_held += bytes; }
    // A signal with no new bytes, as a line that gathered them may give.
    void signalAgain() { emit bytesArrived(); }
    // Opening or closing forgets what waits.
    void flush()
    {
        m_waiting.clear();
        m_held.clear();
    }
    // What the line handed over since the last call.
    QByteArray takeHandedOver() { return std::exchange(m_handedOver, {}); }

private:
    QByteArray m_waiting;
    QByteArray m_held;
    QByteArray m_handedOver;
};

// The test's time. On the cycle's clock it runs an hour ahead of the system's, so that no
// fine timer the cycle arms fires by itself: the test reads their deadlines, and fires them
// with runUntil().
class TestClock : public corvane::Clock
{
public:
    qint64 now() const override { return m_start + m_ns; }
    void pause(std::chrono::milliseconds ms) const override
    {
        m_ns += std::chrono::nanoseconds(ms).count();
    }
    void setMs(qint64 ms) { m_ns = ms * 1000000; }
    void setUs(qint64 us) { m_ns = us * 1000; }
    void setNs(qint64 ns) { m_ns = ns; }
    // The test's own time.
    qint64 ms() const { return m_ns / 1000000; }
    qint64 ns() const { return m_ns; }
    // A time of the test's, in microseconds, on the cycle's clock.
    qint64 at(qint64 us) const { return m_start + us * 1000; }

private:
    // Whole seconds, so that the window's milliseconds are the test's.
    const qint64 m_start = (corvane::FineTimer::now() / 1000000000 + 3600) * 1000000000;
    mutable qint64 m_ns = 0;
};

// The event loop's part for the end-of-reply rule's fine timers: until the test's time ns,
// each that falls due fires at its deadline, the earliest first; the clock ends at ns.
inline void runUntil(corvane::PollCycle &cycle, TestClock &clock, qint64 ns)
{
    for (;;) {
        const corvane::FineTimer &deadline = cycle.replyDeadline();
        const corvane::FineTimer &quiet = cycle.quietTimer();
        const qint64 end = clock.at(0) + ns;
        const bool checkDue = deadline.isActive() && deadline.deadline() <= end;
        const bool quietDue = quiet.isActive() && quiet.deadline() <= end;
        if (checkDue && (!quietDue || deadline.deadline() <= quiet.deadline())) {
            clock.setNs(std::max(clock.ns(), deadline.deadline() - clock.at(0)));
            cycle.check();
        } else if (quietDue) {
            clock.setNs(std::max(clock.ns(), quiet.deadline() - clock.at(0)));
            cycle.lineFellQuiet();
        } else {
            break;
        }
    }
    clock.setNs(ns);
}

// What this process writes on standard error while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        if (!m_file.open())
            return;
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    QString text()
    {
        std::fflush(stderr);
        m_file.seek(0);
        return QString::fromLocal8Bit(m_file.readAll());
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};
