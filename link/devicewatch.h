// Looking for a device that went away, until it is there again.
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

} // namespace corvane
