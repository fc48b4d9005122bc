#include "summary.h"

namespace corvane {

QString runSummary(const Counters &counters, const Texts &w)
{
    QStringList parts;
    for (const CauseWords &c : w.causes) {
        const auto it = counters.outcomes.find(c.cause);
        if (it != counters.outcomes.end() && it->second > 0)
            parts << c.end.str().arg(it->second);
    }
    QString line =
        (counters.requests == 1 ? w.endRequest : w.endRequests).str().arg(counters.requests);
    if (!parts.isEmpty())
        line += w.endCounts.str().arg(parts.join(w.countSeparator.str()));
    if (counters.lastGood.isValid())
        line +=
            w.endLastGood.str().arg(localWithOffset(counters.lastGood).toString(Qt::ISODateWithMs));
    return line;
}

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
