// How a port's adapter is used beyond its baud rate (echo, RS-485 direction, parity, stop bits),
// and the words of ports.txt for it.
#pragma once

#include "modbus/linesettings.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace corvane {

// The kernel's RS-485 mode: RTS drives the transmitter while sending, with waits in ms
// before and after.
struct Rs485Delays {
    int beforeMs = 0;
    int afterMs = 0;
    bool operator==(const Rs485Delays &) const = default;
};
// The longest wait the kernel takes; it cuts a longer one down to this.
constexpr int kMaxRs485Delay = 100;

// "BEFORE,AFTER", each a whole number of milliseconds from 0 to kMaxRs485Delay.
std::optional<Rs485Delays> parseRs485Delays(const QString &text);

// How a port's adapter is used beyond its baud rate.
struct AdapterOptions {
    bool echo = false;                // the adapter repeats what it sends
    std::optional<Rs485Delays> rs485; // set: the kernel's RS-485 mode while open
    std::optional<Parity> parity;
    std::optional<StopBits> stopBits;
    // How long the window waits for a reply; unset: its fixed check.
    std::optional<std::chrono::milliseconds> timeout;
    bool operator==(const AdapterOptions &) const = default;
};

// A ports.txt entry: the device, then words for its adapter, each optional and in any
// order: echo, rs485, rs485=BEFORE,AFTER, parity=N|E|O, stop=1|2, timeout=MS.
struct PortEntry {
    QString device;
    AdapterOptions options;
    QStringList problems; // words that were not taken, and why
};
PortEntry parsePortEntry(const QString &text);

// A port's options with the command line's: its echo as well, the command line's RS-485
// mode instead, and the port's own time-out, for its link, before the command line's.
AdapterOptions withCommandLine(AdapterOptions port, const AdapterOptions &given);

// A time-out the window takes: whole milliseconds from kShortestTimeout to kLongestTimeout.
constexpr std::chrono::milliseconds kShortestTimeout{10};
constexpr std::chrono::milliseconds kLongestTimeout{60000};
std::optional<std::chrono::milliseconds> parseTimeout(const QString &text);

// The parity letter N, E or O, in either case.
std::optional<Parity> parityFromLetter(const QString &letter);
QChar parityLetter(Parity parity);

} // namespace corvane
