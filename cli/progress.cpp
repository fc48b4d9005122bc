// How far a scan has come, redrawn in place on standard error.
#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace corvane::cli {

namespace {
constexpr int kBarWidth = 20;
const char *const kClearLine = "\r\033[K";
} // namespace

Progress::Progress(int total) : m_total(total), m_terminal(::isatty(STDERR_FILENO) == 1) {}

QString Progress::line(int done, int total, qint32 baud, int address, int found,
                       std::chrono::milliseconds left)
{
    const int filled = total > 0 ? done * kBarWidth / total : kBarWidth;
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    return QStringLiteral("[%1%2] %3%  %4 baud  address %5  found %6  %7:%8 left")
        .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char('.')))
        .arg(total > 0 ? done * 100 / total : 100, 3)
        .arg(baud)
        .arg(address)
        .arg(found)
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void Progress::show(int done, qint32 baud, int address, int found, std::chrono::milliseconds left)
{
    if (!m_terminal)
        return;
    std::fprintf(stderr, "%s%s", kClearLine,
                 line(done, m_total, baud, address, found, left).toLocal8Bit().constData());
    std::fflush(stderr);
    m_drawn = true;
}

void Progress::clear()
{
    if (!m_drawn)
        return;
    std::fputs(kClearLine, stderr);
    std::fflush(stderr);
    m_drawn = false;
}

} // namespace corvane::cli
