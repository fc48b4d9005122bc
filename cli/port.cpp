#include "port.h"

#include "cli/options.h"

#include <QEventLoop>

namespace corvane::cli {

namespace {
constexpr qint16 kGivenDevice = 1; // the COM number a device path is given as
} // namespace

Port::Port(const QString &name)
    : m_map(comNumber(name) ? nullptr : &m_noDevices, comNumber(name) ? kPortsFile : QString())
{
    if (const int n = comNumber(name))
        m_number = qint16(n);
    else
        m_map.setCommandLine({{kGivenDevice, name}});
    m_map.refresh();
    m_comm.setPortMap(&m_map);
}

bool Port::open(qint32 baud, QSerialPort::Parity parity, QSerialPort::StopBits stopBits)
{
    if (m_connection.isOpen())
        m_connection.Disconnect();
    m_connection.Command1_Click(m_number, LineSettings{baud, parity, QSerialPort::Data8, stopBits});
    if (m_connection.connecting()) {
        // A serial server on the network answers through the event loop.
        QEventLoop wait;
        QObject::connect(&m_connection, &Connection::stateChanged, &wait, &QEventLoop::quit);
        QObject::connect(&m_connection, &Connection::failed, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return m_connection.isOpen();
}

AdapterOptions Port::adapter(const Invocation &in) const
{
    AdapterOptions a = m_map.entry(m_number).adapter;
    a.echo = a.echo || in.adapter.echo;
    if (in.adapter.rs485)
        a.rs485 = in.adapter.rs485;
    return a;
}

void Port::useAdapter(const Invocation &in, Acquisition &cycle)
{
    const AdapterOptions a = adapter(in);
    m_comm.setRs485(a.rs485);
    cycle.setEcho(a.echo);
}

QList<QSerialPort::Parity> Port::parities(const Invocation &in) const
{
    if (!in.parities.isEmpty())
        return in.parities;
    return {m_map.entry(m_number).adapter.parity.value_or(QSerialPort::NoParity)};
}

QList<QSerialPort::StopBits> Port::stopBits(const Invocation &in) const
{
    if (!in.stopBits.isEmpty())
        return in.stopBits;
    return {m_map.entry(m_number).adapter.stopBits.value_or(QSerialPort::OneStop)};
}

QString Port::device() const
{
    return m_map.device(m_number);
}

QString Port::error() const
{
    const QString detail = m_comm.lastErrorDetail();
    return detail.isEmpty() ? QStringLiteral("%1: cannot be opened").arg(device()) : detail;
}

} // namespace corvane::cli
