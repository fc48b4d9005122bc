/*
 * Opens a log by name, refuses anything but a regular file, and passes its bytes on to a
 * LogReader. The offset lasts from one readOn() to the next, so each call goes on where the one
 * before stopped, and the status taken at opening lets isFile() tell whether a name still leads to
 * the same file.
 */
#include "logfile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::plot {

namespace {

QString systemReason(const QString &path, int error)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

QString notPlottable(const struct stat &status)
{
    const mode_t type = status.st_mode & S_IFMT;
    if (type == S_IFREG)
        return {};
    const char *kind = type == S_IFIFO    ? "a FIFO"
                       : type == S_IFDIR  ? "a folder"
                       : type == S_IFCHR  ? "a character device"
                       : type == S_IFBLK  ? "a block device"
                       : type == S_IFSOCK ? "a socket"
                                          : "not a file";
    return QStringLiteral("not a regular file (%1)").arg(QLatin1String(kind));
}

bool LogSource::open(const QString &path, QString *error)
{
    close();
    m_path = path;
    m_offset = 0;
    const QByteArray name = QFile::encodeName(path);
    m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        *error = systemReason(path, errno);
        return false;
    }
    // The status comes from the descriptor, so the check below is of the file that was opened,
    // even if the name leads elsewhere by now.
    if (::fstat(m_fd, &m_status) != 0) {
        *error = systemReason(path, errno);
        close();
        return false;
    }
    const QString why = notPlottable(m_status);
    if (!why.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        close();
        return false;
    }
    return true;
}

void LogSource::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the source closed, so a second close() does nothing.
    m_fd = -1;
}

bool LogSource::isFile(const struct stat &status) const
{
    return isOpen() && status.st_dev == m_status.st_dev && status.st_ino == m_status.st_ino;
}

bool LogSource::readOn(LogReader &reader, QString *error)
{
    if (m_buffer.size() != kPiece)
        m_buffer.resize(kPiece);
    while (isOpen()) {
        const ssize_t n = ::pread(m_fd, m_buffer.data(), size_t(kPiece), off_t(m_offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = systemReason(m_path, errno);
            return false;
        }
        if (n == 0)
            break;
        // Moved on before the next read, so what was fed is not fed again if a later read fails.
        m_offset += n;
        reader.feed(QByteArrayView(m_buffer.constData(), n));
    }
    return true;
}

} // namespace corvane::plot
