// The monitor window against the simulator's bus on a pseudo-terminal: the table's rows and
// causes, the traffic view and its filter, the saved log read back by corvane plot, the
// settings remembered, both languages, and reading on through an adapter pulled and back.
#include "acquisition/diagnosis.h"
#include "helpers.h"
#include "monitor/monitorwindow.h"
#include "plot/logreader.h"
#include "sim/bus.h"
#include "sim/master.h"
#include "sim/simulatedmodule.h"
#include "sim/tap.h"

#include "plot/plotwidget.h"
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>
#include <cmath>
#include <memory>

using namespace corvane;
using namespace corvane::monitor;
using namespace corvane::sim;

// Lets the data tables carry the enum through the QVariant that addColumn and QFETCH use. The
// macro has to stand outside any namespace, which is why both types are written with their full
// names.
Q_DECLARE_METATYPE(corvane::modbus::Cause)
Q_DECLARE_METATYPE(corvane::sim::Mode)

namespace {

// The command-line program's path, given by the build as a string literal; savedLogReadByPlot
// starts it as a separate process.
const QString kProgram = QStringLiteral(CORVANE_CLI);

// Address a reads a0.00 V, a.00 A and a degrees, so that a row shows whose reply it is.
void setReadings(ModuleCore &m, int address)
{
    // With the readings left to drift, the exact texts that the tests compare could not be
    // foretold.
    m.drifting = false;
    // Address 7 writes 7000, 700 and 7, which the table shows as 70.00, 7.00 and 7. A register
    // holds 16 bits, so this scheme serves addresses up to 65: 65 gives 65000, while 66 would wrap
    // round.
    m.setRegister(0, quint16(address * 1000));
    m.setRegister(1, quint16(address * 100));
    m.setRegister(2, quint16(address));
}

} // namespace

// Drives a real monitor window against simulated modules and compares what it shows with what the
// simulator heard. A test that polls calls makeBus, then openWindow, which takes its addresses and
// port from that bus, and then readRounds or startReading. The listening tests skip the bus and
// put the window on a BusTap. The window, bus and simulator are members, so cleanup takes them
// down even when a check has returned early.
class TestMonitor : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls init and cleanup around each row of a data table, not once a function, so no
    // row sees the window, bus or files of the row before.
    void init();
    void cleanup();
    void scan_data();
    void scan();
    void scanStopped();
    void causes_data();
    void causes();
    void advice_data();
    void advice();
    void unicastChange();
    void broadcast_data();
    void broadcast();
    void oneTrafficLineAnExchange();
    void filter_data();
    void filter();
    void savedLogReadByPlot();
    void report_data();
    void report();
    void historyBounded();
    void settingsRemembered();
    void languages_data();
    void languages();
    void reconnect();
    void closedWhileReading();
    void echoApart();
    void keyboard();
    void listen_data();
    void listen();
    void listenRefusesRs485();
    void latencyBesideReplyTimes_data();
    void latencyBesideReplyTimes();
    void legible_data();
    void legible();

private:
    void makeBus(const std::map<int, Mode> &modes);
    void openWindow(Language language = Language::English);
    // Reads until every address has had at least n requests, then stops.
    void readRounds(int n);
    QString cell(int address, int column) const;
    int afterColumn(ModuleTable::After after) const;

    // Declared in the order they depend on one another: the simulator points into the bus, and the
    // window reads the simulator's device. Destroyed in reverse, the user goes before what it
    // uses.
    std::unique_ptr<WorkDir> m_dir;
    std::unique_ptr<ModuleBus> m_bus;
    std::unique_ptr<SimulatedModule> m_sim;
    std::unique_ptr<MonitorWindow> m_w;
    // Made afresh by makeBus as a symbolic link. A test can point it at another pseudo-terminal
    // while the window goes on using the same name, as reconnect does.
    QString m_link;      // the device by a name of the test's, as a by-id name is
    QString m_sysfsRoot; // where the window reads adapters' latency timers; empty: /sys
};

void TestMonitor::init()
{
    m_dir = std::make_unique<WorkDir>();
    // Set before a window exists, so that whatever is looked up under the user's configuration
    // directory falls in the test's own directory.
    qputenv("XDG_CONFIG_HOME", m_dir->path(QStringLiteral("config")).toLocal8Bit());
    // Just the name at this point; nothing stands there until makeBus links it to the simulator's
    // device.
    m_link = m_dir->path(QStringLiteral("adapter"));
    // No COM number may lead to a port of the machine, which here is the console.
    for (int n = 1; n <= kLastPort; ++n)
        qputenv(qPrintable(QStringLiteral("CORVANE_COM%1").arg(n)),
                m_dir->path(QStringLiteral("no-port")).toLocal8Bit());
}

void TestMonitor::cleanup()
{
    // Left set, it would send the next test's window to a directory that has been removed.
    m_sysfsRoot.clear();
    // The order matters: the window lets go of the device first, then the simulator goes, then the
    // bus it holds a plain pointer to, and the directory with the link and the settings last.
    m_w.reset();
    m_sim.reset();
    m_bus.reset();
    m_dir.reset();
    // Has to follow the window's reset, since the window is a top-level widget itself.
    verifyNoTopLevelWidgets();
}

void TestMonitor::makeBus(const std::map<int, Mode> &modes)
{
    // A std::map is walked in key order, so the bus gets its addresses ascending whatever order
    // the test wrote them in.
    std::vector<int> addresses;
    for (const auto &[a, mode] : modes)
        addresses.push_back(a);
    m_bus = std::make_unique<ModuleBus>(addresses);
    for (const auto &[a, mode] : modes) {
        // Readings follow the address the module starts with. A module moved to another address
        // later keeps the registers set here unless something else writes them.
        setReadings(*m_bus->module(a), a);
        m_bus->module(a)->mode = mode;
    }
    m_sim = std::make_unique<SimulatedModule>();
    QVERIFY(m_sim->isValid());
    // A plain pointer, not ownership: m_bus has to outlive m_sim.
    m_sim->bus = m_bus.get();
    // QFile::link does not replace an existing name, so an old link has to go first. This removes
    // the link, not the device it points to.
    QFile::remove(m_link);
    QVERIFY(QFile::link(m_sim->device(), m_link));
}

void TestMonitor::openWindow(Language language)
{
    // The bus is the one source of the window's addresses: modules 1 and 7 give the field the text
    // "1,7".
    QStringList list;
    for (const ModuleCore &m : m_bus->modules())
        list << QString::number(m.address);
    MonitorStart start;
    start.language = language;
    start.port = m_link;
    start.addresses = list.join(QLatin1Char(','));
    // A fixed name in the test's directory, so that settingsRemembered can open a second window on
    // the same file.
    start.settingsPath = m_dir->path(QStringLiteral("monitor.txt"));
    // An empty root leaves MonitorStart's own default in place. A test that wants its own tree has
    // to set m_sysfsRoot before it calls openWindow.
    if (!m_sysfsRoot.isEmpty())
        start.sysfsRoot = m_sysfsRoot;
    m_w = std::make_unique<MonitorWindow>(start);
    m_w->show();
}

