/*
 * Builds RTU requests with their CRC and judges what came back. checkReply() takes the request
 * together with the reply, finds first how many bytes form a frame with a matching CRC, and only
 * then compares address, function, length and echo. replyRegister() makes none of these checks, so
 * a reply should have passed checkReply() before its registers are used. The functions work on
 * their arguments alone and keep nothing between calls.
 */
#include "modbus.h"

#include "modbus/number.h"

#include <algorithm>

namespace corvane::modbus {

namespace {

constexpr int kHeader = 3; // address, function, byte count
constexpr int kCrcBytes = 2;

QByteArray frame(quint8 slave, quint8 function, quint16 a, quint16 b)
{
    QByteArray m(6, '\0');
    m[0] = char(slave);
    m[1] = char(function);
    m[2] = char(a >> 8);
    m[3] = char(a & 0xFF);
    m[4] = char(b >> 8);
    m[5] = char(b & 0xFF);
    return withCrc(m, 5);
}

quint8 at(const QByteArray &bytes, int i)
{
    // The 0 past the end lets checkReply() look at a short frame without reading outside it.
    return i < bytes.size() ? quint8(bytes[i]) : 0;
}

quint16 word(const QByteArray &bytes, int i)
{
    return quint16(quint8(bytes[i]) << 8 | quint8(bytes[i + 1]));
}

} // namespace

quint16 crc16(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        // The bits are taken lowest first, so the shift is to the right and 0xA001 is the
        // polynomial 0x8005 with its bits reversed.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

QByteArray withCrc(const QByteArray &message, quint8 lastIndex)
{
    QByteArray out = message.left(lastIndex + 1);
    const quint16 crc = crc16(out);
    out.append(char(crc & 0xFF));
    out.append(char(crc >> 8));
    return out;
}

bool crcMatches(const QByteArray &f)
{
    const qsizetype n = f.size();
    if (n < 3)
        return false;
    const quint16 crc = crc16(f.left(n - 2));
    return quint8(f[n - 2]) == (crc & 0xFF) && quint8(f[n - 1]) == (crc >> 8);
}

void appendHex(QString &text, const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    text.reserve(text.size() + bytes.size() * 3);
    for (char c : bytes) {
        const quint8 b = quint8(c);
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 0x0F]);
        text += QLatin1Char(' ');
    }
}

QString hexText(const QByteArray &bytes)
{
    QString t;
    appendHex(t, bytes);
    return t;
}

QByteArray readHoldingRegisters(quint8 slave, quint16 first, quint16 count)
{
    return frame(slave, kReadHoldingRegisters, first, count);
}

QByteArray writeSingleRegister(quint8 slave, quint16 reg, quint16 value)
{
    return frame(slave, kWriteSingleRegister, reg, value);
}

int responseLength(const QByteArray &request)
{
    if (request.size() < 6)
        return 0;
    switch (quint8(request[1])) {
    case kReadHoldingRegisters:
        // A read of 8 registers gives 3 + 16 + 2 = 21 bytes.
        return kHeader + 2 * word(request, 4) + kCrcBytes;
    case kWriteSingleRegister:
        return 8;
    default:
        return 0;
    }
}

std::optional<quint8> parseAddress(const QString &text)
{
    return readWhole<quint8>(text, {.low = 0, .high = 255});
}

ReplyCheck checkReply(const QByteArray &request, const QByteArray &reply, const ReplyRule &rule)
{
    ReplyCheck r;
    r.expected = responseLength(request);
    const int n = int(reply.size());
    if (n == 0)
        return r;
    const bool read = at(request, 1) == kReadHoldingRegisters;
    const bool claimsException = n >= 2 && at(reply, 1) == (at(request, 1) | kExceptionBit);
    const int expected = claimsException ? kExceptionLength : r.expected;

    // The sound frame the reply holds. A sound frame followed by zero bytes also passes a
    // CRC over the whole, so the shorter frames are tried first.
    int sound = 0;
    // The CRC over a frame and its own CRC is 0, and zero bytes after that leave it at 0; testing
    // the whole reply first would count them into the frame.
    if (claimsException && n > kExceptionLength && crcMatches(reply.left(kExceptionLength)))
        sound = kExceptionLength; // the exception, with bytes after it
    else if (rule.trailingByte && read && n == expected + 1 && crcMatches(reply.left(expected)))
        sound = n - 1;
    else if (crcMatches(reply))
        sound = n;
    if (sound == 0) {
        // expected is 5 here when the reply claims an exception, so 4 bytes beginning 01 83 are
        // reported as short of 5, not of the read's normal length.
        if (n < expected) {
            r.cause = Cause::Incomplete;
            r.expected = expected;
        } else if (n > expected && crcMatches(reply.left(expected))) {
            // The normal response is all there with a matching CRC, but more follows it than the
            // rule allows.
            r.cause = Cause::WrongLength;
        } else {
            r.cause = Cause::BadCrc;
        }
        return r;
    }

    const auto accepted = [&] {
        return sound == r.expected || std::find(rule.alsoAccepted.begin(), rule.alsoAccepted.end(),
                                                sound) != rule.alsoAccepted.end();
    };
    // When several things differ, the first test that fits names the cause, so the order of these
    // branches decides what is reported.
    if (at(reply, 0) != at(request, 0)) {
        r.cause = Cause::WrongAddress;
        r.value = quint8(reply[0]);
    } else if (claimsException && sound == kExceptionLength) {
        r.cause = Cause::Exception;
        r.value = quint8(reply[2]);
    } else if (at(reply, 1) != at(request, 1)) {
        r.cause = Cause::WrongFunction;
        r.value = quint8(reply[1]);
    } else if (r.expected == 0 || // no request this program makes: no length fits
               !accepted() || (read && at(reply, 2) != sound - kHeader - kCrcBytes)) {
        // The byte count must fit the length too: a frame of 21 bytes has to say 16, and one of 7
        // bytes that alsoAccepted lets through has to say 2.
        r.cause = Cause::WrongLength;
    } else if (at(request, 1) == kWriteSingleRegister && reply.left(sound) != request) {
        // The normal response to a write repeats the request byte for byte, CRC included.
        r.cause = Cause::EchoDiffers;
    } else {
        r.cause = Cause::Good;
    }
    return r;
}

std::optional<quint16> replyRegister(const QByteArray &reply, int i)
{
    // In a 7-byte reply register 0 is at 3 and ends where the CRC begins; register 1 would be at
    // 5, on the CRC itself, and gives nothing.
    const int at = kHeader + 2 * i;
    // The last two bytes of a frame are its CRC, never data.
    if (i < 0 || at + 2 > reply.size() - kCrcBytes)
        return std::nullopt;
    return word(reply, at);
}

} // namespace corvane::modbus
