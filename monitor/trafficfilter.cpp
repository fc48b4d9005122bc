/*
 * Passes the rows of a TrafficModel that match both the address and the cause set, filtering anew
 * at each change.
 */
#include "trafficfilter.h"

#include "monitor/trafficmodel.h"

namespace corvane::monitor {

void TrafficFilter::setAddress(std::optional<int> address)
{
    m_address = address;
    invalidateRowsFilter();
}

void TrafficFilter::setCause(std::optional<modbus::Cause> cause)
{
    m_cause = cause;
    invalidateRowsFilter();
}

bool TrafficFilter::filterAcceptsRow(int row, const QModelIndex &parent) const
{
    // Compares the model's roles, not its cell texts, so the wording shown doesn't matter.
    const QModelIndex i = sourceModel()->index(row, 0, parent);
    if (m_address && i.data(TrafficModel::kAddressRole).toInt() != *m_address)
        return false;
    return !m_cause || i.data(TrafficModel::kCauseRole).toInt() == int(*m_cause);
}

} // namespace corvane::monitor
