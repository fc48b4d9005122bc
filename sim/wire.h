// What a receiver hears on the line from a sender at other line settings.
#pragma once

#include "modbus/linesettings.h"

#include <QByteArray>
#include <QtGlobal>

namespace corvane::sim {

// What a receiver set to `to` makes of bytes sent back to back at `from`: it samples the
// sender's bit stream in the middle of each of its own bit times, as a UART does.
struct Heard {
    QByteArray bytes;
    int lastFlawed = -1; // index of the last byte with a framing or parity error
};
Heard hear(const QByteArray &sent, const LineSettings &from, const LineSettings &to);

} // namespace corvane::sim
