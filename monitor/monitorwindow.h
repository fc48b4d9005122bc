// The monitor window: the line, the table of the modules and the traffic of the bus.
#pragma once

#include "monitor/busreader.h"
#include "monitor/linepanel.h"
#include "monitor/listenreader.h"
#include "monitor/modulepanel.h"
#include "monitor/moduletable.h"
#include "monitor/scanbar.h"
#include "monitor/trafficfilter.h"
#include "monitor/trafficmodel.h"

#include <QMainWindow>
#include <functional>
#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace corvane::monitor {

struct MonitorStart {
    Language language = Language::English;
    std::optional<QString> port;      // over the settings remembered
    std::optional<QString> addresses; // the same
    QString settingsPath = setupPath();
    QString sysfsRoot = QStringLiteral("/sys"); // where adapters' latency timers are read
};

class MonitorWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MonitorWindow(const MonitorStart &start, QWidget *parent = nullptr);
    ~MonitorWindow() override;

    BusReader &reader() { return m_reader; }
    ListenReader &listener() { return m_listener; }
    ModuleTable &table() { return m_table; }
    TrafficModel &traffic() { return m_traffic; }
    TrafficFilter &trafficFilter() { return m_filter; }
    LinePanel &linePanel() { return *m_line; }
    QString statusText() const;
    QTableView *modulesView() const { return m_modulesView; }

    // Start and Stop, as the button does.
    void startReading();
    void stopReading();
    // Listen and Stop, as the Listen button does: the modules heard fill the table.
    void startListening();
    void stopListening();
    // Scan and Stop, as the Scan button does.
    void startScan();
    ScanBar &scanBar() { return *m_scan; }
    // The modules the last scan found, by address.
    const std::map<int, LineSettings> &found() const { return m_found; }
    ModulePanel &modulePanel() { return *m_module; }
    // Selects the module's row, as a click on it does.
    void select(int address);
    // The modules that answer: those found by the last scan and those with a good reply.
    int answering() const;
    // Asks before a broadcast; a test answers in its place.
    void setConfirm(std::function<bool(const QString &)> confirm)
    {
        m_confirm = std::move(confirm);
    }
    const std::map<int, plot::LogReader> &logs() const { return m_logs; }
    // The traffic log as --log writes it; the reason when not.
    std::optional<QString> saveLog(const QString &path);
    // The report as a PDF, with the note typed; the reason when not.
    std::optional<QString> saveReport(const QString &path);
    QPlainTextEdit *note() const { return m_note; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *makeTop();
    QWidget *makeModules();
    QWidget *makeTraffic();
    void fillFilters();
    void sizeTrafficColumns();
    void onExchanged(const Poll &poll);
    void onReadingChanged(bool reading);
    void connectListen();
    void onHeard(const Heard &heard);
    void onListeningChanged(bool listening);
    void say(const QString &text);
    void rememberSetup();
    void askSaveLog();
    void onScanFinished();
    void askSaveReport();
    void showSelected();
    QString timesNote(const QString &device);
    void changeAddress(int from, int to);
    void broadcastAddress(int to);
    void confirmChange(const Poll &poll);

    const MonitorTexts &m_texts;
    const Language m_language;
    const QString m_settingsPath;
    const QString m_sysfsRoot;
    std::pair<QString, QString> m_timesNote; // a device's, beside its reply times
    BusReader m_reader;
    ListenReader m_listener;
    ModuleTable m_table;
    TrafficModel m_traffic;
    TrafficFilter m_filter;
    QSortFilterProxyModel *m_sorted = nullptr;
    LinePanel *m_line = nullptr;
    ScanBar *m_scan = nullptr;
    std::map<int, LineSettings> m_found;
    ModulePanel *m_module = nullptr;
    std::map<int, plot::LogReader> m_logs; // each address's exchanges, for its charts
    struct Change {
        int from, to;
        bool sent = false; // the write is done: the next poll of `to` confirms it
    };
    std::optional<Change> m_change;
    std::function<bool(const QString &)> m_confirm;
    QPushButton *m_startStop = nullptr;
    QPushButton *m_listen = nullptr;
    QPushButton *m_saveLog = nullptr;
    QPushButton *m_saveReport = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QTableView *m_modulesView = nullptr;
    QTableView *m_trafficView = nullptr;
    QComboBox *m_addressFilter = nullptr;
    QComboBox *m_causeFilter = nullptr;
    QCheckBox *m_hold = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace corvane::monitor
