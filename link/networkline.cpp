/*
 * Carries a serial line's bytes over a TCP connection that passes through stages. After
 * connecting, a raw line waits out a settle time, while an RFC 2217 line negotiates the COM port
 * option and has its settings confirmed; then the line is open. One timer limits each stage on the
 * way. Outgoing bytes pass through write(), send() and writeToSocket(), held back until the line
 * has been silent long enough; incoming ones gather in m_input until taken. Socket calls can run
 * the handlers here, which may close the line and clear m_socket, so state is checked again after
 * them.
 */
#include "networkline.h"

#include "modbus/linetime.h"
#include "modbus/mbap.h"

#include <QScopedValueRollback>
#include <QTcpSocket>
#include <algorithm>

namespace corvane {

namespace {

using telnet::ComPort;

// The options taken at our end and at the server's: binary, so that no byte of a frame is
// changed, no go-ahead, and the COM port option at ours; the server's echo is refused.
const std::initializer_list<quint8> kOurOptions{telnet::kBinary, telnet::kSuppressGoAhead,
                                                telnet::kComPortOption};
const std::initializer_list<quint8> kTheirOptions{telnet::kBinary, telnet::kSuppressGoAhead};

constexpr qint64 kNsPerMs = 1000000;
constexpr int kLongestServerWords = 80;
// Of a request and its reply, enough to tell an RTU frame from a Modbus TCP one.
constexpr qsizetype kLongestKept = 64;

// A value outside the enumeration falls through to no parity.
quint32 parityValue(Parity p)
{
    switch (p) {
    case Parity::None:
        break;
    case Parity::Odd:
        return quint32(telnet::Parity::Odd);
    case Parity::Even:
        return quint32(telnet::Parity::Even);
    }
    return quint32(telnet::Parity::None);
}

// RFC 2217 numbers one and a half stop bits 3, so the value is not a count of bits.
quint32 stopValue(StopBits s)
{
    switch (s) {
    case StopBits::One:
        break;
    case StopBits::Two:
        return quint32(telnet::StopSize::Two);
    case StopBits::OneAndHalf:
        return quint32(telnet::StopSize::OneAndHalf);
    }
    return quint32(telnet::StopSize::One);
}

// A setting in words, as "parity E".
QString settingText(ComPort c, quint32 value)
{
    switch (c) {
    case ComPort::SetBaudRate:
        return QStringLiteral("baud rate %1").arg(value);
    case ComPort::SetDataSize:
        return QStringLiteral("data bits %1").arg(value);
    case ComPort::SetParity: {
        // Indexed by the protocol's value: 1 is N, 2 is O, up to 5 for S. The value may come from
        // the server, so one past the letters shows as a question mark; sizeof counts the closing
        // null too, hence the 1 taken off.
        static const char letters[] = "?NOEMS";
        return QStringLiteral("parity %1")
            .arg(value < sizeof letters - 1 ? QChar::fromLatin1(letters[value])
                                            : QChar::fromLatin1('?'));
    }
    case ComPort::SetStopSize:
        return QStringLiteral("stop bits %1")
            .arg(value == 3 ? QStringLiteral("1.5") : QString::number(value));
    }
    return {};
}

QString valueText(ComPort c, quint32 value)
{
    // The last word is the value alone, "data bits 8" giving "8", so no value text may contain a
    // space.
    return settingText(c, value).section(QLatin1Char(' '), -1);
}

} // namespace

// sendSettings() sends these and checkSettings() expects the same four back.
std::vector<std::pair<telnet::ComPort, quint32>> comPortSettings(const LineSettings &s)
{
    // In the order RFC 2217 recommends.
    return {{ComPort::SetBaudRate, quint32(s.baud)},
            {ComPort::SetDataSize, quint32(s.dataBits)},
            {ComPort::SetParity, parityValue(s.parity)},
            {ComPort::SetStopSize, stopValue(s.stopBits)}};
}

NetworkLine::NetworkLine(QObject *parent) : DeviceLine(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NetworkLine::onTimeout);
    m_sendTimer.setSingleShot(true);
    // Qt's default coarse timer may be off by some per cent, which could cut the silent interval
    // short.
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &NetworkLine::sendWaiting);
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &NetworkLine::settled);
    // Runs on through every connection; m_quietAt is a time on this clock.
    m_clock.start();
}

