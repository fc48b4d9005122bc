// The poll cycle as the window and the command-line tool drive it: polling on a timer, a
// poll at each tick, the slave address change.
#pragma once

#include "acquisition/pollcycle.h"

#include <QTimer>
#include <functional>

namespace corvane {

// A poll at each tick of the poll timer while polling, to the address the tick reads; Write
// Once's request to the broadcast address and the pause after it. A click it cannot act on
// is refused; the window shows what it reports.
class Acquisition : public PollCycle
{
    Q_OBJECT
public:
    enum class Refusal { OpenPortFirst, AddressNotSet, ParameterError };

    // pollAddress gives the address text at each tick.
    Acquisition(Line &line, const CycleRules &rules, std::function<QString()> pollAddress,
                const Clock *clock = nullptr, QObject *parent = nullptr);

    bool polling() const { return m_polling; }
    const QTimer &pollTimer() const { return m_pollTimer; }
    // The window's check this long after each request; one longer than the poll interval
    // stretches it, by as much as the rules leave between the fixed check and the next tick.
    void setTimeout(std::chrono::milliseconds after);
    void stop() override;

    // Polling on, or off.
    void togglePolling();
    // Sends the new address to the broadcast address, then checks the reply.
    void writeAddress(const QString &newAddress);
    // One poll: a read request to the poll address, its check armed.
    void tick();

signals:
    void pollingChanged(bool polling);
    // The texts of the last request are gone; sendToo: the send box's text as well.
    void cleared(bool sendToo);
    void refused(corvane::Acquisition::Refusal why);

private:
    void setPolling(bool on);

    std::function<QString()> m_pollAddress;
    const std::chrono::milliseconds m_pollInterval;
    QTimer m_pollTimer{this};
    bool m_polling = false;
};

} // namespace corvane
