// Whether the window programs can reach a window system, told before QApplication exists.
#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

struct Edition;

// What the window system is told by the environment.
struct DisplayEnvironment {
    QString display;        // DISPLAY
    QString waylandDisplay; // WAYLAND_DISPLAY
    QString platform;       // QT_QPA_PLATFORM
};
DisplayEnvironment displayEnvironment();

// Whether Qt can open a window with these arguments (the program's name first) and this
// environment: without one it aborts, as "Reinstalling the application may fix this
// problem" suggests nothing useful.
bool hasDisplay(const QStringList &arguments, const DisplayEnvironment &environment);

// Before QApplication: says so on standard error and returns false when there is no
// display; otherwise provides the runtime folder (link/runtimefolder.h) and returns true.
bool readyForWindow(const QStringList &arguments, const Edition &edition);

} // namespace corvane
