// corvane scan: every address of the range at each baud rate in turn, one request each.
#include "cli/commands.h"
#include "cli/exchange.h"
#include "cli/latereplies.h"
#include "cli/optionvalues.h"
#include "cli/port.h"
#include "cli/progress.h"

#include "acquisition/diagnosis.h"
#include "link/linekind.h"
#include "link/networkline.h"
#include "modbus/linetime.h"

#include <QCoreApplication>
#include <QLoggingCategory>

// Each request's times as the scan decided them, for a test to check against its rule:
// QT_LOGGING_RULES=corvane.scan.schedule.debug=true.
Q_LOGGING_CATEGORY(lcSchedule, "corvane.scan.schedule", QtWarningMsg)

namespace corvane::cli {

namespace {

// A module that has not begun its reply by the time-out is not there.
CycleRules scanRules(const Invocation &in)
{
    CycleRules rules = cycleRules();
    // One that has begun may take the window's reply window.
    rules.replyEnd = ReplyEnd{in.timeout, true, kCheckInterval};
    return rules;
}

// One way of setting the line that a scan tries.
struct Format {
    qint32 baud;
    Parity parity;
    StopBits stopBits;

    bool plain() const { return parity == Parity::None && stopBits == StopBits::One; }
    int bits() const { return LineSettings{baud, parity, 8, stopBits}.bitsPerByte(); }
    // "9600 baud", or "9600 baud 8E1" for another format than 8N1.
    QString text() const
    {
        const QString b = say().baud.str().arg(baud);
        return plain() ? b
                       : b + QStringLiteral(" 8%1%2").arg(parityLetter(parity)).arg(int(stopBits));
    }
};

// Each baud rate with each parity and stop bits asked for, in that order of nesting.
QList<Format> formats(const Invocation &in, const Port &port)
{
    QList<Format> all;
    for (qint32 baud : in.bauds) {
        for (Parity parity : port.parities(in)) {
            for (StopBits stop : port.stopBits(in))
                all << Format{baud, parity, stop};
        }
    }
    return all;
}

class Scanner
{
public:
    Scanner(const Invocation &in, const EndSignals &end);
    int run();

private:
    // Failed: the status to end with is in m_failed.
    enum class Next { GoOn, Done, Failed };
    Next scanAt(int baudIndex);
    Next tryAddress(const Format &format, int address);
    void send();
    void endFormat(int baudIndex, Next next);
    void printLate(int baudIndex);
    int sayStopped() const;
    int sayNoneFound() const;
    void sayAllFound() const;
    QString withinTimeout() const;
    std::chrono::milliseconds timeLeft(int baudIndex, int address) const;
    int addresses() const { return m_in.lastAddress - m_in.firstAddress + 1; }
    // After the last request of a format, for late replies: the window's reply window.
    std::chrono::milliseconds tail() const
    {
        return std::max(kCheckInterval - m_in.timeout, std::chrono::milliseconds(0));
    }
    QString bauds() const;

