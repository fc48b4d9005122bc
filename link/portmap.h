#pragma once

#include <QString>

namespace corvane {

constexpr int kLastPort = 9;

// The device that port number n opens: CORVANE_COMn if set, else the system's port;
// empty for a number that names no port.
QString portDevice(int n);

} // namespace corvane
