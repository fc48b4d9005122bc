// corvane monitor: its options, and the window.
#pragma once

namespace corvane::monitor {

// `corvane monitor`: argv as main has it, argv[1] being "monitor". Returns the exit status.
int monitorMain(int argc, char *argv[]);

} // namespace corvane::monitor
