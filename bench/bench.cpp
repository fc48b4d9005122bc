// Measures both editions' windows against the simulated module, and mbpoll beside them.
//   corvane_bench [--quick] [--soak SECONDS] [--out FILE]
#include "sim/simulatedmodule.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <numeric>
#include <unistd.h>

using namespace corvane::sim;
using namespace std::chrono_literals;

namespace {

struct Options {
    int pollRequests = 180;
    int sweepPerStep = 6;
    int idleSeconds = 60;
    int soakSeconds = 600;
    int startups = 10;
    QString helper;
};

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Runs the event loop until done() holds or the time is up.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    poll.start();
    if (!done())
        loop.exec();
    return done();
}

void pause(std::chrono::milliseconds t)
{
    waitUntil([] { return false; }, t);
}

double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return NAN;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

double statusKb(qint64 pid, const char *key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return NAN;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toDouble();
    }
    return NAN;
}

double mean(const std::vector<double> &v)
{
    return v.empty() ? NAN : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t i = size_t(std::ceil(p / 100.0 * double(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

struct Cadence {
    double meanMs = NAN, p99DeviationMs = NAN;
    int requests = 0;
};

Cadence cadence(const std::vector<qint64> &arrivals, size_t from, size_t count, double nominal)
{
    std::vector<double> intervals, deviations;
    for (size_t i = from + 1; i < std::min(arrivals.size(), from + count); ++i) {
        const double ms = double(arrivals[i] - arrivals[i - 1]) / 1e6;
        intervals.push_back(ms);
        deviations.push_back(std::fabs(ms - nominal));
    }
    return {mean(intervals), percentile(deviations, 99), int(intervals.size()) + 1};
}

// A child process whose standard output is read line by line.
class Child
{
public:
    explicit Child(const QString &workDir, const QString &device)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CORVANE_COM1"), device);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(workDir);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
    }
    ~Child() { stop(); }
    void start(const QString &program, const QStringList &args, bool quietOutput = false)
    {
        if (quietOutput)
            m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, args);
        m_process.waitForStarted();
    }
    qint64 pid() const { return m_process.processId(); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, 3s)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
    // Lines that begin with word, without it.
    QStringList values(const QString &word) const
    {
        QStringList v;
        for (const QString &l : lines) {
            if (l == word || l.startsWith(word + QLatin1Char(' ')))
                v << l.mid(word.size() + 1);
        }
        return v;
    }
    QStringList lines;

private:
    QProcess m_process;
};

struct EditionResult {
    QString name;
    double nominal = 0;
    Cadence poll;
    double wireMedianMs = NAN, wireP99Ms = NAN;
    double cpuPollPerMin = NAN, cpuIdlePerMin = NAN;
    double peakMb = NAN, growthMb = NAN, soakMinutes = 0;
    double startupMedianMs = NAN;
    QList<QPair<int, QPair<int, int>>> sweep; // delay, good, total
    int latestAlwaysGood = -1, earliestAlwaysBad = -1;
};

struct PeerResult {
    int interval = 0;
    Cadence poll;
    double cpuPerMin = NAN;
    bool ran = false;
};

class Bench
{
public:
    explicit Bench(const Options &o) : m_o(o)
    {
        QFile settings(m_dir.filePath(QStringLiteral("com.txt")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("1\r\n9600\r\n");
    }

    EditionResult edition(const QString &e, double nominal)
    {
        EditionResult r;
        r.name = QStringLiteral("ormel_") + e;
        r.nominal = nominal;
        std::fprintf(stderr, "%s: start-up\n", qPrintable(r.name));
        startup(e, r);
        std::fprintf(stderr, "%s: idle\n", qPrintable(r.name));
        idle(e, r);
        std::fprintf(stderr, "%s: polling, reply window, soak\n", qPrintable(r.name));
        polling(e, r);
        return r;
    }

    PeerResult mbpoll(int interval)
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
        Child child(m_dir.path(), sim.device());
        child.start(program,
                    {"-m", "rtu", "-b", "9600", "-P", "none", "-a", "1", "-r", "1", "-c", "8", "-t",
                     "4", "-l", QString::number(interval), sim.device()},
                    true);
        waitUntil([&] { return sim.arrivals().size() >= 2; }, 5s);
        const size_t from = sim.arrivals().size();
        const double cpu0 = cpuSeconds(child.pid());
        const long long t0 = monotonicNs();
        waitUntil([&] { return sim.arrivals().size() >= from + size_t(m_o.pollRequests); },
                  std::chrono::milliseconds(m_o.pollRequests * interval * 2 + 5000));
        const double cpu = cpuSeconds(child.pid()) - cpu0;
        const double minutes = double(monotonicNs() - t0) / 60e9;
        r.poll = cadence(sim.arrivals(), from, size_t(m_o.pollRequests), interval);
        r.cpuPerMin = cpu / minutes;
        r.ran = r.poll.requests > 1;
        return r;
    }

private:
    void startup(const QString &e, EditionResult &r)
    {
        std::vector<double> times;
        for (int i = 0; i < m_o.startups; ++i) {
            SimulatedModule sim;
            Child child(m_dir.path(), sim.device());
            const long long t0 = monotonicNs();
            child.start(m_o.helper, {e, "startup"});
            waitUntil([&] { return !child.values("exposed").isEmpty(); }, 10s);
            if (!child.values("exposed").isEmpty())
                times.push_back(double(child.values("exposed").first().toLongLong() - t0) / 1e6);
        }
        r.startupMedianMs = percentile(times, 50);
    }

    void idle(const QString &e, EditionResult &r)
    {
        SimulatedModule sim;
        Child child(m_dir.path(), sim.device());
        child.start(m_o.helper, {e, "idle"});
        waitUntil([&] { return !child.values("ready").isEmpty(); }, 10s);
        pause(2s);
        const double cpu0 = cpuSeconds(child.pid());
        const long long t0 = monotonicNs();
        pause(std::chrono::seconds(m_o.idleSeconds));
        r.cpuIdlePerMin = (cpuSeconds(child.pid()) - cpu0) / (double(monotonicNs() - t0) / 60e9);
    }

    void polling(const QString &e, EditionResult &r)
    {
        SimulatedModule sim;
        sim.core().drifting = true;
        // Unpaced, so that the reply delay is when the whole reply is there: the sweep
        // then finds the check window itself, not the window less the reply's line time.
        sim.pacing = false;
        std::vector<int> delayOf;
        std::function<void()> onRequest = [] {};
        QObject::connect(&sim, &SimulatedModule::requestReceived, [&] {
            onRequest();
            delayOf.push_back(int(sim.replyDelay.count()));
        });
        Child child(m_dir.path(), sim.device());
        child.start(m_o.helper, {e, "poll"});
        if (!waitUntil([&] { return sim.arrivals().size() >= 2; }, 10s))
            return;

        // Cadence, wire latency and CPU, with a module that answers at once.
        const size_t from = sim.arrivals().size();
        const double cpu0 = cpuSeconds(child.pid());
        const long long t0 = monotonicNs();
        const auto budget = std::chrono::milliseconds(int(m_o.pollRequests * r.nominal * 2) + 5000);
        waitUntil([&] { return sim.arrivals().size() >= from + size_t(m_o.pollRequests); }, budget);
        r.cpuPollPerMin = (cpuSeconds(child.pid()) - cpu0) / (double(monotonicNs() - t0) / 60e9);
        r.poll = cadence(sim.arrivals(), from, size_t(m_o.pollRequests), r.nominal);
        pause(100ms);
        const QStringList ticks = child.values("tick");
        std::vector<double> wire;
        for (size_t i = from; i < std::min(size_t(ticks.size()), sim.arrivals().size()); ++i)
            wire.push_back(double(sim.arrivals()[i] - ticks[int(i)].toLongLong()) / 1e6);
        r.wireMedianMs = percentile(wire, 50);
        r.wireP99Ms = percentile(wire, 99);

        // The reply window: one request at each delay to settle, then the counted ones.
        for (int d = 150; d <= 170; d += 2) {
            sim.replyDelay = std::chrono::milliseconds(d);
            const size_t first = sim.arrivals().size() + 1;
            const size_t last = first + size_t(m_o.sweepPerStep);
            waitUntil([&] { return sim.arrivals().size() >= last + 1; },
                      std::chrono::milliseconds(int((m_o.sweepPerStep + 3) * r.nominal * 2)));
            pause(200ms);
            const QStringList statuses = child.values("status");
            int good = 0, total = 0;
            for (size_t j = first; j < last && j < size_t(statuses.size()); ++j) {
                if (delayOf[j] != d)
                    continue;
                ++total;
                good += statuses[int(j)] == QLatin1String("good");
            }
            r.sweep.append({d, {good, total}});
        }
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
        pause(5s);
        const double rss0 = statusKb(child.pid(), "VmRSS:");
        const long long s0 = monotonicNs();
        pause(std::chrono::seconds(m_o.soakSeconds));
        r.growthMb = (statusKb(child.pid(), "VmRSS:") - rss0) / 1024.0;
        r.peakMb = statusKb(child.pid(), "VmHWM:") / 1024.0;
        r.soakMinutes = double(monotonicNs() - s0) / 60e9;
        onRequest = [] {};
    }

    Options m_o;
    QTemporaryDir m_dir;
};

QString num(double v, int decimals = 2)
{
    return std::isnan(v) ? QStringLiteral("n/a") : QString::number(v, 'f', decimals);
}

QString verdict(bool ok)
{
    return ok ? QStringLiteral("yes") : QStringLiteral("**no**");
}

QString machine()
{
    QString cpu;
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                cpu = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
                break;
            }
        }
    }
    return QStringLiteral("%1, %2 cores, %3 %4")
        .arg(cpu)
        .arg(sysconf(_SC_NPROCESSORS_ONLN))
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
}

