#include "kerneltermios.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace corvane::sim {

std::optional<LineSettings> kernelLineSettings(int fd)
{
    termios2 t{};
    if (fd < 0 || ::ioctl(fd, TCGETS2, &t) != 0)
        return std::nullopt;
    LineSettings s;
    s.baud = int(t.c_ospeed);
    switch (t.c_cflag & CSIZE) {
    case CS5:
        s.dataBits = 5;
        break;
    case CS6:
        s.dataBits = 6;
        break;
    case CS7:
        s.dataBits = 7;
        break;
    default:
        s.dataBits = 8;
    }
    // A pseudo-terminal drops PARENB (and the character size) from every setting made on it
    // and keeps PARODD and the input flags: a program that asks for the parity of what it
    // receives to be checked (INPCK, as libmodbus and the program do) uses parity.
    const bool parity = (t.c_cflag & PARENB) || (t.c_iflag & INPCK);
    s.parity = !parity ? Parity::None : (t.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
    s.stopBits = (t.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
    return s;
}

} // namespace corvane::sim
