#include "mbtcpline.h"

namespace corvane {

using modbus::mbap::Frame;

MbtcpLine::MbtcpLine(QObject *parent) : NetworkLine(parent)
{
    setPaced(false);
}

bool MbtcpLine::open(const QString &device, const LineSettings &settings)
{
    if (m_rs485)
        return fail(LinkError::Reason::Other, device,
                    QStringLiteral("RS-485 mode refused: the gateway drives its bus's direction, "
                                   "not this program"));
    const std::optional<NetworkAddress> address = parseNetworkAddress(device);
    if (!address || address->protocol != NetworkAddress::Protocol::ModbusTcp)
        return fail(LinkError::Reason::NoSuchPort, device,
                    QStringLiteral("not mbtcp://HOST[:PORT][/UNIT] (HOST a name, an IPv4 "
                                   "address or [an IPv6 one], UNIT 0 to 255)"));
    open(*address, settings);
    m_unit = address->unit;
    m_path = device;
    m_error.reset();
    return true;
}

void MbtcpLine::close()
{
    NetworkLine::close();
    m_sent.clear();
    m_stream.clear();
    m_rtu.clear();
    m_handedPart = 0;
    m_framing = {};
}

bool MbtcpLine::write(const QByteArray &bytes)
{
    if (bytes.size() < 4)
        return false;
    const quint16 transaction = m_next++;
    m_sent.push_back({transaction, quint8(bytes[0])});
    if (m_sent.size() > size_t(kRemembered))
        m_sent.pop_front();
    m_framing = {};
    m_request = bytes;
    return NetworkLine::write(modbus::mbap::fromRtu(bytes, transaction, m_unit));
}

QByteArray MbtcpLine::take()
{
    m_stream += NetworkLine::take();
    unframe(false);
    return std::exchange(m_rtu, {});
}

QByteArray MbtcpLine::takeAll()
{
    m_stream += NetworkLine::takeAll();
    unframe(true);
    return std::exchange(m_rtu, {});
}

// Whole frames are taken; a partial one waits, and for the check (all) its part so far is
// handed over when it answers the last request.
void MbtcpLine::unframe(bool all)
{
    using namespace modbus::mbap;
    if (all && m_stream.size() < kHeaderLength && rtuAnswer()) {
        fault(modbus::Cause::RtuReply); // an RTU exception is shorter than a header
        m_stream.clear();
        return;
    }
    while (const std::optional<Taken> t = frameAt(m_stream)) {
        const Frame &f = t->frame;
        if (!looksLikeMbap(m_stream) && rtuAnswer()) {
            fault(modbus::Cause::RtuReply);
            m_stream.clear();
            m_handedPart = 0;
            return;
        }
        if (f.length < kShortestLength || f.length > kLongestLength) {
            // Where the next frame begins is lost with it.
            fault(modbus::Cause::FrameLength);
            m_stream.clear();
            m_handedPart = 0;
            return;
        }
        if (f.partial()) {
            if (all)
                handOverPart(f);
            return;
        }
        m_stream.remove(0, t->bytes);
        if (!takeFrame(f, std::exchange(m_handedPart, 0))) {
            // What follows a frame that cannot be trusted cannot be either.
            m_stream.clear();
            return;
        }
    }
}

void MbtcpLine::handOverPart(const Frame &f)
{
    const std::optional<int> own = modbus::mbap::pduLength(f.pdu);
    if (own && *own <= f.pdu.size()) {
        // Its PDU is whole, yet the header wants more: the length is wrong.
        fault(modbus::Cause::FrameLength);
        m_stream.clear();
        m_handedPart = 0;
        return;
    }
    const Sent *sent = sentFor(f.transaction);
    if (f.protocol != 0 || !sent || sent != &m_sent.back())
        return;
    const QByteArray rtu = f.toRtu(addressOf(f, *sent));
    m_rtu += rtu.mid(m_handedPart);
    m_handedPart = int(rtu.size());
}

bool MbtcpLine::takeFrame(const Frame &f, int handed)
{
    if (f.protocol != 0)
        return fault(modbus::Cause::OtherProtocol);
    if (f.lengthDisagrees())
        return fault(modbus::Cause::FrameLength);
    const Sent *sent = sentFor(f.transaction);
    if (!sent)
        return fault(modbus::Cause::UnknownTransaction);
    const QByteArray rtu = f.toRtu(addressOf(f, *sent));
    if (sent == &m_sent.back())
        m_rtu += rtu.mid(handed);
    else
        m_framing.lateBytes += int(rtu.size());
    return true;
}

// Bytes at the front that begin as the RTU answer to the last request: a line that passes
// bytes through.
bool MbtcpLine::rtuAnswer() const
{
    return m_handedPart == 0 && modbus::mbap::beginsRtuAnswer(m_stream, m_request);
}

bool MbtcpLine::fault(modbus::Cause cause)
{
    if (m_framing.fault == modbus::Cause::Good)
        m_framing.fault = cause;
    return false;
}

const MbtcpLine::Sent *MbtcpLine::sentFor(quint16 transaction) const
{
    for (auto it = m_sent.rbegin(); it != m_sent.rend(); ++it) {
        if (it->transaction == transaction)
            return &*it;
    }
    return nullptr;
}

// A gateway that wants its own unit id answers with it: the reply is the address's then.
quint8 MbtcpLine::addressOf(const Frame &f, const Sent &sent) const
{
    return m_unit && f.unit == *m_unit ? sent.address : f.unit;
}

} // namespace corvane
