// The kernel's RS-485 mode on an open port (TIOCSRS485): set, and given back at the end.
#pragma once

#include "link/adapteroptions.h"
#include "link/linkerror.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

// The system call that sets a terminal's modes, as ioctl(2) has it: -1 with errno on
// failure. Tests put in one of their own, to see what it is handed.
using Ioctl = std::function<int(int fd, unsigned long request, void *argument)>;
int systemIoctl(int fd, unsigned long request, void *argument);

// The kernel's RS-485 mode on an open port (TIOCSRS485): RTS drives the transmitter while
// the port sends. What the port had before is given back at the end.
class Rs485Mode
{
public:
    explicit Rs485Mode(Ioctl ioctl = systemIoctl) : m_ioctl(std::move(ioctl)) {}

    void setIoctl(Ioctl ioctl) { m_ioctl = std::move(ioctl); }
    // None when the driver took the mode; else why not, in the system's words.
    std::optional<LinkError> enable(int fd, const Rs485Delays &delays);
    // The mode fd had before enable(); nothing when enable() did not take.
    void restore(int fd);
    bool active() const { return !m_previous.isEmpty(); }

private:
    Ioctl m_ioctl;
    QByteArray m_previous; // struct serial_rs485 as the port had it
};

} // namespace corvane
