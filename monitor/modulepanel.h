// The module selected in the table: its cause line with what was asked, the description
// and what to check, its readings drawn live with the plot's charts, and its address change.
#pragma once

#include "acquisition/context.h"
#include "monitor/modulestats.h"
#include "monitor/monitortexts.h"
#include "plot/logreader.h"

#include <QGroupBox>

class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace corvane::plot {
class PlotWidget;
}

namespace corvane::monitor {

class ModulePanel : public QGroupBox
{
    Q_OBJECT
public:
    ModulePanel(const MonitorTexts &texts, Language language, QWidget *parent = nullptr);

    // None: nothing selected. The log is the module's exchanges, for its charts; the note
    // goes beside its reply times.
    void show(const ModuleStats *stats, const RequestContext &where, const plot::LogReader *log,
              const QString &timesNote = {});
    int address() const { return m_address; }
    void setBroadcastOffered(bool offered);
    QString causeLine() const;
    QString advice() const;
    plot::PlotWidget *chart() const { return m_chart; }
    QSpinBox *newAddress() const { return m_newAddress; }
    QPushButton *changeButton() const { return m_change; }
    QPushButton *broadcastButton() const { return m_broadcast; }

signals:
    void changeAddress(int from, int to);
    void broadcastAddress(int to);

private:
    void placeChart(const plot::LogReader *log);

    const MonitorTexts &m_texts;
    const Language m_language;
    int m_address = 0;
    const plot::LogReader *m_log = nullptr;
    quint64 m_drawn = 0; // the log's changes when last drawn
    QLabel *m_cause = nullptr;
    QLabel *m_advice = nullptr;
    QSpinBox *m_newAddress = nullptr;
    QPushButton *m_change = nullptr;
    QPushButton *m_broadcast = nullptr;
    QVBoxLayout *m_chartPlace = nullptr;
    plot::PlotWidget *m_chart = nullptr;
};

} // namespace corvane::monitor
