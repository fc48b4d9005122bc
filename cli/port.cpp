// The serial line a command talks over, opened as the window's Connect opens it.
#include "port.h"

#include "cli/commands.h"
#include "cli/exchange.h"
#include "cli/options.h"

#include <QEventLoop>

namespace corvane::cli {

namespace {
constexpr int kGivenDevice = 1; // the COM number a device path is given as
} // namespace

Port::Port(const QString &name)
    : m_map(comNumber(name) ? nullptr : &m_noDevices, comNumber(name) ? kPortsFile : QString())
{
    if (const int n = comNumber(name))
        m_number = n;
    else
        m_map.setCommandLine({{kGivenDevice, name}});
    m_map.refresh();
    m_line.setPortMap(&m_map);
}

bool Port::open(qint32 baud)
{
    m_connection.open(m_number, LineSettings{baud, Parity::None, 8, StopBits::One});
    if (m_connection.connecting()) {
        // A serial server on the network answers through the event loop.
        QEventLoop wait;
        QObject::connect(&m_connection, &Connection::stateChanged, &wait, &QEventLoop::quit);
        QObject::connect(&m_connection, &Connection::failed, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return m_connection.isOpen();
}

QString Port::device() const
{
    return m_map.device(m_number);
}

int openFailed(const LinkError &error)
{
    printErr(error.detail());
    return kUsageOrPort;
}

int deviceLost(const Port &port, const QString &after)
{
    printErr(port.device() + QStringLiteral(": the device went away") + after);
    return kUsageOrPort;
}

} // namespace corvane::cli
