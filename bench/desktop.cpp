/*
 * Starts the X server, window manager and accessibility bus that a measured window needs, and
 * builds the environment the window is started with. The constructor starts the processes in order
 * of need and reads the display number, then the bus address, from their first output lines. If
 * the X server cannot be had it stops early and leaves a text in m_problem. display() turns the
 * two strings into an environment with the bridge on or off, while offscreen() needs no process.
 */
#include "desktop.h"

#include <QFile>
#include <QStandardPaths>

using namespace std::chrono_literals;

namespace corvane::bench {

Display offscreen()
{
    Display d;
    d.name = QStringLiteral("offscreen");
    d.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    d.env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QString());
    return d;
}

Desktop::Desktop(const QString &workDir)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    const QString bus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    if (xvfb.isEmpty() || openbox.isEmpty()) {
        m_problem = QStringLiteral("Xvfb or openbox missing");
        return;
    }
    m_xvfb = std::make_unique<Child>(workDir, QProcessEnvironment());
    // With -displayfd 1 Xvfb picks a free display itself and prints its number on standard output,
    // so a first line of 99 becomes the display :99.
    m_xvfb->start(xvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    // Also ends when the process exits, so a server that fails at once does not cost the full 10
    // s.
    waitUntil([this] { return !m_xvfb->lines.isEmpty() || !m_xvfb->running(); }, 10s);
    if (m_xvfb->lines.isEmpty()) {
        m_problem = QStringLiteral("Xvfb did not start");
        return;
    }
    m_display = QLatin1Char(':') + m_xvfb->lines.first();
    QProcessEnvironment x;
    x.insert(QStringLiteral("DISPLAY"), m_display);
    m_openbox = std::make_unique<Child>(workDir, x);
    m_openbox->start(openbox, {});
    if (!bus.isEmpty() && QFile::exists(launcher)) {
        m_bus = std::make_unique<Child>(workDir, QProcessEnvironment());
        m_bus->start(bus, {"--session", "--nofork", "--print-address=1"});
        waitUntil([this] { return !m_bus->lines.isEmpty() || !m_bus->running(); }, 10s);
        // value(0) is empty when the daemon printed nothing; the launcher is then not started and
        // hasBus() says false.
        m_busAddress = m_bus->lines.value(0);
    }
    if (!m_busAddress.isEmpty()) {
        QProcessEnvironment b;
        b.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        m_a11y = std::make_unique<Child>(workDir, b);
        m_a11y->start(launcher, {"--launch-immediately"});
    }
    pause(1500ms); // the window manager and the accessibility bus settle
}

Desktop::~Desktop()
{
    // Newest first, so that clients go before the server and the bus they are connected to.
    for (auto *c : {&m_a11y, &m_bus, &m_openbox, &m_xvfb})
        c->reset();
}

QList<qint64> Desktop::pids() const
{
    QList<qint64> p;
    for (const auto *c : {&m_xvfb, &m_openbox, &m_bus, &m_a11y}) {
        // Pointers stay null after an early return or without a bus, and are left out.
        if (*c)
            p << (*c)->pid();
    }
    return p;
}

Display Desktop::display(bool bridge) const
{
    Display d;
    d.xcb = true;
    d.name = bridge ? QStringLiteral("xcb, bridge on") : QStringLiteral("xcb, bridge off");
    d.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    d.env.insert(QStringLiteral("DISPLAY"), m_display);
    // A desktop without a screen reader has the buses too; empty values are taken out.
    d.env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    d.env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"),
                 bridge ? QStringLiteral("1") : QString());
    d.env.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), QString());
    return d;
}

} // namespace corvane::bench
