// The traffic view's filter: one address, one cause, or both.
#pragma once

#include "modbus/modbus.h"

#include <QSortFilterProxyModel>
#include <optional>

namespace corvane::monitor {

class TrafficFilter : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // None: every address, every cause.
    void setAddress(std::optional<int> address);
    void setCause(std::optional<modbus::Cause> cause);

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override;

private:
    std::optional<int> m_address;
    std::optional<modbus::Cause> m_cause;
};

} // namespace corvane::monitor
