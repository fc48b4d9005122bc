#include "signals.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>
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
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
    errno = saved;
}

void closeWindowOnce(QWidget *window)
{
    // A closed window is hidden; closing it again would run the close handler again.
    if (window->isVisible())
        window->close();
}
} // namespace

void closeWindowOnSessionEnd(QWidget *window)
{
    const auto close = [window] { closeWindowOnce(window); };
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, close);
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, window, close);
#endif
}

void closeWindowOnEndSignals(QWidget *window)
{
    if (g_wake[0] >= 0 || ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_wake[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char buf[64];
        while (::read(g_wake[0], buf, sizeof buf) > 0) {
        }
        closeWindowOnce(window);
    });
    struct sigaction action {
    };
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &action, nullptr);
}

} // namespace corvane
