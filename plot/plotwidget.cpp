/*
 * Draws a log's polls as three value charts and a strip of bad polls, all over one time span,
 * m_view. refresh takes in what the log has gained: it works out the extent, the absences and the
 * strip's rows, then calls redraw, which fits the drawing to the present view and size. The rows
 * must be known by then, since marks and heights are placed by them. Series once made are kept and
 * refilled, so drawing again does not build the charts anew.
 */
#include "plotwidget.h"

#include "acquisition/diagnosis.h"
#include "plot/timeticks.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace corvane::plot {

namespace {

constexpr qreal kMarkSize = 7;
// Shares of the height to spare: the strip gets 5 of 17 and each value chart 4, as far as the
// least heights allow.
constexpr int kStripStretch = 5, kValueStretch = 4;
constexpr int kMargin = 6;
constexpr int kLeastChart = 90;        // px
constexpr qreal kRowPadding = 10;      // px: above and below a row's label, and to spare
constexpr int kValueLabelSpacing = 30; // px: room for a reading's label
constexpr int kTickSpacing = 110;      // px: room for a label of a time or a date

// drawValues picks from these by the number of the Quantity, so their order has to follow that
// type, and a new quantity needs a colour here.
const QColor kLineColours[] = {QColor(0x0d, 0x47, 0xa1), QColor(0x1b, 0x5e, 0x20),
                               QColor(0xbf, 0x36, 0x0c)};

// A step of 1, 2 or 5 times a power of ten, no finer than least, for about `parts` steps.
double valueStep(double span, int parts, double least)
{
    // least also keeps this above zero when all readings are equal, as the logarithm below needs.
    // A span of 6 in 4 parts gives 1.5, and so a step of 2; a span of 0.3 gives 0.075, which is
    // past 5 times 0.01, and so a step of 0.1.
    const double raw = std::max(span / parts, least);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0}) {
        // The slack of a thousandth keeps a rounding error from pushing an exact 1, 2 or 5 to the
        // next step.
        if (m * power >= raw * 0.999)
            return m * power;
    }
    return 10 * power;
}

// From below the lowest reading to above the highest, on whole ticks: about four steps, fewer
// on a low chart, whose axis would cut its labels short.
void setValueRange(QValueAxis &axis, double height, double low, double high, double least)
{
    // One step for each 30 px, from 1 to 4: a plot 200 px high gets 4, one of 50 px gets 1, and so
    // does one not laid out yet.
    const int parts = std::clamp(int(height / kValueLabelSpacing), 1, 4);
    const double step = valueStep(high - low, parts, least);
    // Outwards to whole steps: readings from 21 to 27 with a step of 2 give an axis from 20 to 28.
    double from = std::floor(low / step) * step, to = std::ceil(high / step) * step;
    // Equal readings on a whole tick would leave an axis of no height. At 25 with a step of 1,
    // both ends are 25 and become 24 and 26.
    if (to - from < step * 2) {
        from -= step;
        to += step;
    }
    axis.setTickType(QValueAxis::TicksDynamic);
    axis.setTickAnchor(from);
    axis.setTickInterval(step);
    // Just the decimals the step needs: 2 for 0.05, 1 for 0.5, none for 2. The tiny subtraction
    // keeps a logarithm that came out a hair above 2 from being rounded up to 3.
    const int decimals = std::max(0, int(std::ceil(-std::log10(step) - 1e-9)));
    axis.setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
    axis.setRange(from, to);
}

// A time over its date, centred on the tick; the comment keeps the labels of one time on
// two days apart, as the axis holds each label once.
QString tickLabel(const Tick &t)
{
    const QString text = t.date.isEmpty()   ? t.time
                         : t.time.isEmpty() ? t.date
                                            : t.time + QStringLiteral("<br>") + t.date;
    return QStringLiteral("<div align=\"center\">%1</div><!--%2-->").arg(text).arg(t.ms);
}

