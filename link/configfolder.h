// The user's own folder of Corvane's settings, where the menu's programs keep theirs.
#pragma once

#include <QString>

namespace corvane {

// $XDG_CONFIG_HOME/corvane, or ~/.config/corvane when that is not an absolute path.
QString configFolder();

} // namespace corvane
