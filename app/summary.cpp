#include "summary.h"

namespace corvane {

void addCounters(Counters &run, const Counters &connection)
{
    // Fails to compile when Counters gains a field this does not add.
    const auto &[requests, outcomes, lastGood] = connection;
    run.requests += requests;
    for (const auto &[cause, n] : outcomes)
        run.outcomes[cause] += n;
    if (lastGood.isValid() && (!run.lastGood.isValid() || lastGood > run.lastGood))
        run.lastGood = lastGood;
}

} // namespace corvane
