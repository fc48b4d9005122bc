// The window's fixed check: the times of the window's poll count in whole milliseconds.
#include "fixedcheck.h"

#include "acquisition/pollcycle.h"
#include "modbus/linetime.h"

namespace corvane {

FixedCheck::FixedCheck(PollCycle &cycle) : QObject(&cycle), m_cycle(cycle)
{
    m_timer.setObjectName(QStringLiteral("checkTimer"));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kCheckInterval);
    connect(&m_timer, &QTimer::timeout, this, &FixedCheck::check);
}

void FixedCheck::sent()
{
    m_state = State::Sent;
    m_paused.reset();
    const Line &line = m_cycle.m_line;
    const qint32 baud = line.baudRate();
    const int bytes = int(m_cycle.m_sent.size());
    // The last bit leaves one character time per byte later, on a line that paces bytes.
    m_requestEndMs =
        m_cycle.m_handedOverNs / 1000000 +
        (line.pacedAtBaud() && baud > 0 ? qint64(wireMs(bytes, baud, kMinBitsPerByte)) : 0);
    m_firstByteNs.reset();
}

void FixedCheck::paused(const PauseArrivals *arrivals)
{
    if (arrivals)
        m_paused = *arrivals;
}

void FixedCheck::awaitReply()
{
    if (!m_timer.isActive())
        m_timer.start();
}

qint64 FixedCheck::msAfterRequestEnd(qint64 ns) const
{
    return ns / 1000000 - m_requestEndMs;
}

void FixedCheck::arrived(const QByteArray &bytes)
{
    QByteArray &received = m_cycle.m_received;
    const qsizetype room = kMaxReceivedBytes - received.size();
    if (room > 0)
        received += bytes.left(room);
    if (m_state == State::Idle || bytes.isEmpty())
        return;
    const qint64 now = m_cycle.m_clock.now();
    if (m_state == State::Sent) {
        noteArrival(now);
        return;
    }
    if (!m_cycle.m_current.check.good())
        addLate(bytes, msAfterRequestEnd(now));
}

// Before the check: the times of the first and last byte after the adapter's echo. Those
// that came in the address write's pause keep the times they came at.
void FixedCheck::noteArrival(qint64 nowNs)
{
    const qsizetype received = m_cycle.m_received.size();
    if (received <= m_cycle.echoExpected())
        return;
    Poll &current = m_cycle.m_current;
    const bool inPause = m_paused && received <= m_paused->bytes;
    if (!current.firstByte) {
        current.firstByte = msAfterRequestEnd(m_paused ? m_paused->firstNs : nowNs);
        m_firstByteNs = m_paused ? m_paused->firstNs : nowNs;
    }
    current.lastByte = msAfterRequestEnd(inPause ? m_paused->lastNs : nowNs);
}

void FixedCheck::addLate(const QByteArray &bytes, qint64 at)
{
    Poll &current = m_cycle.m_current;
    const modbus::Cause counted = current.cause();
    if (current.lateBytes == 0)
        current.lateAfter = at;
    current.lastByte = at;
    current.lateBytes += int(bytes.size());
    current.reply += bytes;
    m_cycle.m_counters.record(current, counted);
    m_cycle.m_lastPoll = current;
    emit m_cycle.lateReply(m_cycle.m_lastPoll);
}

void FixedCheck::check()
{
    arrived(m_cycle.m_line.takeAll());
    Poll poll = m_cycle.decode(m_cycle.judge());
    m_timer.stop();
    if (m_state == State::Sent) {
        m_state = State::Checked;
        poll.checkedAt = QDateTime::currentDateTimeUtc();
        m_cycle.m_current = poll;
        m_cycle.m_counters.record(poll);
    }
    m_cycle.m_lastPoll = poll;
    emit m_cycle.checked(m_cycle.m_lastPoll);
}

void FixedCheck::endPoll()
{
    if (m_state == State::Idle)
        return;
    if (m_state == State::Sent)
        m_cycle.judgeUnchecked();
    m_state = State::Idle;
    const Poll &current = m_cycle.m_current;
    // A poll whose bytes answered the one before had no answer of its own.
    const bool tookEarlier = current.check.cause == modbus::Cause::Late;
    const QByteArray own = tookEarlier ? QByteArray() : current.answer();
    m_earlier = Earlier{current.request, own, m_requestEndMs,
                        current.check.cause == modbus::Cause::Exception ||
                            m_cycle.answers(current.request, own)};
    emit m_cycle.pollEnded(current);
}

bool FixedCheck::markLate(Poll &poll) const
{
    if (!answersEarlier(poll))
        return false;
    poll.check.cause = modbus::Cause::Late;
    poll.lateBytes = int(m_cycle.m_received.size());
    poll.lateAfter =
        m_earlier ? std::optional<qint64>(*poll.firstByte + m_requestEndMs - m_earlier->endMs)
                  : std::nullopt;
    return true;
}

bool FixedCheck::answersEarlier(const Poll &poll) const
{
    if (m_state == State::Idle || !poll.firstByte)
        return false;
    // Before the request could have reached the module.
    if (*poll.firstByte < 0)
        return true;
    // A request that had no answer is answered first: its answer, or the rest of it, comes
    // ahead of this poll's bytes, unless those answer this request too (as one like it is
    // answered alike).
    if (!m_earlier || m_earlier->answered)
        return false;
    // Before an answer to this request could have begun: the one still owed comes first.
    if (m_firstByteNs && *m_firstByteNs < m_cycle.m_earliestNs)
        return true;
    return answersTheOneBefore(poll);
}

// The poll's bytes begin with the rest of the answer the request before still waits for.
bool FixedCheck::answersTheOneBefore(const Poll &poll) const
{
    const QByteArray &had = m_earlier->reply;
    const QByteArray received = poll.answer();
    for (int n : m_cycle.answerLengths(m_earlier->request)) {
        const int own = n - int(had.size()); // of those bytes, this poll's
        if (own <= 0 || received.size() < own)
            continue;
        const QByteArray ours = received.left(own);
        if (m_cycle.answers(m_earlier->request, had + ours) &&
            !m_cycle.answers(m_cycle.m_sent, ours))
            return true;
    }
    return false;
}

} // namespace corvane
