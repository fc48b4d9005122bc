/*
 * Runs a helper program, and mbpoll as a peer, against a simulated module and reduces what comes
 * back to start-up, latency, cadence, CPU and memory figures. A polling run starts a child, waits
 * for two requests as proof that it is up, notes how many have arrived, and measures from there.
 * Request times come from the module's arrivals; the child's own moments come from the named
 * values it prints, and the two are subtracted, so they must share one clock. Waits have a time
 * limit, so a stalled child yields missing or partial figures instead of a hang.
 */
#include "runs.h"

#include "processes.h"
#include "sampling.h"
#include "sim/simulatedmodule.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>

using namespace corvane::sim;
using namespace std::chrono_literals;

namespace corvane::bench {

namespace {

double mean(const std::vector<double> &v)
{
    return v.empty() ? NAN : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// Nearest rank, without interpolation: the 50th percentile of five values has rank ceil(2.5) = 3,
// so index 2; of four values it is index 1, the lower of the middle two. The vector is taken by
// value because it gets sorted here.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t i = size_t(std::ceil(p / 100.0 * double(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// Looks at the arrivals with index from to from + count - 1, fewer if the run was cut short. With
// from = 2 and count = 4 the loop takes i = 3, 4, 5: three intervals, four requests. Arrivals are
// in nanoseconds, nominal in milliseconds.
Cadence cadence(const std::vector<qint64> &arrivals, size_t from, size_t count, double nominal)
{
    std::vector<double> intervals, deviations;
    for (size_t i = from + 1; i < std::min(arrivals.size(), from + count); ++i) {
        const double ms = double(arrivals[i] - arrivals[i - 1]) / 1e6;
        intervals.push_back(ms);
        deviations.push_back(std::fabs(ms - nominal));
    }
    // One more request than intervals, so a window without a single interval still reports 1, with
    // NaN for the other two figures. That is why mbpoll() tests for more than 1.
    return {mean(intervals), percentile(deviations, 99), int(intervals.size()) + 1};
}

} // namespace

// The settings file is in place before a child is started in this directory's name. Its 9600
// matches the rate that mbpoll and ser2net are given below.
Bench::Bench(const Options &o) : m_o(o)
{
    QFile settings(m_dir.filePath(QStringLiteral("com.txt")));
    if (settings.open(QIODevice::WriteOnly))
        settings.write("1\r\n9600\r\n");
}

EditionResult Bench::edition(const QString &e, double nominal, const Desktop *desktop)
{
    EditionResult r;
    r.name = QStringLiteral("ormel_") + e;
    r.nominal = nominal;
    const Display off = offscreen();
    if (!m_o.xcbOnly) {
        std::fprintf(stderr, "%s: start-up\n", qPrintable(r.name));
        startup(e, r);
        std::fprintf(stderr, "%s: offscreen: idle, polling, reply window, soak\n",
                     qPrintable(r.name));
        // No other processes to own and no X server: cpuSeconds() gives NaN for a pid of -1.
        r.offscreen = run(e, nominal, off, {}, -1);
        polling(e, r, off);
    }
    if (desktop && desktop->problem().isEmpty()) {
        // First without the bridge, then with it; the second pass needs a bus on the desktop.
        for (bool bridge : {false, true}) {
            if (bridge && !desktop->hasBus())
                continue;
            const Display d = desktop->display(bridge);
            std::fprintf(stderr, "%s: %s: idle, polling\n", qPrintable(r.name), qPrintable(d.name));
            r.xcb << run(e, nominal, d, desktop->pids(), desktop->serverPid());
        }
    }
    return r;
}

PeerResult Bench::mbpoll(int interval)
{
    PeerResult r;
    r.interval = interval;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (program.isEmpty())
        return r;
    SimulatedModule sim;
    sim.core().drifting = false;
    // mbpoll waits its interval after each reply: a paced reply would stretch its cadence.
    sim.pacing = false;
    Child child(m_dir.path(), {});
    child.start(program,
                {"-m", "rtu", "-b", "9600", "-P", "none", "-a", "1", "-r", "1", "-c", "8", "-t",
                 "4", "-l", QString::number(interval), sim.device()},
                true);
    waitUntil([&] { return sim.arrivals().size() >= 2; }, 5s);
    const size_t from = sim.arrivals().size();
    CpuWindow cpu(child.pid(), {}, 0);
    // Twice the expected time plus five seconds: 60 requests at 1000 ms may take 125 s. The result
    // is not checked, since the figures below are worked out from whatever arrived.
    waitUntil([&] { return sim.arrivals().size() >= from + size_t(m_o.pollRequests); },
              std::chrono::milliseconds(m_o.pollRequests * interval * 2 + 5000));
    cpu.end();
    // Requests within the CPU window, which can differ from pollRequests after a timeout or an
    // overshoot. CPU per poll is divided by this count, and is NaN when it is zero.
    const size_t sent = sim.arrivals().size() - from;
    r.poll = cadence(sim.arrivals(), from, size_t(m_o.pollRequests), interval);
    r.cpuPerMin = cpu.perMinute();
    r.cpuPerPollMs = sent ? cpu.seconds() * 1000 / double(sent) : NAN;
    r.others = cpu.othersCores();
    r.ran = r.poll.requests > 1;
    return r;
}

void Bench::startup(const QString &e, EditionResult &r)
{
    std::vector<double> times;
    for (int i = 0; i < m_o.startups; ++i) {
        SimulatedModule sim;
        Child child(m_dir.path(), env(offscreen(), sim));
        // Taken before the start, so that creating the process counts as start-up time. The
        // child's "exposed" value must therefore be a CLOCK_MONOTONIC time in nanoseconds.
        const long long t0 = monotonicNs();
        child.start(m_o.helper, {e, "startup"});
        waitUntil([&] { return !child.values("exposed").isEmpty(); }, 10s);
        // Asked again because the wait may have ended by its time limit. Such a start is left out
        // of the median, which is NaN if none succeeded.
        if (!child.values("exposed").isEmpty())
            times.push_back(double(child.values("exposed").first().toLongLong() - t0) / 1e6);
    }
    r.startupMedianMs = percentile(times, 50);
}

QProcessEnvironment Bench::env(const Display &d, const SimulatedModule &sim) const
{
    // A copy, so the display's own environment stays free of this run's device.
    QProcessEnvironment e = d.env;
    e.insert(QStringLiteral("CORVANE_COM1"), sim.device());
    return e;
}

// CPU while connected and idle, then the poll cadence and CPU while polling.
Run Bench::run(const QString &e, double nominal, const Display &d, const QList<qint64> &ours,
               qint64 server)
{
    Run r;
    r.edition = QStringLiteral("ormel_") + e;
    r.display = d.name;
    r.xcb = d.xcb;
    r.nominal = nominal;
    {
        // The block ends this child and its module before the polling ones start, so the idle
        // figures and the later memory peak come from separate processes.
        SimulatedModule sim;
        Child child(m_dir.path(), env(d, sim));
        child.start(m_o.helper, {e, "idle"});
        waitUntil([&] { return !child.values("accessible").isEmpty(); }, 10s);
        r.bridge = child.values("accessible").value(0);
        // Lets the work of starting up die down before the idle CPU is counted.
        pause(1s);
        CpuWindow cpu(child.pid(), ours, server);
        pause(std::chrono::seconds(m_o.idleSeconds));
        cpu.end();
        r.cpuIdlePerMin = cpu.perMinute();
        r.othersIdle = cpu.othersCores();
    }
    SimulatedModule sim;
    sim.core().drifting = true;
    Child child(m_dir.path(), env(d, sim));
    child.start(m_o.helper, {e, "quiet"});
    // Without two requests there is no cadence to measure; the idle figures already in r are kept.
    if (!waitUntil([&] { return sim.arrivals().size() >= 2; }, 10s))
        return r;
    waitUntil([&] { return !child.values("accessible").isEmpty(); }, 3s);
    // Read after the wait above, during which polling goes on, so that those requests stay out of
    // the window.
    const size_t from = sim.arrivals().size();
    CpuWindow cpu(child.pid(), ours, server);
    const auto budget = std::chrono::milliseconds(int(m_o.pollRequests * nominal * 2) + 5000);
    waitUntil([&] { return sim.arrivals().size() >= from + size_t(m_o.pollRequests); }, budget);
    cpu.end();
    const size_t sent = sim.arrivals().size() - from;
    r.poll = cadence(sim.arrivals(), from, size_t(m_o.pollRequests), nominal);
    r.cpuPollPerMin = cpu.perMinute();
    r.cpuPerPollMs = sent ? cpu.seconds() * 1000 / double(sent) : NAN;
    r.serverPerMin = d.xcb ? cpu.serverPerMinute() : NAN;
    r.othersPoll = cpu.othersCores();
    // Has to be read while the child is running, as its /proc entry goes with it. The kernel gives
    // kB.
    r.peakMb = statusKb(child.pid(), "VmHWM:") / 1024.0;
    return r;
}

// Wire latency, the reply window and the soak, offscreen.
void Bench::polling(const QString &e, EditionResult &r, const Display &d)
{
    SimulatedModule sim;
    sim.core().drifting = true;
    // Unpaced, so that the reply delay is when the whole reply is there: the sweep
    // then finds the check window itself, not the window less the reply's line time.
    sim.pacing = false;
    // The reply delay in force at each request, in step with the arrivals, so the sweep can look
    // it up by request index.
    std::vector<int> delayOf;
    // Starts as a lambda that does nothing, because calling an empty std::function throws. The
    // soak swaps in its own.
    std::function<void()> onRequest = [] {};
    QObject::connect(&sim, &SimulatedModule::requestReceived, [&] {
        onRequest();
        delayOf.push_back(int(sim.replyDelay.count()));
    });
    Child child(m_dir.path(), env(d, sim));
    child.start(m_o.helper, {e, "poll"});
    if (!waitUntil([&] { return sim.arrivals().size() >= 2; }, 10s))
        return;

    // Wire latency, with a module that answers at once.
    const size_t from = sim.arrivals().size();
    const auto budget = std::chrono::milliseconds(int(m_o.pollRequests * r.nominal * 2) + 5000);
    waitUntil([&] { return sim.arrivals().size() >= from + size_t(m_o.pollRequests); }, budget);
    // Time for the child's last printed lines to come in.
    pause(100ms);
    const QStringList ticks = child.values("tick");
    std::vector<double> wire;
    // Tick i belongs to arrival i, both counted from the child's first request. A tick at
    // 5,000,000 ns and an arrival at 6,500,000 ns make 1.5 ms.
    for (size_t i = from; i < std::min(size_t(ticks.size()), sim.arrivals().size()); ++i)
        wire.push_back(double(sim.arrivals()[i] - ticks[int(i)].toLongLong()) / 1e6);
    r.wireMedianMs = percentile(wire, 50);
    r.wireP99Ms = percentile(wire, 99);

    // The reply window: one request at each delay to settle, then the counted ones.
    for (int delay = 150; delay <= 170; delay += 2) {
        sim.replyDelay = std::chrono::milliseconds(delay);
        // With 40 arrivals so far and 20 per step, request 40 settles, and 41 to 60 are counted
        // (first = 41, last = 61). The wait below is for 62 arrivals, so a further request has
        // gone out after the last counted one.
        const size_t first = sim.arrivals().size() + 1;
        const size_t last = first + size_t(m_o.sweepPerStep);
        waitUntil([&] { return sim.arrivals().size() >= last + 1; },
                  std::chrono::milliseconds(int((m_o.sweepPerStep + 3) * r.nominal * 2)));
        pause(200ms);
        const QStringList statuses = child.values("status");
        int good = 0, total = 0;
        for (size_t j = first; j < last && j < size_t(statuses.size()); ++j) {
            // Skips a request that was made under another delay, so it cannot be charged to this
            // step.
            if (delayOf[j] != delay)
                continue;
            ++total;
            good += statuses[int(j)] == QLatin1String("good");
        }
        r.sweep.append({delay, {good, total}});
    }
    // The steps run upwards, so the last perfect step and the first hopeless one remain. With 20
    // of 20 good up to 158 ms, 9 at 160 and none from 162, the results are 158 and 162. Steps
    // without counted requests decide nothing, and a negative earliestAlwaysBad means not yet set.
    for (const auto &step : r.sweep) {
        const int good = step.second.first, total = step.second.second;
        if (total > 0 && good == total)
            r.latestAlwaysGood = step.first;
        if (total > 0 && good == 0 && r.earliestAlwaysBad < 0)
            r.earliestAlwaysBad = step.first;
    }

    // The soak: good, late, garbage and silent replies in turn.
    sim.replyDelay = 0ms;
    const Mode mix[] = {Mode::Normal, Mode::Late, Mode::Garbage, Mode::Silent};
    int n = 0;
    onRequest = [&] { sim.core().mode = mix[n++ % 4]; };
    // The mix runs for a while before the memory baseline is read, so that first-time allocations
    // for the error cases are less likely to count as growth.
    pause(5s);
    const double rss0 = statusKb(child.pid(), "VmRSS:");
    const long long s0 = monotonicNs();
    pause(std::chrono::seconds(m_o.soakSeconds));
    r.growthMb = (statusKb(child.pid(), "VmRSS:") - rss0) / 1024.0;
    r.soakPeakMb = statusKb(child.pid(), "VmHWM:") / 1024.0;
    r.soakMinutes = double(monotonicNs() - s0) / 60e9;
    // The soak's lambda refers to n and mix, which are destroyed before the child and the module;
    // a request arriving then must not reach them.
    onRequest = [] {};
}

Run Bench::throughSerialServer(const QString &e, double nominal)
{
    Run r;
    r.edition = QStringLiteral("ormel_") + e;
    r.display = QStringLiteral("offscreen, ser2net");
    r.nominal = nominal;
    const QString ser2net = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
    if (ser2net.isEmpty())
        return r;
    SimulatedModule sim;
    sim.core().drifting = true;
    quint16 port = 0;
    {
        // The block closes the probe, so that ser2net can bind the port.
        QTcpServer probe; // a free port: one the system gives, closed again
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    const QString yaml = m_dir.filePath(QStringLiteral("ser2net.yaml"));
    QFile config(yaml);
    if (!config.open(QIODevice::WriteOnly))
        return r;
    config.write(QStringLiteral("connection: &bench\n  accepter: tcp,127.0.0.1,%1\n"
                                "  connector: serialdev,%2,9600n81,local\n")
                     .arg(port)
                     .arg(sim.device())
                     .toUtf8());
    // Flushes the file, which ser2net reads as soon as it starts.
    config.close();
    Child server(m_dir.path(), {});
    server.start(ser2net, {"-n", "-c", yaml, "-P", m_dir.filePath(QStringLiteral("ser2net.pid"))},
                 true);
    pause(1s);
    // env() is not used here: it would point the child at the module's device and bypass ser2net.
    QProcessEnvironment environment = offscreen().env;
    environment.insert(QStringLiteral("CORVANE_COM1"),
                       QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    Child child(m_dir.path(), environment);
    child.start(m_o.helper, {e, "quiet"});
    if (!waitUntil([&] { return sim.arrivals().size() >= 2; }, 10s))
        return r;
    const size_t from = sim.arrivals().size();
    // ser2net is listed as ours, which keeps its CPU out of the others' share; it is not added to
    // the child's figure either.
    CpuWindow cpu(child.pid(), {server.pid()}, 0);
    const auto budget = std::chrono::milliseconds(int(m_o.pollRequests * nominal * 2) + 5000);
    waitUntil([&] { return sim.arrivals().size() >= from + size_t(m_o.pollRequests); }, budget);
    cpu.end();
    const size_t sent = sim.arrivals().size() - from;
    r.poll = cadence(sim.arrivals(), from, size_t(m_o.pollRequests), nominal);
    r.cpuPollPerMin = cpu.perMinute();
    r.cpuPerPollMs = sent ? cpu.seconds() * 1000 / double(sent) : NAN;
    r.othersPoll = cpu.othersCores();
    r.peakMb = statusKb(child.pid(), "VmHWM:") / 1024.0;
    return r;
}

} // namespace corvane::bench
