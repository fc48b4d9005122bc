// How long bytes take on a serial line, and the silence Modbus RTU keeps between frames.
#pragma once

#include <QtGlobal>

namespace corvane {

constexpr qint32 kFixedSilenceAbove = 19200;
constexpr qint64 kFixedSilenceNs = 1750000;

// One character of bits at baud, in nanoseconds; 0 for an unknown baud.
constexpr qint64 characterNs(qint32 baud, int bits)
{
    return baud > 0 ? qint64(bits) * 1000000000 / baud : 0;
}

constexpr qint64 wireNs(int bytes, qint32 baud, int bits)
{
    return bytes * characterNs(baud, bits);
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

} // namespace corvane
