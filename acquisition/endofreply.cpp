// The end-of-reply rule: its times are nanoseconds on the cycle's clock, as are the
// deadlines of its fine timers.
#include "endofreply.h"

#include "acquisition/pollcycle.h"
#include "modbus/linetime.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr qint64 kNsPerMs = 1000000;

qint64 nanoseconds(std::chrono::milliseconds ms)
{
    return std::chrono::nanoseconds(ms).count();
}

bool soundFrame(modbus::Cause cause)
{
    using modbus::Cause;
    return cause == Cause::Good || cause == Cause::Exception || cause == Cause::WrongAddress ||
           cause == Cause::WrongFunction;
}

bool asked(const Poll &poll, quint8 address)
{
    return !poll.request.isEmpty() && quint8(poll.request[0]) == address;
}

} // namespace

EndOfReply::EndOfReply(PollCycle &cycle, const ReplyEnd &rule)
    : QObject(&cycle), m_cycle(cycle), m_rule(rule)
{
    connect(&m_deadline, &FineTimer::timeout, this, &EndOfReply::check);
    connect(&m_quiet, &FineTimer::timeout, this, &EndOfReply::lineFellQuiet);
}

qint64 EndOfReply::silence() const
{
    return silentNs(m_cycle.m_line.baudRate(), m_cycle.m_line.bitsPerCharacter());
}

qint64 EndOfReply::wire(int bytes) const
{
    return wireNs(bytes, m_cycle.m_line.baudRate(), m_cycle.m_line.bitsPerCharacter());
}

void EndOfReply::sent()
{
    const QByteArray &request = m_cycle.m_sent;
    const qint64 onWire = wire(int(request.size()));
    m_state = State::Receiving;
    m_handedOverNs = m_cycle.m_handedOverNs;
    m_wireEndNs = m_handedOverNs + onWire;
    m_requestEndNs = m_handedOverNs + (m_cycle.m_line.pacedAtBaud() ? onWire : 0);
    m_lastByteNs = 0;
    m_after.clear();
    m_arrivals.clear();
    m_quiet.stop();
    // A serial server may pass the reply on only once it has gathered it.
    const int reply = modbus::responseLength(request) + m_cycle.echoExpected();
    const qint64 gathering = m_rule.toFirstByte ? m_cycle.m_line.handOverDelayNs(reply) : 0;
    m_deadline.startAt((m_rule.toFirstByte ? m_wireEndNs : m_handedOverNs) +
                       nanoseconds(m_rule.timeout) + gathering);
}

void EndOfReply::arrived(const QByteArray &bytes)
{
    if (m_state == State::Idle || bytes.isEmpty())
        return;
    const qint64 now = m_cycle.m_clock.now();
    m_lastByteNs = now;
    if (m_state == State::Checked)
        afterCheck(bytes, now);
    else
        receive(bytes, now);
}

void EndOfReply::afterCheck(const QByteArray &bytes, qint64 now)
{
    if (m_after.isEmpty()) {
        m_afterNs = now;
        // A late reply that has begun has its time on the wire before the next request,
        // which would talk over it.
        const qint64 reply = wire(modbus::responseLength(m_cycle.m_sent));
        m_quietLimitNs = std::max(m_quietLimitNs, now + reply + silence());
    }
    m_after += bytes.left(kMaxReceivedBytes - m_after.size());
    armQuiet();
}

void EndOfReply::receive(const QByteArray &bytes, qint64 now)
{
    QByteArray &received = m_cycle.m_received;
    // On a line that echoes, the module's bytes are those after the echo.
    const int echo = m_cycle.echoExpected();
    const bool hadOwn = received.size() > echo;
    received += bytes.left(kMaxReceivedBytes - received.size());
    m_arrivals.resize(size_t(received.size()), now);
    if (received.size() <= echo)
        return;
    takeLateReplies();
    Poll &current = m_cycle.m_current;
    if (received.size() <= echo) {
        current.firstByte.reset();
        current.lastByte.reset();
        return;
    }
    current.firstByte = (m_arrivals[size_t(echo)] - m_requestEndNs) / kNsPerMs;
    current.lastByte = (now - m_requestEndNs) / kNsPerMs;
    if (m_cycle.answers(m_cycle.m_sent, received.mid(m_cycle.echoBytes()))) {
        checkNow();
        return;
    }
    if (!hadOwn && m_rule.toFirstByte)
        extendDeadline(now);
}