NetworkLine::~NetworkLine()
{
    close();
}

bool NetworkLine::open(const QString &device, const LineSettings &settings)
{
    if (m_rs485)
        return fail(LinkError::Reason::Other, device,
                    QStringLiteral("RS-485 mode refused: the serial server drives the line's "
                                   "direction, not this program"));
    const std::optional<NetworkAddress> address = parseNetworkAddress(device);
    if (!address)
        return fail(LinkError::Reason::NoSuchPort, device,
                    QStringLiteral("not tcp://HOST:PORT or rfc2217://HOST:PORT (HOST a name, an "
                                   "IPv4 address or [an IPv6 one])"));
    // The call closes the old line, which clears m_path, so the path is set after it. The connect
    // itself starts from the event loop, so no failure can need the path before then.
    open(*address, settings);
    m_path = device;
    m_error.reset();
    return true;
}

void NetworkLine::open(const NetworkAddress &address, const LineSettings &settings)
{
    close();
    m_address = address;
    m_settings = settings;
    // A command cut off in the last connection, or options agreed there, must not colour the new
    // one.
    m_decoder = {};
    m_negotiation = telnet::Negotiation(kOurOptions, kTheirOptions);
    m_asked.clear();
    m_confirmed.clear();
    m_settingsSent = false;
    m_stage = Stage::Connecting;
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &NetworkLine::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &NetworkLine::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &NetworkLine::onClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &NetworkLine::onError);
    // Started before the connect, so the limit takes in the look-up of the host name too.
    m_timer.start(kConnectLimit);
    // From the event loop, so that even a failure at once is reported after open() returns.
    QTimer::singleShot(0, m_socket, [this, socket = m_socket] {
        // The line may have been closed or opened anew before this runs, and the old socket is
        // deleted only later; it must not connect then.
        if (socket == m_socket)
            socket->connectToHost(m_address.host, m_address.port);
    });
}

