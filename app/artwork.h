// The program's pictures, drawn here: the meter of the window's logo and of the icons.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace corvane {

constexpr QSize kLogoSize{68, 39};

QPixmap logoPixmap();
QImage iconImage(int size);
QIcon appIcon();

} // namespace corvane
