/*
 * Builds Telnet commands as bytes, and splits a server's bytes into data and events. The decoder
 * keeps its state between calls, so one Decoder must see the bytes of one connection in order. Its
 * option events carry the verb and option that Negotiation::answer takes, and its subnegotiation
 * events are what comPortReply reads. Nothing here sends: offer and answer change the stored state
 * at once, so the bytes they return have to go out.
 */
#include "telnet.h"

namespace corvane::telnet {

namespace {
QByteArray byteString(std::initializer_list<quint8> list)
{
    QByteArray b;
    for (quint8 v : list)
        b += char(v);
    return b;
}
} // namespace

QByteArray escape(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    for (char c : data) {
        out += c;
        // Where char is signed, the byte 0xFF is -1 and would not equal kIac without the cast.
        if (quint8(c) == kIac)
            out += c;
    }
    return out;
}

QByteArray command(quint8 verb, quint8 option)
{
    return byteString({kIac, verb, option});
}

QByteArray subnegotiation(quint8 option, const QByteArray &payload)
{
    // Only the payload is escaped: the framing IAC bytes must stay single to be read as commands.
    return byteString({kIac, kSb, option}) + escape(payload) + byteString({kIac, kSe});
}

QByteArray comPortCommand(ComPort c, quint32 value)
{
    QByteArray payload(1, char(c));
    if (c == ComPort::SetBaudRate) {
        // 9600 is 0x00002580 and goes out as 00 00 25 80.
        for (int shift = 24; shift >= 0; shift -= 8)
            payload += char((value >> shift) & 0xFF);
    } else {
        payload += char(value & 0xFF);
    }
    return subnegotiation(kComPortOption, payload);
}

// A byte of a subnegotiation, while it is within the bound.
void Decoder::keep(char c, Result &r)
{
    if (m_dropping)
        return;
    // m_sub also holds the option byte, so it may grow to 257 bytes: the option and 256 of
    // payload.
    if (m_sub.size() <= kLongestSubnegotiation) {
        m_sub += c;
        return;
    }
    // The state stays in the subnegotiation, so the remaining bytes are swallowed up to IAC SE and
    // do not leak into the data.
    m_dropping = true;
    m_sub.clear();
    r.overlong = true;
}

Decoder::Result Decoder::decode(const QByteArray &bytes)
{
    Result r;
    for (char ch : bytes) {
        const quint8 b = quint8(ch);
        switch (m_state) {
        case State::Data:
            if (b == kIac)
                m_state = State::Iac;
            else
                r.data += ch;
            break;
        case State::Iac:
            if (b == kIac) {
                r.data += ch;
                m_state = State::Data;
            } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                m_verb = b;
                m_state = State::Option;
            } else if (b == kSb) {
                m_sub.clear();
                m_dropping = false;
                m_state = State::Sub;
            } else {
                // Any other command is taken as two bytes long, so data resumes right after it.
                r.events.push_back({Event::Kind::Other, b, 0, {}});
                m_state = State::Data;
            }
            break;
        case State::Option:
            r.events.push_back({Event::Kind::Option, m_verb, b, {}});
            m_state = State::Data;
            break;
        case State::Sub:
            if (b == kIac)
                m_state = State::SubIac;
            else
                keep(ch, r);
            break;
        case State::SubIac:
            if (b == kIac) {
                keep(ch, r);
                m_state = State::Sub;
            } else if (b == kSe) {
                // IAC SB IAC SE has no option byte to read, so it gives no event.
                if (!m_sub.isEmpty() && !m_dropping)
                    r.events.push_back(
                        {Event::Kind::Subnegotiation, kSb, quint8(m_sub[0]), m_sub.mid(1)});
                m_sub.clear();
                m_dropping = false;
                m_state = State::Data;
            } else {
                // RFC 854 allows no other command inside; keep the byte, as others do.
                keep(ch, r);
                m_state = State::Sub;
            }
            break;
        }
    }
    return r;
}

std::optional<ComPortReply> comPortReply(const Event &e)
{
    if (e.kind != Event::Kind::Subnegotiation || e.option != kComPortOption || e.payload.isEmpty())
        return std::nullopt;
    // A confirmation 101 becomes 1, SetBaudRate; a code below 100 turns negative and ends in the
    // default case.
    const int code = quint8(e.payload[0]) - kServerOffset;
    const QByteArray value = e.payload.mid(1);
    switch (code) {
    case int(ComPort::SetBaudRate): {
        if (value.size() != 4)
            return std::nullopt;
        quint32 baud = 0;
        // Without the cast a byte such as 0x80 could be sign-extended and overwrite the higher
        // bytes with ones.
        for (char c : value)
            baud = (baud << 8) | quint8(c);
        return ComPortReply{ComPort::SetBaudRate, baud};
    }
    case int(ComPort::SetDataSize):
    case int(ComPort::SetParity):
    case int(ComPort::SetStopSize):
        if (value.size() != 1)
            return std::nullopt;
        return ComPortReply{ComPort(code), quint8(value[0])};
    default:
        return std::nullopt;
    }
}

Negotiation::Negotiation(std::initializer_list<quint8> ours, std::initializer_list<quint8> theirs)
{
    for (quint8 o : ours)
        m_wantOurs.set(o);
    for (quint8 o : theirs)
        m_wantTheirs.set(o);
    m_ours.fill(State::No);
    m_theirs.fill(State::No);
}

QByteArray Negotiation::offer(quint8 option)
{
    // An option that was refused or switched off is back at No and may be offered again.
    if (m_ours[option] != State::No)
        return {};
    m_wantOurs.set(option);
    m_ours[option] = State::Asked;
    return command(kWill, option);
}

QByteArray Negotiation::answer(quint8 verb, quint8 option)
{
    if (verb != kDo && verb != kDont && verb != kWill && verb != kWont)
        return {};
    // DO and DONT are about our end, WILL and WONT about the server's.
    const bool aboutUs = verb == kDo || verb == kDont;
    const bool on = verb == kDo || verb == kWill;
    State &state = aboutUs ? m_ours[option] : m_theirs[option];
    const bool wanted = aboutUs ? m_wantOurs[option] : m_wantTheirs[option];
    const quint8 yes = aboutUs ? kWill : kDo;
    const quint8 no = aboutUs ? kWont : kDont;
    if (on) {
        // The state stays No here, so a repeated request for an unwanted option is refused again.
        if (!wanted)
            return command(no, option);
        const State before = state;
        state = State::Yes;
        // From Asked, the server's DO is itself the reply to our WILL, so nothing is sent; from No
        // it is a new request and gets its answer.
        return before == State::No ? command(yes, option) : QByteArray();
    }
    const State before = state;
    state = State::No;
    // Switching off is confirmed only if the option was on; a refusal of our offer, from Asked,
    // ends quietly.
    return before == State::Yes ? command(no, option) : QByteArray();
}

} // namespace corvane::telnet
