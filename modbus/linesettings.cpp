/*
 * Converts serial line settings to and from one text of four comma-separated fields: baud, parity,
 * data bits, stop bits. Each field has its own parser, which parseLineSettings combines. Parsing a
 * baud checks only its range; whether it is one of the listed rates is a separate question for
 * isLineBaud.
 */
#include "linesettings.h"

#include "modbus/number.h"

#include <QStringList>
#include <algorithm>
#include <iterator>
#include <limits>

namespace corvane {

namespace {
constexpr int kMostBaudDigits = 9;
} // namespace

QString lineSettingsText(const LineSettings &s)
{
    // The value of a Parity is the character code of its letter, which parseParity relies on as
    // well.
    return QStringLiteral("%1,%2,%3,%4")
        .arg(s.baud)
        .arg(QLatin1Char(char(s.parity)))
        .arg(s.dataBits)
        .arg(s.stopBits == StopBits::OneAndHalf ? QStringLiteral("1.5")
                                                : QString::number(int(s.stopBits)));
}

std::optional<qint32> parseBaud(const QString &text)
{
    // Nine digits reach at most 999999999, which fits a qint32.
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
    // The number is cast directly, so the values of StopBits One and Two must stay 1 and 2.
    return n ? std::optional(StopBits(*n)) : std::nullopt;
}

std::optional<Parity> parseParity(const QString &letter)
{
    const QString t = letter.trimmed();
    for (Parity p : {Parity::None, Parity::Odd, Parity::Even}) {
        // Blanks around the letter are dropped, but its case must match.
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
    // One bad field rejects the whole text; no default is filled in.
    if (!baud || !parity || !dataBits || !stopBits)
        return std::nullopt;
    return LineSettings{*baud, *parity, *dataBits, *stopBits};
}

namespace {
// The rates of termios (B50 to B4000000), which every serial driver takes.
constexpr qint32 kLineBauds[] = {
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
    2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
} // namespace

bool isLineBaud(qint32 baud)
{
    // A rate such as 12345 passes parseBaud but is not found here.
    return std::find(std::begin(kLineBauds), std::end(kLineBauds), baud) != std::end(kLineBauds);
}

QString usualBauds()
{
    // Written out by hand: a rate added here should also be in kLineBauds, as these eight are.
    return QStringLiteral("1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200");
}

} // namespace corvane
