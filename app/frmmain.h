// The one window: its handlers hand the user's choices to the connection and the poll
// cycle, and show what they report.
#pragma once

#include "acquisition/acquisition.h"
#include "acquisition/context.h"
#include "acquisition/trafficlog.h"
#include "app/controls.h"
#include "link/connection.h"
#include "link/portline.h"
#include "link/portmap.h"
#include "link/reconnector.h"
#include "link/settingsfile.h"
#include "text/edition.h"

#include <QByteArray>
#include <QMap>
#include <QWidget>
#include <array>
#include <optional>

namespace corvane {

class LazyDescription;

// Settings for the window system that must come before QApplication.
void prepareDisplay();

class frmmain : public QWidget
{
    Q_OBJECT
public:
    // dpi 0: the screen's logical resolution.
    explicit frmmain(const Edition &edition, qreal dpi = 0, QWidget *parent = nullptr);
    ~frmmain() override;

    const Edition &edition() const { return m_edition; }
    const Controls &controls() const { return m_controls; }
    const PortLine &line() const { return MSComm1; }
    const Connection &connection() const { return m_connection; }
    const Acquisition &acquisition() const { return m_acquisition; }
    // The counters of the whole run: every connection's, where acquisition()'s start anew
    // at each Connect.
    Counters runCounters() const;
    const PortMap &portMap() const { return m_ports; }
    void showCentred();
    // Every request and its outcome go to log when its poll ends.
    void setTrafficLog(TrafficLog *log) { m_log = log; }
    // For every port, over the words its ports.txt entry has: --echo, --rs485.
    void setAdapterOptions(const AdapterOptions &options) { m_adapterOptions = options; }
    // After the device goes away, connect again when it is back, and poll if it was polling.
    void setReconnect(bool on) { m_reconnect = on; }
    const DeviceWatch &deviceWatch() const { return m_reconnector.watch(); }

    static QString vendorUrl();
    static PortWords portWords(const Edition &edition);
    // The serial component's error number for a failed Connect: 8002 no such port, 8005
    // already open, 8010 any other.
    static int errorNumber(const LinkError &error);

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void Form_QueryUnload();
    void Command1_Click();
    void Combo1_Click();
    void Command_OK3_Click();
    void Command_OK1_Click();
    void Label9_Click();
    void Timer3_Timer();

    void selectTypedPort();
    std::optional<LineSettings> chosenSettings() const;
    void showConnection(Connection::State state);
    void showConnectFailure(const LinkError &error);
    void showPolling(bool polling);
    void showCleared(bool sendToo);
    void showRequest(const QByteArray &request);
    void showRefusal(Acquisition::Refusal why);
    void showCheck(const Poll &poll);
    void showDiagnosis(const Poll &poll);
    void recordPoll(const Poll &poll);
    void message(const Text &text);
    QString text(Text Texts::*entry) const { return (m_edition.text.*entry).str(); }
    void refreshPorts();
    void describePort(const QString &failure = {});
    void showLate(const Poll &poll);
    void showDeviceLost();
    void noteLinkEvent(int port, const QString &line);
    QString portTooltip(int port) const;
    QString statusDescription() const;
    QString readingDescription(int i) const;
    void describeReadings();
    void showLineFormat();
    AdapterOptions adapterOf(int port) const;
    void applyAdapter(int port);
    Reconnector::Steps reconnectSteps();
    void showGone();
    void showBack();
    void stopWatching();
    void noteLink(Text Texts::*entry, const QString &outcome, const QString &more = {});
    // The line open now, as the descriptions tell it: with the com.txt of its baud rate.
    RequestContext openLine(int port) const
    {
        return {port, MSComm1.device(), MSComm1.settings().baud, m_acquisition.checkAfter(),
                comPath()};
    }

    const Edition &m_edition;
    const qreal m_dpi;
    Controls m_controls;
    PortMap m_ports;
    TrafficLog *m_log = nullptr;
    PortLine MSComm1;
    Connection m_connection;
    Acquisition m_acquisition;
    Poll m_described;                       // what the status box's description tells of
    Counters m_describedCounters;           // the counters as they stood then
    Counters m_earlierCounters;             // of the connections before the last Connect
    std::optional<QByteArray> m_storedBaud; // line 2 as read, written back as it was
    RequestContext m_lineContext;           // the port open, or last open
    FailureRun m_run;                       // bad reads in a row
    int m_describedRun = 0;                 // as it stood for m_described
    RequestContext m_describedLine;
    QString m_linkEvent;             // the line went away or Connect failed, since the last Connect
    QMap<int, QString> m_portEvents; // the same by port number, for the port list's tooltips
    QDateTime m_readingsAt;          // when the reply on the value displays came, in UTC
    int m_badSinceReadings = 0;      // reads checked since then without a good reply
    std::array<LazyDescription *, 3> m_readingTips{};
    std::array<QString, 3> m_readingWords; // the displays' own descriptions: V, I, T
    AdapterOptions m_adapterOptions;
    bool m_reconnect = false;
    Reconnector m_reconnector;
    QString m_lostLine; // the link event of the device's going, without waiting
};

} // namespace corvane
