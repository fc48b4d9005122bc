/*
 * Works out which device each COM number stands for and keeps the result in a fixed table of
 * entries. PortMap::refresh() rebuilds it in a set order: the devices and the map file are read,
 * takeChoices() names the entries, attach() matches them to the devices present, numberFresh()
 * gives unclaimed devices the entries still without a source, and the new lines go into the file.
 * The map's queries read only that table, so they are as old as the last refresh. The command
 * line's ports and the default device source are shared by the process and taken over when a map
 * is constructed.
 */
#include "portmap.h"

#include "link/adapteroptions.h"
#include "link/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr qint64 kMaxMapFile = 64 * 1024;

// A static inside the function is built at first use, so it is ready whatever order the program's
// other statics are initialised in.
QMap<int, QString> &commandLinePorts()
{
    static QMap<int, QString> ports;
    return ports;
}

// Not owned: a map keeps the pointer it found when it was made, so the source must outlive such
// maps.
const DeviceSource *g_defaultSource = nullptr;

const DeviceSource &systemDevices()
{
    static const SystemDevices devices;
    return devices;
}

QString builtInDevice(int n)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(n);
#else
    // Device names count from 0 and COM numbers from 1: COM1 is /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
#endif
}

// The COM number a built-in port keeps, 0 when it has none of 1 to kLastPort.
int builtInNumber(const QString &path)
{
    // Whole names are compared. With Unix names /dev/ttyS2 gives 3, while /dev/ttyS9 would need
    // COM10, beyond kLastPort, and gives 0.
    for (int n = 1; n <= kLastPort; ++n) {
        if (path == builtInDevice(n))
            return n;
    }
    return 0;
}

// CORVANE_COMn; empty when unset.
QString environmentDevice(int n)
{
    return qEnvironmentVariable(qPrintable(QStringLiteral("CORVANE_COM%1").arg(n)));
}

// A by-id name, or any other link, names the device it leads to.
bool names(const QString &name, const SerialDevice &d)
{
    const QString path = devicePath(name);
    if (path == d.path)
        return true;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The canonical path is empty for a file that does not exist. Without the first test, two
    // different names that both lead nowhere would count as the same device.
    return !canonical.isEmpty() && canonical == QFileInfo(d.path).canonicalFilePath();
}

struct MapFile {
    // The state decides about writing too: a Missing file may be created and a Read one extended,
    // but an Unusable one is left as it is.
    enum class State { Missing, Read, Unusable };
    State state = State::Missing;
    FoundFile found;
    QByteArray bytes;
    QMap<int, QString> ports;
    QMap<int, AdapterOptions> adapters; // the words after a device
    QStringList wordProblems;
    QList<int> skippedLines;
    bool loneCr = false;              // a line ends with a CR alone
    std::optional<LinkError> problem; // why an unusable file was not read
};

MapFile &unusable(MapFile &m, const QString &why)
{
    m.state = MapFile::State::Unusable;
    m.problem = LinkError{LinkError::Reason::Other, 0, QFile::decodeName(m.found.path), why};
    return m;
}

// Bytes that end a line early wherever it is printed or passed on as a C string.
bool holdsControl(const QByteArray &line)
{
    // The cast matters where char is signed: the bytes of a UTF-8 letter such as é would be
    // negative there, and so count as below 0x20.
    return std::any_of(line.begin(), line.end(),
                       [](char ch) { return uchar(ch) < 0x20 && ch != '\t' && ch != '\r'; });
}

// The lines of a file whose lines end with LF, CR LF or a CR alone, as an old Mac's
// editor or a serial terminal writes them.
QList<QByteArray> textLines(const QByteArray &bytes, bool *loneCr)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        lines << bytes.mid(start, i - start);
        // The LF of a CR LF is stepped over, so the pair ends one line and does not count as a
        // lone CR. "a\r\nb\rc" gives a, b and c, and sets loneCr for the CR after b.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        else if (bytes[i] == '\r')
            *loneCr = true;
        start = i + 1;
    }
    // What follows the last line end is a line too. It is empty when the file ends with one, and
    // readEntries() passes over empty lines.
    lines << bytes.mid(start);
    return lines;
}

// The device of an entry, and the words about its adapter after it.
void takeEntry(MapFile &m, int n, int lineNumber, const QString &text)
{
    const PortEntry entry = parsePortEntry(text);
    m.ports.insert(n, entry.device);
    m.adapters.insert(n, entry.options);
    for (const QString &problem : entry.problems)
        m.wordProblems << QStringLiteral("line %1: %2").arg(lineNumber).arg(problem);
}

