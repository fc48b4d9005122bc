// A Modbus TCP gateway: the cycle's RTU requests go out in an MBAP header and the replies
// come back as RTU, matched to their requests by transaction id.
#pragma once

#include "link/networkline.h"
#include "modbus/mbap.h"

#include <deque>

namespace corvane {

// Connects, settles and is lost as a raw serial server's line is; what it carries is
// framed: each request written gets the next transaction id, and the unit id of its
// address, or the gateway's own (mbtcp://HOST:PORT/UNIT). A reply to the last request is
// handed over as the RTU frame the cycle checks; one that names an earlier request, or that
// cannot be taken (an id never sent, a protocol id other than 0, a length that disagrees),
// is told by framing() instead.
class MbtcpLine : public NetworkLine
{
    Q_OBJECT
public:
    // Transaction ids kept, with their addresses, to tell a late reply from a stray one.
    static constexpr int kRemembered = 64;

    explicit MbtcpLine(QObject *parent = nullptr);

    LineKind kind() const override { return LineKind::ModbusGateway; }
    // device: mbtcp://HOST[:PORT][/UNIT]; RS-485 mode refused, as the gateway drives its bus.
    bool open(const QString &device, const LineSettings &settings) override;
    using NetworkLine::open;
    void close() override;
    // An RTU frame: its address, PDU and CRC. Its PDU goes in a frame of its own.
    bool write(const QByteArray &bytes) override;
    // Whole replies; what the check takes also the part of one still arriving, without CRC.
    QByteArray take() override;
    QByteArray takeAll() override;
    Framing framing() const override { return m_framing; }
    // A reply is told from an earlier request's by its transaction id, not by its time: it
    // may come as soon as it likes.
    Pace answerPace() const override { return {}; }
    // The bus behind the gateway runs at the gateway's own speed, which no request tells:
    // the wire's times are unknown, and the next request may go at once.
    qint32 baudRate() const override { return 0; }

private:
    struct Sent {
        quint16 transaction;
        quint8 address;
    };
    void unframe(bool all);
    bool rtuAnswer() const;
    // false: it cannot be taken, as fault() records.
    bool takeFrame(const modbus::mbap::Frame &frame, int handed);
    void handOverPart(const modbus::mbap::Frame &frame);
    bool fault(modbus::Cause cause);
    const Sent *sentFor(quint16 transaction) const;
    quint8 addressOf(const modbus::mbap::Frame &frame, const Sent &sent) const;

    std::optional<quint8> m_unit;
    quint16 m_next = 1;
    std::deque<Sent> m_sent;
    QByteArray m_request; // the last one written, as RTU
    QByteArray m_stream;  // as it came, from the front of a frame
    QByteArray m_rtu;     // replies to the last request, to hand over
    int m_handedPart = 0; // of the frame at the front, bytes handed over already
    Framing m_framing;
};

} // namespace corvane
