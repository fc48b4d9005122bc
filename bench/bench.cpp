// Measures both editions' windows against the simulated module, and mbpoll beside them:
// offscreen, and on an X server (Xvfb with openbox) with the accessibility bridge off and on.
//   corvane_bench [--quick] [--soak SECONDS] [--out FILE]
#include "acquisition/endsignals.h"
#include "sim/simulatedmodule.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <unistd.h>

using namespace corvane::sim;
using namespace std::chrono_literals;

namespace {

// Drives the helper window program against a simulated module and measures it from outside:
// request arrivals at the module give the poll cadence, /proc gives CPU time and memory, and the
// lines the helper prints give start-up, wire latency and reply status. main sets the options,
// starts a Desktop and has Bench make the runs. A polling run pairs a fresh simulator with a
// Child, waits for two requests, then measures between CpuWindow's construction and end(). Results
// travel as plain structs, NAN standing for what was not measured, to report(), which writes them
// as Markdown tables.
struct Options {
    int pollRequests = 180;
    int sweepPerStep = 6;
    int idleSeconds = 60;
    int soakSeconds = 600;
    int startups = 10;
    bool xcbOnly = false;
    // Path of the window program the benchmark starts, drivewindow in the benchmark's own
    // directory.
    QString helper;
};

// The stamps the helper prints are compared with this reading and with the simulator's arrivals,
// so all of them have to count nanoseconds of the same monotonic clock.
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
    // done is asked every 5 ms and once more at the end, so it should have no side effects; a
    // condition met just as the time runs out still counts.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    poll.start();
    // A condition that already holds returns at once, without the 5 ms that the first poll would
    // cost.
    if (!done())
        loop.exec();
    return done();
}

void pause(std::chrono::milliseconds t)
{
    // A condition that is never met turns the wait into a plain delay, during which the event loop
    // still takes in the children's output. A sleep would hold that up.
    waitUntil([] { return false; }, t);
}

// CPU seconds of a process: the run time of its threads, to the nanosecond, where the
// kernel keeps it; otherwise user and system time, in clock ticks.
double cpuSeconds(qint64 pid)
{
    // Callers pass 0 or -1 where there is no X server; the NAN then carries through to the table
    // as n/a.
    if (pid <= 0)
        return NAN;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double ns = 0;
    bool found = false;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly)) {
            // The first field of schedstat is the time the thread has spent on a processor, in
            // nanoseconds.
            ns += f.readAll().split(' ').value(0).toDouble();
            found = true;
        }
    }
    // A flag and not a test for zero: a process that has hardly run may have a true sum of 0.
    if (found)
        return ns / 1e9;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return NAN;
    const QByteArray stat = f.readAll();
    // The process name stands in parentheses and may hold spaces, so fields are counted after the
    // last one closes. Index 0 is then the state, field 3 of the line, and 11 and 12 are fields 14
    // and 15, user and system time.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// CPU seconds of every process on the machine, from /proc/stat.
double machineBusySeconds()
{
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return NAN;
    const QList<QByteArray> cpu = f.readLine().simplified().split(' ');
    // user nice system idle iowait irq softirq steal: all but idle and iowait are work
    double busy = 0;
    // Index 0 is the label "cpu", so user time is 1 and steal is 8. Guest time is not added, as
    // the kernel already counts it in user time.
    for (int i : {1, 2, 3, 6, 7, 8})
        busy += cpu.value(i).toDouble();
    return busy / double(sysconf(_SC_CLK_TCK));
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("n/a");
    const QList<QByteArray> v = f.readAll().split(' ');
    return QStringLiteral("%1, %2, %3")
        .arg(QString::fromLatin1(v.value(0)), QString::fromLatin1(v.value(1)),
             QString::fromLatin1(v.value(2)));
}

double loadAverage1()
{
    // An unreadable load average reads "n/a", which converts to 0, so the report then gives no
    // notice of a busy machine.
    return loadAverage().section(QLatin1Char(','), 0, 0).toDouble();
}

double statusKb(qint64 pid, const char *key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return NAN;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The key includes the colon. For the key "VmHWM:", the line "VmHWM:   35840 kB" loses its
        // first six characters, is trimmed to "35840 kB" and gives 35840.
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
    // Nearest rank, so the result is a value that was measured, with no interpolation. The median
    // of 10 is at index 4, the fifth smallest; the 99th percentile of 179 is ceil(177.21) - 1 =
    // 177, the second largest.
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
    // Starts one past from, so that the interval leading up to the first counted request stays
    // out. With from 2 and count 3, the intervals end at arrivals 3 and 4.
    for (size_t i = from + 1; i < std::min(arrivals.size(), from + count); ++i) {
        const double ms = double(arrivals[i] - arrivals[i - 1]) / 1e6;
        intervals.push_back(ms);
        deviations.push_back(std::fabs(ms - nominal));
    }
    // n intervals lie between n + 1 requests. With no interval at all this still says 1, which is
    // why callers ask for at least 2 before they take a run as made.
    return {mean(intervals), percentile(deviations, 99), int(intervals.size()) + 1};
}

class Child;
// Every child running, so that an interrupted run ends them before it ends.
std::vector<Child *> &children()
{
    static std::vector<Child *> all;
    return all;
}