// May be called at any time, also on a closed line. Callers that need m_path, m_early or the
// socket's error have to read them first.
void NetworkLine::close()
{
    m_timer.stop();
    m_sendTimer.stop();
    m_settle.stop();
    m_holding = false;
    m_held.clear();
    m_stage = Stage::Closed;
    m_early.clear();
    m_input.clear();
    m_waiting.clear();
    m_waitingBytes = 0;
    m_path.clear();
    if (!m_socket)
        return;
    // It may be in the middle of emitting a signal: it goes once that has returned.
    m_socket->disconnect(this);
    // The socket was cut off from our slots just before, so the abort is not reported as a lost
    // line.
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void NetworkLine::failOpen(LinkError::Reason reason, const QString &why)
{
    failOpen(LinkError{reason, 0, m_path, why});
}

void NetworkLine::failOpen(LinkError error)
{
    // The path is copied before close() clears it, and the signal goes last, when the line is
    // fully closed and a handler may open it again.
    error.device = m_path;
    fail(error);
    close();
    emit openFailed();
}

// A connection that did not come about, in the words of the socket.
void NetworkLine::failConnect(LinkError::Reason reason)
{
    // Read while the socket is still there: failOpen() lets go of it.
    const QAbstractSocket::SocketError e = m_socket->error();
    const SystemReason::Kind kind =
        e == QAbstractSocket::ConnectionRefusedError ? SystemReason::Kind::Refused
        : e == QAbstractSocket::HostNotFoundError    ? SystemReason::Kind::HostNotFound
                                                     : SystemReason::Kind::Other;
    failOpen(unreachable(reason, kind, m_address, m_socket->errorString()));
}

// A server that breaks a bound is left: an open line is lost, one opening fails.
void NetworkLine::drop(const QString &why)
{
    if (m_stage != Stage::Open) {
        failOpen(LinkError::Reason::Other, why);
        return;
    }
    lose(why);
}

// True means only that the change is under way for RFC 2217; the result comes by signal. Needs an
// open line, as the COM port option has been agreed by then and only the settings have to be sent
// again.
bool NetworkLine::changeSettings(const LineSettings &settings)
{
    if (!isOpen())
        return false;
    m_settings = settings;
    // A raw line has nothing to send, but the new settings still decide the silent interval and
    // the times reckoned from it.
    if (!telnet())
        return true;
    // Bytes still waiting are given up, although write() had accepted them: they were meant for
    // the old settings.
    m_sendTimer.stop();
    m_waiting.clear();
    m_waitingBytes = 0;
    // Set before sending, because handleEvents() looks at the confirmations only in this stage.
    m_stage = Stage::Negotiating;
    m_timer.start(kSettingsLimit);
    sendSettings();
    return true;
}

void NetworkLine::onConnected()
{
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (telnet()) {
        // Nothing goes before the settle time: a busy server that closes on bytes it has not
        // read resets the connection, and what it said is lost.
        m_stage = Stage::Negotiating;
        m_timer.start(kSettingsLimit);
        // Set before the offer is written, so that writeToSocket() puts it into m_held until
        // settled() runs.
        m_holding = true;
        m_settle.start(kSettleTime);
        writeToSocket(m_negotiation.offer(telnet::kComPortOption));
        return;
    }
    // Here the timer running out is the good outcome: onTimeout() opens the line if the server has
    // not closed it by then.
    m_stage = Stage::Settling;
    m_timer.start(kSettleTime);
}

// Until a raw line is open, its bytes serve only to explain a refusal and never reach m_input.
void NetworkLine::onReadyRead()
{
    const QByteArray bytes = m_socket->readAll();
    if (telnet())
        takeTelnet(bytes);
    else if (m_stage == Stage::Open)
        received(bytes);
    else
        keepEarly(bytes);
}

// Enough of it to quote what a busy server says.
void NetworkLine::keepEarly(const QByteArray &bytes)
{
    // Keeps 160 bytes at most, twice what is quoted, as serverWords() shortens the text. With 150
    // kept and 40 arriving, 10 are added.
    m_early += bytes.left(std::max<qsizetype>(0, kLongestServerWords * 2 - m_early.size()));
}

void NetworkLine::takeTelnet(const QByteArray &bytes)
{
    // The decoder is kept between calls because TCP may cut a Telnet command at any byte.
    const telnet::Decoder::Result r = m_decoder.decode(bytes);
    if (r.overlong) {
        drop(QStringLiteral("the server at %1 sent a subnegotiation of more than %2 bytes without "
                            "its end (IAC SE); the connection was dropped")
                 .arg(m_address.where())
                 .arg(telnet::kLongestSubnegotiation));
        return;
    }
    // Kept first: answering may find the connection closed, and a busy server's words then
    // say why.
    const bool wasOpen = m_stage == Stage::Open;
    if (!wasOpen)
        keepEarly(r.data);
    handleEvents(r.events);
    // Both tests are needed: the events may have closed the line, or have just opened it, and data
    // that came along with the last confirmation counts as from before the opening.
    if (wasOpen && m_stage == Stage::Open)
        received(r.data);
}

// Goes through all events first, gathering the option answers into one write and noting the
// confirmed settings, and only then decides how the opening goes on.
void NetworkLine::handleEvents(const std::vector<telnet::Event> &events)
{
    QByteArray answers;
    for (const telnet::Event &e : events) {
        if (e.kind == telnet::Event::Kind::Option)
            answers += m_negotiation.answer(e.verb, e.option);
        else if (const std::optional<telnet::ComPortReply> reply = telnet::comPortReply(e))
            m_confirmed[reply->command] = reply->value;
    }
    // After a failed write the line may be closed already, so nothing more is decided here.
    if (!answers.isEmpty() && !writeToSocket(answers))
        return;
    // An open line still answers option requests but has nothing left to negotiate.
    if (m_stage != Stage::Negotiating)
        return;
    using State = telnet::Negotiation::State;
    const State comPort = m_negotiation.ours(telnet::kComPortOption);
    if (comPort == State::No) {
        failOpen(
            LinkError::Reason::Other,
            QStringLiteral("the server at %1 refuses the COM port option, so the line settings "
                           "cannot be set (a raw port is tcp://)")
                .arg(m_address.where()));
        return;
    }
    // The settings go once, as soon as the server has agreed to the option; a later event must not
    // send them again.
    if (comPort == State::Yes && !m_settingsSent && !sendSettings())
        return;
    // Both maps are keyed by command, so a repeated reply replaces the earlier one and does not
    // count twice.
    if (m_settingsSent && m_confirmed.size() >= m_asked.size())
        checkSettings();
}

bool NetworkLine::sendSettings()
{
    QByteArray commands;
    m_confirmed.clear(); // only answers to these count
    for (const auto &[command, value] : comPortSettings(m_settings)) {
        m_asked[command] = value;
        commands += telnet::comPortCommand(command, value);
    }
    // From now on a time-out leads to checkSettings(), which names what is unconfirmed, and no
    // longer to the message about the option.
    m_settingsSent = true;
    return writeToSocket(commands);
}

// A write may find the connection gone and close the line: false then.
bool NetworkLine::writeToSocket(const QByteArray &bytes)
{
    if (!m_socket)
        return false;
    // During the settle time the bytes only queue up, under the same bound as the socket's own
    // queue.
    if (m_holding) {
        m_held += bytes;
        if (m_held.size() <= kLongestWriteQueue)
            return true;
        drop(QStringLiteral("the server at %1 asked for more than %2 bytes of answers at once (a "
                            "flood of Telnet commands?); the connection was dropped")
                 .arg(m_address.where())
                 .arg(kLongestWriteQueue));
        return false;
    }
    if (m_socket->write(bytes) != bytes.size())
        return false;
    // Flushing may find the connection broken and run onError(), which closes the line; hence
    // m_socket is tested again.
    m_socket->flush();
    if (!m_socket)
        return false;
    // The socket buffers without limit by itself, so a server that stops reading shows only as a
    // growing queue.
    if (const qint64 waiting = m_socket->bytesToWrite(); waiting > kLongestWriteQueue) {
        drop(QStringLiteral("the server at %1 does not read what is sent to it (%2 bytes wait to "
                            "go); the connection was dropped")
                 .arg(m_address.where())
                 .arg(waiting));
        return false;
    }
    return true;
}

void NetworkLine::settled()
{
    // Cleared first, or writeToSocket() would put the bytes straight back into m_held.
    m_holding = false;
    if (!m_held.isEmpty())
        writeToSocket(std::exchange(m_held, {}));
}

// Runs when as many settings are confirmed as were asked, or when the time is up. It collects
// every difference, such as "baud rate 9600 asked, 4800 set", so that one message tells them all;
// a setting without an answer counts as a difference too.
void NetworkLine::checkSettings()
{
    QStringList wrong;
    for (const auto &[command, value] : m_asked) {
        const auto confirmed = m_confirmed.find(command);
        if (confirmed == m_confirmed.end())
            wrong << settingText(command, value) + QStringLiteral(" not confirmed");
        else if (confirmed->second != value)
            wrong << settingText(command, value) + QStringLiteral(" asked, %1 set")
                                                       .arg(valueText(command, confirmed->second));
    }
    if (wrong.isEmpty()) {
        becomeOpen();
        return;
    }
    failOpen(LinkError::Reason::Other,
             QStringLiteral("the server at %1 does not take the line settings: %2")
                 .arg(m_address.where(), wrong.join(QStringLiteral(", "))));
}

void NetworkLine::becomeOpen()
{
    // The timer belongs to the stage that ends here.
    m_timer.stop();
    m_stage = Stage::Open;
    // As opening a serial port, what came before is not kept.
    m_early.clear();
    m_input.clear();
    // The clock is past 0, so the first request need not wait.
    m_quietAt = 0;
    m_error.reset();
    // Comes last, as a handler may write or close at once.
    emit opened();
}

void NetworkLine::onTimeout()
{
    switch (m_stage) {
    case Stage::Connecting:
        failOpen(noConnection(
            LinkError::Reason::NoSuchPort, m_address,
            int(std::chrono::duration_cast<std::chrono::seconds>(kConnectLimit).count())));
        break;
    case Stage::Negotiating:
        // After changeSettings() this is the branch taken, since the settings have been sent
        // already.
        if (m_settingsSent)
            checkSettings();
        else
            failOpen(
                LinkError::Reason::Other,
                QStringLiteral("no answer to the COM port option from %1 within %2 s: not an "
                               "RFC 2217 server (a raw port is tcp://), or one still busy with "
                               "the last connection?")
                    .arg(m_address.where())
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(kSettingsLimit).count()));
        break;
    case Stage::Settling:
        becomeOpen();
        break;
    case Stage::Closed:
    case Stage::Open:
        break;
    }
}

