// Telnet as far as a serial server's COM port option (RFC 2217) needs it.
#pragma once

#include <QByteArray>
#include <array>
#include <bitset>
#include <initializer_list>
#include <optional>
#include <vector>

// Telnet (RFC 854) as far as a serial server's COM port option (RFC 2217) needs it: the
// bytes of commands and subnegotiations, data with its 0xFF bytes doubled, and the
// negotiation of options. Functions over bytes only.
namespace corvane::telnet {

constexpr quint8 kIac = 255;
constexpr quint8 kDont = 254;
constexpr quint8 kDo = 253;
constexpr quint8 kWont = 252;
constexpr quint8 kWill = 251;
constexpr quint8 kSb = 250;
constexpr quint8 kSe = 240;

constexpr quint8 kBinary = 0;
constexpr quint8 kEcho = 1;
constexpr quint8 kSuppressGoAhead = 3;
constexpr quint8 kComPortOption = 44;

// The COM port option's commands from client to server; the server confirms each with
// the same number plus kServerOffset and the value it has set.
enum class ComPort : quint8 { SetBaudRate = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4 };
constexpr quint8 kServerOffset = 100;
enum class Parity : quint8 { None = 1, Odd = 2, Even = 3, Mark = 4, Space = 5 };
enum class StopSize : quint8 { One = 1, Two = 2, OneAndHalf = 3 };

// Data as it goes over Telnet: each 0xFF doubled.
QByteArray escape(const QByteArray &data);
// IAC verb option, verb one of kWill, kWont, kDo, kDont.
QByteArray command(quint8 verb, quint8 option);
// IAC SB option payload IAC SE, with the payload's 0xFF bytes doubled.
QByteArray subnegotiation(quint8 option, const QByteArray &payload);
// A COM port command: the baud rate in four bytes, most significant first; the others in one.
QByteArray comPortCommand(ComPort c, quint32 value);

// A command among the data a server sent.
struct Event {
    enum class Kind { Option, Subnegotiation, Other };
    Kind kind = Kind::Other;
    quint8 verb = 0;    // kWill, kWont, kDo, kDont, or the command byte of Other
    quint8 option = 0;  // of Option and Subnegotiation
    QByteArray payload; // of Subnegotiation, its 0xFF bytes single again
    bool operator==(const Event &) const = default;
};

// The longest subnegotiation payload kept: RFC 2217's are a few bytes, a server's
// signature text the longest of them.
constexpr int kLongestSubnegotiation = 256;

// Splits what a server sends into data and commands. A command cut between two pieces
// is completed by the next piece. A subnegotiation longer than kLongestSubnegotiation is
// dropped, up to its end, and said to be overlong.
class Decoder
{
public:
    struct Result {
        QByteArray data;
        std::vector<Event> events;
        bool overlong = false; // a subnegotiation went past the bound in these bytes
    };
    Result decode(const QByteArray &bytes);

private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    void keep(char c, Result &r);
    State m_state = State::Data;
    quint8 m_verb = 0;
    QByteArray m_sub; // the option byte, then the payload
    bool m_dropping = false;
};

// The server's confirmation of a COM port command, from its subnegotiation.
struct ComPortReply {
    ComPort command;
    quint32 value;
    bool operator==(const ComPortReply &) const = default;
};
std::optional<ComPortReply> comPortReply(const Event &e);

// Our side of the option negotiation, with RFC 1143's rule that only a change of state is
// answered, so that two ends never loop: the options we take at our end and at the
// server's; every other one is refused.
class Negotiation
{
public:
    enum class State { No, Asked, Yes };
    Negotiation(std::initializer_list<quint8> ours, std::initializer_list<quint8> theirs);

    // Offers an option at our end: the bytes to send; empty if offered already.
    QByteArray offer(quint8 option);
    // The answer to the server's kWill, kWont, kDo or kDont; empty when none is due.
    QByteArray answer(quint8 verb, quint8 option);
    State ours(quint8 option) const { return m_ours[option]; }
    State theirs(quint8 option) const { return m_theirs[option]; }

private:
    std::bitset<256> m_wantOurs, m_wantTheirs;
    std::array<State, 256> m_ours{}, m_theirs{};
};

} // namespace corvane::telnet
