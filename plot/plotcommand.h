// corvane plot: its options, and the window or the picture file.
#pragma once

namespace corvane::plot {

// `corvane plot`: argv as main has it, argv[1] being "plot". Returns the exit status.
int plotMain(int argc, char *argv[]);

} // namespace corvane::plot
