// Why a port could not be opened: one type for every failure of the link, its text made here.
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