void TestMonitor::readRounds(int n)
{
    // Reading that fails to start shows its reason in the status line, which the next check prints
    // on failure.
    m_w->startReading();
    QVERIFY2(m_w->reader().reading(), qPrintable(m_w->statusText()));
    // The slowest address decides. Counts may go past n while another address catches up, so
    // callers compare with the table's counters and not with n itself.
    const auto enough = [&] {
        for (int a : m_w->table().addresses()) {
            if (m_w->table().stats(a)->counters.requests < n)
                return false;
        }
        return true;
    };
    // Runs the event loop while it waits, which the window needs for its polling. The limit leaves
    // room for silent modules, whose requests each last until the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(enough(), 10000);
    // Stopping is a request and not the end: a poll may still be out, and its result changes the
    // counters. Waiting until reading() is false gives the tests settled figures.
    m_w->stopReading();
    QTRY_VERIFY(!m_w->reader().reading());
}

QString TestMonitor::cell(int address, int column) const
{
    // Looked up by address because the row number changes when a scan or an address change alters
    // the table.
    return m_w->table().cellText(m_w->table().rowOf(address), column);
}

int TestMonitor::afterColumn(ModuleTable::After after) const
{
    // The table has its fixed columns, then a column for each counted cause starting at Causes,
    // then the After columns. Were five causes counted, the After column of value 1 would be
    // Causes + 6. Going by the list's size keeps the tests right when a cause is added.
    return ModuleTable::Causes + int(ModuleTable::countedCauses().size()) + after;
}

void TestMonitor::scan_data()
{
    QTest::addColumn<QString>("bauds");
    QTest::addColumn<QString>("parities");
    // One try for each address, baud and parity taken together: 6 addresses with one format make
    // 6, and 6 addresses with 2 bauds and 2 parities make 24.
    QTest::addColumn<int>("tried");
    QTest::newRow("one format") << "9600"
                                << "N" << 6;
    QTest::newRow("the module's format last") << "4800,9600"
                                              << "E,N" << 24;
}

// The modules that answer are found, the silent one is not; the table is theirs after it.
void TestMonitor::scan()
{
    QFETCH(QString, bauds);
    QFETCH(QString, parities);
    QFETCH(int, tried);
    // The module that answers with an exception must be found as well: an exception is still a
    // reply from that address. The window opens with 2, 3 and 5 in its table, so the later check
    // for 2 and 5 proves that the scan replaced the list.
    makeBus({{2, Mode::Normal}, {3, Mode::Silent}, {5, Mode::Exception}});
    openWindow();
    // The range takes in 1, 4 and 6, where no module is, beside the silent one at 3.
    m_w->scanBar().setFields(QStringLiteral("1-6"), bauds, parities);
    // Made before the scan starts, so that the first progress signal is counted too.
    QSignalSpy progress(&m_w->reader(), &BusReader::scanProgress);
    m_w->startScan();
    QVERIFY(m_w->reader().scanning());
    QTRY_VERIFY_WITH_TIMEOUT(!m_w->reader().scanning(), 20000);
    // One signal for each try, the last with both of its numbers at the total: 24 of 24 in the
    // second row.
    QCOMPARE(progress.size(), tried);
    QCOMPARE(progress.last().at(0).toInt(), tried);
    QCOMPARE(progress.last().at(1).toInt(), tried);
    QCOMPARE(m_w->found().size(), size_t(2));
    QVERIFY(m_w->found().count(2) && m_w->found().count(5));
    QCOMPARE(m_w->found().at(2).baud, 9600);
    QCOMPARE(m_w->found().at(2).parity, Parity::None);
    QCOMPARE(m_w->table().addresses(), (std::vector<int>{2, 5}));
    // The scan also fills in the line's settings, so that reading can start with the addresses and
    // format it found.
    QCOMPARE(m_w->linePanel().setup().addresses, QStringLiteral("2,5"));
    QCOMPARE(m_w->linePanel().setup().baud, 9600);
    QCOMPARE(m_w->statusText(), QStringLiteral("Scan done: 2 modules found"));
}

// A scan stopped part-way asks no more.
void TestMonitor::scanStopped()
{
    makeBus({{2, Mode::Normal}});
    openWindow();
    // The whole range of Modbus unicast addresses, long enough that the scan is still under way
    // when it is stopped.
    m_w->scanBar().setFields(QStringLiteral("1-247"), QStringLiteral("9600"), QStringLiteral("N"));
    m_w->startScan();
    // Goes by what the simulator heard, so the scan is known to have sent something before the
    // click.
    QTRY_VERIFY(m_sim->requests().size() >= 3);
    // The same button starts and stops a scan; its text going back to Scan is checked below.
    m_w->scanBar().button()->click();
    QTRY_VERIFY(!m_w->reader().scanning());
    // Far below the 247 a full scan would ask, with slack for requests sent between the wait above
    // and the click.
    QVERIFY(m_sim->requests().size() < 20);
    QCOMPARE(m_w->scanBar().button()->text(), QStringLiteral("Scan"));
    // Its line is closed: nothing more can go out.
    QVERIFY(!m_w->reader().line().isOpen());
}

// Beside a module that answers, one that answers in each way: its row tells its cause.
void TestMonitor::causes_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<modbus::Cause>("cause");
    QTest::newRow("good") << Mode::Normal << modbus::Cause::Good;
    QTest::newRow("silent") << Mode::Silent << modbus::Cause::NoReply;
    QTest::newRow("bad CRC") << Mode::BadCrc << modbus::Cause::BadCrc;
    QTest::newRow("late") << Mode::Late << modbus::Cause::Late;
    QTest::newRow("another address") << Mode::OtherAddress << modbus::Cause::WrongAddress;
    QTest::newRow("exception") << Mode::Exception << modbus::Cause::Exception;
}

