// The simulated module: what a line at other settings hears, its pacing, its options and
// the README's list of them, its log of requests.
#include "sim/simulatedmodule.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>
#include <memory>

using namespace corvane;
using namespace corvane::sim;

// Lets QTest columns and QFETCH carry a LineSettings. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(corvane::LineSettings)

namespace {

// The request sent in most tests: 8 bytes, and a module that answers it sends back 21, the number
// the tests pass to waitFor().
const QByteArray kRead = QByteArray::fromHex("010300000008440C");

// Called with the baud alone it gives 8 data bits, no parity and one stop bit, so a row names just
// what differs from that.
LineSettings settings(int baud, StopBits stopBits = StopBits::One, Parity parity = Parity::None,
                      int dataBits = 8)
{
    LineSettings s;
    s.baud = baud;
    s.stopBits = stopBits;
    s.parity = parity;
    s.dataBits = dataBits;
    return s;
}

// The program's end of the line, at a baud rate of its choosing.
struct Master {
    // Data bits and parity keep the port's own defaults, 8 and none. open() ties a function to
    // this object's address, so a Master stays where it was made.
    QSerialPort port;
    QByteArray received;
    std::vector<qint64> arrivals; // ns after the request went out, one per byte
    QElapsedTimer clock;

    bool open(const QString &device, int baud, QSerialPort::StopBits stop = QSerialPort::OneStop)
    {
        port.setPortName(device);
        // Connected before any QSignalSpy that waitFor() makes, and slots run in the order of
        // connection: when the spy sees the signal, received already holds the bytes.
        QObject::connect(&port, &QSerialPort::readyRead, [this] {
            const QByteArray bytes = port.readAll();
            received += bytes;
            // Bytes read in one go share one time, so arrivals is no finer than the pieces in
            // which the port delivers them.
            arrivals.insert(arrivals.end(), size_t(bytes.size()), clock.nsecsElapsed());
        });
        return port.open(QIODevice::ReadWrite) && port.setBaudRate(baud) && port.setStopBits(stop);
    }
    void send(const QByteArray &request)
    {
        port.write(request);
        // Without flush() the bytes would wait for the event loop, and the clock would start
        // before they had gone out.
        port.flush();
        clock.start();
    }
    // Runs the event loop until n bytes have come or a second passes without any.
    void waitFor(int n)
    {
        // The second counts anew with each arrival, so a slow reply may take longer in all. It
        // returns without an error when too few bytes came; the caller has to check received.
        QSignalSpy more(&port, &QSerialPort::readyRead);
        while (received.size() < n && more.wait(1000)) {
        }
    }
    // From the first byte to the last, so a delay before the reply does not count. Nanoseconds
    // become milliseconds.
    double spreadMs() const
    {
        return arrivals.empty() ? 0 : double(arrivals.back() - arrivals.front()) / 1e6;
    }
};

// The README's section on the simulator, up to the next heading.
QString readmeSection()
{
    QFile f(QStringLiteral(CORVANE_README));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString all = QString::fromUtf8(f.readAll());
    // The newline in front ties the match to the start of a line. A heading of a lower level has a
    // third # where the search for the next section wants a blank, so it does not end this one.
    const qsizetype from = all.indexOf(QStringLiteral("\n## The simulated module"));
    if (from < 0)
        return {};
    // from is the newline before the heading, so the text starts one later. With from at 100 and
    // the next heading's newline at 500, mid(101, 399) ends just before that newline.
    return all.mid(from + 1, all.indexOf(QStringLiteral("\n## "), from + 1) - from - 1);
}

// Every option the README's table lists, as arguments: a placeholder takes a sample
// value, and a bare value in the first column belongs to the option before it.
QList<QStringList> readmeInvocations()
{
    // A placeholder without an entry here is passed to the program as it stands.
    const QHash<QString, QString> samples{
        {"N", "7"}, {"MS", "40"}, {"B", "4800"}, {"PORT", "0"}, {"ADDRESS", "127.0.0.1"}};
    const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    QList<QStringList> invocations;
    const QStringList lines = readmeSection().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Rows of the table that name an option begin with a code span; headings, rules and
        // running text are passed over.
        if (!line.startsWith(QLatin1String("| `")))
            continue;
        // The line begins with a bar, so columns[0] is empty and the table's first column is
        // number 1.
        const QStringList columns = line.split(QLatin1Char('|'));
        // Set afresh for each row, so a value cannot attach itself to the option of the row above.
        QString option;
        for (int column = 1; column < columns.size(); ++column) {
            for (const auto &m : code.globalMatch(columns[column])) {
                QStringList words = m.captured(1).split(QLatin1Char(' '));
                // A span with an option counts in any column. A first cell with `--mode a` and `b`
                // gives "--mode a" and "--mode b", while a bare `b` in a later column is just part
                // of the description.
                if (words.first().startsWith(QLatin1String("--"))) {
                    option = words.first();
                } else if (column == 1 && !option.isEmpty()) {
                    words.prepend(option);
                } else {
                    continue;
                }
                // The second word alone can be a placeholder: `--delay MS` becomes --delay 40.
                if (words.size() > 1)
                    words[1] = samples.value(words[1], words[1]);
                invocations << words;
            }
        }
    }
    return invocations;
}

} // namespace

