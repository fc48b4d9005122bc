// Listening to a bus another master drives, over any Line, without ever writing to it: the
// frames heard with their times, and each exchange judged. The command line's listen uses
// it, and a window's listen mode can.
#pragma once

#include "acquisition/busjudge.h"
#include "acquisition/clock.h"
#include "link/finetimer.h"
#include "link/line.h"

#include <chrono>
#include <optional>

namespace corvane {

class BusListener : public QObject
{
    Q_OBJECT
public:
    // quietAfter: the silence between frames on this line, no shorter than the line's
    // silent interval, and longer where an adapter holds bytes back (its latency timer).
    // Frames are found by their structure as the bytes come; a silence of several times
    // this ends one begun and not whole.
    BusListener(Line &line, const JudgeRules &rules, std::chrono::nanoseconds quietAfter,
                const Clock &clock = defaultClock());

    // Listening ends: what is held is framed as if the line were quiet, the request
    // waiting told.
    void finish();
    const BusJudge::Tally &tally() const { return m_judge.tally(); }
    static const Clock &defaultClock();

signals:
    // Each frame and each run of noise, in the order heard: for a capture.
    void pieceHeard(const corvane::HeardPiece &piece);
    // Each exchange, once nothing more can come for it.
    void heard(const corvane::Heard &heard);

private:
    void onBytes();
    void onQuiet();
    void frameHeld(bool quiet);
    void tellJudged();
    void addNoise(const HeardPiece &p);
    void endNoise();
    QDateTime wallAt(qint64 ns) const;

    Line &m_line;
    const Clock &m_clock;
    BusJudge m_judge;
    qint64 m_charNs;
    qint64 m_quietNs;
    QByteArray m_held;
    std::vector<qint64> m_endNs; // when each byte held ended on the wire, as far as is known
    modbus::FramerState m_state;
    std::optional<HeardPiece> m_noise; // a run of noise not yet ended
    FineTimer m_quiet;
    qint64 m_clockBase;
    QDateTime m_wallBase;
};

} // namespace corvane
