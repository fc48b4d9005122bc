// The view of the plot: zoom and pan by wheel, drag and keys, and the poll under the pointer.
#include "plotwidget.h"

#include "acquisition/diagnosis.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace corvane::plot {

namespace {

constexpr qint64 kNarrowest = 1000; // ms: the deepest zoom
// The widest view, in ms, of a log whose polls span no time or less than this.
constexpr qint64 kLonePollSpan = 60000;
constexpr double kWheelStep = 0.8; // view width a notch forward
constexpr double kKeyZoom = 0.5;
constexpr double kKeyPan = 0.1;

} // namespace

// Brings m_view within the log, changing its width first and then its place.
void PlotWidget::clampView()
{
    const qint64 whole = std::max<qint64>(m_extent.length(), kLonePollSpan);
    qint64 width = std::clamp(m_view.length(), kNarrowest, whole);
    // A lone poll has no length to stay within, so the view is centred on it: a width of 1000
    // around 500000 gives 499500 to 500500.
    if (m_extent.length() <= 0) {
        const qint64 middle = m_extent.from;
        m_view = {middle - width / 2, middle + width / 2};
        return;
    }
    // Slides the view back inside without narrowing it: with a log from 0 to 100000, a view of
    // 90000 to 110000 becomes 80000 to 100000.
    qint64 from = std::clamp(m_view.from, m_extent.from, m_extent.to - width);
    if (width >= m_extent.length())
        from = m_extent.from, width = m_extent.length();
    m_view = {from, from + width};
}

void PlotWidget::setView(TimeSpan span)
{
    m_view = span;
    clampView();
    // Compared after clamping, so zooming out to the full log turns m_all on again and refresh()
    // goes on showing all of it as it grows.
    m_all = m_view == m_extent;
    redraw();
}

// Sets m_all outright instead of through setView(): for a lone poll the clamped view is wider than
// the extent, and the comparison there would say no.
void PlotWidget::showAll()
{
    m_all = true;
    m_view = m_extent;
    clampView();
    redraw();
}

// Scales the distance from around to each end, so that moment stays under the pointer. View 0 to
// 10000, around 2500, factor 0.8: the new view is 500 to 8500, and 2500 is still a quarter of the
// way in.
void PlotWidget::zoom(double factor, qint64 around)
{
    const double from = double(around) - (double(around) - double(m_view.from)) * factor;
    const double to = double(around) + (double(m_view.to) - double(around)) * factor;
    setView({qint64(std::llround(from)), qint64(std::llround(to))});
}

void PlotWidget::pan(double fraction)
{
    // Rounded once and added to both ends, so panning cannot change the width.
    const qint64 by = qint64(std::llround(double(m_view.length()) * fraction));
    setView({m_view.from + by, m_view.to + by});
}

// Turns a pointer position into a time by its share of the plot area's width. Beside the plot area
// the share is below 0 or above 1, giving times outside the view. An object that is no chart's
// viewport gets the view's start.
qint64 PlotWidget::timeAt(QObject *viewport, QPointF pos) const
{
    for (int i = 0; i < kCharts; ++i) {
        if (m_views[size_t(i)]->viewport() != viewport)
            continue;
        const QPointF inChart =
            chart(Chart(i))->mapFromScene(m_views[size_t(i)]->mapToScene(pos.toPoint()));
        const QRectF area = chart(Chart(i))->plotArea();
        const double f = (inChart.x() - area.left()) / std::max(1.0, area.width());
        return m_view.from + qint64(std::llround(f * double(m_view.length())));
    }
    return m_view.from;
}

// A quantity the log line lacks is NaN and is left out. index must be a valid one in polls().
QString PlotWidget::describe(size_t index) const
{
    const LoggedPoll &p = m_log.polls()[index];
    QStringList parts{
        QDateTime::fromMSecsSinceEpoch(p.ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))};
    const auto value = [](float v, int decimals, const char *unit) {
        return QString::number(double(v), 'f', decimals) + QLatin1Char(' ') +
               QString::fromUtf8(unit);
    };
    if (!std::isnan(p.voltage))
        parts << value(p.voltage, 2, "V");
    if (!std::isnan(p.current))
        parts << value(p.current, 2, "A");
    if (!std::isnan(p.temperature))
        parts << value(p.temperature, 0, "℃");
    QString cause = causeWord(p.cause, m_texts.words);
    // The code is two hexadecimal digits: exception 11 shows as 0B. toUpper() touches only the
    // digits, not the cause's word.
    if (p.cause == modbus::Cause::Exception)
        cause += QStringLiteral(" %1").arg(p.exception, 2, 16, QLatin1Char('0')).toUpper();
    parts << cause;
    return parts.join(QStringLiteral("   "));
}

QString PlotWidget::hoverText() const
{
    return m_hover->text();
}

void PlotWidget::hoverAt(qint64 ms)
{
    const std::optional<size_t> i = nearest(m_log.polls(), ms);
    m_hover->setText(i ? describe(*i) : QString());
}

// Returning true keeps an event from the chart view, which would otherwise handle it as well;
// resizing is let through.
bool PlotWidget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
        // Several charts resize in one layout pass; restarting the timer makes one redraw of them
        // all.
        m_redrawSoon.start();
        break;
    case QEvent::Wheel: {
        auto *e = static_cast<QWheelEvent *>(event);
        // A wheel notch is 120 units. Finer devices send less, and the power takes fractions: 60
        // gives a factor of about 0.89.
        const double notches = e->angleDelta().y() / 120.0;
        if (notches != 0)
            zoom(std::pow(kWheelStep, notches), timeAt(watched, e->position()));
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            break;
        m_dragFrom = e->position();
        // The drag is measured from this view and not from the last move, so rounding and clamping
        // do not add up.
        m_dragView = m_view;
        setFocus();
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (m_dragFrom && (e->buttons() & Qt::LeftButton)) {
            const double width = std::max(1.0, chart(Strip)->plotArea().width());
            const double dx = e->position().x() - m_dragFrom->x();
            // Minus, so that the chart follows the hand: 100 pixels to the right on a width of
            // 1000 with a 60000 ms view moves it 6000 ms earlier. The strip's width does for all
            // charts, since align() makes them equal.
            const qint64 by = qint64(std::llround(-dx / width * double(m_dragView.length())));
            setView({m_dragView.from + by, m_dragView.to + by});
        }
        hoverAt(timeAt(watched, e->position()));
        QToolTip::showText(e->globalPosition().toPoint(), m_hover->text(),
                           static_cast<QWidget *>(watched));
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_dragFrom.reset();
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PlotWidget::keyPressEvent(QKeyEvent *event)
{
    const qint64 middle = m_view.from + m_view.length() / 2;
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards + is Shift and =, so the bare key zooms in too.
    case Qt::Key_Equal:
        zoom(kKeyZoom, middle);
        break;
    case Qt::Key_Minus:
        zoom(1 / kKeyZoom, middle);
        break;
    case Qt::Key_Left:
        pan(-kKeyPan);
        break;
    case Qt::Key_Right:
        pan(kKeyPan);
        break;
    case Qt::Key_Home:
        showAll();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}
} // namespace corvane::plot
