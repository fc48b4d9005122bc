/*
 * Holds one row of statistics for each address given and shows them to views as cell text, sort
 * values and colours. A poll updates its row at once in record(), but views hear of it only when
 * the timer calls redraw(), so a fast bus does not flood them. Between the two, the changed rows
 * are remembered as one range from first to last. Columns come in three runs: the fixed ones, one
 * for each counted cause, then the reply times and the last cause. Every function that takes a
 * column splits it by these same bounds, so they must change together.
 */
#include "moduletable.h"

#include "acquisition/causes.h"
#include "acquisition/diagnosis.h"

#include <QColor>
#include <QLocale>
#include <QPalette>
#include <algorithm>
#include <climits>

namespace corvane::monitor {

namespace {

// A reading that was never received gives an empty cell, so it can't be taken for a measured zero.
QString hundredths(const std::optional<quint16> &v)
{
    return v ? meter::hundredthsText(*v, QStringLiteral(".")) : QString();
}

QString millis(double ms)
{
    return QString::number(ms, 'f', 1);
}

} // namespace

// The causes are taken once, so the number of columns stays the same for the model's life. The
// timer runs from here on, whether or not anything is being polled.
ModuleTable::ModuleTable(const MonitorTexts &texts, QObject *parent)
    : QAbstractTableModel(parent), m_texts(texts), m_causes(countedCauses())
{
    m_redraw.setInterval(kRedrawInterval);
    connect(&m_redraw, &QTimer::timeout, this, &ModuleTable::redraw);
    m_redraw.start();
}

std::vector<modbus::Cause> ModuleTable::countedCauses()
{
    std::vector<modbus::Cause> causes;
    for (const CauseRow &row : causeRows()) {
        // Good has a fixed column of its own and would otherwise be counted in two.
        if (row.cause != modbus::Cause::Good)
            causes.push_back(row.cause);
    }
    return causes;
}

void ModuleTable::setAddresses(const std::vector<int> &addresses)
{
    std::vector<ModuleStats> rows;
    for (int a : addresses) {
        // This looks in the old rows, so the new ones are built aside and swapped in only
        // afterwards. An address left out of the new list loses its counts.
        const ModuleStats *kept = stats(a);
        ModuleStats fresh;
        fresh.address = a;
        rows.push_back(kept ? *kept : fresh);
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

std::vector<int> ModuleTable::addresses() const
{
    std::vector<int> a;
    for (const ModuleStats &s : m_rows)
        a.push_back(s.address);
    return a;
}

int ModuleTable::rowOf(int address) const
{
    const auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                 [address](const ModuleStats &s) { return s.address == address; });
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

// The pointer leads into m_rows, so it must not be kept past the next setAddresses(). Null means
// that the address has no row.
const ModuleStats *ModuleTable::stats(int address) const
{
    const int row = rowOf(address);
    return row < 0 ? nullptr : &m_rows[size_t(row)];
}

void ModuleTable::record(const Poll &poll)
{
    // The first byte of a request is the address. Without the cast to quint8, a signed char would
    // turn 200 into -56 and find no row. An empty request becomes -1 and is dropped.
    const int row = rowOf(poll.request.isEmpty() ? -1 : quint8(poll.request[0]));
    if (row < 0)
        return;
    m_rows[size_t(row)].record(poll);
    // Only the ends are kept: after polls of rows 2 and 7 the next redraw announces 2 to 7, with
    // the unread rows between.
    m_changedFrom = std::min(m_changedFrom, row);
    m_changedTo = std::max(m_changedTo, row);
}

// The rows read since the last redraw; the ages, which move with the clock, once a second.
void ModuleTable::redraw()
{
    // The tick is counted first in the condition, so it advances even while the table is empty.
    // Ten ticks of 100 ms make the second.
    const bool ages = ++m_ticks % kAgeEvery == 0 && !m_rows.empty();
    // A first row above the last one means that nothing was read, which is how the range is left
    // after each redraw.
    if (m_changedFrom > m_changedTo && !ages)
        return;
    // Counted once a tick, even when both signals below go out.
    ++m_redraws;
    if (m_changedFrom <= m_changedTo)
        emit dataChanged(index(m_changedFrom, 0), index(m_changedTo, columnCount() - 1));
    if (ages)
        emit dataChanged(index(0, Age), index(rowCount() - 1, Age));
    m_changedFrom = INT_MAX;
    m_changedTo = -1;
}

int ModuleTable::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ModuleTable::columnCount(const QModelIndex &parent) const
{
    // With six causes, say, this is 8 + 6 + 5 = 19 columns.
    return parent.isValid() ? 0 : Causes + int(m_causes.size()) + AfterCount;
}

QString ModuleTable::afterText(const ModuleStats &s, int after) const
{
    // The last cause lies past the four reply times, so it must be answered before the array is
    // indexed.
    if (after == LastCause)
        return s.last ? causeText(*s.last, m_texts.words) : QString();
    const std::optional<ReplyTimeFigures> f = s.replyTimes.figures();
    if (!f)
        return {};
    const double values[] = {f->minMs, f->medianMs, f->p99Ms, f->maxMs};
    return millis(values[after]);
}

QString ModuleTable::cellText(int row, int column) const
{
    const ModuleStats &s = m_rows[size_t(row)];
    switch (column) {
    case Address:
        return QString::number(s.address);
    case State:
        return QString::fromUtf8(!s.last       ? m_texts.stateNone
                                 : s.failing() ? m_texts.stateFailing
                                               : m_texts.stateGood);
    case Voltage:
        return hundredths(s.readings.voltage);
    case Current:
        return hundredths(s.readings.current);
    case Temperature:
        return s.readings.temperature ? QString::number(*s.readings.temperature) : QString();
    case Age:
        // Worked out anew at each call: a good reply 2340 ms ago shows as 2.3. Without a good
        // reply yet the cell is empty.
        return s.counters.lastGood.isValid()
                   ? QString::number(s.counters.lastGood.msecsTo(QDateTime::currentDateTimeUtc()) /
                                         1000.0,
                                     'f', 1)
                   : QString();
    case Requests:
        return QString::number(s.counters.requests);
    case Good:
        return QString::number(s.count(modbus::Cause::Good));
    }
    // Column 8 is the first cause, m_causes[0]; what lies past the causes goes to afterText() as
    // an offset from 0.
    if (column < Causes + int(m_causes.size()))
        return QString::number(s.count(m_causes[size_t(column - Causes)]));
    return afterText(s, column - Causes - int(m_causes.size()));
}

// Numbers are given where the cell shows a number, since as text 10 would sort before 9.
QVariant ModuleTable::sortValue(const ModuleStats &s, int column) const
{
    switch (column) {
    case Address:
        return s.address;
    case State:
        // Never polled, then good, then failing, so a descending sort brings the failing modules
        // to the top.
        return s.last ? (s.failing() ? 2 : 1) : 0;
    case Voltage:
        // A reading can't be negative, so rows without one come below a real zero.
        return s.readings.voltage ? int(*s.readings.voltage) : -1;
    case Current:
        return s.readings.current ? int(*s.readings.current) : -1;
    case Temperature:
        return s.readings.temperature.value_or(-1000);
    case Age:
        // The time is negated so that an ascending sort puts the youngest age first, as the shown
        // ages would. Unlike an age it stands still between replies. Rows without a good reply
        // come lowest.
        return s.counters.lastGood.isValid() ? -s.counters.lastGood.toMSecsSinceEpoch()
                                             : std::numeric_limits<qint64>::min();
    case Requests:
        return s.counters.requests;
    case Good:
        return s.count(modbus::Cause::Good);
    }
    if (column < Causes + int(m_causes.size()))
        return s.count(m_causes[size_t(column - Causes)]);
    const int after = column - Causes - int(m_causes.size());
    const std::optional<ReplyTimeFigures> f = s.replyTimes.figures();
    if (after == LastCause || !f)
        return afterText(s, after);
    const double values[] = {f->minMs, f->medianMs, f->p99Ms, f->maxMs};
    return values[after];
}

QVariant ModuleTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ModuleStats &s = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::AccessibleTextRole:
        // Read aloud alone, a number would not tell its column, so the column's title goes before
        // it.
        return headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString() +
               QStringLiteral(": ") + cellText(index.row(), index.column());
    case kSortRole:
        return sortValue(s, index.column());
    // A row never polled does not count as failing and stays uncoloured, like a good one.
    case Qt::BackgroundRole:
        // Translucent, so that it reads on a light palette and a dark one.
        return s.failing() ? QVariant(QColor(220, 40, 40, 70)) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == Causes + int(m_causes.size()) + LastCause
                   ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant ModuleTable::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, o, role);
    // In the order of the Column enum, which indexes it; a new fixed column needs its title at the
    // same place.
    const char *const fixed[] = {m_texts.address,  m_texts.state,       m_texts.voltage,
                                 m_texts.current,  m_texts.temperature, m_texts.age,
                                 m_texts.requests, m_texts.good};
    if (section < Causes)
        return QString::fromUtf8(fixed[section]);
    if (section < Causes + int(m_causes.size()))
        return causeWord(m_causes[size_t(section - Causes)], m_texts.words);
    const char *const after[] = {m_texts.minMs, m_texts.medianMs, m_texts.p99Ms, m_texts.maxMs,
                                 m_texts.lastCause};
    return QString::fromUtf8(after[section - Causes - int(m_causes.size())]);
}

} // namespace corvane::monitor
