// Connect and Disconnect: the port chosen, the probe before the open, and the state the
// window shows.
#include "connection.h"

#include "link/networkaddress.h"

namespace corvane {

Connection::Connection(SerialLine &line, QObject *parent) : QObject(parent), m_line(line)
{
    connect(&m_line, &SerialLine::deviceLost, this, [this] {
        if (isOpen())
            close();
    });
    connect(&m_line, &SerialLine::opened, this, &Connection::networkOpened);
    connect(&m_line, &SerialLine::openFailed, this, &Connection::networkFailed);
}

void Connection::setState(State s)
{
    if (s == m_state)
        return;
    m_state = s;
    emit stateChanged(s);
}

bool Connection::open(int port, const std::optional<LineSettings> &settings)
{
    if (isOpen())
        close();
    if (connecting())
        return false;
    if (isNetworkDevice(m_line.device(port)))
        return openNetwork(port, settings);
    if (!m_line.probe(port))
        return fail(*m_line.lastError());
    if (!settings)
        return fail(LinkError{LinkError::Reason::Other, port, m_line.device(port),
                              QStringLiteral("no valid line settings")});
    if (!m_line.open(port, *settings)) {
        // The probe found the port free: whatever fails now is another error.
        LinkError error = *m_line.lastError();
        error.reason = LinkError::Reason::Other;
        m_line.close();
        return fail(error);
    }
    m_error.reset();
    m_openPort = port;
    setState(State::Open);
    return true;
}

bool Connection::fail(const LinkError &error)
{
    m_error = error;
    emit failed(error);
    return false;
}

// Probe and open are one: a server would see two connections.
bool Connection::openNetwork(int port, const std::optional<LineSettings> &settings)
{
    if (!settings)
        return fail(LinkError{LinkError::Reason::Other, port, m_line.device(port),
                              QStringLiteral("no valid line settings")});
    m_connecting = port;
    if (!m_line.open(port, *settings)) {
        m_connecting = 0;
        return fail(*m_line.lastError());
    }
    return true;
}

void Connection::networkOpened()
{
    if (!connecting())
        return;
    m_error.reset();
    m_openPort = std::exchange(m_connecting, 0);
    setState(State::Open);
}

void Connection::networkFailed()
{
    if (connecting()) {
        m_connecting = 0;
        fail(*m_line.lastError());
    }
}

bool Connection::change(const LineSettings &settings)
{
    if (!isOpen())
        return false;
    const int port = m_openPort;
    if (!m_line.changeSettings(settings))
        return open(port, settings);
    if (m_line.isOpen())
        return true;
    m_connecting = port;
    setState(State::Closed);
    return true;
}

void Connection::close()
{
    m_connecting = 0;
    m_line.close();
    setState(State::Closed);
}

void Connection::choose(int port)
{
    if (port == m_chosen)
        return;
    if (isOpen() || connecting())
        close();
    m_chosen = port;
}

} // namespace corvane
