// An adapter that hears its own transmission: what comes back begins with the request.
// Pure functions over bytes.
#pragma once

#include <QByteArray>

namespace corvane::modbus {

// How many bytes at the front of received are the adapter's echo of request, for a line
// known to echo: the whole request when received begins with it, all of received when it
// is the start of the request (the echo was cut short), else none.
int echoLength(const QByteArray &request, const QByteArray &received);

// For a line known to echo: whether received begins with something other than the request
// or its start, as an echo cut short and followed by other bytes, altered, or another's.
bool echoMismatch(const QByteArray &request, const QByteArray &received);

// Whether received shows an echo on a line not known to echo: a read reply that begins
// with the request's exact bytes, or a write reply that begins with the request twice
// (the adapter's echo, then the module's).
bool looksLikeAdapterEcho(const QByteArray &request, const QByteArray &received);

} // namespace corvane::modbus
