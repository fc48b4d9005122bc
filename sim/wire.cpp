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
        if (flawed) {
            heard.lastFlawed = int(heard.bytes.size());
            heard.flawed.push_back(heard.lastFlawed);
        }
        heard.bytes.append(char(data));
    }
    return heard;
}

std::vector<HeardByte> hearTogether(const std::vector<Transmission> &sent, const LineSettings &line)
{
    const double bitNs = 1e9 / line.baud;
    struct Sender {
        double start;
        std::vector<bool> bits;
    };
    std::vector<Sender> senders;
    std::vector<double> edges; // where the line's level may change
    for (const Transmission &t : sent) {
        senders.push_back({double(t.start), bitsOf(t.bytes, line)});
        for (size_t i = 0; i < senders.back().bits.size(); ++i)
            edges.push_back(double(t.start) + double(i) * bitNs);
    }
    std::sort(edges.begin(), edges.end());
    // A driven 0 wins; on an RS-485 pair two drivers at odds give no defined level, and
    // either way both frames are spoilt.
    auto level = [&](double t) {
        for (const Sender &s : senders) {
            const double i = std::floor((t - s.start) / bitNs);
            if (i >= 0 && i < double(s.bits.size()) && !s.bits[size_t(i)])
                return false;
        }
        return true;
    };
    const int dataBits = line.dataBits;
    const int checkBits = line.parity == Parity::None ? 0 : 1;
    std::vector<HeardByte> heard;
    double after = -INFINITY; // the receiver looks for a start bit from here
    for (const double edge : edges) {
        if (edge < after || !level(edge - 1) || level(edge + 1))
            continue; // no falling edge
        if (level(edge + bitNs / 2)) {
            after = edge + 1; // a glitch, not a start bit
            continue;
        }
        quint32 data = 0;
        for (int i = 0; i < dataBits; ++i)
            data |= quint32(level(edge + (1.5 + i) * bitNs)) << i;
        after = edge + (1.5 + dataBits + checkBits) * bitNs; // the stop bit's middle
        // A framing or parity error is not marked: without INPCK a tty hands the data over.
        heard.push_back({qint64(std::llround(edge + line.bitsPerByte() * bitNs)), char(data)});
    }
    return heard;
}

} // namespace corvane::sim
