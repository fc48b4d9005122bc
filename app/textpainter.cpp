#include "textpainter.h"

#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <optional>

namespace corvane {

namespace {

constexpr qreal kMargin = TextPainter::kMargin;
constexpr int kMaxComparedText = 1024; // a longer text is always drawn whole

// Where a glyph of the font set at a pen position may leave ink: its line's height and
// the font's widest advance, with room on every side for ink that reaches past them.
QRect inkBounds(const QRawFont &f, const QPointF &pen)
{
    const qreal room = qCeil((f.ascent() + f.descent()) / 4);
    return QRectF(pen.x() - room, pen.y() - f.ascent() - room, f.maxCharWidth() + 2 * room,
                  f.ascent() + f.descent() + 2 * room)
        .toAlignedRect();
}

} // namespace

struct TextPainter::Layout {
    QString text;
    QFont font;
    qreal width = -1;
    qreal naturalWidth = 0;
    QTextLayout layout;
    // The box's inside as drawn: drawing the text again costs more than copying it, and a
    // text like it is drawn over it where they differ.
    QImage picture;
    QBrush pictureBase;
    QColor pictureText;
    mutable std::optional<QList<QGlyphRun>> runs; // made when first compared

    const QList<QGlyphRun> &glyphRuns() const
    {
        if (!runs)
            runs = layout.glyphRuns();
        return *runs;
    }

    bool holds(const QString &t, const QFont &f, qreal w) const
    {
        return width == w && text == t && font == f;
    }

    void build(const QString &t, const QFont &f, qreal w)
    {
        text = t;
        font = f;
        width = w;
        picture = QImage();
        runs.reset();
        QString shown = t;
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout.setText(shown);
        layout.setFont(f);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        qreal y = 0;
        naturalWidth = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(w);
            line.setPosition(QPointF(kMargin, y));
            y += line.height();
            if (line.leading() < 0)
                y += qCeil(line.leading());
            naturalWidth = qMax(naturalWidth, line.naturalTextWidth() + 2 * kMargin);
        }
        layout.endLayout();
    }

    bool paintedWith(const Look &look) const
    {
        return !picture.isNull() && pictureBase == look.base && pictureText == look.text &&
               picture.devicePixelRatio() == look.ratio && picture.size() == look.size * look.ratio;
    }

    // Every glyph sits where the one of other does, in the same font: only glyphs that
    // differ change the picture.
    bool placedAlike(const Layout &other) const
    {
        if (text.size() != other.text.size() || text.size() > kMaxComparedText ||
            font != other.font || width != other.width)
            return false;
        const QList<QGlyphRun> &a = glyphRuns(), &b = other.glyphRuns();
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i].rawFont() != b[i].rawFont() || a[i].positions() != b[i].positions() ||
                a[i].flags() != b[i].flags())
                return false;
        }
        return true;
    }

    // Where the ink of glyphs that differ from other's may lie.
    QRegion difference(const Layout &other, const QPointF &origin) const
    {
        QRegion r;
        const QList<QGlyphRun> &a = glyphRuns(), &b = other.glyphRuns();
        for (qsizetype i = 0; i < a.size(); ++i) {
            const QList<quint32> ga = a[i].glyphIndexes(), gb = b[i].glyphIndexes();
            const QList<QPointF> at = a[i].positions();
            const QRawFont f = a[i].rawFont();
            for (qsizetype g = 0; g < ga.size() && g < at.size(); ++g) {
                if (g >= gb.size() || ga[g] != gb[g])
                    r += inkBounds(f, origin + at[g]);
            }
        }
        return r;
    }

    // Draws the glyphs whose ink may reach into the region, clipped to it: fewer than the
    // whole layout when only a few have changed.
    void drawWithin(QPainter &p, const QPointF &origin, const QRegion &region) const
    {
        for (const QGlyphRun &run : glyphRuns()) {
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> at = run.positions();
            const QRawFont f = run.rawFont();
            QList<quint32> someGlyphs;
            QList<QPointF> someAt;
            for (qsizetype g = 0; g < glyphs.size() && g < at.size(); ++g) {
                if (!region.intersects(inkBounds(f, origin + at[g])))
                    continue;
                someGlyphs << glyphs[g];
                someAt << at[g];
            }
            if (someGlyphs.isEmpty())
                continue;
            QGlyphRun some = run;
            some.setGlyphIndexes(someGlyphs);
            some.setPositions(someAt);
            p.drawGlyphRun(origin, some);
        }
    }
};

TextPainter::TextPainter() = default;
TextPainter::~TextPainter() = default;

const QTextLayout &TextPainter::layOut(const QString &text, const QFont &font, qreal width)
{
    if (m_layout && m_layout->holds(text, font, width))
        return m_layout->layout;
    std::swap(m_layout, m_previous);
    if (m_layout && m_layout->holds(text, font, width))
        return m_layout->layout;
    if (!m_layout)
        m_layout = std::make_unique<Layout>();
    m_layout->build(text, font, width);
    return m_layout->layout;
}

qreal TextPainter::naturalWidth() const
{
    return m_layout ? m_layout->naturalWidth : 0;
}

const QImage &TextPainter::picture(const Look &look, const QPainter &onto, const QPointF &origin)
{
    if (!m_layout)
        m_layout = std::make_unique<Layout>();
    Layout &l = *m_layout;
    if (l.paintedWith(look))
        return l.picture;
    QRect clip(QPoint(), look.size);
    clip.setRight(
        qMin(clip.right(), int(qMax(qreal(look.size.width()), l.naturalWidth) - kMargin)));
    Layout *before = m_previous.get();
    QImage picture;
    QRegion changed;
    const bool overBefore = before && before->paintedWith(look) && l.placedAlike(*before);
    if (overBefore) {
        // The text before is seldom shown again: its picture is taken, not copied.
        picture = std::move(before->picture);
        changed = l.difference(*before, origin) & clip;
    } else {
        // The same pixel format as where it goes, so that the text blends exactly alike.
        const QPaintDevice *target =
            onto.paintEngine() ? onto.paintEngine()->paintDevice() : nullptr;
        const QImage::Format format = target && target->devType() == QInternal::Image
                                          ? static_cast<const QImage *>(target)->format()
                                          : QImage::Format_ARGB32_Premultiplied;
        picture = QImage(look.size * look.ratio, format);
        picture.setDevicePixelRatio(look.ratio);
        changed = QRect(QPoint(), look.size);
    }
    if (!changed.isEmpty()) {
        QPainter p(&picture);
        p.setClipRegion(changed);
        for (const QRect &r : changed)
            p.fillRect(r, look.base);
        changed &= clip;
        p.setClipRegion(changed);
        p.setPen(look.text);
        if (overBefore)
            l.drawWithin(p, origin, changed);
        else
            l.layout.draw(&p, origin, {}, changed.boundingRect());
    }
    l.picture = picture;
    l.pictureBase = look.base;
    l.pictureText = look.text;
    return l.picture;
}

} // namespace corvane
