#include "cli/commands.h"
#include "cli/exchange.h"
#include "cli/port.h"
#include "cli/progress.h"

#include "acquisition/linetime.h"

namespace corvane::cli {

namespace {

constexpr int kCharacterBits = 10; // N,8,1

// A module that has not begun its reply by the time-out is not there.
Edition scanRules(const Invocation &in)
{
    Edition e = english();
    e.replyEnd = ReplyEnd{in.timeout, true};
    return e;
}

// Every address of the range at each baud rate in turn, one request each.
class Scanner
{
public:
    Scanner(const Invocation &in, const EndSignals &end);
    int run();

private:
    enum class Next { GoOn, Done, Failed };
    Next scanAt(int baudIndex);
    Next tryAddress(qint32 baud, int address);
    std::chrono::milliseconds timeLeft(int baudIndex, int address) const;
    int addresses() const { return m_in.lastAddress - m_in.firstAddress + 1; }
    QString bauds() const;

    const Invocation &m_in;
    const EndSignals &m_end;
    const Edition m_rules;
    Port m_port;
    int m_address = 0;
    Acquisition m_acquisition;
    Progress m_progress;
    int m_found = 0;
    int m_done = 0;
};

Scanner::Scanner(const Invocation &in, const EndSignals &end)
    : m_in(in), m_end(end), m_rules(scanRules(in)), m_port(in.port),
      m_acquisition(m_port.comm(), m_rules, [this] { return QString::number(m_address); }),
      m_progress(int(in.bauds.size()) * addresses())
{}

int Scanner::run()
{
    for (int i = 0; i < m_in.bauds.size(); ++i) {
        const Next next = scanAt(i);
        if (next == Next::Failed)
            return kUsageOrPort;
        if (next == Next::Done)
            break;
    }
    m_progress.clear();
    if (m_end.requested()) {
        // Only what was tried: the rest of the range is not known to be empty.
        const qsizetype total = m_in.bauds.size() * addresses();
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
    printErr(QStringLiteral("no module answered on %1 at %2 baud, addresses %3 to %4")
                 .arg(m_port.device(), bauds())
                 .arg(m_in.firstAddress)
                 .arg(m_in.lastAddress));
    return kNoModule;
}

Scanner::Next Scanner::scanAt(int baudIndex)
{
    const qint32 baud = m_in.bauds[baudIndex];
    if (!m_port.open(baud)) {
        m_progress.clear();
        printErr(m_port.error());
        return Next::Failed;
    }
    for (int address = m_in.firstAddress; address <= m_in.lastAddress; ++address) {
        if (m_end.requested())
            return Next::Done;
        m_progress.show(m_done, baud, address, m_found, timeLeft(baudIndex, address));
        const Next next = tryAddress(baud, address);
        if (next != Next::GoOn)
            return next;
    }
    return Next::GoOn;
}

Scanner::Next Scanner::tryAddress(qint32 baud, int address)
{
    m_address = address;
    const std::optional<Poll> poll =
        exchangeToQuiet(m_acquisition, [this] { m_acquisition.Timer2_Timer(); });
    ++m_done;
    if (!poll) {
        m_progress.clear();
        printErr(m_port.device() + QStringLiteral(": the device went away"));
        return Next::Failed;
    }
    if (poll->check.good()) {
        m_progress.clear();
        ++m_found;
        printOut(QStringLiteral("address %1 at %2 baud: ").arg(address).arg(baud) +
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
    // Nobody there: the request's time on the wire and the time-out.
    const auto absent = [this](qint32 baud) {
        return m_in.timeout + std::chrono::ceil<std::chrono::milliseconds>(
                                  std::chrono::nanoseconds(wireNs(8, baud, kCharacterBits)));
    };
    std::chrono::milliseconds left =
        (m_in.lastAddress - address + 1) * absent(m_in.bauds[baudIndex]);
    for (int i = baudIndex + 1; i < m_in.bauds.size(); ++i)
        left += addresses() * absent(m_in.bauds[i]);
    return left;
}

QString Scanner::bauds() const
{
    QStringList list;
    for (qint32 baud : m_in.bauds)
        list << QString::number(baud);
    return list.join(QStringLiteral(", "));
}

} // namespace

int scan(const Invocation &in, const EndSignals &end)
{
    return Scanner(in, end).run();
}

} // namespace corvane::cli
