// The command line of the tool: its commands, their options and their help.
#include "options.h"

#include "cli/lineoptions.h"
#include "cli/timeoutlimits.h"
#include "link/portmap.h"
#include "modbus/addresslist.h"
#include "modbus/meter.h"
#include "modbus/number.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <algorithm>
#include <climits>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0"
#endif

namespace corvane::cli {

namespace {

const QString kProgram = QStringLiteral("corvane");
constexpr int kLongestInterval = 3600000;
constexpr int kWidth = 79;

struct CommandInfo {
    Command command;
    const char *name;
    const char *synopsis; // after the name
    const char *summary;
    const char *description;
};

const CommandInfo kCommands[] = {
    {Command::Scan, "scan", "[--port P] [--baud B,...] [--address FROM-TO] [--timeout MS] [--all]",
     "Find the module: try every address at every baud rate.",
     "Sends the read request to each address at each baud rate and prints each module that "
     "answers: its address, its baud rate and its three readings. A module that has not begun "
     "its reply 50 ms (--timeout) after the request left is not there; on a serial server, "
     "which may gather a reply before it passes it on, the reply's time on the wire and 20 ms "
     "more are added. A reply that has begun "
     "has until 160 ms after the request, as in the window, or its time on the wire if that "
     "is longer, and the next request follows the line's silent interval (3.5 character "
     "times, at least 1.75 ms). On an rfc2217:// server each baud rate is set on the one "
     "connection. It stops at the first one unless --all is given. Replies that "
     "come after the time-out are told, with the scan to run with a --timeout that waits for "
     "them. "
     "The worst case, 3 baud rates by 247 addresses, takes about 45 seconds; a progress bar on "
     "standard error tells how long is left when that is a terminal. Ctrl+C (SIGINT) or "
     "SIGTERM ends it after the request in progress. Exit status 0 when a module answered, 1 "
     "when none did, 2 when the port cannot be opened, the device went away or standard "
     "output cannot be written."},
    {Command::Read, "read",
     "[--port P] [--baud B] [--address LIST] [--interval MS] [--timeout MS] [--count N] [--csv]",
     "Poll the module, or every module of a bus, and print the readings.",
     "Polls the module, or each module of a list of addresses in turn (a round), and prints "
     "one line per request on standard output: the local time, the address when there are "
     "several, and the three readings with their units, or why the reply was bad. A request "
     "ends as soon as its whole reply is in and sound, or an exception, and the line has kept "
     "its silent interval after it; otherwise at the time-out, 160 ms as in the window. A reply "
     "that comes after it counts for its own request, as late, never for the next. With --csv "
     "the lines are those of the window's --log instead, after its header line. Ctrl+C "
     "(SIGINT) or SIGTERM ends it after the request in progress; the counters go to standard "
     "error at the end, one line for each address. Exit status 0 when at least one reply was "
     "good, 1 when none was, 2 when the port cannot be opened, the device went away or "
     "standard output cannot be written (reading ends then, and the lines not written are "
     "counted)."},
    {Command::SetAddress, "set-address", "NEW [--port P] [--baud B] [--from OLD]",
     "Give the module a new slave address.",
     "Sends the address write to the broadcast address 0, as the window's Write Once does, so "
     "have only this module on the line. After the 100 ms pause and the 160 ms reply window it "
     "reads at address NEW to confirm: that works whether the module echoed the write or, as "
     "the Modbus standard has it, stayed silent. Ctrl+C (SIGINT) or SIGTERM before the write "
     "stops it with nothing written; after the write it finishes the confirmation, and a "
     "second one ends it at once, saying what was sent. Exit status 0 when the module answers "
     "at NEW; 1 when it does not, when nothing answers at OLD with --from, or when it was "
     "stopped; 2 when the port cannot be opened, the device went away or standard output "
     "cannot be written."},
};

QString name(const CommandInfo &c)
{
    return QString::fromLatin1(c.name);
}

QString usageLine(const CommandInfo &c)
{
    return kProgram + QLatin1Char(' ') + name(c) + QLatin1Char(' ') +
           QString::fromLatin1(c.synopsis);
}

// Words of text in lines no longer than kWidth, each after indent.
QString wrapped(const QString &text, int indent)
{
    const QString margin(indent, QLatin1Char(' '));
    QStringList lines;
    QString line;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (!line.isEmpty() && margin.size() + line.size() + 1 + word.size() > kWidth) {
            lines << margin + line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines << margin + line;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QCommandLineOption helpOption()
{
    return {{QStringLiteral("h"), QStringLiteral("help")},
            QStringLiteral("Print this help, and end.")};
}

QCommandLineOption option(const char *name, const QString &description,
                          const char *valueName = nullptr)
{
    return QCommandLineOption(QString::fromLatin1(name), description,
                              valueName ? QString::fromLatin1(valueName) : QString());
}

QList<QCommandLineOption> optionsOf(Command c)
{
    QList<QCommandLineOption> list{
        helpOption(),
        option("port",
               QStringLiteral("The serial port: COM1 to COM9, as CORVANE_COMn and ports.txt map "
                              "them (the working folder's, else the menu window's in "
                              "~/.config/corvane; --list-ports tells which), or a device path "
                              "such as /dev/ttyUSB0, or a serial server on the network: "
                              "tcp://HOST:PORT (raw, at the server's own line settings) or "
                              "rfc2217://HOST:PORT (the baud rate set through it). Default COM1."),
               "P")};
    switch (c) {
    case Command::Scan:
        list << option("baud",
                       QStringLiteral("The baud rates to try, in this order, separated by commas. "
                                      "Default 9600,4800,115200."),
                       "B,...")
             << option("address",
                       QStringLiteral("The addresses to try, FROM-TO or one address, from 1 to "
                                      "%1. Default 1-%2.")
                           .arg(kHighestAddress)
                           .arg(kLastAddress),
                       "FROM-TO")
             << option("timeout",
                       QStringLiteral("Milliseconds after the request by which a module must "
                                      "have begun its reply. Default %1.")
                           .arg(kScanTimeout.count()),
                       "MS")
             << option("all", QStringLiteral("Go on after the first module found."));
        break;
    case Command::Read:
        list << option("baud", QStringLiteral("The baud rate. Default 9600."), "B")
             << option("address",
                       QStringLiteral("The module's slave address, 1 to %1, or a list of them "
                                      "such as 1,3,7-12: one request to each in turn. Default 1.")
                           .arg(kHighestAddress),
                       "LIST")
             << option("interval",
                       QStringLiteral("Milliseconds from the start of one round of requests to "
                                      "the next; 0: back to back. Default %1, as the window.")
                           .arg(kPollInterval.count()),
                       "MS")
             << option("timeout",
                       QStringLiteral("Milliseconds from a request to the end of its reply, at "
                                      "least the reply's time on the wire (21.9 ms at 9600 "
                                      "baud). Default %1, as the window.")
                           .arg(kReadTimeout.count()),
                       "MS")
             << option("count",
                       QStringLiteral("End after N requests, not rounds. Default: until Ctrl+C."),
                       "N")
             << option("csv", QStringLiteral("Print CSV as the window's --log writes it: a "
                                             "header line, then one line per request."));
        break;
    case Command::SetAddress:
        list << option("baud", QStringLiteral("The baud rate. Default 9600."), "B")
             << option("from",
                       QStringLiteral("First make sure that a module answers at address OLD."),
                       "OLD");
        break;
    }
    return list << lineOptions(c);
}

// The parser's option list, from its "Options:" line on.
QString optionsText(const Command c)
{
    QCommandLineParser parser;
    parser.addOptions(optionsOf(c));
    if (c == Command::SetAddress)
        parser.addPositionalArgument(
            QStringLiteral("NEW"),
            QStringLiteral("The new slave address, 1 to %1.").arg(kHighestAddress));
    const QString text = parser.helpText();
    return text.mid(text.indexOf(QStringLiteral("Options:")));
}

QString commandHelp(const CommandInfo &c)
{
    return QStringLiteral("Usage: ") + usageLine(c) + QLatin1Char('\n') +
           wrapped(QString::fromLatin1(c.description), 0) + QLatin1Char('\n') +
           optionsText(c.command);
}

QString generalHelp()
{
    QString text = QStringLiteral("Usage: %1 COMMAND [OPTIONS]\n").arg(kProgram);
    for (const CommandInfo &c : kCommands)
        text += QStringLiteral("  or:  ") + usageLine(c) + QLatin1Char('\n');
    text += QStringLiteral("  or:  %1 plot LOG.csv [--follow] [--output FILE.png|FILE.svg]\n")
                .arg(kProgram);
    text += QStringLiteral("  or:  %1 --help | --version\n").arg(kProgram);
    text += wrapped(QStringLiteral("Reads the voltage, current and temperature panel meter over "
                                   "Modbus RTU without a display: finds it on the line, polls "
                                   "it, gives it a new slave address."),
                    0);
    text += QStringLiteral("\nCommands:\n");
    for (const CommandInfo &c : kCommands)
        text += QStringLiteral("  %1  %2\n").arg(name(c), -11).arg(QString::fromLatin1(c.summary));
    text += QStringLiteral("  plot         Show a traffic log as charts (corvane plot --help).\n");
    text += QStringLiteral("\nOptions:\n"
                           "  -h, --help     Print this help, and end; after a command, that "
                           "command's help.\n"
                           "  -v, --version  Print the version, and end.\n"
                           "  --list-ports   Print which ports.txt COM numbers are looked up in "
                           "and the\n"
                           "                 device each names, and end.\n");
    for (const CommandInfo &c : kCommands) {
        text += QStringLiteral("\n%1 %2:\n").arg(kProgram, name(c));
        text += wrapped(QString::fromLatin1(c.description), 2);
        text += optionsText(c.command).section(QLatin1Char('\n'), 1).prepend(QLatin1Char('\n'));
    }
    return text;
}

Parsed printed(const QString &out)
{
    Parsed p;
    p.out = out;
    return p;
}

Parsed usageError(const CommandInfo *c, const QString &why)
{
    Parsed p;
    p.exitCode = 2;
    const QString help = c ? kProgram + QLatin1Char(' ') + name(*c) + QStringLiteral(" --help")
                           : kProgram + QStringLiteral(" --help");
    p.err = kProgram + QStringLiteral(": ") + why + QLatin1Char('\n') + QStringLiteral("Usage: ") +
            (c ? usageLine(*c) : kProgram + QStringLiteral(" COMMAND [OPTIONS]")) +
            QStringLiteral("\nTry '%1' for more.\n").arg(help);
    return p;
}

const CommandInfo *commandNamed(const QString &word)
{
    for (const CommandInfo &c : kCommands) {
        if (word == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

// A decimal whole number from low to high, blanks around it allowed.
std::optional<int> number(const QString &text, int low, int high)
{
    return modbus::readWhole<int>(text,
                                  {.low = double(low), .high = double(high), .mostDigits = 10});
}

QString notA(const char *option, const QString &value, const QString &what)
{
    return QStringLiteral("%1: '%2' is not %3.").arg(QLatin1String(option), value, what);
}

QString baudWords()
{
    return QStringLiteral("a baud rate (a whole number from %1 to %2)")
        .arg(kLowestBaud)
        .arg(kHighestBaud);
}

QString addressWords()
{
    return QStringLiteral("an address from %1 to %2").arg(kFirstAddress).arg(kHighestAddress);
}

QString readBauds(Invocation &in, const QString &value)
{
    in.bauds.clear();
    const QStringList parts = value.split(QLatin1Char(','));
    for (const QString &part : parts) {
        const std::optional<int> baud = number(part, kLowestBaud, kHighestBaud);
        if (!baud)
            return notA("--baud", part.trimmed(), baudWords());
        if (!in.bauds.contains(*baud))
            in.bauds << *baud;
    }
    return {};
}

QString readRange(Invocation &in, const QString &value)
{
    const QStringList ends = value.split(QLatin1Char('-'));
    const auto from =
        ends.size() <= 2 ? number(ends.first(), kFirstAddress, kHighestAddress) : std::nullopt;
    const auto to = ends.size() == 2 ? number(ends.last(), kFirstAddress, kHighestAddress) : from;
    if (!from || !to || *from > *to)
        return notA("--address", value,
                    QStringLiteral("FROM-TO or one address, with %1 <= FROM <= TO <= %2")
                        .arg(kFirstAddress)
                        .arg(kHighestAddress));
    in.firstAddress = *from;
    in.lastAddress = *to;
    return {};
}

std::optional<std::chrono::milliseconds> readMilliseconds(const QString &value)
{
    const std::optional<int> ms = number(value, 1, int(kLongestTimeout.count()));
    return ms ? std::optional(std::chrono::milliseconds(*ms)) : std::nullopt;
}

QString timeoutWords()
{
    return QStringLiteral("a number of milliseconds from 1 to %1").arg(kLongestTimeout.count());
}

QString readTimeout(Invocation &in, const QString &value)
{
    const auto timeout = readMilliseconds(value);
    if (!timeout)
        return notA("--timeout", value, timeoutWords());
    in.timeout = *timeout;
    return {};
}

QString readAddresses(Invocation &in, const QString &value)
{
    static const QRegularExpression listMarks(QStringLiteral("[,:-]"));
    const auto list = modbus::parseAddressList(value, kFirstAddress, kHighestAddress);
    if (!list || list->empty()) {
        if (!value.contains(listMarks))
            return notA("--address", value, addressWords());
        return notA("--address", value,
                    QStringLiteral("a list of addresses from %1 to %2 such as 1,3,7-12")
                        .arg(kFirstAddress)
                        .arg(kHighestAddress));
    }
    in.addresses = *list;
    in.address = list->front();
    return {};
}

QString readScan(Invocation &in, const QCommandLineParser &p)
{
    in.bauds = {9600, 4800, 115200};
    if (p.isSet(QStringLiteral("baud"))) {
        if (QString why = readBauds(in, p.value(QStringLiteral("baud"))); !why.isEmpty())
            return why;
    }
    if (p.isSet(QStringLiteral("address"))) {
        if (QString why = readRange(in, p.value(QStringLiteral("address"))); !why.isEmpty())
            return why;
    }
    in.all = p.isSet(QStringLiteral("all"));
    in.timeout = kScanTimeout;
    if (p.isSet(QStringLiteral("timeout")))
        return readTimeout(in, p.value(QStringLiteral("timeout")));
    return {};
}

QString readBaud(Invocation &in, const QCommandLineParser &p)
{
    if (!p.isSet(QStringLiteral("baud")))
        return {};
    const QString value = p.value(QStringLiteral("baud"));
    const std::optional<int> baud = number(value, kLowestBaud, kHighestBaud);
    if (!baud)
        return notA("--baud", value, baudWords());
    in.bauds = {*baud};
    return {};
}

QString readRead(Invocation &in, const QCommandLineParser &p)
{
    if (QString why = readBaud(in, p); !why.isEmpty())
        return why;
    const auto value = [&](const char *name) { return p.value(QString::fromLatin1(name)); };
    const auto isSet = [&](const char *name) { return p.isSet(QString::fromLatin1(name)); };
    if (isSet("address")) {
        if (QString why = readAddresses(in, value("address")); !why.isEmpty())
            return why;
    }
    if (isSet("interval")) {
        const auto ms = number(value("interval"), 0, kLongestInterval);
        if (!ms)
            return notA(
                "--interval", value("interval"),
                QStringLiteral("a number of milliseconds from 0 to %1").arg(kLongestInterval));
        in.interval = std::chrono::milliseconds(*ms);
    }
    if (isSet("timeout")) {
        if (QString why = readTimeout(in, value("timeout")); !why.isEmpty())
            return why;
    }
    if (isSet("count")) {
        in.count = number(value("count"), 1, INT_MAX);
        if (!in.count)
            return notA("--count", value("count"),
                        QStringLiteral("a whole number from 1 to %1").arg(INT_MAX));
    }
    in.csv = isSet("csv");
    return {};
}

QString readSetAddress(Invocation &in, const QCommandLineParser &p)
{
    const QStringList words = p.positionalArguments();
    if (words.isEmpty())
        return QStringLiteral("set-address needs the new address, NEW.");
    const std::optional<int> a = number(words.first(), kFirstAddress, kHighestAddress);
    if (!a)
        return notA("NEW", words.first(), addressWords());
    in.newAddress = *a;
    if (QString why = readBaud(in, p); !why.isEmpty())
        return why;
    if (p.isSet(QStringLiteral("from"))) {
        const QString value = p.value(QStringLiteral("from"));
        in.oldAddress = number(value, kFirstAddress, kHighestAddress);
        if (!in.oldAddress)
            return notA("--from", value, addressWords());
    }
    return {};
}

// A COM number the port list does not have would be taken for a file in /dev.
QString portWords(const QString &port)
{
    static const QRegularExpression com(QStringLiteral("^COM[0-9]+$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (!com.match(port).hasMatch() || comNumber(port) != 0)
        return {};
    return QStringLiteral("--port: '%1' is not COM1 to COM9; give another port by its device "
                          "path, such as /dev/ttyUSB0.")
        .arg(port);
}

QString readOptions(Invocation &in, const QCommandLineParser &p)
{
    const QStringList words = p.positionalArguments();
    const qsizetype allowed = in.command == Command::SetAddress ? 1 : 0;
    if (words.size() > allowed)
        return QStringLiteral("Unexpected argument '%1'.").arg(words.at(allowed));
    if (p.isSet(QStringLiteral("port"))) {
        in.port = p.value(QStringLiteral("port")).trimmed();
        if (in.port.isEmpty())
            return QStringLiteral("--port: no port given.");
        if (QString why = portWords(in.port); !why.isEmpty())
            return why;
    }
    switch (in.command) {
    case Command::Scan:
        return readScan(in, p);
    case Command::Read:
        return readRead(in, p);
    case Command::SetAddress:
        break;
    }
    return readSetAddress(in, p);
}

Parsed parseCommand(const CommandInfo &c, const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOptions(optionsOf(c.command));
    QStringList rs485Delays;
    if (!parser.parse(takeRs485Delays(arguments, &rs485Delays)))
        return usageError(&c, parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        return printed(commandHelp(c));
    Invocation in;
    in.command = c.command;
    if (const QString why = readOptions(in, parser); !why.isEmpty())
        return usageError(&c, why);
    if (const QString why = readLineOptions(in, parser, rs485Delays); !why.isEmpty())
        return usageError(&c, why);
    // Checked once the line settings are known.
    const bool timeout =
        c.command != Command::SetAddress && parser.isSet(QStringLiteral("timeout"));
    if (const QString why = timeout ? timeoutTooShort(in) : QString(); !why.isEmpty())
        return usageError(&c, why);
    Parsed p;
    p.run = in;
    return p;
}

} // namespace

int comNumber(const QString &port)
{
    static const QRegularExpression com(QStringLiteral("^COM%1$").arg(kPortNumberPattern),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(port);
    return m.hasMatch() ? portNumber(m.captured(1)).value_or(0) : 0;
}

Parsed parse(const QStringList &arguments)
{
    const QStringList words = arguments.mid(1);
    if (words.isEmpty())
        return usageError(nullptr, QStringLiteral("No command given."));
    const QString &first = words.first();
    if (first == QLatin1String("-h") || first == QLatin1String("--help"))
        return printed(generalHelp());
    if (first == QLatin1String("-v") || first == QLatin1String("--version"))
        return printed(kProgram + QStringLiteral(" " CORVANE_VERSION "\n"));
    if (first == QLatin1String("--list-ports") && words.size() == 1) {
        Parsed p;
        p.listPorts = true;
        return p;
    }
    if (const CommandInfo *c = commandNamed(first))
        return parseCommand(*c, words);
    return usageError(nullptr, (first.startsWith(QLatin1Char('-'))
                                    ? QStringLiteral("Unknown option '%1'; a command comes first.")
                                    : QStringLiteral("Unknown command '%1'."))
                                   .arg(first));
}

} // namespace corvane::cli
