// Looking for a device that went away, until it is there again, and telling whether the
// name now leads to another device.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

namespace corvane {

using namespace std::chrono_literals;
// How often a device that went away is looked for: often enough to come back within a
// second, seldom enough to cost nothing.
constexpr std::chrono::milliseconds kDeviceCheckInterval = 500ms;

// Looks for a device that went away, by the name the user gave it (a by-id name, any
// other link, or a path), until it is there again; a serial server on the network is
// taken as there at every check.
class DeviceWatch : public QObject
{
    Q_OBJECT
public:
    explicit DeviceWatch(QObject *parent = nullptr);

    // name: as a port is named; one that does not begin with /, ./ or ../ is in /dev.
    void start(const QString &name);
    void stop();
    bool watching() const { return m_timer.isActive(); }
    QString path() const { return m_path; }

signals:
    // At each check while the device is there; the owner stops the watch once it is in use.
    void present();

private:
    void check();

    QTimer m_timer{this};
    QString m_path;
    bool m_network = false;
};

// The device a name led to when it was opened: its path, and its adapter's serial number
// where the system gives one.
struct DeviceIdentity {
    QString path;                // with every link followed; empty: none
    QString serial;              // empty: the system gives none
    bool serialFromName = false; // taken from a by-id name: udev's ID_SERIAL, maker and all
    bool operator==(const DeviceIdentity &) const = default;
};

// Where the system tells of its devices; tests give folders of their own.
struct DeviceFolders {
    QString udevData = QStringLiteral("/run/udev/data");
    QString sysDevChar = QStringLiteral("/sys/dev/char");
    QString byId = QStringLiteral("/dev/serial/by-id");
};
void setDeviceFolders(const DeviceFolders &folders);

// From udev's database (ID_SERIAL_SHORT), else the USB device's serial in /sys, else the
// by-id name that leads to the device. Empty for a serial server.
DeviceIdentity deviceIdentity(const QString &name);

enum class DeviceChange {
    None,  // the same device, or none can be told apart
    Moved, // the same adapter at another path
    Other, // another device
};
// What became of the device behind a name between two opens: by the serial numbers where
// both are known alike, else by the paths; by-id names tell another adapter, never the
// same one.
DeviceChange deviceChange(const DeviceIdentity &before, const DeviceIdentity &after);

} // namespace corvane
