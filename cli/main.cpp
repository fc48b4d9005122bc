// The command-line companion of the window: finds, reads and readdresses the module
// without a display.
#include "cli/commands.h"
#include "cli/exchange.h"
#include "cli/port.h"
#include "plot/plotcommand.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstring>

// Picks between plotting and the module commands, then turns the parsed command line into output
// and an exit status. The signal object is made before the command starts and outlives it.
int main(int argc, char *argv[])
{
    // Goes ahead of QCoreApplication, so plotMain gets the raw arguments and no application object
    // exists yet.
    if (argc > 1 && std::strcmp(argv[1], "plot") == 0)
        return corvane::plot::plotMain(argc, argv);
    QCoreApplication app(argc, argv);
    const corvane::cli::Parsed parsed = corvane::cli::parse(QCoreApplication::arguments());
    std::fputs(parsed.out.toLocal8Bit().constData(), stdout);
    std::fputs(parsed.err.toLocal8Bit().constData(), stderr);
    if (parsed.listPorts) {
        corvane::cli::printOut(corvane::cli::portListing());
        return 0;
    }
    if (!parsed.run)
        return parsed.exitCode;
    const corvane::EndSignals end({SIGINT, SIGTERM});
    return corvane::cli::run(*parsed.run, end);
}
