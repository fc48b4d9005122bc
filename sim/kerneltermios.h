// A terminal's character format as the kernel holds it (struct termios2).
#pragma once

#include "module.h"

#include <optional>

namespace corvane::sim {

// A terminal's character format as the kernel holds it (struct termios2, which carries the
// speed as a number whatever the baud), its parity also as the input check tells it;
// nullopt when it cannot be read. Its own file: the
// kernel's headers clash with <termios.h>.
std::optional<LineSettings> kernelLineSettings(int fd);

} // namespace corvane::sim
