#include "acquisition.h"

namespace corvane {

Acquisition::Acquisition(Line &line, const Edition &edition, std::function<QString()> pollAddress,
                         const Clock *clock, QObject *parent)
    : QObject(parent), MSComm1(line), m_edition(edition), m_pollAddress(std::move(pollAddress)),
      m_clock(clock ? *clock : m_ownClock)
{
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer1.setSingleShot(true);
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(kCheckInterval);
    Timer2.setTimerType(Qt::PreciseTimer);
    Timer2.setInterval(edition.pollInterval);
    connect(&Timer2, &QTimer::timeout, this, &Acquisition::Timer2_Timer);
    connect(&Timer1, &QTimer::timeout, this, &Acquisition::Timer1_Timer);
    connect(&MSComm1, &Line::OnComm, this, &Acquisition::MSComm1_OnComm);
}

void Acquisition::setPolling(bool on)
{
    if (on)
        Timer2.start();
    else
        Timer2.stop();
    m_polling = on;
    emit pollingChanged(on);
}

void Acquisition::Command_OK3_Click()
{
    setPolling(!m_polling);
}

void Acquisition::clear()
{
    endPoll();
    Send_Str.clear();
    Recv_Str.clear();
}

void Acquisition::endPoll()
{
    if (!m_open)
        return;
    m_open = false;
    if (!m_checked) {
        // Ended before its check (the program's end): judged as it stands.
        m_current.reply = Recv_Str;
        m_current.check =
            modbus::checkReply(Send_Str, Recv_Str, meter::replyRule(m_edition.trailingByte));
        ++m_counters.outcomes[m_current.check.cause];
    }
    emit pollEnded(m_current);
}

void Acquisition::finish()
{
    endPoll();
}

qint64 Acquisition::sinceRequestEnd() const
{
    return m_clock.msecs() - m_requestEnd;
}

void Acquisition::send(const QByteArray &request)
{
    Send_Str = request;
    emit requestSent(request);
    m_current = Poll{};
    m_current.request = request;
    m_current.sent = QDateTime::currentDateTimeUtc();
    m_open = true;
    m_checked = false;
    ++m_counters.requests;
    MSComm1.expectReply(modbus::responseLength(request));
    MSComm1.Output(request);
    // The last bit leaves one character time per byte later.
    const qint32 baud = MSComm1.baudRate();
    m_requestEnd = m_clock.msecs() + (baud > 0 ? request.size() * 10 * 1000 / baud : 0);
}

void Acquisition::Timer2_Timer()
{
    clear();
    emit cleared(false);
    std::optional<Refusal> refusal;
    const std::optional<quint8> address = modbus::parseAddress(m_pollAddress());
    if (!MSComm1.PortOpen())
        refusal = Refusal::OpenPortFirst;
    else if (!address)
        refusal = Refusal::AddressNotSet;
    if (refusal) {
        setPolling(false);
        emit refused(*refusal);
        return;
    }
    send(meter::readRequest(*address));
    if (!Timer1.isActive())
        Timer1.start();
}

void Acquisition::MSComm1_OnComm()
{
    if (MSComm1.CommEvent() != Line::comEvReceive)
        return;
    const QByteArray bytes = MSComm1.Input();
    const qsizetype room = kMaxReceivedBytes - Recv_Str.size();
    if (room > 0)
        Recv_Str += bytes.left(room);
    if (!m_open || bytes.isEmpty())
        return;
    const qint64 at = std::max<qint64>(0, sinceRequestEnd());
    if (!m_checked) {
        if (!m_current.firstByte)
            m_current.firstByte = at;
        m_current.lastByte = at;
        return;
    }
    if (m_current.check.good())
        return;
    const bool first = m_current.lateBytes == 0;
    if (first)
        m_current.lateAfter = at;
    m_current.lateBytes += int(bytes.size());
    m_current.reply += bytes;
    if (first) {
        --m_counters.outcomes[m_current.check.cause];
        ++m_counters.outcomes[modbus::Cause::Late];
    }
    m_lastPoll = m_current;
    emit lateReply(m_lastPoll);
}

void Acquisition::Timer1_Timer()
{
    MSComm1.gather();
    Poll poll = m_current;
    poll.request = Send_Str;
    poll.reply = Recv_Str;
    poll.check = modbus::checkReply(Send_Str, Recv_Str, meter::replyRule(m_edition.trailingByte));
    if (poll.check.good() && m_polling && Send_Str.size() > 1 &&
        quint8(Send_Str[1]) == modbus::kReadHoldingRegisters) {
        poll.decoded = true;
        poll.readings = Parse_Reply();
    }
    Timer1.stop();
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

meter::Readings Acquisition::Parse_Reply() const
{
    return meter::decode(Send_Str, Recv_Str);
}

void Acquisition::Command_OK1_Click(const QString &newAddress)
{
    clear();
    emit cleared(true);
    if (!MSComm1.PortOpen()) {
        emit refused(Refusal::OpenPortFirst);
        return;
    }
    const std::optional<quint8> address = modbus::parseAddress(newAddress);
    if (!address) {
        emit refused(Refusal::ParameterError);
        return;
    }
    send(meter::writeAddressRequest(*address));
    m_clock.pause(kWritePause);
    if (!Timer1.isActive())
        Timer1.start();
}

} // namespace corvane
