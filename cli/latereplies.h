// What a scan heard after its time-out: the replies that came late, and the scan to run
// again with a time-out that would have waited for them.
#pragma once

#include "acquisition/acquisition.h"

#include <QStringList>
#include <chrono>
#include <map>

namespace corvane::cli {

// A time-out that waits for a reply begun latest ms after its request: a quarter more, in
// tens of milliseconds, at most the longest the tool takes.
std::chrono::milliseconds timeoutFor(qint64 latest);
// The command line given (the program first), with --timeout set to timeout, as words to
// type: "corvane scan --port '/dev/my port' --timeout 140".
QString commandWith(const QStringList &arguments, std::chrono::milliseconds timeout);

// The late replies of a scan, at each of its line formats.
class LateReplies
{
public:
    // The poll as it stands after late bytes came for it, at the format named.
    void record(const QString &format, const Poll &poll);
    bool any() const { return !m_polls.empty(); }
    // The polls at format, by address.
    QList<Poll> at(const QString &format) const;
    // "1 reply came after the 5 ms time-out (address 3 at 9600 baud), the latest 12 ms after
    // its request: ..., to wait for them: COMMAND"; formats in the order tried.
    QString advice(const QStringList &formats, std::chrono::milliseconds timeout,
                   const QStringList &arguments) const;

private:
    std::map<std::pair<QString, int>, Poll> m_polls;
};

} // namespace corvane::cli
