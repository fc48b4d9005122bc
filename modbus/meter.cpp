/*
 * Builds the module's requests, takes the readings out of its replies and formats them as text.
 * decode() serves replies to the program's own read, which starts at the first register, while
 * decodeFrom() takes a read of any range within the module's registers. Both leave a reading empty
 * when the reply does not carry its register, and neither checks the CRC.
 */
#include "meter.h"

namespace corvane::meter {

QByteArray readRequest(quint8 address)
{
    return modbus::readHoldingRegisters(address, kFirstRegister, kRegisterCount);
}

QByteArray writeAddressRequest(quint8 newAddress)
{
    return modbus::writeSingleRegister(modbus::kBroadcast, kAddressRegister, newAddress);
}

modbus::ReplyRule replyRule(bool trailingByte)
{
    return {{kShortReadLength}, trailingByte};
}

Readings decode(const QByteArray &request, const QByteArray &reply)
{
    Readings r;
    // The reply must repeat the function: an exception to a read has 0x83 here instead of 0x03,
    // and the echo of a write carries no readings.
    if (request.size() < 2 || quint8(request[1]) != modbus::kReadHoldingRegisters ||
        reply.size() < 2 || reply[1] != request[1])
        return r;
    r.voltage = modbus::replyRegister(reply, kVoltageRegister);
    r.current = modbus::replyRegister(reply, kCurrentRegister);
    if (const auto t = modbus::replyRegister(reply, kTemperatureRegister))
        r.temperature = temperatureDegrees(*t);
    return r;
}

Readings decodeFrom(quint16 first, quint16 count, const QByteArray &reply)
{
    Readings r;
    if (count == 0 || first < kFirstRegister || first + count > kFirstRegister + kRegisterCount)
        return r;
    const auto reg = [&](int index) -> std::optional<quint16> {
        // The register's place in this reply: in a read from register 1 the current is at 0, and
        // the voltage, at -1, is left out.
        const int i = kFirstRegister + index - first;
        return i >= 0 && i < count ? modbus::replyRegister(reply, i) : std::nullopt;
    };
    r.voltage = reg(kVoltageRegister);
    r.current = reg(kCurrentRegister);
    if (const auto t = reg(kTemperatureRegister))
        r.temperature = temperatureDegrees(*t);
    return r;
}

int temperatureDegrees(quint16 raw)
{
    // 250 becomes -6, and so does 65530 (0xFFFA) below, the same value sign-extended to 16 bits.
    if (raw >= 128 && raw <= 255)
        return raw - 256;
    if (raw > 255)
        return qint16(raw);
    return raw;
}

QString hundredthsText(quint16 value, const QString &decimalPoint)
{
    // The remainder is padded to two digits: 1205 gives 12, the decimal point and 05.
    return QString::number(value / kHundredths) + decimalPoint +
           QStringLiteral("%1").arg(value % kHundredths, 2, 10, QLatin1Char('0'));
}

QString voltageText(quint16 value, const QString &decimalPoint)
{
    return hundredthsText(value, decimalPoint) + QLatin1Char('V');
}

QString currentText(quint16 value, const QString &decimalPoint)
{
    return hundredthsText(value, decimalPoint) + QLatin1Char('A');
}

QString temperatureText(int degrees)
{
    return QString::number(degrees) + QStringLiteral("℃");
}

QByteArray readReply(quint8 address, const quint16 *registers, int count)
{
    QByteArray body;
    body.append(char(address));
    body.append(char(modbus::kReadHoldingRegisters));
    body.append(char(2 * count));
    for (int i = 0; i < count; ++i) {
        body.append(char(registers[i] >> 8));
        body.append(char(registers[i] & 0xFF));
    }
    return modbus::withCrc(body, quint8(body.size() - 1));
}

} // namespace corvane::meter
