// A plot written to a PNG or SVG file.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace corvane::plot {

class PlotWidget;

// The file types a picture can be written as: by the name's ending, .png or .svg.
bool isPictureName(const QString &path);
// Lays the widget out at size and draws what it shows.
QPixmap pictureOf(PlotWidget &plot, QSize size);
// The same, written to the file; false with a reason.
bool writePicture(PlotWidget &plot, const QString &path, QSize size, QString *error);

} // namespace corvane::plot
