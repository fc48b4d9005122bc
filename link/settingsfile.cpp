#include "settingsfile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {
constexpr int kMaxLine = 256;
constexpr int kMaxLinks = 40;

// The regular file a path names, following only the user's own symbolic links.
struct RegularFile {
    QByteArray path;
    struct stat st;
};

std::optional<RegularFile> findRegularFile(const QString &name)
{
    QByteArray path = QFile::encodeName(name);
    for (int hop = 0; hop <= kMaxLinks && !path.isEmpty(); ++hop) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return std::nullopt;
        if (S_ISREG(st.st_mode))
            return RegularFile{path, st};
        // A link planted by someone else must not steer where the program reads or writes.
        if (!S_ISLNK(st.st_mode) || st.st_uid != ::geteuid())
            return std::nullopt;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return std::nullopt;
        target.truncate(n);
        const qsizetype slash = path.lastIndexOf('/');
        path = target.startsWith('/') || slash < 0 ? target : path.left(slash + 1) + target;
    }
    return std::nullopt;
}

// Opens the file found, provided it is still that file; a FIFO or device swapped in
// meanwhile is neither waited for nor used.
int openRegularFile(const RegularFile &file, int flags)
{
    const int fd =
        ::open(file.path.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != file.st.st_dev ||
        st.st_ino != file.st.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const QByteArray &bytes, off_t offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A new file beside the old one, renamed over it once complete: the old content stays
// until the new one is whole. Returns nullopt when no such file can be made here, or it
// could not be given the old file's owner.
std::optional<bool> replaceFile(const RegularFile &file, const QByteArray &bytes)
{
    const qsizetype slash = file.path.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray() : file.path.left(slash + 1);
    QByteArray temp = dir + '.' + file.path.mid(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const struct stat &st = file.st;
    struct stat own;
    if (::fstat(fd, &own) != 0 || ((own.st_uid != st.st_uid || own.st_gid != st.st_gid) &&
                                   ::fchown(fd, st.st_uid, st.st_gid) != 0)) {
        ::close(fd);
        ::unlink(temp.constData());
        return std::nullopt;
    }
    const bool written =
        ::fchmod(fd, st.st_mode & 07777) == 0 && writeAll(fd, bytes, 0) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.constData(), file.path.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

// Where no new file can be made (a folder the user may not write to), the file is
// overwritten in place, but only once room for all of it is reserved.
bool overwriteFile(int fd, const QByteArray &bytes)
{
    return ::posix_fallocate(fd, 0, off_t(bytes.size())) == 0 && writeAll(fd, bytes, 0) &&
           ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
}
} // namespace

StoredSettings readSettingsFile(const QString &path)
{
    const std::optional<RegularFile> file = findRegularFile(path);
    if (!file)
        return {};
    const int fd = openRegularFile(*file, O_RDONLY);
    if (fd < 0)
        return {};
    StoredSettings s;
    std::optional<QByteArray> *const lines[] = {&s.line1, &s.line2};
    int index = 0;
    QByteArray line;
    bool inLine = false;
    bool afterCr = false;
    // A file that grows while it is read is read no further than its size at the start.
    const off_t size = file->st.st_size;
    off_t pos = 0;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    char *const buf = buffer.data();
    while (index < 2 && pos < size) {
        if (line.size() >= kMaxLine) {
            // Holes hold no line end: skip them in a sparse file rather than read them.
            const off_t data = ::lseek(fd, pos, SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                break;
            if (data > pos)
                pos = data;
        }
        const ssize_t n = ::read(fd, buf, size_t(std::min<off_t>(size - pos, buffer.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return {};
        }
        if (n == 0)
            break;
        pos += n;
        for (ssize_t i = 0; i < n && index < 2; ++i) {
            const char ch = buf[i];
            if (afterCr) {
                afterCr = false;
                if (ch == '\n')
                    continue;
            }
            if (ch == '\r' || ch == '\n') {
                *lines[index++] = line;
                line.clear();
                inLine = false;
                afterCr = ch == '\r';
                continue;
            }
            inLine = true;
            if (line.size() < kMaxLine)
                line.append(ch);
        }
    }
    ::close(fd);
    if (index < 2 && inLine)
        *lines[index] = line;
    return s;
}

QString settingsText(const QByteArray &line)
{
    return QString::fromLocal8Bit(line);
}

std::optional<int> portPosition(const QString &line)
{
    int i = 0;
    const int n = int(line.size());
    while (i < n && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
        ++i;
    QString number;
    if (i < n && (line[i] == QLatin1Char('-') || line[i] == QLatin1Char('+')))
        number += line[i++];
    bool digits = false;
    while (i < n && line[i].isDigit() && line[i].unicode() < 128) {
        number += line[i++];
        digits = true;
    }
    if (i < n && line[i] == QLatin1Char('.')) {
        number += line[i++];
        while (i < n && line[i].isDigit() && line[i].unicode() < 128) {
            number += line[i++];
            digits = true;
        }
    }
    const double value = digits ? number.toDouble() : 0.0;
    if (!(std::fabs(value) <= 32767))
        return std::nullopt;
    // The default rounding mode rounds halves to even.
    return int(std::nearbyint(value - 1));
}

QByteArray baudBytes(const QString &shown, const std::optional<QByteArray> &read)
{
    if (read && settingsText(*read) == shown)
        return *read;
    return shown.toLocal8Bit();
}

QByteArray settingsFileBytes(int portNumber, const QByteArray &baud)
{
    return QByteArray::number(portNumber) + "\r\n" + baud + "\r\n";
}

bool writeSettingsFile(const QString &path, int portNumber, const QByteArray &baud)
{
    const std::optional<RegularFile> file = findRegularFile(path);
    if (!file)
        return false;
    // Opening for writing first keeps a file the user may not write to as it is.
    const int fd = openRegularFile(*file, O_WRONLY);
    if (fd < 0)
        return false;
    const QByteArray bytes = settingsFileBytes(portNumber, baud);
    std::optional<bool> done = replaceFile(*file, bytes);
    if (!done)
        done = overwriteFile(fd, bytes);
    ::close(fd);
    return *done;
}

} // namespace corvane