// What a busy server said before it closed, such as "Port already in use".
QString NetworkLine::serverWords() const
{
    QString words;
    for (char c : m_early) {
        // A byte above 0x7F fails this test whether char is signed or not. Each run of unprintable
        // bytes becomes one space, so "Port in use" with a line end after it is quoted without the
        // line end.
        if (c >= 0x20 && c < 0x7F)
            words += QLatin1Char(c);
        else if (!words.endsWith(QLatin1Char(' ')))
            words += QLatin1Char(' ');
    }
    words = words.simplified().left(kLongestServerWords);
    return words.isEmpty() ? QString() : QStringLiteral(": \"%1\"").arg(words);
}

void NetworkLine::onClosed()
{
    if (m_stage == Stage::Open) {
        lose();
        return;
    }
    if (m_stage == Stage::Negotiating || m_stage == Stage::Settling) {
        // Read before failOpen(), whose close() clears m_early.
        const QString words = serverWords();
        // Both texts go into a single arg() call, so a %1 among the server's words is not taken
        // for a place to fill.
        failOpen(LinkError::Reason::Busy,
                 QStringLiteral("the server at %1 closed the connection at once (busy with another "
                                "client?)%2")
                     .arg(m_address.where(), words));
        return;
    }
    if (m_stage == Stage::Connecting)
        failConnect(LinkError::Reason::NoSuchPort);
}

