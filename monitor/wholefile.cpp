/*
 * Puts bytes at a path after finding what is there: a missing name is created, a regular file has
 * its content replaced, and anything else is refused with a reason.
 */
#include "wholefile.h"

#include "link/safefile.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::monitor {

std::optional<QString> writeWhole(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("%1: cannot make its folder").arg(path);
    const FoundFile found = findFile(path);
    std::optional<LinkError> error;
    if (found.kind == FoundFile::Kind::Missing) {
        error = createWhole(found, bytes);
    } else if (found.kind == FoundFile::Kind::Regular) {
        const int fd = openFound(found, O_WRONLY);
        if (fd < 0)
            return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        // The descriptor stays open while the content is replaced and is closed whether or not
        // that failed, so no return lies in between.
        error = replaceContent(found, fd, bytes);
        ::close(fd);
    } else {
        return QStringLiteral("%1: %2").arg(path, found.reason());
    }
    if (error)
        return error->detail();
    return std::nullopt;
}

} // namespace corvane::monitor
