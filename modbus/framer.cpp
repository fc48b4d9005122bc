// Frames on a bus another master drives, found by their structure and their CRC together.
#include "framer.h"

#include "modbus/modbus.h"

#include <algorithm>

namespace corvane::modbus {

namespace {

constexpr quint8 kHighestSlave = 247;
constexpr int kFixedFrame = 8; // a request of 01 to 06, and the reply to 05, 06, 0F, 10
constexpr quint8 kWriteCoils = 0x0F;
constexpr quint8 kWriteRegisters = 0x10;
constexpr int kMultipleHeader = 7; // address, function, start, count, byte count

bool known(quint8 function)
{
    return (function >= 0x01 && function <= 0x06) || function == kWriteCoils ||
           function == kWriteRegisters;
}

quint8 at(const QByteArray &b, int i)
{
    return quint8(b[i]);
}

quint16 word(const QByteArray &b, int i)
{
    return quint16(at(b, i) << 8 | at(b, i + 1));
}

// A write of several coils or registers: its byte count agrees with its count.
int multipleLength(const QByteArray &b, int o)
{
    if (b.size() < o + kMultipleHeader)
        return -1;
    const quint16 count = word(b, o + 4);
    const int n = at(b, o + 6);
    const int wanted = at(b, o + 1) == kWriteCoils ? (count + 7) / 8 : 2 * count;
    return count > 0 && n == wanted ? kMultipleHeader + n + 2 : 0;
}

enum class Fit { No, Wait, Sound };

Fit tryLength(const QByteArray &b, int o, int length)
{
    if (length == 0 || length > kLongestFrame) // no frame of Modbus RTU is longer
        return Fit::No;
    if (length < 0 || b.size() < o + length)
        return Fit::Wait;
    return crcMatches(b.mid(o, length)) ? Fit::Sound : Fit::No;
}

// Whether a silence falls after offset o, up to the end: a frame begun at o and not whole
// now will not be.
bool cutAfter(int o, std::span<const int> breaks)
{
    return std::any_of(breaks.begin(), breaks.end(), [o](int b) { return b > o; });
}

struct Found {
    Fit fit = Fit::No;
    PieceKind kind = PieceKind::Noise;
    int length = 0;
};

// The first of the structures that may begin at o, in the order that the bus makes likely:
// after a request its reply, else a request, else a reply whose request went unheard.
Found frameAt(const QByteArray &b, int o, const FramerState &s, std::span<const int> breaks)
{
    struct Candidate {
        PieceKind kind;
        int length;
    };
    std::vector<Candidate> order;
    if (!s.request.isEmpty())
        order.push_back({PieceKind::Reply, replyLength(s.request, b, o)});
    order.push_back({PieceKind::Request, requestLength(b, o)});
    order.push_back({PieceKind::Reply, replyLength({}, b, o)});
    for (const Candidate &c : order) {
        const Fit fit = tryLength(b, o, c.length);
        if (fit == Fit::Sound)
            return {fit, c.kind, c.length};
        if (fit == Fit::Wait && !cutAfter(o, breaks))
            return {fit, c.kind, c.length};
    }
    return {};
}

} // namespace

bool isRead(quint8 function)
{
    return function >= 0x01 && function <= 0x04;
}

int normalReplyLength(const QByteArray &request)
{
    if (request.size() < kFixedFrame || at(request, 0) == kBroadcast)
        return 0;
    const quint8 function = at(request, 1);
    if (!isRead(function))
        return kFixedFrame;
    const int count = requestCount(request);
    return 3 + (function <= 0x02 ? (count + 7) / 8 : 2 * count) + 2;
}

quint16 requestFirst(const QByteArray &request)
{
    return request.size() >= 4 ? word(request, 2) : 0;
}

quint16 requestCount(const QByteArray &request)
{
    const quint8 function = request.size() >= 6 ? at(request, 1) : 0;
    return isRead(function) || function == kWriteCoils || function == kWriteRegisters
               ? word(request, 4)
               : 1;
}

int requestLength(const QByteArray &b, int o)
{
    if (b.size() < o + 2)
        return b.size() > o && at(b, o) > kHighestSlave ? 0 : -1;
    const quint8 address = at(b, o);
    const quint8 function = at(b, o + 1);
    if (address > kHighestSlave || !known(function))
        return 0;
    if (function == kWriteCoils || function == kWriteRegisters)
        return multipleLength(b, o);
    return kFixedFrame;
}

int replyLength(const QByteArray &request, const QByteArray &b, int o)
{
    if (b.size() < o + 2)
        return b.size() > o && (at(b, o) == 0 || at(b, o) > kHighestSlave) ? 0 : -1;
    const quint8 address = at(b, o);
    const quint8 function = at(b, o + 1);
    const quint8 plain = function & ~kExceptionBit;
    if (address == 0 || address > kHighestSlave || !known(plain))
        return 0;
    if (!request.isEmpty() && plain != at(request, 1))
        return 0;
    if (function & kExceptionBit)
        return kExceptionLength;
    if (!isRead(function))
        return kFixedFrame;
    return b.size() < o + 3 ? -1 : 3 + at(b, o + 2) + 2;
}

Framing frameBytes(const QByteArray &bytes, const FramerState &state, std::span<const int> breaks)
{
    Framing out;
    out.state = state;
    int o = 0;
    int noiseFrom = -1;
    const auto endNoise = [&] {
        if (noiseFrom >= 0)
            out.pieces.push_back({PieceKind::Noise, noiseFrom, o - noiseFrom});
        noiseFrom = -1;
    };
    while (o < bytes.size()) {
        const Found f = frameAt(bytes, o, out.state, breaks);
        if (f.fit == Fit::Wait)
            break;
        if (f.fit == Fit::No) {
            if (noiseFrom < 0)
                noiseFrom = o;
            ++o;
            continue;
        }
        endNoise();
        out.pieces.push_back({f.kind, o, f.length});
        const bool answered = f.kind == PieceKind::Reply || at(bytes, o) == kBroadcast;
        out.state.request = answered ? QByteArray() : bytes.mid(o, f.length);
        o += f.length;
    }
    endNoise();
    out.consumed = o;
    return out;
}

} // namespace corvane::modbus
