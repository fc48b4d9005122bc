#include "artwork.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

// A panel meter: dark bezel, green reading window and a pointer scale.
void paintMeter(QPainter &p, const QRectF &r)
{
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = r.height() / 39.0;
    p.setPen(QPen(QColor(40, 48, 60), 1.5 * u));
    p.setBrush(QColor(62, 74, 92));
    p.drawRoundedRect(r.adjusted(u, u, -u, -u), 5 * u, 5 * u);

    const QRectF scale(r.left() + 5 * u, r.top() + 5 * u, 26 * u, 26 * u);
    p.setPen(QPen(QColor(230, 234, 240), 2 * u));
    p.drawArc(scale, 30 * 16, 120 * 16);
    p.setPen(QPen(QColor(255, 96, 64), 2 * u, Qt::SolidLine, Qt::RoundCap));
    const QPointF hub = scale.center();
    p.drawLine(hub, hub + QPointF(8 * u, -9 * u));

    const QRectF window(r.left() + 33 * u, r.top() + 7 * u, r.width() - 38 * u, 25 * u);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(window);
    p.setPen(QColor(128, 255, 128));
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(int(11 * u));
    f.setBold(true);
    p.setFont(f);
    p.drawText(window, Qt::AlignCenter, QStringLiteral("VIT"));
}

} // namespace

QPixmap logoPixmap()
{
    QPixmap pm(kLogoSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintMeter(p, QRectF(QPointF(0, 0), QSizeF(kLogoSize)));
    return pm;
}

QImage iconImage(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const qreal h = size * 39.0 / 68.0;
    paintMeter(p, QRectF(0, (size - h) / 2, size, h));
    return img;
}

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(iconImage(size)));
    return icon;
}

} // namespace corvane
