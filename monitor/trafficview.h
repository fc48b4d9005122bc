// The traffic's view: the rows added at its end repaint only themselves. A table view lays
// out and repaints all it shows for every row added, ten times a second on a busy bus.
#pragma once

#include <QTableView>

namespace corvane::monitor {

class TrafficView : public QTableView
{
public:
    explicit TrafficView(QWidget *parent = nullptr);
    // Scrolled to the last row. scrollToBottom() first lays out and repaints all the view
    // shows, when the model has told of a change.
    void showNewest();

private:
    void onRowCount(int oldCount, int newCount);
};

} // namespace corvane::monitor
