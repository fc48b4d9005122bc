// The monitor's selected module: what it shows, and its address change.
#include "monitor/monitorwindow.h"

#include "acquisition/causes.h"
#include "link/latencytimer.h"

#include <QSortFilterProxyModel>
#include <QTableView>
#include <set>

namespace corvane::monitor {

namespace {

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// An address not in the table leaves the selection as it was. The view shows the sorted rows, so
// the table's row is mapped before it is made current.
void MonitorWindow::select(int address)
{
    const int row = m_table.rowOf(address);
    if (row < 0)
        return;
    m_modulesView->setCurrentIndex(m_sorted->mapFromSource(m_table.index(row, 0)));
}

// A set, so a module both found and heard counts once: 3 and 5 found, with good replies from 5 and
// 7, make three.
int MonitorWindow::answering() const
{
    std::set<int> answer;
    for (const auto &[address, settings] : m_found)
        answer.insert(address);
    for (int address : m_table.addresses()) {
        if (m_table.stats(address)->count(modbus::Cause::Good) > 0)
            answer.insert(address);
    }
    return int(answer.size());
}

void MonitorWindow::showSelected()
{
    // A screen reader selects a row without moving the current cell.
    const QModelIndexList rows = m_modulesView->selectionModel()->selectedRows();
    // With nothing selected the current cell decides; if that is invalid too, stats stays null and
    // the panel is shown without a module.
    const QModelIndex current =
        m_sorted->mapToSource(rows.isEmpty() ? m_modulesView->currentIndex() : rows.first());
    const std::vector<int> addresses = m_table.addresses();
    // Relies on addresses() being in the order of the table's rows.
    const ModuleStats *stats =
        current.isValid() ? m_table.stats(addresses[size_t(current.row())]) : nullptr;
    const auto log = stats ? m_logs.find(stats->address) : m_logs.end();
    // The device and its settings come from whichever reader is at work, the listener while it
    // listens.
    const RequestContext where = m_listener.listening() ? m_listener.context() : m_reader.context();
    m_module->show(stats, where, log == m_logs.end() ? nullptr : &log->second,
                   timesNote(where.device));
    m_module->setBroadcastOffered(answering() == 1);
}

// Read once a device: the table redraws ten times a second.
QString MonitorWindow::timesNote(const QString &device)
{
    // The pair keeps the last device with its note, so the latency timer is read again only when
    // the device differs. A timer that can't be read is passed on as 0.
    if (m_timesNote.first != device)
        m_timesNote = {device,
                       replyTimesNote(device, latencyTimerMs(device, m_sysfsRoot).value_or(0),
                                      m_language == Language::Chinese)};
    return m_timesNote.second;
}

// To the module's own address; the next round reads it at its new one.
void MonitorWindow::changeAddress(int from, int to)
{
    std::vector<int> addresses = m_table.addresses();
    // Two modules at one address would answer together, so an address already in the table is
    // dropped without a message.
    if (from == to || std::find(addresses.begin(), addresses.end(), to) != addresses.end())
        return;
    // Keeps the place in the list: 2 to 7 in 1, 2, 5 gives 1, 7, 5.
    std::replace(addresses.begin(), addresses.end(), from, to);
    if (!m_reader.writeAddress(from, to, addresses))
        return;
    // Table and pending change move only once the reader has accepted the write.
    m_change = Change{from, to};
    m_table.setAddresses(addresses);
    say(text(m_texts.addressSent).arg(from).arg(to));
}

// It changes every module that hears it: only with one module answering, once asked.
void MonitorWindow::broadcastAddress(int to)
{
    // Counted afresh, as more modules may have answered since the panel offered the broadcast.
    const int modules = answering();
    if (modules != 1) {
        say(text(m_texts.broadcastRefused).arg(modules));
        return;
    }
    if (!m_confirm(text(m_texts.broadcastConfirm).arg(to)))
        return;
    // Serves only the later confirmation message; the write itself goes to address 0.
    const int from = m_module->address();
    if (!m_reader.writeAddress(0, to, {to}))
        return;
    m_change = Change{from, to};
    m_table.setAddresses({to});
    say(text(m_texts.addressSent).arg(0).arg(to));
}

void MonitorWindow::confirmChange(const Poll &poll)
{
    // Polls before the write is done prove nothing and are passed over. The cast matters above
    // 127, where a signed char would be negative and 200 would never match.
    if (!m_change || !m_change->sent || quint8(poll.request[0]) != m_change->to)
        return;
    // Copied before the reset, as the messages still need both addresses. The first poll settles
    // the change, good or not.
    const Change c = *m_change;
    m_change.reset();
    if (poll.cause() == modbus::Cause::Good)
        say(text(m_texts.addressConfirmed).arg(c.from).arg(c.to));
    else
        say(text(m_texts.addressNotConfirmed)
                .arg(c.from)
                .arg(c.to)
                .arg(causeText(poll, m_texts.words)));
}

} // namespace corvane::monitor
