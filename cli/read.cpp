// corvane read: the poll cycle at the tool's interval, one line of output per request.
#include "acquisition/context.h"
#include "acquisition/diagnosis.h"
#include "acquisition/replytimes.h"
#include "acquisition/rounds.h"
#include "acquisition/trafficlog.h"
#include "cli/commands.h"
#include "cli/exchange.h"
#include "cli/optionvalues.h"
#include "cli/port.h"
#include "cli/reconnect.h"
#include "modbus/addresslist.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <climits>
#include <map>
#include <memory>
#include <set>

namespace corvane::cli {

namespace {

// The window's cycle with a request that ends at its reply rather than at the fixed check.
CycleRules readRules(const Invocation &in)
{
    CycleRules rules = cycleRules(in.interval);
    rules.replyEnd = ReplyEnd{in.timeout, false};
    return rules;
}

// The poll cycle in rounds, one line of output per request.
class Reader : public QObject
{
public:
    Reader(const Invocation &in, const EndSignals &end);
    // Waits in m_loop until the rounds finish, by their count or after stop(), or until
    // onRefused() quits it; then prints the counters and returns the exit status. It serves for
    // one run, as m_stopping and m_lost are never reset.
    int run();

private:
    void onPollEnded(const Poll &poll);
    void onRefused();
    void stop();
    void printCounters() const;
    void printReplyTimes(int address, const QString &who) const;
    bool several() const { return m_in.addresses.size() > 1; }

