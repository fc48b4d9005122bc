// The address of a serial server on the network: tcp://HOST:PORT or rfc2217://HOST:PORT.
#include "networkaddress.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace corvane {

namespace {

// Each prefix includes its slashes, so cutting off its length leaves just HOST:PORT.
const QLatin1String kRaw("tcp://");
const QLatin1String kRfc2217("rfc2217://");

// The pattern refuses signs and leading blanks, which toInt() would take, and at most five digits
// cannot overflow an int. "99999" gets through the pattern and is stopped by the range check;
// "00502" gives 502.
std::optional<quint16> portNumber(const QString &digits)
{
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
    // A label may hold a hyphen or underscore but not begin or end with a hyphen, and one final
    // dot is allowed: "plc-1.lan." passes, "-plc" and "a..b" do not. An IPv4 address passes as
    // four labels of digits.
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?"
                       "(\\.[A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?)*\\.?$"));
    return host.size() <= 253 && name.match(host).hasMatch();
}

} // namespace

QString NetworkAddress::where() const
{
    return QStringLiteral("%1 port %2").arg(host).arg(port);
}

bool isNetworkDevice(const QString &device)
{
    return device.startsWith(kRaw, Qt::CaseInsensitive) ||
           device.startsWith(kRfc2217, Qt::CaseInsensitive);
}

std::optional<NetworkAddress> parseNetworkAddress(const QString &device)
{
    NetworkAddress a;
    QString rest;
    if (device.startsWith(kRaw, Qt::CaseInsensitive)) {
        rest = device.mid(kRaw.size());
    } else if (device.startsWith(kRfc2217, Qt::CaseInsensitive)) {
        a.protocol = NetworkAddress::Protocol::Rfc2217;
        rest = device.mid(kRfc2217.size());
    } else {
        return std::nullopt;
    }
    qsizetype colon = -1;
    // An IPv6 address holds colons itself, so the port's colon must come right after the bracket.
    // In "[::1]:502" close is 4, the host is "::1", colon is 5 and the port is read from index 6.
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0 || rest.mid(close + 1, 1) != QLatin1String(":"))
            return std::nullopt;
        a.host = rest.mid(1, close - 1);
        const QHostAddress ip(a.host);
        if (ip.protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        colon = close + 1;
    } else {
        // Without brackets "::1:502" splits into "::1" and "502", and isHostName() then refuses
        // the host for its colons.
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
