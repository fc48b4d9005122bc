#include "connection.h"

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
    if (!Check_Port(port)) {
        emit failed(MSComm1.lastError());
        return;
    }
    if (!settings || !Open_Port(port, *settings)) {
        MSComm1.setPortOpen(false);
        emit failed(MSComm::comOtherError);
        return;
    }
    m_openPort = port;
    setState(State::Open);
}

void Connection::Disconnect()
{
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
    if (isOpen())
        Disconnect();
    m_comPort = port;
}

} // namespace corvane
