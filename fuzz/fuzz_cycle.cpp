// The poll cycle over a fake line and clock, for every edition: byte pieces at any time,
// poll ticks, reply checks, Start/Stop, Write Once, Disconnect and device loss in any
// order. What the cycle reports is judged against what the line carried.
#include "acquisition/acquisition.h"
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

class FakeLine : public Line
{
public:
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray &bytes) override
    {
        require(m_open);
        m_sent.push_back(bytes);
        return true;
    }
    QByteArray take() override
    {
        if (!m_open)
            return {};
        const QByteArray out = m_inputLen > 0 ? m_waiting.left(m_inputLen) : m_waiting;
        m_waiting.remove(0, out.size());
        m_handedOut += out;
        return out;
    }

    qint32 baudRate() const override { return m_open ? m_baud : 0; }
    bool pacedAtBaud() const override { return m_open && m_paced; }

    // At one of a few bauds, carrying bytes at it or not.
    void open(quint8 how)
    {
        static const qint32 bauds[] = {9600, 4800, 19200, 115200};
        m_open = true;
        m_paced = how & 1;
        m_baud = bauds[(how >> 1) % std::size(bauds)];
        m_waiting.clear(); // opening flushes the input
    }
    void close()
    {
        m_open = false;
        m_waiting.clear();
    }
    void arrive(const QByteArray &bytes)
    {
        if (!m_open)
            return;
        m_waiting += bytes;
        emit bytesArrived();
    }
    // A signal with no new bytes, as a line that gathered them may give.
    void signalAgain() { emit bytesArrived(); }
    void setInputLen(int n) { m_inputLen = n; }

    const std::vector<QByteArray> &sent() const { return m_sent; }
    // What take() handed out since the last call.
    QByteArray takeHandedOut() { return std::exchange(m_handedOut, {}); }

private:
    bool m_open = false;
    bool m_paced = false;
    qint32 m_baud = 9600;
    QByteArray m_waiting;
    QByteArray m_handedOut;
    int m_inputLen = 0;
    std::vector<QByteArray> m_sent;
};

class FakeClock : public Clock
{
public:
    qint64 msecs() const override { return m_now; }
    void pause(std::chrono::milliseconds ms) const override { m_now += ms.count(); }
    void advance(qint64 ms) { m_now += ms; }

private:
    mutable qint64 m_now = 1000;
};

bool isRead(const QByteArray &request)
{
    return request.size() > 1 && quint8(request[1]) == modbus::kReadHoldingRegisters;
}

// One edition's cycle driven by the input, with the model of what it must report.
class Run
{
public:
    explicit Run(const Edition &edition)
        : m_edition(edition), m_acquisition(
                                  m_line, CycleRules{edition.pollInterval, edition.trailingByte},
                                  [this] { return m_pollText; }, &m_clock)
    {
        QObject::connect(&m_acquisition, &Acquisition::checked, [this](const Poll &p) {
            ++m_checks;
            judge(p);
        });
        QObject::connect(&m_acquisition, &Acquisition::refused,
                         [this](Acquisition::Refusal why) { m_refusals.push_back(why); });
        QObject::connect(&m_acquisition, &Acquisition::cleared,
                         [this](bool sendToo) { m_cleared.push_back(sendToo); });
        QObject::connect(&m_acquisition, &Acquisition::requestSent,
                         [this](const QByteArray &r) { m_announced.push_back(r); });
        QObject::connect(&m_acquisition, &Acquisition::pollingChanged,
                         [this](bool on) { require(on == m_acquisition.polling()); });
        QObject::connect(&m_line, &Line::bytesArrived, [this] { take(); });
    }

