// The shortest time-outs the line settings allow: no reply begins before the line's silence,
// none is whole before its time on the wire.
#pragma once

#include "cli/options.h"

namespace corvane::cli {

// Why the --timeout given is too short for the command and its line settings; empty when it
// is not.
QString timeoutTooShort(const Invocation &in);

} // namespace corvane::cli
