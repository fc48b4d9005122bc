// A bus another master drives, as heard: each request paired with what came for it and judged.
#include "busjudge.h"

#include "modbus/linetime.h"
#include "modbus/meter.h"

namespace corvane {

namespace {

using modbus::Cause;

constexpr qint64 kNsPerMs = 1000000;
constexpr quint8 kWriteCoil = 0x05;
constexpr quint8 kWriteCoils = 0x0F;
constexpr quint8 kWriteRegisters = 0x10;
constexpr int kEchoedHead = 6; // address, function, start, count

// A position past the end reads as 0, so the judging can look at fixed places in a short frame
// without testing its length first.
quint8 at(const QByteArray &b, int i)
{
    return i < b.size() ? quint8(b[i]) : 0;
}

// What came in the place of a reply that never came whole: its length says which, and a
// reply's time on the wire with bytes missing inside it says that a sender talked over it.
Cause noiseCause(const QByteArray &noise, int expected, qint64 spanNs, qint64 charNs,
                 BusEvent *event)
{
    const int bytes = int(noise.size());
    // An exception reply is shorter than the normal one, so its own length with the exception bit
    // set counts as whole but damaged, not as cut short.
    const bool exception =
        bytes == modbus::kExceptionLength && (at(noise, 1) & modbus::kExceptionBit);
    if (bytes == expected || exception)
        return Cause::BadCrc;
    // One character of slack is left in the time. At 9600 baud and 10 bits a character takes about
    // 1.04 ms, so a reply of 11 bytes sets the limit at 10.4 ms: 7 bytes over 7.3 ms are
    // incomplete, 7 bytes over 12 ms a collision. More bytes than expected are a collision
    // whatever their time.
    if (bytes < expected && spanNs < (expected - 1) * charNs)
        return Cause::Incomplete;
    *event = BusEvent::Collision;
    return Cause::BadCrc;
}

} // namespace

QString busEventKeyword(BusEvent event)
{
    switch (event) {
    case BusEvent::None:
        return {};
    case BusEvent::SecondMaster:
        return QStringLiteral("second-master");
    case BusEvent::Collision:
        return QStringLiteral("collision");
    case BusEvent::Broadcast:
        return QStringLiteral("broadcast");
    case BusEvent::Unasked:
        return QStringLiteral("unasked");
    }
    return {};
}

// The first test that fails names the cause, so the order matters: an exception is recognised
// before the function and length tests, which it would fail too. For function 0x03, a reply with
// 0x83 and then 0x02 gives Exception with value 2.
modbus::ReplyCheck judgeReply(const QByteArray &request, const QByteArray &reply)
{
    modbus::ReplyCheck r;
    r.expected = modbus::normalReplyLength(request);
    const quint8 function = at(request, 1);
    if (at(reply, 0) != at(request, 0)) {
        r.cause = Cause::WrongAddress;
        r.value = at(reply, 0);
    } else if (at(reply, 1) == (function | modbus::kExceptionBit)) {
        r.cause = Cause::Exception;
        r.value = at(reply, 2);
    } else if (at(reply, 1) != function) {
        r.cause = Cause::WrongFunction;
        r.value = at(reply, 1);
    } else if (reply.size() != r.expected) {
        // A write of one coil or register is echoed whole. The reply to a write of several holds
        // only the head and its own CRC, so just the first six bytes can be compared.
        r.cause = Cause::WrongLength;
    } else if ((function == kWriteCoil || function == modbus::kWriteSingleRegister)
                   ? reply != request
                   : (function == kWriteCoils || function == kWriteRegisters) &&
                         reply.left(kEchoedHead) != request.left(kEchoedHead)) {
        r.cause = Cause::EchoDiffers;
    } else {
        r.cause = Cause::Good;
    }
    return r;
}

std::vector<quint16> replyValues(const QByteArray &request, const QByteArray &reply)
{
    std::vector<quint16> out;
    const quint8 function = at(request, 1);
    if (!modbus::isRead(function))
        return out;
    // Among the read functions, those numbered below this one carry packed bits instead of
    // registers.
    if (function >= modbus::kReadHoldingRegisters) {
        for (int i = 0; const auto v = modbus::replyRegister(reply, i); ++i)
            out.push_back(*v);
        return out;
    }
    const int count = modbus::requestCount(request);
    // Data starts at byte 3 and stops before the two CRC bytes, lowest bit first: bit 9 is bit 1
    // of byte 4. The count comes from the request because the last byte may be padded.
    for (int i = 0; i < count && 3 + i / 8 < reply.size() - 2; ++i)
        out.push_back((at(reply, 3 + i / 8) >> (i % 8)) & 1);
    return out;
}

void BusJudge::piece(const HeardPiece &p)
{
    switch (p.kind) {
    case modbus::PieceKind::Noise:
        ++m_tally.noiseRuns;
        m_tally.noiseBytes += int(p.bytes.size());
        // Noise is tallied in any case but kept only while a request waits, since only then can it
        // stand in the place of a reply.
        if (m_request) {
            if (!m_noiseBegin)
                m_noiseBegin = p.beginNs;
            m_noise += p.bytes;
            m_noiseEnd = p.endNs;
        }
        return;
    case modbus::PieceKind::Request:
        ++m_tally.frames;
        request(p);
        return;
    case modbus::PieceKind::Reply:
        ++m_tally.frames;
        reply(p);
        return;
    }
}

void BusJudge::request(const HeardPiece &p)
{
    if (m_request) {
        // Its reply could not have been whole yet: another master asked meanwhile.
        const qint64 replyDone =
            m_request->endNs + silentNs(m_rules.baud, m_rules.bits) +
            wireNs(modbus::normalReplyLength(m_request->bytes), m_rules.baud, m_rules.bits);
        // What came in the reply's place was the reply, spoilt: its sender kept its turn.
        const bool early = m_noise.isEmpty() && p.beginNs < replyDone;
        // The old request is closed before the new one is stored, because closing empties
        // m_request and the noise gathered for it.
        close(nullptr, early ? BusEvent::SecondMaster : BusEvent::None);
    }
    // A broadcast is told at once as good and does not become the waiting request, so a reply
    // heard right after it counts as unasked.
    if (at(p.bytes, 0) == modbus::kBroadcast) {
        Heard h;
        h.poll.request = p.bytes;
        h.poll.sent = p.wall;
        h.poll.check.cause = Cause::Good;
        h.event = BusEvent::Broadcast;
        tell(std::move(h));
        return;
    }
    m_request = p;
}

void BusJudge::reply(const HeardPiece &p)
{
    if (m_request) {
        close(&p, BusEvent::None);
        return;
    }
    Heard h;
    h.poll.reply = p.bytes;
    h.poll.sent = p.wall;
    h.event = BusEvent::Unasked;
    tell(std::move(h));
}

// Needs a waiting request, which each caller checks first. Without an answer, the noise gathered
// since the request decides between a spoilt reply and none.
void BusJudge::close(const HeardPiece *answer, BusEvent event)
{
    const HeardPiece q = *std::exchange(m_request, std::nullopt);
    Heard h;
    Poll &poll = h.poll;
    poll.request = q.bytes;
    poll.sent = q.wall;
    h.first = modbus::requestFirst(q.bytes);
    const int expected = modbus::normalReplyLength(q.bytes);
    if (answer) {
        poll.reply = answer->bytes;
        poll.check = judgeReply(q.bytes, answer->bytes);
        poll.checkedAt = answer->wall;
        poll.firstByte = (answer->beginNs - q.endNs) / kNsPerMs;
        poll.lastByte = (answer->endNs - q.endNs) / kNsPerMs;
        // Compared in nanoseconds, not in the rounded milliseconds: with a time-out of 160 ms, a
        // reply ending after 160.4 ms is late although lastByte says 160.
        if (answer->endNs - q.endNs > m_rules.timeout.count() * kNsPerMs) {
            poll.lateBytes = int(answer->bytes.size());
            poll.lateAfter = poll.lastByte;
        }
        if (poll.check.good()) {
            h.values = replyValues(q.bytes, answer->bytes);
            if (at(q.bytes, 1) == modbus::kReadHoldingRegisters) {
                poll.readings =
                    meter::decodeFrom(h.first, modbus::requestCount(q.bytes), answer->bytes);
                poll.decoded =
                    poll.readings.voltage || poll.readings.current || poll.readings.temperature;
            }
        }
    } else if (!m_noise.isEmpty()) {
        poll.reply = m_noise;
        // This call may change event to Collision, so event is copied into the result only further
        // down. It cannot overwrite SecondMaster, which is passed in only when there is no noise.
        poll.check.cause = noiseCause(m_noise, expected, m_noiseEnd - *m_noiseBegin,
                                      characterNs(m_rules.baud, m_rules.bits), &event);
        poll.firstByte = (*m_noiseBegin - q.endNs) / kNsPerMs;
    } else {
        poll.check.cause = Cause::NoReply;
    }
    poll.check.expected = expected;
    m_noise.clear();
    m_noiseBegin.reset();
    h.event = event;
    tell(std::move(h));
}

void BusJudge::tell(Heard h)
{
    // An unasked reply has no request to count, so it enters the event tally but not the poll
    // counters.
    if (h.event != BusEvent::Unasked) {
        ++m_tally.counters.requests;
        m_tally.counters.record(h.poll);
    }
    ++m_tally.events[h.event];
    m_out.push_back(std::move(h));
}

std::optional<qint64> BusJudge::deadline() const
{
    if (!m_request)
        return std::nullopt;
    // Twice the time-out leaves room for late replies: with 160 ms, one ending between 160 and 320
    // ms after the request can still be paired with it and marked late.
    return m_request->endNs + 2 * m_rules.timeout.count() * kNsPerMs;
}

void BusJudge::quiet(qint64 ns)
{
    if (const auto d = deadline(); d && ns >= *d)
        close(nullptr, BusEvent::None);
}

void BusJudge::finish()
{
    // The deadline is not consulted here: a request still waiting is closed with the noise so far,
    // or as unanswered.
    if (m_request)
        close(nullptr, BusEvent::None);
}

} // namespace corvane
