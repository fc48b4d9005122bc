// Ctrl+C and SIGTERM once the address write has gone out: told, not silent.
#pragma once

#include <QByteArray>
#include <QString>
#include <csignal>

namespace corvane::cli {

// While it lives, from the moment a new address is written: Ctrl+C (SIGINT) or SIGTERM no
// longer ends the program unseen. The first prints notice and lets the confirmation go on;
// a second prints report and ends the program at once with status.
class AfterWrite
{
public:
    AfterWrite(const QString &notice, const QString &report, int status);
    ~AfterWrite(); // the handlers from before again
    AfterWrite(const AfterWrite &) = delete;
    AfterWrite &operator=(const AfterWrite &) = delete;

    // The same, for a signal that reached the program's own handling before this one.
    static void signalled();

private:
    struct sigaction m_previousInt {
    };
    struct sigaction m_previousTerm {
    };
};

} // namespace corvane::cli