// The entries of a file read, and the lines skipped.
void readEntries(MapFile &m)
{
    // The second group takes the rest of the line, adapter words included, for parsePortEntry() to
    // split. "com3 = ttyUSB0" matches, but "COM03=ttyUSB0" does not, as the number may not begin
    // with a zero.
    static const QRegularExpression line(
        QStringLiteral("^COM%1\\s*=\\s*(\\S.*)$").arg(kPortNumberPattern),
        QRegularExpression::CaseInsensitiveOption);
    const QList<QByteArray> lines = textLines(m.bytes, &m.loneCr);
    for (int i = 0; i < lines.size(); ++i) {
        QString text = QString::fromUtf8(lines[i]);
        // trimmed() does not take a byte order mark away; left in place, it would keep the first
        // line from matching.
        if (i == 0 && text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        text = text.trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        const QRegularExpressionMatch match = line.match(text);
        // 0 stands for every refusal: no match, a control character, or a number beyond kLastPort.
        // The raw bytes are tested, not the trimmed text, so a control character at either end
        // counts as well.
        const int n = match.hasMatch() && !holdsControl(lines[i])
                          ? portNumber(match.captured(1)).value_or(0)
                          : 0;
        // The first line for a number wins: after COM2=a, a later COM2=b is listed as skipped.
        // Line numbers are reported from 1.
        if (n == 0 || m.ports.contains(n))
            m.skippedLines << i + 1;
        else
            takeEntry(m, n, i + 1, match.captured(2));
    }
}

// Reads a regular file only, and only a small one: a FIFO or a device there must not
// block or flood the start; another user's link is not followed.
MapFile readMapFile(const QString &path)
{
    MapFile m;
    m.found = findFile(path);
    // No file at all is the ordinary first start and no problem. A link that leads nowhere is
    // unusable instead, so refresh() will not try to create a file through it.
    if (m.found.kind == FoundFile::Kind::Missing && !m.found.throughLink)
        return m;
    if (m.found.kind == FoundFile::Kind::Missing)
        return unusable(m, QStringLiteral("not a regular file"));
    if (m.found.kind != FoundFile::Kind::Regular)
        return unusable(m, m.found.reason());
    const int fd = openFound(m.found, O_RDONLY);
    if (fd < 0)
        return unusable(m, errno == EINVAL ? QStringLiteral("not a regular file")
                                           : QString::fromLocal8Bit(std::strerror(errno)));
    // One byte more than the limit is asked for, so a file of exactly 64 KiB is accepted and a
    // longer one shows itself without being read whole.
    const std::optional<QByteArray> bytes = readAtMost(fd, kMaxMapFile + 1);
    // Kept at once, because close() may overwrite errno before the message is made.
    const int readError = errno;
    ::close(fd);
    if (!bytes)
        return unusable(m, QString::fromLocal8Bit(std::strerror(readError)));
    if (bytes->size() > kMaxMapFile)
        return unusable(m, QStringLiteral("larger than %1 KiB").arg(kMaxMapFile / 1024));
    m.bytes = *bytes;
    m.state = MapFile::State::Read;
    readEntries(m);
    return m;
}

QString lineNumbers(const QList<int> &lines)
{
    QStringList numbers;
    for (int l : lines)
        numbers << QString::number(l);
    return (lines.size() == 1 ? QStringLiteral("line ") : QStringLiteral("lines ")) +
           numbers.join(QStringLiteral(", "));
}

// What the reading of the file found wrong, each in words.
QStringList fileProblems(const MapFile &file, const QString &name)
{
    QStringList problems;
    if (file.state == MapFile::State::Unusable)
        problems << QStringLiteral("%1: not read: %2").arg(name, file.problem->why);
    if (file.loneCr)
        problems
            << QStringLiteral("%1: its lines end with a CR alone; read as line ends").arg(name);
    if (!file.skippedLines.isEmpty())
        problems << QStringLiteral("%1: skipped %2; a line is COMn=DEVICE with n from 1 to %3, "
                                   "each n once, or a # comment")
                        .arg(name, lineNumbers(file.skippedLines))
                        .arg(kLastPort);
    if (!file.wordProblems.isEmpty())
        problems << QStringLiteral("%1: ignored %2")
                        .arg(name, file.wordProblems.join(QStringLiteral("; ")));
    return problems;
}

// The devices present that no name claims, but built-in ports, by their stable names.
QList<SerialDevice> freshDevices(const QList<SerialDevice> &devices, const QStringList &claimed)
{
    QList<SerialDevice> fresh;
    for (const SerialDevice &d : devices) {
        // names() follows links, so a device claimed by its by-id name is known under its /dev
        // path too, and gets no second number.
        const bool known = std::any_of(claimed.cbegin(), claimed.cend(),
                                       [&](const QString &name) { return names(name, d); });
        if (!d.builtIn && !known)
            fresh << d;
    }
    // Sorted so that numbers do not depend on the order in which the system lists devices: two
    // adapters seen for the first time are numbered by name.
    std::sort(fresh.begin(), fresh.end(), [](const SerialDevice &a, const SerialDevice &b) {
        return a.stableName() < b.stableName();
    });
    return fresh;
}

// Keeps every line the user wrote; a file that is not there yet gets a heading. The file
// is written whole or not at all.
std::optional<LinkError> appendToMapFile(const MapFile &file, const QStringList &lines)
{
    QByteArray bytes = file.bytes;
    // New lines end the way the file's own do. One CR LF anywhere decides for CR LF, then a lone
    // CR for CR; otherwise it is LF.
    const QByteArray eol = bytes.contains("\r\n") ? QByteArray("\r\n")
                           : file.loneCr          ? QByteArray("\r")
                                                  : QByteArray("\n");
    if (file.state == MapFile::State::Missing)
        bytes = "# COM numbers of serial devices, one a line: COMn=DEVICE" + eol;
    else if (!bytes.isEmpty() && !bytes.endsWith('\n') && !bytes.endsWith('\r'))
        bytes += eol;
    for (const QString &l : lines)
        bytes += l.toUtf8() + eol;
    if (file.state == MapFile::State::Missing)
        return createWhole(file.found, bytes);
    const int fd = openFound(file.found, O_WRONLY);
    if (fd < 0)
        return LinkError{LinkError::Reason::Other, 0, QFile::decodeName(file.found.path),
                         errno == EINVAL ? QStringLiteral("changed while it was read")
                                         : QString::fromLocal8Bit(std::strerror(errno))};
    const std::optional<LinkError> error = replaceContent(file.found, fd, bytes);
    ::close(fd);
    return error;
}

} // namespace

