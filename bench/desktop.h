// Where the window runs: offscreen, or on an X server with a window manager and the
// accessibility bus that the benchmark starts and ends.
#pragma once

#include "processes.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <memory>

namespace corvane::bench {

// A platform for the window and the environment that goes with it.
struct Display {
    QString name;
    QProcessEnvironment env;
    bool xcb = false;
};

Display offscreen();

// An X server with a window manager and a session bus with the accessibility bus, each
// started here and ended here by its own process.
class Desktop
{
public:
    explicit Desktop(const QString &workDir);
    ~Desktop();

    QString problem() const { return m_problem; }
    bool hasBus() const { return !m_busAddress.isEmpty(); }
    QList<qint64> pids() const;
    qint64 serverPid() const { return m_xvfb ? m_xvfb->pid() : 0; }
    Display display(bool bridge) const;

private:
    std::unique_ptr<Child> m_xvfb, m_openbox, m_bus, m_a11y;
    QString m_problem, m_display, m_busAddress;
};

} // namespace corvane::bench
