// Looking for a device that went away, until it is there again.
#include "devicewatch.h"

#include "link/networkaddress.h"
#include "link/portmap.h"

#include <QFileInfo>

namespace corvane {

DeviceWatch::DeviceWatch(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(kDeviceCheckInterval);
    connect(&m_timer, &QTimer::timeout, this, &DeviceWatch::check);
}

void DeviceWatch::start(const QString &name)
{
    m_network = isNetworkDevice(name);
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

} // namespace corvane
