#include "mscomm.h"

#include "accesshint.h"
#include "lineformat.h"
#include "networkline.h"
#include "portmap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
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

struct LockCheck {
    qint64 pid = 0;
    QString problem;
};

QString devicePath(const QString &device)
{
    return device.contains(QLatin1Char('/')) ? device : QStringLiteral("/dev/") + device;
}

#ifdef Q_OS_UNIX
qint64 ownPid()
{
    return ::getpid();
}

bool processAlive(qint64 pid)
{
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
    const int fd =
        ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? LockFile{0, kindOf(S_IFLNK)} : LockFile{};
    struct stat opened;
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
    return {n > 0 ? lockFilePid(QByteArray(buf, int(n))) : 0, {}};
}

// What the lock files of the device say: the live process other than ignore that holds
// it, or a file in a lock's place that is none. A lock of a process that is gone is removed.
LockCheck lockHolder(const QString &path, qint64 ignore)
{
    QStringList names{uucpLockName(path)};
    const QString target = QFileInfo(path).canonicalFilePath();
    if (!target.isEmpty() && !names.contains(uucpLockName(target)))
        names << uucpLockName(target);
    for (const QString &name : std::as_const(names)) {
        const QString file = QDir(lockDirectory()).filePath(name);
        const QByteArray native = QFile::encodeName(file);
        const LockFile lock = readLockFile(native);
        if (!lock.notALock.isEmpty())
            return {0, QStringLiteral("%1 is %2, not a lock file").arg(file, lock.notALock)};
        if (lock.pid == 0 || lock.pid == ignore)
            continue;
        if (processAlive(lock.pid))
            return {lock.pid, {}};
        ::unlink(native.constData());
    }
    return {};
}

// The live process that holds an flock on the device, from /proc/locks; 0 if none is known.
qint64 flockHolder(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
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
        if (f.size() < 6 || f[1] != "FLOCK")
            continue;
        bool ok = false;
        const qint64 pid = f[4].toLongLong(&ok);
        if (ok && f[5] == id && processAlive(pid))
            return pid;
    }
    return 0;
}

bool missing(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), F_OK) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
}

// Why the user may not use the device; empty when they may.
QString accessReason(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::access(name.constData(), R_OK | W_OK) == 0)
        return {};
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR)
        return QStringLiteral("no such device");
    const QString reason = QString::fromLocal8Bit(std::strerror(err));
    return err == EACCES ? reason + permissionHint(path) : reason;
}
#else
bool missing(const QString &path)
{
    return !QFileInfo::exists(path);
}
qint64 ownPid()
{
    return 0;
}
LockCheck lockHolder(const QString &, qint64)
{
    return {};
}
qint64 flockHolder(const QString &)
{
    return 0;
}
QString accessReason(const QString &)
{
    return {};
}
#endif

} // namespace

void setLockDirectory(const QString &folder)
{
    g_lockDirectory = folder;
}