void TestMonitor::causes()
{
    QFETCH(Mode, mode);
    QFETCH(modbus::Cause, cause);
    // Address 1 is the control: its row has to stay good whatever the module beside it does.
    makeBus({{1, Mode::Normal}, {7, mode}});
    openWindow();
    m_w->startReading();
    // Both pointers are kept through the whole test, so they count on the table keeping its
    // statistics in place while the list of addresses stands.
    const ModuleStats *good = m_w->table().stats(1);
    const ModuleStats *tried = m_w->table().stats(7);
    // The rows as they stand while reading: Stop cuts the last request short.
    QTRY_VERIFY_WITH_TIMEOUT(good->count(modbus::Cause::Good) >= 3 && tried->count(cause) >= 3,
                             10000);
    QCOMPARE(good->last->cause(), modbus::Cause::Good);
    // From setReadings for address 1: the registers hold 1000, 100 and 1.
    QCOMPARE(cell(1, ModuleTable::Voltage), QStringLiteral("10.00"));
    QCOMPARE(cell(1, ModuleTable::Current), QStringLiteral("1.00"));
    QCOMPARE(cell(1, ModuleTable::Temperature), QStringLiteral("1"));
    QCOMPARE(cell(1, ModuleTable::State), QStringLiteral("good"));
    QCOMPARE(tried->last->cause(), cause);
    const bool bad = cause != modbus::Cause::Good;
    QCOMPARE(cell(7, ModuleTable::State), bad ? QStringLiteral("FAILING") : QStringLiteral("good"));
    // A failing row shows no voltage, not an old or a zero one. The good row at address 7 shows
    // its register's 7000 as 70.00.
    QCOMPARE(cell(7, ModuleTable::Voltage), bad ? QString() : QStringLiteral("70.00"));
    // Compared with the text built from the same poll, so a change of wording in the edition does
    // not break this test.
    QCOMPARE(cell(7, afterColumn(ModuleTable::LastCause)), causeText(*tried->last, english().text));
    // The row's colour is not all it says: the words above, and a screen reader's name.
    const QModelIndex state = m_w->table().index(m_w->table().rowOf(7), ModuleTable::State);
    // Only a failing row sets a background; a good one returns an invalid value and keeps the
    // view's own.
    QCOMPARE(state.data(Qt::BackgroundRole).isValid(), bad);
    QCOMPARE(state.data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("State: ") + cell(7, ModuleTable::State));
    // Reply times are checked just for the good case, where figures() has polls to work from.
    if (!bad) {
        QVERIFY(!cell(7, afterColumn(ModuleTable::Median)).isEmpty());
        QVERIFY(tried->replyTimes.figures()->maxMs >= tried->replyTimes.figures()->minMs);
    }
    m_w->stopReading();
    QTRY_VERIFY(!m_w->reader().reading());
    // A late reply still to come when reading stopped is not waited for, nor one that a
    // busy machine let run into the next request: those polls had none.
    const int none = cause == modbus::Cause::Late ? tried->count(modbus::Cause::NoReply) : 0;
    // Apart from the late case, every request to address 7 must have ended with the row's cause.
    // For late, 5 requests may come out as 4 late and 1 without a reply.
    QCOMPARE(tried->count(cause) + none, tried->counters.requests);
}

void TestMonitor::advice_data()
{
    QTest::addColumn<Mode>("mode");
    // An exception fails the poll but calls for no hint, which sets it apart from the silent and
    // bad CRC rows.
    QTest::addColumn<bool>("hint"); // what to check after a run of these
    QTest::newRow("good") << Mode::Normal << false;
    QTest::newRow("silent") << Mode::Silent << true;
    QTest::newRow("bad CRC") << Mode::BadCrc << true;
    QTest::newRow("exception") << Mode::Exception << false;
}

// The selected module: its cause with what was asked, the description with what to check,
// and its readings drawn.
void TestMonitor::advice()
{
    QFETCH(Mode, mode);
    QFETCH(bool, hint);
    makeBus({{1, Mode::Normal}, {4, mode}});
    openWindow();
    // Several rounds, so that the failing module has a run of failures behind it; hintLine takes
    // that run's length.
    readRounds(4);
    m_w->select(4);
    const ModuleStats *s = m_w->table().stats(4);
    const RequestContext where = m_w->reader().context();
    // The context names the device as the user gave it, by the link, not by the pseudo-terminal
    // behind it.
    QCOMPARE(where.device, m_link);
    QCOMPARE(m_w->modulePanel().address(), 4);
    QCOMPARE(m_w->modulePanel().causeLine(), causeLine(*s->last, where, english().text));
    // The line for a good poll need not name the address, hence the way out for the normal mode.
    QVERIFY(m_w->modulePanel().causeLine().contains(QStringLiteral("address 4")) ||
            mode == Mode::Normal);
    // The description after the cause line, which stands above it.
    QCOMPARE(m_w->modulePanel().causeLine() + QLatin1Char('\n') + m_w->modulePanel().advice(),
             contextDescription(*s->last, s->counters, where, s->failingRun, english().text));
    // An empty line means there is nothing to check. The same run and context go in as the panel
    // had, so the panel has to contain this text word for word.
    const QString check = hintLine(s->failingRun, where, english().text);
    QCOMPARE(!check.isEmpty(), hint);
    if (hint)
        QVERIFY(m_w->modulePanel().advice().contains(check));
    QVERIFY(m_w->modulePanel().chart());
    const std::vector<plot::LoggedPoll> &polls = m_w->logs().at(4).polls();
    // The log behind the chart keeps failed polls too, so its length is the number of requests and
    // not of good replies.
    QCOMPARE(int(polls.size()), s->counters.requests);
    QCOMPARE(polls.back().good(), mode == Mode::Normal);
}

// To the module's own address, function 06; the next round finds it at the new one.
void TestMonitor::unicastChange()
{
    makeBus({{1, Mode::Normal}, {2, Mode::Normal}});
    openWindow();
    m_w->startReading();
    // The first test for null guards against a row with no statistics yet, as the condition is
    // tried from the start of reading.
    QTRY_VERIFY(m_w->table().stats(2) && m_w->table().stats(2)->count(modbus::Cause::Good) > 0);
    m_w->select(2);
    // Two modules are on the line, and a broadcast would give both the same address, so the button
    // is not offered.
    QVERIFY(!m_w->modulePanel().broadcastButton()->isVisibleTo(m_w.get()));
    m_w->modulePanel().newAddress()->setValue(9);
    m_w->modulePanel().changeButton()->click();
    // Read straight after the click, before the event loop runs again, so the next round cannot
    // yet have replaced the message.
    QCOMPARE(m_w->statusText(), QStringLiteral("Address 2 → 9 sent; the next round confirms it"));
    QTRY_COMPARE_WITH_TIMEOUT(m_w->statusText(),
                              QStringLiteral("Address 2 → 9 confirmed: the module answers at 9"),
                              5000);
    const std::vector<QByteArray> &heard = m_sim->requests();
    // Address 02, function 06, register 0000, value 0009 for the new address, then the CRC with
    // its low byte first.
    const QByteArray write = QByteArray::fromHex("02060000000949ff");
    // Exactly once: the write must not be repeated by the rounds that follow.
    QCOMPARE(std::count(heard.begin(), heard.end(), write), 1);
    QVERIFY(m_bus->module(9));
    // The new address takes the old one's place in the table; 2 is no longer polled.
    QCOMPARE(m_w->table().addresses(), (std::vector<int>{1, 9}));
    QCOMPARE(m_w->table().stats(9)->last->cause(), modbus::Cause::Good);
    // The change is made in the midst of reading, which goes on without a new start.
    QVERIFY(m_w->reader().reading());
    m_w->stopReading();
    QTRY_VERIFY(!m_w->reader().reading());
}

