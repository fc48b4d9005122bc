// How far a scan has come, redrawn in place on standard error.
#pragma once

#include <QString>
#include <chrono>

namespace corvane::cli {

// How far a scan has come, as one line on standard error redrawn in place; only when
// standard error is a terminal.
class Progress
{
public:
    explicit Progress(int total);
    ~Progress() { clear(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // done: requests made so far; left: the time the others take.
    void show(int done, qint32 baud, int address, int found, std::chrono::milliseconds left);
    // Takes the line away: before other output, and at the end.
    void clear();

    // columns: the terminal's width, which the line keeps within; 0: not known.
    static QString line(int done, int total, qint32 baud, int address, int found,
                        std::chrono::milliseconds left, int columns);

private:
    int m_total;
    bool m_terminal;
    bool m_drawn = false;
};

} // namespace corvane::cli
