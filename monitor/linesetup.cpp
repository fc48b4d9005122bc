#include "linesetup.h"

#include "link/configfolder.h"
#include "link/safefile.h"
#include "modbus/number.h"
#include "monitor/wholefile.h"

#include <QStringList>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::monitor {

namespace {

constexpr qint64 kLargestFile = 64 * 1024;
constexpr int kLongestWait = 3600000; // ms

QString yesNo(bool on)
{
    return on ? QStringLiteral("yes") : QStringLiteral("no");
}

std::optional<int> wholeNumber(const QString &text, int low, int high)
{
    return modbus::readWhole<int>(text, {.low = double(low), .high = double(high)});
}

void setField(LineSetup &s, const QString &key, const QString &value)
{
    if (key == QLatin1String("port") && !value.isEmpty())
        s.port = value;
    else if (key == QLatin1String("baud"))
        s.baud = parseBaud(value).value_or(s.baud);
    else if (key == QLatin1String("parity"))
        s.parity = parseParity(value).value_or(s.parity);
    else if (key == QLatin1String("stop"))
        s.stopBits = parseStopBits(value).value_or(s.stopBits);
    else if (key == QLatin1String("echo"))
        s.echo = value == QLatin1String("yes");
    else if (key == QLatin1String("rs485"))
        s.rs485 = value == QLatin1String("yes");
    else if (key == QLatin1String("reconnect"))
        s.reconnect = value == QLatin1String("yes");
    else if (key == QLatin1String("timeout"))
        s.timeout = std::chrono::milliseconds(
            wholeNumber(value, 1, kLongestWait).value_or(int(s.timeout.count())));
    else if (key == QLatin1String("interval"))
        s.interval = std::chrono::milliseconds(
            wholeNumber(value, 0, kLongestWait).value_or(int(s.interval.count())));
    else if (key == QLatin1String("addresses") && !value.isEmpty())
        s.addresses = value;
}

} // namespace

QByteArray setupText(const LineSetup &s)
{
    const QStringList lines{
        QStringLiteral("port=") + s.port,
        QStringLiteral("baud=%1").arg(s.baud),
        QStringLiteral("parity=") + QChar(char(s.parity)),
        QStringLiteral("stop=%1").arg(int(s.stopBits)),
        QStringLiteral("echo=") + yesNo(s.echo),
        QStringLiteral("rs485=") + yesNo(s.rs485),
        QStringLiteral("reconnect=") + yesNo(s.reconnect),
        QStringLiteral("timeout=%1").arg(s.timeout.count()),
        QStringLiteral("interval=%1").arg(s.interval.count()),
        QStringLiteral("addresses=") + s.addresses,
    };
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

LineSetup parseSetup(const QByteArray &text)
{
    LineSetup s;
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            setField(s, line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return s;
}

QString setupPath()
{
    return configFolder() + QStringLiteral("/monitor.txt");
}

LineSetup loadSetup(const QString &path)
{
    const FoundFile found = findFile(path);
    if (found.kind != FoundFile::Kind::Regular)
        return {};
    const int fd = openFound(found, O_RDONLY);
    if (fd < 0)
        return {};
    const std::optional<QByteArray> text = readAtMost(fd, kLargestFile);
    ::close(fd);
    return text ? parseSetup(*text) : LineSetup{};
}

std::optional<QString> saveSetup(const LineSetup &setup, const QString &path)
{
    return writeWhole(path, setupText(setup));
}

} // namespace corvane::monitor
