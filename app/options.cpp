#include "options.h"

#include "link/portmap.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0"
#endif

namespace corvane {

Options parseOptions(const QStringList &arguments, const QString &program)
{
    Options o;
    QCommandLineParser parser;
    // Qt's own options, such as -platform NAME, are single-dash words.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Modbus RTU master for a voltage, current and temperature panel meter."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help, and end."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Print the version, and end."));
    const QCommandLineOption listPorts(
        QStringLiteral("list-ports"),
        QStringLiteral("Print which device each COM number names, and end."));
    const QCommandLineOption com(
        QStringLiteral("com"),
        QStringLiteral("Let COM number N (1 to %1) open DEVICE, or the serial server "
                       "tcp://HOST:PORT or rfc2217://HOST:PORT; may be given again.")
            .arg(kLastPort),
        QStringLiteral("N=DEVICE"));
    const QCommandLineOption log(
        QStringLiteral("log"),
        QStringLiteral("Append a line for every request to FILE: CSV with a header line, the "
                       "time, the request, the bytes received, the outcome, the reply time "
                       "and the readings."),
        QStringLiteral("FILE"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(listPorts);
    parser.addOption(com);
    parser.addOption(log);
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

    // The name Qt puts in the first line depends on whether an application object exists.
    QString usage = parser.helpText();
    usage.replace(0, usage.indexOf(QLatin1Char('\n')),
                  QStringLiteral("Usage: %1 [options]").arg(program));
    auto fail = [&](const QString &why) {
        o.err = program + QStringLiteral(": ") + why + QLatin1Char('\n') + usage;
        o.exitCode = 2;
        return o;
    };
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(help)) {
        o.out = usage;
        o.exitCode = 0;
        return o;
    }
    if (parser.isSet(version)) {
        o.out = program + QStringLiteral(" " CORVANE_VERSION "\n");
        o.exitCode = 0;
        return o;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("Unexpected argument '%1'.")
                        .arg(parser.positionalArguments().constFirst()));
    static const QRegularExpression choice(QStringLiteral("^([1-9])=(.+)$"));
    const QStringList values = parser.values(com);
    for (const QString &value : values) {
        const QRegularExpressionMatch m = choice.match(value);
        if (!m.hasMatch())
            return fail(QStringLiteral("'--com %1' is not N=DEVICE with N from 1 to %2.")
                            .arg(value)
                            .arg(kLastPort));
        o.ports.insert(m.captured(1).toInt(), m.captured(2));
    }
    o.listPorts = parser.isSet(listPorts);
    o.log = parser.value(log);
    return o;
}

} // namespace corvane