    const Invocation &m_in;
    const EndSignals &m_end;
    const CycleRules m_rules;
    Port m_port;
    const QList<Format> m_formats;
    int m_address = 0;
    Acquisition m_acquisition;
    Progress m_progress;
    int m_found = 0;
    QStringList m_foundAt; // "address 3 at 9600 baud" of each module found
    int m_done = 0;
    int m_failed = kUsageOrPort;
    int m_format = 0;
    LateReplies m_late;
    bool m_echoTaken = false; // an adapter's echo met, and taken off from then on
    Next takeEcho(const Format &format, int address, const Poll &poll);
    // The polls of this format that had no reply, by address: a frame from one of them that
    // comes in a later request's window is that module's late reply.
    std::map<int, Poll> m_unanswered;
    bool lateFromEarlier(const Poll &poll);
};

Scanner::Scanner(const Invocation &in, const EndSignals &end)
    : m_in(in), m_end(end), m_rules(scanRules(in)), m_port(in.port), m_formats(formats(in, m_port)),
      m_acquisition(m_port.line(), m_rules, [this] { return QString::number(m_address); }),
      m_progress(int(m_formats.size()) * addresses())
{
    m_port.useAdapter(in, m_acquisition);
    QObject::connect(&m_acquisition, &Acquisition::lateReply, &m_acquisition,
                     [this](const Poll &poll) { m_late.record(m_formats[m_format].text(), poll); });
    if (!lcSchedule().isDebugEnabled())
        return;
    QObject::connect(&m_acquisition, &Acquisition::checked, &m_acquisition, [](const Poll &poll) {
        qCDebug(lcSchedule, "check %d %s at=%lld",
                poll.request.isEmpty() ? 0 : quint8(poll.request[0]),
                qPrintable(outcomeKeyword(poll)), FineTimer::now());
    });
    QObject::connect(&m_acquisition, &Acquisition::lineQuiet, &m_acquisition,
                     [] { qCDebug(lcSchedule, "quiet at=%lld", FineTimer::now()); });
}

int Scanner::run()
{
    for (int i = 0; i < m_formats.size(); ++i) {
        const Next next = scanAt(i);
        if (next == Next::Failed)
            return m_failed;
        endFormat(i, next);
        if (next == Next::Done)
            break;
    }
    m_progress.clear();
    const int status = m_end.requested() ? sayStopped() : m_found > 0 ? kSuccess : sayNoneFound();
    if (m_late.any()) {
        QStringList formats;
        for (const Format &f : m_formats)
            formats << f.text();
        printErr(m_late.advice(formats, m_in.timeout, QCoreApplication::arguments()));
    }
    if (m_in.all && m_found > 0 && !m_end.requested())
        sayAllFound();
    return status;
}

// The last line of scan --all: what it found, in how many requests.
void Scanner::sayAllFound() const
{
    const QString where = m_foundAt.join(say().listSeparator.str());
    printErr(m_found == 1 ? say().allFoundOne.str().arg(QString::number(m_done), where)
                          : say().allFoundMany.str().arg(QString::number(m_found),
                                                         QString::number(m_done), where));
}

// Only what was tried: the rest of the range is not known to be empty.
int Scanner::sayStopped() const
{
    const qsizetype total = m_formats.size() * addresses();
    printErr(
        (total == 1 ? say().stoppedOne.str().arg(m_done)
                    : say().stoppedMany.str().arg(m_done).arg(total)) +
        (m_found > 0 ? QString() : say().noneInThose.str().arg(m_port.device()) + withinTimeout()));
    return m_found > 0 ? kSuccess : kNoModule;
}

// Late replies say that a module may be there: only the time-out's answer is known.
QString Scanner::withinTimeout() const
{
    return m_late.any() ? say().withinTimeout.str().arg(m_in.timeout.count()) : QString();
}

int Scanner::sayNoneFound() const
{
    printErr(say()
                 .noneFound.str()
                 .arg(m_port.device(), bauds())
                 .arg(m_in.firstAddress)
                 .arg(m_in.lastAddress) +
             withinTimeout() + builtInWords(m_port.context()));
    return kNoModule;
}

// A late reply to the last requests may still come: the window's reply window is waited
// out before the line is set otherwise. What came late is told then.
void Scanner::endFormat(int baudIndex, Next next)
{
    if (next == Next::GoOn && !m_end.requested())
        pauseFor(tail());
    m_acquisition.finish();
    printLate(baudIndex);
}

void Scanner::printLate(int baudIndex)
{
    RequestContext where = m_port.context();
    where.checkAfter = m_in.timeout;
    const QList<Poll> late = m_late.at(m_formats[baudIndex].text());
    if (!late.isEmpty())
        m_progress.clear();
    for (const Poll &poll : late)
        printErr(causeLine(poll, where));
}

Scanner::Next Scanner::scanAt(int baudIndex)
{
    const Format &format = m_formats[baudIndex];
    const qint32 baud = format.baud;
    if (!m_port.open(baud, format.parity, format.stopBits)) {
        m_progress.clear();
        m_failed = openFailed(m_port.error());
        return Next::Failed;
    }
    m_format = baudIndex;
    m_unanswered.clear();
    for (int address = m_in.firstAddress; address <= m_in.lastAddress; ++address) {
        if (m_end.requested())
            return Next::Done;
        m_progress.show(m_done, baud, address, m_found, timeLeft(baudIndex, address));
        const Next next = tryAddress(format, address);
        if (next != Next::GoOn)
            return next;
    }
    return Next::GoOn;
}

Scanner::Next Scanner::tryAddress(const Format &format, int address)
{
    m_address = address;
    const std::optional<Poll> poll = exchangeToQuiet(m_acquisition, [this] { send(); });
    ++m_done;
    if (!poll) {
        m_progress.clear();
        m_failed = deviceLost(m_port);
        return Next::Failed;
    }
    if (poll->check.good()) {
        m_progress.clear();
        ++m_found;
        m_foundAt << say().addressAt.str().arg(say().address.str().arg(address), format.text());
        if (!printOut(say().foundAt.str().arg(address).arg(format.text()) + readingsText(*poll) +
                      QLatin1Char('\n'))) {
            m_failed = kUsageOrPort;
            return Next::Failed;
        }
        if (const QString words = windowBaudWords(format.baud); !words.isEmpty())
            printErr(words);
        return m_in.all ? Next::GoOn : Next::Done;
    }
    if (poll->cause() == modbus::Cause::AdapterEcho && !m_echoTaken)
        return takeEcho(format, address, *poll);
    const bool late = lateFromEarlier(*poll);
    if (poll->cause() == modbus::Cause::NoReply || late)
        m_unanswered[address] = *poll;
    if (late)
        return Next::GoOn;
    // Something is on the line there, though not a sound reply: worth knowing.
    if (poll->cause() != modbus::Cause::NoReply) {
        m_progress.clear();
        printErr(causeLine(*poll, m_port.context()));
    }
    return Next::GoOn;
}

// Said once: the rest of the scan, and this address again, go through the echo.
Scanner::Next Scanner::takeEcho(const Format &format, int address, const Poll &poll)
{
    m_echoTaken = true;
    m_progress.clear();
    printErr(say().echoScanOn.str().arg(causeLine(poll, m_port.context()),
                                        causeAdvice(poll.cause(), m_port.context(), words())));
    m_acquisition.setEcho(true);
    return tryAddress(format, address);
}

// A frame in a later request's window from an address asked before without a reply, or
// bytes that began before the module asked could have answered (the one before it still
// talking): the module there answers, after the time-out.
bool Scanner::lateFromEarlier(const Poll &poll)
{
    auto it = m_unanswered.end();
    if (poll.cause() == modbus::Cause::WrongAddress)
        it = m_unanswered.find(poll.check.value);
    else if (poll.beganEarly && poll.cause() != modbus::Cause::NoReply && !m_unanswered.empty())
        it = std::prev(m_unanswered.end());
    if (it == m_unanswered.end() ||
        (!poll.request.isEmpty() && it->first == quint8(poll.request[0])))
        return false;
    Poll late = it->second;
    m_unanswered.erase(it);
    const QByteArray frame = poll.answer();
    late.reply += frame;
    late.lateBytes = int(frame.size());
    late.lateAfter = late.sent.msecsTo(poll.sent) + poll.firstByte.value_or(0);
    m_late.record(m_formats[m_format].text(), late);
    return true;
}

void Scanner::send()
{
    m_acquisition.tick();
    const Acquisition::Schedule s = m_acquisition.schedule();
    qCDebug(lcSchedule, "send %d handed=%lld wire=%lld deadline=%lld", m_address, s.handedOver,
            s.wireEnd, s.deadline);
}

std::chrono::milliseconds Scanner::timeLeft(int baudIndex, int address) const
{
    // Nobody there: the request's time on the wire and the time-out, and a serial server's
    // gathering of a reply.
    const bool network = !isDeviceFile(lineKind(m_port.device()));
    const auto absent = [this, network](const Format &f) {
        const LineSettings settings{f.baud, f.parity, 8, f.stopBits};
        const qint64 gathering =
            network
                ? NetworkLine::gatheringNs(modbus::responseLength(meter::readRequest(1)), settings)
                : 0;
        return m_in.timeout + std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(
                                  wireNs(8, f.baud, f.bits()) + gathering));
    };
    std::chrono::milliseconds left =
        (m_in.lastAddress - address + 1) * absent(m_formats[baudIndex]) + tail();
    for (int i = baudIndex + 1; i < m_formats.size(); ++i)
        left += addresses() * absent(m_formats[i]) + tail();
    return left;
}

// "9600, 4800 baud" when every format is 8N1, else each with its own.
QString Scanner::bauds() const
{
    const bool plain =
        std::all_of(m_formats.begin(), m_formats.end(), [](const Format &f) { return f.plain(); });
    QStringList list;
    for (const Format &f : m_formats)
        list << (plain ? QString::number(f.baud) : f.text());
    const QString joined = list.join(say().listSeparator.str());
    return plain ? say().baud.str().arg(joined) : joined;
}

} // namespace

