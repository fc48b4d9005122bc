// A list of addresses read in rounds: one request to each in turn, a round every interval.
#pragma once

#include "acquisition/acquisition.h"
#include "link/finetimer.h"

#include <chrono>
#include <optional>
#include <vector>

namespace corvane {

// One request to each address in turn, a round; a round every interval from the start of
// the one before, or back to back when a round takes longer. Each request goes through the
// poll cycle, whose end-of-reply rule says when the next may go.
class Rounds : public QObject
{
    Q_OBJECT
public:
    // count: requests, not rounds, before the end; none: until stop().
    Rounds(Acquisition &cycle, std::vector<int> addresses, std::chrono::milliseconds interval,
           std::chrono::milliseconds timeout, std::optional<int> count);

    // The address of the request going out, for the cycle's tick.
    int address() const { return m_addresses[m_index]; }
    int requests() const { return m_requests; }
    void start();
    // No request after the one in progress.
    void stop();
    // No request until resume(), as while the device is away; then the next address.
    void pause();
    void resume();

signals:
    // The last request has ended, and late replies have had their time.
    void finished();

private:
    void next();
    void send();
    void endAfterTail();

    Acquisition &m_cycle;
    const std::vector<int> m_addresses;
    const qint64 m_intervalNs;
    const std::chrono::milliseconds m_timeout;
    const std::optional<int> m_count;
    size_t m_index = 0;
    int m_requests = 0;
    bool m_inProgress = false;
    bool m_sendWhenQuiet = false;
    bool m_stopping = false;
    bool m_ending = false;
    bool m_paused = false;
    qint64 m_roundStart = 0;
    FineTimer m_wait; // until the next round's time
    QTimer m_tail;
};

} // namespace corvane
