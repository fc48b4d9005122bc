// A log file opened and read for the plot: a regular file only, a bounded piece at a time.
#pragma once

#include "plot/logreader.h"

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

namespace corvane::plot {

// The log a name leads to, open for reading. Opened without waiting, so that a FIFO or a
// device named as the log is refused at once instead of blocking the open for ever.
class LogSource
{
public:
    static constexpr qint64 kPiece = 1 << 20; // read at a time

    LogSource() = default;
    LogSource(const LogSource &) = delete;
    LogSource &operator=(const LogSource &) = delete;
    ~LogSource() { close(); }

    // false with error set ("PATH: not a regular file (a FIFO)", or the system's reason).
    bool open(const QString &path, QString *error);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // Whether status, of the name now, is the file open here.
    bool isFile(const struct stat &status) const;
    qint64 offset() const { return m_offset; }

    // Feeds reader what the file holds past what was read, to its end; false with error set
    // when reading fails.
    bool readOn(LogReader &reader, QString *error);

private:
    QString m_path;
    int m_fd = -1;
    struct stat m_status {
    };
    qint64 m_offset = 0;
    QByteArray m_buffer;
};

// Why a file of this status cannot be plotted, such as "not a regular file (a FIFO)";
// empty for a regular file.
QString notPlottable(const struct stat &status);

} // namespace corvane::plot
