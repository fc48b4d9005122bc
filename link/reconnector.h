// Reconnecting after a port's device went away: looked for by its name until it is there
// again, the port opened anew, and polling resumed; for the window and the command-line tool.
#pragma once

#include "link/devicewatch.h"
#include "link/portline.h"

#include <functional>

namespace corvane {

// The traffic log's outcomes of the lines that tell of it.
inline const QString kDeviceGone = QStringLiteral("device-gone");
inline const QString kDeviceBack = QStringLiteral("device-back");

// When the line's device goes away: polling pauses, gone() says so, and the device is looked
// for every kDeviceCheckInterval by the name the port map gives it (a by-id name follows
// the adapter to another USB port). Once it is there the port is opened again; when it is
// open, back() says so and polling goes on if it was polling. A serial server is tried at
// every check, and answers in its own time.
class Reconnector : public QObject
{
    Q_OBJECT
public:
    // What the owner does at each step.
    struct Steps {
        // Stops polling and ends the request in progress; true when it was polling.
        std::function<bool()> pause;
        // Looks at the port map again and opens port.
        std::function<void(int port)> reopen;
        std::function<void()> resume;
        // Asked before each try: false when the owner no longer waits for the port, having
        // called stop(). Null: always.
        std::function<bool()> stillWanted;
    };

    Reconnector(const PortLine &line, Steps steps, QObject *parent = nullptr);

    // The line's device went away: what is done then, and the watch begins.
    void deviceLost();
    // The user takes over: the device is no longer looked for. True when it was.
    bool stop();
    bool waiting() const { return m_watch.watching(); }
    const DeviceWatch &watch() const { return m_watch; }
    // The COM number whose device went away, the name it is looked for by, and what the
    // name led to then.
    int port() const { return m_port; }
    const QString &name() const { return m_name; }
    const DeviceIdentity &lostDevice() const { return m_lost; }

signals:
    // Polling has paused; the owner says that the device went away.
    void gone();
    // The port is open again; polling resumes after this. lostDevice() against the line's
    // openedDevice() tells whether the name now leads to another device.
    void back();

private:
    void onPresent();

    const PortLine &m_line;
    Steps m_steps;
    DeviceWatch m_watch;
    int m_port = 0;
    QString m_name;
    DeviceIdentity m_lost;
    bool m_resume = false;  // it was polling when the device went
    bool m_opening = false; // an open that runs the event loop is under way
};

} // namespace corvane
