/*
 * Sorts device names by the protocol networkProtocol() finds in them; a name without one is a
 * device file.
 */
#include "linekind.h"

#include "networkaddress.h"

namespace corvane {

LineKind lineKind(const QString &device)
{
    const std::optional<NetworkAddress::Protocol> protocol = networkProtocol(device);
    if (!protocol)
        return LineKind::SerialDevice;
    // Any protocol other than Modbus TCP counts as a serial server.
    return *protocol == NetworkAddress::Protocol::ModbusTcp ? LineKind::ModbusGateway
                                                            : LineKind::SerialServer;
}

bool isDeviceFile(LineKind kind)
{
    return kind == LineKind::SerialDevice;
}

} // namespace corvane
