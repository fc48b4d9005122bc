// The voltage, current and temperature module: the one place that knows its registers.
#pragma once

#include "modbus/modbus.h"

#include <QString>
#include <optional>

namespace corvane::meter {

constexpr quint16 kFirstRegister = 0x0000;
constexpr quint16 kRegisterCount = 8;
constexpr int kVoltageRegister = 0;     // hundredths of a volt
constexpr int kCurrentRegister = 1;     // hundredths of an ampere
constexpr int kTemperatureRegister = 2; // whole degrees, a signed byte
constexpr quint16 kAddressRegister = 0x0000;
// The address lists offer 1 to this.
constexpr int kHighestAddress = 254;
constexpr int kHundredths = 100;

QByteArray readRequest(quint8 address);
// Sent to the broadcast address: it gives whichever module hears it the new address.
QByteArray writeAddressRequest(quint8 newAddress);

// A module may answer the read with the voltage register alone.
constexpr int kShortReadLength = 3 + 2 + 2;

// How replies to this module's requests are judged; trailingByte: one byte after a sound
// reply to the read is tolerated.
modbus::ReplyRule replyRule(bool trailingByte);

struct Readings {
    std::optional<quint16> voltage, current; // hundredths
    std::optional<int> temperature;          // degrees
};

// The readings a good reply to the read request carries; nothing from any other frame.
Readings decode(const QByteArray &request, const QByteArray &reply);
// The readings a read of registers first to first + count - 1 carries, as another master
// reads them; nothing when they reach past the module's registers.
Readings decodeFrom(quint16 first, quint16 count, const QByteArray &reply);

// 0 to 127 are positive; 128 to 255 stand for value - 256; a wider value is 16-bit signed.
int temperatureDegrees(quint16 raw);

QString hundredthsText(quint16 value, const QString &decimalPoint);
QString voltageText(quint16 value, const QString &decimalPoint);
QString currentText(quint16 value, const QString &decimalPoint);
QString temperatureText(int degrees);

// The register values a simulated module puts in its reply.
QByteArray readReply(quint8 address, const quint16 *registers, int count);

} // namespace corvane::meter
