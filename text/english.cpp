// The English edition, ormel_e.
#include "edition.h"

namespace corvane {

// Supplies one complete edition as a single constant object: its program name, its texts, the
// words for each cause, and its polling settings. The object is built on the first call and shared
// from then on; editions() stores its address and editionTexts() returns a reference to its text
// part. Callers such as optionError() and usageText() fill the numbered places in a text with
// QString::arg(), so the numbers in a text are an agreement with the code that fills it. Rewording
// is free, but a number must keep its meaning.
const Edition &english()
{
    using namespace std::chrono_literals;
    using modbus::Cause;
    // Designated initializers must follow the order in which the members are declared, so a new
    // text goes at its member's place. Place numbers belong to one text only: in NoReply, %1 is
    // the address in where but the port in advice. A number names a value, not a position, so
    // writeNext can begin with %2. Spaces and punctuation at the edges count: where begins with a
    // space, comma or semicolon to continue a sentence, and countSeparator joins names in
    // optionError(), so unknown options a and b give "Unknown options: a, b."
    static const Edition e{
        .program = "ormel_e",
        .text =
            {
                .windowTitle = "Modbus debugging software(V I T)  ",
                .frame1 = "Connection Setup",
                .frame7 = "Analog acquisition",
                .frame2 = "Set slave ID",
                .label1 = "Port",
                .label2 = "Baud",
                .label3 = "Parity",
                .label4 = "Dat bit",
                .label5 = "Stop bit",
                .label17_0 = "Slave ID:",
                .label6 = "Slave ID:",
                .label18_0 = "V:",
                .label18_1 = "I:",
                .label18_2 = "T:",
                .label13_0 = "Send:",
                .label14 = "Receive:",
                .label7 = "Message:",
                .label8 = "Nimbrel",
                .connect = "Connect",
                .disconnect = "Disconnect",
                .start = "Start",
                .stop = "Stop",
                .writeOnce = "Write Once",
                .parityNone = "None",
                .parityOdd = "Odd",
                .parityEven = "Even",

                .portMissing = "A serial port does not exist\uFF01",
                .portOpened = "A serial port has been opened\uFF01",
                .otherErrors = "Other errors\uFF01",
                .openPortFirst = "Please open the serial port\uFF01",
                .parameterError = "Parameter error!",
                .addressNotSet = "Module address is not set\uFF01",
                .dataNormal = "Data is normal\uFF01",
                .dataError = "Data error\uFF01",

                .causes = causeTable({{
                    {.cause = Cause::Good,
                     .text = "Reply in %1 ms (first byte), %2 ms (last byte)",
                     .count = "good %1",
                     .end = "%1 good",
                     .where = " from address %1 at %2 baud on %3",
                     .advice = "nothing to do: the module answered well"},
                    {.cause = Cause::NoReply,
                     .text = "No reply",
                     .count = "no reply %1",
                     .end = "%1 no-reply",
                     .where = " from address %1 at %2 baud on %3 within %4 ms",
                     .advice = "check the baud rate, the slave address and the wiring, or find the "
                               "module with: corvane scan --port %1"},
                    {.cause = Cause::Late,
                     .text = "Late reply: %1 bytes after %2 ms",
                     .count = "late %1",
                     .end = "%1 late",
                     .where = " from address %1 at %2 baud on %3, too late for the check at %4 ms",
                     .advice = "the module, or a serial server on the way, answers too slowly; a "
                               "scan with a longer time-out tells how slowly: corvane scan --port "
                               "%1 --timeout 500"},
                    {.cause = Cause::Incomplete,
                     .text = "Incomplete reply: %1 of %2 bytes",
                     .count = "incomplete %1",
                     .end = "%1 incomplete",
                     .where = " from address %1 at %2 baud on %3 within %4 ms",
                     .advice = "check the wiring, the termination and the ground: the reply was "
                               "cut short"},
                    {.cause = Cause::BadCrc,
                     .text = "CRC error",
                     .count = "CRC error %1",
                     .end = "%1 crc",
                     .where = " in the reply from address %1 at %2 baud on %3",
                     .advice =
                         "check that A and B are not swapped, the ground between the adapter and "
                         "the module, that no second master talks on the line, and the baud rate; "
                         "the address does not matter here, and a scan will not help"},
                    {.cause = Cause::WrongAddress,
                     .text = "Reply from address %1",
                     .count = "other address %1",
                     .end = "%1 address",
                     .where = " to a request to address %1 at %2 baud on %3",
                     .advice = "another module answered: set the address to the one it answered "
                               "from, or give each module its own address"},
                    {.cause = Cause::WrongFunction,
                     .text = "Reply to function 0x%1",
                     .count = "other function %1",
                     .end = "%1 function",
                     .where = " from address %1 at %2 baud on %3",
                     .advice = "another master talks on the line: leave the line to one master"},
                    {.cause = Cause::Exception,
                     .text = "Exception %1: %2",
                     .count = "exception %1",
                     .end = "%1 exception",
                     .where = ", from address %1 at %2 baud on %3",
                     .advice = "another kind of module answers at this address"},
                    {.cause = Cause::WrongLength,
                     .text = "Unexpected length: %1 bytes",
                     .count = "unexpected length %1",
                     .end = "%1 length",
                     .where = " from address %1 at %2 baud on %3",
                     .advice = "another kind of module answers, or the adapter echoes (8 bytes: "
                               "the request itself)"},
                    {.cause = Cause::EchoDiffers,
                     .text = "Echo differs from the request",
                     .count = "echo differs %1",
                     .end = "%1 echo",
                     .where = " to address %1 at %2 baud on %3",
                     .advice = "read the address back to see whether it took; noise on the line"},
                    {.cause = Cause::AdapterEcho,
                     .text = "Echo of the request: the adapter repeats what it sends",
                     .count = "adapter echo %1",
                     .end = "%1 adapter-echo",
                     .where = "; the request went to address %1 at %2 baud on %3",
                     .advice =
                         "run again with --echo, or give the port the word echo in ports.txt"},
                    {.cause = Cause::EchoMismatch,
                     .text = "The adapter's echo does not match the request",
                     .count = "echo mismatch %1",
                     .end = "%1 echo-mismatch",
                     .where = "; the request went to address %1 at %2 baud on %3",
                     .advice = "check the adapter and its wiring; the baud rate and the module's "
                               "CRC are not the cause"},
                    {.cause = Cause::Stopped,
                     .text = "Stopped by the program",
                     .count = "stopped %1",
                     .end = "%1 stopped",
                     .where = " before the reply from address %1 at %2 baud on %3 was checked",
                     .advice = "nothing to do: no fault of the line or the module"},
                    {.cause = Cause::UnknownTransaction,
                     .text = "Modbus TCP reply to a transaction id never sent",
                     .count = "unknown transaction %1",
                     .end = "%1 mbap-id",
                     .where = " to a request to address %1 at %2 baud on %3",
                     .advice = "another client shares the gateway, or the gateway answers late: "
                               "give each client its own connection, or wait longer"},
                    {.cause = Cause::OtherProtocol,
                     .text = "Modbus TCP reply with a protocol id other than 0",
                     .count = "other protocol %1",
                     .end = "%1 mbap-protocol",
                     .where = " to a request to address %1 at %2 baud on %3",
                     .advice = "the port is not a Modbus TCP gateway: check the host and port, or "
                               "name it tcp://"},
                    {.cause = Cause::FrameLength,
                     .text = "Modbus TCP reply whose length disagrees with what it carries",
                     .count = "MBAP length %1",
                     .end = "%1 mbap-length",
                     .where = " to a request to address %1 at %2 baud on %3",
                     .advice = "the gateway or the line behind it cut or padded the reply: check "
                               "the gateway and its serial line"},
                    {.cause = Cause::ModbusTcpReply,
                     .text = "Modbus TCP reply on a line that passes bytes through: the port is "
                             "a gateway that translates, to be named mbtcp:// rather than tcp://",
                     .count = "Modbus TCP reply %1",
                     .end = "%1 mbtcp-reply",
                     .where = " to a request to address %1 at %2 baud on %3",
                     .advice = "name the port mbtcp://HOST:PORT instead of tcp://"},
                    {.cause = Cause::RtuReply,
                     .text = "RTU reply on a Modbus TCP line: the port passes bytes through, to "
                             "be named tcp:// rather than mbtcp://",
                     .count = "RTU reply %1",
                     .end = "%1 rtu-reply",
                     .where = " to a request to address %1 at %2 baud on %3",
                     .advice = "name the port tcp://HOST:PORT instead of mbtcp://"},
                }}),
                .causeLateOne = "Late reply: %1 byte after %2 ms",
                .exception01 = "Illegal function",
                .exception02 = "Illegal data address",
                .exception03 = "Illegal data value",
                .exception04 = "Server device failure",
                .exception05 = "Acknowledge",
                .exception06 = "Server device busy",
                .exception08 = "Memory parity error",
                .exception0A = "Gateway path unavailable",
                .exception0B = "Gateway target device failed to respond",
                .exceptionOther = "Unknown exception",
                .received = "Received: %1",
                .portWithDevice = "COM%1 (%2)",

                .countRequests = "Requests since Connect: %1; %2",
                .countSeparator = ", ",
                .lastGood = "Last good reply: %1",

                .hintRun = "%1 polls in a row failed: check the baud rate, the slave address and "
                           "the wiring, or find the module with: corvane scan --port %2",
                .baudWhere = "The baud rate, %1, is line 2 of %2: change it there with the "
                             "window closed, then start the program again.",
                .pollStretched = "The time-out of %1 ms is longer than the poll interval: a "
                                 "request goes every %2 ms",
                .gatewayRaw502 = "; port 502 is Modbus TCP's: a gateway that translates is "
                                 "named %1",
                .gatewayMbtcp = "; a gateway that passes bytes through answers no Modbus TCP "
                                "request: such a one is named %1",
                .writeSent = "Sent: slave address %1 to every module on the line (broadcast "
                             "address 0)",
                .writeSilent = "A module that keeps to the Modbus standard does not answer a "
                               "broadcast: no reply is expected, and the module may well have "
                               "taken address %1.",
                .writeEchoed = "The module answered with the echo of the request: it has taken "
                               "address %1.",
                .writeUnconfirmed = "This answer does not confirm the change: the module may not "
                                    "have taken address %1.",
                .writeQuiet =
                    "Nothing came within %4 ms of the request to address %1 at %2 baud on "
                    "%3.",
                .writeNext = "Next: set %2 under %4 to %1 and press %3.",

                .deviceLost = "%1 went away at %2",
                .deviceDropped = "%1 was left at %2: %3",
                .connectRefused = "Connect to %1 refused at %2: %3",
                .adapterGone = "Adapter gone at %1; waiting for it",
                .adapterBack = "Back at %1",
                .deviceChanged = "Another device behind %1 now: %2 (before: %3)",
                .deviceMoved = "The same adapter behind %1, now at %2 (before: %3)",
                .deviceSerial = "%1, serial number %2",

                .reasonDetail = "%1: %2",
                .reasonNoSuchDevice = "no such device",
                .reasonPermission = "Permission denied",
                .reasonBusyPid = "busy, locked by PID %1",
                .reasonBusy = "busy, locked by another program",
                .reasonRefused = "cannot reach %1 port %2: Connection refused",
                .reasonHostNotFound = "cannot reach %1 port %2: Host not found",
                .reasonNoConnection = "no connection to %1 port %2 within %3 s",
                .hintJoinGroup = " (add yourself to group %1: sudo usermod -aG %1 %2, then log out "
                                 "and in)",
                .hintNewLogin = " (%1 is in group %2, but this session predates the group change: "
                                "log out and in)",
                .hintOwnerOnly = " (only its owner %1 may use it)",

                .readingFrom = "From the reply at %1, %2 ago",
                .readingBadOne = "1 later poll had no good reply",
                .readingBadMany = "%1 later polls had no good reply",
                .ageSeconds = "%1 s",
                .ageMinutes = "%1 min",
                .ageHours = "%1 h",

                .portDevice = "Device: ",
                .portDescription = "Description: ",
                .portManufacturer = "Manufacturer: ",
                .portSerialNumber = "Serial number: ",
                .portNothing = "Nothing is attached",
                .portNetwork = "Serial server on the network",

                .endRequest = "%1 request",
                .endRequests = "%1 requests",
                .endCounts = ": %1",
                .endLastGood = "; last good reply %1",

                .usage = "Usage: %1 [options]",
                .optionsHeading = "Options:",
                .programDescription =
                    "Modbus RTU master for a voltage, current and temperature panel meter.",
                .optionHelp = "Print this help, and end.",
                .optionVersion = "Print the version, and end.",
                .optionListPorts = "Print which device each COM number names, and end.",
                .optionCom = "Let COM number N (1 to %1) open DEVICE, or the serial server "
                             "tcp://HOST:PORT or rfc2217://HOST:PORT, or the Modbus TCP gateway "
                             "mbtcp://HOST[:PORT][/UNIT]; may be given again.",
                .optionLog = "Append a line for every request to FILE: CSV with a header line, the "
                             "time, the request, the bytes received, the outcome, the reply time "
                             "and the readings.",
                .optionEcho = "The adapter hears what it sends, as many two-wire RS-485 adapters "
                              "do: take the request off the front of every reply.",
                .optionRs485 = "Put the port in the kernel's RS-485 mode while it is open, RTS "
                               "driving the transmitter, for an adapter without automatic "
                               "direction; --rs485=BEFORE,AFTER also waits so many milliseconds "
                               "before and after sending.",
                .optionReconnect = "When the device goes away, wait for it to come back, then "
                                   "connect again and go on polling.",
                .optionTimeout = "Wait so many milliseconds for each reply before it is checked, "
                                 "for a slow link (Wi-Fi or cellular serial servers); default "
                                 "%1, from %2 to %3. A port's timeout=MS in ports.txt comes "
                                 "first. Longer than the poll interval, it stretches the interval "
                                 "to fit.",
                .optionUnknown = "Unknown option '%1'.",
                .optionsUnknown = "Unknown options: %1.",
                .optionMissingValue = "Missing value after '%1'.",
                .optionUnexpectedValue = "Unexpected value after '%1'.",
                .unexpectedArgument = "Unexpected argument '%1'.",
                .badComChoice = "'--com %1' is not N=DEVICE with N from 1 to %2.",
                .badRs485Delays = "'--rs485=%1' is not BEFORE,AFTER, two whole numbers of "
                                  "milliseconds from 0 to %2.",
                .badTimeout = "'--timeout %1' is not a whole number of milliseconds from %2 to "
                              "%3.",
                .noDisplay = "no display: use corvane for reading without a window",
                .logCannotOpen = "cannot open the log: %1",

            },
        .pollInterval = 333ms,
        .trailingByte = true,
        .overrides = {},
    };
    // Returns the same object on every call. It must stay static, because the list in editions()
    // keeps its address long after this call, and a local object would leave that pointer
    // dangling. It is const, so every user sees the same words and nobody can change them for the
    // others. The program name set above is also a lookup key: editionByProgram() compares it
    // whole, and drivewindow accepts the part after the underscore, so renaming it changes which
    // arguments find this edition.
    return e;
}

} // namespace corvane