// A child process whose standard output is read line by line.
class Child
{
public:
    Child(const QString &workDir, const QProcessEnvironment &extra)
    {
        children().push_back(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An empty value means that the variable is taken out of the inherited environment, so a
        // child cannot be given a variable that is set but empty.
        for (const QString &key : extra.keys()) {
            if (extra.value(key).isEmpty())
                env.remove(key);
            else
                env.insert(key, extra.value(key));
        }
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(workDir);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            // Only whole lines are taken. A part of a line stays in the process's buffer until the
            // rest arrives, so values() does not see half a number.
            while (m_process.canReadLine())
                lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
    }
    ~Child()
    {
        // The process has to end before the child leaves the list: stop() runs the event loop, and
        // until it returns the interrupt handler can still find the child there.
        stop();
        children().erase(std::find(children().begin(), children().end(), this));
    }
    // The list of children and the connection to the process's output both hold this object's
    // address, so it can neither be copied nor moved.
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    bool start(const QString &program, const QStringList &args, bool quietOutput = false)
    {
        // The redirection has to be set before the process starts. lines then stays empty, so
        // quiet output is for programs whose text is not needed.
        if (quietOutput)
            m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, args);
        return m_process.waitForStarted();
    }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // A polite request first, so that the program can end in its own way; after 3 s it is
        // killed, with at most one more second for the system to report it gone.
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
            // The space keeps longer words out: for "tick", the line "tick 123" gives "123" and a
            // line "ticks 123" is passed over. A bare word gives an empty entry, so the count
            // still matches the lines.
            if (l == word || l.startsWith(word + QLatin1Char(' ')))
                v << l.mid(word.size() + 1);
        }
        return v;
    }
    QStringList lines;

private:
    QProcess m_process;
};

// Where the window runs: its platform and the environment that goes with it.
struct Display {
    QString name;
    QProcessEnvironment env;
    bool xcb = false;
};

// An X server with a window manager and a session bus with the accessibility bus, each
// started here and ended here by its own process.
class Desktop
{
public:
    explicit Desktop(const QString &workDir)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        const QString bus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
        if (xvfb.isEmpty() || openbox.isEmpty()) {
            m_problem = QStringLiteral("Xvfb or openbox missing");
            return;
        }
        m_xvfb = std::make_unique<Child>(workDir, QProcessEnvironment());
        // With -displayfd 1 the server picks a free display number itself and prints it on
        // standard output once it is ready. This avoids a clash with an X server that is already
        // running.
        m_xvfb->start(xvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        // Also stops waiting when the server has exited, so a failed start does not cost the full
        // 10 s.
        waitUntil([this] { return !m_xvfb->lines.isEmpty() || !m_xvfb->running(); }, 10s);
        if (m_xvfb->lines.isEmpty()) {
            m_problem = QStringLiteral("Xvfb did not start");
            return;
        }
        // The server prints the number alone; "99" becomes the display ":99".
        m_display = QLatin1Char(':') + m_xvfb->lines.first();
        QProcessEnvironment x;
        x.insert(QStringLiteral("DISPLAY"), m_display);
        m_openbox = std::make_unique<Child>(workDir, x);
        m_openbox->start(openbox, {});
        // The buses are optional. Without them m_busAddress stays empty, hasBus() is false, and
        // the runs with the bridge on are skipped while those with it off still take place.
        if (!bus.isEmpty() && QFile::exists(launcher)) {
            m_bus = std::make_unique<Child>(workDir, QProcessEnvironment());
            m_bus->start(bus, {"--session", "--nofork", "--print-address=1"});
            // The printed address is the sign that the bus is listening. If the daemon exits
            // first, value(0) below gives an empty string and the accessibility launcher is not
            // started.
            waitUntil([this] { return !m_bus->lines.isEmpty() || !m_bus->running(); }, 10s);
            m_busAddress = m_bus->lines.value(0);
        }
        if (!m_busAddress.isEmpty()) {
            QProcessEnvironment b;
            b.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
            m_a11y = std::make_unique<Child>(workDir, b);
            m_a11y->start(launcher, {"--launch-immediately"});
        }
        pause(1500ms); // the window manager and the accessibility bus settle
    }
    ~Desktop()
    {
        // The reverse of the order they were started in, so that each client ends before the
        // server it is connected to.
        for (auto *c : {&m_a11y, &m_bus, &m_openbox, &m_xvfb})
            c->reset();
    }

    QString problem() const { return m_problem; }
    bool hasBus() const { return !m_busAddress.isEmpty(); }
    QList<qint64> pids() const
    {
        QList<qint64> p;
        for (const auto *c : {&m_xvfb, &m_openbox, &m_bus, &m_a11y}) {
            // Xvfb alone may exist, or no child at all, when the constructor gave up early.
            if (*c)
                p << (*c)->pid();
        }
        return p;
    }
    qint64 serverPid() const { return m_xvfb ? m_xvfb->pid() : 0; }

    Display display(bool bridge) const
    {
        Display d;
        d.xcb = true;
        d.name = bridge ? QStringLiteral("xcb, bridge on") : QStringLiteral("xcb, bridge off");
        d.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        d.env.insert(QStringLiteral("DISPLAY"), m_display);
        // A desktop without a screen reader has the buses too; empty values are taken out.
        d.env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        d.env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"),
                     bridge ? QStringLiteral("1") : QString());
        // Takes out an address inherited from the session the benchmark was started in, so that
        // the window is not pointed at that session's accessibility bus.
        d.env.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), QString());
        return d;
    }

private:
    std::unique_ptr<Child> m_xvfb, m_openbox, m_bus, m_a11y;
    QString m_problem, m_display, m_busAddress;
};

Display offscreen()
{
    Display d;
    d.name = QStringLiteral("offscreen");
    d.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    d.env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QString());
    return d;
}

