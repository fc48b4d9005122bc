// Lays out a text box's text and paints its picture: whole, or over the picture of the text
// before where only some glyphs differ.
#pragma once

#include <QBrush>
#include <QColor>
#include <QSize>
#include <QTextLayout>
#include <memory>

class QPainter;

namespace corvane {

class TextPainter
{
public:
    // The document margin of the text boxes the window was drawn with.
    static constexpr qreal kMargin = 2;

    // What the picture is painted with, and its size: the box's inside.
    struct Look {
        QBrush base;
        QColor text;
        qreal ratio; // device pixels a pixel
        QSize size;
    };

    TextPainter();
    ~TextPainter();

    // The text laid out in lines of width. The one before is kept: most boxes alternate
    // between two texts.
    const QTextLayout &layOut(const QString &text, const QFont &font, qreal width);
    // The widest line of the text laid out last, with the margins.
    qreal naturalWidth() const;
    // The picture of the text laid out last, at origin (from the inside's top left), in the
    // pixel format of what onto paints on.
    const QImage &picture(const Look &look, const QPainter &onto, const QPointF &origin);

private:
    struct Layout;
    std::unique_ptr<Layout> m_layout, m_previous;
};

} // namespace corvane
