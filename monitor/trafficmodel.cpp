/*
 * Keeps the latest exchanges for the traffic view. add only queues a poll; a timer runs flush,
 * which moves the queue into the shown rows in one step, so a busy bus costs the view one update
 * an interval and not one a poll. Queue and rows are each held to m_history, the oldest going
 * first. Views and filter see the shown rows alone, while logText also takes those still queued.
 */
#include "trafficmodel.h"

#include "acquisition/diagnosis.h"
#include "acquisition/trafficlog.h"

namespace corvane::monitor {

namespace {

// An exchange without a request gives -1, which no address byte can equal.
int addressOf(const Poll &p)
{
    return p.request.isEmpty() ? -1 : quint8(p.request[0]);
}

} // namespace

TrafficModel::TrafficModel(const MonitorTexts &texts, std::size_t history, QObject *parent)
    : QAbstractTableModel(parent), m_texts(texts), m_history(history),
      m_offsetSeconds(QDateTime::currentDateTime().offsetFromUtc())
{
    m_redraw.setInterval(kRedrawInterval);
    connect(&m_redraw, &QTimer::timeout, this, &TrafficModel::flush);
    m_redraw.start();
}

void TrafficModel::add(const Poll &poll)
{
    m_pending.push_back(poll);
    // More than the history holds are never shown.
    if (m_pending.size() > m_history)
        m_pending.erase(m_pending.begin());
}

void TrafficModel::flush()
{
    if (m_pending.empty())
        return;
    ++m_redraws;
    // Cells add this when drawn, so a change to or from summer time is picked up at the next flush
    // that has polls: with 7200, 10:00 is shown as 12:00.
    m_offsetSeconds = QDateTime::currentDateTime().offsetFromUtc();
    // With a history of 1000, 990 shown and 30 pending, 20 are over: rows 0 to 19 go and the new
    // ones become 970 to 999. The queue never exceeds the history, so over is never more than the
    // rows shown.
    const std::size_t over = m_shown.size() + m_pending.size() > m_history
                                 ? m_shown.size() + m_pending.size() - m_history
                                 : 0;
    if (over > 0) {
        // The last row is inclusive, hence the minus one. The removal must end before the
        // insertion begins, since views follow each step by its row numbers.
        beginRemoveRows({}, 0, int(over) - 1);
        m_shown.erase(m_shown.begin(), m_shown.begin() + qsizetype(over));
        endRemoveRows();
    }
    beginInsertRows({}, int(m_shown.size()), int(m_shown.size() + m_pending.size()) - 1);
    m_shown.insert(m_shown.end(), std::make_move_iterator(m_pending.begin()),
                   std::make_move_iterator(m_pending.end()));
    // The polls were moved from, so what is left in the queue is dropped.
    m_pending.clear();
    endInsertRows();
    // Comes after endInsertRows, so a receiver finds the new rows in place.
    emit grown();
}

QByteArray TrafficModel::logText() const
{
    QByteArray text(TrafficLog::kHeader);
    for (const Poll &p : m_shown)
        text += TrafficLog::line(p).toUtf8();
    // The queued polls are newer than the rows shown, so the log stays in order and needn't wait
    // for a flush.
    for (const Poll &p : m_pending)
        text += TrafficLog::line(p).toUtf8();
    return text;
}

int TrafficModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int TrafficModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString TrafficModel::cellText(const Poll &p, int column) const
{
    switch (column) {
    case Time:
        // The zone's offset as of the last flush: looking it up for each cell drawn costs
        // more than drawing it.
        return p.sent.addSecs(m_offsetSeconds).toString(QStringLiteral("HH:mm:ss.zzz"));
    case Address:
        return QString::number(addressOf(p));
    case Request:
        return modbus::hexText(p.request).trimmed();
    case Echo:
        // The first echoBytes of what was received are the echo; the Reply column takes the answer
        // instead, cut at the traffic log's limit.
        return modbus::hexText(p.reply.left(p.echoBytes)).trimmed();
    case Reply:
        return modbus::hexText(p.answer().left(TrafficLog::kMaxReceived)).trimmed();
    case Cause:
        return causeWord(p.cause(), m_texts.words);
    case ReplyMs:
        // Left empty when no last byte was timed, so it can't be taken for 0.
        return p.lastByte ? QString::number(*p.lastByte) : QString();
    }
    return {};
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_shown.size())
        return {};
    const Poll &p = m_shown[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return cellText(p, index.column());
    // Puts the column's heading before the value, so a screen reader's user knows which cell is
    // read.
    case Qt::AccessibleTextRole:
        return headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString() +
               QStringLiteral(": ") + cellText(p, index.column());
    case kAddressRole:
        return addressOf(p);
    case kCauseRole:
        return int(p.cause());
    }
    return {};
}

QVariant TrafficModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, o, role);
    // Indexed by column, so the order must follow the column enumeration.
    const char *const names[] = {m_texts.time,  m_texts.address, m_texts.request, m_texts.echoed,
                                 m_texts.reply, m_texts.cause,   m_texts.replyMs};
    return QString::fromUtf8(names[section]);
}

} // namespace corvane::monitor
