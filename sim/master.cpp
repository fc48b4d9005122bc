// A simulated master polling the simulated modules of a bus, and what the bus carries.
#include "master.h"

#include "modbus/linetime.h"
#include "modbus/meter.h"

#include <algorithm>

namespace corvane::sim {

namespace {

constexpr quint8 kReadCoils = 0x01;
constexpr quint8 kReadInput = 0x04;
constexpr quint8 kWriteRegisters = 0x10;
// The second master asks an address no module of the bus has, then a module that answers.
constexpr quint8 kNobody = 247;

// The two writes give the module the address it already has, so later requests still find it. A
// function not named here becomes the ordinary read.
QByteArray requestFor(int address, quint8 function)
{
    const quint8 a = quint8(address);
    switch (function) {
    case kReadCoils:
    case kReadInput: {
        // The read requests share one layout, so only the function byte is replaced. That spoils
        // the CRC, which is computed again; the number passed is the index of the last byte before
        // it: 5 for 6 bytes here, 8 for the 9 bytes below.
        QByteArray r = modbus::readHoldingRegisters(a, 0, meter::kRegisterCount);
        r[1] = char(function);
        return modbus::withCrc(r, 5);
    }
    case modbus::kWriteSingleRegister:
        return modbus::writeSingleRegister(a, meter::kAddressRegister, a);
    case kWriteRegisters: {
        QByteArray r;
        // One register from register 0: start 0x0000, count 0x0001, 2 bytes of data, then the
        // address as the value.
        for (int v : {address, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, address})
            r.append(char(v));
        return modbus::withCrc(r, quint8(r.size() - 1));
    }
    default:
        return meter::readRequest(a);
    }
}

// What the reply that went out is, read from its bytes; late by the module's way.
QString verdictOf(const QByteArray &request, const QByteArray &reply, Mode mode)
{
    // The order decides which word wins: a late reply with a broken CRC is "crc", and a late
    // exception is "late". Empty replies have to go first, since bytes are indexed further down.
    if (reply.isEmpty())
        return QStringLiteral("no-reply");
    if (!modbus::crcMatches(reply))
        return QStringLiteral("crc");
    if (mode == Mode::Late)
        return QStringLiteral("late");
    if (reply[0] != request[0])
        return QStringLiteral("address");
    if (quint8(reply[1]) & modbus::kExceptionBit)
        return QStringLiteral("exception-%1").arg(quint8(reply[2]), 2, 16, QLatin1Char('0'));
    return QStringLiteral("good");
}

// Lays out the traffic on a clock of nanoseconds that starts at 0. Each exchange method takes the
// time it starts, records what is sent and returns when the next may start; run() passes that time
// along. The plan and the bus are held by reference and must outlive the planner. The random
// numbers start from the plan's seed, so a plan repeats its noise.
class Planner
{
public:
    Planner(const MasterPlan &plan, ModuleBus &bus)
        : m_plan(plan), m_bus(bus), m_random(plan.seed), m_charNs(characterNs(plan.line)),
          m_silentNs(silentNs(plan.line))
    {}
    BusRecord run(int exchanges);

private:
    qint64 wire(const QByteArray &bytes) const { return wireNs(int(bytes.size()), m_plan.line); }
    void send(qint64 at, const QByteArray &bytes) { m_record.sent.push_back({at, bytes}); }
    qint64 poll(qint64 t, int address, quint8 function, int n);
    qint64 secondMaster(qint64 t);
    qint64 collision(qint64 t);
    qint64 noise(qint64 t);

