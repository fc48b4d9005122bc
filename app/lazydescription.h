// A value display's tooltip and accessible description, made when asked for.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace corvane {

// A tooltip and accessible description for a widget of its own kind (a value display),
// made when the mouse asks for it, so that it tells the age of what it shows at that moment;
// made at once by describeAnew() while a screen reader listens or the mouse rests on it.
class LazyDescription : public QObject
{
public:
    // The widget owns it.
    LazyDescription(QWidget *widget, std::function<QString()> describe);

    void describeAnew();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void describe();

    QWidget *m_widget;
    std::function<QString()> m_describe;
};

} // namespace corvane
