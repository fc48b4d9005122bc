#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

namespace corvane {

// The link indicator: a small filled figure.
class Shape : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor &c);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_fill = Qt::black;
};

class LinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit LinkLabel(QWidget *parent = nullptr);
    QColor textColor() const;
    void setTextColor(const QColor &c);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
};

} // namespace corvane
