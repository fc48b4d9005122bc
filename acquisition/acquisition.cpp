// The poll cycle and the slave address change: requests, what came back for each, and why.
#include "acquisition.h"

#include "acquisition/linetime.h"
#include "modbus/echo.h"

#include <algorithm>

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
    connect(&m_deadline, &FineTimer::timeout, this, &Acquisition::check);
    connect(&m_quiet, &FineTimer::timeout, this, &Acquisition::onQuiet);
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
    if (ruled()) {
        holdCurrent();
        return;
    }
    if (!m_checked)
        judgeUnchecked();
    m_open = false;
    // A poll whose bytes answered the one before had no answer of its own.
    const bool tookEarlier = m_current.check.cause == modbus::Cause::Late;
    const QByteArray own = tookEarlier ? QByteArray() : m_current.answer();
    m_earlier = Earlier{m_current.request, own, m_requestEnd,
                        m_current.check.cause == modbus::Cause::Exception ||
                            answers(m_current.request, own)};
    emit pollEnded(m_current);
}

// Ended before its check: judged as it stands, with its readings when good. A reply that
// could still have come is no fault of the line when the program stops the poll.
void Acquisition::judgeUnchecked()
{
    m_current = withReadings(judged(m_current));
    if (m_stopped && unanswered(m_current))
        m_current.check.cause = modbus::Cause::Stopped;
    ++m_counters.outcomes[m_current.check.cause];
}

void Acquisition::finish()
{
    endPoll();
    if (!ruled())
        return;
    for (Held &h : m_held)
        h.open = false;
    emitReleased();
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
    if (!ruled() && answersEarlier(poll)) {
        poll.check.cause = modbus::Cause::Late;
        poll.lateBytes = int(m_received.size());
        poll.lateAfter =
            m_earlier ? std::optional<qint64>(*poll.firstByte + m_requestEnd - m_earlier->end)
                      : std::nullopt;
        return poll;
    }
    // From an adapter that echoes, bytes that do not begin with the request are named so,
    // unless they are an answer on their own: the adapter did not echo after all.
    if (m_echo && modbus::echoMismatch(m_sent, m_received) && !poll.check.good() &&
        poll.check.cause != modbus::Cause::Exception)
        poll.check.cause = modbus::Cause::EchoMismatch;
    return poll;
}