// Goes by the pattern alone, with no upper limit: on Unix /dev/ttyS40 is a built-in name too,
// though no COM number reaches it.
bool isBuiltInName(const QString &path)
{
#ifdef Q_OS_WIN
    static const QRegularExpression re(QStringLiteral("^COM[0-9]+$"));
#else
    static const QRegularExpression re(QStringLiteral("^/dev/ttyS[0-9]+$"));
#endif
    return re.match(path).hasMatch();
}

QString devicePath(const QString &name)
{
#ifdef Q_OS_UNIX
    if (!name.startsWith(QLatin1Char('/')) && !name.startsWith(QLatin1String("./")) &&
        !name.startsWith(QLatin1String("../")))
        return QStringLiteral("/dev/") + name;
#endif
    return name;
}

QString portDevice(int n)
{
    if (n < 1 || n > kLastPort)
        return {};
    const QString mapped = environmentDevice(n);
    // A variable set to nothing counts as unset, and the built-in name is used.
    if (!mapped.isEmpty())
        return mapped;
    return builtInDevice(n);
}

std::optional<int> portNumber(const QString &digits)
{
    // toInt() gives 0 when the digits overflow an int, so an endless number is refused by the same
    // range test as 0 or 10.
    const int n = digits.toInt();
    return n >= 1 && n <= kLastPort ? std::optional<int>(n) : std::nullopt;
}

std::optional<int> typedPortNumber(const QString &text)
{
    // Space is allowed after COM as well, so "COM 3" names 3. "COM12" matches here, and it is
    // portNumber() that refuses it.
    static const QRegularExpression typed(
        QStringLiteral("^\\s*(?:COM\\s*)?%1\\s*$").arg(kPortNumberPattern),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = typed.match(text);
    return m.hasMatch() ? portNumber(m.captured(1)) : std::nullopt;
}

QMap<QString, QString> byIdNames(const QString &folder)
{
    QMap<QString, QString> ids;
    // QDir::System is needed because the links lead to device files, which QDir leaves out of a
    // listing otherwise.
    const QFileInfoList links = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        if (!link.isSymLink())
            continue;
        const QString target = link.canonicalFilePath();
        // insert() would replace an earlier value, so without the contains() test the last name in
        // order would win, not the first.
        if (!target.isEmpty() && !ids.contains(target))
            ids.insert(target, link.absoluteFilePath());
    }
    return ids;
}

