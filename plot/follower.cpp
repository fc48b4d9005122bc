#include "follower.h"

#include <QFile>
#include <sys/stat.h>

namespace corvane::plot {

LogFollower::LogFollower(const QString &path, LogReader &reader, QObject *parent)
    : QObject(parent), m_path(path), m_reader(reader)
{
    m_timer.setInterval(kEvery);
    connect(&m_timer, &QTimer::timeout, this, &LogFollower::check);
}

bool LogFollower::reopen(QString *error)
{
    return m_source.open(m_path, error);
}

bool LogFollower::start(QString *error)
{
    if (!reopen(error))
        return false;
    check();
    m_timer.start();
    return true;
}

void LogFollower::tell(const QString &why)
{
    if (why == m_trouble)
        return;
    m_trouble = why;
    if (!why.isEmpty())
        emit trouble(why);
}

void LogFollower::check()
{
    const quint64 before = m_reader.changes();
    struct stat now;
    // Gone for a moment: what was read stays.
    if (::stat(QFile::encodeName(m_path).constData(), &now) != 0)
        return;
    const QString why = notPlottable(now);
    if (!why.isEmpty()) {
        m_source.close();
        return tell(QStringLiteral("%1: %2").arg(m_path, why));
    }
    // Another file, or shorter than what was read: read it all again.
    if (!m_source.isFile(now) || now.st_size < m_source.offset()) {
        QString error;
        if (!reopen(&error))
            return tell(error);
        m_reader.reset();
        emit grew();
    }
    QString error;
    if (!m_source.readOn(m_reader, &error))
        m_source.close();
    tell(error);
    // The last line may still be being written: it is read once its line break comes.
    if (m_reader.changes() != before)
        emit grew();
}

} // namespace corvane::plot