// A good read reply while polling gives its readings; anything else none.
Poll Acquisition::withReadings(Poll poll) const
{
    poll.decoded = poll.check.good() && m_polling && m_sent.size() > 1 &&
                   quint8(m_sent[1]) == modbus::kReadHoldingRegisters;
    poll.readings = poll.decoded ? meter::decode(m_sent, poll.answer()) : meter::Readings{};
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
    // Before an answer to this request could have begun: the one still owed comes first.
    if (m_firstByteNs && *m_firstByteNs < m_earliestNs)
        return true;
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

qint64 Acquisition::earliestAnswerNs() const
{
    const Line::Pace pace = m_line.answerPace();
    return m_line.sendDelayNs() + answerBeginsNs(int(m_sent.size()), pace.baud, pace.bits);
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
    const bool paced = m_line.pacedAtBaud();
    m_requestEnd =
        handedOver + (paced && baud > 0 ? request.size() * kMinBitsPerByte * 1000 / baud : 0);
    if (ruled())
        armDeadline(m_clock.nanos(), paced);
    m_line.expectReply(modbus::responseLength(request) + echoExpected());
    m_firstByteNs.reset();
    m_earliestNs = m_clock.nsecs() + earliestAnswerNs();
    m_line.write(request);
    // The polls that are done are told while the reply is on its way, not before the request.
    if (ruled())
        emitReleased();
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
        m_paused = PauseArrivals{start, start, before, m_clock.nsecs()};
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
            m_paused = PauseArrivals{at, at, 0, m_clock.nsecs()};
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
    if (!ruled() && !m_checkTimer.isActive())
        m_checkTimer.start();
}

void Acquisition::bytesArrived()
{
    const QByteArray bytes = m_line.take();
    if (ruled()) {
        ruledBytes(bytes);
        return;
    }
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
        if (!m_current.firstByte) {
            m_current.firstByte = m_paused ? m_paused->first : at;
            m_firstByteNs = m_paused ? m_paused->firstNs : m_clock.nsecs();
        }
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
    if (ruled()) {
        m_deadline.stop();
        if (!m_open || m_checked)
            return;
        m_line.gather(); // what the line holds back may make the reply whole
        if (!m_checked)
            checkRuled();
        return;
    }
    m_line.gather();
    const Poll poll = withReadings(judged(m_current));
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
    if (!ruled() && !m_checkTimer.isActive())
        m_checkTimer.start();
}

// The end-of-reply rule.

qint64 Acquisition::silence() const
{
    return silentNs(m_line.baudRate(), m_line.bitsPerCharacter());
}

void Acquisition::armDeadline(qint64 handedOverNs, bool paced)
{
    const ReplyEnd &rule = *m_rules.replyEnd;
    const qint64 wire = wireNs(int(m_sent.size()), m_line.baudRate(), m_line.bitsPerCharacter());
    m_handedOverNs = handedOverNs;
    m_wireEndNs = handedOverNs + wire;
    m_requestEndNs = handedOverNs + (paced ? wire : 0);
    m_earliestOwnNs = handedOverNs + earliestAnswerNs();
    m_lastByteNs = 0;
    m_after.clear();
    m_arrivals.clear();
    m_quiet.stop();
    const qint64 timeout = std::chrono::nanoseconds(rule.timeout).count();
    // A serial server may pass the reply on only once it has gathered it.
    const int reply = modbus::responseLength(m_sent) + echoExpected();
    const qint64 gathering = rule.toFirstByte ? m_line.handOverDelayNs(reply) : 0;
    m_deadline.startAt((rule.toFirstByte ? m_wireEndNs : handedOverNs) + timeout + gathering);
}

void Acquisition::ruledBytes(const QByteArray &bytes)
{
    if (!m_open || bytes.isEmpty())
        return;
    const qint64 now = m_clock.nanos();
    m_lastByteNs = now;
    if (m_checked) {
        if (m_after.isEmpty()) {
            m_afterAt = (now - m_requestEndNs) / 1000000;
            // A late reply that has begun has its time on the wire before the next request,
            // which would talk over it.
            const qint64 reply = wireNs(modbus::responseLength(m_sent), m_line.baudRate(),
                                        m_line.bitsPerCharacter());
            m_quietLimitNs = std::max(m_quietLimitNs, now + reply + silence());
        }
        m_after += bytes.left(kMaxReceivedBytes - m_after.size());
        armQuiet();
        return;
    }
    // On a line that echoes, the module's bytes are those after the echo.
    const int echo = echoExpected();
    const bool hadOwn = m_received.size() > echo;
    m_received += bytes.left(kMaxReceivedBytes - m_received.size());
    m_arrivals.resize(size_t(m_received.size()), now);
    if (m_received.size() <= echo)
        return;
    claimLate();
    if (m_received.size() <= echo) {
        m_current.firstByte.reset();
        m_current.lastByte.reset();
        return;
    }
    m_current.firstByte = (m_arrivals[size_t(echo)] - m_requestEndNs) / 1000000;
    m_current.lastByte = (now - m_requestEndNs) / 1000000;
    if (whole()) {
        checkRuled();
        return;
    }
    // A reply that has begun has its time on the wire, whatever the time-out.
    if (!hadOwn && m_rules.replyEnd->toFirstByte) {
        const int own = int(m_received.size()) - echo;
        const int rest = std::max(0, modbus::responseLength(m_sent) - own);
        const qint64 end =
            std::max(now + wireNs(rest, m_line.baudRate(), m_line.bitsPerCharacter()) + silence(),
                     m_handedOverNs + std::chrono::nanoseconds(m_rules.replyEnd->begun).count());
        if (end > m_deadline.deadline())
            m_deadline.startAt(end);
    }
}

bool Acquisition::answers(const QByteArray &request, const QByteArray &bytes) const
{
    const modbus::Cause c = replyCheck(request, bytes).cause;
    return c == modbus::Cause::Good || c == modbus::Cause::Exception;
}

bool Acquisition::whole() const
{
    return answers(m_sent, m_received.mid(echoBytes()));
}

// How many of bytes, after had, make a whole answer to request; 0 when none do.
int Acquisition::answerLength(const QByteArray &request, const QByteArray &had,
                              const QByteArray &bytes) const
{
    std::vector<int> lengths = meter::replyRule(m_rules.trailingByte).alsoAccepted;
    lengths.push_back(modbus::responseLength(request));
    lengths.push_back(modbus::kExceptionLength);
    for (int n : lengths) {
        const int own = n - int(had.size());
        if (own > 0 && bytes.size() >= own && answers(request, had + bytes.left(own)))
            return own;
    }
    return 0;
}

// The latest earlier poll still waiting whose answer the bytes begin with.
Acquisition::Held *Acquisition::claimant(const QByteArray &bytes, int *length)
{
    for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
        if (!it->open)
            continue;
        *length = answerLength(it->poll.request, it->poll.answer(), bytes);
        if (*length > 0)
            return &*it;
    }
    return nullptr;
}

// Leading bytes that answer an earlier request are its late reply, not this one's, when they
// began before an answer to this request could have, or when this request's own answer
// follows them; other bytes after the request are its own, whatever address they name.
void Acquisition::claimLate()
{
    const int echo = echoBytes();
    if (echo < echoExpected())
        return; // the echo is not all in yet
    int n = 0;
    while (m_received.size() > echo) {
        const QByteArray received = m_received.mid(echo);
        Held *h = claimant(received, &n);
        if (!h)
            return;
        const QByteArray bytes = received.left(n);
        const qint64 began = m_arrivals[size_t(echo)];
        if (began >= m_earliestOwnNs && answerLength(m_sent, {}, received.mid(n)) == 0)
            return;
        addLate(h->poll, bytes, (began - h->requestEnd) / 1000000);
        h->open = false;
        m_received.remove(echo, n);
        m_arrivals.erase(m_arrivals.begin() + echo, m_arrivals.begin() + echo + n);
    }
}