QString tr8(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// The charts are made before the loop that lays out their views, and refresh comes last because it
// fills the labels, axes and series made here.
PlotWidget::PlotWidget(const LogReader &log, Language language, QWidget *parent)
    : QWidget(parent), m_log(log), m_texts(plotTexts(language))
{
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    m_heading = new QLabel(this);
    QFont bold = m_heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_heading->setFont(bold);
    m_heading->setContentsMargins(8, 2, 8, 4);
    m_heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_heading);
    m_problems = new QLabel(this);
    m_problems->setStyleSheet(QStringLiteral("color: #b71c1c; padding: 4px"));
    m_problems->setWordWrap(true);
    m_problems->hide();
    layout->addWidget(m_problems);
    makeValueChart(Voltage, m_texts.voltage, Quantity::Voltage, "V");
    makeValueChart(Current, m_texts.current, Quantity::Current, "A");
    makeValueChart(Temperature, m_texts.temperature, Quantity::Temperature, "℃");
    makeStrip();
    for (int i = 0; i < kCharts; ++i) {
        QChartView *v = m_views[size_t(i)];
        v->setRenderHint(QPainter::Antialiasing);
        // The views take no focus, so that keys go to this widget, which does.
        v->setFocusPolicy(Qt::NoFocus);
        v->setMouseTracking(true);
        // Mouse events arrive at a view's viewport and others at the view itself, so both are
        // filtered.
        v->viewport()->installEventFilter(this);
        v->installEventFilter(this);
        v->setMinimumHeight(kLeastChart);
        layout->addWidget(v, i == Strip ? kStripStretch : kValueStretch);
    }
    m_hover = new QLabel(this);
    m_hover->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hover->setContentsMargins(8, 2, 8, 2);
    layout->addWidget(m_hover);
    // With no interval and a single shot, starting it several times before the event loop is free
    // again still gives one redraw.
    m_redrawSoon.setSingleShot(true);
    m_redrawSoon.setInterval(0);
    connect(&m_redrawSoon, &QTimer::timeout, this, &PlotWidget::redraw);
    refresh();
}

// The time axis has its labels hidden but gets the same ticks as the strip's, so the grid lines
// match. addAxis hands the axes to the chart, and the view takes the chart.
void PlotWidget::makeValueChart(Chart which, const char *title, Quantity q, const char *unit)
{
    ValueChart &c = m_values[size_t(which)];
    c.quantity = q;
    c.chart = new QChart;
    c.chart->setTitle(tr8(title));
    c.chart->legend()->hide();
    c.x = new QCategoryAxis;
    c.x->setLabelsVisible(false);
    c.y = new QValueAxis;
    c.y->setTitleText(tr8(unit));
    c.chart->addAxis(c.x, Qt::AlignBottom);
    c.chart->addAxis(c.y, Qt::AlignLeft);
    m_views[size_t(which)] = new QChartView(c.chart, this);
}

// Rows lie at the whole numbers from 0 upwards, each reaching half a unit to either side.
void PlotWidget::makeStrip()
{
    m_strip = new QChart;
    m_strip->setTitle(tr8(m_texts.strip));
    m_strip->legend()->setAlignment(Qt::AlignBottom);
    m_stripX = new QCategoryAxis;
    m_stripX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_stripY = new QCategoryAxis;
    m_stripY->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    m_stripY->setLineVisible(false);
    m_strip->addAxis(m_stripX, Qt::AlignBottom);
    m_strip->addAxis(m_stripY, Qt::AlignLeft);
    // The edges of the grey area are not added to the chart as series; as its children they are
    // deleted with it.
    m_awayUpper = new QLineSeries(m_strip);
    m_awayLower = new QLineSeries(m_strip);
    m_away = new QAreaSeries(m_awayUpper, m_awayLower);
    m_away->setColor(awayColour());
    m_away->setBorderColor(awayColour());
    m_strip->addSeries(m_away);
    // A series can be attached to an axis once both are in the chart, so addAxis and addSeries
    // come first.
    m_away->attachAxis(m_stripX);
    m_away->attachAxis(m_stripY);
    m_views[Strip] = new QChartView(m_strip, this);
}

