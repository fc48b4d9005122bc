#include "output.h"
#include "cli/clitexts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::cli {

namespace {
bool g_failed = false;
int g_notWritten = 0;

int linesIn(const QByteArray &bytes)
{
    return std::max<int>(1, int(bytes.count('\n')));
}

// Where the bytes go on a file that grows at its end, the size before them, else -1: there
// a part of a line can be taken back.
off_t endBefore()
{
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    const bool appends = flags >= 0 && (flags & O_APPEND);
    return appends || ::lseek(STDOUT_FILENO, 0, SEEK_CUR) == st.st_size ? st.st_size : -1;
}

// Writes all of bytes; the bytes written and the system's error when not all were.
qsizetype writeAll(const QByteArray &bytes, int *error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n == 0 ? ENOSPC : errno;
            return done;
        }
        done += n;
    }
    return done;
}

// A line cut short would run on into whatever comes next: said, when it cannot be undone.
QString cutLine(const QByteArray &bytes, qsizetype done, off_t before)
{
    if (done == 0)
        return {};
    if (before >= 0 && ::ftruncate(STDOUT_FILENO, before) == 0) {
        ::lseek(STDOUT_FILENO, before, SEEK_SET);
        return {};
    }
    const qsizetype start = bytes.lastIndexOf('\n', done - 1) + 1;
    qsizetype end = bytes.indexOf('\n', done);
    end = end < 0 ? bytes.size() : end + 1;
    return say().cutShort.str().arg(done - start).arg(end - start);
}
} // namespace

bool printOut(const QString &text)
{
    if (text.isEmpty())
        return !g_failed;
    const QByteArray bytes = text.toLocal8Bit();
    if (g_failed) {
        g_notWritten += linesIn(bytes);
        return false;
    }
    const off_t before = endBefore();
    int error = 0;
    const qsizetype done = writeAll(bytes, &error);
    if (done == bytes.size())
        return true;
    g_failed = true;
    g_notWritten = linesIn(bytes);
    printErr(say().cannotWrite.str().arg(QString::fromLocal8Bit(std::strerror(error))) +
             cutLine(bytes, done, before));
    return false;
}

bool outputFailed()
{
    return g_failed;
}

int linesNotWritten()
{
    return g_notWritten;
}

void printErr(const QString &message)
{
    std::fputs(
        (QStringLiteral("corvane: ") + message + QLatin1Char('\n')).toLocal8Bit().constData(),
        stderr);
}

} // namespace corvane::cli
