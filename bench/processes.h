// The processes the benchmark starts, reads line by line and ends, and waiting for them
// on the event loop.
#pragma once

#include <QProcess>
#include <QStringList>
#include <chrono>
#include <functional>
#include <vector>

namespace corvane::bench {

// Runs the event loop until done() holds or the time is up.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout);
void pause(std::chrono::milliseconds t);

// A child process whose standard output is read line by line.
class Child
{
public:
    // extra: variables to set; one with an empty value is taken out.
    Child(const QString &workDir, const QProcessEnvironment &extra);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool start(const QString &program, const QStringList &args, bool quietOutput = false);
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    void stop();
    // Lines that begin with word, without it.
    QStringList values(const QString &word) const;

    QStringList lines;

private:
    QProcess m_process;
};

// Every child running, oldest first, so that an interrupted run ends them before it ends.
const std::vector<Child *> &children();

} // namespace corvane::bench
