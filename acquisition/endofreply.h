// The command-line tool's end of a request: at its whole reply, or at its time-out.
#pragma once

#include "acquisition/poll.h"
#include "acquisition/requestend.h"
#include "link/finetimer.h"

#include <QObject>
#include <deque>
#include <vector>

namespace corvane {

class PollCycle;

// A request ends as soon as what came for it is a whole answer (the expected length and
// sound, or an exception), else at the time-out (ReplyEnd); the line's silent interval
// after it gives PollCycle::lineQuiet, and the next request may go. Bytes after the check
// are late replies, of this request or of an earlier one that had no answer: polls leave in
// the order of their requests, each once nothing more can be recorded against it, so one
// without an answer waits for its late reply until its address is asked again.
class EndOfReply : public QObject, public RequestEnd
{
public:
    // Idle: no request open. Receiving: one awaits its whole reply or its time-out.
    // Checked: judged; what comes now is a late reply, until the next request.
    enum class State { Idle, Receiving, Checked };

    // The times of the last request, each as it stands (Clock::now, 0 for none yet): its
    // hand-over, its last byte on the wire, its check's deadline, the last byte that came
    // for it and the quiet line's time.
    struct Schedule {
        qint64 handedOver = 0;
        qint64 wireEnd = 0;
        qint64 deadline = 0;
        qint64 lastByte = 0;
        qint64 quiet = 0;
    };

    EndOfReply(PollCycle &cycle, const ReplyEnd &rule);
    State state() const { return m_state; }
    const FineTimer &deadline() const { return m_deadline; }
    const FineTimer &quietTimer() const { return m_quiet; }
    Schedule schedule() const
    {
        return {m_handedOverNs, m_wireEndNs, m_deadline.deadline(), m_lastByteNs,
                m_quiet.deadline()};
    }
    // When the address may be asked again (Clock::now), so that the late reply of a request
    // it did not answer is not taken for the next one's: one more time-out after that
    // request's. 0 when at once.
    qint64 askAgainAt(quint8 address) const;
    // No bytes have come within the line's silent interval.
    bool lineIsQuiet() const { return !m_quiet.isActive(); }
    // The quiet timer's slot: what came after the check is placed, and the line is quiet.
    void lineFellQuiet();

    void sent() override;
    void written() override { emitReleased(); }
    void arrived(const QByteArray &bytes) override;
    void check() override;
    void endPoll() override;
    void finish() override;

private:
    // A poll whose request has ended, kept until nothing more can come for it.
    struct Pending {
        Poll poll;
        qint64 requestEndNs = 0;
        qint64 checkedNs = 0;
        bool open = false; // a late reply may still come for it
    };

    void receive(const QByteArray &bytes, qint64 now);
    void extendDeadline(qint64 now);
    void afterCheck(const QByteArray &bytes, qint64 now);
    void checkNow();
    bool beganEarly() const;
    void takeLateReplies();
    Pending *waitingFor(const QByteArray &bytes, int *length);
    void addLate(Poll &poll, const QByteArray &bytes, qint64 after);
    void armQuiet();
    void settleAfter(bool final);
    bool answerBegun() const;
    void release(quint8 address);
    void emitReleased();
    qint64 silence() const;
    qint64 wire(int bytes) const;

    PollCycle &m_cycle;
    const ReplyEnd m_rule;
    State m_state = State::Idle;
    FineTimer m_deadline{this};
    FineTimer m_quiet{this};
    std::deque<Pending> m_pending;
    std::vector<qint64> m_arrivals; // when each byte of the received bytes came
    QByteArray m_after;             // bytes after the check, not yet placed
    qint64 m_afterNs = 0;           // when the first of them came
    qint64 m_handedOverNs = 0;
    qint64 m_wireEndNs = 0;    // the request's last byte on the wire
    qint64 m_requestEndNs = 0; // what the poll's times count from
    qint64 m_lastByteNs = 0;
    qint64 m_quietLimitNs = 0; // a line that never goes quiet waits no longer
    qint64 m_checkedNs = 0;
};

} // namespace corvane
