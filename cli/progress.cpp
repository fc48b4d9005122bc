#include "progress.h"

#include "cli/clitexts.h"

#include <QStringList>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace corvane::cli {

namespace {
constexpr int kBarWidth = 20;
constexpr int kShortestBar = 5; // narrower, the bar tells nothing and goes
const char *const kClearLine = "\r\033[K";

// The terminal's width in columns; 0 when it does not say.
int terminalColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}
} // namespace

Progress::Progress(int total) : m_total(total), m_terminal(::isatty(STDERR_FILENO) == 1) {}

QString Progress::line(int done, int total, qint32 baud, int address, int found,
                       std::chrono::milliseconds left, int columns)
{
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    const QStringList parts{
        QStringLiteral("%1%").arg(total > 0 ? done * 100 / total : 100, 3),
        say().baud.str().arg(baud),
        say().address.str().arg(address),
        say().foundCount.str().arg(found),
        say().timeLeft.str().arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')),
    };
    const QString rest = parts.join(QStringLiteral("  "));
    // The last column stays free: a line that fills it wraps on some terminals, and the
    // next redraw would clear only the part after the wrap.
    const int room = columns > 0 ? columns - 1 : kBarWidth + 3 + int(rest.size());
    const int bar = std::min(kBarWidth, room - 3 - int(rest.size()));
    if (bar < kShortestBar) {
        const QString narrow =
            rest.size() <= room ? rest.trimmed() : parts.join(QLatin1Char(' ')).trimmed();
        return narrow.left(std::max(room, 0)).trimmed();
    }
    const int filled = total > 0 ? done * bar / total : bar;
    return QStringLiteral("[%1%2] ").arg(QString(filled, QLatin1Char('#')),
                                         QString(bar - filled, QLatin1Char('.'))) +
           rest;
}

void Progress::show(int done, qint32 baud, int address, int found, std::chrono::milliseconds left)
{
    if (!m_terminal)
        return;
    // Asked each time: the window may have been made narrower meanwhile.
    std::fprintf(stderr, "%s%s", kClearLine,
                 line(done, m_total, baud, address, found, left, terminalColumns())
                     .toLocal8Bit()
                     .constData());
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