// hearing() tests the decoding of bits as a plain function. lineSettings() and pacing() run a
// SimulatedModule in this process, with a Master at the other end of its line. The rest start the
// built simulator, read the device's name from its first line of output where they need it, and
// check its exit, its output or its help against the README.
class TestSim : public QObject
{
    Q_OBJECT
private slots:
    void hearing_data();
    void hearing();
    void lineSettings_data();
    void lineSettings();
    void pacing_data();
    void pacing();
    void readmeOptions_data();
    void readmeOptions();
    void readmeListsEveryModeAndOption();
    void badOptions_data();
    void badOptions();
    void logRequests_data();
    void logRequests();
};

// intact says that the request is found whole among the bytes heard, flawed that at least one
// character was damaged. The two are independent, as the 8E1 to 8N1 row shows.
void TestSim::hearing_data()
{
    QTest::addColumn<LineSettings>("sent");
    QTest::addColumn<LineSettings>("heard");
    QTest::addColumn<bool>("intact");
    QTest::addColumn<bool>("flawed");
    QTest::newRow("9600 both") << settings(9600) << settings(9600) << true << false;
    QTest::newRow("115200 both") << settings(115200) << settings(115200) << true << false;
    QTest::newRow("8E1 both") << settings(9600, StopBits::One, Parity::Even)
                              << settings(9600, StopBits::One, Parity::Even) << true << false;
    // A receiver looks at the first stop bit only.
    QTest::newRow("two stop bits sent")
        << settings(9600, StopBits::Two) << settings(9600) << true << false;
    QTest::newRow("two stop bits heard")
        << settings(9600) << settings(9600, StopBits::Two) << true << false;
    // The stop bit is sampled 9.5 of the receiver's bit times after the start. At 1% too fast the
    // sender is then at 9.595 of its own, still within the stop bit.
    QTest::newRow("1% fast") << settings(9696) << settings(9600) << true << false;
    // Each bit sent lasts for two of the bits the receiver looks for.
    QTest::newRow("4800 to 9600") << settings(4800) << settings(9600) << false << true;
    QTest::newRow("9600 to 4800") << settings(9600) << settings(4800) << false << true;
    // All 80 bits of the request pass in 80 * 9600 / 115200 = 6.7 of the receiver's bit times. The
    // line is idle again before the stop bit is sampled, so one wrong character is heard without a
    // framing error.
    QTest::newRow("115200 to 9600") << settings(115200) << settings(9600) << false << false;
    QTest::newRow("19200 to 9600") << settings(19200) << settings(9600) << false << true;
    // The parity bit lands on the stop bit: where it is 0, a framing error.
    QTest::newRow("8E1 to 8N1") << settings(9600, StopBits::One, Parity::Even) << settings(9600)
                                << true << true;
    // Back to back, the next start bit lands on the stop bit.
    QTest::newRow("8N1 to 8E1") << settings(9600) << settings(9600, StopBits::One, Parity::Even)
                                << false << true;
}

