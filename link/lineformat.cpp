/*
 * Sets or clears INPCK through the caller's ioctl, writing back the settings just read with that
 * flag alone changed.
 */
#include "lineformat.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace corvane {

bool setParityCheck(int fd, bool on, const Ioctl &ioctl)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // Already as asked: nothing to write.
    if (bool(t.c_iflag & INPCK) == on)
        return true;
    t.c_iflag = on ? (t.c_iflag | INPCK) : (t.c_iflag & ~tcflag_t(INPCK));
    return ioctl(fd, TCSETS2, &t) == 0;
}

} // namespace corvane