QList<SerialDevice> SystemDevices::devices() const
{
    const QMap<QString, QString> ids = byIdNames(m_byIdFolder);
    QList<SerialDevice> list;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        SerialDevice d;
        d.path = info.systemLocation();
        const QString canonical = QFileInfo(d.path).canonicalFilePath();
        // byIdNames() keys its links by canonical path. A port whose location is no file has no
        // such path and is looked up by the location itself.
        d.byId = ids.value(canonical.isEmpty() ? d.path : canonical);
        d.description = info.description();
        d.manufacturer = info.manufacturer();
        d.serialNumber = info.serialNumber();
        d.builtIn = isBuiltInName(d.path);
        list << d;
    }
    return list;
}

void setCommandLinePorts(const QMap<int, QString> &ports)
{
    // Maps that exist already keep the copy they took; PortMap::setCommandLine() changes one of
    // those.
    commandLinePorts() = ports;
}

void setDefaultDeviceSource(const DeviceSource *source)
{
    g_defaultSource = source;
}

PortMap::PortMap(const DeviceSource *source, QString file)
    : m_source(source            ? source
               : g_defaultSource ? g_defaultSource
                                 : &systemDevices()),
      m_file(std::move(file)), m_commandLine(commandLinePorts())
{
    // Until the first refresh() each number has its built-in name but no source, and counts as
    // absent.
    for (int n = 1; n <= kLastPort; ++n)
        m_entries[n - 1].name = builtInDevice(n);
}

void PortMap::refresh()
{
    const QList<SerialDevice> devices = m_source->devices();
    const MapFile file = readMapFile(m_file);
    QStringList problems = fileProblems(file, m_file);
    const QStringList claimed = takeChoices(file.ports, file.adapters);
    // Must come before numberFresh(): it marks the numbers of built-in ports that are present as
    // taken, which would otherwise be given to adapters.
    attach(devices);
    const Numbered numbered = numberFresh(freshDevices(devices, claimed));
    if (!numbered.unnumbered.isEmpty())
        problems << QStringLiteral("no free COM number for %1")
                        .arg(numbered.unnumbered.join(QStringLiteral(", ")));
    // With an unusable file the new devices still have numbers in this map, but nothing is
    // recorded.
    if (!numbered.lines.isEmpty() && file.state != MapFile::State::Unusable) {
        if (const std::optional<LinkError> error = appendToMapFile(file, numbered.lines))
            problems << QStringLiteral("%1: not written: %2").arg(m_file, error->why);
    }
    report(problems);
}

QStringList PortMap::takeChoices(const QMap<int, QString> &filePorts,
                                 const QMap<int, AdapterOptions> &fileAdapters)
{
    QStringList claimed = filePorts.values(); // even where a higher choice overrides them
    for (int n = 1; n <= kLastPort; ++n) {
        Entry &e = m_entries[n - 1];
        // Nothing is carried over from the last refresh. A device numbered then comes back through
        // its line in the file, or is numbered afresh if that line could not be written.
        e = Entry{builtInDevice(n), Source::None, std::nullopt, false, {}};
        const QString environment = environmentDevice(n);
        if (!environment.isEmpty())
            claimed << environment;
        // An empty choice on the command line counts as none and lets the next source decide. Only
        // a name from the file brings adapter options with it.
        if (!m_commandLine.value(n).isEmpty()) {
            e.name = m_commandLine.value(n);
            e.source = Source::CommandLine;
            claimed << e.name;
        } else if (!environment.isEmpty()) {
            e.name = environment;
            e.source = Source::Environment;
        } else if (filePorts.contains(n)) {
            e.name = filePorts.value(n);
            e.source = Source::File;
            e.adapter = fileAdapters.value(n);
        }
    }
    return claimed;
}

