// Time as the poll cycle sees it, and its one pause; a fuzz target or test puts in its own.
#pragma once

#include "link/finetimer.h"

#include <QThread>
#include <chrono>

namespace corvane {

// Nanoseconds on the clock of FineTimer's deadlines, so that both ends of a request and
// every time counted from them are on one base.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual qint64 now() const { return FineTimer::now(); }
    virtual void pause(std::chrono::milliseconds ms) const { QThread::msleep(ms.count()); }
    // Whole milliseconds of now(), rounded down: what the window's times count in.
    qint64 msecs() const { return now() / 1000000; }
};

} // namespace corvane
