#include "networkaddress.h"

#include "modbus/mbap.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace corvane {

namespace {

struct Scheme {
    QLatin1String prefix;
    NetworkAddress::Protocol protocol;
};
const Scheme kSchemes[] = {{QLatin1String("tcp://"), NetworkAddress::Protocol::RawTcp},
                           {QLatin1String("rfc2217://"), NetworkAddress::Protocol::Rfc2217},
                           {QLatin1String("mbtcp://"), NetworkAddress::Protocol::ModbusTcp}};

const Scheme *schemeOf(const QString &device)
{
    for (const Scheme &s : kSchemes) {
        if (device.startsWith(s.prefix, Qt::CaseInsensitive))
            return &s;
    }
    return nullptr;
}

std::optional<quint16> portNumber(const QString &digits)
{
    // Five digits at most keep toInt() from overflowing: 99999 still passes here and is refused by
    // the range below.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,5}$"));
    if (!number.match(digits).hasMatch())
        return std::nullopt;
    const int n = digits.toInt();
    if (n < 1 || n > 65535)
        return std::nullopt;
    return quint16(n);
}

// A host name of letters, digits, hyphens and underscores between dots, or an IPv4 address.
bool isHostName(const QString &host)
{
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?"
                       "(\\.[A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?)*\\.?$"));
    return host.size() <= 253 && name.match(host).hasMatch();
}

// A gateway's /UNIT at the end, taken off rest; false when it is not 0 to 255.
bool splitUnit(QString &rest, std::optional<quint8> &unit)
{
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return true;
    const std::optional<quint16> n = portNumber(rest.mid(slash + 1));
    // portNumber() refuses 0, which is a valid unit, so it is told apart here. From "gw:502/17"
    // the unit is 17 and rest becomes "gw:502".
    const bool zero = rest.mid(slash + 1) == QLatin1String("0");
    if (!zero && (!n || *n > 255))
        return false;
    unit = quint8(zero ? 0 : *n);
    rest.truncate(slash);
    return true;
}

// HOST:PORT, or [IPv6]:PORT, rather than the host alone.
bool hasPort(const QString &rest)
{
    // An IPv6 address has colons of its own, so only one right after the bracket counts.
    if (rest.startsWith(QLatin1Char('[')))
        return rest.mid(rest.indexOf(QLatin1Char(']')) + 1).startsWith(QLatin1Char(':'));
    return rest.contains(QLatin1Char(':'));
}

} // namespace

QString NetworkAddress::where() const
{
    return QStringLiteral("%1 port %2").arg(host).arg(port);
}

std::optional<NetworkAddress::Protocol> networkProtocol(const QString &device)
{
    const Scheme *scheme = schemeOf(device);
    return scheme ? std::optional(scheme->protocol) : std::nullopt;
}

std::optional<NetworkAddress> parseNetworkAddress(const QString &device)
{
    const Scheme *scheme = schemeOf(device);
    if (!scheme)
        return std::nullopt;
    NetworkAddress a;
    a.protocol = scheme->protocol;
    QString rest = device.mid(scheme->prefix.size());
    const bool gateway = a.protocol == NetworkAddress::Protocol::ModbusTcp;
    // The unit goes first, or the port would read "502/17" and be refused.
    if (gateway && !splitUnit(rest, a.unit))
        return std::nullopt;
    if (gateway && !hasPort(rest))
        rest += QStringLiteral(":%1").arg(modbus::mbap::kPort);
    qsizetype colon = -1;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0 || rest.mid(close + 1, 1) != QLatin1String(":"))
            return std::nullopt;
        // In "[::1]:4000" close is 4, so the host is "::1", colon is 5 and the port starts at 6.
        a.host = rest.mid(1, close - 1);
        const QHostAddress ip(a.host);
        if (ip.protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        colon = close + 1;
    } else {
        // An IPv6 address without brackets also gets here; its remaining colons make isHostName()
        // refuse it.
        colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return std::nullopt;
        a.host = rest.left(colon);
        if (!isHostName(a.host))
            return std::nullopt;
    }
    const std::optional<quint16> port = portNumber(rest.mid(colon + 1));
    if (!port)
        return std::nullopt;
    a.port = *port;
    return a;
}

} // namespace corvane
