#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <optional>
#include <vector>

namespace corvane::modbus {

constexpr quint8 kReadHoldingRegisters = 0x03;
constexpr quint8 kWriteSingleRegister = 0x06;
constexpr quint8 kBroadcast = 0x00;

quint16 crc16(const QByteArray &bytes);

// bytes 0..lastIndex of message, then the CRC low byte and high byte; message is unchanged.
QByteArray Add_CRC(const QByteArray &message, quint8 lastIndex);

// Appends each byte as two upper-case hex digits and a blank.
void Append_Hex(QString &text, const QByteArray &bytes);

// The inverse of Append_Hex; nullopt for a text that is not of that form.
std::optional<QByteArray> bytesFromHex(const QString &text);

QByteArray readRequest(quint8 address);
QByteArray writeAddressRequest(quint8 newAddress);

// A slave address as typed: a decimal whole number 0 to 255, blanks around it allowed.
std::optional<quint8> parseAddress(const QString &text);

enum class ReplyStatus {
    Good,
    NothingReceived,
    Incomplete,
    WrongAddress,
    WrongFunction,
    Exception,
    WrongLength,
    BadCrc,
};

struct ReplyCheck {
    ReplyStatus status;
    int exceptionCode = -1;
    int frameBytes = 0; // length of the sound frame at the start of the reply
    bool good() const { return status == ReplyStatus::Good; }
};

// Judges the receive text against the request's text; lengths are in characters.
ReplyCheck checkReply(const QString &sendText, const QString &recvText,
                      const std::vector<int> &acceptedLengths);

struct Readings {
    std::optional<QString> voltage, current, temperature;
};

// The readings a checked reply to a read request carries, with their units.
Readings decodeReply(const QString &recvText, const std::vector<int> &acceptedLengths,
                     const QString &decimalPoint);

QString formatHundredths(quint16 value, const QString &decimalPoint);
QString formatTemperature(quint16 value);

} // namespace corvane::modbus