// CPU over a stretch of time: ours, the X server's, and that of every other process.
class CpuWindow
{
public:
    CpuWindow(qint64 pid, const QList<qint64> &ours, qint64 server)
        : m_pid(pid), m_ours(ours), m_server(server)
    {
        // The window and the benchmark itself join the list, so owned() covers all the processes
        // that are not to count as others. The X server comes in through Desktop::pids().
        m_ours << pid << QCoreApplication::applicationPid();
        m_t0 = monotonicNs();
        m_cpu0 = cpuSeconds(pid);
        m_server0 = cpuSeconds(server);
        // The machine's total and the owned total are read next to each other here and again in
        // end(), so that they cover nearly the same stretch.
        m_all0 = machineBusySeconds();
        m_owned0 = owned();
    }
    void end()
    {
        // The getters give NAN until this has run. The time is taken first, before the /proc files
        // are read, so reading them does not lengthen the stretch.
        m_minutes = double(monotonicNs() - m_t0) / 60e9;
        m_cpu = cpuSeconds(m_pid) - m_cpu0;
        m_serverCpu = cpuSeconds(m_server) - m_server0;
        // What the machine did less what the owned processes did. If it was busy for 12 s of a
        // minute and the owned ones for 9 s, 3 s are left, and othersCores() gives 3 / 60 = 0.05.
        m_others = (machineBusySeconds() - m_all0) - (owned() - m_owned0);
    }
    double perMinute() const { return m_cpu / m_minutes; }
    double seconds() const { return m_cpu; }
    double serverPerMinute() const { return m_serverCpu / m_minutes; }
    // Clock ticks against nanoseconds: a quiet machine can come out a hair below zero.
    double othersCores() const { return std::max(0.0, m_others / (m_minutes * 60)); }

private:
    double owned() const
    {
        double s = 0;
        for (qint64 p : m_ours) {
            const double c = cpuSeconds(p);
            // One process that cannot be read is left out, as adding its NAN would make the whole
            // sum NAN.
            if (!std::isnan(c))
                s += c;
        }
        return s;
    }
    qint64 m_pid;
    QList<qint64> m_ours;
    qint64 m_server;
    long long m_t0 = 0;
    double m_cpu0 = NAN, m_server0 = NAN, m_all0 = NAN, m_owned0 = NAN;
    double m_minutes = NAN, m_cpu = NAN, m_serverCpu = NAN, m_others = NAN;
};

// One edition's window in one display.
struct Run {
    QString edition, display;
    bool xcb = false;
    double nominal = 0;
    QString bridge; // "yes", "no" or "" when the window did not say
    Cadence poll;
    double cpuPollPerMin = NAN, cpuPerPollMs = NAN, cpuIdlePerMin = NAN;
    double serverPerMin = NAN, othersPoll = NAN, othersIdle = NAN;
    double peakMb = NAN;
};

struct EditionResult {
    QString name;
    double nominal = 0;
    Run offscreen;
    QList<Run> xcb;
    // Filled in by polling(), offscreen only, as are the soak and sweep figures below; with
    // --xcb-only they keep these defaults.
    double wireMedianMs = NAN, wireP99Ms = NAN;
    double growthMb = NAN, soakMinutes = 0, soakPeakMb = NAN;
    double startupMedianMs = NAN;
    QList<QPair<int, QPair<int, int>>> sweep; // delay, good, total
    int latestAlwaysGood = -1, earliestAlwaysBad = -1;

    const Run *xcbRun(bool bridge) const
    {
        for (const Run &r : xcb) {
            // Rests on the names that Desktop::display() gives, which end in "bridge on" or
            // "bridge off". A change of wording there has to be made here too, or the rows come
            // out as n/a.
            if (r.display.endsWith(bridge ? QLatin1String("on") : QLatin1String("off")))
                return &r;
        }
        return nullptr;
    }
    double peakMb() const
    {
        // A run not made has no figure; it must not hide the others.
        double peak = NAN;
        const auto take = [&peak](double mb) {
            // Written as a negation because any comparison with NAN is false: the first real
            // figure is therefore taken while peak is still NAN. A plain mb > peak would leave it
            // NAN for good.
            if (!std::isnan(mb) && !(mb <= peak))
                peak = mb;
        };
        take(offscreen.peakMb);
        take(soakPeakMb);
        for (const Run &r : xcb)
            take(r.peakMb);
        return peak;
    }
};

struct PeerResult {
    int interval = 0;
    Cadence poll;
    double cpuPerMin = NAN, cpuPerPollMs = NAN, others = NAN;
    bool ran = false;
};

class Bench
{
public:
    explicit Bench(const Options &o) : m_o(o)
    {
        // Written before any child starts, in the directory that all of them get as their working
        // directory.
        QFile settings(m_dir.filePath(QStringLiteral("com.txt")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("1\r\n9600\r\n");
    }

    EditionResult edition(const QString &e, double nominal, const Desktop *desktop)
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
            // No server to measure offscreen: the -1 makes its CPU time NAN.
            r.offscreen = run(e, nominal, off, {}, -1);
            polling(e, r, off);
        }
        if (desktop && desktop->problem().isEmpty()) {
            for (bool bridge : {false, true}) {
                // Without a bus the run is left out, not made under a false name; xcbRun(true)
                // then finds nothing and the row shows n/a.
                if (bridge && !desktop->hasBus())
                    continue;
                const Display d = desktop->display(bridge);
                std::fprintf(stderr, "%s: %s: idle, polling\n", qPrintable(r.name),
                             qPrintable(d.name));
                r.xcb << run(e, nominal, d, desktop->pids(), desktop->serverPid());
            }
        }
        return r;
    }

