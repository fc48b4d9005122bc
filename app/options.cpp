// The window programs' command line: --com, --list-ports, --log, --help, --version.
#include "options.h"

#include "app/optiontexts.h"
#include "link/portmap.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#ifndef CORVANE_VERSION
// Turns the command line into an Options value. parseOptions() registers the program's options and
// a list of Qt's own, rewrites --rs485=DELAYS into a form the parser takes, parses, and then
// checks the values one after another. Nothing is printed here: help, version and error texts go
// into out or err together with an exit code, and the caller prints them and ends.
#define CORVANE_VERSION "0"
#endif

namespace corvane {

// Help is looked at before the version, and both before stray arguments and option values, so
// --help with a bad --com still gives the help. An early return leaves the fields not yet reached
// at their defaults.
Options parseOptions(const QStringList &arguments, const QString &program, const Texts &words)
{
    Options o;
    QCommandLineParser parser;
    // Qt's own options, such as -platform NAME, are single-dash words.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(words.programDescription.str());
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  words.optionHelp.str());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     words.optionVersion.str());
    const QCommandLineOption listPorts(QStringLiteral("list-ports"), words.optionListPorts.str());
    const QCommandLineOption com(QStringLiteral("com"), words.optionCom.str().arg(kLastPort),
                                 QStringLiteral("N=DEVICE"));
    const QCommandLineOption log(QStringLiteral("log"), words.optionLog.str(),
                                 QStringLiteral("FILE"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(listPorts);
    parser.addOption(com);
    parser.addOption(log);
    const QCommandLineOption echo(QStringLiteral("echo"), words.optionEcho.str());
    const QCommandLineOption rs485(QStringLiteral("rs485"), words.optionRs485.str());
    const QCommandLineOption reconnect(QStringLiteral("reconnect"), words.optionReconnect.str());
    parser.addOptions({echo, rs485, reconnect});
    // Left for QApplication, which takes these out of the arguments itself.
    const char *qtWithValue[] = {"platform",
                                 "platformpluginpath",
                                 "platformtheme",
                                 "plugin",
                                 "qwindowgeometry",
                                 "qwindowicon",
                                 "qwindowtitle",
                                 "display",
                                 "geometry",
                                 "style",
                                 "stylesheet",
                                 "session",
                                 "name",
                                 "title"};
    // Registered with a value so that the parser takes the next word too: in "-platform
    // offscreen", offscreen would otherwise count as a stray argument and end the program.
    for (const char *name : qtWithValue) {
        QCommandLineOption qt(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption qt(QString::fromLatin1(name));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }

    // Made after the last option is added, since the help lists the options registered so far.
    const QString usage = usageText(parser, program, words);
    // Returns a copy of o as it stands. Ports read before the fault may be in it, but the exit
    // code makes main() stop before it uses them.
    auto fail = [&](const QString &why) {
        o.err = program + QStringLiteral(": ") + why + QLatin1Char('\n') + usage;
        o.exitCode = 2;
        return o;
    };
    // --rs485 takes its delays after an '=' only, which the parser cannot have optional.
    QStringList given = arguments;
    QStringList delays;
    // --rs485=2,5 puts "2,5" into delays and leaves a bare --rs485 for the parser. --rs485= puts
    // an empty string there, which is checked further down like the others.
    for (QString &a : given) {
        static const QRegularExpression withDelays(QStringLiteral("^--?rs485=(.*)$"));
        if (const QRegularExpressionMatch m = withDelays.match(a); m.hasMatch()) {
            delays << m.captured(1);
            a = QStringLiteral("--rs485");
        }
    }
    if (!parser.parse(given))
        return fail(optionError(parser, words));
    if (parser.isSet(help)) {
        o.out = usage;
        o.exitCode = 0;
        return o;
    }
    if (parser.isSet(version)) {
        // The literals are joined at compile time, so CORVANE_VERSION has to be a string literal.
        o.out = program + QStringLiteral(" " CORVANE_VERSION "\n");
        o.exitCode = 0;
        return o;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(words.unexpectedArgument.str().arg(parser.positionalArguments().constFirst()));
    // The captures below count on kPortNumberPattern having exactly one group of its own: 1 is the
    // port number, 2 the device.
    static const QRegularExpression choice(QStringLiteral("^%1=(.+)$").arg(kPortNumberPattern));
    const QStringList values = parser.values(com);
    for (const QString &value : values) {
        const QRegularExpressionMatch m = choice.match(value);
        const std::optional<int> n = m.hasMatch() ? portNumber(m.captured(1)) : std::nullopt;
        if (!n)
            return fail(words.badComChoice.str().arg(value).arg(kLastPort));
        // A second --com for the same port replaces the first.
        o.ports.insert(*n, m.captured(2));
    }
    o.listPorts = parser.isSet(listPorts);
    o.log = parser.value(log);
    o.adapter.echo = parser.isSet(echo);
    if (parser.isSet(rs485))
        o.adapter.rs485 = Rs485Delays{};
    // These replace the default delays just set. If several are given the last one holds, but a
    // bad one before it still ends the program.
    for (const QString &d : std::as_const(delays)) {
        o.adapter.rs485 = parseRs485Delays(d);
        if (!o.adapter.rs485)
            return fail(words.badRs485Delays.str().arg(d).arg(kMaxRs485Delay));
    }
    o.reconnect = parser.isSet(reconnect);
    return o;
}

} // namespace corvane
