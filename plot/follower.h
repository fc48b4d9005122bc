// Following a log that another program appends to.
#pragma once

#include "plot/logreader.h"

#include <QFile>
#include <QObject>
#include <QTimer>
#include <chrono>

namespace corvane::plot {

using namespace std::chrono_literals;

// Reads what another program appends to a log, a few times a second; a log that was
// truncated is read again from its start.
class LogFollower : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kEvery = 250ms;

    LogFollower(const QString &path, LogReader &reader, QObject *parent = nullptr);
    // Reads what the log holds now and starts following it; false with error set when it
    // cannot be opened.
    bool start(QString *error);
    // Reads what came since the last look.
    void check();

signals:
    // New polls or unreadable lines came.
    void grew();

private:
    bool reopen();

    QString m_path;
    LogReader &m_reader;
    QFile m_file;
    qint64 m_offset = 0;
    QTimer m_timer;
};

} // namespace corvane::plot
