// Frames on a bus another master drives, found by their structure and their CRC together:
// pure functions over the bytes heard.
#pragma once

#include <QByteArray>
#include <span>
#include <vector>

namespace corvane::modbus {

enum class PieceKind { Request, Reply, Noise };

// A run of the bytes given: a frame, or noise (bytes that make no frame).
struct Piece {
    PieceKind kind = PieceKind::Noise;
    int offset = 0;
    int length = 0;
};

// The request whose reply may come next; empty when none waits (none heard yet, it was
// answered, or it went to the broadcast address).
struct FramerState {
    QByteArray request;
};

struct Framing {
    std::vector<Piece> pieces; // in order, covering bytes 0 to consumed
    int consumed = 0;          // the rest may begin a frame: give it again with more bytes
    FramerState state;
};

// The longest Modbus RTU frame: what the framer may hold back waiting for one.
constexpr int kLongestFrame = 256;

// breaks: offsets, in order, before which the line kept a silence; bytes.size() among them
// when the line is quiet now. A frame is taken only where its structure and its CRC agree,
// silences or not: the silence is a hint, as an adapter may hide it. What a silence decides
// is that a frame begun before it and not whole at it will not be completed.
Framing frameBytes(const QByteArray &bytes, const FramerState &state, std::span<const int> breaks);

// The length a request has by its function and the bytes at offset; 0 when these bytes
// cannot begin one, -1 when more bytes are needed to tell.
int requestLength(const QByteArray &bytes, int offset);
// The same for a reply to request (same function, or its exception), any address; with an
// empty request, a reply to a request of any function.
int replyLength(const QByteArray &request, const QByteArray &bytes, int offset);

// The length of the normal reply to a sound request, by its function and count; 0 for a
// broadcast, which nothing answers.
int normalReplyLength(const QByteArray &request);
// The first register or bit a request names, and how many.
quint16 requestFirst(const QByteArray &request);
quint16 requestCount(const QByteArray &request);

// Whether a request's function is answered by a reply of registers or bits to decode.
bool isRead(quint8 function);

} // namespace corvane::modbus
