// Everything a request goes through, whichever policy ends it.
#include "pollcycle.h"

#include "modbus/echo.h"
#include "modbus/linetime.h"

#include <algorithm>

namespace corvane {

PollCycle::PollCycle(Line &line, const CycleRules &rules, const Clock *clock, QObject *parent)
    : QObject(parent), m_line(line), m_rules(rules), m_clock(clock ? *clock : m_ownClock),
      m_fixedCheck(*this), m_endOfReply(*this, rules.replyEnd.value_or(ReplyEnd{})),
      m_end(rules.replyEnd ? static_cast<RequestEnd *>(&m_endOfReply) : &m_fixedCheck)
{
    connect(&m_line, &Line::bytesArrived, this, [this] { m_end->arrived(m_line.take()); });
}

void PollCycle::clear()
{
    // Bytes the line holds back came before the next request: the last one's.
    m_end->arrived(m_line.takeAll());
    m_end->endPoll();
    m_sent.clear();
    m_received.clear();
}

void PollCycle::finish()
{
    m_end->finish();
}

void PollCycle::stop()
{
    m_stopped = true;
    m_end->stop();
    finish();
}

void PollCycle::request(const QByteArray &bytes, bool pauseAfter)
{
    send(bytes);
    if (pauseAfter) {
        const std::optional<PauseArrivals> arrivals = pauseNotingArrivals();
        m_end->paused(arrivals ? &*arrivals : nullptr);
    }
    m_end->awaitReply();
}

void PollCycle::send(const QByteArray &request)
{
    m_handedOverNs = m_clock.now();
    m_sent = request;
    emit requestSent(request);
    m_current = Poll{};
    m_current.request = request;
    m_current.sent = QDateTime::currentDateTimeUtc();
    ++m_counters.requests;
    m_earliestNs = m_handedOverNs + earliestAnswerNs();
    m_end->sent();
    m_line.expectReply(modbus::responseLength(request) + echoExpected());
    m_line.write(request);
    // The polls that are done are told while the reply is on its way, not before the request.
    m_end->written();
}

// The pause holds the thread, so the arrival signal waits for its end: the line is looked
// at meanwhile, so that a reply's time is the module's, not the pause's.
std::optional<PauseArrivals> PollCycle::pauseNotingArrivals()
{
    const qint64 before = m_line.bytesWaiting();
    if (before < 0) {
        m_clock.pause(kWritePause);
        return std::nullopt;
    }
    std::optional<PauseArrivals> arrivals;
    // On a line that echoes, the reply's bytes are those after the echo.
    const qint64 echo = echoExpected();
    if (before > echo)
        arrivals = PauseArrivals{m_clock.now(), m_clock.now(), before};
    // The window's times count whole milliseconds: one more makes the pause no shorter.
    const qint64 end = m_clock.msecs() + (kWritePause + kPauseStep).count();
    qint64 seen = before;
    for (int step = 0; step <= kWritePause / kPauseStep; ++step) {
        const qint64 now = m_clock.msecs();
        if (now >= end)
            break;
        m_clock.pause(std::min(kPauseStep, std::chrono::milliseconds(end - now)));
        const qint64 waiting = m_line.bytesWaiting();
        if (waiting <= seen)
            continue;
        seen = waiting;
        if (waiting <= echo)
            continue;
        const qint64 at = m_clock.now();
        if (!arrivals)
            arrivals = PauseArrivals{at, at, 0};
        arrivals->lastNs = at;
        arrivals->bytes = waiting;
    }
    return arrivals;
}

// The poll in progress with the check of what came so far: a late reply when the bytes
// answer an earlier request.
Poll PollCycle::judge() const
{
    Poll poll = m_current;
    poll.request = m_sent;
    poll.reply = m_received;
    poll.echoBytes = echoBytes();
    poll.check = replyCheck(m_sent, poll.answer());
    if (takeFraming(poll))
        return poll;
    // On a line not known to echo, an echo comes back before the request could have reached
    // the module: it is named as what it is, not as a late reply.
    if (!m_echo && !poll.check.good() && modbus::looksLikeAdapterEcho(m_sent, m_received)) {
        poll.check.cause = modbus::Cause::AdapterEcho;
        return poll;
    }
    if (m_end->markLate(poll))
        return poll;
    // From an adapter that echoes, bytes that do not begin with the request are named so,
    // unless they are an answer on their own: the adapter did not echo after all.
    if (m_echo && modbus::echoMismatch(m_sent, m_received) && !poll.check.good() &&
        poll.check.cause != modbus::Cause::Exception)
        poll.check.cause = modbus::Cause::EchoMismatch;
    return poll;
}

// What a line that frames its replies itself took off them stands when no answer came: a
// reply that named an earlier request is a late one, one it could not take its own fault.
bool PollCycle::takeFraming(Poll &poll) const
{
    const Line::Framing framing = m_line.framing();
    if (poll.check.good() || poll.check.cause == modbus::Cause::Exception)
        return false;
    if (framing.fault != modbus::Cause::Good) {
        poll.check.cause = framing.fault;
        return true;
    }
    if (framing.lateBytes == 0)
        return false;
    poll.check.cause = modbus::Cause::Late;
    poll.lateBytes = framing.lateBytes;
    return true;
}

// A good read reply gives its readings while polling, or always where the rules say so;
// anything else none.
Poll PollCycle::decode(Poll poll) const
{
    poll.decoded = poll.check.good() && (m_running || m_rules.decodeAlways) && m_sent.size() > 1 &&
                   quint8(m_sent[1]) == modbus::kReadHoldingRegisters;
    poll.readings = poll.decoded ? meter::decode(m_sent, poll.answer()) : meter::Readings{};
    return poll;
}

// Ended before its check: judged as it stands, with its readings when good. A reply that
// could still have come is no fault of the line when the program stops the poll.
void PollCycle::judgeUnchecked()
{
    m_current = decode(judge());
    if (m_stopped && unanswered(m_current))
        m_current.check.cause = modbus::Cause::Stopped;
    m_counters.record(m_current);
}

modbus::ReplyCheck PollCycle::replyCheck(const QByteArray &request, const QByteArray &reply) const
{
    return modbus::checkReply(request, reply, meter::replyRule(m_rules.trailingByte));
}

bool PollCycle::answers(const QByteArray &request, const QByteArray &bytes) const
{
    const modbus::Cause cause = replyCheck(request, bytes).cause;
    return cause == modbus::Cause::Good || cause == modbus::Cause::Exception;
}

std::vector<int> PollCycle::answerLengths(const QByteArray &request) const
{
    std::vector<int> lengths = meter::replyRule(m_rules.trailingByte).alsoAccepted;
    lengths.push_back(modbus::responseLength(request));
    lengths.push_back(modbus::kExceptionLength);
    return lengths;
}

int PollCycle::answerLength(const QByteArray &request, const QByteArray &had,
                            const QByteArray &bytes) const
{
    for (int n : answerLengths(request)) {
        const int own = n - int(had.size());
        if (own > 0 && bytes.size() >= own && answers(request, had + bytes.left(own)))
            return own;
    }
    return 0;
}

// Shorter than the longest answer, from the request's address, with its function or, no
// longer than an exception, its exception.
bool PollCycle::answerBegins(const QByteArray &request, const QByteArray &had,
                             const QByteArray &bytes) const
{
    const QByteArray all = had + bytes;
    const std::vector<int> lengths = answerLengths(request);
    if (all.isEmpty() || request.size() < 2 ||
        all.size() >= *std::max_element(lengths.begin(), lengths.end()) || all[0] != request[0])
        return false;
    if (all.size() < 2 || all[1] == request[1])
        return true;
    return quint8(all[1]) == (quint8(request[1]) | modbus::kExceptionBit) &&
           all.size() < modbus::kExceptionLength;
}

int PollCycle::echoBytes() const
{
    return m_echo ? modbus::echoLength(m_sent, m_received) : 0;
}

qint64 PollCycle::earliestAnswerNs() const
{
    const Line::Pace pace = m_line.answerPace();
    return m_line.sendDelayNs() + answerBeginsNs(int(m_sent.size()), pace.baud, pace.bits);
}

bool PollCycle::unanswered(const Poll &poll)
{
    return poll.cause() == modbus::Cause::NoReply || poll.cause() == modbus::Cause::Incomplete;
}

} // namespace corvane
