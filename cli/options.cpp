#include "options.h"

#include "cli/commands.h"
#include "cli/optionvalues.h"
#include "link/portmap.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0"
#endif

namespace corvane::cli {

namespace {

const QString kProgram = QStringLiteral("corvane");
constexpr int kWidth = 79;

QString name(const CommandRow &c)
{
    return QString::fromLatin1(c.name);
}

QString usageLine(const CommandRow &c)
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

QCommandLineOption portOption()
{
    return option(
        "port",
        QStringLiteral("The serial port: COM1 to COM9, as CORVANE_COMn and ports.txt map "
                       "them (the working folder's, else the menu window's in "
                       "~/.config/corvane; --list-ports tells which), or a device path "
                       "such as /dev/ttyUSB0, or a serial server on the network: "
                       "tcp://HOST:PORT (raw, at the server's own line settings) or "
                       "rfc2217://HOST:PORT (the baud rate set through it), or a Modbus TCP "
                       "gateway: mbtcp://HOST[:PORT][/UNIT] (port 502 unless given; UNIT for "
                       "one that wants its own unit id). Default COM1."),
        "P");
}

// Every option of a command, in the order its help lists them, and the words after its name.
void declare(QCommandLineParser &parser, const CommandRow &c)
{
    parser.addOptions({helpOption(), portOption()});
    c.declare(parser);
    parser.addOptions(lineOptions(c.line));
}

// The parser's option list, from its "Options:" line on.
QString optionsText(const CommandRow &c)
{
    QCommandLineParser parser;
    declare(parser, c);
    const QString text = parser.helpText();
    return text.mid(text.indexOf(QStringLiteral("Options:")));
}

QString commandHelp(const CommandRow &c)
{
    return QStringLiteral("Usage: ") + usageLine(c) + QLatin1Char('\n') +
           wrapped(QString::fromLatin1(c.description), 0) + QLatin1Char('\n') + optionsText(c);
}

QString generalHelp()
{
    QString text = QStringLiteral("Usage: %1 COMMAND [OPTIONS]\n").arg(kProgram);
    for (const CommandRow &c : commands())
        text += QStringLiteral("  or:  ") + usageLine(c) + QLatin1Char('\n');
    text += QStringLiteral("  or:  %1 --help | --version\n").arg(kProgram);
    text += wrapped(QStringLiteral("Reads the voltage, current and temperature panel meter over "
                                   "Modbus RTU without a display: finds it on the line, polls "
                                   "it, gives it a new slave address."),
                    0);
    text += QStringLiteral("\nCommands:\n");
    for (const CommandRow &c : commands())
        text += QStringLiteral("  %1  %2\n").arg(name(c), -11).arg(QString::fromLatin1(c.summary));
    text += QStringLiteral("\nOptions:\n"
                           "  -h, --help     Print this help, and end; after a command, that "
                           "command's help.\n"
                           "  -v, --version  Print the version, and end.\n"
                           "  --list-ports   Print which ports.txt COM numbers are looked up in "
                           "and the\n"
                           "                 device each names, and end.\n");
    for (const CommandRow &c : commands()) {
        if (!c.description)
            continue;
        text += QStringLiteral("\n%1 %2:\n").arg(kProgram, name(c));
        text += wrapped(QString::fromLatin1(c.description), 2);
        text += optionsText(c).section(QLatin1Char('\n'), 1).prepend(QLatin1Char('\n'));
    }
    return text;
}

Parsed printed(const QString &out)
{
    Parsed p;
    p.out = out;
    return p;
}

Parsed usageError(const CommandRow *c, const QString &why)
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

// The words after the name and --port, which every command reads alike.
QString readCommon(Invocation &in, const QCommandLineParser &p)
{
    const QStringList words = p.positionalArguments();
    if (words.size() > in.command->arguments)
        return QStringLiteral("Unexpected argument '%1'.").arg(words.at(in.command->arguments));
    if (p.isSet(QStringLiteral("port"))) {
        in.port = p.value(QStringLiteral("port")).trimmed();
        if (in.port.isEmpty())
            return QStringLiteral("--port: no port given.");
        if (QString why = portWords(in.port); !why.isEmpty())
            return why;
    }
    return {};
}

Parsed parseCommand(const CommandRow &c, const QStringList &arguments)
{
    QCommandLineParser parser;
    declare(parser, c);
    QStringList rs485Delays;
    if (!parser.parse(takeRs485Delays(arguments, &rs485Delays)))
        return usageError(&c, parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        return printed(commandHelp(c));
    Invocation in;
    in.command = &c;
    QString why = readCommon(in, parser);
    if (why.isEmpty())
        why = c.parse(in, parser);
    if (why.isEmpty())
        why = readLineOptions(in, parser, rs485Delays, c.line);
    // Checked once the line settings are known.
    if (why.isEmpty() && c.timeoutTooShort && parser.isSet(QStringLiteral("timeout")))
        why = c.timeoutTooShort(in);
    if (!why.isEmpty())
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
    // A command that is a program of its own has been handed the arguments before this.
    if (const CommandRow *c = commandNamed(first); c && !c->main)
        return parseCommand(*c, words);
    return usageError(nullptr, (first.startsWith(QLatin1Char('-'))
                                    ? QStringLiteral("Unknown option '%1'; a command comes first.")
                                    : QStringLiteral("Unknown command '%1'."))
                                   .arg(first));
}

} // namespace corvane::cli
