// The serial line a command talks over, opened as the window's Connect opens it, and the
// ports.txt it goes by.
#pragma once

#include "acquisition/context.h"
#include "cli/options.h"
#include "link/connection.h"
#include "link/portline.h"
#include "link/portmap.h"

namespace corvane::cli {

// The ports.txt a COM number is looked up in: the working folder's, else the one of the
// window started from the menu, which runs in $XDG_CONFIG_HOME/corvane (~/.config/corvane).
struct PortsFile {
    enum class Where { WorkingFolder, MenuFolder };
    QString path;
    Where where = Where::WorkingFolder;
    bool exists = false;
};
PortsFile portsFile();
// The same for a file of the window's by name, such as com.txt.
PortsFile windowFile(const QString &name);
// Where to set a baud rate for the window, when its com.txt says another: empty when the
// window would open the port at it already.
QString windowBaudWords(qint32 baud);
// The sysfs the adapters' latency timers are read from: /sys, or CORVANE_SYSFS for tests.
QString sysfsRoot();
// Which ports.txt, then the map as the window's --list-ports prints it.
QString portListing();

// The serial line a command talks over, opened as the window's Connect opens it (8 data
// bits, N and 1 unless asked otherwise), with the port map's device for a COM number.
class Port
{
public:
    // name: COMn, or a device path.
    explicit Port(const QString &name);

    // Closes the line first if it is open; false with error() set.
    bool open(qint32 baud, Parity parity = Parity::None, StopBits stopBits = StopBits::One);
    PortLine &line() { return m_line; }
    const PortLine &line() const { return m_line; }
    // The name the port map has for the device, such as its by-id name: what to watch for
    // when it goes away. refresh() looks at the devices and ports.txt again.
    QString name() const { return m_map.entry(m_number).name; }
    void refresh() { m_map.refresh(); }

    // The command line's --echo and --rs485 over the words ports.txt has for the port; the
    // next open takes its RS-485 mode, and cycle whether the adapter echoes.
    AdapterOptions adapter(const Invocation &in) const;
    void useAdapter(const Invocation &in, Acquisition &cycle);
    // The parities and stop bits to use: the command line's, else the port's word, else
    // N and 1.
    QList<Parity> parities(const Invocation &in) const;
    QList<StopBits> stopBits(const Invocation &in) const;
    // The device opened, or tried, for messages.
    QString device() const;
    // Why the last open failed; only after one that did.
    const LinkError &error() const { return *m_connection.lastError(); }
    // The line as the cause of a poll names it: the COM number given, the device, the baud
    // it was last opened at.
    RequestContext context() const;

private:
    // A map that knows no device of the machine: the one given is the only one.
    class NoDevices : public DeviceSource
    {
    public:
        QList<SerialDevice> devices() const override { return {}; }
    };

    NoDevices m_noDevices;
    PortMap m_map;
    PortLine m_line;
    Connection m_connection{m_line};
    int m_number = 1;
    int m_comNumber = 0; // 0: a device path was given
    qint32 m_baud = 0;
};

// Says why the port could not be opened; the status to end with.
int openFailed(const LinkError &error);
// Where nothing answered on a COM number that opened the machine's built-in port: that it
// is no adapter; empty for any other port.
QString builtInWords(const RequestContext &where);
// Says that the device went away, and what after tells; the status to end with.
int deviceLost(const Port &port, const QString &after = {});

} // namespace corvane::cli
