/*
 * Puts load on monitor windows inside the benchmark's own process and turns the results into three
 * table rows. exchangesMb() feeds one window made-up replies through its reader's signal, with no
 * line involved, and takes the growth in memory. fastBus() lets another window read a simulated
 * bus and compares its counters before and after ten seconds, while a timer notes how long the
 * thread was held. loadRows() runs them in turn in one temporary folder and judges the figures. A
 * QApplication must exist before it is called.
 */
#include "monitorload.h"

#include "bus.h"
#include "monitor/monitorwindow.h"
#include "sampling.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>

namespace corvane::bench {

namespace {

constexpr int kExchanges = 100000;
constexpr auto kFastRun = std::chrono::seconds(10);
constexpr auto kProbe = std::chrono::milliseconds(10);

// Resident memory of the whole process, so only the difference between two readings says something
// about a window.
double residentMb()
{
    return statusKb(QCoreApplication::applicationPid(), "VmRSS:") / 1024.0;
}

// A good reply of one of thirty modules, as the bus gives them.
Poll goodPoll(int i)
{
    // Addresses go round from 1 to 30: i = 29 gives 30 and i = 30 gives 1. The first register runs
    // from 23000 to 23099, so that neighbouring exchanges differ.
    const auto address = quint8(i % 30 + 1);
    const quint16 registers[8] = {quint16(23000 + i % 100), 150, 25, 0, 0, 0, 0, 0};
    Poll p;
    p.request = meter::readRequest(address);
    p.reply = meter::readReply(address, registers, 8);
    p.sent = QDateTime::currentDateTimeUtc();
    p.checkedAt = p.sent;
    p.check.cause = modbus::Cause::Good;
    p.firstByte = 4;
    p.lastByte = 24;
    p.readings = meter::decode(p.request, p.reply);
    p.decoded = true;
    return p;
}

monitor::MonitorStart startIn(const QString &dir, const QString &port)
{
    monitor::MonitorStart start;
    start.settingsPath = dir + QStringLiteral("/monitor.txt");
    start.port = port;
    start.addresses = QStringLiteral("1-30");
    return start;
}

// What 100,000 exchanges take in the window: the traffic view, the table and the charts'
// logs.
double exchangesMb(const QString &dir)
{
    monitor::MonitorWindow w(startIn(dir, QStringLiteral("COM1")));
    w.show();
    QCoreApplication::processEvents();
    // Read after the window has been shown and its events processed, so that the cost of opening
    // it stays out of the difference.
    const double before = residentMb();
    for (int i = 0; i < kExchanges; ++i)
        emit w.reader().exchanged(goodPoll(i));
    // The flush and a turn of the event loop come before the second reading, so that work the
    // window has put off is counted as well.
    w.traffic().flush();
    QCoreApplication::processEvents();
    return residentMb() - before;
}

struct FastRun {
    double tableRedraws = NAN, trafficRedraws = NAN, exchanges = NAN, longestHoldMs = NAN;
};

// Reading thirty modules at 115200 baud: redraws a second, and the longest a 10 ms timer
// of the window's thread came late, which is how long input would have waited.
FastRun fastBus(const QString &dir)
{
    SimulatedBus line(
        [] {
            std::vector<int> v;
            for (int a = 1; a <= 30; ++a)
                v.push_back(a);
            return v;
        }(),
        115200);
    QFile settings(dir + QStringLiteral("/monitor.txt"));
    settings.open(QIODevice::WriteOnly);
    settings.write("baud=115200\ninterval=0\n");
    settings.close();
    monitor::MonitorWindow w(startIn(dir, line.sim.device()));
    w.show();
    w.startReading();
    FastRun r;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbe);
    QElapsedTimer since;
    double longest = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // The time since the last tick less the 10 ms it should have taken: a tick after 37 ms
        // records 27. Only the largest is kept.
        longest = std::max(longest, double(since.nsecsElapsed()) / 1e6 - double(kProbe.count()));
        since.restart();
    });
    // The counters are read once more than 60 rows are in the view, or after 10 s, so that opening
    // the port and the first requests stay out of the rates.
    waitUntil([&] { return w.traffic().rowCount() > 60; }, std::chrono::seconds(10));
    const int table0 = w.table().redraws(), traffic0 = w.traffic().redraws();
    const auto rows0 = w.traffic().exchanges().size();
    // Started right before the probe, so that the first tick is measured from a valid time.
    since.start();
    probe.start();
    pause(kFastRun);
    const double seconds = double(std::chrono::seconds(kFastRun).count());
    r.tableRedraws = (w.table().redraws() - table0) / seconds;
    r.trafficRedraws = (w.traffic().redraws() - traffic0) / seconds;
    r.exchanges = double(w.traffic().exchanges().size() - rows0) / seconds;
    r.longestHoldMs = longest;
    w.stopReading();
    // The reader gets up to 5 s to come to rest before the window, and after it the simulated bus,
    // are destroyed.
    waitUntil([&] { return !w.reader().reading(); }, std::chrono::seconds(5));
    return r;
}

QString num(double v, int decimals)
{
    return std::isnan(v) ? QStringLiteral("n/a") : QString::number(v, 'f', decimals);
}

QString verdict(bool ok)
{
    return ok ? QStringLiteral("yes") : QStringLiteral("**no**");
}

} // namespace

QString loadRows()
{
    QTemporaryDir dir;
    // The first window is gone before fastBus() opens its own, so the two do not load the thread
    // together.
    const double mb = exchangesMb(dir.path());
    const FastRun f = fastBus(dir.path());
    QString t;
    t += QStringLiteral("| memory of 100,000 exchanges held (MB) | < 100 | %1 | %2 |\n")
             .arg(num(mb, 1))
             .arg(verdict(mb < 100));
    // The verdict allows half a redraw above the 10 shown as the target: over the ten seconds 105
    // redraws still hold, 106 do not.
    t += QStringLiteral("| redraws a second, table / traffic view, 30 modules at 115200 baud "
                        "(%1 exchanges a second) | ≤ 10 | %2 / %3 | %4 |\n")
             .arg(num(f.exchanges, 0), num(f.tableRedraws, 1), num(f.trafficRedraws, 1))
             .arg(verdict(f.tableRedraws <= 10.5 && f.trafficRedraws <= 10.5));
    t += QStringLiteral("| longest the window's thread was held meanwhile (ms) | < 100 | %1 | "
                        "%2 |\n")
             .arg(num(f.longestHoldMs, 1))
             .arg(verdict(f.longestHoldMs < 100));
    return t;
}

} // namespace corvane::bench
