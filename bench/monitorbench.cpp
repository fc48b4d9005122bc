// corvane monitor beside corvane read in the same run, on thirty simulated modules at 9600
// and 115200 baud: modules read a second against the line's limit, CPU a request; and in
// the benchmark's own process, the memory of 100,000 exchanges in the traffic view and the
// redraws a second on a fast bus (monitorload.cpp).
#include "bus.h"
#include "monitorload.h"
#include "sampling.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace corvane;
using namespace corvane::bench;

namespace {

// readRun() asks for twice this many requests on top of the measured ones: 600 measured make 720
// in all, and 1800 make 1920.
constexpr int kWarmUp = 60;

std::vector<int> thirty()
{
    std::vector<int> v;
    for (int a = 1; a <= 30; ++a)
        v.push_back(a);
    return v;
}

PollerRun readRun(const QString &dir, qint32 baud, int requests)
{
    SimulatedBus line(thirty(), baud);
    Child child(dir, {});
    child.start(QStringLiteral(CORVANE_CLI),
                {"read", "--port", line.sim.device(), "--baud", QString::number(baud), "--address",
                 "1-30", "--interval", "0", "--count", QString::number(requests + 2 * kWarmUp)},
                true);
    PollerRun r = measure(QStringLiteral("corvane read"), baud, child, line.sim, requests);
    // The tool ends by itself once its count is reached, and gets up to 20 s for it. The monitor
    // is given no count, so monitorRun() stops it instead.
    waitUntil([&] { return !child.running(); }, std::chrono::seconds(20));
    return r;
}

// Offscreen, with the line's settings in a config folder of its own, reading from its start.
PollerRun monitorRun(const QString &dir, qint32 baud, int requests)
{
    SimulatedBus line(thirty(), baud);
    QFile settings(dir + QStringLiteral("/corvane/monitor.txt"));
    // The folder has to be there first, as opening a file for writing does not create it.
    QDir().mkpath(dir + QStringLiteral("/corvane"));
    settings.open(QIODevice::WriteOnly);
    // The baud rate reaches the monitor through this file alone, as the command line below carries
    // none. Interval 0 matches the --interval 0 of readRun(), so that both programs poll on the
    // same terms.
    settings.write(QStringLiteral("baud=%1\ninterval=0\n").arg(baud).toUtf8());
    // Closed before the child is started, so that the text has left the buffer when the monitor
    // reads it.
    settings.close();
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Makes the monitor read the file written above and not the settings of the user who runs the
    // benchmark.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir);
    Child child(dir, env);
    child.start(QStringLiteral(CORVANE_CLI),
                {"monitor", "--port", line.sim.device(), "--address", "1-30", "--start"}, true);
    PollerRun r = measure(QStringLiteral("corvane monitor"), baud, child, line.sim, requests);
    child.stop();
    return r;
}

QString num(double v, int decimals = 2)
{
    return std::isnan(v) ? QStringLiteral("n/a") : QString::number(v, 'f', decimals);
}

QString verdict(bool ok)
{
    return ok ? QStringLiteral("yes") : QStringLiteral("**no**");
}

// The first row holds only if both conditions do. With a limit of 20, a share of 0.95 and corvane
// read at 19.6, the monitor needs 19.0 for the one and 19.2 for the other, so the second decides.
// A figure that is NAN compares false, so it shows as n/a with a no beside it.
QString rateRows(const PollerRun &read, const PollerRun &monitor, double share)
{
    const double limit = lineLimit(read.baud, 2);
    QString t;
    t += QStringLiteral("| modules read a second at %1 baud | ≥ %2% of the line limit (%3), "
                        "within 2% of corvane read's | %4 (%5%); corvane read %6 (%7%) | %8 |\n")
             .arg(read.baud)
             .arg(int(share * 100))
             .arg(num(limit, 1), num(monitor.perSecond, 1), num(monitor.perSecond / limit * 100, 1),
                  num(read.perSecond, 1), num(read.perSecond / limit * 100, 1))
             .arg(verdict(monitor.perSecond >= share * limit &&
                          monitor.perSecond >= 0.98 * read.perSecond));
    t += QStringLiteral("| CPU a request at %1 baud (ms) | ≤ 2 × corvane read's (%2) | %3 | %4 |\n")
             .arg(read.baud)
             .arg(num(read.cpuPerRequestMs, 3), num(monitor.cpuPerRequestMs, 3))
             .arg(verdict(monitor.cpuPerRequestMs <= 2 * read.cpuPerRequestMs));
    return t;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come before QApplication, which chooses its platform when it is made. loadRows()
    // opens windows in this process, and they need no screen this way.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QString table =
        QStringLiteral("| figure | target | corvane monitor | holds |\n|---|---|---|---|\n");
    QString runs =
        QStringLiteral("| program | baud | requests | a second | CPU a request (ms) | "
                       "p99 from request to request (ms) |\n|---|---|---|---|---|---|\n");
    // Baud rate, requests measured and the share of the line's limit asked for. The two programs
    // run one after the other, each on a simulated bus of its own, so neither takes line time from
    // the other.
    for (const auto &[baud, requests, share] :
         {std::tuple{9600, 600, 0.95}, std::tuple{115200, 1800, 0.90}}) {
        std::fprintf(stderr, "30 modules at %d baud: corvane read, corvane monitor\n", baud);
        const PollerRun read = readRun(dir.path(), baud, requests);
        const PollerRun monitor = monitorRun(dir.path(), baud, requests);
        table += rateRows(read, monitor, share);
        for (const PollerRun *p : {&read, &monitor})
            runs += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |\n")
                        .arg(p->poller)
                        .arg(baud)
                        .arg(p->requests)
                        .arg(num(p->perSecond, 1), num(p->cpuPerRequestMs, 3), num(p->p99Ms, 2));
    }
    std::fprintf(stderr, "100,000 exchanges in the traffic view; redraws on a fast bus\n");
    table += loadRows();
    std::printf("## corvane monitor beside corvane read\n\nDate: %s  \nLoad average (1, 5, 15 "
                "min): %s\n\n%s\n%s",
                qPrintable(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)),
                qPrintable(loadAverage()), qPrintable(table), qPrintable(runs));
    return 0;
}
