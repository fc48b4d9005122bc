// The line's rate and parity found from what another master's bus carries, without a byte
// sent: each candidate heard for a while, the one whose bytes come out as sound frames kept.
#pragma once

#include "modbus/linesettings.h"

#include <QByteArray>
#include <vector>

namespace corvane {

struct RateCandidate {
    qint32 baud = 9600;
    Parity parity = Parity::None;
};

// The usual rates, the commonest first, each with even and odd parity before none: a
// receiver without parity takes a line with parity as sound, the other way round it does not.
std::vector<RateCandidate> usualRates();

// What a candidate made of the bytes heard at it.
struct RateTrial {
    int frames = 0;
    int frameBytes = 0;
    int noiseBytes = 0;
    enum class Verdict { Sound, Unsound, Undecided } verdict = Verdict::Undecided;
    // How sure: the share of the bytes that made sound frames, 0 to 1.
    double share() const
    {
        const int all = frameBytes + noiseBytes;
        return all > 0 ? double(frameBytes) / all : 0;
    }
};

// Sound with three frames and noise at most a tenth of their bytes; unsound once the noise
// outweighs that; undecided while too little came. Noise before the first frame is the end
// of one begun before listening, and not counted. last: nothing more comes at this
// candidate, so a frame begun is not finished and it is sound or not now.
RateTrial tryRate(const QByteArray &heard, bool last);

} // namespace corvane
