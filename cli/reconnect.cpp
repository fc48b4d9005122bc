/*
 * Tells the user that a device went away and came back, and gives a Reconnector the steps that
 * pause polling, reopen the port and resume. The line's deviceLost signal feeds the Reconnector,
 * whose gone and back signals each lead to one printed event. On return, the device now open is
 * compared with the lost one, so a swap behind the same name is noticed.
 */
#include "reconnect.h"
#include "cli/clitexts.h"

#include "acquisition/trafficlog.h"
#include "cli/exchange.h"

namespace corvane::cli {

// The callbacks keep references to port and cycle, so both must outlive this object; reopen and
// poll are copied.
Reconnection::Reconnection(Port &port, Acquisition &cycle, bool csv, std::function<void()> reopen,
                           std::function<void(bool)> poll)
    : m_port(port), m_csv(csv), m_reconnector(port.line(), {[&cycle, poll] {
                                                                // Polling stops first, so that it starts no new
                                                                // request once the cycle is finished.
                                                                poll(false);
                                                                cycle.finish();
                                                                return true;
                                                            },
                                                            [&port, reopen](int) {
                                                                port.refresh();
                                                                reopen();
                                                            },
                                                            [poll] { poll(true); }, nullptr})
{
    connect(&m_port.line(), &PortLine::deviceLost, &m_reconnector, &Reconnector::deviceLost);
    connect(&m_reconnector, &Reconnector::gone, this, &Reconnection::onGone);
    connect(&m_reconnector, &Reconnector::back, this, &Reconnection::onBack);
}

void Reconnection::onGone()
{
    print(kDeviceGone, say().adapterGone.str().arg(m_reconnector.name()));
}

void Reconnection::onBack()
{
    const QString &name = m_reconnector.name();
    const QString change = changed();
    // A log line has no field for it: standard error says it beside the lines.
    if (m_csv && !change.isEmpty())
        printErr(name + QStringLiteral(": ") + change);
    print(kDeviceBack, say().adapterBack.str().arg(name) +
                           (change.isEmpty() ? QString() : QStringLiteral("; ") + change));
}

// Another device behind the name, or the same adapter at another path; empty for neither.
QString Reconnection::changed() const
{
    // Meaningful only after the reopening, when the line's opened device is the one to compare
    // with the lost one.
    const DeviceIdentity now = m_port.line().openedDevice();
    const DeviceIdentity &lost = m_reconnector.lostDevice();
    const auto text = [](const DeviceIdentity &d) {
        return d.serial.isEmpty() ? d.path : words().deviceSerial.str().arg(d.path, d.serial);
    };
    // A moved adapter is the same one, so its old path is enough; for another device both texts
    // are given, with serials where known.
    switch (deviceChange(lost, now)) {
    case DeviceChange::None:
        break;
    case DeviceChange::Moved:
        return say().sameAdapter.str().arg(text(now), lost.path);
    case DeviceChange::Other:
        return say().otherDevice.str().arg(text(now), text(lost));
    }
    return {};
}

void Reconnection::print(const QString &outcome, const QString &words)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The event line takes the UTC time and the outcome but not words; the terminal line takes
    // words and local time.
    if (m_csv) {
        printOut(withLineFeed(TrafficLog::eventLine(now, outcome)));
        return;
    }
    printOut(now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz  ")) + words +
             QLatin1Char('\n'));
}

} // namespace corvane::cli
