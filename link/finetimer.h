// A single-shot timer to the microsecond, for waits shorter than a character at high baud rates.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

class QSocketNotifier;

namespace corvane {

// A single-shot timer to the microsecond, for waits shorter than a character at high baud
// rates: a QTimer counts whole milliseconds. On Linux a timerfd; elsewhere a QTimer.
class FineTimer : public QObject
{
    Q_OBJECT
public:
    explicit FineTimer(QObject *parent = nullptr);
    ~FineTimer() override;

    // CLOCK_MONOTONIC in nanoseconds, the clock the deadlines are on.
    static qint64 now();
    // Fires once at the deadline, or at once when it has passed.
    void startAt(qint64 deadlineNs);
    void start(std::chrono::nanoseconds after) { startAt(now() + after.count()); }
    void stop();
    bool isActive() const { return m_active; }
    qint64 deadline() const { return m_deadline; }

signals:
    void timeout();

private:
    void fire();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_fallback;
    bool m_active = false;
    qint64 m_deadline = 0;
};

} // namespace corvane
