// The adapter's options of the tool's commands: --echo, --rs485, --parity, --stop and --reconnect.
#pragma once

#include "cli/options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

namespace corvane::cli {

// Which forms of the adapter's options a command takes.
struct LineForm {
    bool lists = false;     // --parity and --stop take lists of values to try
    bool reconnect = false; // --reconnect
};

// The adapter's options of a command: --parity, --stop, --echo, --rs485[=BEFORE,AFTER],
// and --reconnect where the form has it.
QList<QCommandLineOption> lineOptions(const LineForm &form);

// The arguments with each --rs485=BEFORE,AFTER as a bare --rs485, its value put in delays:
// the parser has no option whose value may be left out.
QStringList takeRs485Delays(const QStringList &arguments, QStringList *delays);

// Reads them into in; why not, when a value is wrong.
QString readLineOptions(Invocation &in, const QCommandLineParser &p, const QStringList &delays,
                        const LineForm &form);

} // namespace corvane::cli
