/*
 * Turns the texts given to options into fields of an Invocation and builds the words for a value
 * that is refused. The functions that read into an Invocation answer an empty text on success and
 * the complaint otherwise, so a caller passes on the first one that is not empty. An option that
 * was not given leaves the Invocation's default alone.
 */
#include "optionvalues.h"

#include "cli/clitexts.h"
#include "cli/wrap.h"
#include "modbus/number.h"

#include <climits>

namespace corvane::cli {

QCommandLineOption option(const char *name, const QString &description, const char *valueName)
{
    // Without a value name Qt takes the option as a plain switch, which is how --csv is declared.
    return QCommandLineOption(QString::fromLatin1(name), unbroken(description),
                              valueName ? QString::fromLatin1(valueName) : QString());
}

QCommandLineOption baudOption()
{
    return option("baud", say().optionBaud.str(), "B");
}

std::optional<int> number(const QString &text, int low, int high)
{
    // Ten digits are enough for INT_MAX, 2147483647, which --count passes as its limit, and a
    // double holds every int exactly.
    return modbus::readWhole<int>(text,
                                  {.low = double(low), .high = double(high), .mostDigits = 10});
}

QString notA(const char *option, const QString &value, const QString &what)
{
    return say().notA.str().arg(QLatin1String(option), value, what);
}

QString baudWords()
{
    return say().aBaud.str().arg(kLowestBaud).arg(kHighestBaud);
}

QString addressWords()
{
    return say().anAddress.str().arg(kFirstAddress).arg(kHighestAddress);
}

QString timeoutWords()
{
    return say().aTimeout.str().arg(kLongestTimeout.count());
}

std::optional<int> lineBaud(const QString &text, QString *why)
{
    // Two checks with different words: a number within the range can still be a rate the line
    // cannot be set to. *why is written only on failure.
    const std::optional<int> baud = number(text, kLowestBaud, kHighestBaud);
    if (!baud)
        *why = notA("--baud", text.trimmed(), baudWords());
    else if (!isLineBaud(*baud))
        *why = say().notALineBaud.str().arg(text.trimmed(), usualBauds());
    return baud && isLineBaud(*baud) ? baud : std::nullopt;
}

QString readBaud(Invocation &in, const QCommandLineParser &p)
{
    if (!p.isSet(QStringLiteral("baud")))
        return {};
    QString why;
    const std::optional<int> baud = lineBaud(p.value(QStringLiteral("baud")), &why);
    if (!baud)
        return why;
    in.bauds = {*baud};
    return {};
}

QString readTimeout(Invocation &in, const QString &value)
{
    const std::optional<int> ms = number(value, 1, int(kLongestTimeout.count()));
    if (!ms)
        return notA("--timeout", value, timeoutWords());
    in.timeout = std::chrono::milliseconds(*ms);
    return {};
}

QString readTimeoutAndCount(Invocation &in, const QCommandLineParser &p)
{
    if (p.isSet(QStringLiteral("timeout"))) {
        if (QString why = readTimeout(in, p.value(QStringLiteral("timeout"))); !why.isEmpty())
            return why;
    }
    if (!p.isSet(QStringLiteral("count")))
        return {};
    const QString value = p.value(QStringLiteral("count"));
    // A refused text leaves count empty, as if the option had not been given, so only the returned
    // words tell the two apart.
    in.count = number(value, 1, INT_MAX);
    if (!in.count)
        return notA("--count", value, say().aCount.str().arg(INT_MAX));
    return {};
}

} // namespace corvane::cli
