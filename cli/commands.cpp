#include "commands.h"

#include "cli/timeoutlimits.h"
#include "monitor/monitormain.h"
#include "plot/plotcommand.h"

namespace corvane::cli {

namespace {

constexpr CommandRow kCommands[] = {
    {.name = "scan",
     .synopsis = "[--port P] [--baud B,...] [--address FROM-TO] [--timeout MS] [--all]",
     .summary = "Find the module: try every address at every baud rate.",
     .description =
         "Sends the read request to each address at each baud rate and prints each module that "
         "answers: its address, its baud rate and its three readings. A module that has not begun "
         "its reply 50 ms (--timeout) after the request left is not there; on a serial server, "
         "which may gather a reply before it passes it on, the reply's time on the wire and 20 ms "
         "more are added. A reply that has begun "
         "has until 160 ms after the request, as in the window, or its time on the wire if that "
         "is longer, and the next request follows the line's silent interval (3.5 character "
         "times, at least 1.75 ms). On an rfc2217:// server each baud rate is set on the one "
         "connection. It stops at the first one unless --all is given. Replies that "
         "come after the time-out are told, with the scan to run with a --timeout that waits for "
         "them. "
         "The worst case, 3 baud rates by 247 addresses, takes about 45 seconds; a progress bar on "
         "standard error tells how long is left when that is a terminal. Ctrl+C (SIGINT) or "
         "SIGTERM ends it after the request in progress. Exit status 0 when a module answered, 1 "
         "when none did, 2 when the port cannot be opened, the device went away or standard "
         "output cannot be written.",
     .declare = declareScan,
     .line = {.lists = true},
     .parse = parseScan,
     .timeoutTooShort = scanTimeoutTooShort,
     .run = scan},
    {.name = "read",
     .synopsis = "[--port P] [--baud B] [--address LIST] [--interval MS] [--timeout MS] [--count "
                 "N] [--csv]",
     .summary = "Poll the module, or every module of a bus, and print the readings.",
     .description =
         "Polls the module, or each module of a list of addresses in turn (a round), and prints "
         "one line per request on standard output: the local time, the address when there are "
         "several, and the three readings with their units, or why the reply was bad. A request "
         "ends as soon as its whole reply is in and sound, or an exception, and the line has kept "
         "its silent interval after it; otherwise at the time-out, 160 ms as in the window. A "
         "reply "
         "that comes after it counts for its own request, as late, never for the next. With --csv "
         "the lines are those of the window's --log instead, after its header line. Ctrl+C "
         "(SIGINT) or SIGTERM ends it after the request in progress; the counters go to standard "
         "error at the end, one line for each address. Exit status 0 when at least one reply was "
         "good, 1 when none was, 2 when the port cannot be opened, the device went away or "
         "standard output cannot be written (reading ends then, and the lines not written are "
         "counted).",
     .declare = declareRead,
     .line = {.reconnect = true},
     .parse = parseRead,
     .timeoutTooShort = readTimeoutTooShort,
     .run = read},
    {.name = "set-address",
     .synopsis = "NEW [--port P] [--baud B] [--from OLD]",
     .summary = "Give the module a new slave address.",
     .description =
         "Sends the address write to the broadcast address 0, as the window's Write Once does, so "
         "have only this module on the line. After the 100 ms pause and the 160 ms reply window it "
         "reads at address NEW to confirm: that works whether the module echoed the write or, as "
         "the Modbus standard has it, stayed silent. Ctrl+C (SIGINT) or SIGTERM before the write "
         "stops it with nothing written; after the write it finishes the confirmation, and a "
         "second one ends it at once, saying what was sent. Exit status 0 when the module answers "
         "at NEW; 1 when it does not, when nothing answers at OLD with --from, or when it was "
         "stopped; 2 when the port cannot be opened, the device went away or standard output "
         "cannot be written.",
     .declare = declareSetAddress,
     .arguments = 1,
     .parse = parseSetAddress,
     .run = setAddress},
    {.name = "listen",
     .synopsis = "[--port P] [--baud B|auto] [--address LIST] [--timeout MS] [--count N] [--csv] "
                 "[--pcap FILE]",
     .summary = "Listen to a bus another master drives, sending nothing.",
     .description =
         "Opens the line and never writes a byte to it: prints each exchange another master "
         "makes, one line each as read prints them (the local time, the address, the module's "
         "readings when its registers were read, other registers and bits as numbers, or why the "
         "reply was bad), and each run of noise with its bytes. A frame is taken only where its "
         "structure (the request's function, the reply's byte count) and its CRC agree; the "
         "line's silence ends a frame that will not be completed. A reply that ends later than "
         "--timeout after its request (default 160 ms) is late, none by twice that is no reply; "
         "a request before the one waiting could have been answered is another master's. "
         "--baud auto finds the rate and parity from what it hears. --csv prints the traffic "
         "log's lines instead, for corvane plot; --pcap FILE writes each frame with its time "
         "for Wireshark (user link type 147, Modbus RTU). --rs485 is refused: listening drives "
         "nothing. Ctrl+C (SIGINT) or SIGTERM ends it; what was heard goes to standard error. "
         "Exit status 0 when a frame was heard, 1 when none was, 2 when the port cannot be "
         "opened, the device went away or standard output cannot be written.",
     .declare = declareListen,
     .parse = parseListen,
     .run = listen},
    {.name = "plot",
     .synopsis = "LOG.csv [--follow] [--output FILE.png|FILE.svg]",
     .summary = "Show a traffic log as charts (corvane plot --help).",
     .main = plot::plotMain},
    {.name = "monitor",
     .synopsis = "[--port P] [--address LIST] [--start] [--language en|zh]",
     .summary = "Open the monitor window of a whole bus (corvane monitor --help).",
     .main = monitor::monitorMain},
};

// A command runs in the tool, with its help, options and parser, or is a program of its own.
constexpr bool everyCommandRuns()
{
    for (const CommandRow &c : kCommands) {
        if (!c.main && !(c.description && c.declare && c.parse && c.run))
            return false;
    }
    return true;
}
static_assert(everyCommandRuns(), "each row of kCommands has what it takes to run");

} // namespace

std::span<const CommandRow> commands()
{
    return kCommands;
}

const CommandRow *commandNamed(const QString &name)
{
    for (const CommandRow &c : kCommands) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

} // namespace corvane::cli
