// The runs on a bus of simulated modules: the command-line tool and mbpoll reading thirty
// modules back to back, a late module among them, and the scan.
#include "bus.h"

#include "modbus/linetime.h"
#include "processes.h"
#include "sampling.h"
#include "sim/bus.h"
#include "sim/mbtcpgateway.h"
#include "sim/simulatedmodule.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

using namespace corvane::sim;
using namespace std::chrono_literals;

namespace corvane::bench {

namespace {

constexpr int kBits = 10; // N,8,1
constexpr int kRequestBytes = 8;
// Eight registers are 16 bytes; the address, function code, byte count and two CRC bytes make 21.
constexpr int kReplyBytes = 21;
constexpr auto kTurnaround = 2ms;
constexpr int kWarmUp = 30; // one round before the measured ones
constexpr int kLateModule = 15;
constexpr qint32 kScanBaud = 9600;
constexpr std::chrono::milliseconds kScanTimeout = 50ms;
const std::vector<int> kScanModules{17, 100, 200};
const QList<qint32> kScanBauds{9600, 4800, 115200};

// Nearest rank, on a copy so that the caller's order stays. Ten values at p 99 give ceil(9.9) - 1
// = 9, the largest; no values give NAN.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t i = size_t(std::ceil(p / 100.0 * double(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int a = from; a <= to; ++a)
        v.push_back(a);
    return v;
}

// The lines the tool printed, and those with a module's readings.
void countGood(PollerRun &r, const Child &child)
{
    static const QRegularExpression good(
        QStringLiteral("^\\S+ \\S+  address \\d+: \\d+\\.\\d\\dV"));
    r.shown = int(child.lines.size());
    r.good = int(std::count_if(child.lines.begin(), child.lines.end(),
                               [](const QString &l) { return good.match(l).hasMatch(); }));
}

PollerRun ours(const BusOptions &o, const QString &dir, qint32 baud, int requests)
{
    SimulatedBus line(range(1, 30), baud);
    Child child(dir, {});
    child.start(o.cli,
                {"read", "--port", line.sim.device(), "--baud", QString::number(baud), "--address",
                 "1-30", "--interval", "0", "--count", QString::number(requests + 2 * kWarmUp)});
    PollerRun r = measure(QStringLiteral("corvane read"), baud, child, line.sim, requests);
    waitUntil([&] { return !child.running(); }, 10s);
    countGood(r, child);
    return r;
}

PollerRun mbpoll(const QString &dir, qint32 baud, int requests)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    PollerRun r;
    r.poller = QStringLiteral("mbpoll");
    r.baud = baud;
    // Without mbpoll installed the row goes back with its name and baud rate only, and the
    // benchmark carries on.
    if (program.isEmpty())
        return r;
    SimulatedBus line(range(1, 30), baud);
    Child child(dir, {});
    // Its fastest: -l is the pause after each module, and must be above 10 ms.
    child.start(program,
                {"-m", "rtu", "-b", QString::number(baud), "-P", "none", "-a", "1:30", "-r", "1",
                 "-c", "8", "-t", "4", "-l", "11", line.sim.device()},
                true);
    r = measure(QStringLiteral("mbpoll"), baud, child, line.sim, requests);
    // No count was given to mbpoll, so it has to be stopped; this comes after measure(), which
    // needs its process for the CPU time.
    child.stop();
    return r;
}

// The bus behind the simulator's Modbus TCP gateway, on 127.0.0.1 at a free port.
struct GatewayBus {
    GatewayBus(qint32 baud) : line(range(1, 30), baud), gateway(line.sim.device(), line.sim.line)
    {
        listening = gateway.listen(QHostAddress::LocalHost, 0);
    }
    SimulatedBus line;
    MbtcpGateway gateway;
    bool listening = false;
};

PollerRun oursThroughGateway(const BusOptions &o, const QString &dir, qint32 baud)
{
    GatewayBus g(baud);
    if (!g.listening)
        return {};
    Child child(dir, {});
    child.start(o.cli, {"read", "--port", g.gateway.url(), "--address", "1-30", "--interval", "0",
                        "--count", QString::number(o.requestsGateway + 2 * kWarmUp)});
    PollerRun r = measure(QStringLiteral("corvane read, mbtcp://"), baud, child, g.line.sim,
                          o.requestsGateway);
    waitUntil([&] { return !child.running(); }, 10s);
    countGood(r, child);
    return r;
}

