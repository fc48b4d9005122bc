// A USB serial adapter's latency timer.
#include "latencytimer.h"

#include <QFile>
#include <QFileInfo>

namespace corvane {

namespace {
// The link is followed first because sysfs lists the adapter under its kernel name: a by-id link
// to /dev/ttyUSB0 with root /sys gives /sys/bus/usb-serial/devices/ttyUSB0/latency_timer.
QString timerFile(const QString &device, const QString &root)
{
    const QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
    return root + QStringLiteral("/bus/usb-serial/devices/") + name +
           QStringLiteral("/latency_timer");
}
} // namespace

std::optional<int> latencyTimerMs(const QString &device, const QString &sysfsRoot)
{
    const QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
    // canonicalFilePath() is empty for a device that is not there or a link that leads nowhere;
    // there is then no name to look up.
    if (name.isEmpty())
        return std::nullopt;
    QFile f(timerFile(device, sysfsRoot));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // "16\n" gives 16; an empty read or other text leaves ok false and so counts as no timer.
    const int ms = QString::fromLatin1(f.read(16)).trimmed().toInt(&ok);
    return ok && ms >= 0 ? std::optional(ms) : std::nullopt;
}

QString latencyHint(const QString &device, int latencyMs, qint64 silentNs)
{
    // The silence is shown in milliseconds to one place, 3646000 ns as 3.6. The path is under the
    // real /sys, as the user is to run the command.
    return QStringLiteral(
               "%1: the adapter holds received bytes up to %2 ms (its latency timer), longer "
               "than the line's %3 ms silence between frames, so the silences do not show; "
               "frames are found by their structure all the same. To see them, set it to 1 ms: "
               "echo 1 > %4 (as root), or for good with a udev rule such as "
               "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
               "ATTR{latency_timer}=\"1\" in /etc/udev/rules.d/99-latency.rules.")
        .arg(device)
        .arg(latencyMs)
        .arg(double(silentNs) / 1e6, 0, 'f', 1)
        .arg(timerFile(device, QStringLiteral("/sys")));
}

} // namespace corvane
