// The tool's commands, one row each: their words for the help, their options and how they
// are read, and how they run; and the exit statuses they end with.
#pragma once

#include "acquisition/endsignals.h"
#include "cli/clitexts.h"
#include "cli/lineoptions.h"
#include "cli/options.h"

#include <QCommandLineParser>
#include <span>

namespace corvane::cli {

enum ExitStatus {
    kSuccess = 0,
    kNoModule = 1,    // nothing answered, no good reply, or the address change not confirmed
    kUsageOrPort = 2, // also when standard output could not be written
};

struct CommandRow {
    const char *name = nullptr;
    const char *synopsis = nullptr;        // its usage line after the name
    Text CliTexts::*summary = nullptr;     // its line in the general help
    Text CliTexts::*description = nullptr; // its help; null for a program of its own
    // Its options beyond --help, --port and the adapter's (LineForm), and the words it
    // takes after its name.
    void (*declare)(QCommandLineParser &parser) = nullptr;
    int arguments = 0;
    LineForm line{};
    // Reads its own options and words into in; why not, when one is wrong.
    QString (*parse)(Invocation &in, const QCommandLineParser &parser) = nullptr;
    // Why a --timeout given is too short for the line settings; null: it has no --timeout.
    QString (*timeoutTooShort)(const Invocation &in) = nullptr;
    int (*run)(const Invocation &in, const EndSignals &end) = nullptr;
    // A program of its own, from the arguments as main has them: argv[1] is the name.
    int (*main)(int argc, char *argv[]) = nullptr;
};

// In the order the general help lists them.
std::span<const CommandRow> commands();
const CommandRow *commandNamed(const QString &name);

// Each command's part of its row, in its own file.
void declareScan(QCommandLineParser &parser);
QString parseScan(Invocation &in, const QCommandLineParser &parser);
int scan(const Invocation &in, const EndSignals &end);

void declareRead(QCommandLineParser &parser);
QString parseRead(Invocation &in, const QCommandLineParser &parser);
int read(const Invocation &in, const EndSignals &end);

void declareSetAddress(QCommandLineParser &parser);
QString parseSetAddress(Invocation &in, const QCommandLineParser &parser);
int setAddress(const Invocation &in, const EndSignals &end);

void declareListen(QCommandLineParser &parser);
QString parseListen(Invocation &in, const QCommandLineParser &parser);
int listen(const Invocation &in, const EndSignals &end);

inline int run(const Invocation &in, const EndSignals &end)
{
    return in.command->run(in, end);
}

} // namespace corvane::cli