    void step(Input &in)
    {
        m_refusals.clear();
        m_cleared.clear();
        m_announced.clear();
        const size_t sentBefore = m_line.sent().size();
        std::optional<QByteArray> mustSend;
        std::optional<Acquisition::Refusal> mustRefuse;
        qint64 handedOver = 0;
        switch (in.next() % 13) {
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
            if (!m_acquisition.pollTimer().isActive())
                break;
            clearModel();
            handedOver = m_clock.msecs();
            if (!m_line.isOpen())
                mustRefuse = Acquisition::Refusal::OpenPortFirst;
            else if (const auto a = modbus::parseAddress(m_pollText))
                mustSend = meter::readRequest(*a);
            else
                mustRefuse = Acquisition::Refusal::AddressNotSet;
            m_acquisition.tick();
            require(m_cleared == std::vector<bool>{false});
            if (mustRefuse)
                m_polling = false;
            break;
        case 4: { // the check timer fires
            if (!m_acquisition.checkTimer().isActive())
                break;
            const int before = m_checks;
            m_acquisition.check();
            require(m_checks == before + 1);
            m_checkPending = false;
            break;
        }
        case 5: // Start/Stop
            m_acquisition.togglePolling();
            m_polling = !m_polling;
            break;
        case 6: { // Write Once
            const QString text = in.text();
            clearModel();
            if (!m_line.isOpen())
                mustRefuse = Acquisition::Refusal::OpenPortFirst;
            else if (const auto a = modbus::parseAddress(text))
                mustSend = meter::writeAddressRequest(*a);
            else
                mustRefuse = Acquisition::Refusal::ParameterError;
            const qint64 before = handedOver = m_clock.msecs();
            m_acquisition.writeAddress(text);
            require(m_cleared == std::vector<bool>{true});
            // The module is given its time to take the address before the check.
            require(!mustSend || m_clock.msecs() - before >= kWritePause.count());
            break;
        }
        case 7: // the poll address is edited
            m_pollText = in.text();
            break;
        case 8: // Connect
            if (!m_line.isOpen())
                m_line.open(in.next());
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
            m_clock.advance(in.next() * 4);
            break;
        case 12: { // a signal again, or the line hands out only part of what waits
            const quint8 b = in.next();
            if (b & 0x80)
                m_line.setInputLen(b & 0x1F);
            else if (m_line.isOpen() && b % 4 == 2)
                m_line.signalAgain();
            break;
        }
        }

        require(m_refusals.size() == (mustRefuse ? 1u : 0u));
        if (mustRefuse)
            require(m_refusals.front() == *mustRefuse);
        // Nothing goes out but the one request the step called for.
        require(m_line.sent().size() == sentBefore + (mustSend ? 1 : 0));
        require(m_announced.size() == (mustSend ? 1u : 0u));
        if (mustSend) {
            require(m_line.sent().back() == *mustSend);
            require(m_announced.front() == *mustSend);
            m_request = *mustSend;
            m_checkPending = true;
            m_pollOpen = true;
            // The earliest a reply can begin: on a line that paces bytes, after the request's
            // 10 bits a byte; on any other, at once.
            const qint32 baud = m_line.baudRate();
            m_replyFrom = handedOver + (m_line.pacedAtBaud() && baud > 0
                                            ? qint64(mustSend->size()) * 10 * 1000 / baud
                                            : 0);
        }
        require(m_acquisition.polling() == m_polling);
        require(m_acquisition.pollTimer().isActive() == m_polling);
        require(m_acquisition.checkTimer().isActive() == m_checkPending);
        require(m_acquisition.sent() == m_request);
        require(m_acquisition.received() == m_received);
        require(m_acquisition.received().size() <= kMaxReceivedBytes);
    }

private:
    void clearModel()
    {
        m_request.clear();
        m_received.clear();
        m_pollOpen = m_pollChecked = false;
        m_firstByte.reset();
    }

    // The bytes the cycle took from the line, as its receive text must hold them.
    void take()
    {
        const QByteArray bytes = m_line.takeHandedOut();
        m_received += bytes.left(kMaxReceivedBytes - m_received.size());
        if (!bytes.isEmpty() && m_pollOpen && !m_firstByte)
            m_firstByte = m_clock.msecs();
    }

