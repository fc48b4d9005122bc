/*
 * Carries bytes both ways between a serial device and one TCP client at a time. The device is
 * opened and set when a client comes and closed when it goes; in between, m_fd is -1 and m_client
 * is null. Bytes from the socket pass through readClient() and fromClient() to toDevice(), those
 * from the device through readDevice() and fromDevice() to toClient(), so a derived class can step
 * in at the two virtual methods. The work is driven by signals from the event loop, and
 * dropClient() undoes a connection, whether the client left or the bridge is destroyed.
 */
#include "tcpbridge.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace corvane::sim {

namespace {

// The kernel's struct termios2, which takes any baud rate as a number (BOTHER).
struct KernelTermios {
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};
// The request number carries the struct's size, so KernelTermios must keep the kernel's layout,
// its 19 control characters included, or the ioctl is not recognised.
constexpr unsigned long kGetTermios2 = _IOR('T', 0x2A, KernelTermios);
constexpr unsigned long kSetTermios2 = _IOW('T', 0x2B, KernelTermios);
constexpr tcflag_t kOtherBaud = 0010000; // BOTHER

tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// Raw, at the line's settings, as a serial server sets its port.
bool setLine(int fd, const LineSettings &line)
{
    KernelTermios t{};
    if (::ioctl(fd, kGetTermios2, &t) != 0)
        return false;
    // A pseudo-terminal keeps no PARENB: the check of received parity tells the module.
    t.c_iflag = line.parity != Parity::None ? INPCK : 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    // Cleared first, because the lines below only add bits: CS8 has both size bits set, so CS7 put
    // on top of it would still read as CS8. The other flags stay as the kernel gave them.
    t.c_cflag &= ~tcflag_t(CBAUD | CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= kOtherBaud | CREAD | CLOCAL | sizeFlag(line.dataBits);
    if (line.parity != Parity::None)
        t.c_cflag |= PARENB | (line.parity == Parity::Odd ? PARODD : 0);
    if (line.stopBits != StopBits::One)
        t.c_cflag |= CSTOPB;
    t.c_ispeed = t.c_ospeed = speed_t(line.baud);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ::ioctl(fd, kSetTermios2, &t) == 0;
}

} // namespace

TcpBridge::TcpBridge(QString device, const LineSettings &line, QObject *parent)
    : QObject(parent), m_device(std::move(device)), m_line(line)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpBridge::onNewConnection);
}

TcpBridge::~TcpBridge()
{
    // The clientChanged() called from here is the base's empty one, as a derived class's part is
    // already gone.
    dropClient();
}

bool TcpBridge::listen(const QHostAddress &address, quint16 port)
{
    if (m_server.listen(address, port))
        return true;
    m_error = m_server.errorString();
    return false;
}

QString TcpBridge::url() const
{
    const QHostAddress a = m_server.serverAddress();
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(a.toString())
                             : a.toString();
    return QStringLiteral("%1://%2:%3").arg(scheme(), host).arg(m_server.serverPort());
}

bool TcpBridge::openDevice()
{
    m_fd =
        ::open(QFile::encodeName(m_device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0 || !setLine(m_fd, m_line)) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TcpBridge::readDevice);
    return true;
}

void TcpBridge::onNewConnection()
{
    while (QTcpSocket *incoming = m_server.nextPendingConnection()) {
        // The order matters: with a client present openDevice() is not called, which would
        // overwrite the m_fd in use. A first client is turned away too when the device cannot be
        // opened.
        if (m_client || !openDevice()) {
            incoming->close();
            incoming->deleteLater();
            continue;
        }
        m_client = incoming;
        m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_client, &QTcpSocket::readyRead, this, &TcpBridge::readClient);
        connect(m_client, &QTcpSocket::disconnected, this, &TcpBridge::dropClient);
        clientChanged();
    }
}

void TcpBridge::readClient()
{
    fromClient(m_client->readAll());
}

void TcpBridge::toDevice(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

void TcpBridge::readDevice()
{
    char buf[512];
    ssize_t n;
    // m_fd is looked at again each round: dropClient() sets it to -1, which ends the loop should
    // the client go while bytes are passed on.
    while (m_fd >= 0 && (n = ::read(m_fd, buf, sizeof buf)) > 0)
        fromDevice(QByteArray(buf, n));
}

void TcpBridge::toClient(const QByteArray &bytes)
{
    if (!m_client)
        return;
    m_client->write(bytes);
    m_client->flush();
}

void TcpBridge::dropClient()
{
    // The notifier goes before the descriptor is closed, so that it does not watch a closed one,
    // or another file given the same number.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_client) {
        // Cut off first, so that no further signal of this socket comes back here. It is deleted
        // later because its own disconnected() may be what called this method.
        m_client->disconnect(this);
        m_client->deleteLater();
        m_client = nullptr;
        clientChanged();
    }
}

} // namespace corvane::sim
