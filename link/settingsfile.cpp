#include "settingsfile.h"

#include <QFile>
#include <cmath>

namespace corvane {

namespace {
constexpr qint64 kMaxHead = 1024;
constexpr int kMaxLine = 256;
} // namespace

StoredSettings readSettingsFile(const QString &path)
{
    StoredSettings s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::ExistingOnly))
        return s;
    const QByteArray head = f.read(kMaxHead);
    const bool wholeFile = f.atEnd();
    QList<QByteArray> lines = head.split('\n');
    // The last piece is a whole line only when the file ended inside the head.
    if (!wholeFile)
        lines.removeLast();
    else if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    auto line = [&](int i) -> std::optional<QString> {
        if (i >= lines.size())
            return std::nullopt;
        QByteArray l = lines.at(i);
        if (l.endsWith('\r'))
            l.chop(1);
        return QString::fromLocal8Bit(l.left(kMaxLine));
    };
    s.line1 = line(0);
    s.line2 = line(1);
    return s;
}

std::optional<int> leadingNumber(const QString &line)
{
    int i = 0;
    const int n = int(line.size());
    while (i < n && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
        ++i;
    QString number;
    if (i < n && (line[i] == QLatin1Char('-') || line[i] == QLatin1Char('+')))
        number += line[i++];
    bool digits = false;
    while (i < n && line[i].isDigit() && line[i].unicode() < 128) {
        number += line[i++];
        digits = true;
    }
    if (i < n && line[i] == QLatin1Char('.')) {
        number += line[i++];
        while (i < n && line[i].isDigit() && line[i].unicode() < 128) {
            number += line[i++];
            digits = true;
        }
    }
    if (!digits)
        return 0;
    const double value = std::nearbyint(number.toDouble());
    if (!(std::fabs(value) <= 32767))
        return std::nullopt;
    return int(value);
}

QByteArray settingsFileBytes(int portNumber, const QString &baud)
{
    return QByteArray::number(portNumber) + "\r\n" + baud.toLocal8Bit() + "\r\n";
}

bool writeSettingsFile(const QString &path, int portNumber, const QString &baud)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::ExistingOnly))
        return false;
    const QByteArray bytes = settingsFileBytes(portNumber, baud);
    return f.write(bytes) == bytes.size();
}

} // namespace corvane
