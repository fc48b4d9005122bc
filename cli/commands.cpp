/*
 * Keeps the tool's commands in one constant table and finds a row by the name typed. A row ties a
 * command's help texts to the functions that declare its options, parse them into an Invocation,
 * check its time-out and run it. Commands that are programs of their own carry only a main
 * function besides their name, synopsis and summary. A check at compile time refuses a row that
 * could not be started either way, so code that picks between main and run finds one of them set.
 */
#include "commands.h"

#include "cli/timeoutlimits.h"
#include "monitor/monitormain.h"
#include "plot/plotcommand.h"

namespace corvane::cli {

namespace {

// The summary and description are pointers to members of CliTexts, not texts, so the table can be
// constant while the language is chosen at run time: a row's words come from applying the pointer
// to say(). Fields left out keep the defaults of CommandRow, so set-address, which takes no
// --timeout, has a null timeoutTooShort, and its arguments = 1 stands for NEW. plot and monitor
// leave run null and must be started through main, not through the inline run().
constexpr CommandRow kCommands[] = {
    {.name = "scan",
     .synopsis = "[--port P] [--baud B,...] [--address FROM-TO] [--timeout MS] [--all]",
     .summary = &CliTexts::scanSummary,
     .description = &CliTexts::scanDescription,
     .declare = declareScan,
     .line = {.lists = true},
     .parse = parseScan,
     .timeoutTooShort = scanTimeoutTooShort,
     .run = scan},
    {.name = "read",
     .synopsis = "[--port P] [--baud B] [--address LIST] [--interval MS] [--timeout MS] [--count "
                 "N] [--csv]",
     .summary = &CliTexts::readSummary,
     .description = &CliTexts::readDescription,
     .declare = declareRead,
     .line = {.reconnect = true},
     .parse = parseRead,
     .timeoutTooShort = readTimeoutTooShort,
     .run = read},
    {.name = "set-address",
     .synopsis = "NEW [--port P] [--baud B] [--from OLD]",
     .summary = &CliTexts::setAddressSummary,
     .description = &CliTexts::setAddressDescription,
     .declare = declareSetAddress,
     .arguments = 1,
     .parse = parseSetAddress,
     .run = setAddress},
    {.name = "listen",
     .synopsis = "[--port P] [--baud B|auto] [--address LIST] [--timeout MS] [--count N] [--csv] "
                 "[--pcap FILE]",
     .summary = &CliTexts::listenSummary,
     .description = &CliTexts::listenDescription,
     .declare = declareListen,
     .parse = parseListen,
     .run = listen},
    {.name = "plot",
     .synopsis = "LOG.csv [--follow] [--output FILE.png|FILE.svg]",
     .summary = &CliTexts::plotSummary,
     .main = plot::plotMain},
    {.name = "monitor",
     .synopsis = "[--port P] [--address LIST] [--start] [--language en|zh]",
     .summary = &CliTexts::monitorSummary,
     .main = monitor::monitorMain},
};

// A command runs in the tool, with its help, options and parser, or is a program of its own.
constexpr bool everyCommandRuns()
{
    for (const CommandRow &c : kCommands) {
        // A main is enough by itself; without one, all four of the others are needed. scan passes
        // by its four, plot by its main. timeoutTooShort is not asked for, since null is a valid
        // value there.
        if (!c.main && !(c.description && c.declare && c.parse && c.run))
            return false;
    }
    return true;
}
// Stops the build when a row lacks a function, where a null pointer would otherwise be called only
// once somebody used that command.
static_assert(everyCommandRuns(), "each row of kCommands has what it takes to run");

} // namespace

std::span<const CommandRow> commands()
{
    // The span views the static table itself, so it and the row pointers taken from it stay valid
    // for the whole run.
    return kCommands;
}

const CommandRow *commandNamed(const QString &name)
{
    for (const CommandRow &c : kCommands) {
        // The whole name must match, case included: "read" finds its row, "Read" and "rea" do not.
        if (name == QLatin1String(c.name))
            return &c;
    }
    // An unknown name gives null, which the caller has to test before using the row.
    return nullptr;
}

} // namespace corvane::cli