void TestSim::hearing()
{
    QFETCH(LineSettings, sent);
    QFETCH(LineSettings, heard);
    QFETCH(bool, intact);
    QFETCH(bool, flawed);
    const Heard h = hear(kRead, sent, heard);
    // For a request that does not come through, the test asks just that it is not among the bytes;
    // which noise is heard instead is left open.
    if (intact)
        QCOMPARE(h.bytes.toHex(' '), kRead.toHex(' '));
    else
        QVERIFY2(!h.bytes.contains(kRead), h.bytes.toHex(' ').constData());
    // lastFlawed is negative when no character was flawed.
    QCOMPARE(h.lastFlawed >= 0, flawed);
    QCOMPARE(hear(kRead, sent, heard).bytes, h.bytes); // the same noise every time
}

void TestSim::lineSettings_data()
{
    QTest::addColumn<int>("masterBaud");
    QTest::addColumn<int>("moduleBaud");
    QTest::addColumn<bool>("twoStopBits");
    QTest::addColumn<bool>("answered");
    QTest::newRow("9600 both") << 9600 << 9600 << false << true;
    QTest::newRow("4800 both") << 4800 << 4800 << false << true;
    QTest::newRow("115200 both") << 115200 << 115200 << false << true;
    QTest::newRow("4800 to 9600") << 4800 << 9600 << false << false;
    QTest::newRow("115200 to 9600") << 115200 << 9600 << false << false;
    QTest::newRow("9600 to 4800") << 9600 << 4800 << false << false;
    QTest::newRow("9600 to 115200") << 9600 << 115200 << false << false;
    QTest::newRow("two stop bits at 9600") << 9600 << 9600 << true << true;
}

void TestSim::lineSettings()
{
    QFETCH(int, masterBaud);
    QFETCH(int, moduleBaud);
    QFETCH(bool, twoStopBits);
    QFETCH(bool, answered);
    SimulatedModule sim;
    QVERIFY(sim.isValid());
    // The reply is compared further down with a second call of handle(), so the values must not
    // change between the two.
    sim.core().drifting = false;
    sim.line.baud = moduleBaud;
    Master master;
    QVERIFY(master.open(sim.device(), masterBaud,
                        twoStopBits ? QSerialPort::TwoStop : QSerialPort::OneStop));
    // The module learns the master's settings from the line itself; nothing in the test tells it.
    QVERIFY(sim.masterLine());
    QCOMPARE(sim.masterLine()->baud, masterBaud);
    QCOMPARE(sim.masterLine()->stopBits, twoStopBits ? StopBits::Two : StopBits::One);

    // Both spies have to exist before the request goes out, or an early signal would be missed.
    QSignalSpy requests(&sim, &SimulatedModule::requestReceived);
    QSignalSpy misheard(&sim, &SimulatedModule::misheard);
    master.send(kRead);
    if (answered) {
        master.waitFor(21);
        // The expected reply comes from the same core, called directly, so the test checks the way
        // over the line and not the values.
        QCOMPARE(master.received.toHex(' '), sim.core().handle(kRead).toHex(' '));
        QCOMPARE(requests.size(), 1);
        // A master with two stop bits gets its answer, and yet the difference is reported once.
        QCOMPARE(misheard.size(), twoStopBits ? 1 : 0);
    } else {
        // Silence alone could also mean that nothing had arrived. The signal shows that the module
        // heard something, and its first argument must hold the bytes it made of it.
        QVERIFY(misheard.wait(1000));
        QVERIFY(!misheard.first().first().toByteArray().isEmpty());
        // Gives a wrong answer 300 ms to appear before received is checked.
        QVERIFY(!QSignalSpy(&master.port, &QSerialPort::readyRead).wait(300));
        QCOMPARE(master.received, QByteArray());
        QCOMPARE(requests.size(), 0);
    }
}

void TestSim::pacing_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("pacing");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<double>("minSpreadMs"); // from the first byte to the last
    QTest::addColumn<double>("maxSpreadMs");
    // 20 character times after the first byte: 20.8 ms at 9600, 1.7 at 115200.
    QTest::newRow("9600") << 9600 << true << 0 << 18.0 << 30.0;
    // 20 characters of 10 bits at 4800 baud take 41.7 ms.
    QTest::newRow("4800") << 4800 << true << 0 << 38.0 << 50.0;
    QTest::newRow("115200") << 115200 << true << 0 << 0.0 << 6.0;
    // The delay moves the first byte and must not stretch the reply, so the spread has the same
    // bounds as without it.
    QTest::newRow("9600, 30 ms delay") << 9600 << true << 30 << 18.0 << 30.0;
    // Without pacing the reply is handed over at once, whatever the baud rate.
    QTest::newRow("9600 unpaced") << 9600 << false << 0 << 0.0 << 3.0;
    QTest::newRow("9600 unpaced, 30 ms delay") << 9600 << false << 30 << 0.0 << 3.0;
}

