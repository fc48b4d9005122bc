#include "linesettings.h"

#include "modbus/number.h"

#include <QStringList>
#include <limits>

namespace corvane {

namespace {
constexpr int kMostBaudDigits = 9;
} // namespace

QString lineSettingsText(const LineSettings &s)
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(s.baud)
        .arg(QLatin1Char(char(s.parity)))
        .arg(s.dataBits)
        .arg(s.stopBits == StopBits::OneAndHalf ? QStringLiteral("1.5")
                                                : QString::number(int(s.stopBits)));
}

std::optional<qint32> parseBaud(const QString &text)
{
    return modbus::readWhole<qint32>(
        text,
        {.low = 1, .high = std::numeric_limits<qint32>::max(), .mostDigits = kMostBaudDigits});
}

std::optional<int> parseDataBits(const QString &text)
{
    return modbus::readWhole<int>(text, {.low = 5, .high = 8, .mostDigits = 1});
}

std::optional<StopBits> parseStopBits(const QString &text)
{
    const std::optional<int> n =
        modbus::readWhole<int>(text, {.low = 1, .high = 2, .mostDigits = 1});
    return n ? std::optional(StopBits(*n)) : std::nullopt;
}

std::optional<Parity> parseParity(const QString &letter)
{
    const QString t = letter.trimmed();
    for (Parity p : {Parity::None, Parity::Odd, Parity::Even}) {
        if (t.size() == 1 && t[0] == QLatin1Char(char(p)))
            return p;
    }
    return std::nullopt;
}

std::optional<LineSettings> parseLineSettings(const QString &text)
{
    const QStringList f = text.split(QLatin1Char(','));
    if (f.size() != 4)
        return std::nullopt;
    const std::optional<qint32> baud = parseBaud(f[0]);
    const std::optional<Parity> parity = parseParity(f[1]);
    const std::optional<int> dataBits = parseDataBits(f[2]);
    const std::optional<StopBits> stopBits = parseStopBits(f[3]);
    if (!baud || !parity || !dataBits || !stopBits)
        return std::nullopt;
    return LineSettings{*baud, *parity, *dataBits, *stopBits};
}

} // namespace corvane
