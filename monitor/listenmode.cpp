// The monitor's listen mode: the modules another master polls, heard into the table and the
// traffic view, with nothing sent.
#include "monitor/monitorwindow.h"

#include <QPushButton>

namespace corvane::monitor {

namespace {

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

void MonitorWindow::connectListen()
{
    m_listen->setAccessibleName(text(m_texts.listen));
    connect(m_listen, &QPushButton::clicked, this,
            [this] { m_listener.listening() ? stopListening() : startListening(); });
    connect(&m_listener, &ListenReader::heard, this, &MonitorWindow::onHeard);
    connect(&m_listener, &ListenReader::listeningChanged, this, &MonitorWindow::onListeningChanged);
    connect(&m_listener, &ListenReader::failed, this,
            [this](const QString &why) { say(text(m_texts.openFailed).arg(why)); });
    connect(&m_listener, &ListenReader::refused, this, &MonitorWindow::say);
}

// The table begins empty: its rows are the modules heard.
void MonitorWindow::startListening()
{
    if (m_reader.reading() || m_reader.scanning() || m_listener.listening())
        return;
    const LineSetup setup = m_line->setup();
    rememberSetup();
    if (!m_listener.start(setup))
        return;
    m_table.setAddresses({});
    m_logs.clear();
    fillFilters();
    say(text(m_texts.listening).arg(setup.port).arg(setup.baud));
}

void MonitorWindow::stopListening()
{
    m_listener.stop();
}

void MonitorWindow::onListeningChanged(bool listening)
{
    m_listen->setText(text(listening ? m_texts.stop : m_texts.listen));
    m_listen->setAccessibleName(m_listen->text());
    m_startStop->setEnabled(!listening);
    m_scan->setEnabled(!listening);
    m_line->setEnabled(!listening);
    if (!listening) {
        m_traffic.flush();
        say(text(m_texts.stopped));
    }
}

// A reply whose request was not heard names no module asked.
void MonitorWindow::onHeard(const Heard &heard)
{
    const Poll &poll = heard.poll;
    if (heard.event == BusEvent::Unasked || poll.request.isEmpty())
        return;
    const int address = quint8(poll.request[0]);
    if (address != 0 && m_table.rowOf(address) < 0) {
        std::vector<int> addresses = m_table.addresses();
        addresses.insert(std::upper_bound(addresses.begin(), addresses.end(), address), address);
        m_table.setAddresses(addresses);
        fillFilters();
    }
    onExchanged(poll);
}

} // namespace corvane::monitor
