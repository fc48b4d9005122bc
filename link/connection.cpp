/*
 * Drives a PortLine through Closed, Connecting and Open. A port that opens at once is probed and
 * opened within open(); one that opens later is only started there, and the line's signals finish
 * it in openedLater or failedLater. Both act only while Connecting, so a late answer after close()
 * changes nothing.
 */
#include "connection.h"

namespace corvane {

Connection::Connection(PortLine &line, QObject *parent) : QObject(parent), m_line(line)
{
    connect(&m_line, &PortLine::deviceLost, this, [this] {
        if (isOpen())
            close();
    });
    connect(&m_line, &PortLine::opened, this, &Connection::openedLater);
    connect(&m_line, &PortLine::openFailed, this, &Connection::failedLater);
}

void Connection::setState(State s)
{
    if (s == m_state)
        return;
    // Closed to Connecting and back passes in silence: one side of the change must be Open.
    const bool shown = s == State::Open || m_state == State::Open;
    m_state = s;
    if (shown)
        emit stateChanged(s);
}

bool Connection::open(int port, const std::optional<LineSettings> &settings)
{
    if (isOpen())
        close();
    // A second Connect is turned away without failed(); the one under way still reports its own
    // end.
    if (connecting())
        return false;
    if (m_line.opensLater(port))
        return openLater(port, settings);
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
    m_port = port;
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
bool Connection::openLater(int port, const std::optional<LineSettings> &settings)
{
    if (!settings)
        return fail(LinkError{LinkError::Reason::Other, port, m_line.device(port),
                              QStringLiteral("no valid line settings")});
    // Set before the line opens, because openedLater and failedLater ignore a signal that finds
    // the state not yet Connecting.
    m_port = port;
    setState(State::Connecting);
    if (!m_line.open(port, *settings)) {
        setState(State::Closed);
        return fail(*m_line.lastError());
    }
    return true;
}

void Connection::openedLater()
{
    if (!connecting())
        return;
    m_error.reset();
    setState(State::Open);
}

void Connection::failedLater()
{
    if (connecting()) {
        setState(State::Closed);
        fail(*m_line.lastError());
    }
}

bool Connection::change(const LineSettings &settings)
{
    if (!isOpen())
        return false;
    const int port = m_port;
    if (!m_line.changeSettings(settings))
        return open(port, settings);
    // Still open, the line has taken the settings at once; otherwise its answer comes later, and
    // openedLater needs Connecting to return to Open.
    if (m_line.isOpen())
        return true;
    setState(State::Connecting);
    return true;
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
    if (isOpen() || connecting())
        close();
    m_chosen = port;
}

} // namespace corvane
