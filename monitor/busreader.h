// The monitor's line and what goes over it: the poll cycle with the end-of-reply rule, a
// list of addresses in rounds, a scan over addresses and line formats, the port map, the
// reconnect after an adapter went away.
#pragma once

#include "acquisition/acquisition.h"
#include "acquisition/context.h"
#include "acquisition/rounds.h"
#include "link/connection.h"
#include "link/portmap.h"
#include "link/reconnector.h"
#include "monitor/linesetup.h"

#include <deque>
#include <memory>

namespace corvane::monitor {

class BusReader : public QObject
{
    Q_OBJECT
public:
    // A module that has not begun its reply this long after the request is not there.
    static constexpr auto kScanTimeout = std::chrono::milliseconds(50);

    explicit BusReader(QObject *parent = nullptr);
    ~BusReader() override;

    // The machine's ports, as the COM list shows them.
    PortMap &ports() { return m_ports; }
    // Opens the line as setup has it and reads addresses in rounds; false when the line
    // cannot be opened (failed() says why). A serial server opens later.
    bool start(const LineSetup &setup, std::vector<int> addresses);
    // One request to each address at each format in turn; found() for each that answers.
    bool scan(const LineSetup &setup, const std::vector<LineSettings> &formats,
              std::vector<int> addresses);
    // While reading, after the request in progress: the address write to `to` (0: the
    // broadcast address), the pause the module takes to apply it, and reading goes on over
    // addresses. addressWritten() tells what came back.
    bool writeAddress(int to, int newAddress, std::vector<int> addresses);
    // After the request in progress; readingChanged(false) or scanFinished() when its late
    // replies have had their time.
    void stop();
    bool reading() const { return m_busy && !m_scanning; }
    bool scanning() const { return m_busy && m_scanning; }
    bool waitingForDevice() const { return m_reconnector.waiting(); }
    // The line's words for a cause line.
    RequestContext context() const;
    const PortLine &line() const { return m_line; }

signals:
    void exchanged(const corvane::Poll &poll);
    void readingChanged(bool reading);
    void scanProgress(int done, int total);
    void found(int address, const corvane::LineSettings &settings);
    void scanFinished();
    void addressWritten(const corvane::Poll &poll);
    void failed(const QString &why);
    void gone(const QString &name);
    void back(const QString &name);

private:
    struct Pass {
        LineSettings settings;
        std::vector<int> addresses;
        std::optional<int> count; // requests; none: until stop()
        QByteArray write;         // instead of rounds: this request alone
    };
    bool begin(const LineSetup &setup, std::deque<Pass> passes, bool scanning);
    void nextPass();
    void openLine(const LineSettings &settings);
    void beginRounds();
    void sendWrite(const QByteArray &request);
    void onWritten(const Poll &poll);
    void onExchanged(const Poll &poll);
    void onRoundsFinished();
    void end();
    CycleRules rules() const;

    class NoDevices : public DeviceSource
    {
    public:
        QList<SerialDevice> devices() const override { return {}; }
    };
    NoDevices m_noDevices;
    PortMap m_ports;
    PortMap m_given{&m_noDevices, QString()}; // a device named by its path
    PortLine m_line;
    Connection m_connection{m_line};
    Reconnector m_reconnector;
    LineSetup m_setup;
    int m_port = 1;
    int m_comNumber = 0;
    std::deque<Pass> m_passes; // the first is the one under way
    bool m_busy = false;
    bool m_scanning = false;
    bool m_stopping = false;
    bool m_roundsWhenOpen = false;
    int m_scanDone = 0;
    int m_scanTotal = 0;
    std::unique_ptr<Acquisition> m_cycle;
    std::unique_ptr<Rounds> m_rounds;
    QTimer m_writePause; // the module applies its new address
};

} // namespace corvane::monitor
