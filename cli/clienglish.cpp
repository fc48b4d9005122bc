// The command-line tool's texts in English.
#include "cli/clitexts.h"

namespace corvane::cli {

// Holds the command-line tool's English wording as a single CliTexts that is built on the first
// call and then shared. say() returns this list unless the tool's language is Chinese, so
// useLanguage() has to run before a text is fetched for the choice to reach it. The entries are
// patterns and fragments more than finished messages: a caller fills the numbered markers, as
// readingsText() does with notInReply, and joins pieces such as nothingWritten to a message before
// them. allTexts() walks the same object as a plain run of Text, so what is stored here is also
// what code going through the whole list sees.
const CliTexts &englishCli()
{
    // C++20 wants these initializers in the order of the struct's fields, so a new text goes at
    // the same place here as in CliTexts. Adjacent literals join with nothing between them: the
    // space closing a piece is the one between two words. Markers must keep the numbers given in
    // clitexts.h, which may differ within a pair: lateOne has the time-out as %1, lateMany has the
    // count there and the time-out as %2. Some numbers are written out: 3 baud rates by 247
    // addresses is 741 requests, and 741 waits of 50 ms make 37 of the 45 seconds told.
    static const CliTexts t{
        .usageGeneral = "Usage: %1 COMMAND [OPTIONS]",
        .usageOr = "  or:  ",
        .usage = "Usage: ",
        .tryHelp = "Try '%1' for more.",
        .program = "Reads the voltage, current and temperature panel meter over Modbus RTU "
                   "without a display: finds it on the line, polls it, gives it a new slave "
                   "address.",
        .commandsHeading = "Commands:",
        .optionsHeading = "Options:",
        .argumentsHeading = "Arguments:",
        .optionHelpGeneral = "Print this help, and end; after a command, that command's help.",
        .optionListPorts = "Print which ports.txt COM numbers are looked up in and the device "
                           "each names, and end.",
        .optionLanguage = "en or zh: the language of the help and the messages. Default: the "
                          "system's (LC_ALL, LC_MESSAGES, LANG).",
        .optionPort = "The serial port: COM1 to COM9, as CORVANE_COMn and ports.txt map them "
                      "(the working folder's, else the menu window's in ~/.config/corvane; "
                      "--list-ports tells which), or a device path such as /dev/ttyUSB0, or a "
                      "serial server on the network: tcp://HOST:PORT (raw, at the server's own "
                      "line settings) or rfc2217://HOST:PORT (the baud rate set through it), or a "
                      "Modbus TCP gateway: mbtcp://HOST[:PORT][/UNIT] (port 502 unless given; "
                      "UNIT for one that wants its own unit id). Default COM1.",
        .scanSummary = "Find the module: try every address at every baud rate.",
        .scanDescription =
            "Sends the read request to each address at each baud rate and prints each module "
            "that answers: its address, its baud rate and its three readings. A module that has "
            "not begun its reply 50 ms (--timeout) after the request left is not there; on a "
            "serial server, which may gather a reply before it passes it on, the reply's time on "
            "the wire and 20 ms more are added. A reply that has begun has until 160 ms after "
            "the request, as in the window, or its time on the wire if that is longer, and the "
            "next request follows the line's silent interval (3.5 character times, at least "
            "1.75 ms). On an rfc2217:// server each baud rate is set on the one connection. It "
            "stops at the first one unless --all is given. Replies that come after the time-out "
            "are told, with the scan to run with a --timeout that waits for them. The worst "
            "case, 3 baud rates by 247 addresses, takes about 45 seconds; a progress bar on "
            "standard error tells how long is left when that is a terminal. Ctrl+C (SIGINT) or "
            "SIGTERM ends it after the request in progress. Exit status 0 when a module "
            "answered, 1 when none did, 2 when the port cannot be opened, the device went away "
            "or standard output cannot be written.",
        .readSummary = "Poll the module, or every module of a bus, and print the readings.",
        .readDescription =
            "Polls the module, or each module of a list of addresses in turn (a round), and "
            "prints one line per request on standard output: the local time, the address when "
            "there are several, and the three readings with their units, or why the reply was "
            "bad. A request ends as soon as its whole reply is in and sound, or an exception, "
            "and the line has kept its silent interval after it; otherwise at the time-out, 160 "
            "ms as in the window. A reply that comes after it counts for its own request, as "
            "late, never for the next. With --csv the lines are those of the window's --log "
            "instead, after its header line. Ctrl+C (SIGINT) or SIGTERM ends it after the "
            "request in progress; the counters go to standard error at the end, one line for "
            "each address. Exit status 0 when at least one reply was good, 1 when none was, 2 "
            "when the port cannot be opened, the device went away or standard output cannot be "
            "written (reading ends then, and the lines not written are counted).",
        .setAddressSummary = "Give the module a new slave address.",
        .setAddressDescription =
            "Sends the address write to the broadcast address 0, as the window's Write Once "
            "does, so have only this module on the line. After the 100 ms pause and the 160 ms "
            "reply window it reads at address NEW to confirm: that works whether the module "
            "echoed the write or, as the Modbus standard has it, stayed silent. Ctrl+C (SIGINT) "
            "or SIGTERM before the write stops it with nothing written; after the write it "
            "finishes the confirmation, and a second one ends it at once, saying what was sent. "
            "Exit status 0 when the module answers at NEW; 1 when it does not, when nothing "
            "answers at OLD with --from, or when it was stopped; 2 when the port cannot be "
            "opened, the device went away or standard output cannot be written.",
        .plotSummary = "Show a traffic log as charts (corvane plot --help).",
        .listenSummary = "Listen to a bus another master drives, sending nothing.",
        .listenDescription =
            "Opens the line and never writes a byte to it: prints each exchange another master "
            "makes, one line each as read prints them (the local time, the address, the module's "
            "readings when its registers were read, other registers and bits as numbers, or why "
            "the "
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
        .monitorSummary = "Open the monitor window of a whole bus (corvane monitor --help).",

        .optionBaud = "The baud rate. Default 9600.",
        .optionScanBaud =
            "The baud rates to try, in this order, separated by commas. Default 9600,4800,115200.",
        .optionScanAddress =
            "The addresses to try, FROM-TO or one address, from 1 to %1. Default 1-%2.",
        .optionScanTimeout = "Milliseconds after the request by which a module must have begun "
                             "its reply. Default %1.",
        .optionAll = "Go on after the first module found.",
        .optionReadAddress = "The module's slave address, 1 to %1, or a list of them such as "
                             "1,3,7-12: one request to each in turn. Default 1.",
        .optionInterval = "Milliseconds from the start of one round of requests to the next; 0: "
                          "back to back. Default %1, as the window.",
        .optionReadTimeout = "Milliseconds from a request to the end of its reply, at least the "
                             "reply's time on the wire (21.9 ms at 9600 baud). Default %1, as "
                             "the window.",
        .optionCount = "End after N requests, not rounds. Default: until Ctrl+C.",
        .optionCsv = "Print CSV as the window's --log writes it: a header line, then one line "
                     "per request.",
        .optionFrom = "First make sure that a module answers at address OLD.",
        .argumentNew = "The new slave address, 1 to %1.",
        .optionParity = "The parity: N, E or O. Default N, or what ports.txt says of the port.",
        .optionScanParity = "The parities to try, N, E or O, separated by commas. Default N, or "
                            "what ports.txt says of the port.",
        .optionStop = "The stop bits: 1 or 2. Default 1, or what ports.txt says of the port.",
        .optionScanStop = "The stop bits to try, 1 or 2, separated by commas. Default 1, or what "
                          "ports.txt says of the port.",
        .optionEcho = "The adapter hears what it sends, as many two-wire RS-485 adapters do: "
                      "take the request off the front of every reply.",
        .optionRs485 = "Put the port in the kernel's RS-485 mode while it is open, RTS driving "
                       "the transmitter, for an adapter without automatic direction; "
                       "--rs485=BEFORE,AFTER also waits so many milliseconds (0 to %1) before "
                       "and after sending.",
        .optionReconnect = "When the device goes away, print a line, wait for it to come back "
                           "and go on polling; print a line when it is back.",

        .noCommand = "No command given.",
        .unknownCommand = "Unknown command '%1'.",
        .optionBeforeCommand = "Unknown option '%1'; a command comes first.",
        .didYouMean = " Did you mean %1?",
        .noPort = "--port: no port given.",
        .notACom = "--port: '%1' is not COM1 to COM9; give another port by its device path, "
                   "such as /dev/ttyUSB0.",
        .notA = "%1: '%2' is not %3.",
        .aBaud = "a baud rate (a whole number from %1 to %2)",
        .notALineBaud = "--baud: %1 is not a rate a serial line can be set to; the usual ones: %2.",
        .anAddress = "an address from %1 to %2",
        .addressRange = "FROM-TO or one address, with %1 <= FROM <= TO <= %2",
        .addressList = "a list of addresses from %1 to %2 such as 1,3,7-12",
        .aTimeout = "a number of milliseconds from 1 to %1",
        .anInterval = "a number of milliseconds from 0 to %1",
        .aCount = "a whole number from 1 to %1",
        .parityLetters = "N, E or O",
        .stopBitsDigits = "1 or 2",
        .badRs485Delays = "--rs485=%1: the delays are BEFORE,AFTER, two whole numbers of "
                          "milliseconds from 0 to %2.",
        .needsNew = "set-address needs the new address, NEW.",
        .badLanguage = "--language: '%1' is not en or zh.",
        .scanTimeoutTooShort = "--timeout: %1 ms is shorter than the %2 ms of silence a module "
                               "keeps at %3 baud before it may answer; give at least %4.",
        .readTimeoutTooShort = "--timeout: %1 ms is shorter than the reply's %2 ms on the wire "
                               "at %3 baud (%4 bytes of %5 bits); give at least %6.",

        .baud = "%1 baud",
        .address = "address %1",
        .addresses = "addresses %1 and %2",
        .listSeparator = ", ",
        .foundCount = "found %1",
        .timeLeft = "%1:%2 left",
        .foundAt = "address %1 at %2: ",
        .stoppedOne = "scan stopped after %1 of 1 request",
        .stoppedMany = "scan stopped after %1 of %2 requests",
        .noneInThose = "; no module answered on %1 in those",
        .withinTimeout = ", within the %1 ms time-out",
        .noneFound = "no module answered on %1 at %2, addresses %3 to %4",
        .lateOne = "1 reply came after the %1 ms time-out (%2), the latest %3 ms after its "
                   "request: a module may be there; scan with a longer time-out to wait for it: "
                   "%4",
        .lateMany = "%1 replies came after the %2 ms time-out (%3), the latest %4 ms after its "
                    "request: modules may be there; scan with a longer time-out to wait for "
                    "them: %5",
        .addressAt = "%1 at %2",
        .windowBaud = "for the window: set line 2 of %1 to %2 (it says %3), with the window "
                      "closed",

        .hint = "%1 polls in a row failed: %2",
        .adviceSeparator = "; ",
        .adviceOnce = "%1; %2",
        .echoScanOn = "%1; scanning on with the echo taken off; %2",

        .addressPrefix = "address %1: ",
        .notWrittenOne = "standard output: 1 line not written",
        .notWrittenMany = "standard output: %1 lines not written",
        .cannotWrite = "standard output: cannot write: %1",
        .cutShort = "; the last line written is cut short after %1 of its %2 bytes",
        .deviceWentAway = "%1: the device went away",
        .adapterGone = "Adapter gone (%1); waiting for it",
        .adapterBack = "Back (%1)",
        .sameAdapter = "the same adapter, now at %1 (before: %2)",
        .otherDevice = "another device now: %1 (before: %2)",

        .stoppedBeforeWrite = "stopped before the write: nothing was written to %1",
        .writeSentWaiting = "address %1 was sent; reading at address %1 to confirm it (Ctrl+C "
                            "again to stop without waiting)",
        .writeSentStopped = "stopped: address %1 was sent to the broadcast address on %2, not "
                            "confirmed: the module may answer at address %1 now",
        .nothingWritten = "; nothing was written",
        .sentToBroadcast = "address %1 sent to the broadcast address: %2",
        .echoedIt = "the module echoed it",
        .noEcho = "no echo",
        .noEchoStandard = "no echo, as a module that keeps to the Modbus standard stays silent "
                          "after a broadcast",
        .nothingAnswered = ", nor to the write before it: nothing on the line has answered at "
                           "%1 baud. Check the baud rate and the wiring, or find the module "
                           "with: corvane scan --port %2",
        .answeredBefore = "; the module answered at address %1 before the write",
        .notConfirmedPrefix = "not confirmed: ",
        .confirmed = "confirmed: the module answers at %1: %2",
        .fromFailed = "--from %1: %2; nothing was written",
        .notConfirmedAfter = " after address %1 was sent to the broadcast address; not confirmed",
        .whereAt = "address %1 on %2 at %3 baud",
        .sentOn = "%1 at %2 baud (%3)",

        .seeAdapters = "; the adapters plugged in: ls -l /dev/serial/by-id/",
        .heldBy = "; that is %1",
        .tryReconnect = "; corvane read --reconnect waits for it to come back and goes on",
        .builtInPort = "; COM%1 is the machine's built-in port %2, not a USB adapter: give the "
                       "adapter with --port, such as --port /dev/ttyUSB0 (corvane --list-ports "
                       "tells which device each COM number opens)",
        .allFoundOne = "scan --all: 1 module found in %1 requests: %2",
        .allFoundMany = "scan --all: %1 modules found in %2 requests: %3",
        .notInReply = "(%1 not in the reply)",
        .currentWord = "current",
        .temperatureWord = "temperature",
        .andWord = " and ",

        .portsWorkingFolder = "the working folder's",
        .portsMenuFolder = "the menu window's",
        .portsNotMade = "; not made yet",
        .portsNoneHere = ", as the working folder has none",
    };
    // The reference stays good until the program's statics are destroyed, because the list is a
    // static and not a temporary; a span from allTexts() over it therefore stays usable after the
    // call that made it. C++ makes the first initialization safe against two threads calling at
    // once, and later calls only return the same object. Fragments come out exactly as stored,
    // with their leading "; ", ", " or space and without a line feed, so trimming one here would
    // run two parts of a message together, as in "Unknown option '--prot'.Did you mean --port?"
    // without didYouMean's first space.
    return t;
}

} // namespace corvane::cli
