#include "finetimer.h"

#include <QSocketNotifier>
#include <algorithm>
#include <ctime>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace corvane {

FineTimer::FineTimer(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_LINUX
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        // Always on: a disarmed timerfd is not readable, and toggling the notifier costs the
        // event loop a wake-up each time.
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &FineTimer::fire);
        return;
    }
#endif
    m_fallback.setSingleShot(true);
    m_fallback.setTimerType(Qt::PreciseTimer);
    connect(&m_fallback, &QTimer::timeout, this, &FineTimer::fire);
}

FineTimer::~FineTimer()
{
    m_notifier.reset();
#ifdef Q_OS_LINUX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

qint64 FineTimer::now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void FineTimer::startAt(qint64 deadlineNs)
{
    m_deadline = deadlineNs;
    m_active = true;
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        // An absolute time of 0 would disarm the timer: a past deadline is 1 ns.
        const qint64 at = std::max<qint64>(deadlineNs, 1);
        itimerspec spec{};
        spec.it_value.tv_sec = at / 1000000000;
        spec.it_value.tv_nsec = at % 1000000000;
        ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &spec, nullptr);
        return;
    }
#endif
    const qint64 wait = std::max<qint64>(0, deadlineNs - now());
    m_fallback.start(int((wait + 999999) / 1000000));
}

void FineTimer::stop()
{
    if (!m_active)
        return;
    m_active = false;
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        // Setting the timer also forgets an expiry not yet read.
        const itimerspec off{};
        ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &off, nullptr);
        return;
    }
#endif
    m_fallback.stop();
}

void FineTimer::fire()
{
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        quint64 expirations = 0;
        if (::read(m_fd, &expirations, sizeof expirations) <= 0)
            return; // disarmed or rearmed meanwhile
    }
#endif
    if (!m_active)
        return;
    m_active = false;
    emit timeout();
}

} // namespace corvane
