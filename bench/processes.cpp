/*
 * Each Child wraps a QProcess and stands in one shared list from its construction to its
 * destruction, the list that children() hands out. Output reaches lines through a signal of the
 * process, so callers let the event loop run with waitUntil() or pause() rather than sleep, and
 * then pick out results with values().
 */
#include "processes.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>

using namespace std::chrono_literals;

namespace corvane::bench {

namespace {

std::vector<Child *> &everyChild()
{
    static std::vector<Child *> all;
    return all;
}

} // namespace

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    poll.start();
    // done() is tried first, so a condition that already holds costs no wait. The last call gives
    // the answer even when it came true just at the timeout.
    if (!done())
        loop.exec();
    return done();
}

void pause(std::chrono::milliseconds t)
{
    waitUntil([] { return false; }, t);
}

const std::vector<Child *> &children()
{
    return everyChild();
}

Child::Child(const QString &workDir, const QProcessEnvironment &extra)
{
    everyChild().push_back(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : extra.keys()) {
        if (extra.value(key).isEmpty())
            env.remove(key);
        else
            env.insert(key, extra.value(key));
    }
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(workDir);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        // A partial line stays buffered until its newline arrives.
        while (m_process.canReadLine())
            lines << QString::fromUtf8(m_process.readLine()).trimmed();
    });
}

Child::~Child()
{
    stop();
    everyChild().erase(std::find(everyChild().begin(), everyChild().end(), this));
}

bool Child::start(const QString &program, const QStringList &args, bool quietOutput)
{
    if (quietOutput)
        m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(program, args);
    return m_process.waitForStarted();
}

void Child::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The child has 3 seconds to end by itself while the event loop runs; after that it is killed.
    if (!waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, 3s)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

QStringList Child::values(const QString &word) const
{
    QStringList v;
    for (const QString &l : lines) {
        // The space keeps "poll" from matching "polled 3". A line "poll 3" gives "3", and a bare
        // "poll" gives an empty string.
        if (l == word || l.startsWith(word + QLatin1Char(' ')))
            v << l.mid(word.size() + 1);
    }
    return v;
}

} // namespace corvane::bench
