// Following a log that another program appends to.
#include "follower.h"

#include <QFileInfo>

namespace corvane::plot {

LogFollower::LogFollower(const QString &path, LogReader &reader, QObject *parent)
    : QObject(parent), m_path(path), m_reader(reader)
{
    m_timer.setInterval(kEvery);
    connect(&m_timer, &QTimer::timeout, this, &LogFollower::check);
}

bool LogFollower::reopen()
{
    m_file.close();
    m_file.setFileName(m_path);
    m_offset = 0;
    return m_file.open(QIODevice::ReadOnly);
}

bool LogFollower::start(QString *error)
{
    if (!reopen()) {
        *error = QStringLiteral("%1: %2").arg(m_path, m_file.errorString());
        return false;
    }
    check();
    m_timer.start();
    return true;
}

void LogFollower::check()
{
    const quint64 before = m_reader.changes();
    const QFileInfo info(m_path);
    // Shorter than what was read: read it all again.
    if (!m_file.isOpen() || info.size() < m_offset) {
        if (!info.exists() || !reopen())
            return;
        m_reader.reset();
        emit grew();
    }
    if (!m_file.seek(m_offset))
        return;
    const QByteArray bytes = m_file.readAll();
    m_offset += bytes.size();
    // The last line may still be being written: it is read once its line break comes.
    m_reader.feed(bytes);
    if (m_reader.changes() != before)
        emit grew();
}

} // namespace corvane::plot