QChart *PlotWidget::chart(Chart which) const
{
    return which == Strip ? m_strip : m_values[size_t(which)].chart;
}

// Goes from the chart to the scene, the viewport and then this widget, so that areas of different
// charts share one set of coordinates.
QRectF PlotWidget::plotArea(Chart which) const
{
    QChartView *v = m_views[size_t(which)];
    const QRectF inScene = chart(which)->mapRectToScene(chart(which)->plotArea());
    const QRectF inView = v->viewportTransform().mapRect(inScene);
    return inView.translated(QPointF(v->viewport()->mapTo(this, QPoint(0, 0))));
}

// Counted from the bottom, and -1 for a cause the log does not hold.
int PlotWidget::stripRow(modbus::Cause cause) const
{
    const auto it = std::find(m_rows.begin(), m_rows.end(), cause);
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

// To be called whenever the log has changed. Resizing or moving the view needs just redraw, as the
// values worked out here do not depend on either.
void PlotWidget::refresh()
{
    const std::vector<LoggedPoll> &polls = m_log.polls();
    // Kept because the new extent overwrites it, and the old end tells whether the view was at the
    // end of the log.
    const TimeSpan before = m_extent;
    m_extent = extent(polls);
    m_awayAfter = awayThreshold(polls);
    m_gaps = awayGaps(polls, m_awayAfter);
    if (m_all || m_view.length() <= 0) {
        m_all = true;
        m_view = m_extent;
    } else if (m_view.to >= before.to) {
        // A view that reached the old end moves along with it and keeps its length: when the end
        // goes from 60000 to 65000, a view of 40000 to 60000 becomes 45000 to 65000. A view that
        // ended earlier stays where it is.
        const qint64 by = m_extent.to - before.to;
        m_view = {m_view.from + by, m_view.to + by};
    }
    updateStripSeries();
    showProblems();
    showHeading();
    redraw();
}

void PlotWidget::setLogName(const QString &name)
{
    m_name = name;
    // writePicture takes the SVG's title from the window title too.
    setWindowTitle(tr8(m_texts.windowTitle).arg(name));
    showHeading();
}

// Called for a new name as well as for new polls, since either may come first; the one still
// lacking is left out.
void PlotWidget::showHeading()
{
    QStringList parts;
    if (!m_name.isEmpty())
        parts << m_name;
    if (!m_log.polls().empty())
        parts << spanText(m_extent, QTimeZone::systemTimeZone(), tr8(m_texts.between));
    m_heading->setText(parts.join(QStringLiteral("   ")));
}

QString PlotWidget::headingText() const
{
    return m_heading->text();
}

void PlotWidget::showProblems()
{
    if (m_log.unreadable() == 0) {
        m_problems->hide();
        return;
    }
    // Relies on the reader having kept a problem whenever its count is above zero. The count takes
    // in all unreadable lines, while the tool tip lists just the kept ones.
    const LogProblem &first = m_log.problems().front();
    // The reason is filled in last, so that a "%1" within it is not taken for a place to fill.
    m_problems->setText(
        tr8(m_texts.unreadable).arg(m_log.unreadable()).arg(first.line).arg(first.what));
    QStringList all;
    for (const LogProblem &p : m_log.problems())
        all << QStringLiteral("%1: %2").arg(p.line).arg(p.what);
    m_problems->setToolTip(all.join(QLatin1Char('\n')));
    m_problems->show();
}

// A series for each cause the log holds, named with its count; rows in the order of the
// counters, the first at the top.
void PlotWidget::updateStripSeries()
{
    std::map<modbus::Cause, int> counts;
    for (const LoggedPoll &p : m_log.polls()) {
        if (!p.good())
            ++counts[p.cause];
    }
    for (const auto &[cause, n] : counts) {
        // A reference into the map: a cause met for the first time gets a null entry, which is
        // filled below and found again at the next refresh.
        QScatterSeries *&s = m_marks[cause];
        if (!s) {
            s = new QScatterSeries;
            s->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
            s->setMarkerSize(kMarkSize);
            s->setColor(causeColour(cause));
            s->setBorderColor(causeColour(cause));
            m_strip->addSeries(s);
            s->attachAxis(m_stripX);
            s->attachAxis(m_stripY);
        }
        s->setName(causeCount(cause, n, m_texts.words));
    }
    m_rows.clear();
    // Backwards, because row 0 is the lowest: of three causes the first gets row 2, at the top.
    for (auto it = counts.rbegin(); it != counts.rend(); ++it)
        m_rows.push_back(it->first);
    m_away->setName(tr8(m_texts.away).arg(m_gaps.size()));
    const auto markers = m_strip->legend()->markers(m_away);
    // The area's series stays in the chart without absences, so its legend entry has to be hidden
    // by hand.
    for (QLegendMarker *m : markers)
        m->setVisible(!m_gaps.empty());
    labelRows(counts);
}

// Each row named by its cause beside it, so that it is told without its colour; and the
// rows, with their counts, for a screen reader.
void PlotWidget::labelRows(const std::map<modbus::Cause, int> &counts)
{
    const QStringList before = m_stripY->categoriesLabels();
    for (const QString &label : before)
        m_stripY->remove(label);
    // Row r spans r - 0.5 to r + 0.5, which centres its label on r, where stripRow puts the marks.
    m_stripY->setStartValue(-0.5);
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_stripY->append(causeWord(m_rows[r], m_texts.words), double(r) + 0.5);
    QStringList said;
    // Backwards again, so that the rows are read out from the top.
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it)
        said << causeCount(*it, counts.at(*it), m_texts.words);
    if (!m_gaps.empty())
        said << m_away->name();
    QChartView *view = m_views[Strip];
    view->setAccessibleName(tr8(m_texts.strip));
    view->setAccessibleDescription(
        said.isEmpty() ? QString()
                       : tr8(m_texts.rows).arg(said.join(m_texts.words.countSeparator.str())));
}

