// The adapter's options of the tool's commands: --echo, --rs485, --parity, --stop and --reconnect.
#pragma once

#include "cli/options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace corvane::cli {

// The adapter's options of a command: --echo, --rs485[=BEFORE,AFTER], --parity, --stop,
// and --reconnect for read.
QList<QCommandLineOption> lineOptions(Command c);

// The arguments with each --rs485=BEFORE,AFTER as a bare --rs485, its value put in delays:
// the parser has no option whose value may be left out.
QStringList takeRs485Delays(const QStringList &arguments, QStringList *delays);

// Reads them into in; why not, when a value is wrong.
QString readLineOptions(Invocation &in, const QCommandLineParser &p, const QStringList &delays);

} // namespace corvane::cli
