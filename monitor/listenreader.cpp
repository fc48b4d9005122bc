#include "listenreader.h"

#include "link/latencytimer.h"
#include "modbus/linetime.h"

namespace corvane::monitor {

ListenReader::ListenReader(const MonitorTexts &texts, PortMap &ports, QString sysfsRoot,
                           QObject *parent)
    : QObject(parent), m_texts(texts), m_ports(ports), m_sysfsRoot(std::move(sysfsRoot))
{
    connect(&m_connection, &Connection::stateChanged, this, [this](Connection::State s) {
        if (s == Connection::State::Open && m_busy && !m_listener)
            listen();
    });
    connect(&m_connection, &Connection::failed, this, [this](const LinkError &error) {
        end();
        emit failed(error.detail());
    });
    connect(&m_line, &PortLine::deviceLost, this, &ListenReader::stop);
}

ListenReader::~ListenReader()
{
    blockSignals(true);
    stop();
}

bool ListenReader::start(const LineSetup &setup)
{
    if (m_busy)
        return false;
    if (setup.rs485) {
        emit refused(QString::fromUtf8(m_texts.rs485Refused));
        return false;
    }
    m_setup = setup;
    m_comNumber = typedPortNumber(setup.port).value_or(0);
    if (!m_comNumber)
        m_given.setCommandLine({{1, setup.port}});
    PortMap &map = m_comNumber ? m_ports : m_given;
    map.refresh();
    m_line.setPortMap(&map);
    m_line.setRs485(std::nullopt);
    m_listener.reset();
    m_busy = true;
    emit listeningChanged(true);
    m_connection.open(m_comNumber ? m_comNumber : 1, setup.settings());
    if (m_connection.isOpen())
        listen();
    else if (!m_connection.connecting())
        end(); // failed() has said why
    return m_busy;
}

// An adapter that holds bytes back makes silences of its own: a frame's end needs longer.
void ListenReader::listen()
{
    const LineSettings &s = m_line.settings();
    const qint64 silent = silentNs(s);
    const int latency = latencyTimerMs(m_line.device(), m_sysfsRoot).value_or(0);
    m_listener = std::make_unique<BusListener>(
        m_line, JudgeRules{.baud = s.baud, .bits = s.bitsPerByte(), .timeout = m_setup.timeout},
        std::chrono::nanoseconds(silent + latency * 1000000LL));
    connect(m_listener.get(), &BusListener::heard, this, &ListenReader::heard);
}

void ListenReader::stop()
{
    if (!m_busy)
        return;
    if (m_listener)
        m_listener->finish();
    end();
}

void ListenReader::end()
{
    if (!m_busy)
        return;
    m_busy = false;
    m_connection.close();
    emit listeningChanged(false);
}

RequestContext ListenReader::context() const
{
    return {m_comNumber, m_line.device(), m_line.settings().baud, m_setup.timeout};
}

} // namespace corvane::monitor