void NetworkLine::onError()
{
    const QAbstractSocket::SocketError e = m_socket->error();
    // takeAll() looks for bytes without waiting, which Qt reports as a time-out.
    if (e == QAbstractSocket::SocketTimeoutError && m_stage != Stage::Connecting)
        return;
    // Qt reports an error before the disconnect that follows from it. When failConnect() closes
    // the line here, the socket's signals are cut off, so one failure is not reported twice.
    if (m_stage == Stage::Connecting) {
        const bool unreachable = e == QAbstractSocket::HostNotFoundError ||
                                 e == QAbstractSocket::ConnectionRefusedError ||
                                 e == QAbstractSocket::NetworkError ||
                                 e == QAbstractSocket::SocketTimeoutError;
        failConnect(unreachable ? LinkError::Reason::NoSuchPort : LinkError::Reason::Other);
        return;
    }
    if (m_stage == Stage::Open) {
        lose();
        return;
    }
    // A connection that breaks while negotiating or settling is worded as a busy server, just like
    // an orderly close.
    onClosed();
}

void NetworkLine::received(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    // The silent interval starts again with each arrival. The later time wins, so bytes that come
    // while a request is still reckoned to be on the wire do not shorten its wait.
    if (m_paced)
        m_quietAt = std::max(m_quietAt, nowNs() + silentNs(m_settings));
    // Only the start of the reply is kept for framing(); once 64 bytes are there, nothing is
    // added.
    m_reply += data.left(kLongestKept - m_reply.size());
    m_input += data;
    // While takeAll() reads, its caller gets the bytes directly.
    if (!m_takingAll)
        emit bytesArrived();
}