QString report(const QList<EditionResult> &editions, const QList<PeerResult> &peers,
               const Options &o)
{
    QString t;
    t += QStringLiteral("# Benchmark\n\nMachine: %1  \nDate: %2  \nRequests per cadence run: "
                        "%3; reply window: %4 requests per step; soak: %5 s\n\n")
             .arg(machine(), QDateTime::currentDateTimeUtc().toString(Qt::ISODate))
             .arg(o.pollRequests)
             .arg(o.sweepPerStep)
             .arg(o.soakSeconds);
    t += QStringLiteral("| figure | target | ");
    for (const EditionResult &e : editions)
        t += e.name + QStringLiteral(" | holds | ");
    t += QStringLiteral("\n|---|---|");
    for (int i = 0; i < editions.size(); ++i)
        t += QStringLiteral("---|---|");
    t += QLatin1Char('\n');
    auto row = [&](const QString &figure, const QString &target,
                   const std::function<QPair<QString, bool>(const EditionResult &)> &value) {
        t += QStringLiteral("| %1 | %2 |").arg(figure, target);
        for (const EditionResult &e : editions) {
            const auto [shown, ok] = value(e);
            t += QStringLiteral(" %1 | %2 |").arg(shown, verdict(ok));
        }
        t += QLatin1Char('\n');
    };
    row("poll interval, mean (ms)", "within 0.1% of nominal", [](const EditionResult &e) {
        return qMakePair(num(e.poll.meanMs, 3) + QStringLiteral(" (nominal %1)").arg(e.nominal),
                         std::fabs(e.poll.meanMs - e.nominal) <= e.nominal * 0.001);
    });
    row("poll interval, p99 deviation (ms)", "≤ 2", [](const EditionResult &e) {
        return qMakePair(num(e.poll.p99DeviationMs, 3), e.poll.p99DeviationMs <= 2);
    });
    row("requests measured", "≥ 90", [](const EditionResult &e) {
        return qMakePair(QString::number(e.poll.requests), e.poll.requests >= 90);
    });
    row("latest reply delay always good (ms)", "≥ 158", [](const EditionResult &e) {
        return qMakePair(QString::number(e.latestAlwaysGood), e.latestAlwaysGood >= 158);
    });
    row("earliest reply delay always bad (ms)", "≤ 162", [](const EditionResult &e) {
        return qMakePair(QString::number(e.earliestAlwaysBad),
                         e.earliestAlwaysBad > 0 && e.earliestAlwaysBad <= 162);
    });
    row("tick to the request's last byte at the module, median (ms)", "< 1",
        [](const EditionResult &e) {
            return qMakePair(num(e.wireMedianMs, 3) +
                                 QStringLiteral(" (p99 %1)").arg(num(e.wireP99Ms, 3)),
                             e.wireMedianMs < 1);
        });
    row("CPU polling (s per minute)", "≤ 0.3", [](const EditionResult &e) {
        return qMakePair(num(e.cpuPollPerMin, 3), e.cpuPollPerMin <= 0.3);
    });
    row("CPU idle (s per minute)", "≤ 0.05", [](const EditionResult &e) {
        return qMakePair(num(e.cpuIdlePerMin, 3), e.cpuIdlePerMin <= 0.05);
    });
    row("peak resident size (MB)", "≤ 60",
        [](const EditionResult &e) { return qMakePair(num(e.peakMb, 1), e.peakMb <= 60); });
    row("resident growth over the soak (MB)", "≤ 1", [](const EditionResult &e) {
        return qMakePair(num(e.growthMb, 2) +
                             QStringLiteral(" in %1 min").arg(num(e.soakMinutes, 1)),
                         e.growthMb <= 1);
    });
    row("start-up to first expose, median of 10 (ms)", "≤ 250", [](const EditionResult &e) {
        return qMakePair(num(e.startupMedianMs, 1), e.startupMedianMs <= 250);
    });

    t += QStringLiteral("\nReply window (good replies / requests at each reply delay):\n\n| "
                        "delay (ms) |");
    for (const EditionResult &e : editions)
        t += QLatin1Char(' ') + e.name + QStringLiteral(" |");
    t += QStringLiteral("\n|---|");
    for (int i = 0; i < editions.size(); ++i)
        t += QStringLiteral("---|");
    t += QLatin1Char('\n');
    for (int s = 0; !editions.isEmpty() && s < editions.first().sweep.size(); ++s) {
        t += QStringLiteral("| %1 |").arg(editions.first().sweep[s].first);
        for (const EditionResult &e : editions) {
            const auto &step = e.sweep.value(s);
            t += QStringLiteral(" %1/%2 |").arg(step.second.first).arg(step.second.second);
        }
        t += QLatin1Char('\n');
    }

    t += QStringLiteral("\nSide by side with mbpoll on the same simulator (ratio: ours / "
                        "mbpoll's at the same interval):\n\n| poller | interval (ms) | mean "
                        "(ms) | p99 deviation (ms) | CPU (s per minute) | mean ratio | p99 "
                        "ratio | CPU ratio |\n|---|---|---|---|---|---|---|---|\n");
    for (const PeerResult &p : peers) {
        if (!p.ran) {
            t += QStringLiteral("| mbpoll | %1 | not run (mbpoll missing) | | | | | |\n")
                     .arg(p.interval);
            continue;
        }
        const EditionResult *ours = nullptr;
        for (const EditionResult &e : editions) {
            if (int(e.nominal) == p.interval)
                ours = &e;
        }
        t += QStringLiteral("| mbpoll -l %1 | %1 | %2 | %3 | %4 | | | |\n")
                 .arg(p.interval)
                 .arg(num(p.poll.meanMs, 3), num(p.poll.p99DeviationMs, 3), num(p.cpuPerMin, 3));
        if (ours)
            t += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 |\n")
                     .arg(ours->name)
                     .arg(p.interval)
                     .arg(num(ours->poll.meanMs, 3), num(ours->poll.p99DeviationMs, 3),
                          num(ours->cpuPollPerMin, 3), num(ours->poll.meanMs / p.poll.meanMs, 4),
                          num(ours->poll.p99DeviationMs / p.poll.p99DeviationMs, 3),
                          num(ours->cpuPollPerMin / p.cpuPerMin, 3));
    }
    return t;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption quick("quick", "Short runs, to try the benchmark out.");
    const QCommandLineOption soak("soak", "Seconds of the soak (600).", "s");
    const QCommandLineOption out("out", "Where to write the table.", "file");
    parser.addOptions({quick, soak, out});
    parser.process(app);

    Options o;
    if (parser.isSet(quick)) {
        o.pollRequests = 90;
        o.sweepPerStep = 3;
        o.idleSeconds = 10;
        o.soakSeconds = 30;
    }
    if (parser.isSet(soak))
        o.soakSeconds = parser.value(soak).toInt();
    o.helper = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("drivewindow"));

    Bench bench(o);
    QList<EditionResult> editions{bench.edition("e", 333), bench.edition("c", 250)};
    std::fprintf(stderr, "mbpoll\n");
    QList<PeerResult> peers{bench.mbpoll(333), bench.mbpoll(250)};
    const QString table = report(editions, peers, o);
    std::printf("%s", qPrintable(table));
    const QString path = parser.value(out);
    if (!path.isEmpty()) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(table.toUtf8());
    }
    return 0;
}
