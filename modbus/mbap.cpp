/*
 * Turns RTU frames into Modbus TCP ones and back. fromRtu() swaps the address and CRC for a
 * header; in the other direction frameAt() copies one frame from the front of a byte stream,
 * lengthDisagrees() tests it and toRtu() gives it the RTU form again. The last functions judge
 * from the bytes which framing a reply uses. Nothing is kept between calls, so the caller drops
 * the taken bytes from its stream itself.
 */
#include "mbap.h"

#include "modbus.h"

namespace corvane::modbus::mbap {

namespace {

quint16 word(const QByteArray &b, int at)
{
    return quint16(quint8(b[at]) << 8 | quint8(b[at + 1]));
}

void appendWord(QByteArray &b, quint16 w)
{
    b.append(char(w >> 8));
    b.append(char(w & 0xFF));
}

} // namespace

QByteArray fromRtu(const QByteArray &rtu, quint16 transaction, std::optional<quint8> unit)
{
    if (rtu.size() < 4)
        return {};
    // Leaves out the address in front and the two CRC bytes behind: an 8-byte request gives a
    // 5-byte PDU, and the length field becomes 6.
    const QByteArray pdu = rtu.mid(1, rtu.size() - 3);
    QByteArray frame;
    frame.reserve(kHeaderLength + pdu.size());
    appendWord(frame, transaction);
    appendWord(frame, 0);
    appendWord(frame, quint16(pdu.size() + 1));
    frame.append(char(unit.value_or(quint8(rtu[0]))));
    return frame + pdu;
}

std::optional<int> pduLength(const QByteArray &pdu)
{
    if (pdu.isEmpty())
        return std::nullopt;
    const quint8 function = quint8(pdu[0]);
    if (function & kExceptionBit)
        return 2;
    if (function == kWriteSingleRegister)
        return 5;
    if (function == kReadHoldingRegisters && pdu.size() >= 2)
        return 2 + quint8(pdu[1]);
    return std::nullopt;
}

bool Frame::lengthDisagrees() const
{
    if (length < kShortestLength || length > kLongestLength)
        return true;
    const std::optional<int> own = pduLength(pdu);
    // A partial PDU may still grow to its own length, so it disagrees only when it is already
    // longer than that.
    return own && (partial() ? *own < pdu.size() : *own != pdu.size());
}

QByteArray Frame::toRtu(quint8 address) const
{
    const QByteArray rtu = char(address) + pdu;
    return partial() ? rtu : withCrc(rtu, quint8(rtu.size() - 1));
}

std::optional<Taken> frameAt(const QByteArray &stream)
{
    if (stream.size() < kHeaderLength)
        return std::nullopt;
    Taken t;
    t.frame.transaction = word(stream, 0);
    t.frame.protocol = word(stream, 2);
    t.frame.length = word(stream, 4);
    t.frame.unit = quint8(stream[6]);
    // A length field of 0 would give -1, which mid() takes as everything up to the end.
    const int pduBytes = std::max(0, int(t.frame.length) - 1);
    t.frame.pdu = stream.mid(kHeaderLength, pduBytes);
    t.bytes = kHeaderLength + int(t.frame.pdu.size());
    return t;
}

bool looksLikeMbap(const QByteArray &bytes)
{
    if (bytes.size() < kHeaderLength)
        return false;
    const quint16 length = word(bytes, 4);
    return word(bytes, 2) == 0 && length >= kShortestLength && length <= kLongestLength;
}

bool answersInMbap(const QByteArray &reply, const QByteArray &rtuRequest)
{
    const int rtuLength = responseLength(rtuRequest);
    // The echo of a write of address 5, 00 06 00 00 00 05 and CRC, reads as protocol 0 and length
    // 5; its matching CRC shows it to be RTU.
    return looksLikeMbap(reply) &&
           !(rtuLength > 0 && reply.size() >= rtuLength && crcMatches(reply.left(rtuLength)));
}

bool beginsRtuAnswer(const QByteArray &bytes, const QByteArray &rtuRequest)
{
    if (bytes.size() < 2 || rtuRequest.size() < 2 || bytes[0] != rtuRequest[0])
        return false;
    const quint8 function = quint8(rtuRequest[1]);
    return quint8(bytes[1]) == function || quint8(bytes[1]) == (function | kExceptionBit);
}

} // namespace corvane::modbus::mbap
