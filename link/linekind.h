// The kinds of line a port's device can be, told from the device's name in one place.
#pragma once

#include <QString>

namespace corvane {

enum class LineKind {
    SerialDevice,  // a device file: a path, or a name in /dev
    SerialServer,  // a serial server on the network: tcp://HOST:PORT or rfc2217://HOST:PORT
    ModbusGateway, // a gateway that speaks Modbus TCP on the network: mbtcp://HOST[:PORT]
};

// The kind a device's name gives, whether or not the rest of the name is sound.
LineKind lineKind(const QString &device);

// Whether a line of the kind is a device file of this machine: looked for while it is away,
// locked against other programs, told apart by its serial number, and open once open()
// returns. A line on the network is known to be there only by connecting, which ends after
// open() has returned; a probe before the open would be a second connection.
bool isDeviceFile(LineKind kind);

} // namespace corvane