void TestSim::pacing()
{
    QFETCH(int, baud);
    QFETCH(bool, pacing);
    QFETCH(int, delayMs);
    QFETCH(double, minSpreadMs);
    QFETCH(double, maxSpreadMs);
    SimulatedModule sim;
    QVERIFY(sim.isValid());
    sim.line.baud = baud;
    sim.pacing = pacing;
    sim.replyDelay = std::chrono::milliseconds(delayMs);
    Master master;
    QVERIFY(master.open(sim.device(), baud));
    // A module on a wire hears the 8-byte request's last bit 80 bit times after its first,
    // and knows the frame has ended after 3.5 character times of silence (1.75 ms above
    // 19200 baud): 8.3 + 3.6 ms at 9600 baud. Unpaced, the line takes no time.
    const double earliestMs =
        (pacing ? 80.0 * 1000 / baud + (baud > 19200 ? 1.75 : 35.0 * 1000 / baud) : 0) + delayMs;
    // A stall of this process makes bytes look bunched or late, never early or spread:
    // the least disturbed of three replies counts.
    QStringList seen;
    // A byte that comes too early fails the test on any attempt. One that comes late, or a spread
    // out of bounds, costs just this attempt. The arrays are cleared each time because waitFor()
    // counts from what is already there.
    for (int attempt = 0; attempt < 3; ++attempt) {
        master.received.clear();
        master.arrivals.clear();
        master.send(kRead);
        master.waitFor(21);
        QCOMPARE(master.received.size(), 21);
        const double firstMs = double(master.arrivals.front()) / 1e6;
        QVERIFY2(firstMs >= delayMs - 1, qPrintable(QString::number(firstMs)));
        // At 9600 baud with a 30 ms delay, earliestMs is 8.3 + 3.6 + 30 = 42.0: a first byte
        // before 41.0 ms fails, and one at 47.0 ms or later leads to another attempt. The 1 ms
        // allows for the clock starting after the request was flushed.
        QVERIFY2(firstMs >= earliestMs - 1, qPrintable(QString::number(firstMs)));
        if (firstMs < earliestMs + 5 && master.spreadMs() >= minSpreadMs &&
            master.spreadMs() <= maxSpreadMs)
            return;
        // Kept so that a failure after three attempts reports the times of each.
        seen << QStringLiteral("first byte after %1 ms, last %2 ms later")
                    .arg(firstMs)
                    .arg(master.spreadMs());
    }
    QFAIL(qPrintable(seen.join(QStringLiteral("; "))));
}

void TestSim::readmeOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QList<QStringList> invocations = readmeInvocations();
    // If the README's heading or table changed its form, nothing would be found and the test would
    // pass without testing. This lower bound catches that.
    QVERIFY(invocations.size() >= 10);
    for (const QStringList &args : invocations)
        QTest::newRow(qPrintable(args.join(QLatin1Char(' ')))) << args;
}

// Each option the README lists must be accepted: the simulator starts, names its device, keeps
// running and ends in order when asked to.
void TestSim::readmeOptions()
{
    QFETCH(QStringList, arguments);
    QProcess sim;
    sim.start(QStringLiteral(CORVANE_SIM), arguments);
    QVERIFY(sim.waitForStarted());
    // The first output is the sign that the device is ready. If none comes, the error text is
    // reported.
    QVERIFY2(sim.waitForReadyRead(5000), sim.readAllStandardError().constData());
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(device.startsWith(QLatin1String("/dev/pts/")), qPrintable(device));
    QVERIFY(QFile::exists(device));
    QCOMPARE(sim.state(), QProcess::Running);
    // Exit code 0 after SIGTERM shows that the program handles the signal; by default it would die
    // of it and count as a crash.
    QCOMPARE(::kill(pid_t(sim.processId()), SIGTERM), 0);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // An option that is accepted with a warning fails here as well.
    QCOMPARE(sim.readAllStandardError(), QByteArray());
}

