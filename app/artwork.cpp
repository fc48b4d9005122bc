#include "artwork.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

const QColor kBezel(62, 74, 92);
// The icons' edge: light, so that the dark bezel stands out on a dark panel too.
const QColor kRim(200, 208, 220);

// A panel meter: dark bezel, green reading window and a pointer scale.
void paintMeter(QPainter &p, const QRectF &r, const QColor &edge)
{
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = r.height() / 39.0;
    p.setPen(QPen(edge, 1.5 * u));
    p.setBrush(kBezel);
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

// The meter drawn for 16 to 32 pixels, where the reading window and its letters would
// be a blur: a square bezel with a light rim, the pointer scale large, and a green bar for
// the reading.
void paintSmallMeter(QPainter &p, int size)
{
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = size / 16.0;
    p.setPen(QPen(kRim, 1));
    p.setBrush(kBezel);
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), 3 * u, 3 * u);

    const QPointF hub(8 * u, 10 * u);
    const qreal radius = 5.5 * u;
    p.setPen(QPen(QColor(240, 243, 247), 1.5 * u, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(hub.x() - radius, hub.y() - radius, 2 * radius, 2 * radius), 15 * 16,
              150 * 16);
    p.setPen(QPen(QColor(255, 96, 64), 2 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(hub, hub + QPointF(3.5 * u, -4.5 * u));

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(128, 255, 128));
    p.drawRect(QRectF(4 * u, 12 * u, 8 * u, 2 * u));
}

} // namespace

QPixmap logoPixmap()
{
    QPixmap pm(kLogoSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintMeter(p, QRectF(QPointF(0, 0), QSizeF(kLogoSize)), QColor(40, 48, 60));
    return pm;
}

QImage iconImage(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    if (size <= 32) {
        paintSmallMeter(p, size);
    } else {
        const qreal h = size * 39.0 / 68.0;
        paintMeter(p, QRectF(0, (size - h) / 2, size, h), kRim);
    }
    p.end();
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
