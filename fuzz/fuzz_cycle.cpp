// The poll cycle over a fake line and clock, for every edition and both ends of a request
// (the window's fixed check, the command-line tool's end of reply): byte pieces at any
// time, poll ticks, reply checks, Start/Stop, Write Once, Disconnect and device loss in
// any order. What the cycle reports is judged against what the line carried.
#include "acquisition/acquisition.h"
#include "fakes.h"
#include "modbus/meter.h"
#include "text/edition.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kNsPerMs = 1000000;
constexpr qint64 kTolerance = 1000; // ns: the cycle counts whole nanoseconds a character

void require(bool ok)
{
    if (!ok)
        std::abort();
}

class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    quint8 next() { return m_at < m_size ? m_data[m_at++] : 0; }
    QByteArray bytes(int n)
    {
        QByteArray b;
        for (int i = 0; i < n && !done(); ++i)
            b.append(char(next()));
        return b;
    }
    // An address as typed: mostly digits and blanks, now and then anything.
    QString text()
    {
        static const char typed[] = "0123456789  ";
        const int n = next() % 6;
        QByteArray t;
        for (int i = 0; i < n; ++i) {
            const quint8 c = next();
            t.append(c < 0xE0 ? typed[c % (sizeof(typed) - 1)] : char(c));
        }
        return QString::fromUtf8(t);
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The fake line at one of a few bauds, carrying bytes at it or not; nothing is written to
// it while it is closed.
class FuzzLine : public FakeLine
{
public:
    bool write(const QByteArray &bytes) override
    {
        require(open);
        return FakeLine::write(bytes);
    }
    void openAt(quint8 how)
    {
        static const qint32 bauds[] = {9600, 4800, 19200, 115200};
        open = true;
        paced = how & 1;
        baud = bauds[(how >> 1) % std::size(bauds)];
        flush(); // opening flushes the input
    }
    void close()
    {
        open = false;
        flush();
    }
};

bool isRead(const QByteArray &request)
{
    return request.size() > 1 && quint8(request[1]) == modbus::kReadHoldingRegisters;
}

// When an answer to a request can begin at the earliest, worked out apart from the cycle:
// the request's characters of 10 bits, then 3.5 of them, or 1.75 ms above 19200 baud.
double earliestAnswerNs(int bytes, qint32 baud)
{
    const double character = 10 * 1e9 / baud;
    return bytes * character + (baud > 19200 ? 1.75e6 : 3.5 * character);
}

// The end-of-reply rule from the input's last byte, so that the steps read the same.
ReplyEnd replyEndFrom(quint8 b)
{
    static const std::chrono::milliseconds timeouts[] = {20ms, 50ms, 160ms};
    return ReplyEnd{timeouts[b % std::size(timeouts)], bool(b & 4), b & 8 ? 30ms : 0ms};
}

CycleRules rulesFor(const Edition &edition, const std::optional<ReplyEnd> &replyEnd)
{
    CycleRules rules{edition.pollInterval, edition.trailingByte, replyEnd};
    rules.decodeAlways = replyEnd.has_value(); // as the tool takes them
    return rules;
}

// One edition's cycle driven by the input, with the model of what it must report.
class Run
{
public:
    Run(const Edition &edition, std::optional<ReplyEnd> replyEnd)
        : m_edition(edition), m_replyEnd(replyEnd),
          m_acquisition(
              m_line, rulesFor(edition, replyEnd), [this] { return m_pollText; }, &m_clock)
    {
        m_clock.setMs(1000);
        connectModel();
    }

    void step(Input &in);
    // The program ends: every poll is told, and the counters hold what they came to.
    void end();

private:
    bool endOfReply() const { return m_replyEnd.has_value(); }
    void connectModel();
    void act(Input &in, quint8 what);
    void request(bool write, const QString &text);
    void passMs(qint64 ms);
    void absorb();
    void answer(Input &in);
    QByteArray reply(Input &in, quint8 how);
    void requireState() const;
    void judge(const Poll &p);
    void judgeWindow(const Poll &p) const;
    void judgeEndOfReply(const Poll &p) const;
    void judgeGood(const Poll &p) const;
    void ended(const Poll &p);

    const Edition &m_edition;
    const std::optional<ReplyEnd> m_replyEnd;
    FuzzLine m_line;
    TestClock m_clock;
    QString m_pollText = QStringLiteral("1");
    Acquisition m_acquisition;

    bool m_polling = false;
    bool m_checkPending = false; // the window's check timer
    bool m_pollOpen = false;     // a request went out since the last clear
    bool m_pollChecked = false;  // and its check has run
    qint64 m_handedOverNs = 0;
    // From the line's baud when the request went out: the earliest a reply may begin on a
    // line that paces bytes (window, ms), the earliest an answer may (ns), its wire time.
    qint64 m_replyFromMs = 0;
    qint64 m_earliestNs = 0;
    qint64 m_wireNs = 0;
    std::optional<qint64> m_firstByte; // ms, when the first byte since the request came
    QByteArray m_request;
    // The window: every byte since the last clear. The end of reply: those since the
    // request until its check, with when each came.
    QByteArray m_received;
    std::vector<qint64> m_times;
    bool m_overflowed = false; // more came for a request than the cycle keeps
    std::vector<QByteArray> m_sent;
    size_t m_ended = 0;
    // Bytes the line handed over for an open poll; those after a good reply may be dropped.
    qint64 m_carried = 0;
    qint64 m_mayDrop = 0;
    qint64 m_pollCarried = 0; // since the last clear
    bool m_capped = false;    // a poll had more than the cycle keeps
    qint64 m_replyBytes = 0;  // in the polls told as ended
    std::map<modbus::Cause, int> m_causes;
    std::optional<Acquisition::Refusal> m_refusal;
    int m_refusals = 0;
    std::vector<bool> m_cleared;
};

void Run::connectModel()
{
    QObject::connect(&m_acquisition, &Acquisition::checked, [this](const Poll &p) { judge(p); });
    QObject::connect(&m_acquisition, &Acquisition::refused, [this](Acquisition::Refusal why) {
        ++m_refusals;
        require(m_refusal == why);
    });
    QObject::connect(&m_acquisition, &Acquisition::cleared, [this](bool sendToo) {
        absorb(); // what the line still held belongs to the poll before
        m_cleared.push_back(sendToo);
        m_request.clear();
        m_received.clear();
        m_pollOpen = m_pollChecked = false;
        m_firstByte.reset();
        m_pollCarried = 0;
    });
    QObject::connect(&m_acquisition, &Acquisition::requestSent, [this](const QByteArray &r) {
        m_sent.push_back(r);
        m_request = r;
        m_pollOpen = true;
        m_handedOverNs = m_clock.ns();
        const qint32 baud = m_line.baudRate();
        m_replyFromMs = m_handedOverNs / kNsPerMs +
                        (m_line.pacedAtBaud() && baud > 0 ? r.size() * 10 * 1000 / baud : 0);
        m_earliestNs = m_handedOverNs + qint64(earliestAnswerNs(int(r.size()), baud));
        m_wireNs = qint64(r.size() * 10 * 1e9 / baud);
        m_times.clear();
        m_overflowed = false;
    });
    QObject::connect(&m_acquisition, &Acquisition::pollingChanged,
                     [this](bool on) { require(on == m_acquisition.polling()); });
    QObject::connect(&m_acquisition, &Acquisition::lateReply, [](const Poll &p) {
        require(p.lateBytes > 0 && p.cause() == modbus::Cause::Late);
    });
    QObject::connect(&m_acquisition, &Acquisition::pollEnded, [this](const Poll &p) { ended(p); });
    QObject::connect(&m_acquisition, &Acquisition::lineQuiet, [this] {
        require(endOfReply() && m_pollChecked);
        absorb();
    });
    QObject::connect(&m_line, &Line::bytesArrived, [this] { absorb(); });
}

void Run::step(Input &in)
{
    m_cleared.clear();
    m_refusal.reset();
    m_refusals = 0;
    const size_t sentBefore = m_sent.size();
    act(in, in.next() % 13);
    absorb();
    require(m_refusals == (m_refusal ? 1 : 0));
    // Nothing goes out but the one request the step called for, as it was announced.
    require(m_line.sent.size() == m_sent.size());
    require(m_sent.size() <= sentBefore + 1);
    if (m_sent.size() > sentBefore)
        require(m_line.sent.back() == m_sent.back());
    requireState();
}

void Run::act(Input &in, quint8 what)
{
    switch (what) {
    case 0: // a piece of bytes
        m_line.arrive(in.bytes(in.next() % 32));
        break;
    case 1: // a long run of noise, past the receive buffer's size
        m_line.arrive(QByteArray(in.next() * 8, char(in.next())));
        break;
    case 2: // the module answers the last request, in pieces at their own times
        answer(in);
        break;
    case 3: // the poll timer fires
        if (m_acquisition.pollTimer().isActive())
            request(false, m_pollText);
        break;
    case 4: // the check timer fires, or the end of reply's deadline comes
        if (m_acquisition.checkTimer().isActive()) {
            m_acquisition.check();
            m_checkPending = false;
        } else if (const FineTimer &d = m_acquisition.replyDeadline(); d.isActive()) {
            runUntil(m_acquisition, m_clock, std::max(m_clock.ns(), d.deadline() - m_clock.at(0)));
        }
        break;
    case 5: // Start/Stop
        m_acquisition.togglePolling();
        m_polling = !m_polling;
        break;
    case 6: // Write Once
        request(true, in.text());
        break;
    case 7: // the poll address is edited
        m_pollText = in.text();
        break;
    case 8: // Connect
        if (!m_line.open)
            m_line.openAt(in.next());
        break;
    case 9: // Disconnect
        m_line.close();
        break;
    case 10: // the device goes away; the line signals as it closes
        m_line.close();
        if (in.next() % 4 == 2)
            m_line.signalAgain();
        break;
    case 11: // time passes
        passMs(in.next() * 4);
        break;
    case 12: { // a signal again, or the line hands out only part of what waits
        const quint8 b = in.next();
        if (b & 0x80)
            m_line.takeAtMost = b & 0x1F;
        else if (m_line.open && b % 4 == 2)
            m_line.signalAgain();
        break;
    }
    }
}

// A poll tick, or Write Once with text: the request they must send, or the refusal.
void Run::request(bool write, const QString &text)
{
    using Refusal = Acquisition::Refusal;
    std::optional<QByteArray> mustSend;
    if (!m_line.isOpen())
        m_refusal = Refusal::OpenPortFirst;
    else if (const auto a = modbus::parseAddress(text))
        mustSend = write ? meter::writeAddressRequest(*a) : meter::readRequest(*a);
    else
        m_refusal = write ? Refusal::ParameterError : Refusal::AddressNotSet;
    const size_t before = m_sent.size();
    const qint64 clicked = m_clock.ns();
    write ? m_acquisition.writeAddress(text) : m_acquisition.tick();
    require(m_cleared == std::vector<bool>{write});
    if (m_refusal && !write)
        m_polling = false;
    require(m_sent.size() == before + (mustSend ? 1 : 0));
    if (!mustSend)
        return;
    require(m_sent.back() == *mustSend);
    // The module is given its time to take the address before the check.
    require(!write || m_clock.ns() - clicked >= std::chrono::nanoseconds(kWritePause).count());
    m_checkPending = !endOfReply();
}

// With the end of reply, its timers fire as they fall due; the window's check timer is
// not on this clock, and fires only when the input says.
void Run::passMs(qint64 ms)
{
    const qint64 to = m_clock.ns() + ms * kNsPerMs;
    if (endOfReply())
        runUntil(m_acquisition, m_clock, to);
    else
        m_clock.setNs(to);
}

// The bytes the cycle took from the line since the last look, as its receive text must
// hold them.
void Run::absorb()
{
    const QByteArray bytes = m_line.takeHandedOver();
    if (bytes.isEmpty())
        return;
    if (m_pollOpen) {
        m_carried += bytes.size();
        m_pollCarried += bytes.size();
        m_capped = m_capped || m_pollCarried > kMaxReceivedBytes;
        if (m_pollChecked && m_acquisition.lastPoll().check.good())
            m_mayDrop += bytes.size();
        if (!m_firstByte)
            m_firstByte = m_clock.ns() / kNsPerMs;
    }
    if (!endOfReply()) {
        m_received += bytes.left(kMaxReceivedBytes - m_received.size());
        return;
    }
    if (!m_pollOpen || m_pollChecked)
        return;
    m_received += bytes;
    m_times.resize(size_t(m_received.size()), m_clock.ns());
    m_overflowed = m_overflowed || m_received.size() > kMaxReceivedBytes;
}

void Run::answer(Input &in)
{
    const quint8 how = in.next();
    QByteArray bytes = reply(in, how);
    if (bytes.isEmpty())
        return;
    if (how & 2)
        bytes.append(char(in.next())); // a byte of line noise after it
    if (how & 4)
        bytes[in.next() % bytes.size()] ^= char(1 << (in.next() % 8));
    while (!bytes.isEmpty()) {
        const int n = 1 + in.next() % bytes.size();
        m_line.arrive(bytes.left(n));
        bytes.remove(0, n);
        passMs(in.next() % 64);
    }
}

// A sound frame of any content, at a length some reply has or at any length; or the
// module's answer to the last request.
QByteArray Run::reply(Input &in, quint8 how)
{
    QByteArray reply;
    if (how & 8) {
        static const int lengths[] = {modbus::kExceptionLength, meter::kShortReadLength, 8,
                                      modbus::responseLength(meter::readRequest(1))};
        const quint8 n = in.next();
        const int length = n & 0x80 ? n % 24 : lengths[n % std::size(lengths)];
        // Its address and function: zero, the last request's, with the exception bit, or
        // any byte.
        const QByteArray last =
            m_line.sent.empty() ? QByteArray(2, '\0') : m_line.sent.back().left(2);
        for (int i = 0; i < qMin(length - 2, 2); ++i) {
            switch (in.next() % 4) {
            case 0:
                reply.append('\0');
                break;
            case 1:
                reply.append(last[i]);
                break;
            case 2:
                reply.append(char(last[i] | modbus::kExceptionBit));
                break;
            default:
                reply.append(char(in.next()));
            }
        }
        reply += in.bytes(length - 2 - int(reply.size()));
        return modbus::withCrc(reply, quint8(reply.size() - 1));
    }
    if (m_line.sent.empty())
        return {};
    const QByteArray request = m_line.sent.back();
    if (!isRead(request))
        return request;
    quint16 registers[meter::kRegisterCount];
    for (quint16 &r : registers)
        r = quint16(in.next() << 8 | in.next());
    const int count = how & 1 ? meter::kVoltageRegister + 1 : meter::kRegisterCount;
    return meter::readReply(quint8(request[0]), registers, count);
}

void Run::requireState() const
{
    require(m_acquisition.polling() == m_polling);
    require(m_acquisition.pollTimer().isActive() == m_polling);
    require(m_acquisition.checkTimer().isActive() == m_checkPending);
    require(m_acquisition.sent() == m_request);
    require(m_acquisition.received().size() <= kMaxReceivedBytes);
    if (!endOfReply()) {
        require(m_acquisition.received() == m_received);
        return;
    }
    // A deadline while a request awaits its reply; the quiet line's time only after it.
    const bool receiving = m_pollOpen && !m_pollChecked;
    require(m_acquisition.replyDeadline().isActive() == receiving);
    require(!m_acquisition.quietTimer().isActive() || (m_pollOpen && m_pollChecked));
}

void Run::judge(const Poll &p)
{
    absorb();
    require(p.request == m_request);
    if (endOfReply()) {
        require(m_pollOpen && !m_pollChecked); // one check a request, and only its own
        judgeEndOfReply(p);
    } else {
        judgeWindow(p);
    }
    if (m_pollOpen)
        m_pollChecked = true;
    if (p.check.good())
        judgeGood(p);
    const bool reads =
        p.check.good() && isRead(m_request) && (m_acquisition.polling() || endOfReply());
    require(p.decoded == reads);
    if (reads) {
        const meter::Readings r = meter::decode(m_request, p.answer());
        require(p.readings.voltage == r.voltage && p.readings.current == r.current &&
                p.readings.temperature == r.temperature);
        require(p.readings.voltage == quint16(quint8(p.answer()[3]) << 8 | quint8(p.answer()[4])));
    } else {
        require(!p.readings.voltage && !p.readings.current && !p.readings.temperature);
    }
}

// Bytes before the request could have reached the module answer an earlier one: the
// request's own check calls them a late reply, and no check calls them good.
void Run::judgeWindow(const Poll &p) const
{
    require(p.reply == m_received);
    const bool early = m_pollOpen && m_firstByte && *m_firstByte < m_replyFromMs;
    if (early && !m_pollChecked)
        require(p.check.cause == modbus::Cause::Late && p.cause() == modbus::Cause::Late);
    require(!(early && p.check.good()));
}

// What the check judged is the end of what came since the request: bytes at the front may
// have gone to an earlier request as its late reply. A good answer began no sooner than
// an answer could have; a check that found no whole answer came no sooner than the
// time-out.
void Run::judgeEndOfReply(const Poll &p) const
{
    const QByteArray answer = p.answer();
    if (!m_overflowed) {
        require(m_received.endsWith(answer));
        if (p.check.good()) {
            const qint64 began = m_times[size_t(m_received.size() - answer.size())];
            require(began + kTolerance >= m_earliestNs);
        }
    }
    using modbus::Cause;
    const Cause c = p.check.cause;
    if (c == Cause::Good || c == Cause::Exception || c == Cause::Late)
        return;
    const qint64 wire = m_replyEnd->toFirstByte ? m_wireNs : 0;
    const qint64 timeout = std::chrono::nanoseconds(m_replyEnd->timeout).count();
    require(m_clock.ns() + kTolerance >= m_handedOverNs + wire + timeout);
}

// For a request sent since the last clear, a reply that the protocol's check accepts for
// it: the request's address and function, at a length the module answers with.
void Run::judgeGood(const Poll &p) const
{
    const QByteArray answer = p.answer();
    require(!m_request.isEmpty());
    require(modbus::checkReply(m_request, answer, meter::replyRule(m_edition.trailingByte)).good());
    const int n = int(answer.size());
    require(answer.left(2) == m_request.left(2));
    const int full = modbus::responseLength(m_request);
    const bool trailing = m_edition.trailingByte && isRead(m_request) && n == full + 1;
    require(n == full || trailing || (isRead(m_request) && n == meter::kShortReadLength));
    // A read reply's byte count is its frame's length less 5.
    require(!isRead(m_request) || quint8(answer[2]) == (trailing ? full : n) - 5);
}

// Each request's poll is told once, in the order of the requests.
void Run::ended(const Poll &p)
{
    require(m_ended < m_sent.size());
    require(p.request == m_sent[m_ended]);
    ++m_ended;
    ++m_causes[p.cause()];
    m_replyBytes += p.reply.size();
}

void Run::end()
{
    m_acquisition.stop();
    absorb();
    require(m_ended == m_sent.size());
    require(!m_acquisition.pollTimer().isActive() && !m_acquisition.checkTimer().isActive());
    require(!m_acquisition.replyDeadline().isActive() && !m_acquisition.quietTimer().isActive());
    // The counters hold every poll once, at its outcome as told.
    const Counters &counted = m_acquisition.counters();
    require(counted.requests == int(m_sent.size()));
    for (const auto &[cause, n] : counted.outcomes) {
        const auto told = m_causes.find(cause);
        require(n == (told == m_causes.end() ? 0 : told->second));
    }
    for (const auto &[cause, n] : m_causes)
        require(counted.outcomes.count(cause) == 1);
    // No byte made up or told twice; none lost but after a good reply, or past a full buffer.
    require(m_replyBytes <= m_carried);
    if (!m_capped)
        require(m_replyBytes >= m_carried - m_mayDrop);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // QTimer needs the application object; its event loop never runs here.
    static int argc = 1;
    static char name[] = "fuzz_cycle";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ReplyEnd replyEnd = replyEndFrom(size > 0 ? data[size - 1] : 0);
    for (const Edition *edition : editions()) {
        for (const std::optional<ReplyEnd> &end :
             {std::optional<ReplyEnd>(), std::optional(replyEnd)}) {
            Input in(data, size);
            Run run(*edition, end);
            for (int steps = 0; !in.done() && steps < 4096; ++steps)
                run.step(in);
            run.end();
        }
    }
    return 0;
}
