// Every exchange of the bus, newest last, in a bounded history; told to the views at most
// ten times a second however fast the bus goes.
#pragma once

#include "acquisition/poll.h"
#include "monitor/monitortexts.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <deque>
#include <vector>

namespace corvane::monitor {

class TrafficModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Time, Address, Request, Echo, Reply, Cause, ReplyMs, ColumnCount };
    // The roles a filter reads.
    static constexpr int kAddressRole = Qt::UserRole + 1;
    static constexpr int kCauseRole = Qt::UserRole + 2;
    static constexpr std::size_t kDefaultHistory = 100000;
    static constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

    TrafficModel(const MonitorTexts &texts, std::size_t history = kDefaultHistory,
                 QObject *parent = nullptr);

    void add(const Poll &poll);
    // The exchanges not yet shown go to the views now.
    void flush();
    const std::deque<Poll> &exchanges() const { return m_shown; }
    // The traffic log's header and a line an exchange, as --log writes them.
    QByteArray logText() const;
    int redraws() const { return m_redraws; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

signals:
    // After each flush that added rows.
    void grown();

private:
    QString cellText(const Poll &poll, int column) const;

    const MonitorTexts &m_texts;
    const std::size_t m_history;
    std::deque<Poll> m_shown;
    std::vector<Poll> m_pending;
    QTimer m_redraw;
    int m_offsetSeconds; // the local time's, from UTC
    int m_redraws = 0;
};

} // namespace corvane::monitor
