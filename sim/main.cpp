// A simulated voltage, current and temperature module on a pseudo-terminal.
#include "bus.h"
#include "mbtcpgateway.h"
#include "modbus/addresslist.h"
#include "modbus/number.h"
#include "simulatedmodule.h"
#include "tapoptions.h"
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
    // Both texts are parsed before either is judged; when both are wrong, only the address is
    // reported.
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
    // The last setting reported lives inside the lambda, which is mutable so that it can change
    // between signals. A repeat of the same setting is not printed again, but going from one to
    // another and back prints three times. The module is captured by reference, and its own line
    // is read when the message is printed.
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
    // Static, because a signal handler is a plain function and its lambda can capture nothing.
    static int pipeFds[2];
    // Without a pipe the signals keep their default action, and the simulator still runs.
    if (::pipe(pipeFds) != 0)
        return;
    // A handler may call only async-signal-safe functions: write() is one, quit() is not. So the
    // handler just puts a byte in the pipe, and the event loop, woken by it, does the quitting.
    // The result is taken only to quiet the compiler; nothing could be done about a failure there.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        std::signal(sig, [](int) { [[maybe_unused]] auto r = ::write(pipeFds[1], "x", 1); });
    // The notifier is a child of app and goes with it. It works only once the event loop runs.
    auto *n = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, &app);
    QObject::connect(n, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
}

// The simulator's options, in the order --help lists them.
struct Options {
    // Kept together so that later code looks up values by the option object rather than by
    // repeating its name.
    QCommandLineOption address, mode, turnaround, delay, late, quietBroadcast, baud, noPacing,
        logRequests, tcp, mbtcp, listen, parity, stop, echo;
};

Options addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Acts as the measuring module on a pseudo-terminal and prints its device "
                       "path; hand it to the program as CORVANE_COM1."));
    parser.addHelpOption();
    parser.addVersionOption();
    // In each entry come the name or names, the description, then the value's name and its
    // default. Entries without a value's name are plain switches. --tcp and --mbtcp take a value
    // but have no default, so whether they were given is asked with isSet().
    const Options o{
        .address = {{"a", "address"},
                    QStringLiteral("Slave address (1 to %1), or a list such as 1,3,7-12: one "
                                   "module an address, all on the one line.")
                        .arg(meter::kHighestAddress),
                    "list",
                    "1"},
        .mode = {{"m", "mode"},
                 QStringLiteral("How to answer: %1; for some modules of a list, ADDRESS=MODE, as "
                                "5=silent,7=bad-crc.")
                     .arg(modeNames()),
                 "mode",
                 "normal"},
        .turnaround = {"turnaround",
                       "Milliseconds the module takes to answer, after the silence that ends "
                       "the request.",
                       "ms", "2"},
        .delay = {{"d", "delay"},
                  "Milliseconds before every reply, after the request ended.",
                  "ms",
                  "0"},
        .late = {"late-delay", "Milliseconds a late reply waits.", "ms", "200"},
        .quietBroadcast = {"silent-broadcast",
                           "Apply an address write to address 0 without answering it."},
        .baud = {{"b", "baud"},
                 "The module's baud rate; at another one it hears only noise.",
                 "baud",
                 "9600"},
        .noPacing = {"no-pacing",
                     "Answer at once, the reply in one piece, instead of at the line's pace."},
        .logRequests = {"log-requests",
                        "After the device, print each request heard, one a line in hexadecimal."},
        .tcp = {"tcp",
                "Also offer the line on this TCP port, raw, as a serial server does: print its "
                "tcp://ADDRESS:PORT after the device's line. 0: a free port.",
                "port"},
        .mbtcp = {"mbtcp",
                  "Also answer Modbus TCP on this port, as a gateway in front of the line "
                  "does: print its mbtcp://ADDRESS:PORT after the device's line (and --tcp's). "
                  "0: a free port.",
                  "port"},
        .listen = {"listen",
                   "The address --tcp and --mbtcp listen at. Default 127.0.0.1, this machine "
                   "only.",
                   "address", "127.0.0.1"},
        .parity = {"parity",
                   "The module's parity, N, E or O (8 data bits); at another it stays silent.",
                   "N|E|O", "N"},
        .stop = {"stop",
                 "The module's stop bits, 1 or 2; as a UART does, it checks only the first of "
                 "what it hears.",
                 "1|2", "1"},
        .echo = {"echo", "Hand every request straight back before its reply, "
                         "as an RS-485 adapter that hears itself does."},
    };
    // An option added to the struct must be listed here as well, or the parser does not know it.
    parser.addOptions({o.address, o.mode, o.turnaround, o.delay, o.late, o.quietBroadcast, o.baud,
                       o.noPacing, o.logRequests, o.tcp, o.mbtcp, o.listen, o.parity, o.stop,
                       o.echo});
    return o;
}

