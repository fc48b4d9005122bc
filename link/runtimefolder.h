// The folder XDG_RUNTIME_DIR names, for the programs that start a Qt GUI application.
#pragma once

#include <QString>

namespace corvane {

// Makes sure XDG_RUNTIME_DIR names a folder of this user's alone, which Qt warns about on
// every start without: the one Qt itself would take, or a new one when that is not
// private. Returns the folder, or an empty text when none could be made.
QString provideRuntimeFolder();

} // namespace corvane
