// The command-line tool on a bus of simulated modules, with mbpoll beside it on the same
// bus, and the scan of every address at three baud rates.
#pragma once

#include "processes.h"
#include "sim/bus.h"
#include "sim/simulatedmodule.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cmath>

namespace corvane::bench {

struct BusOptions {
    QString cli;                // the corvane program
    int requestsSlow = 600;     // at 9600 baud, about 25 s
    int requestsFast = 1800;    // at 115200 baud, about 15 s
    int requestsGateway = 1800; // through mbtcp:// at 115200 baud
    int lateRequests = 150;     // five rounds of thirty
};

// One poller reading every module of the bus in turn.
struct PollerRun {
    QString poller;
    qint32 baud = 0;
    int requests = 0; // measured
    double perSecond = NAN, cpuPerRequestMs = NAN, p99Ms = NAN;
    int good = -1; // replies the poller showed as good, of all it showed; -1: not counted
    int shown = 0;
    bool ran = false;
};

// One module answers after the time-out: whether its reply was ever taken for the next's.
struct LateCheck {
    int lines = 0;
    int lateNamed = 0;     // its reply told as late, or as from its address on the next
    int takenForNext = 0;  // good lines with another module's readings
    int goodAfterLate = 0; // the good lines of the module after the empty address
    bool ran = false;
};

struct ScanRun {
    double seconds = NAN, lineSeconds = NAN;
    QStringList found;
    int expected = 0;
    bool ran = false;
};

struct BusResult {
    int modules = 30;
    double turnaroundMs = 2;
    QList<PollerRun> reads; // ours, then mbpoll, at each baud rate
    // Through the simulator's Modbus TCP gateway in front of the bus: ours, then mbpoll.
    QList<PollerRun> gateway;
    qint32 gatewayBaud = 115200;
    LateCheck late;
    ScanRun scan;
};

// Modules a second the line allows: each takes the request, the silence, the module's
// turnaround, the reply and the silence again on the wire.
double lineLimit(qint32 baud, double turnaroundMs);

BusResult busBench(const BusOptions &o);

// Modules on one pseudo-terminal, each with readings that name it: a0.00 V at address a.
struct SimulatedBus {
    SimulatedBus(const std::vector<int> &addresses, qint32 baud);
    sim::ModuleBus bus;
    sim::SimulatedModule sim;
};

// Requests a second, CPU a request and the p99 from one request to the next, from the
// modules' side, over requests after the first round.
PollerRun measure(const QString &poller, qint32 baud, Child &child, const sim::SimulatedModule &sim,
                  int requests);
QString busReport(const BusResult &r, const BusOptions &o);

} // namespace corvane::bench
