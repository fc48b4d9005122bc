/*
 * Carries Modbus TCP requests to a serial RTU line and the replies back. Client bytes gather in
 * m_in, whole frames queue in m_waiting, and askNext puts them on the line one at a time. m_asking
 * holds the request under way; while it is set nothing more goes out, and answer or giveUp clears
 * it and calls askNext for the next.
 */
#include "mbtcpgateway.h"

#include "modbus/modbus.h"

namespace corvane::sim {

namespace {

// The length of the RTU reply that begins with bytes, once it can be told; 0 before.
int rtuReplyLength(const QByteArray &bytes)
{
    if (bytes.size() < 3)
        return 0;
    const QByteArray pdu = bytes.mid(1);
    const quint8 function = quint8(pdu[0]);
    // Address, function, byte count and CRC make 5 bytes around the data: eight registers count
    // 16, so 21.
    if (function == 0x03 || function == 0x04)
        return 5 + quint8(pdu[1]);
    const std::optional<int> own = modbus::mbap::pduLength(pdu);
    return own ? 3 + *own : 8; // 0x10's reply is 8 bytes, as 0x06's
}

} // namespace

MbtcpGateway::MbtcpGateway(QString device, const LineSettings &line, QObject *parent)
    : TcpBridge(std::move(device), line, parent)
{
    m_limit.setSingleShot(true);
    m_limit.setTimerType(Qt::PreciseTimer);
    connect(&m_limit, &QTimer::timeout, this, &MbtcpGateway::giveUp);
}

void MbtcpGateway::clientChanged()
{
    // With m_asking empty, fromDevice drops what the module still sends for the former client.
    m_in.clear();
    m_waiting.clear();
    m_asking.reset();
    m_reply.clear();
    m_limit.stop();
}

void MbtcpGateway::fromClient(const QByteArray &bytes)
{
    m_in += bytes;
    while (const std::optional<modbus::mbap::Taken> t = modbus::mbap::frameAt(m_in)) {
        if (t->frame.protocol != 0 || t->frame.length < modbus::mbap::kShortestLength ||
            t->frame.length > modbus::mbap::kLongestLength) {
            m_in.clear(); // not Modbus TCP: nothing of it can be framed
            return;
        }
        if (t->frame.partial())
            return;
        m_in.remove(0, t->bytes);
        m_waiting.push_back(t->frame);
    }
    askNext();
}

void MbtcpGateway::askNext()
{
    // Passes over broadcasts, which bring no reply, and stops at the first request that waits for
    // one.
    while (!m_asking && !m_waiting.empty()) {
        modbus::mbap::Frame f = std::move(m_waiting.front());
        m_waiting.pop_front();
        const QByteArray rtu = char(f.unit) + f.pdu;
        toDevice(modbus::withCrc(rtu, quint8(rtu.size() - 1)));
        if (f.unit == modbus::kBroadcast)
            continue;
        m_asking = std::move(f);
        m_reply.clear();
        m_limit.start(kReplyLimit);
    }
}

void MbtcpGateway::fromDevice(const QByteArray &bytes)
{
    if (!m_asking)
        return; // after a broadcast, or too late: nobody asked
    m_reply += bytes;
    const int length = rtuReplyLength(m_reply);
    if (length > 0 && m_reply.size() >= length)
        answer();
}

void MbtcpGateway::answer()
{
    // Bytes beyond the told length are cut off, so a sound 21-byte reply with one byte more still
    // goes through.
    const QByteArray rtu = m_reply.left(rtuReplyLength(m_reply));
    if (!modbus::crcMatches(rtu))
        return; // dropped: the limit ends the request
    m_limit.stop();
    toClient(modbus::mbap::fromRtu(rtu, m_asking->transaction, m_asking->unit));
    m_asking.reset();
    askNext();
}

void MbtcpGateway::giveUp()
{
    m_asking.reset();
    askNext();
}

} // namespace corvane::sim