int scan(const Invocation &in, const EndSignals &end)
{
    return Scanner(in, end).run();
}

namespace {

QString readBauds(Invocation &in, const QString &value)
{
    in.bauds.clear();
    const QStringList parts = value.split(QLatin1Char(','));
    for (const QString &part : parts) {
        QString why;
        const std::optional<int> baud = lineBaud(part, &why);
        if (!baud)
            return why;
        if (!in.bauds.contains(*baud))
            in.bauds << *baud;
    }
    return {};
}

QString readRange(Invocation &in, const QString &value)
{
    const QStringList ends = value.split(QLatin1Char('-'));
    const auto from =
        ends.size() <= 2 ? number(ends.first(), kFirstAddress, kHighestAddress) : std::nullopt;
    const auto to = ends.size() == 2 ? number(ends.last(), kFirstAddress, kHighestAddress) : from;
    if (!from || !to || *from > *to)
        return notA("--address", value,
                    say().addressRange.str().arg(kFirstAddress).arg(kHighestAddress));
    in.firstAddress = *from;
    in.lastAddress = *to;
    return {};
}

} // namespace

void declareScan(QCommandLineParser &parser)
{
    parser.addOptions(
        {option("baud", say().optionScanBaud.str(), "B,..."),
         option("address", say().optionScanAddress.str().arg(kHighestAddress).arg(kLastAddress),
                "FROM-TO"),
         option("timeout", say().optionScanTimeout.str().arg(kScanTimeout.count()), "MS"),
         option("all", say().optionAll.str())});
}

QString parseScan(Invocation &in, const QCommandLineParser &p)
{
    in.bauds = {9600, 4800, 115200};
    if (p.isSet(QStringLiteral("baud"))) {
        if (QString why = readBauds(in, p.value(QStringLiteral("baud"))); !why.isEmpty())
            return why;
    }
    if (p.isSet(QStringLiteral("address"))) {
        if (QString why = readRange(in, p.value(QStringLiteral("address"))); !why.isEmpty())
            return why;
    }
    in.all = p.isSet(QStringLiteral("all"));
    in.timeout = kScanTimeout;
    if (p.isSet(QStringLiteral("timeout")))
        return readTimeout(in, p.value(QStringLiteral("timeout")));
    return {};
}

} // namespace corvane::cli
