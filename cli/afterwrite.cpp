/*
 * Turns SIGINT and SIGTERM into a two-step stop through file-level state shared by the
 * constructor, the handler and signalled(). The texts are converted to bytes and the count reset
 * before the handlers are installed, since the handler may not allocate. signalled() goes through
 * the same count, so a real signal after it is the second.
 */
#include "afterwrite.h"

#include <atomic>
#include <unistd.h>

namespace corvane::cli {

namespace {
// Made before the handler may run; the handler only reads them.
QByteArray g_notice;
QByteArray g_report;
int g_status = 1;
std::atomic<int> g_signals{0};

void writeAll(const QByteArray &text)
{
    const char *p = text.constData();
    size_t left = size_t(text.size());
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= size_t(n);
    }
}

// Only async-signal-safe calls here.
void onSignal(int)
{
    if (g_signals.fetch_add(1) == 0) {
        writeAll(g_notice);
        return;
    }
    writeAll(g_report);
    ::_exit(g_status);
}
} // namespace

AfterWrite::AfterWrite(const QString &notice, const QString &report, int status)
{
    g_notice = notice.toLocal8Bit();
    g_report = report.toLocal8Bit();
    g_status = status;
    g_signals = 0;
    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Each signal holds back the other while the handler runs, so notice and report cannot
    // interleave.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // Interrupted system calls that can be restarted carry on, so the confirmation survives the
    // first signal.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &m_previousInt);
    ::sigaction(SIGTERM, &action, &m_previousTerm);
}

AfterWrite::~AfterWrite()
{
    ::sigaction(SIGINT, &m_previousInt, nullptr);
    ::sigaction(SIGTERM, &m_previousTerm, nullptr);
}

void AfterWrite::signalled()
{
    onSignal(0);
}

} // namespace corvane::cli
