// corvane read: the poll cycle at the tool's interval, one line of output per request.
#include "acquisition/context.h"
#include "acquisition/diagnosis.h"
#include "acquisition/trafficlog.h"
#include "cli/commands.h"
#include "cli/exchange.h"
#include "cli/port.h"
#include "cli/reconnect.h"

#include <QEventLoop>
#include <memory>

namespace corvane::cli {

namespace {

// The poll cycle of the window, one line of output per request.
class Reader : public QObject
{
public:
    Reader(const Invocation &in, const EndSignals &end);
    int run();

private:
    void onChecked();
    void onPollEnded(const Poll &poll);
    void onRefused();
    void stop();
    void endAfterTail();

    const Invocation &m_in;
    Port m_port;
    Acquisition m_acquisition;
    QEventLoop m_loop;
    int m_checks = 0;
    FailureRun m_run;
    bool m_stopping = false;
    std::optional<int> m_lost; // the status to end with when the device went away
    std::unique_ptr<Reconnection> m_reconnection;
};

Reader::Reader(const Invocation &in, const EndSignals &end)
    : m_in(in), m_port(in.port), m_acquisition(m_port.line(), cycleRules(in.interval),
                                               [&in] { return QString::number(in.address); })
{
    connect(&m_acquisition, &Acquisition::checked, this, &Reader::onChecked);
    connect(&m_acquisition, &Acquisition::pollEnded, this, &Reader::onPollEnded);
    connect(&m_acquisition, &Acquisition::refused, this, &Reader::onRefused);
    connect(&end, &EndSignals::endRequested, this, &Reader::stop);
    if (in.reconnect)
        m_reconnection = std::make_unique<Reconnection>(m_port, m_acquisition, in.csv, [this] {
            return m_port.open(m_in.bauds.first(), m_port.parities(m_in).first(),
                               m_port.stopBits(m_in).first());
        });
}

int Reader::run()
{
    m_port.useAdapter(m_in, m_acquisition);
    if (!m_port.open(m_in.bauds.first(), m_port.parities(m_in).first(),
                     m_port.stopBits(m_in).first()))
        return openFailed(m_port.error());
    if (m_in.csv)
        printOut(withLineFeed(QString::fromLatin1(TrafficLog::kHeader)));
    m_acquisition.togglePolling();
    m_loop.exec();
    const Counters &counters = m_acquisition.counters();
    printErr(countersSummary(counters));
    if (m_lost)
        return *m_lost;
    const auto good = counters.outcomes.find(modbus::Cause::Good);
    return good != counters.outcomes.end() && good->second > 0 ? kSuccess : kNoModule;
}

void Reader::onChecked()
{
    ++m_checks;
    if (m_stopping)
        endAfterTail();
    else if (m_in.count && m_checks >= *m_in.count)
        stop();
}

void Reader::onPollEnded(const Poll &ended)
{
    const Poll poll = withReadings(ended);
    if (m_in.csv)
        printOut(withLineFeed(TrafficLog::line(poll)));
    else
        printOut(poll.sent.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz  ")) +
                 (poll.cause() == modbus::Cause::Good ? readingsText(poll)
                                                      : causeLine(poll, m_port.context())) +
                 QLatin1Char('\n'));
    m_run.record(poll);
    // Once a run: the line more likely than the module, and the scan finds what is there.
    if (m_run.length == kHintRun)
        printErr(hintLine(m_run.length, m_port.context(), english().text));
}

void Reader::onRefused()
{
    m_lost = deviceLost(m_port);
    m_loop.quit();
}

// After the request in progress: no further one goes out.
void Reader::stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    if (m_reconnection)
        m_reconnection->stop();
    if (m_acquisition.polling())
        m_acquisition.togglePolling();
    if (!m_acquisition.checkTimer().isActive())
        endAfterTail();
}

// Bytes that come late still count against the last request until the next one would
// have gone out.
void Reader::endAfterTail()
{
    QTimer::singleShot(m_in.interval - kCheckInterval, this, [this] {
        m_acquisition.finish();
        m_loop.quit();
    });
}

} // namespace

int read(const Invocation &in, const EndSignals &end)
{
    return Reader(in, end).run();
}

} // namespace corvane::cli
