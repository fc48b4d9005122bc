// corvane read --reconnect: waiting for a device that went away, and opening it again.
#pragma once

#include "cli/port.h"
#include "link/reconnector.h"

#include <functional>

namespace corvane::cli {

// `corvane read --reconnect`: when the device goes away, a line says so and polling waits;
// when it is back, the port is opened again, a line says so, and whether the name now leads
// to another device, and polling goes on.
class Reconnection : public QObject
{
public:
    // reopen opens the port again; csv: the lines as the log's; poll stops the requests
    // (false) and lets them go on (true).
    Reconnection(Port &port, Acquisition &cycle, bool csv, std::function<void()> reopen,
                 std::function<void(bool)> poll);

    bool waiting() const { return m_reconnector.waiting(); }
    void stop() { m_reconnector.stop(); }

private:
    void onGone();
    void onBack();
    // words: the line outside --csv.
    void print(const QString &outcome, const QString &words);
    QString changed() const;

    Port &m_port;
    const bool m_csv;
    Reconnector m_reconnector;
};

} // namespace corvane::cli
