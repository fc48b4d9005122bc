// How long characters take on a serial line, and the silence Modbus RTU keeps between frames:
// every time the program counts from a baud rate and a character format.
#pragma once

#include "modbus/linesettings.h"

#include <QtGlobal>

namespace corvane {

constexpr qint32 kFixedSilenceAbove = 19200;
constexpr qint64 kFixedSilenceNs = 1750000;

// One character of bits at baud (10 at 8N1, 11 at 8E1, 8O1 and 8N2), in nanoseconds; 0 for
// an unknown baud.
constexpr qint64 characterNs(qint32 baud, int bits)
{
    return baud > 0 ? qint64(bits) * 1000000000 / baud : 0;
}

constexpr qint64 wireNs(int bytes, qint32 baud, int bits)
{
    return bytes * characterNs(baud, bits);
}

// The same in milliseconds, not rounded: for what is shown, and for whole milliseconds
// rounded down.
constexpr double wireMs(int bytes, qint32 baud, int bits)
{
    return baud > 0 ? bytes * bits * 1000.0 / baud : 0;
}

// 3.5 characters, and a fixed 1.75 ms above 19200 baud, as Modbus over serial line has it.
constexpr qint64 silentNs(qint32 baud, int bits)
{
    return baud > kFixedSilenceAbove ? kFixedSilenceNs : characterNs(baud, bits) * 7 / 2;
}

// No answer can begin before a request of requestBytes has reached the module and the
// module has kept its silence after it: nanoseconds after the request left.
constexpr qint64 answerBeginsNs(int requestBytes, qint32 baud, int bits)
{
    return wireNs(requestBytes, baud, bits) + silentNs(baud, bits);
}

inline qint64 characterNs(const LineSettings &s)
{
    return characterNs(s.baud, s.bitsPerByte());
}

inline qint64 wireNs(int bytes, const LineSettings &s)
{
    return wireNs(bytes, s.baud, s.bitsPerByte());
}

inline qint64 silentNs(const LineSettings &s)
{
    return silentNs(s.baud, s.bitsPerByte());
}

} // namespace corvane
