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

namespace {

// Ends the benchmark on a signal, the children it started first.
void stopOn(const corvane::EndSignals &end)
{
    QObject::connect(&end, &corvane::EndSignals::endRequested, [] {
        // Newest first: the window before the X server it draws on.
        const std::vector<Child *> running = children();
        for (auto it = running.rbegin(); it != running.rend(); ++it)
            (*it)->stop();
        std::fprintf(stderr, "interrupted\n");
        // std::exit() does not unwind the stack, so the destructors of the Desktop and the Bench
        // in wholeTable() do not run; the loop above is what ends the children. 130 is 128 plus
        // the number of SIGINT, and is used for SIGTERM too.
        std::exit(130);
    });
}

// What the command line asks for.
struct Choices {
    Options o;
    BusOptions bus;
    bool busOnly = false;
    QStringList editions; // none: both
    QString out;
};

Choices choices(const QCoreApplication &app)
{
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

    Choices c;
    if (parser.isSet(quick)) {
        c.o.pollRequests = 90;
        c.o.sweepPerStep = 3;
        c.o.idleSeconds = 10;
        c.o.soakSeconds = 30;
        c.o.startups = 5;
    }
    // Comes after the quick settings so that it wins: --quick --soak 120 soaks for 120 s, not 30.
    // Text that is no number gives 0.
    if (parser.isSet(soak))
        c.o.soakSeconds = parser.value(soak).toInt();
    c.o.xcbOnly = parser.isSet(xcbOnly);
    c.editions = parser.positionalArguments();
    // The program that drives the window is looked for beside the benchmark, the command-line tool
    // one folder above it.
    c.o.helper =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("drivewindow"));
    c.bus.cli = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../corvane"));
    if (parser.isSet(quick)) {
        c.bus.requestsSlow = 150;
        c.bus.requestsFast = 450;
        c.bus.lateRequests = 60;
        c.bus.requestsGateway = 450;
    }
    c.busOnly = parser.isSet(busOnly);
    c.out = parser.value(out);
    return c;
}

// The command-line tool on a bus of modules alone.
QString busTable(const BusOptions &bus)
{
    // Built before busBench() so that the load average in it is the one from before the run; the
    // one at the end is read when the result is there.
    const QString head =
        QStringLiteral("# Benchmark: a bus of modules\n\nMachine: %1  \nDate: %2  "
                       "\nLoad average (1, 5, 15 min): %3 at the start")
            .arg(machineDescription(), QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
                 loadAverage());
    const BusResult result = busBench(bus);
    return head + QStringLiteral(", %1 at the end\n").arg(loadAverage()) + busReport(result, bus);
}

// The windows, mbpoll, the serial server and the bus.
QString wholeTable(const Choices &choices)
{
    const Options &o = choices.o;
    const auto wanted = [&](const char *e) {
        return choices.editions.isEmpty() || choices.editions.contains(e);
    };
    Context c;
    // Read before anything is started, and again after busBench(), so that the two loads enclose
    // everything measured.
    c.loadStart = loadAverage();
    c.load1Start = loadAverage1();
    QTemporaryDir scratch;
    Bench bench(o);
    QList<EditionResult> editions;
    QList<PeerResult> peers;
    std::optional<Run> serverRun;
    {
        std::fprintf(stderr, "X server, window manager, accessibility bus\n");
        // Lives only in this block: its destructor ends the X server, the window manager and the
        // buses before busBench() runs, so that they take no CPU from the figures of the bus.
        Desktop desktop(scratch.path());
        // A problem does not end the benchmark; it is handed on to the report, and the editions
        // are run all the same.
        c.desktop = desktop.problem();
        if (wanted("e"))
            editions << bench.edition("e", 333, &desktop);
        if (wanted("c"))
            editions << bench.edition("c", 250, &desktop);
        std::fprintf(stderr, "mbpoll\n");
        // The same two intervals as the editions, 333 for e and 250 for c, so that the figures can
        // stand side by side.
        peers << bench.mbpoll(333) << bench.mbpoll(250);
        // Left out with --xcb-only, since this run is set beside the offscreen run of c.
        if (wanted("c") && !o.xcbOnly) {
            std::fprintf(stderr, "ormel_c: offscreen, through ser2net\n");
            serverRun = bench.throughSerialServer("c", 250);
        }
    }
    const BusResult busResult = busBench(choices.bus);
    c.loadEnd = loadAverage();
    c.load1End = loadAverage1();
    QString table = report(editions, peers, o, c);
    // serverRun is set only when c was wanted, and c is appended after e, so last() is c here.
    // Putting another edition after it would pair the serial server's run with the wrong window.
    if (serverRun && !editions.isEmpty())
        table += serialServerTable(editions.last().offscreen, *serverRun);
    return table + busReport(busResult, choices.bus);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Made and connected before the first child is started, and kept until main() ends, so that an
    // interrupt during any of the runs can end the children.
    const corvane::EndSignals end({SIGINT, SIGTERM});
    stopOn(end);
    const Choices c = choices(app);
    const QString table = c.busOnly ? busTable(c.bus) : wholeTable(c);
    // Printed before the file is tried, so a path that cannot be opened does not lose the results.
    std::printf("%s", qPrintable(table));
    if (!c.out.isEmpty()) {
        QFile f(c.out);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(table.toUtf8());
    }
    return 0;
}
