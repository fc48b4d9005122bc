// A bus another master drives, as heard: each request paired with what came for it and
// judged with the poll cycle's causes, a second master or a collision named.
#pragma once

#include "acquisition/poll.h"
#include "modbus/framer.h"

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace corvane {

enum class BusEvent {
    None,
    SecondMaster, // a request before the one waiting could have been answered
    // Noise in the place of a reply: longer than it, or as long on the wire with bytes lost.
    Collision,
    Broadcast, // a request to address 0, which nothing answers
    Unasked,   // a reply whose request was not heard
};

// A frame or a run of noise, with its times on the listener's clock (nanoseconds) and the
// wall time, UTC, of its first byte.
struct HeardPiece {
    modbus::PieceKind kind = modbus::PieceKind::Noise;
    QByteArray bytes;
    qint64 beginNs = 0, endNs = 0;
    QDateTime wall;
    qint64 wallUs = 0; // the same, in microseconds since 1970
};

// One exchange heard. poll holds the request, what came for it, the check with its cause,
// the reply's times after the request's end and the module's readings when it read them.
struct Heard {
    Poll poll;
    BusEvent event = BusEvent::None;
    quint16 first = 0;           // the first register or bit the request names
    std::vector<quint16> values; // of a sound read reply: its registers or bits
};

struct JudgeRules {
    qint32 baud = 9600;
    int bits = 10;
    // A reply that ends later than this after its request is late; one that has not come by
    // twice this is none.
    std::chrono::milliseconds timeout{160};
};

// Frames, noise and silence in, the exchanges judged out.
class BusJudge
{
public:
    explicit BusJudge(const JudgeRules &rules) : m_rules(rules) {}

    void piece(const HeardPiece &p);
    // Nothing heard until ns: a request waiting longer than its time-out had no reply.
    void quiet(qint64 ns);
    // Listening ends: the request waiting is told as it stands.
    void finish();
    // The exchanges judged since the last take, in the order of their requests.
    std::vector<Heard> take() { return std::exchange(m_out, {}); }
    // When a request waiting will have had no reply, if one waits.
    std::optional<qint64> deadline() const;

    struct Tally {
        int frames = 0;
        int noiseRuns = 0;
        int noiseBytes = 0;
        std::map<BusEvent, int> events;
        Counters counters;
    };
    const Tally &tally() const { return m_tally; }

private:
    void request(const HeardPiece &p);
    void reply(const HeardPiece &p);
    void close(const HeardPiece *answer, BusEvent event);
    void tell(Heard h);

    JudgeRules m_rules;
    std::optional<HeardPiece> m_request;
    QByteArray m_noise; // heard after the request waiting, in the place of its reply
    std::optional<qint64> m_noiseBegin;
    qint64 m_noiseEnd = 0;
    std::vector<Heard> m_out;
    Tally m_tally;
};

// The word of an event, as a log would write it: second-master, collision, broadcast,
// unasked; empty for none.
QString busEventKeyword(BusEvent event);

// The check of a sound reply frame against the request it follows.
modbus::ReplyCheck judgeReply(const QByteArray &request, const QByteArray &reply);
// The registers, or bits, a sound read reply carries.
std::vector<quint16> replyValues(const QByteArray &request, const QByteArray &reply);

} // namespace corvane
