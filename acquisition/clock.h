// Time as the poll cycle sees it, and its one pause; a fuzz target or test puts in its own.
#pragma once

#include "link/finetimer.h"

#include <QElapsedTimer>
#include <QThread>
#include <chrono>

namespace corvane {

// Time as the poll cycle sees it; a fuzz target or test puts in its own.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual qint64 msecs() const { return m_started.elapsed(); }
    // Finer where the clock has it; a clock that counts whole milliseconds gives those.
    virtual qint64 nsecs() const { return msecs() * 1000000; }
    virtual void pause(std::chrono::milliseconds ms) const { QThread::msleep(ms.count()); }
    // The end-of-reply rule's time, on the clock of FineTimer's deadlines.
    virtual qint64 nanos() const { return FineTimer::now(); }

protected:
    QElapsedTimer m_started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

// The system's steady time, to the nanosecond.
class SteadyClock final : public Clock
{
public:
    qint64 nsecs() const override { return m_started.nsecsElapsed(); }
};

} // namespace corvane
