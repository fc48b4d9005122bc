#include "connection.h"

#include "link/networkaddress.h"

namespace corvane {

namespace {
constexpr int kBufferSize = 1024;
} // namespace

Connection::Connection(MSComm &comm, QObject *parent) : QObject(parent), MSComm1(comm)
{
    connect(&MSComm1, &MSComm::deviceLost, this, [this] {
        if (isOpen())
            Disconnect();
    });
    connect(&MSComm1, &MSComm::opened, this, &Connection::networkOpened);
    connect(&MSComm1, &MSComm::openFailed, this, &Connection::networkFailed);
}

void Connection::setState(State s)
{
    if (s == m_state)
        return;
    m_state = s;
    emit stateChanged(s);
}

void Connection::Command1_Click(qint16 port, const std::optional<LineSettings> &settings)
{
    if (isOpen()) {
        Disconnect();
        return;
    }
    if (connecting())
        return;
    if (MSComm1.setCommPort(port) && isNetworkDevice(MSComm1.device())) {
        connectNetwork(port, settings);
        return;
    }
    if (!Check_Port(port)) {
        fail(port, MSComm1.lastError(), MSComm1.lastErrorDetail());
        return;
    }
    if (!settings) {
        fail(port, MSComm::comOtherError,
             MSComm1.device() + QStringLiteral(": no valid line settings"));
        return;
    }
    if (!Open_Port(port, *settings)) {
        const QString reason = MSComm1.lastErrorDetail();
        MSComm1.setPortOpen(false);
        fail(port, MSComm::comOtherError, reason);
        return;
    }
    m_openPort = port;
    setState(State::Open);
}

void Connection::fail(qint16 port, int errorNumber, const QString &reason)
{
    const QString com = QStringLiteral("COM%1").arg(port);
    if (reason.startsWith(com + QLatin1Char(':')))
        emit failed(errorNumber, reason);
    else
        emit failed(errorNumber, reason.isEmpty() ? com : com + QLatin1Char(' ') + reason);
}

// Probe and open are one: a server would see two connections.
void Connection::connectNetwork(qint16 port, const std::optional<LineSettings> &settings)
{
    if (!settings) {
        fail(port, MSComm::comOtherError,
             MSComm1.device() + QStringLiteral(": no valid line settings"));
        return;
    }
    m_connecting = port;
    if (!Open_Port(port, *settings)) {
        m_connecting = 0;
        fail(port, MSComm1.lastError(), MSComm1.lastErrorDetail());
    }
}

void Connection::networkOpened()
{
    if (!connecting())
        return;
    m_openPort = std::exchange(m_connecting, 0);
    setState(State::Open);
}

void Connection::networkFailed()
{
    if (connecting())
        fail(std::exchange(m_connecting, 0), MSComm1.lastError(), MSComm1.lastErrorDetail());
}

void Connection::Disconnect()
{
    m_connecting = 0;
    MSComm1.setPortOpen(false);
    setState(State::Closed);
}

bool Connection::Check_Port(qint16 port)
{
    return MSComm1.setCommPort(port) && MSComm1.setPortOpen(true) && MSComm1.setPortOpen(false);
}

bool Connection::Open_Port(qint16 port, const LineSettings &settings)
{
    if (!MSComm1.setCommPort(port))
        return false;
    MSComm1.setOutBufferSize(kBufferSize);
    MSComm1.setInBufferSize(kBufferSize);
    MSComm1.setInputLen(0);
    MSComm1.setInBufferCount(0);
    MSComm1.setRThreshold(1);
    MSComm1.setSettings(settings);
    return MSComm1.setPortOpen(true);
}

void Connection::Combo1_Click(qint16 port)
{
    if (port == m_comPort)
        return;
    if (isOpen() || connecting())
        Disconnect();
    m_comPort = port;
}

} // namespace corvane
