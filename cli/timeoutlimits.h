// The shortest time-outs the line settings allow: no reply begins before the line's silence,
// none is whole before its time on the wire.
#pragma once

#include "cli/options.h"

namespace corvane::cli {

// Why the --timeout given is too short for its line settings; empty when it is not.
// A module may begin its reply only after the line's silence: a shorter time finds nothing.
QString scanTimeoutTooShort(const Invocation &in);
// No reply can be whole before its bytes have had their time on the wire.
QString readTimeoutTooShort(const Invocation &in);

} // namespace corvane::cli
