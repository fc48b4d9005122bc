// The line's rate and parity found from what another master's bus carries.
#include "ratefinder.h"

#include "modbus/framer.h"

#include <algorithm>

namespace corvane {

namespace {
constexpr int kSoundFrames = 3;
constexpr int kNoiseShare = 10; // noise at most a tenth of the frames' bytes
constexpr int kEnoughNoise = 24;
constexpr int kCutFrame = 32; // the most of a frame cut by the start taken for one
} // namespace

std::vector<RateCandidate> usualRates()
{
    std::vector<RateCandidate> out;
    for (qint32 baud : {9600, 19200, 115200, 38400, 57600, 4800}) {
        for (Parity p : {Parity::Even, Parity::Odd, Parity::None})
            out.push_back({baud, p});
    }
    return out;
}

RateTrial tryRate(const QByteArray &heard, bool last)
{
    RateTrial t;
    const int end[] = {int(heard.size())};
    // A frame still coming waits, unless nothing more comes.
    const modbus::Framing f =
        modbus::frameBytes(heard, {}, last ? std::span<const int>(end) : std::span<const int>());
    for (const modbus::Piece &p : f.pieces) {
        if (p.kind != modbus::PieceKind::Noise) {
            ++t.frames;
            t.frameBytes += p.length;
        } else { // before the first frame, the end of one begun before listening began
            t.noiseBytes += p.offset > 0 ? p.length : std::max(0, p.length - kCutFrame);
        }
    }
    const bool fewNoise = t.noiseBytes * kNoiseShare <= t.frameBytes;
    if (t.frames >= kSoundFrames && fewNoise)
        t.verdict = RateTrial::Verdict::Sound;
    else if (last || (t.noiseBytes >= kEnoughNoise && !fewNoise))
        t.verdict = RateTrial::Verdict::Unsound;
    return t;
}

} // namespace corvane
