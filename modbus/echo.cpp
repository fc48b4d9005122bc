// An adapter that hears its own transmission: its echo at the front of what comes back.
#include "echo.h"

#include "modbus.h"

namespace corvane::modbus {

int echoLength(const QByteArray &request, const QByteArray &received)
{
    if (request.isEmpty())
        return 0;
    if (received.startsWith(request))
        return int(request.size());
    if (request.startsWith(received))
        return int(received.size());
    return 0;
}

bool echoMismatch(const QByteArray &request, const QByteArray &received)
{
    return !request.isEmpty() && !received.isEmpty() && echoLength(request, received) == 0;
}

bool looksLikeAdapterEcho(const QByteArray &request, const QByteArray &received)
{
    if (request.size() < 2)
        return false;
    switch (quint8(request[1])) {
    case kReadHoldingRegisters:
        return received.startsWith(request);
    case kWriteSingleRegister:
        // The module's own answer to the write is an echo: one copy is no sign.
        return received.startsWith(request + request);
    default:
        return false;
    }
}

} // namespace corvane::modbus
