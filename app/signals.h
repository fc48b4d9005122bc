// The window closed through its normal path when the session or the process ends.
#pragma once

class QWidget;

namespace corvane {

// Both close the window through its normal close path, once, so that what closing does is
// done however the program ends.

// When the desktop session ends, or the application quits with the window open.
void closeWindowOnSessionEnd(QWidget *window);

// When the process is asked to end: SIGTERM, SIGHUP, SIGINT (shutdown, logout, Ctrl+C).
// A second such signal ends the process at once.
void closeWindowOnEndSignals(QWidget *window);

} // namespace corvane