// One column for each pixel of the plot's width. All charts can share it because align gives them
// the same width; it is at least 1, as drawStrip divides by it.
Columns PlotWidget::columns() const
{
    const int width = int(std::lround(chart(Strip)->plotArea().width()));
    return Columns{m_view, std::max(1, width)};
}

// align comes first because ticks and columns are counted from the plot's width, and again after
// fitRows has changed the strip's height. It also comes last, since new value ranges may have
// wider or narrower labels.
void PlotWidget::redraw()
{
    align();
    if (fitRows())
        align();
    placeTicks();
    const Columns c = columns();
    for (ValueChart &v : m_values)
        drawValues(v, c);
    drawStrip(c);
    align();
}

// Each unbroken run of readings has a line series of its own, so that no line crosses a break.
// Series are added when there are more runs than before; those left over are emptied.
void PlotWidget::drawValues(ValueChart &c, const Columns &columns)
{
    const std::vector<std::vector<QPointF>> runs =
        lines(m_log.polls(), c.quantity, columns, m_awayAfter);
    while (c.lines.size() < runs.size()) {
        auto *s = new QLineSeries;
        QPen pen(kLineColours[size_t(c.quantity)]);
        pen.setWidthF(1.5);
        s->setPen(pen);
        s->setMarkerSize(4);
        c.chart->addSeries(s);
        s->attachAxis(c.x);
        s->attachAxis(c.y);
        c.lines.push_back(s);
    }
    double low = INFINITY, high = -INFINITY;
    for (size_t i = 0; i < c.lines.size(); ++i) {
        const QList<QPointF> points =
            i < runs.size() ? QList<QPointF>(runs[i].begin(), runs[i].end()) : QList<QPointF>();
        for (const QPointF &p : points) {
            // A point outside the view does not stretch the value axis.
            if (p.x() >= m_view.from && p.x() <= m_view.to) {
                low = std::min(low, p.y());
                high = std::max(high, p.y());
            }
        }
        // A run of one reading makes no line, so its point is shown instead.
        c.lines[i]->setPointsVisible(points.size() == 1);
        c.lines[i]->replace(points);
    }
    // No reading in view: low is still infinite, and the axis falls back to 0 to 1.
    if (!std::isfinite(low)) {
        low = 0;
        high = 1;
    }
    // The least step is 1 for temperature, whose labels so have no decimals, and 0.01 for voltage
    // and current.
    setValueRange(*c.y, c.chart->plotArea().height(), low, high,
                  c.quantity == Quantity::Temperature ? 1.0 : 0.01);
    c.x->setRange(double(m_view.from), double(m_view.to));
}

