#include "rounds.h"

#include "acquisition/diagnosis.h"

#include <QLoggingCategory>
#include <utility>

// Each request's times as read decided them, for a test to check against its rule:
// QT_LOGGING_RULES=corvane.read.schedule.debug=true.
Q_LOGGING_CATEGORY(lcReadSchedule, "corvane.read.schedule", QtWarningMsg)

namespace corvane {

Rounds::Rounds(Acquisition &cycle, std::vector<int> addresses, std::chrono::milliseconds interval,
               std::chrono::milliseconds timeout, std::optional<int> count)
    : m_cycle(cycle), m_addresses(std::move(addresses)),
      m_intervalNs(std::chrono::nanoseconds(interval).count()), m_timeout(timeout), m_count(count)
{
    // Before the next request is sent at the quiet line.
    if (lcReadSchedule().isDebugEnabled()) {
        connect(&m_cycle, &Acquisition::checked, this, [](const Poll &poll) {
            qCDebug(lcReadSchedule, "check %d %s at=%lld",
                    poll.request.isEmpty() ? 0 : quint8(poll.request[0]),
                    qPrintable(outcomeKeyword(poll)), FineTimer::now());
        });
        connect(&m_cycle, &Acquisition::lineQuiet, this, [this] {
            const Acquisition::Schedule s = m_cycle.schedule();
            qCDebug(lcReadSchedule, "quiet at=%lld armed=%lld last=%lld", FineTimer::now(), s.quiet,
                    s.lastByte);
        });
    }
    connect(&m_cycle, &Acquisition::lineQuiet, this, [this] {
        if (m_inProgress) {
            m_inProgress = false;
            next();
        } else if (std::exchange(m_sendWhenQuiet, false)) {
            send();
        }
    });
    connect(&m_wait, &FineTimer::timeout, this, &Rounds::send);
    m_tail.setSingleShot(true);
    m_tail.setTimerType(Qt::PreciseTimer);
    connect(&m_tail, &QTimer::timeout, this, [this] {
        m_cycle.finish();
        emit finished();
    });
}

void Rounds::start()
{
    m_index = 0;
    m_roundStart = FineTimer::now();
    send();
}

void Rounds::pause()
{
    m_paused = true;
    m_inProgress = false;
    m_sendWhenQuiet = false;
    m_wait.stop();
}

void Rounds::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    next();
}

void Rounds::stop()
{
    m_stopping = true;
    if (m_wait.isActive() || m_sendWhenQuiet || m_paused) {
        m_wait.stop();
        m_sendWhenQuiet = false;
        endAfterTail();
    }
}

// After a request's end: the next address, or the next round at its time.
void Rounds::next()
{
    if (m_paused)
        return;
    if (m_stopping || (m_count && m_requests >= *m_count)) {
        endAfterTail();
        return;
    }
    if (++m_index < m_addresses.size()) {
        send();
        return;
    }
    m_index = 0;
    const qint64 due = m_roundStart + m_intervalNs;
    m_roundStart = std::max(due, FineTimer::now());
    if (due > FineTimer::now())
        m_wait.startAt(due);
    else
        send();
}

void Rounds::send()
{
    const qint64 again = m_cycle.askAgainAt(quint8(address()));
    if (again > FineTimer::now()) {
        m_wait.startAt(again);
        return;
    }
    // A late reply is still coming in: a request now would talk over it.
    if (!m_cycle.lineIsQuiet()) {
        m_sendWhenQuiet = true;
        return;
    }
    m_inProgress = true;
    ++m_requests;
    m_cycle.tick();
    const Acquisition::Schedule s = m_cycle.schedule();
    qCDebug(lcReadSchedule, "send %d handed=%lld wire=%lld deadline=%lld", address(), s.handedOver,
            s.wireEnd, s.deadline);
}

// A late reply to the last requests may still come: until the next request would have
// gone out, and at least the reply time-out.
void Rounds::endAfterTail()
{
    if (m_ending)
        return;
    m_ending = true;
    const bool roundDone = m_index + 1 >= m_addresses.size();
    const qint64 untilNext =
        roundDone ? (m_roundStart + m_intervalNs - FineTimer::now()) / 1000000 : 0;
    m_tail.start(std::max<qint64>(untilNext, m_timeout.count()));
}

} // namespace corvane
