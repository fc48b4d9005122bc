/*
 * Runs the monitor command: reads its options, refuses wrong ones, then opens the window and stays
 * in the event loop until it ends. The options are parsed before the QApplication is made, so help
 * and usage errors need no display. What they give is gathered in a MonitorStart, where a port or
 * address list not given is left unset and the window falls back on its remembered settings.
 */
#include "monitormain.h"

#include "link/runtimefolder.h"
#include "modbus/addresslist.h"
#include "modbus/meter.h"
#include "monitor/monitorwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

namespace corvane::monitor {

namespace {

constexpr int kSuccess = 0, kFailure = 2;

const char *const kUsage =
    "Usage: corvane monitor [--port P] [--address LIST] [--start] [--language en|zh]\n";
const char *const kDescription =
    "Opens the monitor window: the line's settings, remembered in\n"
    "$XDG_CONFIG_HOME/corvane/monitor.txt; a table of the modules of a list of\n"
    "addresses, read in rounds at the line's speed, with each one's readings,\n"
    "counters, reply times and last cause; every exchange of the bus, with a filter\n"
    "by address and cause, saved as a traffic log that corvane plot reads.\n"
    "Exit status 0, or 2 for a wrong option.\n";

// Qt's text is turned into the locale's encoding, which the terminal expects.
void print(FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
}

// Gives back the exit status, so that a caller can print the reason and end in one return.
int usageError(const QString &why)
{
    print(stderr, QStringLiteral("corvane monitor: ") + why + QLatin1Char('\n') +
                      QString::fromLatin1(kUsage) +
                      QStringLiteral("Try 'corvane monitor --help' for more.\n"));
    return kFailure;
}

} // namespace

int monitorMain(int argc, char *argv[])
{
    QStringList arguments;
    // The parser takes its first argument for the program's name, so the subcommand's place gets
    // the full name and mid(1) below drops the real argv[0]. For "corvane monitor --start" the
    // parser sees "corvane monitor" and "--start", and no stray positional argument.
    for (int i = 0; i < argc; ++i)
        arguments << (i == 1 ? QStringLiteral("corvane monitor") : QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help, and end."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("COM1 to COM9, a device path, tcp://HOST:PORT or rfc2217://HOST:PORT. "
                       "Default: the one used last."),
        QStringLiteral("P"));
    const QCommandLineOption address(
        QStringLiteral("address"),
        QStringLiteral("The addresses to read, such as 1,3,7-12. Default: the list used last."),
        QStringLiteral("LIST"));
    const QCommandLineOption language(
        QStringLiteral("language"),
        QStringLiteral("en or zh: the window's words. Default: the system's language."),
        QStringLiteral("en|zh"));
    const QCommandLineOption startNow(QStringLiteral("start"),
                                      QStringLiteral("Start reading at once, as Start does."));
    parser.addOptions({help, port, address, startNow, language});
    // parse() only reports an error, where process() would print its own message and exit.
    if (!parser.parse(arguments.mid(1)))
        return usageError(parser.errorText());
    // Looked at before the other values, so help is printed even beside a wrong language or
    // address.
    if (parser.isSet(help)) {
        // Only the part from "Options:" on is taken from the parser, since the usage line and
        // description above it are this command's own.
        const QString options = parser.helpText();
        print(stdout, QString::fromLatin1(kUsage) + QString::fromLatin1(kDescription) +
                          QLatin1Char('\n') +
                          options.mid(options.indexOf(QStringLiteral("Options:"))));
        return kSuccess;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    MonitorStart start;
    start.language = systemLanguage();
    // A variable that is set but empty counts as not set.
    if (const QString root = qEnvironmentVariable("CORVANE_SYSFS"); !root.isEmpty())
        start.sysfsRoot = root; // as the command-line tool's, for a test's adapters
    if (parser.isSet(language)) {
        // The system's language set above stands unless the option names another.
        const std::optional<Language> l = plot::languageNamed(parser.value(language));
        if (!l)
            return usageError(
                QStringLiteral("--language: '%1' is not en or zh.").arg(parser.value(language)));
        start.language = *l;
    }
    if (parser.isSet(address)) {
        // The list is parsed here only to refuse a wrong one early; the text itself goes on, and
        // the window parses it again for its table.
        if (!modbus::parseAddressList(parser.value(address), 1, meter::kHighestAddress))
            return usageError(QStringLiteral("--address: '%1' is not a list of addresses from 1 "
                                             "to %2 such as 1,3,7-12.")
                                  .arg(parser.value(address))
                                  .arg(meter::kHighestAddress));
        start.addresses = parser.value(address);
    }
    if (parser.isSet(port))
        start.port = parser.value(port);
    provideRuntimeFolder();
    // It must exist before the first widget and outlive them all, which holds because the window
    // is declared after it.
    QApplication app(argc, argv);
    // The name a screen reader and the desktop know it by.
    QApplication::setApplicationName(QStringLiteral("corvane monitor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane-monitor"));
    MonitorWindow window(start);
    window.resize(1200, 800);
    window.show();
    // Queued, so reading starts from the event loop, once app.exec() runs, and not before the
    // window has been shown.
    if (parser.isSet(startNow))
        QTimer::singleShot(0, &window, &MonitorWindow::startReading);
    return app.exec();
}

} // namespace corvane::monitor
