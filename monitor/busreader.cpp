/*
 * Polls modules over one line, as a reading or as a scan through several line formats, and reports
 * by signals. The work is a queue of passes: begin() fills it, nextPass() opens the line for the
 * front one, beginRounds() runs it, and onRoundsFinished() drops it and moves on, until end()
 * closes the connection. An address write is a pass of its own in that queue. m_busy holds from
 * begin() to end(), and m_stopping makes nextPass() end the work whatever is still queued.
 */
#include "busreader.h"

#include "text/edition.h"

namespace corvane::monitor {

namespace {

// The poll cycle with a request of the caller's own.
class RequestCycle : public Acquisition
{
public:
    using Acquisition::Acquisition;
    void send(const QByteArray &request)
    {
        clear();
        this->request(request, false);
    }
};

} // namespace

BusReader::BusReader(QObject *parent)
    : QObject(parent), m_reconnector(m_line, {[this] {
                                                  if (m_rounds)
                                                      m_rounds->pause();
                                                  if (m_cycle)
                                                      m_cycle->finish();
                                                  return m_rounds != nullptr;
                                              },
                                              [this](int) {
                                                  (m_comNumber ? m_ports : m_given).refresh();
                                                  if (!m_passes.empty())
                                                      openLine(m_passes.front().settings);
                                              },
                                              [this] {
                                                  if (m_rounds)
                                                      m_rounds->resume();
                                              },
                                              nullptr})
{
    m_ports.refresh();
    m_writePause.setSingleShot(true);
    m_writePause.setInterval(kWritePause);
    connect(&m_writePause, &QTimer::timeout, this, &BusReader::onRoundsFinished);
    connect(&m_line, &PortLine::deviceLost, this, [this] {
        // A scan that lost its line has nothing left to find.
        if (m_setup.reconnect && !m_scanning)
            m_reconnector.deviceLost();
        else
            stop();
    });
    connect(&m_reconnector, &Reconnector::gone, this, [this] { emit gone(m_reconnector.name()); });
    connect(&m_reconnector, &Reconnector::back, this, [this] { emit back(m_reconnector.name()); });
    connect(&m_connection, &Connection::stateChanged, this, [this](Connection::State s) {
        // The flag is used up here, so a line reopened by the reconnector does not begin new
        // rounds in place of the paused ones.
        if (s == Connection::State::Open && std::exchange(m_roundsWhenOpen, false))
            beginRounds();
    });
    connect(&m_connection, &Connection::failed, this, [this](const LinkError &error) {
        // Only a failure that a pass was waiting for ends the work here; nextPass() notices an
        // immediate one itself.
        const bool waited = std::exchange(m_roundsWhenOpen, false);
        emit failed(error.detail());
        if (waited)
            end();
    });
}

BusReader::~BusReader()
{
    // The polls that stopping ends are told to no one: the owner is going away.
    blockSignals(true);
    m_reconnector.stop();
    if (m_cycle)
        m_cycle->stop();
}

CycleRules BusReader::rules() const
{
    CycleRules rules{m_setup.interval, english().trailingByte};
    rules.decodeAlways = true;
    // A scan asks each address once, and one that has begun to answer has the window's
    // reply window.
    rules.replyEnd = m_scanning ? ReplyEnd{kScanTimeout, true, kCheckInterval}
                                : ReplyEnd{m_setup.timeout, false};
    return rules;
}

bool BusReader::start(const LineSetup &setup, std::vector<int> addresses)
{
    return begin(setup, {{setup.settings(), std::move(addresses), std::nullopt, {}}}, false);
}

bool BusReader::scan(const LineSetup &setup, const std::vector<LineSettings> &formats,
                     std::vector<int> addresses)
{
    std::deque<Pass> passes;
    for (const LineSettings &f : formats)
        passes.push_back({f, addresses, int(addresses.size()), {}});
    m_scanDone = 0;
    // Counted in polls: 3 formats with 10 addresses each make 30.
    m_scanTotal = int(formats.size() * addresses.size());
    return begin(setup, std::move(passes), true);
}

bool BusReader::begin(const LineSetup &setup, std::deque<Pass> passes, bool scanning)
{
    if (m_busy || passes.empty() || passes.front().addresses.empty())
        return false;
    m_setup = setup;
    m_passes = std::move(passes);
    m_scanning = scanning;
    m_stopping = false;
    // A port given by number is opened by that number; any other text is entered in m_given as
    // port 1, so that the connection gets a number in both cases.
    m_comNumber = typedPortNumber(setup.port).value_or(0);
    m_port = m_comNumber ? m_comNumber : 1;
    if (!m_comNumber)
        m_given.setCommandLine({{1, setup.port}});
    PortMap &map = m_comNumber ? m_ports : m_given;
    map.refresh();
    m_line.setPortMap(&map);
    m_line.setRs485(setup.rs485 ? std::optional(Rs485Delays{}) : std::nullopt);
    m_busy = true;
    // Told before the line is opened: an opening that fails at once reaches end(), whose
    // readingChanged(false) must come second.
    if (!scanning)
        emit readingChanged(true);
    nextPass();
    // False again by now if the opening failed at once, so the caller learns of it from the
    // result.
    return m_busy;
}

void BusReader::openLine(const LineSettings &settings)
{
    // A later pass on the port already open changes the format without opening it again.
    if (m_connection.openPort() == m_port)
        m_connection.change(settings);
    else
        m_connection.open(m_port, settings);
}

void BusReader::nextPass()
{
    if (m_stopping || m_passes.empty()) {
        end();
        return;
    }
    openLine(m_passes.front().settings);
    // Rounds need an open line: while it is still connecting, the stateChanged handler begins them
    // later.
    if (m_connection.connecting())
        m_roundsWhenOpen = true;
    else if (m_connection.isOpen())
        beginRounds();
    else
        end(); // failed() has said why
}

bool BusReader::writeAddress(int to, int newAddress, std::vector<int> addresses)
{
    // In a reading, more than one pass means that an earlier write is still under way.
    if (!reading() || !m_rounds || m_passes.size() != 1)
        return false;
    const LineSettings settings = m_passes.front().settings;
    // The write and the new reading are queued before the running rounds are stopped:
    // onRoundsFinished() then drops the front pass and finds the write next. With nothing queued,
    // the reading would end.
    m_passes.push_back(
        {settings,
         {},
         std::nullopt,
         modbus::writeSingleRegister(quint8(to), meter::kAddressRegister, quint16(newAddress))});
    m_passes.push_back({settings, std::move(addresses), std::nullopt, {}});
    m_rounds->stop();
    return true;
}

void BusReader::sendWrite(const QByteArray &request)
{
    auto cycle = std::make_unique<RequestCycle>(m_line, rules(), [] { return QString(); });
    cycle->setEcho(m_setup.echo);
    connect(cycle.get(), &Acquisition::pollEnded, this, &BusReader::exchanged);
    connect(cycle.get(), &Acquisition::checked, this, &BusReader::onWritten);
    RequestCycle *sending = cycle.get();
    m_cycle = std::move(cycle);
    sending->send(request);
}

void BusReader::onWritten(const Poll &poll)
{
    emit addressWritten(poll);
    // The pause follows whatever the poll found; its timer calls onRoundsFinished(), which removes
    // the write pass as if its rounds had ended.
    m_writePause.start();
}

void BusReader::beginRounds()
{
    const Pass &pass = m_passes.front();
    if (!pass.write.isEmpty()) {
        sendWrite(pass.write);
        return;
    }
    // The cycle is made first because the rounds are built on it, so its callback has to allow for
    // m_rounds being null.
    m_cycle = std::make_unique<Acquisition>(
        m_line, rules(), [this] { return QString::number(m_rounds ? m_rounds->address() : 0); });
    m_cycle->setEcho(m_setup.echo);
    connect(m_cycle.get(), &Acquisition::pollEnded, this, &BusReader::onExchanged);
    m_rounds =
        std::make_unique<Rounds>(*m_cycle, pass.addresses, m_scanning ? 0ms : m_setup.interval,
                                 m_scanning ? kScanTimeout : m_setup.timeout, pass.count);
    connect(m_rounds.get(), &Rounds::finished, this, &BusReader::onRoundsFinished);
    m_rounds->start();
}

void BusReader::onExchanged(const Poll &poll)
{
    emit exchanged(poll);
    if (!m_scanning)
        return;
    emit scanProgress(++m_scanDone, m_scanTotal);
    const modbus::Cause c = poll.cause();
    // An exception counts as found too: something at that address answered with a sound frame,
    // even though it refused the read.
    if (c == modbus::Cause::Good || c == modbus::Cause::Exception)
        emit found(quint8(poll.request[0]), m_passes.front().settings);
}

void BusReader::stop()
{
    m_roundsWhenOpen = false;
    // During the pause after a write there are no rounds whose end could lead on, so the timer's
    // step is taken now, and m_stopping makes it end the work.
    if (m_writePause.isActive()) {
        m_writePause.stop();
        m_stopping = true;
        onRoundsFinished();
        return;
    }
    m_reconnector.stop();
    // Set before the rounds are stopped, because their finished signal leads to nextPass(), which
    // reads it.
    m_stopping = true;
    if (m_rounds)
        m_rounds->stop();
    else if (m_busy)
        end();
}

// Destroyed once their signal has returned.
void BusReader::onRoundsFinished()
{
    if (m_rounds)
        m_rounds.release()->deleteLater();
    if (m_cycle) {
        m_cycle->finish();
        m_cycle.release()->deleteLater();
    }
    if (!m_passes.empty())
        m_passes.pop_front();
    nextPass();
}

void BusReader::end()
{
    if (!m_busy)
        return;
    // Cleared before the signals below, so that a slot may start a new reading or scan at once;
    // begin() refuses while it is set.
    m_busy = false;
    m_passes.clear();
    m_connection.close();
    if (m_scanning)
        emit scanFinished();
    else
        emit readingChanged(false);
}

RequestContext BusReader::context() const
{
    // The baud is the line's present one, which can change from pass to pass in a scan; the port
    // number is 0 when the port was given as other text.
    return {m_comNumber, m_line.device(), m_line.settings().baud, m_setup.timeout};
}

} // namespace corvane::monitor