void PortMap::attach(const QList<SerialDevice> &devices)
{
    for (const SerialDevice &d : devices) {
        const int n = d.builtIn ? builtInNumber(d.path) : 0;
        // A number that a choice has claimed is not taken back. If the file gives COM1 to an
        // adapter, /dev/ttyS0 goes without a number, as freshDevices() leaves built-in ports out.
        if (n != 0 && m_entries[n - 1].source == Source::None)
            m_entries[n - 1].source = Source::BuiltIn;
    }
    for (Entry &e : m_entries) {
        for (const SerialDevice &d : devices) {
            if (e.source != Source::None && names(e.name, d)) {
                e.attached = d;
                break;
            }
        }
        e.kind = lineKind(e.name);
        const bool given = e.source == Source::CommandLine || e.source == Source::Environment ||
                           e.source == Source::File;
        // A chosen name may be there without being among the listed devices, such as pts/5, so its
        // path is looked for. For a number nobody chose, a file at the built-in path is not
        // enough; the source must list the port.
        e.present = e.attached.has_value() ||
                    (given && isDeviceFile(e.kind) && QFileInfo::exists(devicePath(e.name)));
    }
}

PortMap::Numbered PortMap::numberFresh(const QList<SerialDevice> &fresh)
{
    Numbered numbered;
    for (const SerialDevice &d : fresh) {
        // The array is in number order, so the first hit is the lowest free number. With COM1
        // built in and COM2 from the file, two fresh devices get COM3 and COM4, the first no
        // longer being None when the second is placed.
        auto free = std::find_if(m_entries.begin(), m_entries.end(),
                                 [](const Entry &e) { return e.source == Source::None; });
        if (free == m_entries.end()) {
            numbered.unnumbered << d.stableName();
            continue;
        }
        *free = Entry{d.stableName(), Source::Automatic, d, true, {}};
        numbered.lines
            << QStringLiteral("COM%1=%2").arg(int(free - m_entries.begin()) + 1).arg(free->name);
    }
    return numbered;
}

void PortMap::report(const QStringList &problems)
{
    const QString warning = problems.join(QStringLiteral("; "));
    // Compared with the last refresh, so a lasting problem is printed once. One that goes away
    // clears m_problem, and is printed again if it returns.
    if (!warning.isEmpty() && (!m_problem || warning != m_problem->why))
        qWarning("%s", qUtf8Printable(warning));
    m_problem.reset();
    if (!warning.isEmpty())
        m_problem = LinkError{LinkError::Reason::Other, 0, {}, warning};
}

const PortMap::Entry &PortMap::entry(int n) const
{
    static const Entry none;
    // The reference leads into the table, so the next refresh() changes what its holder sees.
    return n >= 1 && n <= kLastPort ? m_entries[n - 1] : none;
}

QString PortMap::device(int n) const
{
    if (n < 1 || n > kLastPort)
        return {};
    const Entry &e = entry(n);
    // An attached device is opened by the path the source gave, not by its by-id link. An absent
    // one keeps its name, so opening it can fail with that name.
    return e.attached ? e.attached->path : e.name;
}

QString PortMap::deviceText(int n) const
{
    const Entry &e = entry(n);
    const QString path = device(n);
    return path == e.name ? path : QStringLiteral("%1 (%2)").arg(e.name, path);
}

QString PortMap::describe(int n, const PortWords &w) const
{
    if (n < 1 || n > kLastPort)
        return {};
    const Entry &e = entry(n);
    QStringList lines{w.device + deviceText(n)};
    // Asked before present, which attach() leaves false for a server; otherwise each one would be
    // described as missing.
    if (!isDeviceFile(e.kind))
        lines << w.network;
    else if (!e.present)
        lines << w.nothing;
    if (e.attached) {
        const std::pair<QString, QString> details[] = {{w.description, e.attached->description},
                                                       {w.manufacturer, e.attached->manufacturer},
                                                       {w.serialNumber, e.attached->serialNumber}};
        for (const auto &[label, value] : details) {
            if (!value.isEmpty())
                lines << label + value;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList PortMap::listing() const
{
    QStringList lines;
    for (int n = 1; n <= kLastPort; ++n) {
        const Entry &e = entry(n);
        QStringList fields{QStringLiteral("COM%1").arg(n), deviceText(n),
                           !isDeviceFile(e.kind) ? QStringLiteral("network")
                           : e.present           ? QStringLiteral("present")
                                                 : QStringLiteral("absent")};
        // The fourth field is left out when there is nothing to tell, so a line has three or four.
        // The built-in text needs the bare name: one followed by a path in brackets does not match
        // the pattern.
        if (e.attached && !e.attached->description.isEmpty())
            fields << e.attached->description;
        else if (isBuiltInName(deviceText(n)))
            fields << QStringLiteral("built-in port");
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines;
}

} // namespace corvane
