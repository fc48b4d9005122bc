// The window's own kinds of widget (the link indicator, the web link) and its environment.
#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

namespace corvane {

// Sets an environment variable for the window's own use, before the application object
// exists; a program the window starts, such as the browser, gets what the user had.
void setForWindow(const char *name, const QByteArray &value);
// Runs start with the user's values back in place of those set for the window.
void withUserEnvironment(const std::function<void()> &start);

// Opens a web address in the user's browser, with the user's environment.
void openLink(const QUrl &url);
// For tests: what opens the address; empty: the desktop's handler of web addresses.
void setLinkOpener(std::function<void(const QUrl &)> opener);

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

// The web-link label, recoloured every second: at a new colour its text is drawn once as
// a mask, which each later colour fills, until the text or its look changes.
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
    void paintEvent(QPaintEvent *e) override;

private:
    struct Look {
        QString text;
        QFont font;
        QSize size;
        qreal ratio = 0;
        int alignment = 0;
        int margin = 0;
        int indent = 0;
        QMargins contents;
        bool wordWrap = false;
        bool enabled = false;
        const QStyle *style = nullptr;
        bool operator==(const Look &) const = default;
    };
    Look look() const;
    bool maskable() const;
    void makeMask();

    Look m_maskLook;                              // the look the coverage was taken from
    std::vector<std::pair<int, uint>> m_coverage; // pixel offset, coverage: where not 0
    QRect m_ink;                                  // where any coverage lies, in pixels
    QImage m_filled;
    QRgb m_filledWith = 0;
    bool m_drawingMask = false;
};

} // namespace corvane