void TestMonitor::broadcast_data()
{
    QTest::addColumn<QList<int>>("modules");
    QTest::addColumn<bool>("answer"); // to the question
    QTest::addColumn<bool>("sent");
    QTest::newRow("two modules: refused") << QList<int>{1, 2} << true << false;
    QTest::newRow("one module, not confirmed") << QList<int>{1} << false << false;
    QTest::newRow("one module, confirmed") << QList<int>{1} << true << true;
}

// A broadcast changes every module on the line: offered with one module answering, sent
// after a question that says so.
void TestMonitor::broadcast()
{
    QFETCH(QList<int>, modules);
    QFETCH(bool, answer);
    QFETCH(bool, sent);
    std::map<int, Mode> modes;
    for (int a : modules)
        modes[a] = Mode::Normal;
    makeBus(modes);
    openWindow();
    QStringList asked;
    // Stands in for the question to the user: it keeps the text and gives the row's answer.
    m_w->setConfirm([&](const QString &question) {
        asked << question;
        return answer;
    });
    m_w->startReading();
    // The number of modules answering decides whether a broadcast is offered, so it has to be
    // settled before the button is looked at.
    QTRY_VERIFY(m_w->answering() == int(modules.size()));
    m_w->select(1);
    QTRY_COMPARE(m_w->modulePanel().broadcastButton()->isVisibleTo(m_w.get()), modules.size() == 1);
    m_w->modulePanel().newAddress()->setValue(5);
    // With two modules the button is hidden and cannot be clicked. Sending its signal directly
    // shows that the window refuses by itself and does not rely on the hidden button.
    emit m_w->modulePanel().broadcastAddress(5); // as its button would, were it there
    if (modules.size() > 1) {
        // The refusal comes before the question: the user is not asked about something that will
        // not be done.
        QVERIFY(asked.isEmpty());
        QCOMPARE(m_w->statusText(),
                 QStringLiteral("Broadcast not sent: 2 modules answer, and it "
                                "would give every one of them the same address"));
    } else {
        QCOMPARE(asked, QStringList{"A broadcast to address 0 gives every module on the line the "
                                    "address 5, not only this one. Send it?"});
    }
    if (sent)
        QTRY_COMPARE_WITH_TIMEOUT(
            m_w->statusText(), QStringLiteral("Address 1 → 5 confirmed: the module answers at 5"),
            5000);
    m_w->stopReading();
    QTRY_VERIFY(!m_w->reader().reading());
    const std::vector<QByteArray> &heard = m_sim->requests();
    // Address 00 is the broadcast, function 06 writes 0005 to register 0000, and the CRC follows.
    const QByteArray write = QByteArray::fromHex("0006000000054818");
    // Checked after reading has ended, so that a refused or unconfirmed broadcast has had its
    // chance to appear on the line and has not.
    QCOMPARE(std::count(heard.begin(), heard.end(), write), sent ? 1 : 0);
    // module(5) is null while no module has that address, so the simulator's own state confirms
    // what the status line said.
    QCOMPARE(m_bus->module(5) != nullptr, sent);
}

// Each request the modules heard is one line of the traffic view, in the order sent.
void TestMonitor::oneTrafficLineAnExchange()
{
    makeBus({{1, Mode::Normal}, {2, Mode::Silent}, {3, Mode::BadCrc}});
    openWindow();
    readRounds(4);
    // The model holds new polls back until a flush; without this the last of them could be missing
    // from the view.
    m_w->traffic().flush();
    const std::deque<Poll> &shown = m_w->traffic().exchanges();
    const std::vector<QByteArray> &heard = m_sim->requests();
    // Reading has stopped, so neither list grows during the comparison. The simulator's list is
    // the independent witness, being what arrived at its end of the line.
    QCOMPARE(shown.size(), heard.size());
    int requests = 0;
    for (int a : {1, 2, 3})
        requests += m_w->table().stats(a)->counters.requests;
    QCOMPARE(int(shown.size()), requests);
    for (size_t i = 0; i < heard.size(); ++i)
        QCOMPARE(shown[i].request, heard[i]);
    TrafficModel &t = m_w->traffic();
    for (int row = 0; row < t.rowCount(); ++row) {
        // The unfiltered model's rows stand in the order of the exchanges, so a row number serves
        // as an index here. That would not hold for the filter's rows.
        const Poll &p = shown[size_t(row)];
        QCOMPARE(t.index(row, TrafficModel::Request).data().toString(),
                 modbus::hexText(p.request).trimmed());
        QCOMPARE(t.index(row, TrafficModel::Cause).data().toString(),
                 causeWord(p.cause(), english().text));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(t.index(row, TrafficModel::Time).data().toString())
                    .hasMatch());
    }
}

void TestMonitor::filter_data()
{
    QTest::addColumn<int>("address"); // 0: every one
    QTest::addColumn<int>("cause");   // -1: every one
    QTest::newRow("every exchange") << 0 << -1;
    QTest::newRow("address 2") << 2 << -1;
    QTest::newRow("no reply") << 0 << int(modbus::Cause::NoReply);
    QTest::newRow("address 1, good") << 1 << int(modbus::Cause::Good);
    QTest::newRow("address 1, no reply: none") << 1 << int(modbus::Cause::NoReply);
}

// The filter shows those exchanges and no others, as many as the table counts.
void TestMonitor::filter()
{
    QFETCH(int, address);
    QFETCH(int, cause);
    makeBus({{1, Mode::Normal}, {2, Mode::Silent}, {3, Mode::Normal}});
    openWindow();
    readRounds(3);
    m_w->traffic().flush();
    TrafficFilter &f = m_w->trafficFilter();
    // The table's 0 and -1 become empty optionals, which is how the filter is told not to look at
    // that field.
    f.setAddress(address ? std::optional(address) : std::nullopt);
    f.setCause(cause >= 0 ? std::optional(modbus::Cause(cause)) : std::nullopt);
    // Counted from the raw exchanges, by the request's first byte and the poll's cause, and not
    // through the filter's roles, so that the two can disagree.
    int expected = 0;
    for (const Poll &p : m_w->traffic().exchanges()) {
        // The cast matters: QByteArray holds char, which may be signed, and an address above 127
        // would then come out negative.
        const bool fits =
            (!address || quint8(p.request[0]) == address) && (cause < 0 || int(p.cause()) == cause);
        expected += fits;
    }
    QCOMPARE(f.rowCount(), expected);
    // With both set, the traffic view and the table's counter describe the same polls. For address
    // 1 with no reply both are 0, and the loop below has nothing to visit.
    if (address && cause >= 0)
        QCOMPARE(expected, m_w->table().stats(address)->count(modbus::Cause(cause)));
    for (int row = 0; row < f.rowCount(); ++row) {
        const QModelIndex i = f.index(row, 0);
        if (address)
            QCOMPARE(i.data(TrafficModel::kAddressRole).toInt(), address);
        if (cause >= 0)
            QCOMPARE(i.data(TrafficModel::kCauseRole).toInt(), cause);
    }
}

