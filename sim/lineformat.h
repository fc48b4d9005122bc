#pragma once

#include "module.h"

namespace corvane::sim {

// A UART at other parity or stop bits than the sender's takes every character as flawed,
// as the module's does: it keeps silent rather than answer what it misheard.
inline bool framingMatches(const LineSettings &sent, const LineSettings &own)
{
    return sent.parity == own.parity && sent.stopBits == own.stopBits;
}

} // namespace corvane::sim
