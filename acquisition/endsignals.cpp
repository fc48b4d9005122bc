/*
 * Carries a signal into the event loop through a non-blocking pipe: the handler writes one byte,
 * the notifier on the read end wakes onWake, and that emits endRequested once.
 */
#include "endsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {
int g_wake[2] = {-1, -1};

// Only async-signal-safe calls here: the event loop does the rest.
void onEndSignal(int)
{
    // write may change errno under the code that was interrupted.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
    errno = saved;
}
} // namespace

EndSignals::EndSignals(std::initializer_list<int> signalNumbers, QObject *parent) : QObject(parent)
{
    if (g_wake[0] >= 0 || ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_wake[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &EndSignals::onWake);
    struct sigaction action {
    };
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND works per signal number: SIGINT twice ends the process, but SIGINT then SIGTERM
    // are both caught.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int sig : signalNumbers)
        ::sigaction(sig, &action, nullptr);
}

void EndSignals::onWake()
{
    char buf[64];
    while (::read(g_wake[0], buf, sizeof buf) > 0) {
    }
    if (m_requested)
        return;
    m_requested = true;
    emit endRequested();
}

} // namespace corvane