// A reply that has begun has its time on the wire, whatever the time-out.
void EndOfReply::extendDeadline(qint64 now)
{
    const int own = int(m_cycle.m_received.size()) - m_cycle.echoExpected();
    const int rest = std::max(0, modbus::responseLength(m_cycle.m_sent) - own);
    const qint64 end =
        std::max(now + wire(rest) + silence(), m_handedOverNs + nanoseconds(m_rule.begun));
    if (end > m_deadline.deadline())
        m_deadline.startAt(end);
}

void EndOfReply::check()
{
    m_deadline.stop();
    if (m_state != State::Receiving)
        return;
    arrived(m_cycle.m_line.takeAll()); // what the line holds back may make the reply whole
    if (m_state == State::Receiving)
        checkNow();
}

// The latest earlier poll still open whose answer the bytes begin with, and how many of
// them make it.
EndOfReply::Pending *EndOfReply::waitingFor(const QByteArray &bytes, int *length)
{
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
        if (!it->open)
            continue;
        *length = m_cycle.answerLength(it->poll.request, it->poll.answer(), bytes);
        if (*length > 0)
            return &*it;
    }
    return nullptr;
}

// Leading bytes that answer an earlier request are its late reply, not this one's, when they
// began before an answer to this request could have, or when this request's own answer
// follows them; other bytes after the request are its own, whatever address they name.
void EndOfReply::takeLateReplies()
{
    QByteArray &received = m_cycle.m_received;
    const int echo = m_cycle.echoBytes();
    if (echo < m_cycle.echoExpected())
        return; // the echo is not all in yet
    int n = 0;
    while (received.size() > echo) {
        const QByteArray bytes = received.mid(echo);
        Pending *earlier = waitingFor(bytes, &n);
        if (!earlier)
            return;
        const qint64 began = m_arrivals[size_t(echo)];
        if (began >= m_cycle.m_earliestNs &&
            m_cycle.answerLength(m_cycle.m_sent, {}, bytes.mid(n)) == 0)
            return;
        addLate(earlier->poll, bytes.left(n), (began - earlier->requestEndNs) / kNsPerMs);
        earlier->open = false;
        received.remove(echo, n);
        m_arrivals.erase(m_arrivals.begin() + echo, m_arrivals.begin() + echo + n);
    }
}

void EndOfReply::addLate(Poll &poll, const QByteArray &bytes, qint64 after)
{
    const modbus::Cause counted = poll.cause();
    if (poll.lateBytes == 0)
        poll.lateAfter = after;
    poll.lateBytes += int(bytes.size());
    poll.reply += bytes;
    m_cycle.m_counters.record(poll, counted);
    emit m_cycle.lateReply(poll);
}

bool EndOfReply::beganEarly() const
{
    const int echo = m_cycle.echoBytes();
    return m_cycle.m_received.size() > echo && m_arrivals[size_t(echo)] < m_cycle.m_earliestNs;
}

void EndOfReply::checkNow()
{
    m_deadline.stop();
    Poll poll = m_cycle.judge();
    // A sound frame that began before an answer to this request could have answers an
    // earlier one, though none is known to be waiting.
    poll.beganEarly = beganEarly();
    if (poll.beganEarly && soundFrame(poll.check.cause)) {
        poll.check.cause = modbus::Cause::Late;
        poll.lateBytes = int(poll.answer().size());
        poll.lateAfter = poll.firstByte;
    }
    poll = m_cycle.decode(poll);
    poll.checkedAt = QDateTime::currentDateTimeUtc();
    m_state = State::Checked;
    m_cycle.m_current = poll;
    m_cycle.m_counters.record(poll);
    m_cycle.m_lastPoll = poll;
    m_checkedNs = m_cycle.m_clock.now();
    m_quietLimitNs = m_checkedNs + nanoseconds(m_rule.timeout);
    emit m_cycle.checked(m_cycle.m_lastPoll);
    // Earlier requests to this address had this one's time for their late replies.
    if (!m_cycle.m_sent.isEmpty())
        release(quint8(m_cycle.m_sent[0]));
    armQuiet();
}

