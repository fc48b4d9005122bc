// The counters on one line in the edition's words, for standard error at the end.
#include "summary.h"

namespace corvane {

namespace {

using modbus::Cause;

struct CauseWord {
    Cause cause;
    Text Texts::*word;
};

// In the order the counters are listed.
constexpr CauseWord kWords[] = {
    {Cause::Good, &Texts::endGood},
    {Cause::NoReply, &Texts::endNoReply},
    {Cause::Late, &Texts::endLate},
    {Cause::Incomplete, &Texts::endIncomplete},
    {Cause::BadCrc, &Texts::endBadCrc},
    {Cause::WrongAddress, &Texts::endWrongAddress},
    {Cause::WrongFunction, &Texts::endWrongFunction},
    {Cause::Exception, &Texts::endException},
    {Cause::WrongLength, &Texts::endWrongLength},
    {Cause::EchoDiffers, &Texts::endEchoDiffers},
    {Cause::AdapterEcho, &Texts::endAdapterEcho},
    {Cause::EchoMismatch, &Texts::endEchoMismatch},
    {Cause::Stopped, &Texts::endStopped},
};
static_assert(std::size(kWords) == modbus::kCauseCount, "one entry a cause");

} // namespace

QString runSummary(const Counters &counters, const Texts &w)
{
    QStringList parts;
    for (const CauseWord &c : kWords) {
        const auto it = counters.outcomes.find(c.cause);
        if (it != counters.outcomes.end() && it->second > 0)
            parts << (w.*c.word).str().arg(it->second);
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