// The saved log has the --log columns: corvane plot draws it, and reads every exchange.
void TestMonitor::savedLogReadByPlot()
{
    makeBus({{1, Mode::Normal}, {2, Mode::Silent}});
    openWindow();
    readRounds(3);
    const QString log = m_dir->path(QStringLiteral("saved.csv"));
    // saveLog returns an error text on failure and nothing on success.
    QCOMPARE(m_w->saveLog(log), std::nullopt);
    const plot::LogFile read = plot::readLogFile(log);
    QCOMPARE(read.error, QString());
    // A line the reader cannot parse is counted and not reported as an error, so it needs its own
    // check.
    QCOMPARE(read.reader.unreadable(), 0);
    const std::vector<plot::LoggedPoll> &polls = read.reader.polls();
    // One line for each exchange, the silent module's failed ones included.
    QCOMPARE(polls.size(), m_w->traffic().exchanges().size());
    int good = 0;
    for (const plot::LoggedPoll &p : polls)
        good += p.good();
    QCOMPARE(good, m_w->table().stats(1)->count(modbus::Cause::Good));
    QVERIFY(!m_w->statusText().isEmpty());
    // The reader was used as a library above; this runs the program itself on the same file, as a
    // user would.
    QProcess plot;
    const QString png = m_dir->path(QStringLiteral("saved.png"));
    plot.start(kProgram, {"plot", log, "--output", png});
    QVERIFY(plot.waitForFinished(60000));
    QCOMPARE(plot.exitCode(), 0);
    QVERIFY(QFileInfo(png).size() > 0);
}

void TestMonitor::report_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QStringList>("words"); // besides the table's figures
    QTest::newRow("en") << Language::English
                        << QStringList{
                               "Corvane bus report", "Program version",     "Baud", "Address",
                               "Requests",           "Module at address 1", "Note"};
    QTest::newRow("zh") << Language::Chinese
                        << QStringList{"Corvane 总线报告", "程序版本", "波特率", "地址", "请求",
                                       "地址 1 的模块",    "备注"};
}

