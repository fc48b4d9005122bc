#include "devicewatch.h"

#include "link/linekind.h"
#include "link/portmap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace corvane {

namespace {

DeviceFolders &folders()
{
    static DeviceFolders f;
    return f;
}

// The first lines of a small file of the system's, such as an attribute in /sys.
QByteArray smallFile(const QString &path)
{
    constexpr qint64 kMost = 64 * 1024;
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return {};
    return f.read(kMost);
}

// "E:ID_SERIAL_SHORT=A10K1ABC" in udev's entry of the device.
QString udevSerial(const QString &entry)
{
    for (const QByteArray &line : smallFile(entry).split('\n')) {
        if (line.startsWith("E:ID_SERIAL_SHORT="))
            return QString::fromUtf8(line.mid(18)).trimmed();
    }
    return {};
}

// The serial attribute of the USB device above the tty in /sys; not of a hub further up.
QString sysfsSerial(const QString &devLink)
{
    constexpr int kMostLevels = 8;
    QDir dir(QFileInfo(devLink).canonicalFilePath());
    for (int level = 0; level < kMostLevels && !dir.isRoot() && !dir.path().isEmpty(); ++level) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("idVendor"))))
            return QString::fromUtf8(smallFile(dir.filePath(QStringLiteral("serial")))).trimmed();
        if (!dir.cdUp())
            break;
    }
    return {};
}

// udev names a link usb-ID_SERIAL-ifNN, with -portN for an adapter of several ports.
QString byIdSerial(const QString &path)
{
    static const QRegularExpression name(QStringLiteral("^[a-z0-9]+-(.+?)(-if[0-9]+.*)?$"));
    const QFileInfoList links =
        QDir(folders().byId).entryInfoList(QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == path)
            return name.match(link.fileName()).captured(1);
    }
    return {};
}

} // namespace

DeviceWatch::DeviceWatch(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(kDeviceCheckInterval);
    connect(&m_timer, &QTimer::timeout, this, &DeviceWatch::check);
}

void DeviceWatch::start(const QString &name)
{
    m_network = !isDeviceFile(lineKind(name));
    m_path = m_network ? name : devicePath(name);
    m_timer.start();
}

void DeviceWatch::stop()
{
    m_timer.stop();
}

void DeviceWatch::check()
{
    // A link that leads nowhere counts as absent: exists() follows it. A serial server is
    // known to be back only by connecting to it.
    if (m_network || QFileInfo::exists(m_path))
        emit present();
}

void setDeviceFolders(const DeviceFolders &f)
{
    folders() = f;
}

DeviceIdentity deviceIdentity(const QString &name)
{
    if (!isDeviceFile(lineKind(name)))
        return {};
    DeviceIdentity id;
    id.path = QFileInfo(devicePath(name)).canonicalFilePath();
#ifdef Q_OS_UNIX
    struct stat st;
    if (id.path.isEmpty() || ::stat(QFile::encodeName(id.path).constData(), &st) != 0 ||
        !S_ISCHR(st.st_mode))
        return id;
    const QString number = QStringLiteral("%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
    id.serial = udevSerial(folders().udevData + QStringLiteral("/c") + number);
    if (id.serial.isEmpty())
        id.serial = sysfsSerial(folders().sysDevChar + QLatin1Char('/') + number);
    if (id.serial.isEmpty()) {
        id.serial = byIdSerial(id.path);
        id.serialFromName = !id.serial.isEmpty();
    }
#endif
    return id;
}

DeviceChange deviceChange(const DeviceIdentity &before, const DeviceIdentity &after)
{
    if (before.path.isEmpty() || after.path.isEmpty())
        return DeviceChange::None;
    const bool serials = !before.serial.isEmpty() && !after.serial.isEmpty() &&
                         before.serialFromName == after.serialFromName;
    if (serials && before.serial != after.serial)
        return DeviceChange::Other;
    if (before.path == after.path)
        return DeviceChange::None;
    // Adapters without a number of their own share a by-id name (usb-1a86_USB_Serial-...):
    // alike, the names do not make them one.
    return serials && !before.serialFromName ? DeviceChange::Moved : DeviceChange::Other;
}

} // namespace corvane
