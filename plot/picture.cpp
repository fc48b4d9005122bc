// A plot written to a PNG or SVG file.
#include "picture.h"

#include "plot/plotwidget.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgGenerator>

namespace corvane::plot {

namespace {

bool isSvg(const QString &path)
{
    return path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
}

} // namespace

bool isPictureName(const QString &path)
{
    return isSvg(path) || path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
}

bool writePicture(PlotWidget &plot, const QString &path, QSize size, QString *error)
{
    // Lets show() run the layout without a window appearing on the display, so it has to be set
    // before show().
    plot.setAttribute(Qt::WA_DontShowOnScreen);
    plot.resize(size);
    plot.show();
    // Delivers the pending resize and layout events; without them redraw() would count its pixel
    // columns from plot areas that do not have the final size yet.
    QApplication::processEvents();
    plot.redraw();
    if (!isSvg(path)) {
        if (plot.grab().save(path, "PNG"))
            return true;
        *error = QStringLiteral("%1: cannot be written").arg(path);
        return false;
    }
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(size);
    // Equal to the size, so one drawing unit is one pixel of the asked size.
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(plot.windowTitle());
    QPainter painter;
    if (!painter.begin(&svg)) {
        *error = QStringLiteral("%1: cannot be written").arg(path);
        return false;
    }
    plot.render(&painter);
    // The generator completes the document when painting ends.
    painter.end();
    return true;
}

} // namespace corvane::plot
