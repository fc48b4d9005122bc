#include "modbus.h"

#include <algorithm>

namespace corvane::modbus {

namespace {

constexpr int kCharsPerByte = 3;
constexpr int kHeaderChars = 5; // address, blank, function code

bool contains(const std::vector<int> &v, int x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Length of the frame a reply's header announces; 0 when the header is not all there.
int announcedLength(const QByteArray &reply)
{
    if (reply.size() < 2)
        return 0;
    const quint8 function = quint8(reply[1]);
    if (function & 0x80)
        return 5;
    if (function == kWriteSingleRegister)
        return 8;
    if (reply.size() < 3)
        return 0;
    return 3 + quint8(reply[2]) + 2;
}

bool crcMatches(const QByteArray &frame)
{
    const int n = int(frame.size());
    const quint16 crc = crc16(frame.left(n - 2));
    return quint8(frame[n - 2]) == (crc & 0xFF) && quint8(frame[n - 1]) == (crc >> 8);
}

QByteArray message(quint8 b0, quint8 b1, quint8 b5)
{
    QByteArray m(6, '\0');
    m[0] = char(b0);
    m[1] = char(b1);
    m[5] = char(b5);
    return m;
}

} // namespace

quint16 crc16(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

QByteArray Add_CRC(const QByteArray &message, quint8 lastIndex)
{
    QByteArray frame = message.left(lastIndex + 1);
    const quint16 crc = crc16(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

void Append_Hex(QString &text, const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    text.reserve(text.size() + bytes.size() * kCharsPerByte);
    for (char c : bytes) {
        const quint8 b = quint8(c);
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 0x0F]);
        text += QLatin1Char(' ');
    }
}

std::optional<QByteArray> bytesFromHex(const QString &text)
{
    if (text.size() % kCharsPerByte != 0)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(text.size() / kCharsPerByte);
    for (qsizetype i = 0; i < text.size(); i += kCharsPerByte) {
        const int hi = hexDigit(text[i]);
        const int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0 || text[i + 2] != QLatin1Char(' '))
            return std::nullopt;
        bytes.append(char(hi << 4 | lo));
    }
    return bytes;
}

QByteArray readRequest(quint8 address)
{
    QByteArray m = message(address, kReadHoldingRegisters, 0x08);
    return Add_CRC(m, 5);
}

QByteArray writeAddressRequest(quint8 newAddress)
{
    return Add_CRC(message(kBroadcast, kWriteSingleRegister, newAddress), 5);
}

std::optional<quint8> parseAddress(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    int value = 0;
    for (QChar c : t) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        if (value > 255)
            return std::nullopt;
    }
    return quint8(value);
}

ReplyCheck checkReply(const QString &sendText, const QString &recvText,
                      const std::vector<int> &acceptedLengths)
{
    if (recvText.isEmpty())
        return {ReplyStatus::NothingReceived};
    const std::optional<QByteArray> request = bytesFromHex(sendText);
    const std::optional<QByteArray> reply = bytesFromHex(recvText);
    if (!request || request->size() < 2 || !reply)
        return {ReplyStatus::WrongLength};
    if (reply->size() < 2)
        return {ReplyStatus::Incomplete};
    if (reply->at(0) != request->at(0))
        return {ReplyStatus::WrongAddress};

    const int frame = announcedLength(*reply);
    if (reply->at(1) != request->at(1)) {
        if (quint8(reply->at(1)) != (quint8(request->at(1)) | 0x80))
            return {ReplyStatus::WrongFunction};
        if (reply->size() < frame)
            return {ReplyStatus::Incomplete};
        if (!crcMatches(reply->left(frame)))
            return {ReplyStatus::BadCrc};
        return {ReplyStatus::Exception, quint8(reply->at(2))};
    }
    Q_ASSERT(recvText.left(kHeaderChars) == sendText.left(kHeaderChars));
    if (frame == 0 || reply->size() < frame)
        return {ReplyStatus::Incomplete};
    if (!contains(acceptedLengths, int(recvText.size())))
        return {ReplyStatus::WrongLength};
    if (!crcMatches(reply->left(frame)))
        return {ReplyStatus::BadCrc};
    return {ReplyStatus::Good, -1, frame};
}

QString formatHundredths(quint16 value, const QString &decimalPoint)
{
    return QString::number(value / 100) + decimalPoint +
           QStringLiteral("%1").arg(value % 100, 2, 10, QLatin1Char('0'));
}

QString formatTemperature(quint16 value)
{
    int degrees = value;
    if (value >= 128 && value <= 255)
        degrees = value - 256;
    else if (value > 255)
        degrees = qint16(value);
    return QString::number(degrees) + QStringLiteral("℃");
}

Readings decodeReply(const QString &recvText, const std::vector<int> &acceptedLengths,
                     const QString &decimalPoint)
{
    Readings r;
    if (recvText.size() < kHeaderChars || recvText[4] != QLatin1Char('3') ||
        !contains(acceptedLengths, int(recvText.size())))
        return r;
    const std::optional<QByteArray> reply = bytesFromHex(recvText);
    if (!reply || reply->size() < 3)
        return r;
    const int registers = quint8(reply->at(2)) / 2;
    auto reg = [&](int i) -> std::optional<quint16> {
        if (i >= registers || 3 + 2 * i + 1 >= reply->size())
            return std::nullopt;
        return quint16(quint8(reply->at(3 + 2 * i)) << 8 | quint8(reply->at(4 + 2 * i)));
    };
    if (auto v = reg(0))
        r.voltage = formatHundredths(*v, decimalPoint) + QLatin1Char('V');
    if (auto i = reg(1))
        r.current = formatHundredths(*i, decimalPoint) + QLatin1Char('A');
    if (auto t = reg(2))
        r.temperature = formatTemperature(*t);
    return r;
}

} // namespace corvane::modbus
