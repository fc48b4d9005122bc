// Which device each COM number names: the command line, CORVANE_COMn, ports.txt, the machine's
// ports.
#pragma once

#include "link/adapteroptions.h"
#include "link/linekind.h"
#include "link/linkerror.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace corvane {

constexpr int kLastPort = 9;

// The device that port number n opens without a port map: CORVANE_COMn if set, else the
// system's port; empty for a number that names no port.
QString portDevice(int n);
// The path a device name opens, as QSerialPort takes it: a name that does not begin with
// /, ./ or ../ is one in /dev ("pts/5" is /dev/pts/5).
QString devicePath(const QString &name);
// A port of the machine itself, /dev/ttySn: a name alone, no device opened.
bool isBuiltInName(const QString &path);

// One serial device present on the machine.
struct SerialDevice {
    QString path; // e.g. /dev/ttyUSB0
    QString byId; // its /dev/serial/by-id name, empty when it has none
    QString description;
    QString manufacturer;
    QString serialNumber;
    bool builtIn = false; // a port of the machine itself, /dev/ttySn

    // The name that stays the same wherever the adapter is plugged in.
    QString stableName() const { return byId.isEmpty() ? path : byId; }
};

// A COM number in a regular expression: decimal digits without a leading zero.
inline const QString kPortNumberPattern = QStringLiteral("([1-9][0-9]*)");
// The COM number that digits matched by kPortNumberPattern give; nullopt outside 1 to
// kLastPort.
std::optional<int> portNumber(const QString &digits);
// The COM number a text typed into the port list names: "COM3", "com3", " COM3 " and "3"
// all name 3; nullopt for any other text.
std::optional<int> typedPortNumber(const QString &text);

// Tells which serial devices are present.
class DeviceSource
{
public:
    virtual ~DeviceSource() = default;
    virtual QList<SerialDevice> devices() const = 0;
};

// The machine's own devices, from QSerialPortInfo and the by-id folder. Opens no device.
class SystemDevices : public DeviceSource
{
public:
    explicit SystemDevices(QString byIdFolder = QStringLiteral("/dev/serial/by-id"))
        : m_byIdFolder(std::move(byIdFolder))
    {}
    QList<SerialDevice> devices() const override;

private:
    QString m_byIdFolder;
};

// The links in folder, keyed by the canonical path of the device each leads to; the first
// name in order when several lead to one device.
QMap<QString, QString> byIdNames(const QString &folder);

// The --com choices of this process's command line, and the source of devices, that port
// maps made afterwards use. A null source means the system's devices.
void setCommandLinePorts(const QMap<int, QString> &ports);
void setDefaultDeviceSource(const DeviceSource *source);

inline const QString kPortsFile = QStringLiteral("ports.txt");

// The words of a port's description, in the edition's language.
struct PortWords {
    QString device, description, manufacturer, serialNumber, nothing;
    QString network; // for a serial server on the network, which is not looked for
};

// Which device each COM number names: the command line, then the environment (CORVANE_COMn),
// then the file ports.txt, then the built-in port /dev/ttyS(n-1) when present; any other
// device present takes the lowest free number once and keeps it through ports.txt.
class PortMap
{
public:
    enum class Source { None, CommandLine, Environment, File, BuiltIn, Automatic };
    struct Entry {
        QString name; // as the map holds it; a by-id name for an adapter
        Source source = Source::None;
        std::optional<SerialDevice> attached; // the present device it names
        bool present = false;
        AdapterOptions adapter;                 // the words after its device in ports.txt
        LineKind kind = LineKind::SerialDevice; // what its name gives
    };

    // source null: the default source; file: the map file, relative to the working folder.
    explicit PortMap(const DeviceSource *source = nullptr, QString file = kPortsFile);

    void setCommandLine(const QMap<int, QString> &ports) { m_commandLine = ports; }

    // Looks at the devices, the environment and the file again, numbers new devices and
    // records them in the file.
    void refresh();

    // n from 1 to kLastPort; an empty entry otherwise.
    const Entry &entry(int n) const;
    // What opening port n uses; empty for a number outside 1 to kLastPort.
    QString device(int n) const;
    bool present(int n) const { return entry(n).present; }
    // The name, followed by the device path in brackets when that differs.
    QString deviceText(int n) const;
    // The tooltip of port n's entry.
    QString describe(int n, const PortWords &words) const;
    // One line a COM number: number, device, present or absent (network for a serial
    // server, which is not looked for), description; tab-separated.
    QStringList listing() const;

    // What the last refresh found wrong, in its why; none when nothing. Printed once on
    // standard error.
    const std::optional<LinkError> &problem() const { return m_problem; }

private:
    struct Numbered {
        QStringList lines;      // for the file, COMn=NAME
        QStringList unnumbered; // no number was free
    };

    // Each number's name from the command line, the environment or the file's ports, in
    // that order; the names any of them claims for a device.
    QStringList takeChoices(const QMap<int, QString> &filePorts,
                            const QMap<int, AdapterOptions> &fileAdapters);
    // The devices present that the entries name, and whether each entry's device is there.
    void attach(const QList<SerialDevice> &devices);
    // The lowest free numbers for devices no entry names.
    Numbered numberFresh(const QList<SerialDevice> &fresh);
    void report(const QStringList &problems);

    const DeviceSource *m_source;
    QString m_file;
    QMap<int, QString> m_commandLine;
    std::array<Entry, kLastPort> m_entries;
    std::optional<LinkError> m_problem;
};

} // namespace corvane