    void answer(Input &in)
    {
        const quint8 how = in.next();
        QByteArray reply;
        if (how & 8) {
            // A sound frame of any content, at a length some reply has or at any length.
            static const int lengths[] = {modbus::kExceptionLength, meter::kShortReadLength, 8,
                                          modbus::responseLength(meter::readRequest(1))};
            const quint8 n = in.next();
            const int length = n & 0x80 ? n % 24 : lengths[n % std::size(lengths)];
            // Its address and function: zero, the last request's, with the exception bit,
            // or any byte.
            const QByteArray last =
                m_line.sent().empty() ? QByteArray(2, '\0') : m_line.sent().back().left(2);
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
            reply = modbus::Add_CRC(reply, quint8(reply.size() - 1));
        } else if (m_line.sent().empty()) {
            return;
        } else if (const QByteArray request = m_line.sent().back(); isRead(request)) {
            quint16 registers[meter::kRegisterCount];
            for (quint16 &r : registers)
                r = quint16(in.next() << 8 | in.next());
            const int count = how & 1 ? meter::kVoltageRegister + 1 : meter::kRegisterCount;
            reply = meter::readReply(quint8(request[0]), registers, count);
        } else {
            reply = request;
        }
        if (how & 2)
            reply.append(char(in.next())); // a byte of line noise after it
        if (how & 4)
            reply[in.next() % reply.size()] ^= char(1 << (in.next() % 8));
        while (!reply.isEmpty()) {
            const int n = 1 + in.next() % reply.size();
            m_line.arrive(reply.left(n));
            reply.remove(0, n);
            m_clock.advance(in.next() % 64);
        }
    }

    void judge(const Poll &p)
    {
        require(p.request == m_request);
        require(p.reply == m_received);
        // Bytes before the request could have reached the module answer an earlier one: the
        // request's own check calls them a late reply, and no check calls them good.
        const bool early = m_firstByte && *m_firstByte < m_replyFrom;
        if (early && m_pollOpen && !m_pollChecked)
            require(p.check.cause == modbus::Cause::Late && p.cause() == modbus::Cause::Late);
        require(!(early && p.check.good()));
        if (m_pollOpen)
            m_pollChecked = true;
        if (p.check.good()) {
            // For a request sent since the last clear, and a reply that the protocol's
            // check accepts for it.
            require(!m_request.isEmpty());
            require(
                modbus::checkReply(m_request, m_received, meter::replyRule(m_edition.trailingByte))
                    .good());
            // The request's address and function, at a length the module answers with.
            const int n = int(m_received.size());
            require(m_received.left(2) == m_request.left(2));
            const int full = modbus::responseLength(m_request);
            const bool trailing = m_edition.trailingByte && isRead(m_request) && n == full + 1;
            require(n == full || trailing || (isRead(m_request) && n == meter::kShortReadLength));
            // A read reply's byte count is its frame's length less 5.
            require(!isRead(m_request) || quint8(m_received[2]) == (trailing ? full : n) - 5);
        }
        const bool reads = p.check.good() && isRead(m_request) && m_acquisition.polling();
        require(p.decoded == reads);
        if (reads) {
            const meter::Readings r = meter::decode(m_request, m_received);
            require(p.readings.voltage == r.voltage && p.readings.current == r.current &&
                    p.readings.temperature == r.temperature);
            require(p.readings.voltage ==
                    quint16(quint8(m_received[3]) << 8 | quint8(m_received[4])));
        } else {
            require(!p.readings.voltage && !p.readings.current && !p.readings.temperature);
        }
    }

    const Edition &m_edition;
    FakeLine m_line;
    FakeClock m_clock;
    QString m_pollText = QStringLiteral("1");
    Acquisition m_acquisition;

    bool m_polling = false;
    bool m_checkPending = false;
    bool m_pollOpen = false;    // a request went out since the last clear
    bool m_pollChecked = false; // and its check has run
    qint64 m_replyFrom = 0;
    std::optional<qint64> m_firstByte; // when the first byte since the request came
    QByteArray m_request;
    QByteArray m_received;
    int m_checks = 0;
    std::vector<Acquisition::Refusal> m_refusals;
    std::vector<bool> m_cleared;
    std::vector<QByteArray> m_announced;
};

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
    for (const Edition *edition : editions()) {
        Input in(data, size);
        Run run(*edition);
        for (int steps = 0; !in.done() && steps < 4096; ++steps)
            run.step(in);
    }
    return 0;
}
