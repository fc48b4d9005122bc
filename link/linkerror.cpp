// The texts of a LinkError: the device, or the COM number when there is none, before the why.
#include "linkerror.h"

namespace corvane {

namespace {
QString comName(int port)
{
    return QStringLiteral("COM%1").arg(port);
}
} // namespace

QString LinkError::detail() const
{
    return (device.isEmpty() ? comName(port) : device) + QStringLiteral(": ") + why;
}

QString LinkError::text() const
{
    return device.isEmpty() ? detail() : comName(port) + QLatin1Char(' ') + detail();
}

} // namespace corvane
