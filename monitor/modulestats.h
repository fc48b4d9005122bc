// What the monitor knows of one address: its counters, reply times, last readings and cause.
#pragma once

#include "acquisition/context.h"
#include "acquisition/poll.h"
#include "acquisition/replytimes.h"

namespace corvane::monitor {

struct ModuleStats {
    int address = 0;
    Counters counters;
    ReplyTimes replyTimes;
    meter::Readings readings; // of the last good reply
    std::optional<Poll> last;
    int failingRun = 0; // polls in a row that got nothing usable back

    void record(const Poll &poll)
    {
        ++counters.requests;
        counters.record(poll);
        if (poll.lastByte && poll.cause() == modbus::Cause::Good)
            replyTimes.add(double(*poll.lastByte));
        if (poll.decoded)
            readings = poll.readings;
        last = poll;
        FailureRun run{failingRun};
        run.record(poll);
        failingRun = run.length;
    }
    int count(modbus::Cause cause) const
    {
        const auto it = counters.outcomes.find(cause);
        return it == counters.outcomes.end() ? 0 : it->second;
    }
    bool failing() const { return last && last->cause() != modbus::Cause::Good; }
};

} // namespace corvane::monitor