// The report's text, as pdftotext reads it, has the line, the table and the note.
void TestMonitor::report()
{
    QFETCH(Language, language);
    QFETCH(QStringList, words);
    makeBus({{1, Mode::Normal}, {2, Mode::Silent}});
    openWindow(language);
    // Stopped before the report is saved, so the table's figures are the same when the text is
    // compared with them.
    readRounds(3);
    m_w->note()->setPlainText(QStringLiteral("Cabinet 3, checked by J. Doe"));
    const QString pdf = m_dir->path(QStringLiteral("report.pdf"));
    QCOMPARE(m_w->saveReport(pdf), std::nullopt);
    QProcess p;
    // The -layout option keeps a table row on one text line, which the row pattern below relies
    // on; the dash sends the text to standard output.
    p.start(QStringLiteral("pdftotext"), {"-layout", pdf, "-"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QString report = QString::fromUtf8(p.readAllStandardOutput());
    // Facts that do not depend on the row's language, and the no-reply cause in the report's
    // language.
    words << QStringLiteral(CORVANE_VERSION) << QStringLiteral("9600")
          << QStringLiteral("Cabinet 3, checked by J. Doe")
          << causeWord(modbus::Cause::NoReply, monitorTexts(language).words);
    for (const QString &w : words)
        QVERIFY2(report.contains(w), qPrintable(w + QStringLiteral(" not in:\n") + report));
    // Each module's chart.
    QProcess images;
    // Lists the images in the PDF, one to a line after a heading. The pattern takes the lines that
    // start with a page and an image number, and the two modules should give two of them.
    images.start(QStringLiteral("pdfimages"), {"-list", pdf});
    QVERIFY(images.waitForFinished(30000));
    const QStringList listed = QString::fromUtf8(images.readAllStandardOutput())
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(listed.filter(QRegularExpression(QStringLiteral("^\\s*\\d+\\s+\\d+\\s+image"))).size(),
             2);
    // A row an address: its address, requests, good and no-reply counts in order.
    const ModuleTable &t = m_w->table();
    for (int a : {1, 2}) {
        const ModuleStats *s = t.stats(a);
        // With 3 requests, all good, the row for address 1 must hold 3, 3 and 0 side by side.
        // MultilineOption lets the caret match at the start of any line of the report and not just
        // the first.
        const QRegularExpression line(QStringLiteral("^\\s*%1\\s+\\S+.*\\s%2\\s+%3\\s+%4\\s")
                                          .arg(a)
                                          .arg(s->counters.requests)
                                          .arg(s->count(modbus::Cause::Good))
                                          .arg(s->count(modbus::Cause::NoReply)),
                                      QRegularExpression::MultilineOption);
        QVERIFY2(line.match(report).hasMatch(), qPrintable(report));
    }
}

// Past the history's length the oldest go; the views are told once a flush.
void TestMonitor::historyBounded()
{
    // A limit of 10, small enough to run over; no window or bus is needed for the model alone.
    TrafficModel model(monitorTexts(Language::English), 10);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Addresses 1 to 25 go in, so an address tells which poll a row holds.
    for (int i = 0; i < 25; ++i) {
        Poll p;
        p.request = modbus::readHoldingRegisters(quint8(i + 1), 0, 8);
        model.add(p);
    }
    QCOMPARE(model.rowCount(), 0);
    model.flush();
    // The 25 polls reach the views as one insertion. A signal for each would make the views work
    // 25 times.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(model.rowCount(), 10);
    // Of 1 to 25 the last ten stay, so the first row is address 16.
    QCOMPARE(model.index(0, TrafficModel::Address).data().toString(), QStringLiteral("16"));
    // One more on a full history: 16 goes, 17 moves to the top, and 99 takes the last row.
    Poll last;
    last.request = modbus::readHoldingRegisters(99, 0, 8);
    model.add(last);
    model.flush();
    QCOMPARE(model.rowCount(), 10);
    QCOMPARE(model.index(0, TrafficModel::Address).data().toString(), QStringLiteral("17"));
    QCOMPARE(model.index(9, TrafficModel::Address).data().toString(), QStringLiteral("99"));
    // One for each flush that brought something, whatever the number of polls in it.
    QCOMPARE(model.redraws(), 2);
}

// What was set is there after a restart, from a file written whole.
void TestMonitor::settingsRemembered()
{
    makeBus({{1, Mode::Normal}});
    openWindow();
    // Starts from the window's own setup, so the port stays the link while the other fields are
    // changed.
    LineSetup s = m_w->linePanel().setup();
    QCOMPARE(s.port, m_link);
    s.baud = 19200;
    s.parity = Parity::Even;
    s.stopBits = StopBits::Two;
    s.echo = true;
    s.rs485 = true;
    s.reconnect = false;
    s.timeout = 300ms;
    s.interval = 500ms;
    s.addresses = QStringLiteral("3,5-6");
    m_w->linePanel().setSetup(s);
    m_w->close();
    m_w.reset();
    // Given nothing but the settings file: the port, addresses and line format can come from
    // nowhere else.
    MonitorStart start;
    start.settingsPath = m_dir->path(QStringLiteral("monitor.txt"));
    MonitorWindow again(start);
    QCOMPARE(again.linePanel().setup(), s);
    // The range is spread out when the table is filled: "3,5-6" becomes 3, 5 and 6.
    QCOMPARE(again.table().addresses(), (std::vector<int>{3, 5, 6}));
    QFile file(start.settingsPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte with the text of the same setup, so a part of a file, or something
    // left over in it, would show.
    QCOMPARE(file.readAll(), setupText(s));
}

void TestMonitor::languages_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("failing");
    // A pointer, so that the row refers to the program's own edition and does not copy it.
    QTest::addColumn<const Edition *>("edition");
    QTest::newRow("en") << Language::English << "Address"
                        << "FAILING" << &english();
    QTest::newRow("zh") << Language::Chinese << "地址"
                        << "故障" << &chinese();
}

// The window's words, and the causes in the edition's.
void TestMonitor::languages()
{
    QFETCH(Language, language);
    QFETCH(QString, address);
    QFETCH(QString, failing);
    QFETCH(const Edition *, edition);
    makeBus({{1, Mode::Normal}, {2, Mode::Silent}});
    openWindow(language);
    readRounds(2);
    ModuleTable &t = m_w->table();
    QCOMPARE(t.headerData(ModuleTable::Address, Qt::Horizontal, Qt::DisplayRole).toString(),
             address);
    QCOMPARE(cell(2, ModuleTable::State), failing);
    QCOMPARE(cell(2, afterColumn(ModuleTable::LastCause)),
             causeText(*t.stats(2)->last, edition->text));
    // The first of the cause columns stands for the group: its heading comes from the edition's
    // words, not from the window's.
    QCOMPARE(t.headerData(ModuleTable::Causes, Qt::Horizontal, Qt::DisplayRole).toString(),
             causeWord(ModuleTable::countedCauses().front(), edition->text));
    QCOMPARE(m_w->windowTitle(), QString::fromUtf8(monitorTexts(language).windowTitle));
}

// The adapter goes away while reading and comes back under its name: the window says so and
// reads on, and answers all along.
void TestMonitor::reconnect()
{
    makeBus({{1, Mode::Normal}});
    openWindow();
    m_w->startReading();
    QTRY_VERIFY(m_w->table().stats(1)->count(modbus::Cause::Good) > 0);
    m_sim->unplug();
    QTRY_VERIFY(m_w->reader().waitingForDevice());
    QVERIFY(m_w->statusText().contains(m_link));
    // Waiting for the device counts as reading: the user's wish to read stands while the adapter
    // is away.
    QVERIFY(m_w->reader().reading());
    // Taken while the device is gone, so a higher count later can only come from the new one.
    const int before = m_w->table().stats(1)->count(modbus::Cause::Good);
    // The window answers meanwhile.
    m_w->linePanel().addressField()->setFocus();
    // Typing sends key events through the window while it waits for the device.
    QTest::keyClicks(m_w->linePanel().addressField(), QStringLiteral(",2"));

    auto bus = std::make_unique<ModuleBus>(std::vector<int>{1});
    // Module 1 is given address 4's readings, so 40.00 can come only from the new device; the old
    // one showed 10.00.
    setReadings(*bus->module(1), 4);
    auto second = std::make_unique<SimulatedModule>();
    second->bus = bus.get();
    // The name now leads to another pseudo-terminal, as an adapter plugged in again may get
    // another device number under the same by-id name.
    QFile::remove(m_link);
    QVERIFY(QFile::link(second->device(), m_link));
    QTRY_VERIFY_WITH_TIMEOUT(!m_w->reader().waitingForDevice(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_w->table().stats(1)->count(modbus::Cause::Good) > before, 5000);
    QCOMPARE(cell(1, ModuleTable::Voltage), QStringLiteral("40.00"));
    QVERIFY(m_w->statusText().contains(m_link));
    m_w->stopReading();
    QTRY_VERIFY(!m_w->reader().reading());
    // The second simulator and its bus are locals and would be gone before cleanup runs, so the
    // window that reads them has to go here first.
    m_w.reset();
    second.reset();
}

// A window closed while reading, its last request still out: the polls its end cuts short
// are not told to a window that is going away.
void TestMonitor::closedWhileReading()
{
    makeBus({{1, Mode::Normal}, {2, Mode::Silent}});
    openWindow();
    int told = 0;
    // Counts what the reader tells. The count is a local, and the window with its reader is
    // destroyed before this function ends.
    connect(&m_w->reader(), &BusReader::exchanged, this, [&] { ++told; });
    m_w->startReading();
    QTRY_VERIFY(m_w->table().stats(2)->counters.requests > 0);
    // Closing hides the window but does not destroy it, as m_w still owns it; the destructor runs
    // at the reset below.
    m_w->close();
    QVERIFY(m_w->reader().reading()); // the last request's tail is still to come
    const int before = told;
    m_w.reset();
    // Nothing is told from the destructor. A signal at that point would reach slots of a window
    // already partly destroyed.
    QCOMPARE(told, before);
}

// An adapter that echoes: the traffic view shows the echo in its column, the reply apart.
void TestMonitor::echoApart()
{
    makeBus({{1, Mode::Normal}});
    // Both ends have to agree: the simulator sends the request back ahead of its reply, and the
    // setup below tells the window to take those bytes as an echo.
    m_sim->echo = true;
    openWindow();
    LineSetup s = m_w->linePanel().setup();
    s.echo = true;
    m_w->linePanel().setSetup(s);
    readRounds(2);
    m_w->traffic().flush();
    TrafficModel &t = m_w->traffic();
    QVERIFY(t.rowCount() >= 2);
    const QString request = t.index(0, TrafficModel::Request).data().toString();
    // Address 1, function 03, from register 0000, 8 registers, then the CRC.
    QCOMPARE(request, QStringLiteral("01 03 00 00 00 08 44 0C"));
    QCOMPARE(t.index(0, TrafficModel::Echo).data().toString(), request);
    // 10 is hexadecimal, 16 bytes for the 8 registers. Had the echo been left in the reply, the
    // third byte would be 00.
    QVERIFY(
        t.index(0, TrafficModel::Reply).data().toString().startsWith(QStringLiteral("01 03 10")));
    QCOMPARE(m_w->table().stats(1)->last->cause(), modbus::Cause::Good);
}

// Tab reaches every control and both tables; in a table the arrows reach every cell.
void TestMonitor::keyboard()
{
    makeBus({{1, Mode::Normal}, {2, Mode::Silent}});
    openWindow();
    readRounds(1);
    // Keyboard focus belongs to the active window; without this focusWidget() could be null.
    QApplication::setActiveWindow(m_w.get());
    QWidget *first = m_w->linePanel().addressField();
    first->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), first);
    QSet<QString> reached;
    // More steps than there are controls to reach, so the focus can come round again. Names are
    // collected without their order, which leaves the layout free to change.
    for (int i = 0; i < 60; ++i) {
        // Sent to whatever has the focus at that step. A text box or table that kept Tab to itself
        // would hold the focus there, and the names after it would be missing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget()->objectName();
    }
    for (const char *name :
         {"startStop", "listen", "saveLog", "saveReport", "note", "scan", "scanRange", "modules",
          "traffic", "addressFilter", "causeFilter", "hold", "newAddress", "port", "baud"})
        QVERIFY2(reached.contains(QString::fromLatin1(name)), name);
    QTableView *view = m_w->modulesView();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    // One press a column: a column that is skipped, or cannot be made current, shows at its own
    // number.
    for (int c = 1; c < view->model()->columnCount(); ++c) {
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->currentIndex().column(), c);
    }
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex().row(), 1);
}