PollerRun mbpollThroughGateway(const BusOptions &o, const QString &dir, qint32 baud)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    PollerRun r;
    r.poller = QStringLiteral("mbpoll -m tcp");
    r.baud = baud;
    GatewayBus g(baud);
    if (program.isEmpty() || !g.listening)
        return r;
    Child child(dir, {});
    const QString port = g.gateway.url().section(QLatin1Char(':'), -1);
    child.start(program,
                {"-m", "tcp", "-p", port, "-a", "1:30", "-r", "1", "-c", "8", "-t", "4", "-l", "11",
                 "127.0.0.1"},
                true);
    r = measure(QStringLiteral("mbpoll -m tcp"), baud, child, g.line.sim, o.requestsGateway);
    child.stop();
    return r;
}

// Every line of a CSV read of the bus: the late module's reply is named, as late or as a
// reply from its address to the next request, and no good line carries another module's
// readings. The modules answer on their own timing: the late reply lands
// where the address after the late module is asked and no module answers, since back to
// back it would talk over a later module's reply.
LateCheck late(const BusOptions &o, const QString &dir)
{
    LateCheck c;
    std::vector<int> modules = range(1, 30);
    std::erase(modules, kLateModule + 1);
    SimulatedBus line(modules, 9600);
    line.bus.module(kLateModule)->mode = Mode::Late;
    Child child(dir, {});
    child.start(o.cli, {"read", "--port", line.sim.device(), "--address", "1-30", "--interval", "0",
                        "--count", QString::number(o.lateRequests), "--csv"});
    if (!waitUntil([&] { return !child.running(); },
                   std::chrono::milliseconds(o.lateRequests * 200 + 10000)))
        return c;
    for (const QString &l : child.lines) {
        const QStringList f = l.split(QLatin1Char(','));
        bool ok = false;
        const int address = f.value(1).toInt(&ok);
        if (f.size() < 10 || !ok)
            continue; // the header
        ++c.lines;
        const QString outcome = f.value(5);
        // A reply that comes in the next address's window belongs to that request.
        if ((address == kLateModule && outcome == QLatin1String("late")) ||
            (address == kLateModule + 1 && outcome == QLatin1String("address")))
            ++c.lateNamed;
        if (outcome != QLatin1String("good"))
            continue;
        if (f.value(7) != QStringLiteral("%1.00").arg(address * 10))
            ++c.takenForNext;
        else if (address == kLateModule + 2)
            ++c.goodAfterLate;
    }
    c.ran = c.lines > 0;
    return c;
}

// The line's own time for a scan: an absent address takes the request and the time-out;
// a module, the request, the silence, its turnaround, its reply and the silence.
double scanLineSeconds()
{
    double ns = 0;
    for (qint32 baud : kScanBauds) {
        for (int a = 1; a <= 247; ++a) {
            // Modules answer at one baud rate only. Of the 247 x 3 = 741 requests 3 get a reply
            // and 738 time out, which is 36.9 s of waiting at 50 ms each.
            const bool there =
                baud == kScanBaud &&
                std::find(kScanModules.begin(), kScanModules.end(), a) != kScanModules.end();
            ns += double(wireNs(kRequestBytes, baud, kBits));
            ns += there ? double(2 * silentNs(baud, kBits) +
                                 std::chrono::nanoseconds(kTurnaround).count() +
                                 wireNs(kReplyBytes, baud, kBits))
                        : double(std::chrono::nanoseconds(kScanTimeout).count());
        }
    }
    return ns / 1e9;
}

ScanRun scan(const BusOptions &o, const QString &dir)
{
    ScanRun s;
    SimulatedBus line(kScanModules, kScanBaud);
    Child child(dir, {});
    // Taken before the start, so the measured seconds include launching the tool, which the line's
    // own time does not.
    const long long t0 = monotonicNs();
    child.start(o.cli, {"scan", "--all", "--port", line.sim.device()});
    if (!waitUntil([&] { return !child.running(); }, 180s))
        return s;
    s.seconds = double(monotonicNs() - t0) / 1e9;
    s.lineSeconds = scanLineSeconds();
    s.found = child.lines;
    s.expected = int(kScanModules.size());
    s.ran = true;
    return s;
}

} // namespace

