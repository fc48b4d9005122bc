// corvane read --reconnect: waiting for a device that went away, and opening it again.
#include "reconnect.h"

#include "acquisition/trafficlog.h"
#include "cli/exchange.h"

namespace corvane::cli {

Reconnection::Reconnection(Port &port, Acquisition &cycle, bool csv, std::function<bool()> reopen,
                           std::function<void(bool)> poll)
    : m_port(port), m_cycle(cycle), m_csv(csv), m_reopen(std::move(reopen)), m_poll(std::move(poll))
{
    connect(&m_port.line(), &PortLine::deviceLost, this, &Reconnection::onLost);
    connect(&m_watch, &DeviceWatch::present, this, &Reconnection::onPresent);
}

void Reconnection::onLost()
{
    // Polling waits for the device rather than end at its next tick, and the request in
    // progress gets its line before the one that says the device went.
    m_poll(false);
    m_cycle.finish();
    m_name = m_port.name();
    m_lost = m_port.line().openedDevice();
    print(QStringLiteral("device-gone"),
          QStringLiteral("Adapter gone (%1); waiting for it").arg(m_name));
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
    const QString change = changed();
    // A log line has no field for it: standard error says it beside the lines.
    if (m_csv && !change.isEmpty())
        printErr(m_name + QStringLiteral(": ") + change);
    print(QStringLiteral("device-back"),
          QStringLiteral("Back (%1)").arg(m_name) +
              (change.isEmpty() ? QString() : QStringLiteral("; ") + change));
    m_poll(true);
}

// Another device behind the name, or the same adapter at another path; empty for neither.
QString Reconnection::changed() const
{
    const DeviceIdentity &now = m_port.line().openedDevice();
    const auto text = [](const DeviceIdentity &d) {
        return d.serial.isEmpty() ? d.path
                                  : QStringLiteral("%1, serial number %2").arg(d.path, d.serial);
    };
    switch (deviceChange(m_lost, now)) {
    case DeviceChange::None:
        break;
    case DeviceChange::Moved:
        return QStringLiteral("the same adapter, now at %1 (before: %2)")
            .arg(text(now), m_lost.path);
    case DeviceChange::Other:
        return QStringLiteral("another device now: %1 (before: %2)").arg(text(now), text(m_lost));
    }
    return {};
}

void Reconnection::print(const QString &outcome, const QString &words)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_csv) {
        printOut(withLineFeed(TrafficLog::eventLine(now, outcome)));
        return;
    }
    printOut(now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz  ")) + words +
             QLatin1Char('\n'));
}

} // namespace corvane::cli
