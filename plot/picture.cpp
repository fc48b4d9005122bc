#include "picture.h"

#include "plot/plotwidget.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgGenerator>

namespace corvane::plot {

namespace {

QtMessageHandler g_before = nullptr;

// The offscreen platform says this each time a window's least size is set, as the charts'
// layout does; a picture's window is never seen, and that is no news to the user.
void withoutSizeHints(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message != QLatin1String("This plugin does not support propagateSizeHints()"))
        g_before(type, context, message);
}

// The handler above for as long as the picture is drawn.
class QuietSizeHints
{
public:
    QuietSizeHints() { g_before = qInstallMessageHandler(withoutSizeHints); }
    ~QuietSizeHints() { qInstallMessageHandler(g_before); }
    QuietSizeHints(const QuietSizeHints &) = delete;
    QuietSizeHints &operator=(const QuietSizeHints &) = delete;
};

bool isSvg(const QString &path)
{
    return path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
}

// Laid out, as it would be on the screen, without being seen there.
void layOut(PlotWidget &plot, QSize size)
{
    plot.setAttribute(Qt::WA_DontShowOnScreen);
    plot.resize(size);
    plot.show();
    QApplication::processEvents();
    plot.redraw();
}

} // namespace

bool isPictureName(const QString &path)
{
    return isSvg(path) || path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
}

QPixmap pictureOf(PlotWidget &plot, QSize size)
{
    const QuietSizeHints quiet;
    layOut(plot, size);
    return plot.grab();
}

bool writePicture(PlotWidget &plot, const QString &path, QSize size, QString *error)
{
    const QuietSizeHints quiet;
    layOut(plot, size);
    if (!isSvg(path)) {
        if (plot.grab().save(path, "PNG"))
            return true;
        *error = QStringLiteral("%1: cannot be written").arg(path);
        return false;
    }
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(plot.windowTitle());
    QPainter painter;
    if (!painter.begin(&svg)) {
        *error = QStringLiteral("%1: cannot be written").arg(path);
        return false;
    }
    plot.render(&painter);
    painter.end();
    return true;
}

} // namespace corvane::plot
