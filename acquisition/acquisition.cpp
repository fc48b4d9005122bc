/*
 * Runs request cycles in two ways: a repeating timer that reads from the address text given at
 * each timeout, and a single address write on demand. Both clear the last texts first, check the
 * line and the address, then either report a refusal or hand a request to the base cycle. A
 * refused tick also turns polling off, so the refusal does not repeat.
 */
#include "acquisition.h"

namespace corvane {

Acquisition::Acquisition(Line &line, const CycleRules &rules, std::function<QString()> pollAddress,
                         const Clock *clock, QObject *parent)
    : PollCycle(line, rules, clock, parent), m_pollAddress(std::move(pollAddress)),
      m_pollInterval(rules.pollInterval)
{
    m_pollTimer.setObjectName(QStringLiteral("pollTimer"));
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    m_pollTimer.setInterval(rules.pollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &Acquisition::tick);
}

void Acquisition::setTimeout(std::chrono::milliseconds after)
{
    setCheckAfter(after);
    // An equal value already stretches the interval, as the check must come before the next tick.
    // If the two constants were 40 ms apart, a check after 1500 ms would give 1540.
    const std::chrono::milliseconds interval =
        after < m_pollInterval ? m_pollInterval : after + (m_pollInterval - kCheckInterval);
    // Setting the interval of a running QTimer restarts it, so an unchanged value is left alone.
    if (interval != std::chrono::milliseconds(m_pollTimer.interval()))
        m_pollTimer.setInterval(interval);
}

void Acquisition::setPolling(bool on)
{
    if (on)
        m_pollTimer.start();
    else
        m_pollTimer.stop();
    m_polling = on;
    setRunning(on);
    emit pollingChanged(on);
}

void Acquisition::togglePolling()
{
    setPolling(!m_polling);
}

void Acquisition::stop()
{
    m_pollTimer.stop();
    PollCycle::stop();
}

void Acquisition::tick()
{
    clear();
    emit cleared(false);
    std::optional<Refusal> refusal;
    const std::optional<quint8> address = modbus::parseAddress(m_pollAddress());
    if (!line().isOpen())
        refusal = Refusal::OpenPortFirst;
    else if (!address)
        refusal = Refusal::AddressNotSet;
    if (refusal) {
        setPolling(false);
        emit refused(*refusal);
        return;
    }
    request(meter::readRequest(*address), false);
}

void Acquisition::writeAddress(const QString &newAddress)
{
    clear();
    emit cleared(true);
    if (!line().isOpen()) {
        emit refused(Refusal::OpenPortFirst);
        return;
    }
    const std::optional<quint8> address = modbus::parseAddress(newAddress);
    if (!address) {
        emit refused(Refusal::ParameterError);
        return;
    }
    request(meter::writeAddressRequest(*address), true);
}

} // namespace corvane
