// The monitor's line settings, remembered whole in the user's config folder.
#pragma once

#include "modbus/linesettings.h"

#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace corvane::monitor {

using namespace std::chrono_literals;

struct LineSetup {
    QString port = QStringLiteral("COM1"); // COMn, a device path, tcp:// or rfc2217://
    qint32 baud = 9600;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    bool echo = false;
    bool rs485 = false;
    bool reconnect = true;
    std::chrono::milliseconds timeout = 160ms;
    std::chrono::milliseconds interval = 0ms; // from one round's start to the next
    QString addresses = QStringLiteral("1");
    bool operator==(const LineSetup &) const = default;

    LineSettings settings() const { return {baud, parity, 8, stopBits}; }
};

// key=value lines; a line not understood is left at its default.
QByteArray setupText(const LineSetup &setup);
LineSetup parseSetup(const QByteArray &text);

// $XDG_CONFIG_HOME/corvane/monitor.txt (~/.config/corvane/monitor.txt).
QString setupPath();
LineSetup loadSetup(const QString &path = setupPath());
// Written whole or not at all; the reason when not.
std::optional<QString> saveSetup(const LineSetup &setup, const QString &path = setupPath());

} // namespace corvane::monitor
