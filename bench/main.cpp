// Measures both editions' windows against the simulated module, and mbpoll beside them:
// offscreen, and on an X server (Xvfb with openbox) with the accessibility bridge off and on.
//   corvane_bench [--quick] [--soak SECONDS] [--out FILE]
#include "acquisition/endsignals.h"
#include "bus.h"
#include "desktop.h"
#include "processes.h"
#include "report.h"
#include "runs.h"
#include "sampling.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace corvane::bench;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const corvane::EndSignals end({SIGINT, SIGTERM});
    QObject::connect(&end, &corvane::EndSignals::endRequested, [] {
        // Newest first: the window before the X server it draws on.
        const std::vector<Child *> running = children();
        for (auto it = running.rbegin(); it != running.rend(); ++it)
            (*it)->stop();
        std::fprintf(stderr, "interrupted\n");
        std::exit(130);
    });
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption quick("quick", "Short runs, to try the benchmark out.");
    const QCommandLineOption soak("soak", "Seconds of the soak (600).", "s");
    const QCommandLineOption out("out", "Where to write the table.", "file");
    const QCommandLineOption xcbOnly("xcb-only", "Only the runs on the X server, of the "
                                                 "editions given (e, c; both by default).");
    const QCommandLineOption busOnly("bus-only", "Only the command-line tool on a bus of "
                                                 "simulated modules, beside mbpoll, and the scan.");
    parser.addOptions({quick, soak, out, xcbOnly, busOnly});
    parser.addPositionalArgument("editions", "e, c", "[e|c ...]");
    parser.process(app);

    Options o;
    if (parser.isSet(quick)) {
        o.pollRequests = 90;
        o.sweepPerStep = 3;
        o.idleSeconds = 10;
        o.soakSeconds = 30;
        o.startups = 5;
    }
    if (parser.isSet(soak))
        o.soakSeconds = parser.value(soak).toInt();
    o.xcbOnly = parser.isSet(xcbOnly);
    const QStringList only = parser.positionalArguments();
    const auto wanted = [&](const char *e) { return only.isEmpty() || only.contains(e); };
    o.helper = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("drivewindow"));
    BusOptions bus;
    bus.cli = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../corvane"));
    if (parser.isSet(quick)) {
        bus.requestsSlow = 150;
        bus.requestsFast = 450;
        bus.lateRequests = 60;
        bus.requestsGateway = 450;
    }
    if (parser.isSet(busOnly)) {
        const QString head =
            QStringLiteral("# Benchmark: a bus of modules\n\nMachine: %1  \nDate: %2  "
                           "\nLoad average (1, 5, 15 min): %3 at the start")
                .arg(machineDescription(), QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
                     loadAverage());
        const BusResult result = busBench(bus);
        const QString table =
            head + QStringLiteral(", %1 at the end\n").arg(loadAverage()) + busReport(result, bus);
        std::printf("%s", qPrintable(table));
        const QString path = parser.value(out);
        QFile f(path);
        if (!path.isEmpty() && f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(table.toUtf8());
        return 0;
    }

    Context c;
    c.loadStart = loadAverage();
    c.load1Start = loadAverage1();
    QTemporaryDir scratch;
    Bench bench(o);
    QList<EditionResult> editions;
    QList<PeerResult> peers;
    std::optional<Run> serverRun;
    {
        std::fprintf(stderr, "X server, window manager, accessibility bus\n");
        Desktop desktop(scratch.path());
        c.desktop = desktop.problem();
        if (wanted("e"))
            editions << bench.edition("e", 333, &desktop);
        if (wanted("c"))
            editions << bench.edition("c", 250, &desktop);
        std::fprintf(stderr, "mbpoll\n");
        peers << bench.mbpoll(333) << bench.mbpoll(250);
        if (wanted("c") && !o.xcbOnly) {
            std::fprintf(stderr, "ormel_c: offscreen, through ser2net\n");
            serverRun = bench.throughSerialServer("c", 250);
        }
    }
    const BusResult busResult = busBench(bus);
    c.loadEnd = loadAverage();
    c.load1End = loadAverage1();
    QString table = report(editions, peers, o, c);
    if (serverRun && !editions.isEmpty())
        table += serialServerTable(editions.last().offscreen, *serverRun);
    table += busReport(busResult, bus);
    std::printf("%s", qPrintable(table));
    const QString path = parser.value(out);
    if (!path.isEmpty()) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(table.toUtf8());
    }
    return 0;
}