// The options' numbers; null, said on standard error, when one does not read.
struct Numbers {
    int delay, late, baud, turnaround, tcpPort, mbtcpPort;
    QHostAddress listen;
};

std::optional<Numbers> numbersOf(const QCommandLineParser &parser, const Options &o)
{
    // Defaults go through the same reading as typed values, so a default outside its range would
    // make every start fail.
    const std::optional<int> d = intOption(parser.value(o.delay), 0, INT_MAX);
    const std::optional<int> l = intOption(parser.value(o.late), 0, INT_MAX);
    const std::optional<int> b = intOption(parser.value(o.baud), 50, 4000000);
    const std::optional<int> t = intOption(parser.value(o.turnaround), 0, INT_MAX);
    // An absent option yields 0 rather than null, so that null below means only a text that did
    // not read. This 0 is not taken for "a free port", because main asks isSet() again before it
    // listens.
    const std::optional<int> tcpPort =
        parser.isSet(o.tcp) ? intOption(parser.value(o.tcp), 0, 65535) : std::optional(0);
    const std::optional<int> mbtcpPort =
        parser.isSet(o.mbtcp) ? intOption(parser.value(o.mbtcp), 0, 65535) : std::optional(0);
    // Takes a numeric address only; a host name is not looked up and leaves it null, which is
    // refused below.
    const QHostAddress listenAddress(parser.value(o.listen));
    if (!d || !l || !b || !t || !tcpPort || !mbtcpPort || listenAddress.isNull()) {
        std::fprintf(stderr, "corvane_sim: bad option; see --help\n");
        return std::nullopt;
    }
    return Numbers{*d, *l, *b, *t, *tcpPort, *mbtcpPort, listenAddress};
}

// The module as the options have it; false, said on standard error, when its parity or
// stop bits do not read.
bool setUp(SimulatedModule &module, ModuleBus &bus, const QCommandLineParser &parser,
           const Options &o, const Numbers &n)
{
    // Must come before the copy below: a single module is copied out of the bus, and a flag set on
    // the bus's module afterwards would not reach it.
    for (ModuleCore &core : bus.modules())
        core.answerBroadcast = !parser.isSet(o.quietBroadcast);
    // One module is copied into the simulated module's own core, and the bus is then not attached.
    // With several, the module keeps a pointer to the bus, which therefore has to outlive it.
    if (bus.modules().size() == 1)
        module.core() = bus.modules().front();
    else
        module.bus = &bus;
    module.replyDelay = std::chrono::milliseconds(n.turnaround + n.delay);
    module.lateDelay = std::chrono::milliseconds(n.late);
    module.line.baud = n.baud;
    module.pacing = !parser.isSet(o.noPacing);
    // Letters are taken in either case, so "e" is even parity; the check below compares capitals
    // only.
    const QString parityLetter = parser.value(o.parity).toUpper();
    const QString stopBits = parser.value(o.stop);
    // The two parsers' results are dereferenced below without a test, so anything outside these
    // lists has to be turned away here. By then part of the module is already set, which does no
    // harm because main ends on false.
    if (!QStringList{"N", "E", "O"}.contains(parityLetter) ||
        !QStringList{"1", "2"}.contains(stopBits)) {
        std::fprintf(stderr, "corvane_sim: bad option; see --help\n");
        return false;
    }
    module.line.parity = *parseParity(parityLetter);
    module.line.stopBits = *parseStopBits(stopBits);
    module.echo = parser.isSet(o.echo);
    return true;
}

