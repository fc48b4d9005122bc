// The texts of a LinkError: the device, or the COM number when there is none, before the why.
#include "linkerror.h"

#include <algorithm>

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

// Without a device detail() already begins with the COM number; adding it here would give "COM3
// COM3: ...".
QString LinkError::text() const
{
    return device.isEmpty() ? detail() : comName(port) + QLatin1Char(' ') + detail();
}

namespace {
// Fills in what the errors below share. The port stays 0 for the caller to set, and of said only
// the kind is set: pid, hint, server and seconds are added by the function that knows them.
LinkError told(LinkError::Reason reason, const QString &device, const QString &why,
               SystemReason::Kind kind)
{
    LinkError e{reason, 0, device, why};
    e.said.kind = kind;
    return e;
}
} // namespace

LinkError noSuchDevice(const QString &device)
{
    return told(LinkError::Reason::NoSuchPort, device, QStringLiteral("no such device"),
                SystemReason::Kind::NoSuchDevice);
}

// A pid of 0 or less means the holder is not known: -1 gives "locked by another program" and is
// kept as 0 in said.
LinkError busyDevice(const QString &device, qint64 pid)
{
    LinkError e = told(LinkError::Reason::Busy, device,
                       pid > 0 ? QStringLiteral("busy, locked by PID %1").arg(pid)
                               : QStringLiteral("busy, locked by another program"),
                       SystemReason::Kind::Busy);
    e.said.pid = std::max<qint64>(pid, 0);
    return e;
}

// Reason has no value for a refusal, so said.kind tells it apart. The hint's text follows the
// system's words with nothing put between them.
LinkError permissionDenied(const QString &device, const QString &systemWords,
                           const AccessHint &hint)
{
    LinkError e = told(LinkError::Reason::Other, device, systemWords + permissionHint(hint),
                       SystemReason::Kind::PermissionDenied);
    e.said.hint = hint;
    return e;
}

// The device stays empty and the address goes into why, so the text begins with the COM number
// alone. Both values go into one arg() call, which leaves a % within either of them untouched.
LinkError unreachable(LinkError::Reason reason, SystemReason::Kind kind,
                      const NetworkAddress &server, const QString &systemWords)
{
    LinkError e = told(
        reason, {}, QStringLiteral("cannot reach %1: %2").arg(server.where(), systemWords), kind);
    e.said.server = server;
    return e;
}

LinkError noConnection(LinkError::Reason reason, const NetworkAddress &server, int seconds)
{
    LinkError e =
        told(reason, {},
             QStringLiteral("no connection to %1 within %2 s").arg(server.where()).arg(seconds),
             SystemReason::Kind::NoConnection);
    e.said.server = server;
    // Kept as a number too, so that the error can be worded anew without parsing why.
    e.said.seconds = seconds;
    return e;
}

} // namespace corvane
