/*
 * Turns the line settings into a least waiting time in milliseconds, silence for a scan and wire
 * time for a read, and compares the time-out with it, giving a message that names the smallest
 * whole number that passes.
 */
#include "timeoutlimits.h"
#include "cli/clitexts.h"

#include "modbus/linetime.h"

#include <algorithm>
#include <cmath>

namespace corvane::cli {

namespace {

// Address, function and byte count, then two bytes a register, then the two of the CRC.
constexpr int kReplyBytes = 3 + 2 * meter::kRegisterCount + 2;

QString milliseconds(double ms)
{
    return QString::number(std::round(ms * 10) / 10, 'f', 1);
}

// Bits a character takes at the line settings asked for, the most of them for a list.
int characterBits(const Invocation &in)
{
    LineSettings widest;
    // Even stands for Odd too: either adds one bit.
    if (std::any_of(in.parities.begin(), in.parities.end(),
                    [](Parity p) { return p != Parity::None; }))
        widest.parity = Parity::Even;
    if (in.stopBits.contains(StopBits::Two))
        widest.stopBits = StopBits::Two;
    return widest.bitsPerByte();
}

} // namespace

QString scanTimeoutTooShort(const Invocation &in)
{
    // The lowest baud has the longest silence, so a time-out that covers it covers the others; the
    // list must not be empty.
    const qint32 slowest = *std::min_element(in.bauds.begin(), in.bauds.end());
    const double silence = double(silentNs(slowest, characterBits(in))) / 1e6;
    if (double(in.timeout.count()) >= silence)
        return {};
    // For a silence of 3.65 ms, a time-out of 3 is refused and 4 proposed.
    return say()
        .scanTimeoutTooShort.str()
        .arg(in.timeout.count())
        .arg(milliseconds(silence))
        .arg(slowest)
        .arg(std::ceil(silence));
}

QString readTimeoutTooShort(const Invocation &in)
{
    // Only the first baud counts here, and there must be one.
    const qint32 baud = in.bauds.first();
    const int bits = characterBits(in);
    const double wire = wireMs(kReplyBytes, baud, bits);
    if (double(in.timeout.count()) >= wire)
        return {};
    return say()
        .readTimeoutTooShort.str()
        .arg(in.timeout.count())
        .arg(milliseconds(wire))
        .arg(baud)
        .arg(kReplyBytes)
        .arg(bits)
        .arg(std::ceil(wire));
}

} // namespace corvane::cli