void Acquisition::addLate(Poll &poll, const QByteArray &bytes, qint64 after)
{
    if (poll.lateBytes == 0) {
        poll.lateAfter = after;
        --m_counters.outcomes[poll.check.cause];
        ++m_counters.outcomes[modbus::Cause::Late];
    }
    poll.lateBytes += int(bytes.size());
    poll.reply += bytes;
    emit lateReply(poll);
}

bool Acquisition::beganEarly() const
{
    const int echo = echoBytes();
    return m_received.size() > echo && m_arrivals[size_t(echo)] < m_earliestOwnNs;
}

bool Acquisition::soundFrame(modbus::Cause c)
{
    using modbus::Cause;
    return c == Cause::Good || c == Cause::Exception || c == Cause::WrongAddress ||
           c == Cause::WrongFunction;
}

void Acquisition::checkRuled()
{
    m_deadline.stop();
    Poll poll = judged(m_current);
    // A sound frame that began before an answer to this request could have answers an
    // earlier one, though none is known to be waiting.
    poll.beganEarly = beganEarly();
    if (poll.beganEarly && soundFrame(poll.check.cause)) {
        poll.check.cause = modbus::Cause::Late;
        poll.lateBytes = int(poll.answer().size());
        poll.lateAfter = poll.firstByte;
    }
    m_checked = true;
    m_current = poll;
    ++m_counters.outcomes[poll.check.cause];
    if (poll.check.good())
        m_counters.lastGood = QDateTime::currentDateTimeUtc();
    m_lastPoll = poll;
    m_checkedNs = m_clock.nanos();
    m_quietLimitNs = m_clock.nanos() + std::chrono::nanoseconds(m_rules.replyEnd->timeout).count();
    emit checked(m_lastPoll);
    // Earlier requests to this address had this one's time for their late replies.
    if (!m_sent.isEmpty())
        release(quint8(m_sent[0]));
    armQuiet();
}

void Acquisition::armQuiet()
{
    const qint64 from = std::max(m_lastByteNs, m_wireEndNs);
    m_quiet.startAt(std::min(from + silence(), m_quietLimitNs));
}

void Acquisition::onQuiet()
{
    settleAfter();
    emit lineQuiet();
}

// The bytes that came after the check: late replies, this request's or an earlier one's.
void Acquisition::settleAfter()
{
    const qint64 now = m_clock.nanos();
    int n = 0;
    while (!m_after.isEmpty()) {
        if (unanswered(m_current) && (n = answerLength(m_sent, m_current.answer(), m_after)) > 0) {
            addLate(m_current, m_after.left(n), m_afterAt);
        } else if (Held *h = claimant(m_after, &n)) {
            addLate(h->poll, m_after.left(n), (now - h->requestEnd) / 1000000);
            h->open = false;
        } else {
            break;
        }
        m_after.remove(0, n);
    }
    // The rest, as in the window: a late reply of this request unless it was good.
    if (!m_after.isEmpty() && !m_current.check.good())
        addLate(m_current, m_after, m_afterAt);
    m_after.clear();
    m_lastPoll = m_current;
}

void Acquisition::holdCurrent()
{
    m_deadline.stop();
    m_quiet.stop();
    if (!m_checked) {
        judgeUnchecked();
        m_checked = true;
        m_checkedNs = m_clock.nanos();
    }
    settleAfter();
    m_open = false;
    m_held.push_back({m_current, m_requestEndNs, m_checkedNs, unanswered(m_current)});
}

bool Acquisition::unanswered(const Poll &poll)
{
    return poll.cause() == modbus::Cause::NoReply || poll.cause() == modbus::Cause::Incomplete;
}

qint64 Acquisition::askAgainAt(quint8 address) const
{
    if (!ruled())
        return 0;
    const qint64 timeout = std::chrono::nanoseconds(m_rules.replyEnd->timeout).count();
    const auto asked = [address](const Poll &p) {
        return !p.request.isEmpty() && quint8(p.request[0]) == address;
    };
    qint64 at = 0;
    if (m_open && m_checked && asked(m_current) && unanswered(m_current))
        at = m_checkedNs + timeout;
    for (const Held &h : m_held) {
        if (h.open && asked(h.poll))
            at = std::max(at, h.checkedAt + timeout);
    }
    return at;
}

void Acquisition::release(quint8 address)
{
    for (Held &h : m_held) {
        if (!h.poll.request.isEmpty() && quint8(h.poll.request[0]) == address)
            h.open = false;
    }
}

// The polls at the front that nothing more can come for, in the order of their requests.
void Acquisition::emitReleased()
{
    while (!m_held.empty() && !m_held.front().open) {
        const Poll poll = m_held.front().poll;
        m_held.pop_front();
        emit pollEnded(poll);
    }
}

} // namespace corvane
