// A plot written to a PNG or SVG file.
#pragma once

#include <QSize>
#include <QString>

namespace corvane::plot {

class PlotWidget;

// The file types a picture can be written as: by the name's ending, .png or .svg.
bool isPictureName(const QString &path);
// Lays the widget out at size and writes what it shows; false with a reason.
bool writePicture(PlotWidget &plot, const QString &path, QSize size, QString *error);

} // namespace corvane::plot