QString uucpLockName(const QString &device)
{
    QString name = devicePath(device);
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    return QStringLiteral("LCK..") + name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

qint64 lockFilePid(const QByteArray &content)
{
    auto isText = [](char ch) { return (ch >= '0' && ch <= '9') || ch == ' ' || ch == '\n'; };
    if (content.size() == 4 && !std::all_of(content.begin(), content.end(), isText)) {
        qint32 pid = 0;
        std::memcpy(&pid, content.constData(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    const qsizetype end = content.indexOf('\n');
    const QByteArray line = (end < 0 ? content : content.left(end)).trimmed();
    if (line.isEmpty() || line.size() > 10 ||
        !std::all_of(line.begin(), line.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return 0;
    const qint64 pid = line.toLongLong();
    return pid <= INT_MAX ? pid : 0;
}

std::optional<LineSettings> parseLineSettings(const QString &text)
{
    QStringList f = text.split(QLatin1Char(','));
    if (f.size() != 4)
        return std::nullopt;
    for (QString &field : f)
        field = field.trimmed();
    const QString &digits = f[0];
    if (digits.isEmpty() || digits.size() > 9)
        return std::nullopt;
    for (QChar ch : digits) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
    }
    const int baud = digits.toInt();
    if (baud <= 0)
        return std::nullopt;
    LineSettings s{baud, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop};
    if (f[1] == QLatin1String("N"))
        s.parity = QSerialPort::NoParity;
    else if (f[1] == QLatin1String("O"))
        s.parity = QSerialPort::OddParity;
    else if (f[1] == QLatin1String("E"))
        s.parity = QSerialPort::EvenParity;
    else
        return std::nullopt;
    if (f[2].size() != 1 || f[2][0] < QLatin1Char('5') || f[2][0] > QLatin1Char('8'))
        return std::nullopt;
    s.dataBits = QSerialPort::DataBits(f[2].toInt());
    if (f[3] == QLatin1String("1"))
        s.stopBits = QSerialPort::OneStop;
    else if (f[3] == QLatin1String("2"))
        s.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return s;
}

std::optional<LineSettings> lineSettings(const QString &baud, const QString &parityLetter,
                                         const QString &dataBits, const QString &stopBits)
{
    const QChar comma = QLatin1Char(',');
    return parseLineSettings(baud + comma + parityLetter + comma + dataBits + comma + stopBits);
}

MSComm::MSComm(QObject *parent) : Line(parent), m_network(new NetworkLine(this))
{
    watchNetwork();
    connect(&m_serial, &QSerialPort::readyRead, this, &MSComm::onReadyRead);
    connect(&m_hold, &FineTimer::timeout, this, &MSComm::endHold);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &MSComm::onError);
}

MSComm::~MSComm()
{
    closePort();
}

bool MSComm::fail(int error)
{
    m_error = error;
    return false;
}

bool MSComm::failOpen(int error, const QString &reason)
{
    m_detail = reason;
    return fail(error);
}

void MSComm::closePort()
{
    m_network->close();
    m_paced.reset();
    m_hold.stop();
    m_expected = m_taken = 0;
    m_serial.setReadBufferSize(0);
    if (m_serial.isOpen() && m_rs485Mode.active())
        m_rs485Mode.restore(int(m_serial.handle()));
    if (m_serial.isOpen())
        m_serial.close();
#ifdef Q_OS_UNIX
    if (m_lockFd >= 0)
        ::close(m_lockFd);
#endif
    m_lockFd = -1;
    m_path.clear();
}

// Takes an flock on the device that lasts while the port is open; false when another
// process holds one.
bool MSComm::takeDeviceLock(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true; // opening the port says why
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
#else
    Q_UNUSED(path);
#endif
    return true;
}

// A hung-up or vanished device, as against a read that found nothing because another
// reader took the bytes.
bool MSComm::deviceGone() const
{
#ifdef Q_OS_UNIX
    const int fd = int(m_serial.handle());
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0 && errno != EINTR)
        return true;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
        return true;
    termios t{};
    if (::tcgetattr(fd, &t) != 0 && errno != EINTR)
        return true;
#endif
    return !QFileInfo::exists(m_path);
}

bool MSComm::setCommPort(qint16 port)
{
    if (port < 1 || port > kLastPort)
        return failOpen(comPortInvalid, QStringLiteral("COM%1: no such port").arg(port));
    if (PortOpen() || opening())
        return fail(comPortAlreadyOpen);
    m_port = port;
    m_error = comNoError;
    return true;
}

QString MSComm::device() const
{
    return m_portMap ? m_portMap->device(m_port) : portDevice(m_port);
}

void MSComm::setInBufferCount(int count)
{
    if (count == 0 && m_serial.isOpen())
        m_serial.clear(QSerialPort::Input);
}

int MSComm::openErrorNumber(QSerialPort::SerialPortError e, bool mayAccess)
{
    switch (e) {
    case QSerialPort::DeviceNotFoundError:
        return comPortInvalid;
    case QSerialPort::OpenError:
        return comPortAlreadyOpen;
    case QSerialPort::PermissionError:
        // Qt reports a lock held elsewhere, a busy device and a refusal alike.
        return mayAccess ? comPortAlreadyOpen : comOtherError;
    default:
        return comOtherError;
    }
}

bool MSComm::setPortOpen(bool open)
{
    if (!open) {
        closePort();
        m_error = comNoError;
        return true;
    }
    if (PortOpen() || opening())
        return failOpen(comPortAlreadyOpen, m_path + QStringLiteral(": already open"));
    if (device().isEmpty())
        return failOpen(comPortInvalid, QStringLiteral("COM%1: no such port").arg(m_port));
    if (isNetworkDevice(device()))
        return openNetwork();
    const QString path = devicePath(device());
    const LineSettings *s = &m_settings;
    // Not even a lock file for a device that is not there: parallel opens of one missing
    // path would find each other's and report a lock.
    if (missing(path))
        return failOpen(comPortInvalid, path + QStringLiteral(": no such device"));
    const auto busy = [&](qint64 pid) {
        return failOpen(comPortAlreadyOpen,
                        path + (pid > 0 ? QStringLiteral(": busy, locked by PID %1").arg(pid)
                                        : QStringLiteral(": busy, locked by another program")));
    };
    // QSerialPort takes a lock file in another program's format for a stale one, and would
    // wait for ever on a FIFO in a lock's place.
    const LockCheck lock = lockHolder(path, ownPid());
    if (!lock.problem.isEmpty())
        return failOpen(comPortAlreadyOpen, path + QStringLiteral(": busy: ") + lock.problem);
    if (lock.pid > 0)
        return busy(lock.pid);
    if (!takeDeviceLock(path))
        return busy(flockHolder(path));

    m_serial.setPortName(path);
    m_serial.setReadBufferSize(m_inBufferSize);
    if (!m_serial.setBaudRate(s->baud) || !m_serial.setParity(s->parity) ||
        !m_serial.setDataBits(s->dataBits) || !m_serial.setStopBits(s->stopBits)) {
        closePort();
        return failOpen(comOtherError, path + QStringLiteral(": ") + m_serial.errorString());
    }
    if (!m_serial.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError e = m_serial.error();
        const QString qtReason = m_serial.errorString();
        closePort();
        QString reason = accessReason(path);
        const int number = openErrorNumber(e, reason.isEmpty());
        if (e == QSerialPort::DeviceNotFoundError)
            reason = QStringLiteral("no such device");
        else if (number == comPortAlreadyOpen) {
            const qint64 pid = lockHolder(path, 0).pid;
            reason = pid > 0 ? QStringLiteral("busy, locked by PID %1").arg(pid)
                             : QStringLiteral("busy (%1)").arg(qtReason);
        } else if (reason.isEmpty())
            reason = qtReason;
        return failOpen(number, path + QStringLiteral(": ") + reason);
    }
    if (const QString why = applyAdapterModes(); !why.isEmpty()) {
        closePort();
        return failOpen(comOtherError, path + QStringLiteral(": ") + why);
    }
    m_path = path;
    resetEvent();
    m_error = comNoError;
    m_detail.clear();
    return true;
}

// What QSerialPort does not set: the parity check of what comes in, and RS-485 direction.
QString MSComm::applyAdapterModes()
{
    const int fd = int(m_serial.handle());
    // Not fatal: the line works without it, as it did before.
    setParityCheck(fd, m_settings.parity != QSerialPort::NoParity, m_ioctl);
    if (!m_rs485)
        return {};
    return m_rs485Mode.enable(fd, *m_rs485);
}

void MSComm::setIoctl(Ioctl ioctl)
{
    m_ioctl = ioctl;
    m_rs485Mode.setIoctl(std::move(ioctl));
}

bool MSComm::Output(const QByteArray &bytes)
{
    if (m_network->PortOpen())
        return (bytes.size() <= m_outBufferSize && m_network->Output(bytes)) || fail(comOtherError);
    if (!m_serial.isOpen())
        return fail(comPortNotOpen);
    if (bytes.size() > m_outBufferSize || m_serial.write(bytes) != bytes.size())
        return fail(comOtherError);
    // write() only queues: without this the bytes wait for the event loop, which a pause
    // right after sending holds.
    m_serial.flush();
    return true;
}

QByteArray MSComm::Input()
{
    if (m_network->PortOpen())
        return m_network->Input();
    if (!m_serial.isOpen())
        return {};
    const QByteArray bytes = m_inputLen > 0 ? m_serial.read(m_inputLen) : m_serial.readAll();
    m_taken += int(bytes.size());
    return bytes;
}

void MSComm::expectReply(int bytes)
{
    if (m_hold.isActive())
        endHold();
    m_expected = bytes;
    m_taken = 0;
}

void MSComm::gather()
{
    m_expected = 0;
    if (m_hold.isActive())
        endHold();
    m_network->gather();
}

qint64 MSComm::bytesWaiting() const
{
    if (!m_serial.isOpen())
        return -1;
    int queued = 0;
#ifdef Q_OS_UNIX
    if (::ioctl(int(m_serial.handle()), FIONREAD, &queued) != 0)
        return -1;
#endif
    return m_serial.bytesAvailable() + queued;
}

void MSComm::onReadyRead()
{
    if (m_rThreshold <= 0 || m_hold.isActive())
        return;
    raise(comEvReceive);
    const int rest = m_expected - m_taken;
    if (m_taken == 0 || rest <= 0 || !m_serial.isOpen() || m_settings.baud <= 0)
        return;
    // A full buffer stops the port reading: the bytes wait in the system meanwhile.
    m_serial.setReadBufferSize(1);
    const int bitsPerByte = 1 + int(m_settings.dataBits) +
                            (m_settings.parity == QSerialPort::NoParity ? 0 : 1) +
                            (m_settings.stopBits == QSerialPort::OneStop ? 1 : 2);
    constexpr qint64 kMarginNs = 100000; // for the wake-up of whoever writes the bytes
    m_hold.start(std::chrono::nanoseconds(
        qint64(rest) * bitsPerByte * 1000000000 / m_settings.baud + kMarginNs));
}

int MSComm::bitsPerCharacter() const
{
    return 1 + int(m_settings.dataBits) + (m_settings.parity == QSerialPort::NoParity ? 0 : 1) +
           (m_settings.stopBits == QSerialPort::OneStop ? 1 : 2);
}

void MSComm::endHold()
{
    m_hold.stop();
    if (!m_serial.isOpen())
        return;
    m_serial.setReadBufferSize(0);
    // Reads what came meanwhile now, raising its event, rather than at the next wake-up.
    if (!m_serial.waitForReadyRead(0) && m_serial.error() == QSerialPort::TimeoutError)
        m_serial.clearError();
    if (m_serial.bytesAvailable() > 0)
        onReadyRead();
}

void MSComm::onError(QSerialPort::SerialPortError e)
{
    if (e == QSerialPort::NoError)
        return;
    const bool lost = e == QSerialPort::ResourceError || e == QSerialPort::ReadError ||
                      e == QSerialPort::WriteError;
    if (!lost || !m_serial.isOpen())
        return;
    if (deviceGone()) {
        // Left open, a vanished device makes the port report errors without end.
        closePort();
        emit deviceLost();
        return;
    }
    // Another reader took the bytes. QSerialPort may have stopped reading; this restarts it.
    m_serial.clearError();
    m_serial.setReadBufferSize(m_serial.readBufferSize());
}

bool MSComm::pacesAtBaud(quint32 major, bool hasDevice)
{
    constexpr quint32 kUsbModem = 166; // ttyACM: often a device's own USB port
    constexpr quint32 kRfcomm = 216;   // Bluetooth
    return hasDevice && major != kUsbModem && major != kRfcomm;
}

bool MSComm::pacedAtBaud() const
{
#ifdef Q_OS_UNIX
    if (!m_serial.isOpen())
        return false;
    if (m_paced)
        return *m_paced;
    const int fd = int(m_serial.handle());
    struct stat st;
    if (!::isatty(fd) || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return *(m_paced = false);
    // A pseudo-terminal, console or virtual terminal has no device link.
    const bool hasDevice = QFileInfo::exists(
        QStringLiteral("/sys/dev/char/%1:%2/device").arg(major(st.st_rdev)).arg(minor(st.st_rdev)));
    return *(m_paced = pacesAtBaud(major(st.st_rdev), hasDevice));
#else
    return false;
#endif
}

bool MSComm::PortOpen() const
{
    return m_serial.isOpen() || m_network->PortOpen();
}

bool MSComm::opening() const
{
    return m_network->connecting();
}

void MSComm::watchNetwork()
{
    connect(m_network, &Line::OnComm, this, [this] { raise(comEvReceive); });
    connect(m_network, &NetworkLine::opened, this, [this] {
        m_error = comNoError;
        m_detail.clear();
        resetEvent();
        emit opened();
    });
    connect(m_network, &NetworkLine::failed, this, [this](int error, const QString &reason) {
        failOpen(error, m_path + QStringLiteral(": ") + reason);
        m_path.clear();
        emit openFailed();
    });
    connect(m_network, &NetworkLine::lost, this, [this] {
        closePort();
        emit deviceLost();
    });
}

bool MSComm::openNetwork()
{
    const QString name = device();
    if (m_rs485)
        return failOpen(comOtherError,
                        name + QStringLiteral(": RS-485 mode refused: the serial server drives "
                                              "the line's direction, not this program"));
    const std::optional<NetworkAddress> address = parseNetworkAddress(name);
    if (!address)
        return failOpen(comPortInvalid,
                        name + QStringLiteral(": not tcp://HOST:PORT or rfc2217://HOST:PORT "
                                              "(HOST a name, an IPv4 address or [an IPv6 one])"));
    m_path = name;
    m_network->open(*address, m_settings);
    m_error = comNoError;
    return true;
}

} // namespace corvane
