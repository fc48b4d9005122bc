// A window program: its options, then the window of its edition.
#include "acquisition/trafficlog.h"
#include "app/artwork.h"
#include "app/display.h"
#include "app/frmmain.h"
#include "app/options.h"
#include "app/signals.h"
#include "app/standarderror.h"
#include "app/summary.h"
#include "app/translations.h"
#include "link/portmap.h"
#include "text/edition.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    const corvane::Edition &edition = corvane::CORVANE_EDITION();
    // Before QApplication: --help, --version and --list-ports need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const corvane::Options options =
        corvane::parseOptions(arguments, QString::fromLatin1(edition.program), edition.text);
    std::fputs(options.out.toLocal8Bit().constData(), stdout);
    corvane::writeErr(options.err);
    if (options.exitCode)
        return *options.exitCode;
    if (options.listPorts) {
        corvane::PortMap map;
        map.setCommandLine(options.ports);
        map.refresh();
        for (const QString &line : map.listing())
            std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!corvane::readyForWindow(arguments, edition))
        return 2;
    corvane::setCommandLinePorts(options.ports);
    corvane::TrafficLog log;
    QString why;
    if (!options.log.isEmpty() && !log.open(options.log, &why)) {
        corvane::printErr(edition.program, edition.text.logCannotOpen.str().arg(why));
        return 2;
    }

    corvane::prepareDisplay();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Corvane"));
    app.setWindowIcon(corvane::appIcon());
    corvane::installQtTranslation(edition);
    corvane::frmmain window(edition);
    if (log.isOpen())
        window.setTrafficLog(&log);
    window.setAdapterOptions(options.adapter);
    window.setReconnect(options.reconnect);
    QObject::connect(&window, &corvane::frmmain::closed, &app, &QCoreApplication::quit);
    window.showCentred();
    corvane::closeWindowOnSessionEnd(&window);
    corvane::closeWindowOnEndSignals(&window);
    const int status = app.exec();
    const corvane::Counters counters = window.runCounters();
    if (counters.requests > 0)
        corvane::printErr(edition.program, corvane::runSummary(counters, edition.text));
    return status;
}
