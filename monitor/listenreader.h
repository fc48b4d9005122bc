// The monitor's listen mode: the line opened to hear a bus another master drives, each
// exchange it makes judged, and never a byte written to it.
#pragma once

#include "acquisition/buslistener.h"
#include "acquisition/context.h"
#include "link/connection.h"
#include "link/portmap.h"
#include "monitor/linesetup.h"
#include "monitor/monitortexts.h"

#include <memory>

namespace corvane::monitor {

class ListenReader : public QObject
{
    Q_OBJECT
public:
    // ports: the machine's, for a COM number typed; sysfsRoot: where adapters' latency
    // timers are read.
    ListenReader(const MonitorTexts &texts, PortMap &ports, QString sysfsRoot,
                 QObject *parent = nullptr);
    ~ListenReader() override;

    // Opens the line as setup has it, RS-485 direction control refused: listening drives
    // nothing. False with refused() or failed() when it cannot listen; a serial server
    // opens later.
    bool start(const LineSetup &setup);
    // What is held is judged as if the line were quiet; listeningChanged(false).
    void stop();
    bool listening() const { return m_busy; }
    RequestContext context() const;
    const PortLine &line() const { return m_line; }
    // Of the listening under way or the last one.
    const BusJudge::Tally *tally() const { return m_listener ? &m_listener->tally() : nullptr; }

signals:
    void heard(const corvane::Heard &heard);
    void listeningChanged(bool listening);
    // The line would not open: why, from the system.
    void failed(const QString &why);
    // Not listening with such a setup: why, in the monitor's words.
    void refused(const QString &why);

private:
    void listen();
    void end();

    const MonitorTexts &m_texts;
    PortMap &m_ports;
    const QString m_sysfsRoot;
    class NoDevices : public DeviceSource
    {
    public:
        QList<SerialDevice> devices() const override { return {}; }
    };
    NoDevices m_noDevices;
    PortMap m_given{&m_noDevices, QString()}; // a device named by its path
    PortLine m_line;
    Connection m_connection{m_line};
    LineSetup m_setup;
    int m_comNumber = 0;
    bool m_busy = false;
    std::unique_ptr<BusListener> m_listener;
};

} // namespace corvane::monitor
