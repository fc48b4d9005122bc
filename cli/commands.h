// The tool's commands and the exit statuses they end with.
#pragma once

#include "acquisition/endsignals.h"
#include "cli/options.h"

namespace corvane::cli {

enum ExitStatus {
    kSuccess = 0,
    kNoModule = 1,    // nothing answered, no good reply, or the address change not confirmed
    kUsageOrPort = 2, // also when standard output could not be written
};

int scan(const Invocation &in, const EndSignals &end);
int read(const Invocation &in, const EndSignals &end);
int setAddress(const Invocation &in, const EndSignals &end);

int run(const Invocation &in, const EndSignals &end);

} // namespace corvane::cli
