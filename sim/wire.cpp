// What a receiver hears on the line from a sender at other line settings.
#include "wire.h"

#include <algorithm>
#include <cmath>

namespace corvane::sim {

namespace {

bool parityBit(quint32 data, Parity parity)
{
    int ones = 0;
    for (; data; data >>= 1)
        ones += int(data & 1);
    return parity == Parity::Even ? ones % 2 != 0 : ones % 2 == 0;
}

// The sender's line, one level per bit.
std::vector<bool> bitsOf(const QByteArray &sent, const LineSettings &from)
{
    std::vector<bool> bits;
    for (char c : sent) {
        const quint32 data = quint32(quint8(c)) & ((1u << from.dataBits) - 1);
        bits.push_back(false);
        for (int i = 0; i < from.dataBits; ++i)
            bits.push_back((data >> i) & 1);
        if (from.parity != Parity::None)
            bits.push_back(parityBit(data, from.parity));
        for (int i = 0; i < (from.stopBits == StopBits::One ? 1 : 2); ++i)
            bits.push_back(true);
    }
    return bits;
}

} // namespace

Heard hear(const QByteArray &sent, const LineSettings &from, const LineSettings &to)
{
    // Idle (1) before and after.
    const std::vector<bool> bits = bitsOf(sent, from);
    const double sentBit = 1.0 / from.baud, heardBit = 1.0 / to.baud;
    auto level = [&](double t) {
        const auto i = qint64(std::floor(t / sentBit));
        return i < 0 || i >= qint64(bits.size()) || bits[size_t(i)];
    };

    Heard heard;
    double t = 0;
    size_t k = 0;
    while (true) {
        // The next falling edge at or after t starts a character.
        k = std::max(k, size_t(std::ceil(t / sentBit - 1e-9)));
        while (k < bits.size() && (bits[k] || (k > 0 && !bits[k - 1])))
            ++k;
        if (k >= bits.size())
            break;
        const double start = double(k) * sentBit;
        t = start + heardBit / 2;
        if (level(t)) { // a glitch, not a start bit
            ++k;
            continue;
        }
        quint32 data = 0;
        for (int i = 0; i < to.dataBits; ++i) {
            t += heardBit;
            data |= quint32(level(t)) << i;
        }
        bool flawed = false;
        if (to.parity != Parity::None) {
            t += heardBit;
            flawed = level(t) != parityBit(data, to.parity);
        }
        t += heardBit;
        flawed = flawed || !level(t); // the stop bit
        if (flawed)
            heard.lastFlawed = int(heard.bytes.size());
        heard.bytes.append(char(data));
    }
    return heard;
}

} // namespace corvane::sim
