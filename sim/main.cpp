// A simulated voltage, current and temperature module on a pseudo-terminal.
#include "bus.h"
#include "master.h"
#include "modbus/addresslist.h"
#include "modbus/number.h"
#include "simulatedmodule.h"
#include "tap.h"
#include "tcpbridge.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <climits>
#include <csignal>
#include <cstdio>

using namespace corvane;
using namespace corvane::sim;

namespace {

// A number as the simulator has always taken one: blanks and a sign allowed, as toInt() has it.
std::optional<int> intOption(const QString &text, int low, int high)
{
    return modbus::readWhole<int>(text, {.low = double(low),
                                         .high = double(high),
                                         .blanks = modbus::Blanks::AsciiAround,
                                         .sign = true});
}

// The modules the options name, at the addresses the program can ask (1 to 254); null,
// said on standard error, when they do not read.
std::unique_ptr<ModuleBus> modulesOf(const QString &addresses, const QString &modes)
{
    const std::optional<std::vector<int>> list =
        modbus::parseAddressList(addresses, 1, meter::kHighestAddress);
    const std::optional<ModeList> m = parseModeList(modes);
    if (!list) {
        std::fprintf(stderr,
                     "corvane_sim: --address %s: give an address from 1 to %d, or a list of "
                     "them such as 1,3,7-12\n",
                     qPrintable(addresses), meter::kHighestAddress);
        return nullptr;
    }
    if (!m) {
        std::fprintf(stderr,
                     "corvane_sim: --mode %s: give one of the modes, or ADDRESS=MODE with an "
                     "address from 1 to %d; see --help\n",
                     qPrintable(modes), meter::kHighestAddress);
        return nullptr;
    }
    auto bus = std::make_unique<ModuleBus>(*list);
    bus->setModes(*m);
    return bus;
}

// Says once per line setting why the module may keep quiet.
void sayWhenMisheard(SimulatedModule &module, QObject &context)
{
    QObject::connect(&module, &SimulatedModule::misheard, &context,
                     [&module, last = std::optional<LineSettings>()]() mutable {
                         const std::optional<LineSettings> sent = module.masterLine();
                         if (!sent || sent == last)
                             return;
                         last = sent;
                         std::fprintf(stderr, "corvane_sim: the line is at %s, the module at %s\n",
                                      qPrintable(lineSettingsText(*sent)),
                                      qPrintable(lineSettingsText(module.line)));
                     });
}

// Ends cleanly on SIGTERM, SIGINT and SIGHUP.
void endOnSignals(QCoreApplication &app)
{
    static int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        std::signal(sig, [](int) { [[maybe_unused]] auto r = ::write(pipeFds[1], "x", 1); });
    auto *n = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, &app);
    QObject::connect(n, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
}

// The master's plan from the options: "03,04" functions, interval and faults every N.
std::optional<MasterPlan> masterPlan(const QString &functions, const QStringList &numbers,
                                     const std::vector<int> &addresses, const LineSettings &line)
{
    MasterPlan plan;
    plan.addresses = addresses;
    plan.line = line;
    plan.functions.clear();
    for (const QString &f : functions.split(QLatin1Char(','))) {
        bool ok = false;
        const uint v = f.trimmed().toUInt(&ok, 16);
        if (!ok || !QList<uint>{0x01, 0x03, 0x04, 0x06, 0x10}.contains(v))
            return std::nullopt;
        plan.functions.push_back(quint8(v));
    }
    std::vector<int> n;
    for (const QString &text : numbers) {
        const std::optional<int> v = intOption(text, 0, INT_MAX);
        if (!v)
            return std::nullopt;
        n.push_back(*v);
    }
    plan.intervalNs = qint64(n[0]) * 1000000;
    plan.noiseEvery = n[1];
    plan.secondMasterEvery = n[2];
    plan.collisionEvery = n[3];
    return plan;
}

// A master polls the modules on a tap, a thousand exchanges at a time, until ended.
int playTap(QCoreApplication &app, MasterPlan plan, ModuleBus &bus, qint64 pieceNs)
{
    constexpr int kBatch = 1000;
    BusTap tap;
    if (!tap.isValid()) {
        std::fprintf(stderr, "corvane_sim: no pseudo-terminal\n");
        return 1;
    }
    tap.pieceNs = pieceNs;
    tap.busLine = plan.line;
    std::printf("%s\n", qPrintable(tap.device()));
    std::fflush(stdout);
    const auto next = [&] {
        tap.play(onTheWire(planBus(plan, bus, kBatch), plan.line));
        ++plan.seed;
    };
    QObject::connect(&tap, &BusTap::finished, &app, next, Qt::QueuedConnection);
    next();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Acts as the measuring module on a pseudo-terminal and prints its device "
                       "path; hand it to the program as CORVANE_COM1."));
    parser.addHelpOption();
    const QCommandLineOption address(
        {"a", "address"},
        QStringLiteral("Slave address (1 to %1), or a list such as 1,3,7-12: one module an "
                       "address, all on the one line.")
            .arg(meter::kHighestAddress),
        "list", "1");
    const QCommandLineOption mode(
        {"m", "mode"},
        QStringLiteral("How to answer: %1; for some modules of a list, ADDRESS=MODE, as "
                       "5=silent,7=bad-crc.")
            .arg(modeNames()),
        "mode", "normal");
    const QCommandLineOption turnaround(
        "turnaround",
        "Milliseconds the module takes to answer, after the silence that ends "
        "the request.",
        "ms", "2");
    const QCommandLineOption delay(
        {"d", "delay"}, "Milliseconds before every reply, after the request ended.", "ms", "0");
    const QCommandLineOption late("late-delay", "Milliseconds a late reply waits.", "ms", "200");
    const QCommandLineOption quietBroadcast(
        "silent-broadcast", "Apply an address write to address 0 without answering it.");
    const QCommandLineOption baud({"b", "baud"},
                                  "The module's baud rate; at another one it hears only noise.",
                                  "baud", "9600");
    const QCommandLineOption noPacing(
        "no-pacing", "Answer at once, the reply in one piece, instead of at the line's pace.");
    const QCommandLineOption logRequests(
        "log-requests", "After the device, print each request heard, one a line in hexadecimal.");
    const QCommandLineOption tcp(
        "tcp",
        "Also offer the line on this TCP port, raw, as a serial server does: print its "
        "tcp://ADDRESS:PORT after the device's line. 0: a free port.",
        "port");
    const QCommandLineOption listen(
        "listen", "The address --tcp listens at. Default 127.0.0.1, this machine only.", "address",
        "127.0.0.1");
    parser.addOptions({address, mode, turnaround, delay, late, quietBroadcast, baud, noPacing,
                       logRequests, tcp, listen});
    const QCommandLineOption parity(
        "parity", "The module's parity, N, E or O (8 data bits); at another it stays silent.",
        "N|E|O", "N");
    const QCommandLineOption stop(
        "stop",
        "The module's stop bits, 1 or 2; as a UART does, it checks only the first of what it "
        "hears.",
        "1|2", "1");
    const QCommandLineOption echo("echo", "Hand every request straight back before its reply, "
                                          "as an RS-485 adapter that hears itself does.");
    parser.addOptions({parity, stop, echo});
    const QCommandLineOption tap(
        "tap",
        "Instead of a module on the device: a master polling the modules of --address with "
        "these functions (01, 03, 04, 06, 10, as 03,04), and a tap on which every byte of the "
        "bus comes at its time; the tap's device is printed. Nothing written to it is sent.",
        "functions");
    const QCommandLineOption interval(
        "interval", "With --tap: milliseconds from one request to the next; 0 back to back.", "ms",
        "0");
    const QCommandLineOption faults(
        "faults",
        "With --tap: NOISE,SECOND,COLLISION: a burst of noise, a second master's request, a "
        "collision every so many exchanges; 0 never.",
        "n,n,n", "0,0,0");
    const QCommandLineOption pieces(
        "pieces",
        "With --tap: bytes handed over every so many milliseconds, as an adapter's "
        "latency timer does; 0 each at its time.",
        "ms", "0");
    parser.addOptions({tap, interval, faults, pieces});
    parser.process(app);

    const std::unique_ptr<ModuleBus> bus = modulesOf(parser.value(address), parser.value(mode));
    if (!bus)
        return 2;
    const std::optional<int> d = intOption(parser.value(delay), 0, INT_MAX);
    const std::optional<int> l = intOption(parser.value(late), 0, INT_MAX);
    const std::optional<int> b = intOption(parser.value(baud), 50, 4000000);
    const std::optional<int> t = intOption(parser.value(turnaround), 0, INT_MAX);
    const std::optional<int> tcpPort =
        parser.isSet(tcp) ? intOption(parser.value(tcp), 0, 65535) : std::optional(0);
    const QHostAddress listenAddress(parser.value(listen));
    if (!d || !l || !b || !t || !tcpPort || listenAddress.isNull()) {
        std::fprintf(stderr, "corvane_sim: bad option; see --help\n");
        return 2;
    }

    SimulatedModule module;
    if (!module.isValid()) {
        std::fprintf(stderr, "corvane_sim: no pseudo-terminal\n");
        return 1;
    }
    for (ModuleCore &core : bus->modules())
        core.answerBroadcast = !parser.isSet(quietBroadcast);
    if (bus->modules().size() == 1)
        module.core() = bus->modules().front();
    else
        module.bus = bus.get();
    module.replyDelay = std::chrono::milliseconds(*t + *d);
    module.lateDelay = std::chrono::milliseconds(*l);
    module.line.baud = *b;
    module.pacing = !parser.isSet(noPacing);
    const QString parityLetter = parser.value(parity).toUpper();
    const QString stopBits = parser.value(stop);
    if (!QStringList{"N", "E", "O"}.contains(parityLetter) ||
        !QStringList{"1", "2"}.contains(stopBits)) {
        std::fprintf(stderr, "corvane_sim: bad option; see --help\n");
        return 2;
    }
    module.line.parity = *parseParity(parityLetter);
    module.line.stopBits = *parseStopBits(stopBits);
    module.echo = parser.isSet(echo);
    if (parser.isSet(tap)) {
        const QStringList counts = parser.value(faults).split(QLatin1Char(','));
        const std::optional<int> piecesMs = intOption(parser.value(pieces), 0, 1000);
        const std::optional<MasterPlan> plan =
            counts.size() == 3
                ? masterPlan(
                      parser.value(tap), QStringList{parser.value(interval)} + counts,
                      *modbus::parseAddressList(parser.value(address), 1, meter::kHighestAddress),
                      module.line)
                : std::nullopt;
        if (!plan || !piecesMs) {
            std::fprintf(stderr, "corvane_sim: bad option; see --help\n");
            return 2;
        }
        endOnSignals(app);
        return playTap(app, *plan, *bus, qint64(*piecesMs) * 1000000);
    }

    sayWhenMisheard(module, app);
    // From the moment the device is known.
    endOnSignals(app);
    std::unique_ptr<TcpBridge> bridge;
    if (parser.isSet(tcp)) {
        bridge = std::make_unique<TcpBridge>(module.device(), module.line);
        if (!bridge->listen(listenAddress, quint16(*tcpPort))) {
            std::fprintf(stderr, "corvane_sim: cannot listen at %s port %d: %s\n",
                         qPrintable(listenAddress.toString()), *tcpPort,
                         qPrintable(bridge->errorString()));
            return 1;
        }
    }
    std::printf("%s\n", qPrintable(module.device()));
    if (bridge)
        std::printf("%s\n", qPrintable(bridge->url()));
    std::fflush(stdout);
    if (parser.isSet(logRequests)) {
        QObject::connect(&module, &SimulatedModule::requestReceived, &app,
                         [](const QByteArray &request) {
                             std::printf("%s\n", request.toHex(' ').toUpper().constData());
                             std::fflush(stdout);
                         });
    }

    return app.exec();
}