namespace {

// The window on the simulator's tap, at its line's settings.
std::unique_ptr<MonitorWindow> windowOnTap(const sim::BusTap &tap, WorkDir &dir, bool rs485,
                                           Language language)
{
    // Address 1 is the one the window starts with; listening has to find any other by itself.
    MonitorStart start;
    start.language = language;
    start.port = tap.device();
    start.addresses = QStringLiteral("1");
    start.settingsPath = dir.path(QStringLiteral("monitor.txt"));
    auto w = std::make_unique<MonitorWindow>(start);
    LineSetup setup = w->linePanel().setup();
    // Shorter than the 300 ms that the listen test's plan gives a late reply, so such a reply
    // comes after the timeout and is judged late.
    setup.timeout = std::chrono::milliseconds(200);
    setup.rs485 = rs485;
    w->linePanel().setSetup(setup);
    w->show();
    return w;
}

} // namespace

// Listening while the simulator's master polls its modules: the modules heard are the
// table's, each with the cause its polls came out with; the traffic view has every
// exchange, and the monitor writes not one byte.
void TestMonitor::listen_data()
{
    QTest::addColumn<QString>("modes");
    QTest::addColumn<int>("function");
    QTest::addColumn<modbus::Cause>("first");  // address 1's
    QTest::addColumn<modbus::Cause>("second"); // the other address's
    QTest::addColumn<int>("other");
    QTest::newRow("good") << "" << 0x03 << modbus::Cause::Good << modbus::Cause::Good << 2;
    QTest::newRow("silent") << "9=silent" << 0x03 << modbus::Cause::Good << modbus::Cause::NoReply
                            << 9;
    QTest::newRow("late") << "2=late" << 0x03 << modbus::Cause::Good << modbus::Cause::Late << 2;
    QTest::newRow("bad CRC") << "2=bad-crc" << 0x03 << modbus::Cause::Good << modbus::Cause::BadCrc
                             << 2;
    QTest::newRow("another address")
        << "2=other-address" << 0x03 << modbus::Cause::Good << modbus::Cause::WrongAddress << 2;
    // Nothing is set for the modules here: the request for function 01 is what they answer with an
    // exception, so both addresses have that cause.
    QTest::newRow("exception") << "" << 0x01 << modbus::Cause::Exception << modbus::Cause::Exception
                               << 2;
}

void TestMonitor::listen()
{
    QFETCH(QString, modes);
    QFETCH(int, function);
    QFETCH(modbus::Cause, first);
    QFETCH(modbus::Cause, second);
    QFETCH(int, other);
    sim::MasterPlan plan;
    plan.addresses = {1, other};
    plan.functions = {quint8(function)};
    // 300 ms in nanoseconds, which is past the window's timeout of 200 ms.
    plan.lateNs = 300000000;
    sim::ModuleBus bus(plan.addresses);
    // An empty text leaves the modules in the mode they are built with.
    if (!modes.isEmpty())
        bus.setModes(*sim::parseModeList(modes));
    // The whole exchange is planned before anything is played, so the requests and their number
    // are known and can be compared with what was heard.
    const sim::BusRecord record = sim::planBus(plan, bus, 8);
    sim::BusTap tap;
    QVERIFY(tap.isValid());
    m_w = windowOnTap(tap, *m_dir, false, Language::English);
    m_w->startListening();
    QVERIFY2(m_w->listener().listening(), qPrintable(m_w->statusText()));
    QCOMPARE(m_w->statusText(),
             QStringLiteral("Listening on %1 at 9600 baud; nothing is sent").arg(tap.device()));
    QCOMPARE(m_w->findChild<QPushButton *>("listen")->text(), QStringLiteral("Stop"));
    QVERIFY(!m_w->findChild<QPushButton *>("startStop")->isEnabled());
    // Made before play, so that the end cannot be missed.
    QSignalSpy done(&tap, &sim::BusTap::finished);
    tap.play(sim::onTheWire(record, plan.line));
    QVERIFY(done.wait(60000));
    // The other address has no row until it is heard, and its statistics are then null; that
    // counts as 0.
    const auto heard = [&](int address) {
        const ModuleStats *s = m_w->table().stats(address);
        return s ? s->counters.requests : 0;
    };
    // The tap has played its last byte, but the window may still have to read it or wait out the
    // last timeout.
    QTRY_VERIFY_WITH_TIMEOUT(heard(1) + heard(other) == int(record.exchanges.size()), 10000);
    m_w->findChild<QPushButton *>("listen")->click();
    QVERIFY(!m_w->listener().listening());
    QCOMPARE(m_w->findChild<QPushButton *>("listen")->text(), QStringLiteral("Listen"));
    QCOMPARE(m_w->table().addresses(), (std::vector<int>{1, other}));
    for (const auto &[address, cause] : {std::pair{1, first}, std::pair{other, second}}) {
        const ModuleStats *s = m_w->table().stats(address);
        // Every poll of the address, not just its last, came out with the row's cause.
        QCOMPARE(s->count(cause), s->counters.requests);
        QCOMPARE(s->last->cause(), cause);
        // A late reply is heard whole: its readings are the module's.
        QCOMPARE(cell(address, ModuleTable::Voltage).isEmpty(),
                 cause != modbus::Cause::Good && cause != modbus::Cause::Late);
        // A late reply gives readings but no reply time, so the reply times describe good polls
        // alone.
        QCOMPARE(s->replyTimes.count() > 0, cause == modbus::Cause::Good);
    }
    QCOMPARE(m_w->traffic().exchanges().size(), record.exchanges.size());
    for (size_t i = 0; i < record.exchanges.size(); ++i)
        QCOMPARE(m_w->traffic().exchanges()[i].request, record.exchanges[i].request);
    // What the tap received from the window's side: listening must not disturb a line that has a
    // master of its own.
    QCOMPARE(tap.written(), 0);
}

