/*
 * Follows a name through the user's own symbolic links to a file, and reads, replaces or creates
 * that file. findFile() records what it reached, and opening, replacing and creating work from
 * that record. New content goes to a temporary file in the same folder, is synced, and then gets
 * the final name by rename or hard link; a replacement is written in place only where that route
 * is closed. Syncs and renames go through a process-wide pointer that tests can set.
 */
#include "safefile.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr int kMaxLinks = 40;

const FileSyncCalls *g_syncCalls = nullptr;

int syncFile(int fd)
{
    return g_syncCalls ? g_syncCalls->fsync(fd) : ::fsync(fd);
}

int renameFile(const char *from, const char *to)
{
    return g_syncCalls ? g_syncCalls->rename(from, to) : ::rename(from, to);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

LinkError fileError(const FoundFile &file, int error)
{
    return {LinkError::Reason::Other, 0, QFile::decodeName(file.path), systemReason(error)};
}

// Keeps the trailing slash so that a name can be appended directly: "/a/b.conf" gives "/a/", and a
// bare "b.conf" gives an empty text, meaning the current folder.
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash + 1);
}

// A new file of the given mode in the folder of path, under a name of its own.
int makeTemp(const QByteArray &path, mode_t mode, QByteArray *name)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray stem = folderOf(path) + '.' + path.mid(slash + 1) + '.';
    // O_EXCL makes a taken name fail with EEXIST, and only that is retried; after 100 collisions
    // errno still holds EEXIST for the caller.
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd =
            ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool writeAll(int fd, const QByteArray &bytes, off_t offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of nothing sets no errno, so one is supplied for the callers that report it.
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A rename or a new name lasts only once its folder is on the disk too.
void syncFolder(const QByteArray &path)
{
    const QByteArray folder = folderOf(path);
    const int fd =
        ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    syncFile(fd);
    ::close(fd);
}

// A new file beside the old one, renamed over it once complete: the old content stays
// until the new one is whole. False when no such file can be made here, or it could not
// be given the old file's owner.
LinkResult<bool> replaceByRename(const FoundFile &file, const QByteArray &bytes)
{
    QByteArray temp;
    const int fd = makeTemp(file.path, 0600, &temp);
    if (fd < 0)
        return false;
    const struct stat &st = file.st;
    struct stat own;
    // The owner is set while the mode is still 0600, and the old mode only afterwards, since a
    // change of owner can clear the set-user-ID and set-group-ID bits.
    if (::fstat(fd, &own) != 0 || ((own.st_uid != st.st_uid || own.st_gid != st.st_gid) &&
                                   ::fchown(fd, st.st_uid, st.st_gid) != 0)) {
        ::close(fd);
        ::unlink(temp.constData());
        return false;
    }
    // From here on a failure is returned as an error, not as false, so that the caller does not go
    // on to overwrite the old file after, say, a full disk.
    const bool written =
        ::fchmod(fd, st.st_mode & 07777) == 0 && writeAll(fd, bytes, 0) && syncFile(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || renameFile(temp.constData(), file.path.constData()) != 0) {
        const LinkError error = fileError(file, written && closed ? errno : writeError);
        ::unlink(temp.constData());
        return error;
    }
    syncFolder(file.path);
    return true;
}

// Where no new file can be made (a folder the user may not write to), the file is
// overwritten in place, but only once room for all of it is reserved.
std::optional<LinkError> overwrite(const FoundFile &file, int fd, const QByteArray &bytes)
{
    // posix_fallocate() returns its error number instead of setting errno.
    const int reserved = ::posix_fallocate(fd, 0, off_t(bytes.size()));
    if (reserved != 0)
        return fileError(file, reserved);
    // Truncating after the write drops the old tail: 10 bytes written over 25 leave 15 to cut.
    if (!writeAll(fd, bytes, 0) || ::ftruncate(fd, off_t(bytes.size())) != 0 || syncFile(fd) != 0)
        return fileError(file, errno);
    return std::nullopt;
}

} // namespace