void PlotWidget::drawStrip(const Columns &columns)
{
    // At least one row, so that the axis keeps some height when the log has no bad poll.
    const double rows = double(std::max<size_t>(1, m_rows.size()));
    m_stripY->setRange(-0.5, rows - 0.5);
    m_stripX->setRange(double(m_view.from), double(m_view.to));
    std::map<modbus::Cause, QList<QPointF>> points;
    for (const Mark &m : marks(m_log.polls(), columns))
        points[m.cause].append(QPointF(double(m.ms), stripRow(m.cause)));
    // Goes through all series ever made: one whose cause has no mark in view gets an empty list,
    // which clears its old marks.
    for (const auto &[cause, series] : m_marks)
        series->replace(points[cause]);
    // Each absence at least a column wide, so that a short one still shows.
    const double column = double(std::max<qint64>(1, m_view.length())) / columns.count;
    // One line along the bottom that rises to the top over each absence. With two rows, an absence
    // from 1000 to 1600 adds (1000, -0.5), (1000, 1.5), (1600, 1.5) and (1600, -0.5).
    QList<QPointF> upper{{double(m_view.from), -0.5}};
    for (const TimeSpan &g : m_gaps) {
        if (g.to < m_view.from || g.from > m_view.to)
            continue;
        double from = double(g.from), to = double(g.to);
        // Widened about its middle: with a column of 100 ms, an absence from 5000 to 5040 is drawn
        // from 4970 to 5070.
        if (to - from < column) {
            from -= (column - (to - from)) / 2;
            to = from + column;
        }
        upper << QPointF(from, -0.5) << QPointF(from, rows - 0.5) << QPointF(to, rows - 0.5)
              << QPointF(to, -0.5);
    }
    upper << QPointF(double(m_view.to), -0.5);
    m_awayUpper->replace(upper);
    m_awayLower->replace({{double(m_view.from), -0.5}, {double(m_view.to), -0.5}});
}

// One left and one right edge for every plot area, so that a time is at the same x in all:
// each chart's margins make up for the width of its labels.
void PlotWidget::align()
{
    std::array<QRectF, kCharts> areas;
    const auto layOut = [this](int i, qreal left, qreal right) {
        QChart *c = chart(Chart(i));
        c->setMargins(
            QMargins(kMargin + int(std::lround(left)), 0, kMargin + int(std::lround(right)), 0));
        // Laid out at once, since the plot area returned must already be that of the new margins.
        c->layout()->invalidate();
        c->layout()->activate();
        return c->plotArea();
    };
    // First without extra margins, so that each chart's own label width is measured and not what
    // the last call added.
    for (int i = 0; i < kCharts; ++i)
        areas[size_t(i)] = layOut(i, 0, 0);
    qreal left = 0, right = 1e9;
    for (const QRectF &a : areas) {
        left = std::max(left, a.left());
        right = std::min(right, a.right());
    }
    // The innermost edges win: if the left edges are at 50, 62, 58 and 70, the charts get 20, 8,
    // 12 and 0 px more on the left.
    for (int i = 0; i < kCharts; ++i)
        layOut(i, left - areas[size_t(i)].left(), areas[size_t(i)].right() - right);
}

