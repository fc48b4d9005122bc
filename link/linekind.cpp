#include "linekind.h"

#include "networkaddress.h"

namespace corvane {

LineKind lineKind(const QString &device)
{
    return networkProtocol(device) ? LineKind::SerialServer : LineKind::SerialDevice;
}

bool isDeviceFile(LineKind kind)
{
    return kind == LineKind::SerialDevice;
}

} // namespace corvane
