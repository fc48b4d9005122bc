/*
 * Swaps environment variables between the window's values and the user's around the start of
 * another program, and paints two small widgets. Setting a variable records its earlier value in a
 * process-wide list, which is gone through whenever a link is opened. The label renders its text
 * once as a list of covered pixels when its colour is set; later paints only refill those pixels.
 * If the label's look has changed since, painting falls back to QLabel until the next colour makes
 * a new mask.
 */
#include "widgets.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <optional>

namespace corvane {

namespace {

struct WindowSetting {
    QByteArray name;
    std::optional<QByteArray> user; // unset when empty
    QByteArray window;
};

QList<WindowSetting> &windowSettings()
{
    static QList<WindowSetting> settings;
    return settings;
}

std::function<void(const QUrl &)> &linkOpener()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}

std::optional<QByteArray> variable(const char *name)
{
    // qgetenv gives an empty array for an unset variable too, so the check is what lets put unset
    // it again.
    return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                           : std::nullopt;
}

void put(const char *name, const std::optional<QByteArray> &value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

} // namespace

void setForWindow(const char *name, const QByteArray &value)
{
    QList<WindowSetting> &settings = windowSettings();
    settings.removeIf([name](const WindowSetting &s) { return s.name == name; });
    settings.append({name, variable(name), value});
    qputenv(name, value);
}

void withUserEnvironment(const std::function<void()> &start)
{
    // Only what still holds the window's value: anything changed since is left as it is.
    QList<WindowSetting> changed;
    for (const WindowSetting &s : std::as_const(windowSettings())) {
        if (variable(s.name.constData()) == std::optional<QByteArray>(s.window)) {
            put(s.name.constData(), s.user);
            changed << s;
        }
    }
    // start must have launched its program by the time it returns, as the window's values go back
    // right after it.
    start();
    for (const WindowSetting &s : std::as_const(changed))
        qputenv(s.name.constData(), s.window);
}

void openLink(const QUrl &url)
{
    withUserEnvironment([&url] {
        if (linkOpener())
            linkOpener()(url);
        else
            QDesktopServices::openUrl(url);
    });
}

void setLinkOpener(std::function<void(const QUrl &)> opener)
{
    linkOpener() = std::move(opener);
}

void Shape::setFillColor(const QColor &c)
{
    m_fill = c;
    update();
}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(Qt::black);
    p.setBrush(m_fill);
    // A one-pixel outline covers one pixel more than the rectangle's size: a widget 10 wide draws
    // columns 0 to 9.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

LinkLabel::LinkLabel(QWidget *parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

QColor LinkLabel::textColor() const
{
    return palette().color(QPalette::WindowText);
}

void LinkLabel::setTextColor(const QColor &c)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c);
    setPalette(p);
    makeMask();
}

LinkLabel::Look LinkLabel::look() const
{
    // The values follow the order of Look's fields; a property that alters the drawn text belongs
    // in both.
    return {text(),           font(),      size(),   devicePixelRatioF(),
            int(alignment()), margin(),    indent(), contentsMargins(),
            wordWrap(),       isEnabled(), style()};
}

bool LinkLabel::maskable() const
{
    // Rich text can bring its own colours, a frame is not text, and with a translucent pen the
    // alpha would no longer be the coverage.
    return frameShape() == QFrame::NoFrame && textFormat() != Qt::RichText &&
           textColor().alpha() == 255;
}

void LinkLabel::makeMask()
{
    const Look now = look();
    if (!maskable() || (!m_filled.isNull() && m_maskLook == now))
        return;
    // Drawn opaque on nothing, the text's alpha is its coverage.
    QImage mask(now.size * now.ratio, QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(now.ratio);
    mask.fill(Qt::transparent);
    m_drawingMask = true;
    // The empty flags leave out the window's background, and m_drawingMask sends paintEvent to
    // QLabel's own drawing.
    render(&mask, QPoint(), QRegion(), {});
    m_drawingMask = false;
    m_maskLook = now;
    m_filled = QImage(mask.size(), mask.format());
    m_filled.setDevicePixelRatio(now.ratio);
    m_filled.fill(Qt::transparent);
    // No opaque colour equals 0, so the next masked paint fills the image.
    m_filledWith = 0;
    // Only the pixels with coverage change with the colour; the rest stay transparent.
    m_coverage.clear();
    m_ink = QRect();
    const int stride = int(m_filled.bytesPerLine() / sizeof(QRgb));
    for (int y = 0; y < mask.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        for (int x = 0; x < mask.width(); ++x) {
            if (const uint a = qAlpha(line[x])) {
                m_coverage.push_back({y * stride + x, a});
                m_ink |= QRect(x, y, 1, 1);
            }
        }
    }
}

// As the raster engine blends an opaque pen at a coverage: each channel times a / 255.
static inline QRgb scaled(QRgb c, uint a)
{
    uint rb = (c & 0xff00ff) * a;
    // Red and blue are scaled together, 16 bits apart, rounding the division by 255: 200 at
    // coverage 128 is 25600, plus 100 and 128 is 25828, and the shift leaves 100.
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint ag = ((c >> 8) & 0xff00ff) * a;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return ag | rb;
}

void LinkLabel::paintEvent(QPaintEvent *e)
{
    if (m_drawingMask || m_filled.isNull() || !maskable() || !(m_maskLook == look())) {
        QLabel::paintEvent(e);
        return;
    }
    const QRgb colour = textColor().rgba();
    if (m_filledWith != colour) {
        auto *pixels = reinterpret_cast<QRgb *>(m_filled.bits());
        for (const auto &[at, a] : m_coverage)
            pixels[at] = a == 255 ? colour : scaled(colour, a);
        m_filledWith = colour;
    }
    const qreal ratio = m_filled.devicePixelRatio();
    // Ink in device pixels becomes widget pixels, rounded outwards: at ratio 1.5, x from 4 to 9
    // becomes 2 to 6.
    const QRect inkHere =
        QRectF(QPointF(m_ink.topLeft()) / ratio, QSizeF(m_ink.size()) / ratio).toAlignedRect() &
        e->rect();
    if (inkHere.isEmpty())
        return;
    QPainter p(this);
    p.drawImage(inkHere, m_filled,
                QRectF(QPointF(inkHere.topLeft()) * ratio, QSizeF(inkHere.size()) * ratio));
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *e)
{
    QLabel::mouseReleaseEvent(e);
    // A press dragged off the label and released outside is no click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

} // namespace corvane