QString FoundFile::reason() const
{
    switch (kind) {
    case Kind::Regular:
        return {};
    case Kind::Missing:
        return systemReason(ENOENT);
    case Kind::NotRegular:
        return QStringLiteral("not a regular file");
    case Kind::OthersLink:
        return QStringLiteral("a symbolic link of another user, not followed");
    case Kind::Error:
        break;
    }
    return systemReason(error);
}

FoundFile findFile(const QString &name)
{
    FoundFile f;
    QByteArray path = QFile::encodeName(name);
    // Hop 0 is the name itself, so up to 40 links may lead to a file; when the name at hop 40 is a
    // link too, the loop runs out with ELOOP.
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        f.path = path;
        if (::lstat(path.constData(), &f.st) != 0) {
            f.error = errno;
            f.kind = f.error == ENOENT ? FoundFile::Kind::Missing : FoundFile::Kind::Error;
            return f;
        }
        if (S_ISREG(f.st.st_mode)) {
            f.kind = FoundFile::Kind::Regular;
            return f;
        }
        if (!S_ISLNK(f.st.st_mode)) {
            f.kind = FoundFile::Kind::NotRegular;
            return f;
        }
        if (f.st.st_uid != ::geteuid()) {
            f.kind = FoundFile::Kind::OthersLink;
            return f;
        }
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        // readlink() cuts a long target silently, so a full buffer counts as too long.
        if (n <= 0 || n >= target.size()) {
            f.error = n < 0 ? errno : ENAMETOOLONG;
            f.kind = FoundFile::Kind::Error;
            return f;
        }
        target.truncate(n);
        f.throughLink = true;
        // A relative target counts from the link's folder: "../b/f" found in "/a/" becomes
        // "/a/../b/f".
        path = target.startsWith('/') ? target : folderOf(path) + target;
    }
    f.kind = FoundFile::Kind::Error;
    f.error = ELOOP;
    return f;
}

int openFound(const FoundFile &file, int flags)
{
    if (file.kind != FoundFile::Kind::Regular) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK keeps a FIFO from stalling the open. A flag that alters the file, such as
    // O_TRUNC, would take effect before the identity check below.
    const int fd =
        ::open(file.path.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != file.st.st_dev ||
        st.st_ino != file.st.st_ino) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

std::optional<QByteArray> readAtMost(int fd, qint64 limit)
{
    QByteArray bytes;
    char buf[16 * 1024];
    // Short reads are gathered until the limit or the end of the file: with a limit of 20000, a
    // full first read of 16384 leaves 3616 to ask for.
    while (bytes.size() < limit) {
        const ssize_t n =
            ::read(fd, buf, size_t(std::min<qint64>(limit - bytes.size(), sizeof buf)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        bytes.append(buf, n);
    }
    return bytes;
}

std::optional<LinkError> replaceContent(const FoundFile &file, int fd, const QByteArray &bytes)
{
    const LinkResult<bool> renamed = replaceByRename(file, bytes);
    if (!renamed.ok())
        return renamed.error();
    // False from the rename route means the old file is untouched, so writing in place can still
    // start.
    return renamed.value() ? std::nullopt : overwrite(file, fd, bytes);
}

std::optional<LinkError> createWhole(const FoundFile &file, const QByteArray &bytes)
{
    QByteArray temp;
    // With 0666 the umask decides the mode, as there is no old file to copy it from.
    const int fd = makeTemp(file.path, 0666, &temp);
    if (fd < 0)
        return fileError(file, errno);
    const bool written = writeAll(fd, bytes, 0) && syncFile(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    // A link, unlike a rename, never replaces a file that appeared there meanwhile.
    const bool linked = written && closed && ::link(temp.constData(), file.path.constData()) == 0;
    std::optional<LinkError> error;
    if (!linked)
        error = fileError(file, written && closed ? errno : writeError);
    ::unlink(temp.constData());
    if (linked)
        syncFolder(file.path);
    return error;
}

void setFileSyncCalls(const FileSyncCalls *calls)
{
    // Only the pointer is kept: the object must stay alive until another one or null is set.
    g_syncCalls = calls;
}

} // namespace corvane
