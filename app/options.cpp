#include "options.h"

#include "acquisition/fixedcheck.h"
#include "link/portmap.h"
#include "text/optiontexts.h"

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

namespace {

struct WindowOptions {
    QCommandLineOption help, version, listPorts, com, log, echo, rs485, reconnect, timeout;
};

WindowOptions windowOptions(const Texts &words)
{
    return {
        {{QStringLiteral("h"), QStringLiteral("help")}, words.optionHelp.str()},
        {{QStringLiteral("v"), QStringLiteral("version")}, words.optionVersion.str()},
        {QStringLiteral("list-ports"), words.optionListPorts.str()},
        {QStringLiteral("com"), words.optionCom.str().arg(kLastPort), QStringLiteral("N=DEVICE")},
        {QStringLiteral("log"), words.optionLog.str(), QStringLiteral("FILE")},
        {QStringLiteral("echo"), words.optionEcho.str()},
        {QStringLiteral("rs485"), words.optionRs485.str()},
        {QStringLiteral("reconnect"), words.optionReconnect.str()},
        {QStringLiteral("timeout"),
         words.optionTimeout.str()
             .arg(kCheckInterval.count())
             .arg(kShortestTimeout.count())
             .arg(kLongestTimeout.count()),
         QStringLiteral("MS")},
    };
}

// Left for QApplication, which takes these out of the arguments itself.
void addQtOptions(QCommandLineParser &parser)
{
    const char *withValue[] = {"platform",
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
    for (const char *name : withValue) {
        QCommandLineOption qt(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption qt(QString::fromLatin1(name));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }
}

// --rs485 takes its delays after an '=' only, which the parser cannot have optional: the
// arguments with each as a bare --rs485, its value put in delays.
QStringList takeRs485Delays(const QStringList &arguments, QStringList *delays)
{
    static const QRegularExpression withDelays(QStringLiteral("^--?rs485=(.*)$"));
    QStringList given = arguments;
    for (QString &a : given) {
        if (const QRegularExpressionMatch m = withDelays.match(a); m.hasMatch()) {
            *delays << m.captured(1);
            a = QStringLiteral("--rs485");
        }
    }
    return given;
}

// The values of the options into o; why not, when one is wrong.
QString readValues(Options &o, const QCommandLineParser &parser, const WindowOptions &w,
                   const QStringList &delays, const Texts &words)
{
    if (!parser.positionalArguments().isEmpty())
        return words.unexpectedArgument.str().arg(parser.positionalArguments().constFirst());
    static const QRegularExpression choice(QStringLiteral("^%1=(.+)$").arg(kPortNumberPattern));
    const QStringList values = parser.values(w.com);
    for (const QString &value : values) {
        const QRegularExpressionMatch m = choice.match(value);
        const std::optional<int> n = m.hasMatch() ? portNumber(m.captured(1)) : std::nullopt;
        if (!n)
            return words.badComChoice.str().arg(value).arg(kLastPort);
        o.ports.insert(*n, m.captured(2));
    }
    o.listPorts = parser.isSet(w.listPorts);
    o.log = parser.value(w.log);
    o.adapter.echo = parser.isSet(w.echo);
    if (parser.isSet(w.rs485))
        o.adapter.rs485 = Rs485Delays{};
    for (const QString &d : delays) {
        o.adapter.rs485 = parseRs485Delays(d);
        if (!o.adapter.rs485)
            return words.badRs485Delays.str().arg(d).arg(kMaxRs485Delay);
    }
    o.reconnect = parser.isSet(w.reconnect);
    if (parser.isSet(w.timeout)) {
        o.adapter.timeout = parseTimeout(parser.value(w.timeout));
        if (!o.adapter.timeout)
            return words.badTimeout.str()
                .arg(parser.value(w.timeout))
                .arg(kShortestTimeout.count())
                .arg(kLongestTimeout.count());
    }
    return {};
}

} // namespace

Options parseOptions(const QStringList &arguments, const QString &program, const Texts &words)
{
    Options o;
    QCommandLineParser parser;
    // Qt's own options, such as -platform NAME, are single-dash words.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(words.programDescription.str());
    const WindowOptions w = windowOptions(words);
    parser.addOptions(
        {w.help, w.version, w.listPorts, w.com, w.log, w.echo, w.rs485, w.reconnect, w.timeout});
    addQtOptions(parser);
    const QString usage = usageText(parser, program, words);
    auto fail = [&](const QString &why) {
        o.err = program + QStringLiteral(": ") + why + QLatin1Char('\n') + usage;
        o.exitCode = 2;
        return o;
    };
    QStringList delays;
    if (!parser.parse(takeRs485Delays(arguments, &delays)))
        return fail(optionError(parser, words));
    if (parser.isSet(w.help) || parser.isSet(w.version)) {
        o.out = parser.isSet(w.help) ? usage : program + QStringLiteral(" " CORVANE_VERSION "\n");
        o.exitCode = 0;
        return o;
    }
    if (const QString why = readValues(o, parser, w, delays, words); !why.isEmpty())
        return fail(why);
    return o;
}

} // namespace corvane
