#include "trafficview.h"

#include <QHeaderView>
#include <QScrollBar>

namespace corvane::monitor {

TrafficView::TrafficView(QWidget *parent) : QTableView(parent)
{
    // Qt connects it by name.
    if (disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int, int)), this,
                   SLOT(rowCountChanged(int, int))))
        connect(verticalHeader(), &QHeaderView::sectionCountChanged, this,
                &TrafficView::onRowCount);
}

// Rows gone, or the first ones, are laid out as a table view lays them out.
void TrafficView::onRowCount(int oldCount, int newCount)
{
    if (newCount <= oldCount || oldCount == 0) {
        rowCountChanged(oldCount, newCount);
        return;
    }
    updateGeometries();
    const int top = rowViewportPosition(oldCount);
    if (top < viewport()->height())
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
}

void TrafficView::showNewest()
{
    updateGeometries();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

} // namespace corvane::monitor
