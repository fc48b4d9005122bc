// The address of a serial server on the network, tcp://HOST:PORT or rfc2217://HOST:PORT, or
// of a Modbus TCP gateway, mbtcp://HOST[:PORT][/UNIT].
#pragma once

#include <QString>
#include <optional>

namespace corvane {

// A serial line that a server on the network offers: tcp://HOST:PORT passes the bytes
// through unchanged at the server's own line settings; rfc2217://HOST:PORT is Telnet with
// the COM port option, with which the program sets the line itself; mbtcp://HOST[:PORT]
// is a gateway that takes Modbus TCP requests and asks the bus in RTU: port 502 unless
// given, and each request's unit id its address, or UNIT for a gateway that wants its own.
struct NetworkAddress {
    enum class Protocol { RawTcp, Rfc2217, ModbusTcp };
    Protocol protocol = Protocol::RawTcp;
    QString host; // a name, or an IPv4 or IPv6 address without brackets
    quint16 port = 0;
    std::optional<quint8> unit; // mbtcp:// only

    // host port NNNN, as messages name them.
    QString where() const;
};

// The protocol a device's name begins with, tcp://, rfc2217:// or mbtcp:// in any case, whether or
// not the rest is sound; none for a name of any other kind.
std::optional<NetworkAddress::Protocol> networkProtocol(const QString &device);
// HOST a name, an IPv4 address or an IPv6 address in brackets; PORT 1 to 65535; UNIT 0 to
// 255.
std::optional<NetworkAddress> parseNetworkAddress(const QString &device);

} // namespace corvane