void EndOfReply::armQuiet()
{
    const qint64 from = std::max(m_lastByteNs, m_wireEndNs);
    m_quiet.startAt(std::min(from + silence(), m_quietLimitNs));
}

void EndOfReply::lineFellQuiet()
{
    m_quiet.stop();
    settleAfter(false);
    emit m_cycle.lineQuiet();
}

// The bytes that came after the check: late replies, this request's or an earlier one's,
// each from when the first of them came. Unless nothing more is this request's (final),
// bytes that begin an answer still wait for the rest of it, which may come after a pause
// longer than the line's silence.
void EndOfReply::settleAfter(bool final)
{
    Poll &current = m_cycle.m_current;
    int n = 0;
    while (!m_after.isEmpty()) {
        if (PollCycle::unanswered(current) &&
            (n = m_cycle.answerLength(m_cycle.m_sent, current.answer(), m_after)) > 0) {
            addLate(current, m_after.left(n), (m_afterNs - m_requestEndNs) / kNsPerMs);
        } else if (Pending *earlier = waitingFor(m_after, &n)) {
            addLate(earlier->poll, m_after.left(n), (m_afterNs - earlier->requestEndNs) / kNsPerMs);
            earlier->open = false;
        } else {
            break;
        }
        m_after.remove(0, n);
    }
    if (final || !answerBegun()) {
        // The rest, as in the window: a late reply of this request unless it was good.
        if (!m_after.isEmpty() && !current.check.good())
            addLate(current, m_after, (m_afterNs - m_requestEndNs) / kNsPerMs);
        m_after.clear();
    }
    m_cycle.m_lastPoll = current;
}

// The bytes after the check begin the answer of this request, which had none, or of an
// earlier one still open.
bool EndOfReply::answerBegun() const
{
    const Poll &current = m_cycle.m_current;
    if (PollCycle::unanswered(current) &&
        m_cycle.answerBegins(m_cycle.m_sent, current.answer(), m_after))
        return true;
    return std::any_of(m_pending.begin(), m_pending.end(), [this](const Pending &p) {
        return p.open && m_cycle.answerBegins(p.poll.request, p.poll.answer(), m_after);
    });
}

void EndOfReply::endPoll()
{
    if (m_state == State::Idle)
        return;
    m_deadline.stop();
    m_quiet.stop();
    if (m_state == State::Receiving) {
        m_cycle.judgeUnchecked();
        m_checkedNs = m_cycle.m_clock.now();
    }
    settleAfter(true);
    m_state = State::Idle;
    const Poll &current = m_cycle.m_current;
    m_pending.push_back({current, m_requestEndNs, m_checkedNs, PollCycle::unanswered(current)});
}

void EndOfReply::finish()
{
    endPoll();
    for (Pending &p : m_pending)
        p.open = false;
    emitReleased();
}

qint64 EndOfReply::askAgainAt(quint8 address) const
{
    const qint64 timeout = nanoseconds(m_rule.timeout);
    const Poll &current = m_cycle.m_current;
    qint64 at = 0;
    if (m_state == State::Checked && asked(current, address) && PollCycle::unanswered(current))
        at = m_checkedNs + timeout;
    for (const Pending &p : m_pending) {
        if (p.open && asked(p.poll, address))
            at = std::max(at, p.checkedNs + timeout);
    }
    return at;
}

void EndOfReply::release(quint8 address)
{
    for (Pending &p : m_pending) {
        if (asked(p.poll, address))
            p.open = false;
    }
}

// The polls at the front that nothing more can come for, in the order of their requests.
void EndOfReply::emitReleased()
{
    while (!m_pending.empty() && !m_pending.front().open) {
        const Poll poll = m_pending.front().poll;
        m_pending.pop_front();
        emit m_cycle.pollEnded(poll);
    }
}

} // namespace corvane
