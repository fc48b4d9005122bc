// The traffic's view: the rows added at its end repaint only themselves. A table view lays
// out and repaints all it shows for every row added, ten times a second on a busy bus.
#pragma once

#include <QTableView>

namespace corvane::monitor {

class TrafficView : public QTableView
{
public:
    explicit TrafficView(QWidget *parent = nullptr);

private:
    void onRowCount(int oldCount, int newCount);
};

} // namespace corvane::monitor
