// corvane read --reconnect: waiting for a device that went away, and opening it again.
#include "reconnect.h"

#include "acquisition/trafficlog.h"
#include "cli/exchange.h"

namespace corvane::cli {

Reconnection::Reconnection(Port &port, Acquisition &cycle, bool csv, std::function<bool()> reopen,
                           std::function<void(bool)> poll)
    : m_port(port), m_cycle(cycle), m_csv(csv), m_reopen(std::move(reopen)), m_poll(std::move(poll))
{
    connect(&m_port.line(), &SerialLine::deviceLost, this, &Reconnection::onLost);
    connect(&m_watch, &DeviceWatch::present, this, &Reconnection::onPresent);
}

void Reconnection::onLost()
{
    // Polling waits for the device rather than end at its next tick, and the request in
    // progress gets its line before the one that says the device went.
    m_poll(false);
    m_cycle.finish();
    m_name = m_port.name();
    print(QStringLiteral("device-gone"), QStringLiteral("Adapter gone (%1); waiting for it"));
    m_watch.start(m_name);
}

void Reconnection::onPresent()
{
    // Opening a serial server's line runs the event loop, and the next check with it.
    if (m_opening)
        return;
    m_port.refresh();
    m_opening = true;
    const bool open = m_reopen();
    m_opening = false;
    if (!open)
        return; // not ready yet, as a device whose permissions are still being set
    m_watch.stop();
    print(QStringLiteral("device-back"), QStringLiteral("Back (%1)"));
    m_poll(true);
}

void Reconnection::print(const QString &outcome, const QString &words)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_csv) {
        printOut(withLineFeed(TrafficLog::eventLine(now, outcome)));
        return;
    }
    printOut(now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz  ")) +
             words.arg(m_name) + QLatin1Char('\n'));
}

} // namespace corvane::cli
