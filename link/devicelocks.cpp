/*
 * Finds out whether a process holds a serial device, from lock files named after it and from the
 * kernel's list of flock locks, and takes a flock of its own. lockFileHolder goes through the
 * names a device may be locked under, reads each file with readLockFile and lockFilePid, and
 * removes one whose process is gone. DeviceLock holds its lock through an open descriptor.
 * accessRefusal tells a missing device from a forbidden one. Outside Unix the queries find no
 * holder and take() succeeds.
 */
#include "devicelocks.h"

#include "accesshint.h"
#include "portmap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace corvane {

namespace {

const QString kLockDirectory = QStringLiteral("/var/lock");
constexpr qint64 kMaxLockFile = 256;      // read of a lock file
constexpr qint64 kMaxLockFileSize = 4096; // a larger file is no lock
QString g_lockDirectory;

QString lockDirectory()
{
    return g_lockDirectory.isEmpty() ? kLockDirectory : g_lockDirectory;
}

#ifdef Q_OS_UNIX
bool processAlive(qint64 pid)
{
    // Signal 0 sends nothing and only tests for the process; EPERM means that it exists under
    // another user. kill takes 0 and negative numbers for groups of processes, so they are turned
    // away first, as is a number the cast to pid_t could not hold.
    return pid > 0 && pid <= INT_MAX && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QString kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a file of more than %1 bytes").arg(kMaxLockFileSize);
}

// The PID a lock file names, or what the file at its place is when it is no lock file.
struct LockFile {
    qint64 pid = 0;
    QString notALock;
    bool read = false;  // a regular file was read
    bool empty = false; // and it held nothing
};

// Only a small regular file is read, without following a link or waiting: a FIFO or a
// terminal that any user may put in the lock folder would hold the open up for good.
LockFile readLockFile(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return {};
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxLockFileSize)
        return {0, kindOf(st.st_mode)};
    // The file may have been replaced since lstat: a link then fails with ELOOP, and a FIFO opens
    // without waiting for a writer. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd =
        ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? LockFile{0, kindOf(S_IFLNK)} : LockFile{};
    struct stat opened;
    // Asks about the file really opened, which need not be the one lstat saw.
    if (::fstat(fd, &opened) != 0) {
        ::close(fd);
        return {};
    }
    if (!S_ISREG(opened.st_mode) || opened.st_size > kMaxLockFileSize) {
        ::close(fd);
        return {0, kindOf(opened.st_mode)};
    }
    char buf[kMaxLockFile];
    ssize_t n;
    do
        n = ::read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0)
        return {};
    // read is set even when no number was found, so that lockFileHolder can tell such a file from
    // one that is absent.
    return {n > 0 ? lockFilePid(QByteArray(buf, int(n))) : 0, {}, true, n == 0};
}

// A lock file without a process number may be a live program's as well as a stale one:
// only the user can tell, and remove it.
QString withoutPid(const QString &file, bool empty)
{
    return QStringLiteral("%1 is %2; when no program uses the port, remove it: %3")
        .arg(file,
             empty ? QStringLiteral("an empty lock file, which names no program")
                   : QStringLiteral("a lock file that holds no process number"),
             removeCommand(file));
}
#endif

} // namespace

void setLockDirectory(const QString &folder)
{
    g_lockDirectory = folder;
}

