// The command-line companion of the window: finds, reads and readdresses the module
// without a display.
#include "cli/commands.h"
#include "cli/exchange.h"
#include "cli/port.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    // A command that is a program of its own makes its own application, such as plot's
    // QApplication.
    const corvane::cli::CommandRow *command =
        argc > 1 ? corvane::cli::commandNamed(QString::fromLocal8Bit(argv[1])) : nullptr;
    if (command && command->main)
        return command->main(argc, argv);
    // Qt's own event loop rather than glib's: no display here, and about a third fewer
    // system calls a request, as notifiers come and go with every reply.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    const corvane::cli::Parsed parsed = corvane::cli::parse(QCoreApplication::arguments());
    const bool written = corvane::cli::printOut(parsed.out);
    std::fputs(parsed.err.toLocal8Bit().constData(), stderr);
    if (!written)
        return corvane::cli::kUsageOrPort;
    if (parsed.listPorts)
        return corvane::cli::printOut(corvane::cli::portListing()) ? 0 : corvane::cli::kUsageOrPort;
    if (!parsed.run)
        return parsed.exitCode;
    const corvane::EndSignals end({SIGINT, SIGTERM});
    return corvane::cli::run(*parsed.run, end);
}