// RS-485 direction control drives the line: listening refuses it, says why, and opens nothing.
void TestMonitor::listenRefusesRs485()
{
    sim::BusTap tap;
    for (Language language : {Language::English, Language::Chinese}) {
        m_w = windowOnTap(tap, *m_dir, true, language);
        m_w->startListening();
        QVERIFY(!m_w->listener().listening());
        // Checked apart from listening(): a refusal after the port had been opened could already
        // have touched the direction control.
        QVERIFY(!m_w->listener().line().isOpen());
        QCOMPARE(m_w->statusText(), QString::fromUtf8(monitorTexts(language).rs485Refused));
        QCOMPARE(m_w->findChild<QPushButton *>("listen")->accessibleName(),
                 QString::fromUtf8(monitorTexts(language).listen));
    }
    // The window left from the loop is the Chinese one. The button still says Listen and not Stop,
    // so the refusal did not change its state.
    QCOMPARE(m_w->findChild<QPushButton *>("listen")->text(), QStringLiteral("监听"));
    QCOMPARE(tap.written(), 0);
}

// The selected module's reply times through an adapter whose latency timer holds bytes
// back: they include it, and it can be set to 1 ms; in the window's language.
void TestMonitor::latencyBesideReplyTimes_data()
{
    QTest::addColumn<QByteArray>("timer");
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("told"); // empty: nothing
    QTest::newRow("16 ms") << QByteArray("16\n") << Language::English
                           << "include up to 16 ms of the adapter's latency timer";
    QTest::newRow("16 ms in Chinese") << QByteArray("16\n") << Language::Chinese
                                      << QString::fromUtf8("含转换器延迟计时器最多 16 ms 的延迟");
    QTest::newRow("1 ms") << QByteArray("1\n") << Language::English << QString();
}

void TestMonitor::latencyBesideReplyTimes()
{
    QFETCH(QByteArray, timer);
    QFETCH(Language, language);
    QFETCH(QString, told);
    makeBus({{1, Mode::Normal}});
    // Has to come before openWindow, which hands the root to the window.
    m_sysfsRoot = m_dir->path(QStringLiteral("sys"));
    // The window has to follow the link to find the adapter: a link to /dev/pts/5 gives the
    // directory name 5. The tree mimics the one Linux keeps for USB serial adapters.
    const QString adapter = m_sysfsRoot + "/bus/usb-serial/devices/" +
                            QFileInfo(QFileInfo(m_link).canonicalFilePath()).fileName();
    QVERIFY(QDir().mkpath(adapter));
    QFile f(adapter + "/latency_timer");
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(timer) == timer.size());
    // Closed so that the text is on disk before the window reads it; QFile buffers what is
    // written.
    f.close();
    openWindow(language);
    readRounds(2);
    m_w->select(1);
    const QString advice = m_w->modulePanel().advice();
    // The setting that brings the timer to 1 ms is offered at 16 ms and left out when the timer is
    // there already.
    QCOMPARE(advice.contains("ATTR{latency_timer}=\"1\""), !told.isEmpty());
    if (!told.isEmpty())
        QVERIFY2(advice.contains(told), qPrintable(advice));
}

namespace {

// Relative luminance from 0 for black to 1 for white. The channels are made linear before they are
// weighted; the weights add up to 1 and green counts most. The grey 0x20 comes to about 0.014 and
// 0xe8 to about 0.807, a contrast of about 13.3.
double luminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The contrast of a cell's text against its ground, as WCAG counts it: the ground is the
// colour most of the cell has, the text the one farthest from it.
double contrast(const QImage &cell)
{
    QMap<QRgb, int> counts;
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x)
            ++counts[cell.pixel(x, y)];
    // Needs at least one pixel; the caller checks that the image is not null.
    QRgb ground = counts.firstKey();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        ground = it.value() > counts[ground] ? it.key() : ground;
    // Smoothed edges give shades between ground and text, so the farthest luminance is that of the
    // strokes themselves and not of their edges.
    double far = luminance(ground);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (std::abs(luminance(it.key()) - luminance(ground)) > std::abs(far - luminance(ground)))
            far = luminance(it.key());
    // The lighter goes on top whichever of the two is the text, so dark on light and light on dark
    // are measured alike and the result is at least 1. Black on white gives 1.05 / 0.05 = 21.
    const double a = std::max(far, luminance(ground)), b = std::min(far, luminance(ground));
    return (a + 0.05) / (b + 0.05);
}

} // namespace

void TestMonitor::legible_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<double>("scale"); // of the font, as a 150% display gives it
    QTest::newRow("light") << false << 1.0;
    QTest::newRow("dark") << true << 1.0;
    QTest::newRow("dark, 150%") << true << 1.5;
}

// A failing row and a good one read on a light palette and a dark one, at a larger font:
// the table takes its colours from the palette, and its failing mark is translucent.
void TestMonitor::legible()
{
    QFETCH(bool, dark);
    QFETCH(double, scale);
    const QPalette before = QApplication::palette();
    const QFont font = QApplication::font();
    // The palette and font belong to the whole application. A failed check returns from the
    // function at once, and without the guard the tests after it would run dark or enlarged.
    const auto restore = qScopeGuard([&] {
        QApplication::setPalette(before);
        QApplication::setFont(font);
    });
    if (dark) {
        QPalette p;
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            p.setColor(role, QColor(0x20, 0x20, 0x20));
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(role, QColor(0xe8, 0xe8, 0xe8));
        QApplication::setPalette(p);
    }
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() * scale);
    // Set, like the palette, before the window is built, so that it is laid out with them from the
    // start.
    QApplication::setFont(larger);
    makeBus({{1, Mode::Normal}, {2, Mode::Silent}});
    openWindow();
    readRounds(2);
    // Large enough for the state column to lie wholly in view, which is checked before the cell is
    // grabbed.
    m_w->resize(1600, 1000);
    QTableView *view = m_w->modulesView();
    // The highlight of a selected or current cell would be measured in place of the row's own
    // colours.
    view->clearSelection();
    view->setCurrentIndex({});
    view->resizeColumnsToContents();
    for (int address : {1, 2}) {
        const QModelIndex source =
            m_w->table().index(m_w->table().rowOf(address), ModuleTable::State);
        // The view shows the table through a sorting proxy, so an index of the table has to be
        // mapped before the view can place it.
        const auto *sorted = static_cast<const QSortFilterProxyModel *>(view->model());
        view->scrollTo(sorted->mapFromSource(source));
        const QRect r = view->visualRect(sorted->mapFromSource(source));
        QVERIFY(view->viewport()->rect().contains(r));
        // The row has to grow with the font, or the text would be cut off at 150%.
        QVERIFY(r.height() >= QFontMetrics(larger).height());
        // Two pixels are left off each side so that grid lines and borders do not count as text or
        // ground.
        const QImage cell = view->viewport()->grab(r.adjusted(2, 2, -2, -2)).toImage();
        QVERIFY(!cell.isNull());
        // 4.5 to 1 is the WCAG minimum at level AA for text of normal size.
        QVERIFY2(
            contrast(cell) >= 4.5,
            qPrintable(QStringLiteral("address %1: contrast %2").arg(address).arg(contrast(cell))));
    }
}

// Supplies a main with a QApplication, which widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
