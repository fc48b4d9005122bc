// The window's end of a request: a check at a fixed time after it, whatever came by then.
#pragma once

#include "acquisition/requestend.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>

namespace corvane {

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kCheckInterval = 160ms;
constexpr int kMinBitsPerByte = 10; // start, 8 data bits, stop

class PollCycle;

// The check comes kCheckInterval after the request (after the address write's pause), on a
// single-shot precise timer. Bytes after it are the request's late reply unless the reply
// was good; bytes that answer the request before, which had no answer, are that one's.
class FixedCheck : public QObject, public RequestEnd
{
public:
    // Idle: no request open. Sent: one awaits its check. Checked: judged, and open for a
    // late reply until the next request.
    enum class State { Idle, Sent, Checked };

    explicit FixedCheck(PollCycle &cycle);
    State state() const { return m_state; }
    const QTimer &timer() const { return m_timer; }
    // The check comes this long after the request: kCheckInterval unless a slow link wants
    // longer.
    void setInterval(std::chrono::milliseconds after) { m_timer.setInterval(after); }

    void sent() override;
    void paused(const PauseArrivals *arrivals) override;
    void awaitReply() override;
    void arrived(const QByteArray &bytes) override;
    void check() override;
    void endPoll() override;
    void stop() override { m_timer.stop(); }
    bool markLate(Poll &poll) const override;

private:
    qint64 msAfterRequestEnd(qint64 ns) const;
    void noteArrival(qint64 nowNs);
    void addLate(const QByteArray &bytes, qint64 at);
    bool answersEarlier(const Poll &poll) const;
    bool answersTheOneBefore(const Poll &poll) const;

    PollCycle &m_cycle;
    QTimer m_timer{this};
    State m_state = State::Idle;
    // Whole milliseconds on the cycle's clock: the request's last byte on the wire at 10
    // bits a byte, the least a byte takes, so that no real answer counts as early.
    qint64 m_requestEndMs = 0;
    std::optional<qint64> m_firstByteNs;
    // The request before the one in progress, what came for it, when its last byte left,
    // and whether it had an answer: a good reply or an exception.
    struct Earlier {
        QByteArray request;
        QByteArray reply;
        qint64 endMs = 0;
        bool answered = false;
    };
    std::optional<Earlier> m_earlier;
    std::optional<PauseArrivals> m_paused;
};

} // namespace corvane