QString uucpLockName(const QString &device)
{
    // A devicePath of "/dev/serial/by-id/x" gives "LCK..serial_by-id_x".
    QString name = devicePath(device);
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    return QStringLiteral("LCK..") + name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

qint64 lockFilePid(const QByteArray &content)
{
    auto isText = [](char ch) { return (ch >= '0' && ch <= '9') || ch == ' ' || ch == '\n'; };
    // Four bytes that are not all text are a binary number in the machine's byte order; "123\n"
    // has four bytes too, but is text and is read below.
    if (content.size() == 4 && !std::all_of(content.begin(), content.end(), isText)) {
        qint32 pid = 0;
        std::memcpy(&pid, content.constData(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    const qsizetype end = content.indexOf('\n');
    const QByteArray line = (end < 0 ? content : content.left(end)).trimmed();
    // Ten digits at most keep toLongLong from overflowing; 9999999999 still passes here and falls
    // to the INT_MAX check. Padding is gone already, so "      1234\n" gives 1234.
    if (line.isEmpty() || line.size() > 10 ||
        !std::all_of(line.begin(), line.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return 0;
    const qint64 pid = line.toLongLong();
    return pid <= INT_MAX ? pid : 0;
}

#ifdef Q_OS_UNIX

qint64 ownPid()
{
    return ::getpid();
}

LinkResult<qint64> lockFileHolder(const QString &path, qint64 ignore)
{
    const auto busy = [&path](const QString &why) {
        return LinkError{LinkError::Reason::Busy, 0, path, QStringLiteral("busy: ") + why};
    };
    // Another program may have locked the device under the name given or, when that is a link,
    // under its target's, so both are checked.
    QStringList names{uucpLockName(path)};
    const QString target = QFileInfo(path).canonicalFilePath();
    if (!target.isEmpty() && !names.contains(uucpLockName(target)))
        names << uucpLockName(target);
    for (const QString &name : std::as_const(names)) {
        const QString file = QDir(lockDirectory()).filePath(name);
        const QByteArray native = QFile::encodeName(file);
        const LockFile lock = readLockFile(native);
        if (!lock.notALock.isEmpty())
            return busy(QStringLiteral("%1 is %2, not a lock file").arg(file, lock.notALock));
        if (lock.read && lock.pid == 0)
            return busy(withoutPid(file, lock.empty));
        if (lock.pid == 0 || lock.pid == ignore)
            continue;
        // The file of a dead process is removed and the search goes on, so that a stale lock under
        // one name does not hide a live one under the other.
        if (processAlive(lock.pid))
            return lock.pid;
        ::unlink(native.constData());
    }
    return qint64(0);
}

qint64 flockHolder(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Written as /proc/locks has it, major and minor in hex of at least two digits and the inode
    // in decimal: device 0:24, inode 5 gives "00:18:5".
    const QByteArray id = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(quint64(st.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // A file of /proc has no size, so atEnd() cannot end a loop of readLine().
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:18:5 0 EOF"; waiters have "->" after the number.
        const QList<QByteArray> f = line.simplified().split(' ');
        // The "->" of a waiter moves its fields along by one, so f[1] is not FLOCK and only
        // holders are left.
        if (f.size() < 6 || f[1] != "FLOCK")
            continue;
        bool ok = false;
        const qint64 pid = f[4].toLongLong(&ok);
        if (ok && f[5] == id && processAlive(pid))
            return pid;
    }
    return 0;
}

bool DeviceLock::take(const QString &path)
{
    // A flock belongs to the open file, so one still held here would refuse a second descriptor on
    // the same device.
    release();
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // True says that no other holder was met, not that a lock is held: a device that cannot be
    // opened gives it too.
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void DeviceLock::release()
{
    // Closing the descriptor drops the flock, so no separate unlock is needed.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool deviceMissing(const QString &path)
{
    // Other failures, such as EACCES on a folder in the path, do not prove the device missing.
    return ::access(QFile::encodeName(path).constData(), F_OK) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
}

std::optional<LinkError> accessRefusal(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::access(name.constData(), R_OK | W_OK) == 0)
        return std::nullopt;
    // Kept at once, since later calls may change errno.
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR)
        return noSuchDevice(path);
    const QString reason = QString::fromLocal8Bit(std::strerror(err));
    if (err == EACCES)
        return permissionDenied(path, reason, accessHint(path));
    return LinkError{LinkError::Reason::Other, 0, path, reason};
}

#else

qint64 ownPid()
{
    return 0;
}
LinkResult<qint64> lockFileHolder(const QString &, qint64)
{
    return qint64(0);
}
qint64 flockHolder(const QString &)
{
    return 0;
}
bool DeviceLock::take(const QString &)
{
    return true;
}
void DeviceLock::release() {}
bool deviceMissing(const QString &path)
{
    return !QFileInfo::exists(path);
}
std::optional<LinkError> accessRefusal(const QString &)
{
    return std::nullopt;
}

#endif

} // namespace corvane
