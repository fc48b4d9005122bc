// Reading a traffic log's lines as the plot needs them.
#pragma once

#include "modbus/modbus.h"

#include <QByteArray>
#include <QString>
#include <cmath>
#include <vector>

namespace corvane::plot {

// One line of a traffic log, as the plot needs it.
struct LoggedPoll {
    qint64 ms = 0;                                         // wall time, milliseconds since 1970 UTC
    float voltage = NAN, current = NAN, temperature = NAN; // NaN: none in the line
    modbus::Cause cause = modbus::Cause::NoReply;
    quint8 exception = 0; // the code of exception-NN
    qint64 line = 0;      // its line number in the file, from 1

    bool good() const { return cause == modbus::Cause::Good; }
};

// A line that could not be read, and why.
struct LogProblem {
    qint64 line;
    QString what;
};

// Reads the lines of the window's --log (and of `corvane read --csv`) as they come. Pure:
// bytes in, polls and problems out. A line ends in LF, CR LF or CR alone.
class LogReader
{
public:
    static constexpr int kKeptProblems = 100; // beyond these, problems are only counted
    // A line longer than this is one unreadable line, its bytes not kept: a file without
    // line breaks must not be held whole.
    static constexpr qsizetype kLongestLine = 64 * 1024;

    // The next bytes of the log; a line is read once its line break has come.
    void feed(QByteArrayView bytes);
    // The end of the file: a last line without its line break is read too.
    void finish();
    // Forgets everything, as for a file that was truncated.
    void reset() { *this = LogReader(); }

    // In time order; a poll that comes earlier than the ones before it is put in its place.
    const std::vector<LoggedPoll> &polls() const
    {
        placeEarlier();
        return m_polls;
    }
    const std::vector<LogProblem> &problems() const { return m_problems; }
    qint64 unreadable() const { return m_unreadable; }
    qint64 lines() const { return m_line; }
    // Grows by one with each poll or problem read: a follower's cue to draw again.
    quint64 changes() const { return m_changes; }

private:
    void keep(QByteArrayView piece);
    void lineEnded(QByteArrayView piece);
    void tooLong(qint64 bytes);
    void readLine(QByteArrayView line);
    void problem(QString what);
    void add(const LoggedPoll &p);
    void placeEarlier() const;

    QByteArray m_partial;   // the start of a line whose break has not come yet
    qint64 m_overlong = -1; // the bytes of a line too long to keep so far, or -1
    bool m_afterCr = false; // the last piece ended in CR: an LF next is the same break
    qint64 m_line = 0;
    // Polls earlier than the last wait in m_earlier until the polls are asked for.
    mutable std::vector<LoggedPoll> m_polls;
    mutable std::vector<LoggedPoll> m_earlier;
    std::vector<LogProblem> m_problems;
    qint64 m_unreadable = 0;
    quint64 m_changes = 0;
};

// Every line of the file at path; error is set when the file cannot be opened or read.
struct LogFile {
    LogReader reader;
    QString error;
};
LogFile readLogFile(const QString &path);

// "LOG: N lines cannot be read" and the first few of them, one a line.
QString problemsText(const QString &path, const LogReader &reader, int shown = 10);

} // namespace corvane::plot