void TestSim::readmeListsEveryModeAndOption()
{
    QStringList modes, options;
    for (const QStringList &args : readmeInvocations()) {
        options << args.first();
        // A list of modes for some modules of a bus names no new mode.
        if (args.first() == QLatin1String("--mode") && !args.value(1).contains(QLatin1Char('=')))
            modes << args.value(1);
    }
    QStringList known = modeNames().split(QStringLiteral(", "));
    // Sorted because the order may differ. A mode listed twice in the README still makes the lists
    // unequal.
    modes.sort();
    known.sort();
    QCOMPARE(modes, known);

    QProcess help;
    // The comparison starts from what the program offers. That it takes what the README lists is
    // checked by readmeOptions().
    help.start(QStringLiteral(CORVANE_SIM), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(5000));
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    const QRegularExpression option(QStringLiteral("(--[a-z-]+)"));
    int offered = 0;
    for (const auto &m : option.globalMatch(text)) {
        const QString name = m.captured(1);
        // Matches the start of the name, so --help-all, which Qt's command line parser may add, is
        // passed over too.
        if (name.startsWith(QLatin1String("--help")))
            continue;
        ++offered;
        QVERIFY2(options.contains(name), qPrintable(name + " is not in the README"));
    }
    // An empty or oddly formed help text would give no options to check, and the loop would pass
    // without this count.
    QVERIFY(offered >= 7);
}

// Addresses may be single numbers, ranges or lists of both, and a mode may name the module it is
// for, as in 2=noisy. The rows break each form in one place.
void TestSim::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown mode") << QStringList{"--mode", "noisy"};
    QTest::newRow("baud 0") << QStringList{"--baud", "0"};
    QTest::newRow("baud in words") << QStringList{"--baud", "fast"};
    QTest::newRow("address 0") << QStringList{"--address", "0"};
    QTest::newRow("negative delay") << QStringList{"--delay", "-1"};
    QTest::newRow("address 0 in a list") << QStringList{"--address", "0,1-3"};
    QTest::newRow("a list backwards") << QStringList{"--address", "9-3"};
    QTest::newRow("unknown mode for one module")
        << QStringList{"--address", "1-3", "--mode", "2=noisy"};
    // The mode itself is a known one; the address before the equals sign is what must be refused.
    QTest::newRow("mode for address 0") << QStringList{"--address", "1-3", "--mode", "0=silent"};
    QTest::newRow("negative turnaround") << QStringList{"--turnaround", "-1"};
}

void TestSim::badOptions()
{
    QFETCH(QStringList, arguments);
    QProcess sim;
    sim.start(QStringLiteral(CORVANE_SIM), arguments);
    // The program runs until it is told to stop when its options are good, so a bad value that was
    // accepted would end in this timeout.
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 2);
    // No device may have been announced: a script that reads the first line would take it for a
    // working module.
    QCOMPARE(sim.readAllStandardOutput(), QByteArray());
}

void TestSim::logRequests_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("out"); // after the device's line
    QTest::newRow("read") << QStringList{"--log-requests"} << kRead
                          << QByteArray("01 03 00 00 00 08 44 0C\n");
    // A module that does not answer must log what it heard all the same.
    QTest::newRow("address write, silent module")
        << QStringList{"--log-requests", "--mode", "silent"}
        << QByteArray::fromHex("000600000005"
                               "4818")
        << QByteArray("00 06 00 00 00 05 48 18\n");
    QTest::newRow("not asked") << QStringList{} << kRead << QByteArray();
}

void TestSim::logRequests()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, out);
    QProcess sim;
    sim.start(QStringLiteral(CORVANE_SIM), arguments);
    QVERIFY(sim.waitForStarted());
    QVERIFY(sim.waitForReadyRead(5000));
    // Takes the device's line out of the output, so that the final comparison sees the log alone.
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    Master master;
    // No row passes --baud, so 9600 has to be the rate the simulator uses by default.
    QVERIFY2(master.open(device, 9600), qPrintable(device));
    master.send(request);
    // The module has heard the request once it answers, or a second after a silent one.
    master.waitFor(arguments.contains(QStringLiteral("silent")) ? 1 : 21);
    QCOMPARE(::kill(pid_t(sim.processId()), SIGTERM), 0);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 0);
    // Read after the process has ended, when all its output has arrived. The row without the
    // option expects none.
    QCOMPARE(sim.readAllStandardOutput(), out);
}

// No widgets are used, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
