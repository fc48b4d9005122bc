// Connect and Disconnect: the port chosen, the probe before the open, and the state the
// window shows.
#include "connection.h"

namespace corvane {

Connection::Connection(SerialLine &line, QObject *parent) : QObject(parent), m_line(line)
{
    connect(&m_line, &SerialLine::deviceLost, this, [this] {
        if (isOpen())
            close();
    });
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

void Connection::close()
{
    m_line.close();
    setState(State::Closed);
}

void Connection::choose(int port)
{
    if (port == m_chosen)
        return;
    if (isOpen())
        close();
    m_chosen = port;
}

} // namespace corvane
