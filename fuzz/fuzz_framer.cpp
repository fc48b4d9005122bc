// Arbitrary bytes, with sound frames sealed into them, framed whole and again in pieces as
// an adapter delivers them: the pieces cover every byte once, every frame's structure and
// CRC agree, and the pieces framed one delivery at a time are those framed all at once.
#include "modbus/framer.h"
#include "modbus/modbus.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace corvane::modbus;

namespace {

void require(bool ok)
{
    if (!ok)
        std::abort();
}

// Each run of the input: a length byte, then that many bytes closed with their CRC, so that
// the fuzzer has sound frames to cut, join and bury in noise.
QByteArray sealed(const QByteArray &input)
{
    QByteArray out;
    for (qsizetype i = 0; i < input.size();) {
        const int n = quint8(input[i]) % 40;
        const QByteArray body = input.mid(i + 1, n);
        out += body.size() >= 2 ? withCrc(body, quint8(body.size() - 1)) : body;
        i += 1 + n;
    }
    return out;
}

struct Seen {
    PieceKind kind;
    QByteArray bytes;
    bool operator==(const Seen &) const = default;
};

std::vector<Seen> checked(const QByteArray &bytes, const Framing &f)
{
    std::vector<Seen> out;
    int at = 0;
    for (const Piece &p : f.pieces) {
        require(p.offset == at && p.length > 0);
        const QByteArray b = bytes.mid(p.offset, p.length);
        if (p.kind != PieceKind::Noise)
            require(crcMatches(b));
        // A run of noise is one piece.
        if (!out.empty() && out.back().kind == PieceKind::Noise && p.kind == PieceKind::Noise)
            out.back().bytes += b;
        else
            out.push_back({p.kind, b});
        at += p.length;
    }
    require(at == f.consumed && f.consumed <= bytes.size());
    return out;
}

void append(std::vector<Seen> &all, const std::vector<Seen> &more)
{
    for (const Seen &s : more) {
        if (!all.empty() && all.back().kind == PieceKind::Noise && s.kind == PieceKind::Noise)
            all.back().bytes += s.bytes;
        else
            all.push_back(s);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int step = 1 + data[0] % 32;
    const QByteArray bytes =
        sealed(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    const int end[] = {int(bytes.size())};
    const Framing whole = frameBytes(bytes, {}, end);
    require(whole.consumed == bytes.size());
    const std::vector<Seen> once = checked(bytes, whole);

    std::vector<Seen> pieces;
    QByteArray held;
    FramerState state;
    for (qsizetype i = 0; i < bytes.size(); i += step) {
        held += bytes.mid(i, step);
        const bool last = i + step >= bytes.size();
        const int quiet[] = {int(held.size())};
        const Framing f =
            frameBytes(held, state, last ? std::span<const int>(quiet) : std::span<const int>());
        append(pieces, checked(held, f));
        require(f.consumed <= held.size() && (f.consumed > 0 || held.size() <= kLongestFrame));
        state = f.state;
        held.remove(0, f.consumed);
    }
    require(held.isEmpty());
    require(pieces == once);
    return 0;
}
