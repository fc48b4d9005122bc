// The command line of the tool: its commands, their options and their help.
#pragma once

#include "link/adapteroptions.h"
#include "modbus/meter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

namespace corvane::cli {

using namespace std::chrono_literals;

struct CommandRow; // cli/commands.h

constexpr int kFirstAddress = 1;
constexpr int kLastAddress = 247; // the highest a Modbus slave may have
using meter::kHighestAddress;
constexpr std::chrono::milliseconds kPollInterval = 333ms;
constexpr std::chrono::milliseconds kReadTimeout = 160ms; // the window's reply check
constexpr std::chrono::milliseconds kScanTimeout = 50ms;  // for a module to begin its reply
constexpr std::chrono::milliseconds kLongestTimeout = 10000ms;

// What the command line asks for.
struct Invocation {
    const CommandRow *command = nullptr;
    QString port = QStringLiteral("COM1"); // COMn, or a device path
    QList<qint32> bauds{9600};             // in the order to try them
    int firstAddress = kFirstAddress;      // scan
    int lastAddress = kLastAddress;
    bool all = false;
    int address = 1;                                    // read: the first of
    std::vector<int> addresses{1};                      // the addresses of a round, in order
    std::chrono::milliseconds interval = kPollInterval; // from one round's start to the next
    std::chrono::milliseconds timeout = kReadTimeout;   // scan: kScanTimeout
    std::optional<int> count;
    bool csv = false;
    int newAddress = 0; // set-address
    std::optional<int> oldAddress;
    // --echo and --rs485; the parities and stop bits to use, in order, one but for scan
    // (empty: as ports.txt says, else N and 1); --reconnect for read.
    AdapterOptions adapter;
    QList<Parity> parities;
    QList<StopBits> stopBits;
    bool reconnect = false;
    // listen: the addresses to show (empty: all), the rate found from the traffic, a capture.
    std::vector<int> heardAddresses;
    bool autoBaud = false;
    QString pcap;
};

// Either something to run, or a status to end with at once after printing out and err.
struct Parsed {
    std::optional<Invocation> run;
    int exitCode = 0;
    QString out;
    QString err;
    bool listPorts = false; // print the port map, and end
};

// arguments as QCoreApplication::arguments() gives them, the program first.
Parsed parse(const QStringList &arguments);

// The COM number a port name gives, 0 for a device path.
int comNumber(const QString &port);

} // namespace corvane::cli
