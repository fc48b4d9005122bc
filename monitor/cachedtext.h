// An item view's cells drawn with their text laid out once: laying out every cell's text
// at every redraw is most of what a view of a fast bus costs.
#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace corvane::monitor {

class CachedTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    const QStaticText &laidOut(const QString &text, const QFont &font) const;

    static constexpr qsizetype kMostTexts = 4096;
    mutable QHash<QString, QStaticText> m_texts;
    mutable QFont m_font;
};

} // namespace corvane::monitor
