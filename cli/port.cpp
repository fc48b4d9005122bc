// The serial line a command talks over, opened as the window's Connect opens it.
#include "port.h"

#include "cli/commands.h"
#include "cli/exchange.h"
#include "cli/options.h"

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
    return m_connection.open(m_number, LineSettings{baud, Parity::None, 8, 1});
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

int deviceLost(const Port &port)
{
    printErr(port.device() + QStringLiteral(": the device went away"));
    return kUsageOrPort;
}

} // namespace corvane::cli
