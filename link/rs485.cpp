/*
 * Switches a port's driver into RS-485 mode through a replaceable ioctl and undoes that later.
 * Enabling saves the settings found beforehand; restoring writes them back once and forgets them.
 * Failures come back as a LinkError with the reason.
 */
#include "rs485.h"

#include <cerrno>
#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace corvane {

namespace {

LinkError refused(const QString &why)
{
    return {LinkError::Reason::Other, 0, {}, QStringLiteral("RS-485 mode refused: ") + why};
}

LinkError refused(int error)
{
    return refused(QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

int systemIoctl(int fd, unsigned long request, void *argument)
{
    return ::ioctl(fd, request, argument);
}

std::optional<LinkError> Rs485Mode::enable(int fd, const Rs485Delays &delays)
{
    m_previous.clear();
    serial_rs485 before{};
    if (m_ioctl(fd, TIOCGRS485, &before) != 0)
        return refused(errno);
    // Starts from what the driver reported, so flags and fields not named here keep their values.
    serial_rs485 wanted = before;
    wanted.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    wanted.flags &= ~quint32(SER_RS485_RTS_AFTER_SEND);
    wanted.delay_rts_before_send = quint32(delays.beforeMs);
    wanted.delay_rts_after_send = quint32(delays.afterMs);
    // The kernel hands back what it made of the request.
    serial_rs485 applied = wanted;
    if (m_ioctl(fd, TIOCSRS485, &applied) != 0)
        return refused(errno);
    // Kept only after the set call succeeded, so a failure above leaves active() false; kept
    // before the flag check, because restore() needs it there.
    m_previous = QByteArray(reinterpret_cast<const char *>(&before), sizeof before);
    if (!(applied.flags & SER_RS485_ENABLED)) {
        restore(fd);
        return refused(QStringLiteral("the driver does not offer it"));
    }
    return std::nullopt;
}

void Rs485Mode::restore(int fd)
{
    if (m_previous.size() != int(sizeof(serial_rs485)))
        return;
    serial_rs485 before{};
    std::memcpy(&before, m_previous.constData(), sizeof before);
    m_previous.clear();
    // A port that went away has nothing left to restore.
    m_ioctl(fd, TIOCSRS485, &before);
}

} // namespace corvane
