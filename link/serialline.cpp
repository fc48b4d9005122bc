#include "serialline.h"

#include "lineformat.h"
#include "portmap.h"

#include "modbus/linetime.h"

#include <QFileInfo>
#include <QScopedValueRollback>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace corvane {

namespace {

QSerialPort::Parity serialParity(Parity p)
{
    switch (p) {
    case Parity::None:
        break;
    case Parity::Odd:
        return QSerialPort::OddParity;
    case Parity::Even:
        return QSerialPort::EvenParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits serialStopBits(StopBits bits)
{
    switch (bits) {
    case StopBits::One:
        break;
    case StopBits::Two:
        return QSerialPort::TwoStop;
    case StopBits::OneAndHalf:
        return QSerialPort::OneAndHalfStop;
    }
    return QSerialPort::OneStop;
}

} // namespace

SerialLine::SerialLine(QObject *parent) : DeviceLine(parent)
{
    connect(&m_serial, &QSerialPort::readyRead, this, &SerialLine::onReadyRead);
    connect(&m_hold, &FineTimer::timeout, this, &SerialLine::endHold);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &SerialLine::onError);
}

SerialLine::~SerialLine()
{
    close();
}

void SerialLine::close()
{
    m_paced.reset();
    m_hold.stop();
    m_expected = m_taken = 0;
    m_serial.setReadBufferSize(0);
    if (m_serial.isOpen() && m_rs485Mode.active())
        m_rs485Mode.restore(int(m_serial.handle()));
    if (m_serial.isOpen())
        m_serial.close();
    m_lock.release();
    m_path.clear();
}

// A hung-up or vanished device, as against a read that found nothing because another
// reader took the bytes.
bool SerialLine::deviceGone() const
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

LinkError::Reason SerialLine::openFailure(QSerialPort::SerialPortError e, bool mayAccess)
{
    switch (e) {
    case QSerialPort::DeviceNotFoundError:
        return LinkError::Reason::NoSuchPort;
    case QSerialPort::OpenError:
        return LinkError::Reason::Busy;
    case QSerialPort::PermissionError:
        // Qt reports a lock held elsewhere, a busy device and a refusal alike.
        return mayAccess ? LinkError::Reason::Busy : LinkError::Reason::Other;
    default:
        return LinkError::Reason::Other;
    }
}

bool SerialLine::open(const QString &device, const LineSettings &settings)
{
    m_settings = settings;
    const QString path = devicePath(device);
    if (!takeLocks(path) || !applySettings(path))
        return false;
    if (!m_serial.open(QIODevice::ReadWrite))
        return openFailed(path);
    if (const std::optional<LinkError> refused = applyAdapterModes()) {
        close();
        return fail(LinkError::Reason::Other, path, refused->why);
    }
    m_path = path;
    m_opened = deviceIdentity(path);
    m_error.reset();
    return true;
}

bool SerialLine::takeLocks(const QString &path)
{
    // Not even a lock file for a device that is not there: parallel opens of one missing
    // path would find each other's and report a lock.
    if (deviceMissing(path))
        return fail(noSuchDevice(path));
    // QSerialPort takes a lock file in another program's format for a stale one, and would
    // wait for ever on a FIFO in a lock's place.
    const LinkResult<qint64> holder = lockFileHolder(path, ownPid());
    if (!holder.ok())
        return fail(holder.error());
    if (holder.value() > 0)
        return fail(busyDevice(path, holder.value()));
    if (!m_lock.take(path))
        return fail(busyDevice(path, flockHolder(path)));
    return true;
}

bool SerialLine::applySettings(const QString &path)
{
    m_serial.setPortName(path);
    m_serial.setReadBufferSize(kBufferSize);
    const LineSettings &s = m_settings;
    if (m_serial.setBaudRate(s.baud) && m_serial.setParity(serialParity(s.parity)) &&
        m_serial.setDataBits(QSerialPort::DataBits(s.dataBits)) &&
        m_serial.setStopBits(serialStopBits(s.stopBits)))
        return true;
    const QString qtReason = m_serial.errorString();
    close();
    return fail(LinkError::Reason::Other, path, qtReason);
}

// Why QSerialPort did not open the device, in the words of the system where it has some.
bool SerialLine::openFailed(const QString &path)
{
    const QSerialPort::SerialPortError e = m_serial.error();
    const QString qtReason = m_serial.errorString();
    close();
    const std::optional<LinkError> refusal = accessRefusal(path);
    const LinkError::Reason reason = openFailure(e, !refusal);
    if (e == QSerialPort::DeviceNotFoundError)
        return fail(noSuchDevice(path));
    if (reason == LinkError::Reason::Busy) {
        const LinkResult<qint64> holder = lockFileHolder(path, 0);
        const qint64 pid = holder.ok() ? holder.value() : 0;
        return fail(pid > 0
                        ? busyDevice(path, pid)
                        : LinkError{reason, 0, path, QStringLiteral("busy (%1)").arg(qtReason)});
    }
    if (refusal) {
        LinkError error = *refusal;
        error.reason = reason;
        return fail(error);
    }
    return fail(reason, path, qtReason);
}

// What QSerialPort does not set: the parity check of what comes in, and RS-485 direction.
std::optional<LinkError> SerialLine::applyAdapterModes()
{
    const int fd = int(m_serial.handle());
    // Not fatal: the line works without it, as it did before.
    setParityCheck(fd, m_settings.parity != Parity::None, m_ioctl);
    if (!m_rs485)
        return std::nullopt;
    return m_rs485Mode.enable(fd, *m_rs485);
}

void SerialLine::setIoctl(Ioctl ioctl)
{
    m_ioctl = ioctl;
    m_rs485Mode.setIoctl(std::move(ioctl));
}

bool SerialLine::write(const QByteArray &bytes)
{
    if (!m_serial.isOpen() || m_serial.write(bytes) != bytes.size())
        return false;
    // write() only queues: without this the bytes wait for the event loop, which a pause
    // right after sending holds.
    m_serial.flush();
    return true;
}

QByteArray SerialLine::take()
{
    if (!m_serial.isOpen())
        return {};
    const QByteArray bytes = m_serial.readAll();
    m_taken += int(bytes.size());
    return bytes;
}

void SerialLine::expectReply(int bytes)
{
    if (m_hold.isActive())
        endHold();
    m_expected = bytes;
    m_taken = 0;
}

QByteArray SerialLine::takeAll()
{
    m_expected = 0;
    if (m_hold.isActive()) {
        const QScopedValueRollback<bool> quiet(m_takingAll, true);
        endHold();
    }
    return take();
}

qint64 SerialLine::bytesWaiting() const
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

void SerialLine::onReadyRead()
{
    if (m_hold.isActive() || m_takingAll)
        return;
    emit bytesArrived();
    const int rest = m_expected - m_taken;
    if (m_taken == 0 || rest <= 0 || !m_serial.isOpen() || m_settings.baud <= 0)
        return;
    // A full buffer stops the port reading: the bytes wait in the system meanwhile.
    m_serial.setReadBufferSize(1);
    constexpr qint64 kMarginNs = 100000; // for the wake-up of whoever writes the bytes
    m_hold.start(std::chrono::nanoseconds(wireNs(rest, m_settings) + kMarginNs));
}

void SerialLine::endHold()
{
    m_hold.stop();
    if (!m_serial.isOpen())
        return;
    m_serial.setReadBufferSize(0);
    // Reads what came meanwhile now, and signals it, rather than at the next wake-up.
    if (!m_serial.waitForReadyRead(0) && m_serial.error() == QSerialPort::TimeoutError)
        m_serial.clearError();
    if (m_serial.bytesAvailable() > 0)
        onReadyRead();
}

void SerialLine::onError(QSerialPort::SerialPortError e)
{
    if (e == QSerialPort::NoError)
        return;
    const bool lost = e == QSerialPort::ResourceError || e == QSerialPort::ReadError ||
                      e == QSerialPort::WriteError;
    if (!lost || !m_serial.isOpen())
        return;
    if (deviceGone()) {
        // Left open, a vanished device makes the port report errors without end.
        lose();
        return;
    }
    // Another reader took the bytes. QSerialPort may have stopped reading; this restarts it.
    m_serial.clearError();
    m_serial.setReadBufferSize(m_serial.readBufferSize());
}

bool SerialLine::pacesAtBaud(quint32 major, bool hasDevice)
{
    constexpr quint32 kUsbModem = 166; // ttyACM: often a device's own USB port
    constexpr quint32 kRfcomm = 216;   // Bluetooth
    return hasDevice && major != kUsbModem && major != kRfcomm;
}

bool SerialLine::pacedAtBaud() const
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

} // namespace corvane
