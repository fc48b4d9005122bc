// The plot: voltage, current and temperature over time, and the strip of bad polls.
#pragma once

#include "plot/decimation.h"
#include "plot/plottexts.h"
#include "plot/timeticks.h"

#include <QTimer>
#include <QWidget>
#include <array>
#include <map>
#include <vector>

class QLabel;
QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
class QAreaSeries;
class QCategoryAxis;
class QValueAxis;
QT_END_NAMESPACE

namespace corvane::plot {

// Voltage, current and temperature over time, one chart each on one time axis, and under
// them a strip of the bad polls by cause and the stretches where the device was away.
// Wheel, drag, + - arrows and Home zoom and pan all of them together.
class PlotWidget : public QWidget
{
    Q_OBJECT
public:
    enum Chart { Voltage, Current, Temperature, Strip };
    static constexpr int kCharts = 4;

    PlotWidget(const LogReader &log, Language language, QWidget *parent = nullptr);

    // The log's file name, for the line above the charts and the window's title.
    void setLogName(const QString &name);

    // The log has grown: draws again, keeping the zoom, or following the end when the view
    // reached it.
    void refresh();
    // Draws again at the widget's present size.
    void redraw();

    TimeSpan view() const { return m_view; }
    void setView(TimeSpan span);
    void showAll();
    // factor < 1 zooms in, around a time.
    void zoom(double factor, qint64 around);
    // By a fraction of the view's width, to later times when positive.
    void pan(double fraction);

    QChart *chart(Chart which) const;
    // A chart's plot area in this widget's coordinates.
    QRectF plotArea(Chart which) const;
    // The row of the strip a cause's marks are in, 0 at the bottom; -1 when it has none.
    int stripRow(modbus::Cause cause) const;
    // What the line under the charts tells of the poll nearest to a time.
    QString describe(size_t poll) const;
    QString hoverText() const;
    // What the line above the charts says of unreadable lines; empty when there are none.
    QString unreadableText() const;
    // The line above the charts: the log's name and the times it covers.
    QString headingText() const;
    void hoverAt(qint64 ms);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct ValueChart {
        QChart *chart = nullptr;
        QCategoryAxis *x = nullptr;
        QValueAxis *y = nullptr;
        std::vector<QLineSeries *> lines;
        Quantity quantity;
    };
    void makeValueChart(Chart which, const char *title, Quantity q, const char *unit);
    void makeStrip();
    void updateStripSeries();
    void drawValues(ValueChart &c, const Columns &columns);
    void drawStrip(const Columns &columns);
    void align();
    Columns columns() const;
    qint64 timeAt(QObject *view, QPointF pos) const;
    void clampView();
    void showProblems();
    void showHeading();
    bool fitRows();
    void placeTicks();
    void labelRows(const std::map<modbus::Cause, int> &counts);

    const LogReader &m_log;
    const PlotTexts &m_texts;
    std::array<QChartView *, kCharts> m_views{};
    std::array<ValueChart, 3> m_values;
    QChart *m_strip = nullptr;
    QCategoryAxis *m_stripX = nullptr;
    QCategoryAxis *m_stripY = nullptr;
    QAreaSeries *m_away = nullptr;
    QLineSeries *m_awayUpper = nullptr;
    QLineSeries *m_awayLower = nullptr;
    std::map<modbus::Cause, QScatterSeries *> m_marks;
    std::vector<modbus::Cause> m_rows; // bottom first
    std::vector<TimeSpan> m_gaps;
    std::vector<Tick> m_ticks;
    qint64 m_awayAfter = 0;
    TimeSpan m_extent;
    TimeSpan m_view;
    bool m_all = true; // the view is the whole log
    QString m_name;
    QLabel *m_heading = nullptr;
    QLabel *m_problems = nullptr;
    QLabel *m_hover = nullptr;
    QTimer m_redrawSoon; // once the charts have their new sizes
    std::optional<QPointF> m_dragFrom;
    TimeSpan m_dragView;
};

} // namespace corvane::plot
