// The simulator's master and tap from its command line.
#include "tapoptions.h"

#include "master.h"
#include "modbus/number.h"
#include "tap.h"

#include <climits>
#include <cstdio>

namespace corvane::sim {

namespace {

constexpr qint64 kNsPerMs = 1000000;
constexpr int kBatch = 1000;

// Empty when the text does not read as a whole number from 0 to INT_MAX, so the callers have no
// negative value to deal with.
std::optional<int> count(const QString &text)
{
    return modbus::readWhole<int>(text, {.low = 0, .high = double(INT_MAX)});
}

// The plan from the options: "03,04" functions, the interval and faults every so many.
std::optional<MasterPlan> planOf(const QCommandLineParser &parser, const TapOptions &o)
{
    MasterPlan plan;
    plan.functions.clear();
    for (const QString &f : parser.value(o.tap).split(QLatin1Char(','))) {
        bool ok = false;
        // Read as hexadecimal, so "10" is 0x10 (sixteen) and "3" passes as well as "03". An empty
        // entry, as in "03,,04", does not read and refuses the whole list.
        const uint v = f.trimmed().toUInt(&ok, 16);
        if (!ok || !QList<uint>{0x01, 0x03, 0x04, 0x06, 0x10}.contains(v))
            return std::nullopt;
        plan.functions.push_back(quint8(v));
    }
    const QStringList faults = parser.value(o.faults).split(QLatin1Char(','));
    const std::optional<int> interval = count(parser.value(o.interval));
    // All three numbers must be there: "0,50" is refused rather than filled up with a zero.
    if (faults.size() != 3 || !interval)
        return std::nullopt;
    std::vector<int> every;
    for (const QString &f : faults) {
        const std::optional<int> n = count(f);
        if (!n)
            return std::nullopt;
        every.push_back(*n);
    }
    // kNsPerMs is 64 bits wide, so the product is too: even INT_MAX milliseconds, about 2.1e15 ns,
    // fits.
    plan.intervalNs = *interval * kNsPerMs;
    // Taken by position: "0,50,0" asks for a second master every 50 exchanges, without noise or
    // collisions.
    plan.noiseEvery = every[0];
    plan.secondMasterEvery = every[1];
    plan.collisionEvery = every[2];
    return plan;
}

} // namespace

// The options are handed back so that values can be looked up later with the same objects. --tap
// has no default: left out, its value is empty and planOf() refuses it.
TapOptions addTapOptions(QCommandLineParser &parser)
{
    const TapOptions o{
        .tap = {"tap",
                "Instead of a module on the device: a master polling the modules of --address "
                "with these functions (01, 03, 04, 06, 10, as 03,04), and a tap on which every "
                "byte of the bus comes at its time; the tap's device is printed. Nothing "
                "written to it is sent.",
                "functions"},
        .interval = {"interval",
                     "With --tap: milliseconds from one request to the next; 0 back to back.", "ms",
                     "0"},
        .faults = {"faults",
                   "With --tap: NOISE,SECOND,COLLISION: a burst of noise, a second master's "
                   "request, a collision every so many exchanges; 0 never.",
                   "n,n,n", "0,0,0"},
        .pieces = {"pieces",
                   "With --tap: bytes handed over every so many milliseconds, as an adapter's "
                   "latency timer does; 0 each at its time.",
                   "ms", "0"},
    };
    parser.addOptions({o.tap, o.interval, o.faults, o.pieces});
    return o;
}

int playTap(QCoreApplication &app, const QCommandLineParser &parser, const TapOptions &o,
            ModuleBus &bus, const std::vector<int> &addresses, const LineSettings &line)
{
    std::optional<MasterPlan> plan = planOf(parser, o);
    const std::optional<int> pieces = count(parser.value(o.pieces));
    if (!plan || !pieces) {
        std::fprintf(stderr, "corvane_sim: bad option; see --help\n");
        return 2;
    }
    plan->addresses = addresses;
    plan->line = line;
    BusTap tap;
    if (!tap.isValid()) {
        std::fprintf(stderr, "corvane_sim: no pseudo-terminal\n");
        return 1;
    }
    tap.pieceNs = *pieces * kNsPerMs;
    tap.busLine = line;
    std::printf("%s\n", qPrintable(tap.device()));
    // Standard output to a pipe is buffered, and app.exec() below keeps running: without the
    // flush, a program waiting for the device's name might not get it.
    std::fflush(stdout);
    const auto next = [&] {
        tap.play(onTheWire(planBus(*plan, bus, kBatch), plan->line));
        ++plan->seed;
    };
    // Queued, because finished() is emitted inside deliver(), which play() itself calls: a direct
    // call would start the next batch before that deliver() has returned. Connected before the
    // first next(), so that an early finished() is not lost.
    QObject::connect(&tap, &BusTap::finished, &app, next, Qt::QueuedConnection);
    next();
    return app.exec();
}

} // namespace corvane::sim
