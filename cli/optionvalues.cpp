#include "optionvalues.h"

#include "modbus/number.h"

#include <climits>

namespace corvane::cli {

QCommandLineOption option(const char *name, const QString &description, const char *valueName)
{
    return QCommandLineOption(QString::fromLatin1(name), description,
                              valueName ? QString::fromLatin1(valueName) : QString());
}

QCommandLineOption baudOption()
{
    return option("baud", QStringLiteral("The baud rate. Default 9600."), "B");
}

std::optional<int> number(const QString &text, int low, int high)
{
    return modbus::readWhole<int>(text,
                                  {.low = double(low), .high = double(high), .mostDigits = 10});
}

QString notA(const char *option, const QString &value, const QString &what)
{
    return QStringLiteral("%1: '%2' is not %3.").arg(QLatin1String(option), value, what);
}

QString baudWords()
{
    return QStringLiteral("a baud rate (a whole number from %1 to %2)")
        .arg(kLowestBaud)
        .arg(kHighestBaud);
}

QString addressWords()
{
    return QStringLiteral("an address from %1 to %2").arg(kFirstAddress).arg(kHighestAddress);
}

QString timeoutWords()
{
    return QStringLiteral("a number of milliseconds from 1 to %1").arg(kLongestTimeout.count());
}

QString readBaud(Invocation &in, const QCommandLineParser &p)
{
    if (!p.isSet(QStringLiteral("baud")))
        return {};
    const QString value = p.value(QStringLiteral("baud"));
    const std::optional<int> baud = number(value, kLowestBaud, kHighestBaud);
    if (!baud)
        return notA("--baud", value, baudWords());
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
    in.count = number(value, 1, INT_MAX);
    if (!in.count)
        return notA("--count", value, QStringLiteral("a whole number from 1 to %1").arg(INT_MAX));
    return {};
}

} // namespace corvane::cli
