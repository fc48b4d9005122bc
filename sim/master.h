// A simulated master polling the simulated modules of a bus, and everything the bus then
// carries, in both directions, with its faults: the bytes on the wire at their times, and
// the simulator's own record of what each exchange was.
#pragma once

#include "bus.h"
#include "wire.h"

#include <QStringList>
#include <random>
#include <vector>

namespace corvane::sim {

struct MasterPlan {
    std::vector<int> addresses{1};
    // Each round of polls goes through them: 03 and 04 read the eight registers, 06 and 10
    // write the module's own address to register 0, 01 is refused with an exception.
    std::vector<quint8> functions{0x03};
    LineSettings line;
    qint64 intervalNs = 0;        // from one request's start to the next; 0: back to back
    qint64 timeoutNs = 100000000; // the master's wait for a reply that does not come
    qint64 lateNs = 200000000;    // a late module's delay
    // Faults every so many exchanges; 0: never. A burst of noise after the exchange; a
    // second master's request while the first waits on a module that keeps silent; a
    // second master's request over a reply.
    int noiseEvery = 0;
    int noiseBytes = 6;
    int secondMasterEvery = 0;
    int collisionEvery = 0;
    quint32 seed = 1;
};

// One exchange as the simulator made it: the request, the reply that went out (empty: none),
// and the word a listener should judge it by, as the traffic log's outcome words go, with
// second-master or collision before it.
struct MadeExchange {
    QByteArray request;
    QByteArray reply;
    QString verdict;
};

struct BusRecord {
    std::vector<Transmission> sent; // every transmission, in order of start
    std::vector<MadeExchange> exchanges;
    int noiseBytes = 0;
    int frames = 0; // sound frames that went out whole, not spoilt by a collision
    qint64 endNs = 0;
};

// The bus for so many exchanges of the master's (the second master's count too).
BusRecord planBus(const MasterPlan &plan, ModuleBus &bus, int exchanges);

// Every byte as a receiver on the bus has it, at its time (ns from the start).
std::vector<HeardByte> onTheWire(const BusRecord &record, const LineSettings &line);

} // namespace corvane::sim
