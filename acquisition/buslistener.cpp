// Listening to a bus another master drives, without ever writing to it.
#include "buslistener.h"

#include "modbus/linetime.h"

#include <algorithm>

namespace corvane {

namespace {
constexpr qint64 kNsPerMs = 1000000;
// A silence ends what was begun only when it lasts this many times the line's quiet, and
// at least kShortestIdleNs: a process that is late to read makes short false silences.
constexpr qint64 kIdleFactor = 4;
constexpr qint64 kShortestIdleNs = 20 * kNsPerMs;
} // namespace

const Clock &BusListener::defaultClock()
{
    static const Clock clock;
    return clock;
}

BusListener::BusListener(Line &line, const JudgeRules &rules, std::chrono::nanoseconds quietAfter,
                         const Clock &clock)
    : m_line(line), m_clock(clock), m_judge(rules), m_charNs(characterNs(rules.baud, rules.bits)),
      m_quietNs(std::max(
          kShortestIdleNs,
          kIdleFactor * std::max<qint64>(quietAfter.count(), silentNs(rules.baud, rules.bits)))),
      m_clockBase(clock.now()), m_wallBase(QDateTime::currentDateTimeUtc())
{
    connect(&m_line, &Line::bytesArrived, this, &BusListener::onBytes);
    connect(&m_quiet, &FineTimer::timeout, this, &BusListener::onQuiet);
}

QDateTime BusListener::wallAt(qint64 ns) const
{
    return m_wallBase.addMSecs((ns - m_clockBase) / kNsPerMs);
}

// The bytes of a piece came as fast as the line carries them, the last as it arrived.
void BusListener::onBytes()
{
    const QByteArray bytes = m_line.take();
    if (bytes.isEmpty())
        return;
    const qint64 now = m_clock.now();
    const qint64 last = m_endNs.empty() ? 0 : m_endNs.back();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        m_endNs.push_back(std::max(last, now - (bytes.size() - 1 - i) * m_charNs));
    m_held += bytes;
    frameHeld(false);
    m_quiet.startAt(now + m_quietNs);
}

void BusListener::onQuiet()
{
    frameHeld(true);
    const qint64 now = m_clock.now();
    m_judge.quiet(now);
    tellJudged();
    if (const auto d = m_judge.deadline())
        m_quiet.startAt(std::max(*d, now + m_quietNs));
}

void BusListener::frameHeld(bool quiet)
{
    const int end[] = {int(m_held.size())};
    const modbus::Framing f = modbus::frameBytes(
        m_held, m_state, quiet ? std::span<const int>(end) : std::span<const int>());
    for (const modbus::Piece &p : f.pieces) {
        HeardPiece h;
        h.kind = p.kind;
        h.bytes = m_held.mid(p.offset, p.length);
        h.endNs = m_endNs[p.offset + p.length - 1];
        h.beginNs = m_endNs[p.offset] - m_charNs;
        h.wall = wallAt(h.beginNs);
        h.wallUs = m_wallBase.toMSecsSinceEpoch() * 1000 + (h.beginNs - m_clockBase) / 1000;
        if (p.kind == modbus::PieceKind::Noise) {
            addNoise(h);
            continue;
        }
        endNoise();
        emit pieceHeard(h);
        m_judge.piece(h);
    }
    if (quiet)
        endNoise();
    m_state = f.state;
    m_held.remove(0, f.consumed);
    m_endNs.erase(m_endNs.begin(), m_endNs.begin() + f.consumed);
    tellJudged();
}

// A run of noise is told whole, once a frame or a silence ends it.
void BusListener::addNoise(const HeardPiece &p)
{
    if (!m_noise) {
        m_noise = p;
        return;
    }
    m_noise->bytes += p.bytes;
    m_noise->endNs = p.endNs;
}

void BusListener::endNoise()
{
    if (!m_noise)
        return;
    const HeardPiece noise = *std::exchange(m_noise, std::nullopt);
    emit pieceHeard(noise);
    m_judge.piece(noise);
}

void BusListener::tellJudged()
{
    for (const Heard &h : m_judge.take())
        emit heard(h);
}

void BusListener::finish()
{
    m_quiet.stop();
    frameHeld(true);
    m_judge.finish();
    tellJudged();
}

} // namespace corvane