    // The offscreen poll run again, the module's pseudo-terminal reached through ser2net
    // on loopback in raw mode: what the network line costs beside the serial one.
    Run throughSerialServer(const QString &e, double nominal)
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
            // Closed at the end of this block, before ser2net is started, as two listeners cannot
            // share the port.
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
        config.close();
        // Declared after the simulator and before the window, so at the end the window stops
        // first, then ser2net, then the pseudo-terminal it holds open.
        Child server(m_dir.path(), {});
        server.start(ser2net,
                     {"-n", "-c", yaml, "-P", m_dir.filePath(QStringLiteral("ser2net.pid"))}, true);
        // The output of ser2net goes to the null device, so there is no line to wait for; a fixed
        // second lets it open its port before the window connects.
        pause(1s);
        QProcessEnvironment environment = offscreen().env;
        environment.insert(QStringLiteral("CORVANE_COM1"),
                           QStringLiteral("tcp://127.0.0.1:%1").arg(port));
        Child child(m_dir.path(), environment);
        child.start(m_o.helper, {e, "quiet"});
        // Two arrivals show that the window is polling at its own pace. Returning here leaves
        // poll.requests at 0, which serialServerTable() reports as not run.
        if (!waitUntil([&] { return sim.arrivals().size() >= 2; }, 10s))
            return r;
        const size_t from = sim.arrivals().size();
        // ser2net is named as one of ours, so its work does not show up under other processes.
        CpuWindow cpu(child.pid(), {server.pid()}, 0);
        // Twice the nominal time and 5 s more: 180 requests at 250 ms may take 95 s instead of 45
        // before the run is cut off. A window that stops polling thus cannot hang the benchmark.
        const auto budget = std::chrono::milliseconds(int(m_o.pollRequests * nominal * 2) + 5000);
        waitUntil([&] { return sim.arrivals().size() >= from + size_t(m_o.pollRequests); }, budget);
        cpu.end();
        // The budget may have ended the wait early, so the CPU time is divided by the requests
        // that came, not by the number asked for.
        const size_t sent = sim.arrivals().size() - from;
        r.poll = cadence(sim.arrivals(), from, size_t(m_o.pollRequests), nominal);
        r.cpuPollPerMin = cpu.perMinute();
        r.cpuPerPollMs = sent ? cpu.seconds() * 1000 / double(sent) : NAN;
        r.othersPoll = cpu.othersCores();
        r.peakMb = statusKb(child.pid(), "VmHWM:") / 1024.0;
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
        // The reading window's display is not in play here, so the simulated values do not drift
        // as they do in the polling runs of the window.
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
        waitUntil([&] { return sim.arrivals().size() >= from + size_t(m_o.pollRequests); },
                  std::chrono::milliseconds(m_o.pollRequests * interval * 2 + 5000));
        // Ended before the figures are worked out, so that this work is not in the measured
        // stretch.
        cpu.end();
        const size_t sent = sim.arrivals().size() - from;
        r.poll = cadence(sim.arrivals(), from, size_t(m_o.pollRequests), interval);
        r.cpuPerMin = cpu.perMinute();
        r.cpuPerPollMs = sent ? cpu.seconds() * 1000 / double(sent) : NAN;
        r.others = cpu.othersCores();
        // More than one request means at least one interval. A run without any would otherwise
        // fill the comparison with n/a and still count as made.
        r.ran = r.poll.requests > 1;
        return r;
    }

