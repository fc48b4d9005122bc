// The kernel's parity check of received bytes on a terminal (INPCK), in a file of its own: the
// kernel's termios2 clashes with <termios.h>.
#pragma once

#include "link/rs485.h"

namespace corvane {

// Asks the kernel to check the parity of every byte that comes in (INPCK), or not: a line
// with parity drops a byte that fails it rather than handing it on. The input flags stay
// as set on a pseudo-terminal, which drops PARENB and the character size from every
// setting made on it. Its own file: the kernel's termios2 clashes with <termios.h>.
bool setParityCheck(int fd, bool on, const Ioctl &ioctl);

} // namespace corvane
