#include "reconnector.h"

namespace corvane {

Reconnector::Reconnector(const PortLine &line, Steps steps, QObject *parent)
    : QObject(parent), m_line(line), m_steps(std::move(steps))
{
    connect(&m_watch, &DeviceWatch::present, this, &Reconnector::onPresent);
}

void Reconnector::deviceLost()
{
    m_port = m_line.port();
    m_name = m_line.portName();
    m_lost = m_line.openedDevice();
    // Polling waits with the device rather than end at its next tick, and the request in
    // progress is told before the line that says the device went.
    m_resume = m_steps.pause();
    emit gone();
    m_watch.start(m_name);
}

bool Reconnector::stop()
{
    if (!m_watch.watching())
        return false;
    m_watch.stop();
    return true;
}

void Reconnector::onPresent()
{
    if (m_steps.stillWanted && !m_steps.stillWanted())
        return;
    // A serial server answers in its own time; an open that waits for it runs the event
    // loop, and the next check with it.
    if (m_opening || m_line.opening())
        return;
    if (!m_line.isOpen()) {
        m_opening = true;
        m_steps.reopen(m_port);
        m_opening = false;
        if (!m_line.isOpen())
            return; // not ready yet, as a device whose permissions are still being set
    }
    m_watch.stop();
    emit back();
    if (std::exchange(m_resume, false))
        m_steps.resume();
}

} // namespace corvane