    const MasterPlan &m_plan;
    ModuleBus &m_bus;
    std::mt19937 m_random;
    qint64 m_charNs, m_silentNs;
    BusRecord m_record;
};

// One request and its answer; when the next request may start.
qint64 Planner::poll(qint64 t, int address, quint8 function, int n)
{
    const QByteArray request = requestFor(address, function);
    send(t, request);
    const qint64 heard = t + wire(request);
    ModuleCore *module = m_bus.module(address);
    const QByteArray reply = module ? module->handle(request) : QByteArray();
    const Mode mode = module ? module->mode : Mode::Silent;
    m_record.exchanges.push_back({request, reply, verdictOf(request, reply, mode)});
    // The request is one frame; the reply counts as another only when its CRC holds.
    m_record.frames += 1 + int(modbus::crcMatches(reply));
    if (reply.isEmpty())
        return heard + m_plan.timeoutNs;
    // The module is not null here: without one the reply was empty and the method has returned.
    const qint64 begins = heard + m_silentNs + (mode == Mode::Late ? m_plan.lateNs : 0) +
                          std::chrono::nanoseconds(module->ownDelay).count();
    send(begins, reply);
    qint64 next = begins + wire(reply) + m_silentNs;
    // With noiseEvery = 5, noise follows polls 4, 9, 14 and so on, but not a poll that got no
    // reply, which returned above.
    if (m_plan.noiseEvery > 0 && n % m_plan.noiseEvery == m_plan.noiseEvery - 1)
        next = noise(next);
    return next;
}

// While the first master waits on a silent address, the second asks a module that answers.
qint64 Planner::secondMaster(qint64 t)
{
    const QByteArray silent = requestFor(kNobody, modbus::kReadHoldingRegisters);
    send(t, silent);
    m_record.exchanges.push_back({silent, {}, QStringLiteral("second-master no-reply")});
    ++m_record.frames;
    // Does not wait out the first master's timeout: only the closing silence and two characters
    // more.
    const qint64 other = t + wire(silent) + m_silentNs + 2 * m_charNs;
    return poll(other, m_plan.addresses.front(), modbus::kReadHoldingRegisters, 0);
}

// The second master's request over the middle of a reply: both are spoilt.
qint64 Planner::collision(qint64 t)
{
    const int address = m_plan.addresses.front();
    const QByteArray request = requestFor(address, modbus::kReadHoldingRegisters);
    ModuleCore *module = m_bus.module(address);
    const QByteArray reply = module ? module->handle(request) : QByteArray();
    send(t, request);
    // Only the request counts as a frame; the two transmissions that overlap do not.
    ++m_record.frames;
    const qint64 begins = t + wire(request) + m_silentNs;
    send(begins, reply);
    const QByteArray other = requestFor(kNobody, modbus::kReadHoldingRegisters);
    // Starts halfway through the reply, so onTheWire finds the two overlapping and mixes them.
    send(begins + wire(reply) / 2, other);
    m_record.exchanges.push_back({request, reply, QStringLiteral("collision crc")});
    return begins + wire(reply) / 2 + wire(other) + m_plan.timeoutNs;
}

qint64 Planner::noise(qint64 t)
{
    QByteArray bytes;
    std::uniform_int_distribution<int> any(0, 255);
    for (int i = 0; i < m_plan.noiseBytes; ++i)
        bytes.append(char(any(m_random)));
    send(t, bytes);
    m_record.noiseBytes += int(bytes.size());
    return t + wire(bytes) + m_silentNs;
}

BusRecord Planner::run(int exchanges)
{
    qint64 t = 0;
    // For k = 4, true at n = 3, 7, 11; a k of 0 turns the event off and is kept out of the
    // division.
    const auto every = [](int n, int k) { return k > 0 && n % k == k - 1; };
    for (int n = 0; n < exchanges; ++n) {
        // Addresses change fastest, and the function moves on after a full round: with 3
        // addresses, n = 0 to 2 use the first function and 3 to 5 the second. Neither list may be
        // empty, as its size is a divisor.
        const int address = m_plan.addresses[size_t(n) % m_plan.addresses.size()];
        const quint8 function =
            m_plan.functions[size_t(n / m_plan.addresses.size()) % m_plan.functions.size()];
        qint64 next;
        // When both events fall on the same n, the second master goes first and the collision is
        // left out.
        if (every(n, m_plan.secondMasterEvery))
            next = secondMaster(t);
        else if (every(n, m_plan.collisionEvery))
            next = collision(t);
        else
            next = poll(t, address, function, n);
        // The interval runs from start to start and is a minimum: at 100 ms, an exchange that
        // takes 130 ms is followed at 130, not at 200.
        t = m_plan.intervalNs > 0 ? std::max(next, t + m_plan.intervalNs) : next;
    }
    m_record.endNs = t;
    // Moves the record out, so a planner serves for one run.
    return std::move(m_record);
}

} // namespace

// The bus's modules really handle the requests, so a run may change their state.
BusRecord planBus(const MasterPlan &plan, ModuleBus &bus, int exchanges)
{
    return Planner(plan, bus).run(exchanges);
}

// Transmissions that overlap are heard together, bit by bit; the others byte by byte.
std::vector<HeardByte> onTheWire(const BusRecord &record, const LineSettings &line)
{
    std::vector<HeardByte> out;
    const qint64 charNs = characterNs(line);
    const auto endOf = [&](const Transmission &t) { return t.start + t.bytes.size() * charNs; };
    const auto &sent = record.sent;
    // Relies on transmissions being in order of their start, as the planner records them. A group
    // grows as long as the next one starts before the latest end so far: 0 to 10, 5 to 20 and 18
    // to 25 form one group, though the first and last never meet. One starting exactly at the end
    // begins a new group.
    for (size_t i = 0; i < sent.size();) {
        size_t j = i + 1;
        qint64 end = endOf(sent[i]);
        while (j < sent.size() && sent[j].start < end)
            end = std::max(end, endOf(sent[j++]));
        if (j == i + 1) {
            // A byte is stamped with the end of its last bit, hence k + 1.
            for (qsizetype k = 0; k < sent[i].bytes.size(); ++k)
                out.push_back({sent[i].start + (k + 1) * charNs, sent[i].bytes[k]});
        } else {
            const std::vector<Transmission> group(sent.begin() + qsizetype(i),
                                                  sent.begin() + qsizetype(j));
            const std::vector<HeardByte> mixed = hearTogether(group, line);
            out.insert(out.end(), mixed.begin(), mixed.end());
        }
        i = j;
    }
    return out;
}

} // namespace corvane::sim