// A strip tall enough for each row's label: the axis cuts a label short that is taller than
// its share of the height, a share for each row and one more. True when the height changed.
bool PlotWidget::fitRows()
{
    QTextDocument words;
    words.setDocumentMargin(0);
    words.setDefaultFont(m_stripY->labelsFont());
    qreal row = 0;
    for (modbus::Cause cause : m_rows) {
        words.setPlainText(causeWord(cause, m_texts.words));
        row = std::max(row, words.size().height());
    }
    QChartView *v = m_views[Strip];
    // What the title, legend and time labels take of the view's height. It is added to the rows'
    // share, as the least height applies to the whole view.
    const int frame = v->height() - int(m_strip->plotArea().height());
    const int least =
        std::max(kLeastChart, frame + int(std::ceil(row + kRowPadding)) * int(m_rows.size() + 1));
    // Nothing to measure before the first layout; and an unchanged height spares redraw its second
    // align.
    if (m_strip->plotArea().isEmpty() || least == v->minimumHeight())
        return false;
    v->setMinimumHeight(least);
    // Gives the charts their new heights now, for the align that follows in redraw.
    layout()->activate();
    return true;
}

// The same round instants on every chart's time axis, labelled under the strip; none so
// near an end that its label would reach past the chart. The first category begins a step
// before the first tick, out of sight, so that the categories stay as they are while the
// view moves between two ticks.
void PlotWidget::placeTicks()
{
    const QRectF area = m_strip->plotArea(), whole = m_strip->rect();
    const int most = std::max(2, int(area.width()) / kTickSpacing);
    const qint64 step = tickStep(m_view.length(), most);
    const QTimeZone here = QTimeZone::systemTimeZone();
    const QFontMetricsF metrics(m_stripX->labelsFont());
    // Half the widest label, measured over the whole view before ticks near the ends are dropped.
    double half = 0;
    for (const Tick &t : ticksAt(m_view, step, here))
        half = std::max(
            {half, metrics.horizontalAdvance(t.time) / 2, metrics.horizontalAdvance(t.date) / 2});
    const double msPerPx = double(m_view.length()) / std::max(1.0, area.width());
    // A label may reach into the room beside the plot area, and only what goes beyond it is cut
    // from the view. With half a label at 40 px, 25 px of room and 100 ms a pixel, ticks within
    // 1500 ms of that end are left out.
    const auto inside = [&](double room) {
        return qint64(std::ceil(std::max(0.0, half - room) * msPerPx));
    };
    std::vector<Tick> ticks = ticksAt({m_view.from + inside(area.left() - whole.left()),
                                       m_view.to - inside(whole.right() - area.right())},
                                      step, here);
    // With the same ticks the axes keep their categories; the ranges are set in drawValues and
    // drawStrip.
    if (ticks == m_ticks)
        return;
    m_ticks = std::move(ticks);
    for (QCategoryAxis *x : {m_values[0].x, m_values[1].x, m_values[2].x, m_stripX}) {
        const QStringList before = x->categoriesLabels();
        for (const QString &label : before)
            x->remove(label);
        if (m_ticks.empty())
            continue;
        x->setStartValue(double(m_ticks.front().ms - step));
        for (const Tick &t : m_ticks)
            x->append(tickLabel(t), double(t.ms));
    }
}

QString PlotWidget::unreadableText() const
{
    // Asks isHidden and not isVisible, which would be false for any label until the window is
    // shown.
    return m_problems->isHidden() ? QString() : m_problems->text();
}

} // namespace corvane::plot
