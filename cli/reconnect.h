// corvane read --reconnect: waiting for a device that went away, and opening it again.
#pragma once

#include "cli/port.h"
#include "link/devicewatch.h"

#include <functional>

namespace corvane::cli {

// `corvane read --reconnect`: when the device goes away, a line says so and polling waits;
// when it is back, the port is opened again, a line says so, and whether the name now leads
// to another device, and polling goes on.
class Reconnection : public QObject
{
public:
    // reopen opens the port again, true when it is open; csv: the lines as the log's;
    // poll stops the requests (false) and lets them go on (true).
    Reconnection(Port &port, Acquisition &cycle, bool csv, std::function<bool()> reopen,
                 std::function<void(bool)> poll);

    bool waiting() const { return m_watch.watching(); }
    void stop() { m_watch.stop(); }

private:
    void onLost();
    void onPresent();
    // words: the line outside --csv.
    void print(const QString &outcome, const QString &words);
    QString changed() const;

    Port &m_port;
    Acquisition &m_cycle;
    const bool m_csv;
    std::function<bool()> m_reopen;
    std::function<void(bool)> m_poll;
    DeviceWatch m_watch;
    QString m_name;        // of the device that went away
    DeviceIdentity m_lost; // what the name led to
    bool m_opening = false;
};

} // namespace corvane::cli
