// The table of the modules: a row an address, redrawn at most ten times a second.
#pragma once

#include "monitor/modulestats.h"
#include "monitor/monitortexts.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <climits>
#include <vector>

namespace corvane::monitor {

// A cell's value to sort by, beside the text it shows.
constexpr int kSortRole = Qt::UserRole + 1;

class ModuleTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The columns before the causes' counts, and after them.
    enum Column { Address, State, Voltage, Current, Temperature, Age, Requests, Good, Causes };
    enum After { Min, Median, P99, Max, LastCause, AfterCount };
    static constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

    ModuleTable(const MonitorTexts &texts, QObject *parent = nullptr);

    // The rows, in the order given; the counts of an address kept are kept.
    void setAddresses(const std::vector<int> &addresses);
    std::vector<int> addresses() const;
    void record(const Poll &poll);
    const ModuleStats *stats(int address) const;
    int rowOf(int address) const;
    // How many times the views were told of changes: at most ten a second.
    int redraws() const { return m_redraws; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // The causes that have a column, in order: every one but Good.
    static std::vector<modbus::Cause> countedCauses();
    QString cellText(int row, int column) const;

private:
    QVariant sortValue(const ModuleStats &s, int column) const;
    QString afterText(const ModuleStats &s, int after) const;
    void redraw();

    const MonitorTexts &m_texts;
    std::vector<ModuleStats> m_rows;
    std::vector<modbus::Cause> m_causes;
    static constexpr int kAgeEvery = 10; // redraw ticks
    QTimer m_redraw;
    int m_changedFrom = INT_MAX, m_changedTo = -1; // the rows read since the last redraw
    int m_ticks = 0;
    int m_redraws = 0;
};

} // namespace corvane::monitor
