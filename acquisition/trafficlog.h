// The traffic log: one CSV line a request, appended and flushed when its poll ends.
#pragma once

#include "acquisition/poll.h"

#include <QString>
#include <functional>
#include <sys/types.h>

namespace corvane {

// One CSV line (RFC 4180) a request, appended and flushed when its poll ends, so a
// program that is killed loses at most the poll in progress.
class TrafficLog
{
public:
    static const char *const kHeader;
    // The most of the received bytes a line shows; it says how many more came.
    static constexpr int kMaxReceived = 1024;

    using Writer = std::function<ssize_t(int fd, const void *bytes, size_t size)>;
    using Reporter = std::function<void(const QString &message)>;

    TrafficLog();
    ~TrafficLog();
    TrafficLog(const TrafficLog &) = delete;
    TrafficLog &operator=(const TrafficLog &) = delete;

    // Appends to path, with the header when the file is new or empty; false with a reason.
    // Only a regular file is written, new or existing, through the user's own links only,
    // and never waited for.
    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_fd >= 0; }
    // False when the line could not be written. A failure, the lines lost to it and the
    // return of writing are reported, as is a file removed meanwhile, once.
    bool write(const Poll &poll);
    // A line for what happened to the line itself rather than to a request: the time (UTC)
    // and the outcome, such as device-gone or device-back, the other fields empty.
    bool writeEvent(const QDateTime &when, const QString &outcome);

    // For tests: what writes the bytes (the system's write() otherwise), and where reports
    // go (a line on standard error otherwise).
    void setWriter(Writer writer) { m_writer = std::move(writer); }
    void setReporter(Reporter reporter) { m_report = std::move(reporter); }

    static QString line(const Poll &poll);
    static QString eventLine(const QDateTime &when, const QString &outcome);

private:
    bool append(const QByteArray &bytes, int *error);
    bool writeLine(const QString &line);
    void noticeRemoval();
    void close();

    int m_fd = -1;
    QString m_path;
    Writer m_writer;
    Reporter m_report;
    int m_lost = 0; // lines not written since the last that was
    bool m_toldRemoved = false;
};

} // namespace corvane
