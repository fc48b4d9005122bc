// The poll cycle and the slave address change: requests, what came back for each, and why.
#include "acquisition.h"

#include "modbus/echo.h"

namespace corvane {

Acquisition::Acquisition(Line &line, const CycleRules &rules, std::function<QString()> pollAddress,
                         const Clock *clock, QObject *parent)
    : QObject(parent), m_line(line), m_rules(rules), m_pollAddress(std::move(pollAddress)),
      m_clock(clock ? *clock : m_ownClock)
{
    m_checkTimer.setObjectName(QStringLiteral("checkTimer"));
    m_pollTimer.setObjectName(QStringLiteral("pollTimer"));
    m_checkTimer.setSingleShot(true);
    m_checkTimer.setTimerType(Qt::PreciseTimer);
    m_checkTimer.setInterval(kCheckInterval);
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    m_pollTimer.setInterval(rules.pollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &Acquisition::tick);
    connect(&m_checkTimer, &QTimer::timeout, this, &Acquisition::check);
    connect(&m_line, &Line::bytesArrived, this, &Acquisition::bytesArrived);
}

void Acquisition::setPolling(bool on)
{
    if (on)
        m_pollTimer.start();
    else
        m_pollTimer.stop();
    m_polling = on;
    emit pollingChanged(on);
}

void Acquisition::togglePolling()
{
    setPolling(!m_polling);
}

void Acquisition::clear()
{
    // Bytes the line holds back came before the next request: the last one's.
    m_line.gather();
    endPoll();
    m_sent.clear();
    m_received.clear();
}

void Acquisition::endPoll()
{
    if (!m_open)
        return;
    if (!m_checked) {
        // Ended before its check (the program's end): judged as it stands.
        m_current = judged(m_current);
        ++m_counters.outcomes[m_current.check.cause];
    }
    m_open = false;
    m_earlier =
        Earlier{m_current.request, m_current.answer(), m_requestEnd,
                m_current.check.good() || m_current.check.cause == modbus::Cause::Exception};
    emit pollEnded(m_current);
}

void Acquisition::finish()
{
    endPoll();
}

modbus::ReplyCheck Acquisition::replyCheck(const QByteArray &request, const QByteArray &reply) const
{
    return modbus::checkReply(request, reply, meter::replyRule(m_rules.trailingByte));
}

// The poll with the check of what came so far: a late reply when the bytes answer an
// earlier request.
Poll Acquisition::judged(Poll poll) const
{
    poll.request = m_sent;
    poll.reply = m_received;
    poll.echoBytes = echoBytes();
    poll.check = replyCheck(m_sent, poll.answer());
    // On a line not known to echo, an echo comes back before the request could have reached
    // the module: it is named as what it is, not as a late reply.
    if (!m_echo && !poll.check.good() && modbus::looksLikeAdapterEcho(m_sent, m_received)) {
        poll.check.cause = modbus::Cause::AdapterEcho;
        return poll;
    }
    if (answersEarlier(poll)) {
        poll.check.cause = modbus::Cause::Late;
        poll.lateBytes = int(m_received.size());
        poll.lateAfter =
            m_earlier ? std::optional<qint64>(*poll.firstByte + m_requestEnd - m_earlier->end)
                      : std::nullopt;
    }
    return poll;
}

bool Acquisition::answersEarlier(const Poll &poll) const
{
    if (!m_open || !poll.firstByte)
        return false;
    // Before the request could have reached the module.
    if (*poll.firstByte < 0)
        return true;
    // A request that had no answer is answered first: its answer, or the rest of it, comes
    // ahead of this poll's bytes, unless those answer this request too (as one like it is
    // answered alike).
    if (!m_earlier || m_earlier->answered)
        return false;
    const auto answer = [this](const QByteArray &request, const QByteArray &bytes) {
        const modbus::Cause c = replyCheck(request, bytes).cause;
        return c == modbus::Cause::Good || c == modbus::Cause::Exception;
    };
    const QByteArray &had = m_earlier->reply;
    const QByteArray received = poll.answer();
    std::vector<int> lengths = meter::replyRule(m_rules.trailingByte).alsoAccepted;
    lengths.push_back(modbus::responseLength(m_earlier->request));
    lengths.push_back(modbus::kExceptionLength);
    for (int n : lengths) {
        const int own = n - int(had.size()); // of those bytes, this poll's
        if (own <= 0 || received.size() < own)
            continue;
        const QByteArray ours = received.left(own);
        if (answer(m_earlier->request, had + ours) && !answer(m_sent, ours))
            return true;
    }
    return false;
}

qint64 Acquisition::sinceRequestEnd() const
{
    return m_clock.msecs() - m_requestEnd;
}

int Acquisition::echoBytes() const
{
    return m_echo ? modbus::echoLength(m_sent, m_received) : 0;
}

void Acquisition::send(const QByteArray &request)
{
    const qint64 handedOver = m_clock.msecs();
    m_sent = request;
    emit requestSent(request);
    m_current = Poll{};
    m_current.request = request;
    m_current.sent = QDateTime::currentDateTimeUtc();
    m_open = true;
    m_checked = false;
    m_paused.reset();
    ++m_counters.requests;
    // The last bit leaves one character time per byte later, on a line that paces bytes;
    // taken as 10 bits, the least a byte takes, so that no real answer counts as early.
    const qint32 baud = m_line.baudRate();
    m_requestEnd =
        handedOver +
        (m_line.pacedAtBaud() && baud > 0 ? request.size() * kMinBitsPerByte * 1000 / baud : 0);
    m_line.expectReply(modbus::responseLength(request) + echoExpected());
    m_line.write(request);
}

// The pause holds the thread, so the arrival signal waits for its end: the line is looked
// at meanwhile, so that a reply's time is the module's, not the pause's.
void Acquisition::pauseNotingArrivals()
{
    const qint64 before = m_line.bytesWaiting();
    if (before < 0) {
        m_clock.pause(kWritePause);
        return;
    }
    const qint64 start = sinceRequestEnd();
    // On a line that echoes, the reply's bytes are those after the echo.
    const qint64 echo = echoExpected();
    if (before > echo)
        m_paused = PauseArrivals{start, start, before};
    // The clock counts whole milliseconds: one more makes the pause no shorter than asked.
    const qint64 end = m_clock.msecs() + (kWritePause + kPauseStep).count();
    qint64 seen = before;
    for (int step = 0; step <= kWritePause / kPauseStep; ++step) {
        const qint64 now = m_clock.msecs();
        if (now >= end)
            break;
        m_clock.pause(std::min(kPauseStep, std::chrono::milliseconds(end - now)));
        const qint64 waiting = m_line.bytesWaiting();
        if (waiting <= seen)
            continue;
        seen = waiting;
        if (waiting <= echo)
            continue;
        const qint64 at = sinceRequestEnd();
        if (!m_paused)
            m_paused = PauseArrivals{at, at, 0};
        m_paused->last = at;
        m_paused->bytes = waiting;
    }
}

void Acquisition::tick()
{
    clear();
    emit cleared(false);
    std::optional<Refusal> refusal;
    const std::optional<quint8> address = modbus::parseAddress(m_pollAddress());
    if (!m_line.isOpen())
        refusal = Refusal::OpenPortFirst;
    else if (!address)
        refusal = Refusal::AddressNotSet;
    if (refusal) {
        setPolling(false);
        emit refused(*refusal);
        return;
    }
    send(meter::readRequest(*address));
    if (!m_checkTimer.isActive())
        m_checkTimer.start();
}

void Acquisition::bytesArrived()
{
    const QByteArray bytes = m_line.take();
    const qsizetype room = kMaxReceivedBytes - m_received.size();
    if (room > 0)
        m_received += bytes.left(room);
    if (!m_open || bytes.isEmpty())
        return;
    const qint64 at = sinceRequestEnd();
    if (!m_checked) {
        // On a line that echoes, the reply's bytes are those after the echo.
        if (m_received.size() <= echoExpected())
            return;
        // Those that came in the address write's pause keep the times they came at.
        const bool paused = m_paused && m_received.size() <= m_paused->bytes;
        if (!m_current.firstByte)
            m_current.firstByte = m_paused ? m_paused->first : at;
        m_current.lastByte = paused ? m_paused->last : at;
        return;
    }
    if (m_current.check.good())
        return;
    const bool first = m_current.lateBytes == 0;
    if (first)
        m_current.lateAfter = at;
    m_current.lastByte = at;
    m_current.lateBytes += int(bytes.size());
    m_current.reply += bytes;
    if (first) {
        --m_counters.outcomes[m_current.check.cause];
        ++m_counters.outcomes[modbus::Cause::Late];
    }
    m_lastPoll = m_current;
    emit lateReply(m_lastPoll);
}

void Acquisition::check()
{
    m_line.gather();
    Poll poll = judged(m_current);
    if (poll.check.good() && m_polling && m_sent.size() > 1 &&
        quint8(m_sent[1]) == modbus::kReadHoldingRegisters) {
        poll.decoded = true;
        poll.readings = meter::decode(m_sent, m_received.mid(echoBytes()));
    }
    m_checkTimer.stop();
    if (m_open && !m_checked) {
        m_checked = true;
        m_current = poll;
        ++m_counters.outcomes[poll.check.cause];
        if (poll.check.good())
            m_counters.lastGood = QDateTime::currentDateTimeUtc();
    }
    m_lastPoll = poll;
    emit checked(m_lastPoll);
}

void Acquisition::writeAddress(const QString &newAddress)
{
    clear();
    emit cleared(true);
    if (!m_line.isOpen()) {
        emit refused(Refusal::OpenPortFirst);
        return;
    }
    const std::optional<quint8> address = modbus::parseAddress(newAddress);
    if (!address) {
        emit refused(Refusal::ParameterError);
        return;
    }
    send(meter::writeAddressRequest(*address));
    pauseNotingArrivals();
    if (!m_checkTimer.isActive())
        m_checkTimer.start();
}

} // namespace corvane