SimulatedBus::SimulatedBus(const std::vector<int> &addresses, qint32 baud) : bus(addresses)
{
    for (ModuleCore &m : bus.modules()) {
        m.drifting = false;
        m.setRegister(0, quint16(m.address * 1000));
    }
    sim.bus = &bus;
    sim.line.baud = baud;
    sim.replyDelay = kTurnaround;
}

// Requests a second, CPU a request and the p99 from one request to the next, from the
// modules' side, over requests after the first round.
PollerRun measure(const QString &poller, qint32 baud, Child &child, const SimulatedModule &sim,
                  int requests)
{
    PollerRun r;
    r.poller = poller;
    r.baud = baud;
    // Each early return leaves ran unset, so the caller gets the poller and baud rate without
    // figures.
    if (!waitUntil([&] { return sim.arrivals().size() >= size_t(kWarmUp); }, 20s))
        return r;
    const size_t from = sim.arrivals().size();
    CpuWindow cpu(child.pid(), {}, 0);
    // Allows for five requests a second and ten seconds more: 600 requests get 130 s. Running out
    // is no failure in itself; whatever arrived by then is measured.
    const auto budget = std::chrono::milliseconds(qint64(requests * 1000 / 5 + 10000));
    waitUntil([&] { return sim.arrivals().size() >= from + size_t(requests); }, budget);
    cpu.end();
    const size_t to = sim.arrivals().size();
    // A rate needs two arrivals; with fewer the division below would have no interval.
    if (to < from + 2)
        return r;
    std::vector<double> gaps;
    // Starts at the second arrival of the window, so the gap reaching back into the warm-up is
    // left out.
    for (size_t i = from + 1; i < to; ++i)
        gaps.push_back(double(sim.arrivals()[i] - sim.arrivals()[i - 1]) / 1e6);
    r.requests = int(to - from);
    // Arrivals enclose one interval fewer than their number: 101 of them with 10 s from first to
    // last are 100 / 10 = 10 a second.
    r.perSecond =
        double(to - from - 1) * 1e9 / double(sim.arrivals()[to - 1] - sim.arrivals()[from]);
    r.cpuPerRequestMs = cpu.seconds() * 1000 / double(r.requests);
    r.p99Ms = percentile(gaps, 99);
    r.ran = true;
    return r;
}

// The most requests a second the line can carry if the poller adds no delay. At 9600 baud the 29
// bytes take 30.2 ms; with a 2 ms turnaround that keeps the limit below 31.1, and the two silences
// lower it further.
double lineLimit(qint32 baud, double turnaroundMs)
{
    const double ns =
        double(wireNs(kRequestBytes + kReplyBytes, baud, kBits) + 2 * silentNs(baud, kBits)) +
        turnaroundMs * 1e6;
    return 1e9 / ns;
}

BusResult busBench(const BusOptions &o)
{
    BusResult r;
    r.turnaroundMs = double(kTurnaround.count());
    QTemporaryDir dir;
    for (const auto &[baud, requests] :
         {std::pair{9600, o.requestsSlow}, std::pair{115200, o.requestsFast}}) {
        std::fprintf(stderr, "bus of 30 at %d baud: corvane read, mbpoll\n", baud);
        r.reads << ours(o, dir.path(), baud, requests) << mbpoll(dir.path(), baud, requests);
    }
    std::fprintf(stderr,
                 "bus of 30 at %d baud behind a Modbus TCP gateway: corvane read, "
                 "mbpoll -m tcp\n",
                 r.gatewayBaud);
    r.gateway << oursThroughGateway(o, dir.path(), r.gatewayBaud)
              << mbpollThroughGateway(o, dir.path(), r.gatewayBaud);
    std::fprintf(stderr, "bus with a late module\n");
    r.late = late(o, dir.path());
    std::fprintf(stderr, "scan of 247 addresses at 3 baud rates\n");
    r.scan = scan(o, dir.path());
    return r;
}

} // namespace corvane::bench
