// What a receiver hears on the line: one sender at other line settings, or several senders
// at once.
#pragma once

#include "modbus/linesettings.h"

#include <QByteArray>
#include <QtGlobal>
#include <vector>

namespace corvane::sim {

// What a receiver set to `to` makes of bytes sent back to back at `from`: it samples the
// sender's bit stream in the middle of each of its own bit times, as a UART does.
struct Heard {
    QByteArray bytes;
    int lastFlawed = -1;     // index of the last byte with a framing or parity error
    std::vector<int> flawed; // every such byte's index
};
Heard hear(const QByteArray &sent, const LineSettings &from, const LineSettings &to);

// Bytes one sender puts on the line back to back, the first start bit at `start` (ns).
struct Transmission {
    qint64 start = 0;
    QByteArray bytes;
};
// A byte as the receiver has it, once its stop bit is in (ns).
struct HeardByte {
    qint64 at = 0;
    char byte = 0;
};
// What a receiver at `line` hears while several senders at `line` talk, each on its own
// timing: where two overlap, the line is low while either drives a 0, so the bytes of both
// come out mixed, or as more or fewer bytes.
std::vector<HeardByte> hearTogether(const std::vector<Transmission> &sent,
                                    const LineSettings &line);

} // namespace corvane::sim
