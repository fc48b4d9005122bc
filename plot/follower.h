// Following a log that another program appends to.
#pragma once

#include "plot/logfile.h"
#include "plot/logreader.h"

#include <QObject>
#include <QTimer>
#include <chrono>

namespace corvane::plot {

using namespace std::chrono_literals;

// Reads what another program appends to a log, a few times a second; a log that was
// truncated, or replaced by another file, is read again from its start. One replaced by a
// FIFO or a device is not opened: what was read stays, and trouble says why.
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
    // The log cannot be followed, and why ("LOG: not a regular file (a FIFO)"); once each
    // time the reason changes.
    void trouble(const QString &why);

private:
    bool reopen(QString *error);
    void tell(const QString &why);

    QString m_path;
    LogReader &m_reader;
    LogSource m_source;
    QString m_trouble;
    QTimer m_timer;
};

} // namespace corvane::plot
