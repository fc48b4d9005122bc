/*
 * Builds the readable text for a poll and for the running counters, which it reads without
 * changing. countersText and runSummary walk the edition's cause list and take its wording, while
 * countersSummary walks causeRows and uses the fixed keywords there. Parts therefore appear in the
 * order of those lists, not in the order the causes occurred.
 */
#include "diagnosis.h"

namespace corvane {

namespace {

int countOf(const Counters &counters, modbus::Cause cause)
{
    // A cause with no entry counts as zero; looking it up adds none.
    const auto it = counters.outcomes.find(cause);
    return it == counters.outcomes.end() ? 0 : it->second;
}

} // namespace

QString countersText(const Counters &counters, const Texts &w)
{
    QStringList parts;
    for (const CauseWords &c : w.causes) {
        const int n = countOf(counters, c.cause);
        // Good is listed even at zero, so five requests that all failed still show that none was
        // good.
        if (n > 0 || c.cause == modbus::Cause::Good)
            parts << c.count.str().arg(n);
    }
    QString text =
        w.countRequests.str().arg(counters.requests).arg(parts.join(w.countSeparator.str()));
    // Time of day only, in local time; the one-line summaries give the date and offset too.
    if (counters.lastGood.isValid())
        text += QLatin1Char('\n') + w.lastGood.str().arg(counters.lastGood.toLocalTime().toString(
                                        QStringLiteral("HH:mm:ss.zzz")));
    return text;
}

QString pollDescription(const Poll &poll, const Counters &counters, const Texts &w)
{
    QString text = causeText(poll, w);
    if (!poll.reply.isEmpty())
        text += QLatin1Char('\n') + w.received.str().arg(modbus::hexText(poll.reply).trimmed());
    return text + QLatin1Char('\n') + countersText(counters, w);
}

QString causeCount(modbus::Cause cause, int count, const Texts &words)
{
    return words.cause(cause).count.str().arg(count);
}

QString causeWord(modbus::Cause cause, const Texts &words)
{
    // The counter's text without its number: "%1 good" becomes " good", then "good".
    return words.cause(cause).count.str().remove(QStringLiteral("%1")).trimmed();
}

QString countersSummary(const Counters &counters)
{
    QStringList parts;
    for (const CauseRow &row : causeRows()) {
        if (const int n = countOf(counters, row.cause); n > 0)
            parts << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(row.keyword));
    }
    // Zero takes the plural, "0 requests", and no colon follows while no cause has a count.
    QString line = counters.requests == 1 ? QStringLiteral("1 request")
                                          : QStringLiteral("%1 requests").arg(counters.requests);
    if (!parts.isEmpty())
        line += QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    if (counters.lastGood.isValid())
        line += QStringLiteral("; last good reply ") +
                localWithOffset(counters.lastGood).toString(Qt::ISODateWithMs);
    return line;
}

QString runSummary(const Counters &counters, const Texts &w)
{
    QStringList parts;
    for (const CauseWords &c : w.causes) {
        // Unlike in countersText, Good at zero is left out here.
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

} // namespace corvane
