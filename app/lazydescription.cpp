/*
 * Builds a widget's tooltip and accessible description on demand: when a tooltip is requested, or
 * in describeAnew() while accessibility is active or the pointer is over the visible widget.
 */
#include "lazydescription.h"

#include <QAccessible>
#include <QEvent>
#include <QWidget>

namespace corvane {

// As the widget's child this object dies with it, so m_widget stays valid in its methods.
LazyDescription::LazyDescription(QWidget *widget, std::function<QString()> describe)
    : QObject(widget), m_widget(widget), m_describe(std::move(describe))
{
    widget->installEventFilter(this);
}

void LazyDescription::describeAnew()
{
    if (QAccessible::isActive() || (m_widget->isVisible() && m_widget->underMouse()))
        describe();
}

void LazyDescription::describe()
{
    const QString text = m_describe();
    // Setting even an unchanged tooltip would send a change event.
    if (m_widget->toolTip() != text)
        m_widget->setToolTip(text);
    if (m_widget->accessibleDescription() != text)
        m_widget->setAccessibleDescription(text);
}

bool LazyDescription::eventFilter(QObject *watched, QEvent *event)
{
    // The widget then shows the tooltip just made.
    if (watched == m_widget && event->type() == QEvent::ToolTip)
        describe();
    return false;
}

} // namespace corvane