    // A reference, so the Invocation has to outlive the Reader.
    const Invocation &m_in;
    // The order of these members matters: the acquisition is built on the port's line and the
    // rounds on the acquisition, and they are destroyed in reverse. The acquisition's lambda reads
    // m_rounds, so it must not be called before the constructor has built that too.
    Port m_port;
    Acquisition m_acquisition;
    Rounds m_rounds;
    QEventLoop m_loop;
    std::map<int, Counters> m_byAddress;
    std::map<int, ReplyTimes> m_replyTimes; // of the good replies, by address
    // Each address's run of bad polls, and the causes in it, in the order they came.
    struct Run {
        FailureRun polls;
        QList<modbus::Cause> causes;
    };
    std::map<int, Run> m_runs;
    // Kept for the whole run and not by address: a cause told for one module is not told again for
    // another.
    std::set<modbus::Cause> m_toldAtOnce;
    void hint(int address, const Poll &poll);
    bool m_stopping = false;
    std::optional<int> m_lost; // the status to end with when the device went away
    // Null without --reconnect.
    std::unique_ptr<Reconnection> m_reconnection;
};

Reader::Reader(const Invocation &in, const EndSignals &end)
    : m_in(in), m_port(in.port),
      m_acquisition(m_port.line(), readRules(in),
                    [this] { return QString::number(m_rounds.address()); }),
      m_rounds(m_acquisition, in.addresses, in.interval, in.timeout, in.count)
{
    connect(&m_acquisition, &Acquisition::pollEnded, this, &Reader::onPollEnded);
    connect(&m_acquisition, &Acquisition::refused, this, &Reader::onRefused);
    connect(&m_rounds, &Rounds::finished, &m_loop, &QEventLoop::quit);
    connect(&end, &EndSignals::endRequested, this, &Reader::stop);
    if (in.reconnect)
        m_reconnection = std::make_unique<Reconnection>(
            m_port, m_acquisition, in.csv,
            [this] {
                // The same rate, parity and stop bits as in run(), the first of each list, so a
                // device that comes back is opened as it was before.
                m_port.open(m_in.bauds.first(), m_port.parities(m_in).first(),
                            m_port.stopBits(m_in).first());
            },
            [this](bool on) { on ? m_rounds.resume() : m_rounds.pause(); });
}

int Reader::run()
{
    // Ahead of open(), since the RS-485 mode takes effect at the next open.
    m_port.useAdapter(m_in, m_acquisition);
    if (!m_port.open(m_in.bauds.first(), m_port.parities(m_in).first(),
                     m_port.stopBits(m_in).first()))
        return openFailed(m_port.error());
    // The header goes out only once the port is open, so a failed open leaves standard output
    // empty. If the header cannot be written, no request is sent.
    if (m_in.csv && !printOut(withLineFeed(QString::fromLatin1(TrafficLog::kHeader))))
        return kUsageOrPort;
    m_rounds.start();
    // A refusal during start() has already set m_lost, and its quit() had no effect on a loop not
    // yet running: exec() would then wait with nothing left to end it.
    if (!m_lost)
        m_loop.exec();
    printCounters();
    if (const int lost = linesNotWritten(); outputFailed())
        printErr(lost == 1 ? say().notWrittenOne.str() : say().notWrittenMany.str().arg(lost));
    // A lost device decides the status first, then failed output; the replies count only after
    // both.
    if (m_lost)
        return *m_lost;
    if (outputFailed())
        return kUsageOrPort;
    // One good reply is enough for success, from whichever address: with ten modules asked and one
    // answering, the status is still kSuccess.
    const auto good = m_acquisition.counters().outcomes.find(modbus::Cause::Good);
    return good != m_acquisition.counters().outcomes.end() && good->second > 0 ? kSuccess
                                                                               : kNoModule;
}

void Reader::onPollEnded(const Poll &poll)
{
    // The first byte of a request is the module's address. A plain char may be signed, and 0xF7
    // would then come out as -9 rather than 247. An empty request is counted under 0.
    const int address = poll.request.isEmpty() ? 0 : quint8(poll.request[0]);
    Counters &counters = m_byAddress[address];
    ++counters.requests;
    counters.record(poll);
    if (poll.cause() == modbus::Cause::Good && poll.lastByte)
        m_replyTimes[address].add(double(*poll.lastByte));
    if (m_in.csv) {
        printOut(withLineFeed(TrafficLog::line(poll)));
    } else {
        // The port's context carries the window's check interval; the cause has to be worded with
        // the timeout this command waited instead.
        RequestContext where = m_port.context();
        where.checkAfter = m_in.timeout;
        const QString what =
            poll.cause() == modbus::Cause::Good ? readingsText(poll) : causeLine(poll, where);
        printOut(poll.sent.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz  ")) +
                 (several() ? say().addressPrefix.str().arg(address) : QString()) + what +
                 QLatin1Char('\n'));
    }
    // What was written has no gap: reading ends with the request in progress.
    if (outputFailed())
        stop();
    hint(address, poll);
}

// What to do: at the first poll of a cause whose advice holds at once, and once a run at an
// address, for each cause in the run.
void Reader::hint(int address, const Poll &poll)
{
    // The set is touched only for causes with advice at once, as && stops before insert() for the
    // others. insert() gives true in second only the first time, which keeps the message to one
    // for each cause.
    if (causeRow(poll.cause()).adviceAtOnce && m_toldAtOnce.insert(poll.cause()).second)
        printErr(say().adviceOnce.str().arg(causeText(poll),
                                            causeAdvice(poll.cause(), m_port.context(), words())));
    Run &run = m_runs[address];
    // The poll is recorded before the length is read: a length of 0 now means that this poll left
    // no run, so the causes gathered so far are dropped.
    run.polls.record(poll);
    if (run.polls.length == 0)
        run.causes.clear();
    else if (!run.causes.contains(poll.cause()))
        run.causes << poll.cause();
    // Equal, not at least: a run that grows past kHintRun stays silent, and a new hint needs the
    // length to fall back and reach it again.
    if (run.polls.length != kHintRun)
        return;
    QStringList advice;
    for (modbus::Cause cause : run.causes)
        advice << causeAdvice(cause, m_port.context(), words());
    printErr((several() ? say().addressPrefix.str().arg(address) : QString()) +
             say().hint.str().arg(QString::number(run.polls.length),
                                  advice.join(say().adviceSeparator.str())));
}

// One module: the cycle's counters, as the window keeps them; several: one line each.
void Reader::printCounters() const
{
    if (!several()) {
        // With one address the cycle's own counters already are that module's, so m_byAddress is
        // not needed.
        printErr(runSummary(m_acquisition.counters(), words()));
        printReplyTimes(m_in.address, QString());
        return;
    }
    for (int address : m_in.addresses) {
        // An address that was never polled, as when reading ended within the first round, has no
        // entry and is printed with empty counters rather than left out.
        const auto it = m_byAddress.find(address);
        const QString who = say().addressPrefix.str().arg(address);
        printErr(who + runSummary(it == m_byAddress.end() ? Counters{} : it->second, words()));
        printReplyTimes(address, who);
    }
}

// From the request's end to the reply's last byte, over the good replies: nothing without
// one.
void Reader::printReplyTimes(int address, const QString &who) const
{
    const auto it = m_replyTimes.find(address);
    const std::optional<ReplyTimeFigures> f =
        it == m_replyTimes.end() ? std::nullopt : it->second.figures();
    if (!f)
        return;
    const QString replies = f->count == 1 ? QStringLiteral("1 good reply")
                                          : QStringLiteral("%1 good replies").arg(f->count);
    printErr(who + QStringLiteral("reply times: min %1 ms, median %2 ms, p99 %3 ms, max %4 ms (%5)")
                       .arg(f->minMs)
                       .arg(f->medianMs)
                       .arg(f->p99Ms)
                       .arg(f->maxMs)
                       .arg(replies));
}

void Reader::onRefused()
{
    // Ahead of the message and the quit, so that whatever these polls still report comes before
    // the loss is told and before run() prints the counters.
    m_acquisition.finish(); // the polls still waiting for a late reply
    m_lost = deviceLost(m_port, m_in.reconnect ? QString() : say().tryReconnect.str());
    m_loop.quit();
}

// After the request in progress: no further one goes out.
void Reader::stop()
{
    // Called again for each poll that ends after output has failed, and by the end signal as well;
    // only the first call acts.
    if (m_stopping)
        return;
    m_stopping = true;
    // Stopped before the rounds, because its callback can resume them.
    if (m_reconnection)
        m_reconnection->stop();
    // The loop is not quit here: that is left to Rounds::finished, so the request in progress can
    // still be reported.
    m_rounds.stop();
}

} // namespace

int read(const Invocation &in, const EndSignals &end)
{
    // The temporary Reader lives until run() returns, so its reference to in stays valid
    // throughout.
    return Reader(in, end).run();
}

namespace {

// In milliseconds: one hour.
constexpr int kLongestInterval = 3600000;

QString readAddresses(Invocation &in, const QString &value)
{
    // Only chooses the words for a wrong value: "x" is told what an address is, "1,x" what a list
    // is. A minus sign counts as a list mark too, so "-5" gets the words for a list.
    static const QRegularExpression listMarks(QStringLiteral("[,:-]"));
    const auto list = modbus::parseAddressList(value, kFirstAddress, kHighestAddress);
    if (!list || list->empty()) {
        if (!value.contains(listMarks))
            return notA("--address", value, addressWords());
        return notA("--address", value,
                    say().addressList.str().arg(kFirstAddress).arg(kHighestAddress));
    }
    in.addresses = *list;
    // Kept equal to the first of addresses: printCounters() looks up the reply times of a single
    // module by it.
    in.address = list->front();
    return {};
}

} // namespace

void declareRead(QCommandLineParser &parser)
{
    // The names have to match those that parseRead(), readBaud() and readTimeoutAndCount() ask
    // for: Qt answers an undeclared name with a warning and as not set.
    parser.addOptions(
        {baudOption(),
         option("address", say().optionReadAddress.str().arg(kHighestAddress), "LIST"),
         option("interval", say().optionInterval.str().arg(kPollInterval.count()), "MS"),
         option("timeout", say().optionReadTimeout.str().arg(kReadTimeout.count()), "MS"),
         option("count", say().optionCount.str(), "N"), option("csv", say().optionCsv.str())});
}

QString parseRead(Invocation &in, const QCommandLineParser &p)
{
    // The first wrong value ends the parsing, in the order baud, address, interval, timeout,
    // count; fields read before it keep their new values.
    if (QString why = readBaud(in, p); !why.isEmpty())
        return why;
    const auto value = [&](const char *name) { return p.value(QString::fromLatin1(name)); };
    const auto isSet = [&](const char *name) { return p.isSet(QString::fromLatin1(name)); };
    if (isSet("address")) {
        if (QString why = readAddresses(in, value("address")); !why.isEmpty())
            return why;
    }
    if (isSet("interval")) {
        // 0 is allowed here, while --timeout and --count begin at 1.
        const auto ms = number(value("interval"), 0, kLongestInterval);
        if (!ms)
            return notA("--interval", value("interval"),
                        say().anInterval.str().arg(kLongestInterval));
        in.interval = std::chrono::milliseconds(*ms);
    }
    if (QString why = readTimeoutAndCount(in, p); !why.isEmpty())
        return why;
    in.csv = isSet("csv");
    return {};
}

} // namespace corvane::cli
