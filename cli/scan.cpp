// corvane scan: every address of the range at each baud rate in turn, one request each.
#include "cli/commands.h"
#include "cli/exchange.h"
#include "cli/port.h"
#include "cli/progress.h"

#include "acquisition/linetime.h"
#include "link/networkaddress.h"
#include "link/networkline.h"

namespace corvane::cli {

namespace {

constexpr int kCharacterBits = 10; // N,8,1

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
    // "9600 baud", or "9600 baud 8E1" for another format than 8N1.
    QString text() const
    {
        const QString b = QStringLiteral("%1 baud").arg(baud);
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
    std::chrono::milliseconds timeLeft(int baudIndex, int address) const;
    int addresses() const { return m_in.lastAddress - m_in.firstAddress + 1; }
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
    int m_done = 0;
    int m_failed = kUsageOrPort;
};

Scanner::Scanner(const Invocation &in, const EndSignals &end)
    : m_in(in), m_end(end), m_rules(scanRules(in)), m_port(in.port), m_formats(formats(in, m_port)),
      m_acquisition(m_port.line(), m_rules, [this] { return QString::number(m_address); }),
      m_progress(int(m_formats.size()) * addresses())
{
    m_port.useAdapter(in, m_acquisition);
}

int Scanner::run()
{
    for (int i = 0; i < m_formats.size(); ++i) {
        const Next next = scanAt(i);
        if (next == Next::Failed)
            return m_failed;
        if (next == Next::Done)
            break;
    }
    m_progress.clear();
    if (m_end.requested()) {
        // Only what was tried: the rest of the range is not known to be empty.
        const qsizetype total = m_formats.size() * addresses();
        printErr(
            (total == 1
                 ? QStringLiteral("scan stopped after %1 of 1 request").arg(m_done)
                 : QStringLiteral("scan stopped after %1 of %2 requests").arg(m_done).arg(total)) +
            (m_found > 0
                 ? QString()
                 : QStringLiteral("; no module answered on %1 in those").arg(m_port.device())));
        return m_found > 0 ? kSuccess : kNoModule;
    }
    if (m_found > 0)
        return kSuccess;
    printErr(QStringLiteral("no module answered on %1 at %2, addresses %3 to %4")
                 .arg(m_port.device(), bauds())
                 .arg(m_in.firstAddress)
                 .arg(m_in.lastAddress));
    return kNoModule;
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
    const std::optional<Poll> poll =
        exchangeToQuiet(m_acquisition, [this] { m_acquisition.tick(); });
    ++m_done;
    if (!poll) {
        m_progress.clear();
        m_failed = deviceLost(m_port);
        return Next::Failed;
    }
    if (poll->check.good()) {
        m_progress.clear();
        ++m_found;
        printOut(QStringLiteral("address %1 at %2: ").arg(address).arg(format.text()) +
                 readingsText(withReadings(*poll)) + QLatin1Char('\n'));
        return m_in.all ? Next::GoOn : Next::Done;
    }
    // Something is on the line there, though not a sound reply: worth knowing.
    if (poll->cause() != modbus::Cause::NoReply) {
        m_progress.clear();
        printErr(causeLine(*poll, m_port.context()));
    }
    return Next::GoOn;
}

std::chrono::milliseconds Scanner::timeLeft(int baudIndex, int address) const
{
    // Nobody there: the request's time on the wire and the time-out, and a serial server's
    // gathering of a reply.
    const bool network = isNetworkDevice(m_port.device());
    const auto absent = [this, network](qint32 baud) {
        const qint64 gathering =
            network ? NetworkLine::gatheringNs(modbus::responseLength(meter::readRequest(1)),
                                               LineSettings{baud})
                    : 0;
        return m_in.timeout + std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(
                                  wireNs(8, baud, kCharacterBits) + gathering));
    };
    std::chrono::milliseconds left =
        (m_in.lastAddress - address + 1) * absent(m_formats[baudIndex].baud);
    for (int i = baudIndex + 1; i < m_formats.size(); ++i)
        left += addresses() * absent(m_formats[i].baud);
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
    return list.join(QStringLiteral(", ")) + (plain ? QStringLiteral(" baud") : QString());
}

} // namespace

int scan(const Invocation &in, const EndSignals &end)
{
    return Scanner(in, end).run();
}

} // namespace corvane::cli