// A port the line is offered on; false, said on standard error, when it cannot listen.
bool listenOn(TcpBridge &bridge, const QHostAddress &address, int port)
{
    // The port was read within 0 to 65535, so the narrowing keeps its value.
    if (bridge.listen(address, quint16(port)))
        return true;
    std::fprintf(stderr, "corvane_sim: cannot listen at %s port %d: %s\n",
                 qPrintable(address.toString()), port, qPrintable(bridge.errorString()));
    return false;
}

// Prints each request heard, one a line in hexadecimal.
void logRequests(SimulatedModule &module, QObject &context)
{
    // Bytes come out as capitals with blanks between, such as "01 03 00 00". Each line is flushed,
    // since output to a pipe or file is otherwise held back until a buffer fills.
    QObject::connect(&module, &SimulatedModule::requestReceived, &context,
                     [](const QByteArray &request) {
                         std::printf("%s\n", request.toHex(' ').toUpper().constData());
                         std::fflush(stdout);
                     });
}

} // namespace

// Options are settled first, then the pseudo-terminal is opened and set up, then the ports are
// opened, and only then is anything announced on standard output. The exit code tells the two
// kinds of failure apart: 2 for options that do not read, 1 for a terminal or port that cannot be
// had.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QCommandLineParser parser;
    const Options o = addOptions(parser);
    // Before parsing, so that the tap's options are known to the parser too.
    const TapOptions tap = addTapOptions(parser);
    // A wrong option ends with 2, as the other programs' do.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "corvane_sim: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    // Reads the arguments a second time. Alone, process() would end with 1 on an unknown option,
    // hence the parse() before it.
    parser.process(app); // --help and --version

    // Declared before the module and so destroyed after it, as the module may point to the bus.
    const std::unique_ptr<ModuleBus> bus = modulesOf(parser.value(o.address), parser.value(o.mode));
    if (!bus)
        return 2;
    const std::optional<Numbers> n = numbersOf(parser, o);
    if (!n)
        return 2;
    SimulatedModule module;
    if (!module.isValid()) {
        std::fprintf(stderr, "corvane_sim: no pseudo-terminal\n");
        return 1;
    }
    if (!setUp(module, *bus, parser, o, *n))
        return 2;

    // From the moment the device is known.
    endOnSignals(app);
    // A tap takes over the whole run: the ports are not opened, and the device and requests are
    // not printed from here. The address list can be dereferenced at once because modulesOf has
    // already parsed the same text with the same limits.
    if (parser.isSet(tap.tap))
        return playTap(
            app, parser, tap, *bus,
            *modbus::parseAddressList(parser.value(o.address), 1, meter::kHighestAddress),
            module.line);
    sayWhenMisheard(module, app);
    // Declared after the module whose device they open, so they are destroyed before it. The
    // gateway is held as a TcpBridge, which lets listenOn and the printing below treat both alike.
    std::unique_ptr<TcpBridge> bridge, gateway;
    if (parser.isSet(o.tcp)) {
        bridge = std::make_unique<TcpBridge>(module.device(), module.line);
        // Listening comes before the device is printed: when a port cannot be had, whoever reads
        // the output gets no device path at all.
        if (!listenOn(*bridge, n->listen, n->tcpPort))
            return 1;
    }
    if (parser.isSet(o.mbtcp)) {
        gateway = std::make_unique<MbtcpGateway>(module.device(), module.line);
        if (!listenOn(*gateway, n->listen, n->mbtcpPort))
            return 1;
    }
    // The order of the lines is what the help promises: the device, then --tcp's address, then
    // --mbtcp's.
    std::printf("%s\n", qPrintable(module.device()));
    // Goes through pointers because an initializer list would have to copy the unique_ptrs.
    for (const std::unique_ptr<TcpBridge> *b : {&bridge, &gateway}) {
        if (*b)
            std::printf("%s\n", qPrintable((*b)->url()));
    }
    // A program reading through a pipe waits for these lines, and exec() below does not return
    // until the end.
    std::fflush(stdout);
    // Connected after the lines above are out, so no request can be printed ahead of the device.
    if (parser.isSet(o.logRequests))
        logRequests(module, app);
    return app.exec();
}
