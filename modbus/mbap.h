// Modbus TCP framing: the MBAP header before a request's PDU, and a reply's taken off again;
// pure functions over bytes.
#pragma once

#include <QByteArray>
#include <optional>

namespace corvane::modbus::mbap {

constexpr quint16 kPort = 502;
constexpr int kHeaderLength = 7; // transaction id, protocol id, length, unit id
// The length field counts the unit id and the PDU: a PDU is 253 bytes at most.
constexpr int kShortestLength = 2;
constexpr int kLongestLength = 254;

// An RTU frame (address, PDU, CRC) as a Modbus TCP request: the header with the transaction
// id, protocol 0, the length, and the unit id (the frame's address, or unit), then the PDU.
QByteArray fromRtu(const QByteArray &rtu, quint16 transaction,
                   std::optional<quint8> unit = std::nullopt);

// The PDU's own length where its function gives it (a read reply by its byte count, an
// exception, a register written); nullopt where it does not, or the PDU is too short to say.
std::optional<int> pduLength(const QByteArray &pdu);

struct Frame {
    quint16 transaction = 0;
    quint16 protocol = 0;
    quint16 length = 0; // as the header says: unit id and PDU
    quint8 unit = 0;
    QByteArray pdu; // as much of it as came
    // The header says more than came yet.
    bool partial() const { return pdu.size() + 1 < length; }
    // The header's length disagrees with the PDU it carries, or is one no frame has.
    bool lengthDisagrees() const;
    // The frame as RTU: address, PDU, CRC; without the CRC while it is partial.
    QByteArray toRtu(quint8 address) const;
};

// The frame at the front of stream and how many bytes of stream it takes; nullopt while
// the header is not all in. A partial frame takes every byte there is.
struct Taken {
    Frame frame;
    int bytes = 0;
};
std::optional<Taken> frameAt(const QByteArray &stream);

// Whether bytes begin with what looks like a Modbus TCP header: protocol 0 and a length
// that a frame may have. An RTU reply of this program's requests never does (its second
// and third bytes are a function and a byte count, not zero).
bool looksLikeMbap(const QByteArray &bytes);
// Whether a reply to an RTU request is a Modbus TCP frame, as a gateway that translates
// sends one, rather than the RTU frame a line that passes bytes through brings (the echo of
// an address write looks like a header, and has its CRC).
bool answersInMbap(const QByteArray &reply, const QByteArray &rtuRequest);
// Whether bytes begin as the RTU answer to an RTU request does: its address, and its
// function or that function's exception.
bool beginsRtuAnswer(const QByteArray &bytes, const QByteArray &rtuRequest);

} // namespace corvane::modbus::mbap