bool NetworkLine::write(const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    // Kept before escaping, as framing() compares the plain request with the reply, which starts
    // empty again here.
    m_request = bytes.left(kLongestKept);
    m_reply.clear();
    // Telnet takes the byte 0xFF for the start of a command, so it has to be doubled within data.
    const QByteArray wire = telnet() ? telnet::escape(bytes) : bytes;
    const qint64 wait = m_quietAt - nowNs();
    // Even when the interval is over, bytes already waiting go first, or these would overtake
    // them.
    if (wait <= 0 && m_waiting.isEmpty())
        return send(wire, bytes.size());
    m_waiting += wire;
    // Counted without the escapes, which do not reach the serial line and take no time there.
    m_waitingBytes += bytes.size();
    // Rounded up to whole milliseconds, so that it never fires early: 1,750,000 ns gives 2 ms.
    // Later writes join the bytes waiting for a timer already running.
    if (!m_sendTimer.isActive())
        m_sendTimer.start(int(std::max<qint64>(0, (wait + kNsPerMs - 1) / kNsPerMs)));
    // The bytes are accepted but not yet sent; a failure from here on is not seen in this result.
    return true;
}

void NetworkLine::sendWaiting()
{
    // Both are emptied before sending, and if the line is no longer open the bytes are dropped.
    const QByteArray wire = std::exchange(m_waiting, {});
    const qint64 bytes = std::exchange(m_waitingBytes, 0);
    if (isOpen() && !wire.isEmpty())
        send(wire, bytes);
}

bool NetworkLine::send(const QByteArray &wire, qsizetype bytes)
{
    // One write with Nagle off: the request leaves in one segment, now.
    if (!writeToSocket(wire))
        return false;
    // The socket takes the bytes at once, but the server still has to send them down the line, so
    // that time is added before the silence. Without pacing m_quietAt is left alone.
    if (m_paced)
        m_quietAt = nowNs() + wireNs(int(bytes), m_settings) + silentNs(m_settings);
    return true;
}

qint64 NetworkLine::gatheringNs(int bytes, const LineSettings &settings)
{
    // For 8 bytes of 10 bits at 9600 baud that is about 8.3 ms on the wire and 20 ms of gathering,
    // 28.3 ms in all.
    return wireNs(bytes, settings) + std::chrono::nanoseconds(kGathering).count();
}

qint64 NetworkLine::sendDelayNs() const
{
    // What write() would still wait now; 0 once the interval is over.
    return isOpen() ? std::max<qint64>(0, m_quietAt - nowNs()) : 0;
}

qint64 NetworkLine::handOverDelayNs(int replyBytes) const
{
    return isOpen() ? gatheringNs(replyBytes, m_settings) : 0;
}

Line::Pace NetworkLine::answerPace() const
{
    if (!isOpen())
        return {};
    if (telnet())
        return {m_settings.baud, m_settings.bitsPerByte()};
    // A raw server's settings are unknown, so the fastest line is assumed, which gives the
    // shortest time an answer could take.
    return {kHighestBaud, kFewestBitsPerByte};
}

Line::Framing NetworkLine::framing() const
{
    // Judged from the last request and the start of its reply. An unpaced line is left out because
    // its far end frames requests itself.
    if (telnet() || !m_paced || !modbus::mbap::answersInMbap(m_reply, m_request))
        return {};
    return {0, modbus::Cause::ModbusTcpReply};
}

QByteArray NetworkLine::take()
{
    return std::exchange(m_input, {});
}

QByteArray NetworkLine::takeAll()
{
    // Bytes that reached the machine but not yet the event loop are read now.
    if (isOpen() && m_socket) {
        // Put back however the block is left. Without it bytesArrived() would be emitted from
        // inside this call.
        const QScopedValueRollback<bool> quiet(m_takingAll, true);
        // Runs onReadyRead() for what is there, which fills m_input, and may run onError() as
        // well, so m_socket is not used after it.
        m_socket->waitForReadyRead(0);
    }
    return take();
}

} // namespace corvane
