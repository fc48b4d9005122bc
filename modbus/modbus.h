// Modbus RTU framing: pure functions over bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <iterator>
#include <optional>

namespace corvane::modbus {

constexpr quint8 kReadHoldingRegisters = 0x03;
constexpr quint8 kWriteSingleRegister = 0x06;
constexpr quint8 kBroadcast = 0x00;
constexpr quint8 kExceptionBit = 0x80;

quint16 crc16(const QByteArray &bytes);

// bytes 0..lastIndex of message, then the CRC low byte and high byte; message is unchanged.
QByteArray withCrc(const QByteArray &message, quint8 lastIndex);

// True when the last two bytes are the CRC, low byte first, of the ones before.
bool crcMatches(const QByteArray &frame);

// Appends each byte as two upper-case hex digits and a blank.
void appendHex(QString &text, const QByteArray &bytes);
QString hexText(const QByteArray &bytes);

QByteArray readHoldingRegisters(quint8 slave, quint16 first, quint16 count);
QByteArray writeSingleRegister(quint8 slave, quint16 reg, quint16 value);

// Length of the normal response to a request; 0 for a request this program does not make.
int responseLength(const QByteArray &request);
constexpr int kExceptionLength = 5;

// A slave address as typed: a decimal whole number 0 to 255, blanks around it allowed.
std::optional<quint8> parseAddress(const QString &text);

// What a reply check found, integrity first: a frame whose CRC fails says nothing
// trustworthy about its address or function.
enum class Cause {
    Good,
    NoReply,
    Late, // decided by the poll cycle, never by checkReply
    Incomplete,
    BadCrc,
    WrongAddress,
    WrongFunction,
    Exception,
    WrongLength,
    EchoDiffers,
    AdapterEcho, // the request came back ahead of the reply; decided by the poll cycle
    // On an adapter known to echo, what came back does not begin with the request: an echo
    // cut short, altered or of other bytes; decided by the poll cycle.
    EchoMismatch,
    Stopped, // the program ended the poll before its check; decided by the poll cycle
    // A Modbus TCP reply the line could not take (see Line::framing): a transaction id never
    // sent, a protocol id other than 0, a length that disagrees with what it carries.
    UnknownTransaction,
    OtherProtocol,
    FrameLength,
    // The two kinds of gateway confused: a Modbus TCP frame on a line that passes bytes
    // through (tcp://), an RTU frame on a Modbus TCP one (mbtcp://).
    ModbusTcpReply,
    RtuReply,
};
// How many causes there are: one more than the last.
constexpr int kCauseCount = int(Cause::RtuReply) + 1;
// Their names as written above, for lists that name them.
constexpr const char *kCauseNames[] = {
    "Good",         "NoReply",       "Late",      "Incomplete",         "BadCrc",
    "WrongAddress", "WrongFunction", "Exception", "WrongLength",        "EchoDiffers",
    "AdapterEcho",  "EchoMismatch",  "Stopped",   "UnknownTransaction", "OtherProtocol",
    "FrameLength",  "ModbusTcpReply", "RtuReply",
};
static_assert(std::size(kCauseNames) == kCauseCount, "a name for each cause");

struct ReplyCheck {
    Cause cause = Cause::NoReply;
    int expected = 0; // bytes of the normal response
    quint8 value = 0; // the address, function or exception code the cause names
    bool good() const { return cause == Cause::Good; }
};

struct ReplyRule {
    // The lengths a reply may have besides the normal response (a module may send fewer
    // registers than asked for).
    std::vector<int> alsoAccepted;
    // One byte after a sound reply to a read is tolerated (line noise after the last byte).
    bool trailingByte = false;
};

// A read reply is sound only when its byte count is its length less 5, as libmodbus has it:
// a sound frame followed by zero bytes passes a CRC over the whole. An exception frame
// followed by other bytes is still the exception.
ReplyCheck checkReply(const QByteArray &request, const QByteArray &reply, const ReplyRule &rule);

// The register at index i of a read reply's data, high byte first; nullopt past the end.
std::optional<quint16> replyRegister(const QByteArray &reply, int i);

} // namespace corvane::modbus
