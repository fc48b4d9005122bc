/*
 * Picks the ports.txt to go by, turns a COM number or a device path into a device, opens it and
 * words what went wrong. The constructor fills the port map and hands it to the line; open() then
 * drives the Connection, running an event loop while a network server answers. useAdapter() has to
 * come before open(), which takes the RS-485 mode set on the line. A device path goes through the
 * same kind of map as a COM number, as its only entry.
 */
#include "port.h"
#include "acquisition/linkwords.h"
#include "cli/clitexts.h"
#include "link/settingsfile.h"
#include "link/shellword.h"

#include "cli/commands.h"
#include "cli/exchange.h"
#include "cli/options.h"
#include "link/configfolder.h"
#include "link/latencytimer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

namespace corvane::cli {

namespace {
constexpr int kGivenDevice = 1; // the COM number a device path is given as

bool isThere(const QString &path)
{
    // exists() follows a link, so one whose target is missing would count as absent; isSymLink()
    // lets it still be the file chosen.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
} // namespace

QString sysfsRoot()
{
    const QString given = qEnvironmentVariable("CORVANE_SYSFS");
    return given.isEmpty() ? QStringLiteral("/sys") : given;
}

PortsFile portsFile()
{
    return windowFile(kPortsFile);
}

PortsFile windowFile(const QString &name)
{
    const QString here = QDir::current().absoluteFilePath(name);
    if (isThere(here))
        return {here, PortsFile::Where::WorkingFolder, true};
    const QString menu = configFolder() + QLatin1Char('/') + name;
    if (isThere(menu))
        return {menu, PortsFile::Where::MenuFolder, true};
    // A new adapter is numbered where the window from the menu would find it, once that
    // window has been used.
    if (QFileInfo(configFolder()).isDir())
        return {menu, PortsFile::Where::MenuFolder, false};
    return {here, PortsFile::Where::WorkingFolder, false};
}

QString windowBaudWords(qint32 baud)
{
    const PortsFile file = windowFile(kSettingsFile);
    const StoredSettings stored = readSettingsFile(file.path);
    // The window's own default when the file has no line 2.
    const QString now =
        stored.line2 ? settingsText(*stored.line2).trimmed() : QStringLiteral("9600");
    if (now == QString::number(baud))
        return {};
    return say().windowBaud.str().arg(shellWord(file.path), QString::number(baud), now);
}

QString portListing()
{
    const PortsFile file = portsFile();
    const CliTexts &t = say();
    QString why =
        (file.where == PortsFile::Where::WorkingFolder ? t.portsWorkingFolder : t.portsMenuFolder)
            .str();
    // A menu file that exists is chosen only when the working folder has none, so the second note
    // belongs to that case alone.
    if (!file.exists)
        why += t.portsNotMade.str();
    else if (file.where == PortsFile::Where::MenuFolder)
        why += t.portsNoneHere.str();
    QString text = QStringLiteral("ports.txt: %1 (%2)\n").arg(file.path, why);
    PortMap map(nullptr, file.path);
    map.refresh();
    const QStringList lines = map.listing();
    for (int n = 1; n <= lines.size(); ++n) {
        // The map counts ports from 1 and the list from 0: lines[0] is the text for device(1).
        text += lines[n - 1];
        // It hides the silences between frames, and lengthens every reply's time.
        if (const auto ms = latencyTimerMs(map.device(n), sysfsRoot()))
            text += QStringLiteral("\tlatency timer %1 ms").arg(*ms);
        text += QLatin1Char('\n');
    }
    return text;
}

// For a device path comNumber() is 0, so the map gets a source without devices and an empty file
// path. m_noDevices is declared ahead of m_map and so outlives the map that was given its address.
Port::Port(const QString &name)
    : m_map(comNumber(name) ? nullptr : &m_noDevices,
            comNumber(name) ? portsFile().path : QString())
{
    m_comNumber = comNumber(name);
    // A path leaves m_number at its initial 1, which has to equal kGivenDevice, while m_comNumber
    // stays 0 to tell that no COM number was given.
    if (m_comNumber)
        m_number = m_comNumber;
    else
        m_map.setCommandLine({{kGivenDevice, name}});
    m_map.refresh();
    m_line.setPortMap(&m_map);
}

bool Port::open(qint32 baud, Parity parity, StopBits stopBits)
{
    m_baud = baud;
    const LineSettings settings{baud, parity, 8, stopBits};
    // A serial server keeps its connection: one that notices a close late would not yet
    // take the next.
    if (m_connection.openPort() == m_number)
        m_connection.change(settings);
    else
        m_connection.open(m_number, settings);
    if (m_connection.connecting()) {
        // A serial server on the network answers through the event loop.
        QEventLoop wait;
        // Either signal ends the wait; the result is read from isOpen(), not from which of them
        // came.
        QObject::connect(&m_connection, &Connection::stateChanged, &wait, &QEventLoop::quit);
        QObject::connect(&m_connection, &Connection::failed, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return m_connection.isOpen();
}

AdapterOptions Port::adapter(const Invocation &in) const
{
    AdapterOptions a = m_map.entry(m_number).adapter;
    // The command line can switch echo on but not off: either side's word is enough. Its RS-485
    // mode, when given, replaces the port's.
    a.echo = a.echo || in.adapter.echo;
    if (in.adapter.rs485)
        a.rs485 = in.adapter.rs485;
    return a;
}

void Port::useAdapter(const Invocation &in, Acquisition &cycle)
{
    const AdapterOptions a = adapter(in);
    m_line.setRs485(a.rs485);
    cycle.setEcho(a.echo);
}

QList<Parity> Port::parities(const Invocation &in) const
{
    if (!in.parities.isEmpty())
        return in.parities;
    return {m_map.entry(m_number).adapter.parity.value_or(Parity::None)};
}

QList<StopBits> Port::stopBits(const Invocation &in) const
{
    if (!in.stopBits.isEmpty())
        return in.stopBits;
    return {m_map.entry(m_number).adapter.stopBits.value_or(StopBits::One)};
}

QString Port::device() const
{
    return m_map.device(m_number);
}

RequestContext Port::context() const
{
    return {m_comNumber, device(), m_baud, kCheckInterval};
}

namespace {
// What to do next about a device that cannot be opened.
QString nextStep(const LinkError &error)
{
    if (error.said.kind == SystemReason::Kind::NoSuchDevice)
        return say().seeAdapters.str();
    if (error.said.kind != SystemReason::Kind::Busy || error.said.pid <= 0)
        return {};
    // comm holds the program's name and a line feed. When it cannot be read, as after the process
    // has ended, the error is told without this addition.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(error.said.pid));
    const QString program = comm.open(QIODevice::ReadOnly)
                                ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                : QString();
    return program.isEmpty() ? QString() : say().heldBy.str().arg(program);
}
} // namespace

QString builtInWords(const RequestContext &where)
{
    if (where.comNumber <= 0 || !isBuiltInName(where.device))
        return {};
    return say().builtInPort.str().arg(QString::number(where.comNumber), where.device);
}

int openFailed(const LinkError &error)
{
    printErr(detailWords(error, words()) + nextStep(error));
    return kUsageOrPort;
}

int deviceLost(const Port &port, const QString &after)
{
    // A line that has no reason for the loss still gets a message, one that names the device.
    if (const std::optional<LinkError> &loss = port.line().lossReason())
        printErr(detailWords(*loss, words()) + after);
    else
        printErr(say().deviceWentAway.str().arg(port.device()) + after);
    return kUsageOrPort;
}

} // namespace corvane::cli