private:
    void startup(const QString &e, EditionResult &r)
    {
        std::vector<double> times;
        // A fresh simulator and a fresh process each time, so that nothing carries over from one
        // start to the next but what the system itself caches.
        for (int i = 0; i < m_o.startups; ++i) {
            SimulatedModule sim;
            Child child(m_dir.path(), env(offscreen(), sim));
            // Taken before the process is created, so loading the program and its libraries is
            // part of the figure. The end is the helper's own stamp, so the 5 ms steps of
            // waitUntil do not add to it.
            const long long t0 = monotonicNs();
            child.start(m_o.helper, {e, "startup"});
            waitUntil([&] { return !child.values("exposed").isEmpty(); }, 10s);
            // A start that shows no window within 10 s is left out of the median and not counted
            // as 10 s. If none succeeds, the median is NAN.
            if (!child.values("exposed").isEmpty())
                times.push_back(double(child.values("exposed").first().toLongLong() - t0) / 1e6);
        }
        r.startupMedianMs = percentile(times, 50);
    }

    QProcessEnvironment env(const Display &d, const SimulatedModule &sim) const
    {
        QProcessEnvironment e = d.env;
        e.insert(QStringLiteral("CORVANE_COM1"), sim.device());
        return e;
    }

    // CPU while connected and idle, then the poll cadence and CPU while polling.
    Run run(const QString &e, double nominal, const Display &d, const QList<qint64> &ours,
            qint64 server)
    {
        Run r;
        r.edition = QStringLiteral("ormel_") + e;
        r.display = d.name;
        r.xcb = d.xcb;
        r.nominal = nominal;
        {
            // In a block of its own, so that the idle window and its module are gone before the
            // polling ones start and do not share the processor with them.
            SimulatedModule sim;
            Child child(m_dir.path(), env(d, sim));
            child.start(m_o.helper, {e, "idle"});
            waitUntil([&] { return !child.values("accessible").isEmpty(); }, 10s);
            r.bridge = child.values("accessible").value(0);
            // Lets the work of starting up die down, which would weigh heavily on an idle figure
            // this small.
            pause(1s);
            CpuWindow cpu(child.pid(), ours, server);
            pause(std::chrono::seconds(m_o.idleSeconds));
            cpu.end();
            r.cpuIdlePerMin = cpu.perMinute();
            r.othersIdle = cpu.othersCores();
        }
        // Declared before the child, so that the window ends first and does not lose its module
        // while it is still polling.
        SimulatedModule sim;
        sim.core().drifting = true;
        Child child(m_dir.path(), env(d, sim));
        child.start(m_o.helper, {e, "quiet"});
        if (!waitUntil([&] { return sim.arrivals().size() >= 2; }, 10s))
            return r;
        // Wait up to 3 s for the report on the bridge, so that the work leading up to it falls
        // before the counted stretch. The run goes on without it.
        waitUntil([&] { return !child.values("accessible").isEmpty(); }, 3s);
        const size_t from = sim.arrivals().size();
        CpuWindow cpu(child.pid(), ours, server);
        const auto budget = std::chrono::milliseconds(int(m_o.pollRequests * nominal * 2) + 5000);
        waitUntil([&] { return sim.arrivals().size() >= from + size_t(m_o.pollRequests); }, budget);
        cpu.end();
        const size_t sent = sim.arrivals().size() - from;
        r.poll = cadence(sim.arrivals(), from, size_t(m_o.pollRequests), nominal);
        r.cpuPollPerMin = cpu.perMinute();
        r.cpuPerPollMs = sent ? cpu.seconds() * 1000 / double(sent) : NAN;
        // Offscreen there is no X server, and the report prints a dash there.
        r.serverPerMin = d.xcb ? cpu.serverPerMinute() : NAN;
        r.othersPoll = cpu.othersCores();
        // The kernel's high-water mark for the whole life of the process, start-up included,
        // turned from kB into MB.
        r.peakMb = statusKb(child.pid(), "VmHWM:") / 1024.0;
        return r;
    }

    // Wire latency, the reply window and the soak, offscreen.
    void polling(const QString &e, EditionResult &r, const Display &d)
    {
        SimulatedModule sim;
        sim.core().drifting = true;
        // Unpaced, so that the reply delay is when the whole reply is there: the sweep
        // then finds the check window itself, not the window less the reply's line time.
        sim.pacing = false;
        // Holds the delay in force when each request arrived, one entry a request, so index i here
        // goes with index i of sim.arrivals().
        std::vector<int> delayOf;
        std::function<void()> onRequest = [] {};
        QObject::connect(&sim, &SimulatedModule::requestReceived, [&] {
            // The hook comes first, so a change it makes to the simulator is in place before the
            // delay is noted.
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
        pause(100ms);
        // Ticks and arrivals are paired by index, which needs the helper to print one tick line
        // for each request from the very first. The pause above lets the last lines come in.
        const QStringList ticks = child.values("tick");
        std::vector<double> wire;
        // Requests before from belong to the start and are skipped. The lower of the two counts is
        // the limit, as the last tick may not have its arrival yet, or the other way round.
        for (size_t i = from; i < std::min(size_t(ticks.size()), sim.arrivals().size()); ++i)
            wire.push_back(double(sim.arrivals()[i] - ticks[int(i)].toLongLong()) / 1e6);
        r.wireMedianMs = percentile(wire, 50);
        r.wireP99Ms = percentile(wire, 99);

        // The reply window: one request at each delay to settle, then the counted ones.
        for (int delay = 150; delay <= 170; delay += 2) {
            sim.replyDelay = std::chrono::milliseconds(delay);
            // The request at index size() is the one that settles the new delay, so counting
            // starts one later. With 200 arrivals and 6 a step, index 200 settles, 201 to 206 are
            // counted, and last is 207.
            const size_t first = sim.arrivals().size() + 1;
            const size_t last = first + size_t(m_o.sweepPerStep);
            // Waits for one request beyond the counted ones, 208 arrivals in the example, so that
            // the last counted reply has had its whole interval to be judged in. The pause then
            // brings in its status line.
            waitUntil([&] { return sim.arrivals().size() >= last + 1; },
                      std::chrono::milliseconds(int((m_o.sweepPerStep + 3) * r.nominal * 2)));
            pause(200ms);
            const QStringList statuses = child.values("status");
            int good = 0, total = 0;
            for (size_t j = first; j < last && j < size_t(statuses.size()); ++j) {
                // A request that arrived under another delay is left out, so total can be less
                // than sweepPerStep.
                if (delayOf[j] != delay)
                    continue;
                ++total;
                good += statuses[int(j)] == QLatin1String("good");
            }
            r.sweep.append({delay, {good, total}});
        }
        // With 6/6 at 158, 3/6 at 160 and 0/6 at 162, the results are 158 and 162. The first keeps
        // being replaced and so ends at the last fully good step; the second keeps its first
        // value. Steps without requests decide nothing.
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
        // The mode moves on with each request, not with time, so the four kinds of reply come in
        // equal shares whatever the poll interval. n and mix are held by reference.
        onRequest = [&] { sim.core().mode = mix[n++ % 4]; };
        // Each kind of reply has come up several times before the baseline is read, so what the
        // window allocates on first meeting an error does not count as growth.
        pause(5s);
        const double rss0 = statusKb(child.pid(), "VmRSS:");
        const long long s0 = monotonicNs();
        pause(std::chrono::seconds(m_o.soakSeconds));
        r.growthMb = (statusKb(child.pid(), "VmRSS:") - rss0) / 1024.0;
        // The high-water mark cannot be limited to the soak: it also takes in the start-up, the
        // latency run and the sweep of this same process.
        r.soakPeakMb = statusKb(child.pid(), "VmHWM:") / 1024.0;
        r.soakMinutes = double(monotonicNs() - s0) / 60e9;
        // n and mix go out of scope before child does, and child's destructor runs the event loop
        // while requests may still arrive. The hook that refers to them has to be gone by then.
        onRequest = [] {};
    }

    Options m_o;
    QTemporaryDir m_dir;
};

QString num(double v, int decimals = 2)
{
    // A figure that was not measured is printed as n/a, and does not look like a zero.
    return std::isnan(v) ? QStringLiteral("n/a") : QString::number(v, 'f', decimals);
}

QString verdict(bool ok)
{
    // Callers test with <=, >= or <, which are false for NAN, so a figure that was not measured
    // comes out as not holding its target.
    return ok ? QStringLiteral("yes") : QStringLiteral("**no**");
}

QString machine()
{
    QString cpu;
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            // The entry is repeated for each processor, so the first is enough. Where the kernel
            // gives no such line, the name stays empty.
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

struct Context {
    QString loadStart, loadEnd, desktop;
    double load1Start = 0, load1End = 0;
};

class Table
{
public:
    explicit Table(QString &out, const QList<EditionResult> &editions)
        : m_t(out), m_editions(editions)
    {
        m_t += QStringLiteral("| figure | target | ");
        for (const EditionResult &e : editions)
            m_t += e.name + QStringLiteral(" | holds | ");
        m_t += QStringLiteral("\n|---|---|");
        for (int i = 0; i < editions.size(); ++i)
            m_t += QStringLiteral("---|---|");
        m_t += QLatin1Char('\n');
    }
    // value is asked once for each edition, in the order of the header's columns, and gives the
    // text to show and whether the target holds.
    void row(const QString &figure, const QString &target,
             const std::function<QPair<QString, bool>(const EditionResult &)> &value)
    {
        m_t += QStringLiteral("| %1 | %2 |").arg(figure, target);
        for (const EditionResult &e : m_editions) {
            const auto [shown, ok] = value(e);
            m_t += QStringLiteral(" %1 | %2 |").arg(shown, verdict(ok));
        }
        m_t += QLatin1Char('\n');
    }

private:
    // Rows go straight into the caller's string, so nothing else may be added to it until the
    // table's last row is written. Both references have to outlive the table.
    QString &m_t;
    const QList<EditionResult> &m_editions;
};

// What only the offscreen runs measure: the reply window, wire latency, the soak, start-up.
void offscreenTable(QString &t, const QList<EditionResult> &editions, const Options &o)
{
    t += QStringLiteral("\n## Offscreen\n\n");
    Table off(t, editions);
    off.row("poll interval, mean (ms)", "within 0.1% of nominal", [](const EditionResult &e) {
        // The allowance grows with the interval: 0.333 ms either way at 333 ms, 0.25 ms at 250 ms.
        return qMakePair(num(e.offscreen.poll.meanMs, 3) +
                             QStringLiteral(" (nominal %1)").arg(e.nominal),
                         std::fabs(e.offscreen.poll.meanMs - e.nominal) <= e.nominal * 0.001);
    });
    off.row("poll interval, p99 deviation (ms)", "≤ 2", [](const EditionResult &e) {
        return qMakePair(num(e.offscreen.poll.p99DeviationMs, 3),
                         e.offscreen.poll.p99DeviationMs <= 2);
    });
    // A run that its time budget cut short still passes with half its requests, 90 of 180.
    off.row("requests measured", QStringLiteral("≥ %1").arg(o.pollRequests / 2),
            [&](const EditionResult &e) {
                return qMakePair(QString::number(e.offscreen.poll.requests),
                                 e.offscreen.poll.requests >= o.pollRequests / 2);
            });
    off.row("latest reply delay always good (ms)", "≥ 158", [](const EditionResult &e) {
        return qMakePair(QString::number(e.latestAlwaysGood), e.latestAlwaysGood >= 158);
    });
    off.row("earliest reply delay always bad (ms)", "≤ 162", [](const EditionResult &e) {
        // -1 means that no delay was bad throughout. It would pass the upper limit by itself,
        // hence the test for above 0.
        return qMakePair(QString::number(e.earliestAlwaysBad),
                         e.earliestAlwaysBad > 0 && e.earliestAlwaysBad <= 162);
    });
    off.row("tick to the request's last byte at the module, median (ms)", "< 1",
            [](const EditionResult &e) {
                return qMakePair(num(e.wireMedianMs, 3) +
                                     QStringLiteral(" (p99 %1)").arg(num(e.wireP99Ms, 3)),
                                 e.wireMedianMs < 1);
            });
    off.row("CPU polling (s per minute)", "≤ 0.3", [](const EditionResult &e) {
        return qMakePair(
            num(e.offscreen.cpuPollPerMin, 3) +
                QStringLiteral(" (%1 ms a poll)").arg(num(e.offscreen.cpuPerPollMs, 3)),
            e.offscreen.cpuPollPerMin <= 0.3);
    });
    off.row("CPU idle, connected (s per minute)", "≤ 0.05", [](const EditionResult &e) {
        return qMakePair(num(e.offscreen.cpuIdlePerMin, 3), e.offscreen.cpuIdlePerMin <= 0.05);
    });
    off.row("peak resident size over the soak (MB)", "≤ 60", [](const EditionResult &e) {
        return qMakePair(num(e.soakPeakMb, 1), e.soakPeakMb <= 60);
    });
    off.row("resident growth over the soak (MB)", "≤ 1", [](const EditionResult &e) {
        return qMakePair(num(e.growthMb, 2) +
                             QStringLiteral(" in %1 min").arg(num(e.soakMinutes, 1)),
                         e.growthMb <= 1);
    });
    off.row(QStringLiteral("start-up to first expose, median of %1 (ms)").arg(o.startups), "≤ 250",
            [](const EditionResult &e) {
                return qMakePair(num(e.startupMedianMs, 1), e.startupMedianMs <= 250);
            });
}

// How many replies were good at each reply delay.
void replyWindowTable(QString &t, const QList<EditionResult> &editions)
{
    t += QStringLiteral("\n## Reply window, offscreen\n\nGood replies / requests at each reply "
                        "delay:\n\n| delay (ms) |");
    for (const EditionResult &e : editions)
        t += QLatin1Char(' ') + e.name + QStringLiteral(" |");
    t += QStringLiteral("\n|---|");
    for (int i = 0; i < editions.size(); ++i)
        t += QStringLiteral("---|");
    t += QLatin1Char('\n');
    // The first edition's steps give the rows. If it has none, because its window never polled,
    // the table is left with its header alone.
    for (int s = 0; !editions.isEmpty() && s < editions.first().sweep.size(); ++s) {
        t += QStringLiteral("| %1 |").arg(editions.first().sweep[s].first);
        for (const EditionResult &e : editions) {
            // value() gives a default entry where this edition has fewer steps, so its cell reads
            // 0/0 and the columns stay in line.
            const auto &step = e.sweep.value(s);
            t += QStringLiteral(" %1/%2 |").arg(step.second.first).arg(step.second.second);
        }
        t += QLatin1Char('\n');
    }
}

QString report(const QList<EditionResult> &editions, const QList<PeerResult> &peers,
               const Options &o, const Context &c)
{
    QString t;
    t += QStringLiteral("# Benchmark\n\nMachine: %1  \nDate: %2  \nRequests per cadence run: "
                        "%3; idle: %4 s; reply window: %5 requests per step; soak: %6 s  \n")
             .arg(machine(), QDateTime::currentDateTimeUtc().toString(Qt::ISODate))
             .arg(o.pollRequests)
             .arg(o.idleSeconds)
             .arg(o.sweepPerStep)
             .arg(o.soakSeconds);
    t += QStringLiteral("Load average (1, 5, 15 min): %1 at the start, %2 at the end\n\n")
             .arg(c.loadStart, c.loadEnd);
    // Either end of the benchmark is enough. The benchmark's own work is part of the load average
    // at the end.
    if (c.load1Start > 2 || c.load1End > 2)
        t += QStringLiteral("**The machine was busy (load average above 2): CPU figures and the "
                            "cadence read high; see the other processes' share in each "
                            "run.**\n\n");
    if (!c.desktop.isEmpty())
        t += QStringLiteral("**No X server runs: %1.**\n\n").arg(c.desktop);

    t += QStringLiteral("## On an X server (Xvfb with openbox, xcb)\n\n");
    auto xcbValue = [](const EditionResult &e, bool bridge,
                       const std::function<double(const Run &)> &f) {
        const Run *r = e.xcbRun(bridge);
        // A run that was not made gives NAN, so the row stays in the table with n/a and a failed
        // target.
        return r ? f(*r) : NAN;
    };
    Table xcb(t, editions);
    xcb.row("poll interval, mean (ms), bridge off", "within 0.1% of nominal",
            [&](const EditionResult &e) {
                const double m = xcbValue(e, false, [](const Run &r) { return r.poll.meanMs; });
                return qMakePair(num(m, 3) + QStringLiteral(" (nominal %1)").arg(e.nominal),
                                 std::fabs(m - e.nominal) <= e.nominal * 0.001);
            });
    xcb.row("poll interval, p99 deviation (ms), bridge off", "≤ 1", [&](const EditionResult &e) {
        const double p = xcbValue(e, false, [](const Run &r) { return r.poll.p99DeviationMs; });
        return qMakePair(num(p, 3), p <= 1);
    });
    xcb.row("CPU polling, bridge off (s per minute)", "≤ 0.15", [&](const EditionResult &e) {
        const double v = xcbValue(e, false, [](const Run &r) { return r.cpuPollPerMin; });
        const double p = xcbValue(e, false, [](const Run &r) { return r.cpuPerPollMs; });
        return qMakePair(num(v, 3) + QStringLiteral(" (%1 ms a poll)").arg(num(p, 3)), v <= 0.15);
    });
    xcb.row("CPU polling, bridge on (s per minute)", "≤ 0.30", [&](const EditionResult &e) {
        const double v = xcbValue(e, true, [](const Run &r) { return r.cpuPollPerMin; });
        const double p = xcbValue(e, true, [](const Run &r) { return r.cpuPerPollMs; });
        return qMakePair(num(v, 3) + QStringLiteral(" (%1 ms a poll)").arg(num(p, 3)), v <= 0.30);
    });
    xcb.row("CPU idle, connected, not polling, bridge off (s per minute)", "≤ 0.02",
            [&](const EditionResult &e) {
                const double v = xcbValue(e, false, [](const Run &r) { return r.cpuIdlePerMin; });
                return qMakePair(num(v, 3), v <= 0.02);
            });
    // Unlike the rows above, this takes in the offscreen runs and the soak as well, where they
    // were made.
    xcb.row("peak resident size (MB), largest of all runs", "≤ 40",
            [](const EditionResult &e) { return qMakePair(num(e.peakMb(), 1), e.peakMb() <= 40); });

    // Only what was measured: --xcb-only leaves the offscreen runs out.
    const auto runsOf = [&o](const EditionResult &e) {
        QList<Run> runs;
        if (!o.xcbOnly)
            runs << e.offscreen;
        return runs << e.xcb;
    };
    if (!o.xcbOnly)
        offscreenTable(t, editions, o);

    t += QStringLiteral(
        "\n## Each run\n\nCPU is the window's process alone; the X server's is beside it. "
        "Other processes: the cores that the rest of the machine kept busy meanwhile (this "
        "benchmark with its simulator, the window, and the X server, window manager and buses "
        "that the benchmark started, not counted).\n\n| edition | display | bridge "
        "up | CPU polling (s per minute) | CPU a poll (ms) | poll mean (ms) | p99 deviation "
        "(ms) | CPU idle, connected (s per minute) | peak resident (MB) | X server CPU "
        "polling (s per minute) | other processes, polling / idle (cores) |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const EditionResult &e : editions) {
        for (const Run &r : runsOf(e)) {
            t +=
                QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 | %10 | %11 / %12 |\n")
                    .arg(r.edition, r.display, r.bridge.isEmpty() ? QStringLiteral("?") : r.bridge,
                         num(r.cpuPollPerMin, 3), num(r.cpuPerPollMs, 3), num(r.poll.meanMs, 3),
                         num(r.poll.p99DeviationMs, 3), num(r.cpuIdlePerMin, 3), num(r.peakMb, 1))
                    .arg(r.xcb ? num(r.serverPerMin, 3) : QStringLiteral("-"), num(r.othersPoll, 2),
                         num(r.othersIdle, 2));
        }
    }

    if (!o.xcbOnly)
        replyWindowTable(t, editions);

    t += QStringLiteral(
        "\n## Side by side with mbpoll\n\nThe same simulator, in the same run; ratio: ours / "
        "mbpoll's at the same interval.\n\n| poller | display | interval (ms) | mean (ms) | p99 "
        "deviation (ms) | CPU (s per minute) | CPU a poll (ms) | mean ratio | p99 ratio | CPU "
        "ratio | other processes (cores) |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const PeerResult &p : peers) {
        // Keeps a row for the interval even without figures, and leaves out the window's rows that
        // would have been compared with it.
        if (!p.ran) {
            t += QStringLiteral("| mbpoll | | %1 | not run (mbpoll missing) | | | | | | | |\n")
                     .arg(p.interval);
            continue;
        }
        t += QStringLiteral("| mbpoll -l %1 | - | %1 | %2 | %3 | %4 | %5 | | | | %6 |\n")
                 .arg(p.interval)
                 .arg(num(p.poll.meanMs, 3), num(p.poll.p99DeviationMs, 3), num(p.cpuPerMin, 3),
                      num(p.cpuPerPollMs, 3), num(p.others, 2));
        for (const EditionResult &e : editions) {
            // Windows are set only against the mbpoll run at their own interval, so the nominal
            // intervals and those passed to mbpoll() in main have to agree.
            if (int(e.nominal) != p.interval)
                continue;
            for (const Run &r : runsOf(e)) {
                // The ratios are the window's figure over mbpoll's, so below 1 the window has the
                // lower one. If either figure is NAN, the ratio is printed as n/a.
                t += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 | %10 | %11 |\n")
                         .arg(e.name, r.display)
                         .arg(p.interval)
                         .arg(num(r.poll.meanMs, 3), num(r.poll.p99DeviationMs, 3),
                              num(r.cpuPollPerMin, 3), num(r.cpuPerPollMs, 3),
                              num(r.poll.meanMs / p.poll.meanMs, 4),
                              num(r.poll.p99DeviationMs / p.poll.p99DeviationMs, 3),
                              num(r.cpuPollPerMin / p.cpuPerMin, 3), num(r.othersPoll, 2));
            }
        }
    }
    return t;
}

// The window through ser2net beside the same window on the pseudo-terminal.
QString serialServerTable(const Run &pty, const Run &server)
{
    QString t =
        QStringLiteral(
            "\n## Through a serial server\n\nThe offscreen poll run of %1, and the same through "
            "ser2net in raw mode on loopback (tcp://127.0.0.1).\n\n| figure | target | pty | "
            "ser2net | holds |\n|---|---|---|---|---|\n")
            .arg(pty.edition);
    // Covers both early returns of throughSerialServer, where requests is 0, and a run with a
    // single request, which has no interval. The text tells a missing program from a line that
    // carried nothing.
    if (server.poll.requests < 2) {
        return t + QStringLiteral("| not run | | | %1 | |\n")
                       .arg(QStandardPaths::findExecutable(QStringLiteral("ser2net")).isEmpty()
                                ? QStringLiteral("ser2net missing")
                                : QStringLiteral("no request reached the module"));
    }
    // Appends to t by reference. Targets go through UTF-8 so that they may hold signs outside
    // Latin-1, as those of the other tables do.
    const auto row = [&t](const char *figure, const char *target, double a, double b, bool ok) {
        t += QStringLiteral("| %1 | %2 | %3 | %4 | %5 |\n")
                 .arg(QLatin1String(figure), QString::fromUtf8(target), num(a, 3), num(b, 3),
                      verdict(ok));
    };
    // The mean is the cadence itself; the spread and the CPU may only be no worse.
    row("poll interval, mean (ms)", "within 0.1 ms of the pty's", pty.poll.meanMs,
        server.poll.meanMs, std::fabs(server.poll.meanMs - pty.poll.meanMs) <= 0.1);
    row("poll interval, p99 deviation (ms)", "at most 0.1 ms above the pty's",
        pty.poll.p99DeviationMs, server.poll.p99DeviationMs,
        server.poll.p99DeviationMs <= pty.poll.p99DeviationMs + 0.1);
    // A relative limit, as the cost depends on the machine: with 1.5 ms a poll on the
    // pseudo-terminal, up to 1.8 ms passes.
    row("CPU a poll (ms)", "at most 20% above the pty's", pty.cpuPerPollMs, server.cpuPerPollMs,
        server.cpuPerPollMs <= 1.2 * pty.cpuPerPollMs);
    t += QStringLiteral("| CPU polling (s per minute) | | %1 | %2 | |\n"
                        "| other processes, polling (cores) | | %3 | %4 | |\n"
                        "| requests measured | | %5 | %6 | |\n")
             .arg(num(pty.cpuPollPerMin, 3), num(server.cpuPollPerMin, 3), num(pty.othersPoll, 2),
                  num(server.othersPoll, 2))
             .arg(pty.poll.requests)
             .arg(server.poll.requests);
    return t;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // In place before any child is started, so that an interrupt during the runs finds its
    // handler.
    const corvane::EndSignals end({SIGINT, SIGTERM});
    QObject::connect(&end, &corvane::EndSignals::endRequested, [] {
        // Newest first: the window before the X server it draws on.
        const std::vector<Child *> running = children();
        for (auto it = running.rbegin(); it != running.rend(); ++it)
            (*it)->stop();
        std::fprintf(stderr, "interrupted\n");
        // std::exit does not destroy main's local objects, so Desktop and the children would not
        // be stopped by their destructors; the loop above has done it. The status is 128 plus
        // SIGINT's 2, for either signal.
        std::exit(130);
    });
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption quick("quick", "Short runs, to try the benchmark out.");
    const QCommandLineOption soak("soak", "Seconds of the soak (600).", "s");
    const QCommandLineOption out("out", "Where to write the table.", "file");
    const QCommandLineOption xcbOnly("xcb-only", "Only the runs on the X server, of the "
                                                 "editions given (e, c; both by default).");
    parser.addOptions({quick, soak, out, xcbOnly});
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
    // Read after the quick settings, so that it wins over them: --quick --soak 120 makes short
    // runs with a soak of 120 s.
    if (parser.isSet(soak))
        o.soakSeconds = parser.value(soak).toInt();
    o.xcbOnly = parser.isSet(xcbOnly);
    const QStringList only = parser.positionalArguments();
    // Naming no edition means both.
    const auto wanted = [&](const char *e) { return only.isEmpty() || only.contains(e); };
    o.helper = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("drivewindow"));

    Context c;
    // Taken before anything is started, so it shows what else the machine was doing.
    c.loadStart = loadAverage();
    c.load1Start = loadAverage1();
    // Declared outside the block below, so the directory is still there while the desktop's
    // processes, which run in it, are being stopped.
    QTemporaryDir scratch;
    Bench bench(o);
    QList<EditionResult> editions;
    QList<PeerResult> peers;
    std::optional<Run> serverRun;
    {
        std::fprintf(stderr, "X server, window manager, accessibility bus\n");
        // Lives only in this block: the X server, window manager and buses are stopped before the
        // report is written. The problem text is copied out for that reason.
        Desktop desktop(scratch.path());
        c.desktop = desktop.problem();
        // The second argument is the poll interval in ms that the edition is held to; it sets the
        // targets, the time budgets and the pairing with mbpoll.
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
    c.loadEnd = loadAverage();
    c.load1End = loadAverage1();
    QString table = report(editions, peers, o, c);
    // serverRun is made only when edition c was run, and c is added after e, so the last entry is
    // the c run it has to be compared with.
    if (serverRun && !editions.isEmpty())
        table += serialServerTable(editions.last().offscreen, *serverRun);
    // The table alone goes to standard output, while progress goes to standard error, so the
    // output can be redirected into a file as it is.
    std::printf("%s", qPrintable(table));
    const QString path = parser.value(out);
    if (!path.isEmpty()) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(table.toUtf8());
    }
    return 0;
}
