#include "cachedtext.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace corvane::monitor {

const QStaticText &CachedTextDelegate::laidOut(const QString &text, const QFont &font) const
{
    if (font != m_font || m_texts.size() >= kMostTexts) {
        m_texts.clear();
        m_font = font;
    }
    auto it = m_texts.find(text);
    if (it == m_texts.end()) {
        QStaticText t(text);
        t.setTextFormat(Qt::PlainText);
        t.setPerformanceHint(QStaticText::AggressiveCaching);
        t.prepare(QTransform(), font);
        it = m_texts.insert(text, t);
    }
    return *it;
}

// As the style draws a cell of plain text on one line; a text wider than its cell goes to the
// style, which elides it.
void CachedTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect room = opt.rect.adjusted(margin, 0, -margin, 0);
    const auto plain = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::Alternate;
    if (opt.text.isEmpty() || (opt.features & ~plain)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QStaticText &t = laidOut(opt.text, opt.font);
    const QSizeF size = t.size();
    if (size.width() > room.width()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    QPalette::ColorGroup group =
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(
        group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const Qt::Alignment h = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
    const qreal x = h & Qt::AlignRight     ? room.right() + 1 - size.width()
                    : h & Qt::AlignHCenter ? room.left() + (room.width() - size.width()) / 2
                                           : room.left();
    const qreal y = room.top() + (room.height() - size.height()) / 2;
    painter->drawStaticText(QPointF(x, y), t);
    painter->restore();
}

} // namespace corvane::monitor
