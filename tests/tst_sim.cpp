// The simulated module: the requests it serves and the exceptions it gives, what a line at
// other settings hears, its pacing, a bus whose modules answer on their own timing and talk
// over each other, its options and the README's list of them, its log of requests, other
// masters (mbpoll, libmodbus, pymodbus) reading it.
#include "sim/bus.h"
#include "sim/simulatedmodule.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>
#include <memory>

using namespace corvane;
using namespace corvane::sim;

// hearing_data() stores LineSettings in test columns and hearing() fetches them again, which goes
// through Qt's metatype system. The macro belongs at global scope, outside any namespace.
Q_DECLARE_METATYPE(corvane::LineSettings)

namespace {

// Address 01, function 03, start 0, count 8, then the CRC. The full answer is 3 header bytes, 16
// of data and 2 of CRC, which is the 21 that the tests below wait for.
const QByteArray kRead = QByteArray::fromHex("010300000008440C");

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Registers 3 to 7 hold 300 to 700, so that a read at another start shows where it began.
void fillRegisters(ModuleCore &m)
{
    // The expected replies are fixed bytes, so the values have to hold still. Registers 0 to 2 are
    // left as the module starts them; the tests expect 23000, 150 and 25 there.
    m.drifting = false;
    for (int i = 3; i < 8; ++i)
        m.setRegister(i, quint16(100 * i));
}

// The defaults give 8N1, so a character is 10 bit times: start bit, 8 data bits, stop bit.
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
    // The port and the module under test may live in the same thread, so replies come in only
    // while the event loop runs, which is what waitFor() is for.
    QSerialPort port;
    QByteArray received;
    // Bytes that come in one read share one time, so a reply delivered in a single piece has a
    // spread of 0.
    std::vector<qint64> arrivals; // ns after the request went out, one per byte
    QElapsedTimer clock;

    // Opens first and then sets the rate and stop bits, so that both reach the open device; the
    // first step that fails makes the result false. Parity and data bits stay at QSerialPort's
    // defaults, none and 8.
    bool open(const QString &device, int baud, QSerialPort::StopBits stop = QSerialPort::OneStop)
    {
        port.setPortName(device);
        QObject::connect(&port, &QSerialPort::readyRead, [this] {
            const QByteArray bytes = port.readAll();
            received += bytes;
            // Appends, as the line above does, so a test that sends more than once has to clear
            // both between replies.
            arrivals.insert(arrivals.end(), size_t(bytes.size()), clock.nsecsElapsed());
        });
        return port.open(QIODevice::ReadWrite) && port.setBaudRate(baud) && port.setStopBits(stop);
    }
    void send(const QByteArray &request)
    {
        port.write(request);
        // write() only fills Qt's buffer. Without the flush the request would wait for the event
        // loop and the clock would start before it had gone out.
        port.flush();
        clock.start();
    }
    // Runs the event loop until n bytes have come or a second passes without any.
    void waitFor(int n)
    {
        // The reader connected in open() comes before this spy on the same signal, so received has
        // already grown when wait() returns. The second of patience starts anew with each arrival,
        // and running out of it is no failure here: callers compare what has come.
        QSignalSpy more(&port, &QSerialPort::readyRead);
        while (received.size() < n && more.wait(1000)) {
        }
    }
    double spreadMs() const
    {
        // The first and last entries suffice because times are appended in order of arrival.
        return arrivals.empty() ? 0 : double(arrivals.back() - arrivals.front()) / 1e6;
    }
};

// The README's section on the simulator, up to the next heading.
QString readmeSection()
{
    // An unreadable file or a missing heading gives an empty string, hence no invocations, and
    // readmeOptions_data() then fails on its minimum count.
    QFile f(QStringLiteral(CORVANE_README));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString all = QString::fromUtf8(f.readAll());
    const qsizetype from = all.indexOf(QStringLiteral("\n## The simulated module"));
    if (from < 0)
        return {};
    // The search starts one past the newline found, or it would find the same heading again. With
    // newlines at 100 and 500 this takes 399 characters from 101, up to but without the second
    // newline.
    return all.mid(from + 1, all.indexOf(QStringLiteral("\n## "), from + 1) - from - 1);
}

// Every option the README's table lists, as arguments: a placeholder takes a sample
// value, and a bare value in the first column belongs to the option before it.
QList<QStringList> readmeInvocations()
{
    // Only the second word of an invocation is looked up here, and a word that is not a key, such
    // as the name of a mode, stays as it is.
    const QHash<QString, QString> samples{
        {"N", "7"}, {"MS", "40"}, {"B", "4800"}, {"PORT", "0"}, {"ADDRESS", "127.0.0.1"}};
    const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    QList<QStringList> invocations;
    const QStringList lines = readmeSection().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Rows that open with code are taken; the table's header and its rule of dashes do not
        // start this way.
        if (!line.startsWith(QLatin1String("| `")))
            continue;
        const QStringList columns = line.split(QLatin1Char('|'));
        // Starts empty on each row, so a bare value cannot attach itself to an option from the row
        // above.
        QString option;
        // The line begins with a bar, so the split leaves an empty string at 0 and the first real
        // column is 1.
        for (int column = 1; column < columns.size(); ++column) {
            for (const auto &m : code.globalMatch(columns[column])) {
                // With a first column of `--address N` and then `1-3`, the first gives
                // {"--address", "7"} and the second, being bare, becomes {"--address", "1-3"}.
                // Bare code in a later column is prose and is skipped, but an option named there
                // still counts.
                QStringList words = m.captured(1).split(QLatin1Char(' '));
                if (words.first().startsWith(QLatin1String("--"))) {
                    option = words.first();
                } else if (column == 1 && !option.isEmpty()) {
                    words.prepend(option);
                } else {
                    continue;
                }
                // An option without a value has one word only and is passed on alone.
                if (words.size() > 1)
                    words[1] = samples.value(words[1], words[1]);
                invocations << words;
            }
        }
    }
    return invocations;
}

} // namespace

// Qt Test runs the private slots as tests, calling each X_data() first and then X() once per row
// it added; the pairing is by name alone. Columns are fetched by name too, so a QFETCH variable
// must match its column in name and type.
class TestSim : public QObject
{
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void frames_data();
    void frames();
    void severalInOneWrite();
    void hearTogether_data();
    void hearTogether();
    void busTiming_data();
    void busTiming();
    void addressLimits_data();
    void addressLimits();
    void peers_data();
    void peers();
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
    void numbersTaken_data();
    void numbersTaken();
    void logRequests_data();
    void logRequests();
};

// Each request with its CRC, and each reply, from a bitwise CRC in python3.
void TestSim::requests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("reply"); // empty: none
    QTest::addColumn<int>("address");      // the module's afterwards
    // QFETCH needs the exact type of the column, so modes travel as int and are cast back in
    // requests().
    const int normal = int(Mode::Normal);
    QTest::newRow("3 registers") << hex("01030000000305CB") << normal
                                 << hex("01030659D8009600192C49") << 1;
    // 01F4 is 500, the value of register 5: a read that ignored its start would show 59D8 instead.
    QTest::newRow("1 register at 5")
        << hex("010300050001940B") << normal << hex("01030201F4B853") << 1;
    // Registers 6 and 7, up to the very end: 0258 is 600 and 02BC is 700.
    QTest::newRow("the last 2") << hex("010300060002240A") << normal << hex("010304025802BC7A89")
                                << 1;
    QTest::newRow("all 8") << hex("010300000008440C") << normal
                           << hex("01031059D800960019012C019001F4025802BC88DD") << 1;
    QTest::newRow("2 at 2") << hex("01030002000265CB") << normal << hex("0103040019012C2BB9") << 1;
    QTest::newRow("function 04") << hex("010400000003B00B") << normal
                                 << hex("01040659D8009600196DAF") << 1;
    // An exception carries the function with its top bit set, 03 becoming 83, then a code: 01 for
    // the function, 02 for the address, 03 for the value.
    QTest::newRow("no register") << hex("01030000000045CA") << normal << hex("0183030131") << 1;
    // 126 is one over the most that Modbus allows in a read. It is past the eight registers as
    // well, yet the code is 03 and not 02, so the count is judged before the range.
    QTest::newRow("126 registers") << hex("01030000007EC5EA") << normal << hex("0183030131") << 1;
    // The start exists but the end does not: 7 + 2 is 9, over the 8 registers.
    QTest::newRow("past the last") << hex("01030007000275CA") << normal << hex("018302C0F1") << 1;
    // The low byte of this start is 0, so a module that dropped the high byte would answer with
    // register 0.
    QTest::newRow("at 0x100") << hex("01030100000185F6") << normal << hex("018302C0F1") << 1;
    QTest::newRow("function 04 past the last")
        << hex("010400080001B008") << normal << hex("018402C2C1") << 1;
    // Register 0 reads as a measurement but writes as the module's address. The echo still bears
    // the old address 1, while the module answers to 5 from then on.
    QTest::newRow("address written")
        << hex("01060000000549C9") << normal << hex("01060000000549C9") << 5;
    QTest::newRow("address over a byte")
        << hex("010600000100885A") << normal << hex("0186030261") << 1;
    // Register 0 is the one that takes a write; register 1 is refused with code 02, though it can
    // be read.
    QTest::newRow("another register written")
        << hex("0106000100051809") << normal << hex("018602C3A1") << 1;
    QTest::newRow("address written by 0x10")
        << hex("011000000001020007E792") << normal << hex("01100000000101C9") << 7;
    // Refused as a whole: the first value, 7, would be a good address, but the module keeps 1.
    QTest::newRow("two registers by 0x10")
        << hex("011000000002040007000843A8") << normal << hex("019002CDC1") << 1;
    // One register needs 2 bytes and the request announces 4. Its CRC is right, so it is refused
    // with code 03 and not ignored.
    QTest::newRow("0x10, a byte count that does not fit")
        << hex("0110000000010400070008439B") << normal << hex("0190030C01") << 1;
    QTest::newRow("0x10, no register")
        << hex("011000000000000950") << normal << hex("0190030C01") << 1;
    // A meter has no coils nor discrete inputs.
    QTest::newRow("function 01") << hex("010100000001FDCA") << normal << hex("0181018190") << 1;
    QTest::newRow("function 02") << hex("010200000001B9CA") << normal << hex("0182018160") << 1;
    QTest::newRow("function 05") << hex("01050000FF008C3A") << normal << hex("0185018350") << 1;
    QTest::newRow("function 0F") << hex("010F000000010101EF57") << normal << hex("018F0185F0") << 1;
    QTest::newRow("function 11") << hex("0111C02C") << normal << hex("0191018C50") << 1;
    // To the broadcast address: applied, unanswered; the address write the module echoes.
    QTest::newRow("broadcast address write")
        << hex("000600000009481D") << normal << hex("000600000009481D") << 9;
    QTest::newRow("broadcast address write by 0x10")
        << hex("0010000000010200096BC6") << normal << QByteArray() << 9;
    QTest::newRow("broadcast read") << hex("00030000000845DD") << normal << QByteArray() << 1;
    QTest::newRow("broadcast to another register")
        << hex("00060001000919DD") << normal << QByteArray() << 1;
    QTest::newRow("broadcast function 11") << hex("0011C1BC") << normal << QByteArray() << 1;
    // On a shared line a request for someone else gets no exception either, only silence; the same
    // goes for the CRC row below.
    QTest::newRow("another address") << hex("02030000000305F8") << normal << QByteArray() << 1;
    QTest::newRow("a bad CRC") << hex("01030000000305CC") << normal << QByteArray() << 1;
    // The modes shape the reply to a read of any count.
    QTest::newRow("short7, 3 registers")
        << hex("01030000000305CB") << int(Mode::Short7) << hex("01030259D8824E") << 1;
    // The same read in normal mode is answered with data; here it gets code 02.
    QTest::newRow("exception, function 04")
        << hex("010400000003B00B") << int(Mode::Exception) << hex("018402C2C1") << 1;
    // Silence covers a function that normal mode would refuse with code 01, while the next row
    // shows that an address write is still obeyed and echoed.
    QTest::newRow("silent, function 01")
        << hex("010100000001FDCA") << int(Mode::Silent) << QByteArray() << 1;
    QTest::newRow("silent, address written")
        << hex("01060000000549C9") << int(Mode::Silent) << hex("01060000000549C9") << 5;
}

// The module at address 1 answers as the Modbus application protocol has a server answer.
void TestSim::requests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, mode);
    QFETCH(QByteArray, reply);
    QFETCH(int, address);
    // A fresh module for each row, since some rows change its address. It starts at address 1.
    ModuleCore m;
    fillRegisters(m);
    m.mode = Mode(mode);
    // An empty reply stands for silence. The hex form makes a failed comparison readable.
    QCOMPARE(m.handle(request).toHex(' '), reply.toHex(' '));
    QCOMPARE(int(m.address), address);
}

// Rows for findRequest(), which looks for the first whole request in bytes that may start or end
// anywhere.
void TestSim::frames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("at"); // -1: no whole frame yet
    QTest::addColumn<int>("length");
    // A write by 0x10 has no fixed length: 7 bytes of header, the data, 2 of CRC, here 7 + 2 + 2 =
    // 11.
    const QByteArray write = hex("011000000001020007E792");
    QTest::newRow("a read") << kRead << 0 << 8;
    // The search has to slide past the two stray bytes before a frame fits.
    QTest::newRow("noise, then a read") << hex("FF00") + kRead << 2 << 8;
    QTest::newRow("half a read") << kRead.left(4) << -1 << 0;
    QTest::newRow("a write of registers, then a read") << write + kRead << 0 << 11;
    // Nine bytes, more than a read request needs, but its own byte count asks for 11: the CRC is
    // still to come.
    QTest::newRow("a write of registers, not whole") << write.left(9) << -1 << 0;
    // Function 11 carries no data, so its frame is as short as 4 bytes.
    QTest::newRow("another function") << hex("0111C02C") << 0 << 4;
    // The first 8 bytes look like a read but fail their CRC, and the one found starts right after
    // them.
    QTest::newRow("a bad CRC, then a read") << hex("010300000008440D") + kRead << 8 << 8;
}

void TestSim::frames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, at);
    QFETCH(int, length);
    const std::optional<Found> found = findRequest(bytes);
    // A row with at = -1 expects no result. The comparison returns from the test on a mismatch, so
    // the block below only runs for rows that expect a frame.
    QCOMPARE(found.has_value(), at >= 0);
    if (found) {
        QCOMPARE(found->at, at);
        QCOMPARE(found->length, length);
    }
}

// Requests written at once are each answered, whatever their length.
void TestSim::severalInOneWrite()
{
    SimulatedModule sim;
    QVERIFY(sim.isValid());
    fillRegisters(sim.core());
    Master master;
    QVERIFY(master.open(sim.device(), 9600));
    // The order matters: the first request, 11 bytes long, moves the module to address 7 and the
    // second, 8 bytes long, is sent to 7. It is answered only if the first has been carried out
    // before the second is looked at.
    master.send(hex("011000000001020007E792") + hex("07030000000305AD"));
    // The first reply still comes from address 1, the second from 7.
    const QByteArray replies = hex("01100000000101C9") + hex("07030659D80096001907E9");
    master.waitFor(int(replies.size()));
    QCOMPARE(master.received.toHex(' '), replies.toHex(' '));
    QCOMPARE(int(sim.requests().size()), 2);
}

// Two replies of 21 bytes at 9600 baud, the second `offset` character times after the first.
// Two replies of 21 bytes at 9600 baud, the second `offset` character times after the first.
void TestSim::hearTogether_data()
{
    // In character times, so 0.1 is one bit at 8N1 and 21 is the length of the first reply.
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("first"); // heard whole
    QTest::addColumn<bool>("second");
    QTest::newRow("apart") << 30.0 << true << true;
    // The second start bit follows the first reply's last stop bit with no gap and no overlap.
    QTest::newRow("back to back") << 21.0 << true << true;
    // Its start bit on the first's last stop bit: the first's data stand.
    QTest::newRow("on the last stop bit") << 20.9 << true << false;
    // Five bit times of overlap, which reach into the data bits of the first reply's last byte.
    QTest::newRow("half a character over") << 20.5 << false << false;
    QTest::newRow("half over") << 10.25 << false << false;
    QTest::newRow("at once") << 0.0 << false << false;
}

// Lays two replies over each other on one line and checks which of them a listener gets whole.
void TestSim::hearTogether()
{
    QFETCH(double, offset);
    QFETCH(bool, first);
    QFETCH(bool, second);
    // The two replies carry the same registers; they differ in the address and the CRC.
    const QByteArray one = hex("01031059D800960019012C019001F4025802BC88DD");
    const QByteArray two = hex("02031059D800960019012C019001F4025802BCCC99");
    const LineSettings line = settings(9600);
    // Nanoseconds for 10 bits, about 1,041,667. An offset of 21 therefore puts the second reply
    // 21.875 ms after the first.
    const double character = 1e9 * 10 / 9600;
    const auto start = qint64(1e9 + offset * character);
    // The qualified name is needed: inside this class a plain hearTogether means the test itself.
    const std::vector<HeardByte> heard =
        sim::hearTogether({{qint64(1e9), one}, {start, two}}, line);
    QByteArray bytes;
    for (const HeardByte &b : heard)
        bytes.append(b.byte);
    // Looks for the reply anywhere in the bytes, since a collision may leave others around it.
    QVERIFY2(bytes.contains(one) == first, bytes.toHex(' ').constData());
    QVERIFY2(bytes.contains(two) == second, bytes.toHex(' ').constData());
    // Order and times are settled only where both replies came through.
    if (!first || !second)
        return;
    QCOMPARE(bytes.toHex(' '), (one + two).toHex(' '));
    // Each byte once its stop bit is in.
    QVERIFY(std::abs(double(heard.front().at) - (1e9 + character)) < 10);
    QVERIFY(std::abs(double(heard.back().at) - double(start + 21 * character)) < 10);
    // One sender alone is heard as sent, and the same bytes at once as one.
    QCOMPARE(sim::hearTogether({{0, one}}, line).size(), size_t(21));
    QCOMPARE(sim::hearTogether({{0, one}, {0, one}}, line).size(), size_t(21));
}

// Both requests go out in one write, and each takes 8 characters, 8.3 ms. A reply of 21 characters
// takes 21.9 ms.
void TestSim::busTiming_data()
{
    QTest::addColumn<int>("late");         // the address of the late module, 0: none
    QTest::addColumn<QByteArray>("heard"); // empty: neither reply comes whole
    const QByteArray one = hex("01031059D800960019012C019001F4025802BC88DD");
    const QByteArray two = hex("02031059D800960019012C019001F4025802BCCC99");
    // Module 2 hears its request 8.3 ms after module 1, and starts 8.3 ms into its reply.
    QTest::newRow("two at once collide") << 0 << QByteArray();
    // Module 1 40 ms late: module 2 answers first, and neither waits for the other.
    QTest::newRow("the first late, the second first") << 1 << two + one;
    // Module 1 has finished its 21.9 ms well before module 2's 40 ms are over. In the row above,
    // module 2 is done about 30 ms after module 1 heard its request, also inside the 40.
    QTest::newRow("the second late") << 2 << one + two;
}

// A bus of modules 1 and 2, asked back to back in one write: each answers on its own timing.
void TestSim::busTiming()
{
    QFETCH(int, late);
    QFETCH(QByteArray, heard);
    // Declared before the simulated module, which keeps a plain pointer to it, and so destroyed
    // after it.
    ModuleBus bus({1, 2});
    for (ModuleCore &m : bus.modules()) {
        fillRegisters(m);
        // Sets the three registers that fillRegisters() leaves alone, so that both modules send
        // the data in the expected replies.
        m.setRegister(0, 23000);
        m.setRegister(1, 150);
        m.setRegister(2, 25);
        // The modules have addresses 1 and 2, so late = 0 makes neither of them late.
        m.mode = m.address == late ? Mode::Late : Mode::Normal;
    }
    SimulatedModule sim;
    QVERIFY(sim.isValid());
    sim.bus = &bus;
    sim.lateDelay = 40ms;
    Master master;
    QVERIFY(master.open(sim.device(), 9600));
    master.send(kRead + hex("020300000008443F"));
    // Two replies of 21 bytes. After a collision fewer may come, and the wait then ends after its
    // quiet second.
    master.waitFor(42);
    // Both requests were heard even where the replies collide: it is the answers that are spoilt,
    // not the questions.
    QCOMPARE(int(sim.requests().size()), 2);
    if (heard.isEmpty()) {
        const QByteArray one = hex("01031059D800960019012C019001F4025802BC88DD");
        const QByteArray two = hex("02031059D800960019012C019001F4025802BCCC99");
        QVERIFY2(!master.received.contains(one) && !master.received.contains(two),
                 master.received.toHex(' ').constData());
        // A collision must reach the master as garbled bytes, not as silence.
        QVERIFY(!master.received.isEmpty());
    } else {
        QCOMPARE(master.received.toHex(' '), heard.toHex(' '));
    }
}

void TestSim::addressLimits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // empty: it runs
    // The program asks addresses 1 to 254.
    QTest::newRow("254") << QStringList{"--address", "254"} << QString();
    QTest::newRow("248 to 254") << QStringList{"--address", "248-254"} << QString();
    // The message is compared to the letter, with the argument as given and the newline, so a
    // change of wording in the simulator has to be made here too.
    QTest::newRow("255") << QStringList{"--address", "255"}
                         << "corvane_sim: --address 255: give an address from 1 to 254, or a "
                            "list of them such as 1,3,7-12\n";
    QTest::newRow("a list past 254")
        << QStringList{"--address", "250-255"}
        << "corvane_sim: --address 250-255: give an address from 1 to 254, or a list of them "
           "such as 1,3,7-12\n";
    QTest::newRow("a mode for 255")
        << QStringList{"--address", "250-254", "--mode", "255=silent"}
        << "corvane_sim: --mode 255=silent: give one of the modes, or ADDRESS=MODE with an "
           "address from 1 to 254; see --help\n";
}

// Runs the real simulator as a process of its own and, where it starts, has the command line
// program read every address in the row.
void TestSim::addressLimits()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QProcess sim;
    sim.start(QStringLiteral(CORVANE_SIM), arguments);
    QVERIFY(sim.waitForStarted());
    if (!error.isEmpty()) {
        QVERIFY(sim.waitForFinished(5000));
        // 2 is the exit code for arguments the simulator refuses; badOptions() expects the same.
        QCOMPARE(sim.exitCode(), 2);
        QCOMPARE(QString::fromLocal8Bit(sim.readAllStandardError()), error);
        return;
    }
    QVERIFY(sim.waitForReadyRead(5000));
    // The simulator's first line of output is the path of the device to open.
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QProcess cli;
    // In the rows that run, the address list is the last argument, and the program takes the same
    // form, such as 248-254. A new running row has to keep it last.
    cli.start(QStringLiteral(CORVANE_CLI), {"read", "--port", device, "--address", arguments.last(),
                                            "--interval", "0", "--count", "1"});
    QVERIFY(cli.waitForFinished(10000));
    // The simulator runs until it is told to stop; the program above ends by itself after one
    // round.
    QCOMPARE(::kill(pid_t(sim.processId()), SIGTERM), 0);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(cli.exitCode(), 0);
}

// The same module as seen by three independent Modbus masters, so that a mistake shared by this
// project's two ends would show.
void TestSim::peers_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QStringList>("arguments"); // DEVICE: the module's
    QTest::addColumn<QStringList>("said");      // what it shows of the replies
    QTest::addColumn<int>("address");           // the module's afterwards
    // mbpoll: -r counts registers from 1, -t 4 holding and -t 3 input registers, -t 0 coils;
    // values after the device are written, one by 06, more by 10.
    const auto mbpoll = [](const QString &options) { return options.split(QLatin1Char(' ')); };
    // mbpoll's [1] is register 0 on the wire, hence 23000 there.
    QTest::newRow("mbpoll, 3 registers")
        << "mbpoll" << mbpoll("-r 1 -c 3 -t 4 DEVICE")
        << QStringList{"[1]: \t23000", "[2]: \t150", "[3]: \t25"} << 1;
    // -r 5 is register 4, which fillRegisters() sets to 400.
    QTest::newRow("mbpoll, 2 registers from 4") << "mbpoll" << mbpoll("-r 5 -c 2 -t 4 DEVICE")
                                                << QStringList{"[5]: \t400", "[6]: \t500"} << 1;
    QTest::newRow("mbpoll, input registers") << "mbpoll" << mbpoll("-r 2 -c 2 -t 3 DEVICE")
                                             << QStringList{"[2]: \t150", "[3]: \t25"} << 1;
    // -r 8 with two values means registers 7 and 8, and 8 does not exist.
    QTest::newRow("mbpoll, past the last")
        << "mbpoll" << mbpoll("-r 8 -c 2 -t 4 DEVICE")
        << QStringList{"Read output (holding) register failed: Illegal data address"} << 1;
    QTest::newRow("mbpoll, coils") << "mbpoll" << mbpoll("-r 1 -c 1 -t 0 DEVICE")
                                   << QStringList{"Read discrete output (coil) failed: Illegal "
                                                  "function"}
                                   << 1;
    QTest::newRow("mbpoll, the address written")
        << "mbpoll" << mbpoll("-r 1 -t 4 DEVICE 7") << QStringList{"Written 1 references."} << 7;
    QTest::newRow("mbpoll, two registers written")
        << "mbpoll" << mbpoll("-r 1 -t 4 DEVICE 7 8")
        << QStringList{"Write output (holding) register failed: Illegal data address"} << 1;
    QTest::newRow("mbpoll, another register written")
        << "mbpoll" << mbpoll("-r 2 -t 4 DEVICE 5")
        << QStringList{"Write output (holding) register failed: Illegal data address"} << 1;

    // modbuspeer.cpp and pymodbuspeer.py: requests separated by +, one line each.
    const auto ops = [](const QString &text) { return text.split(QLatin1Char(' ')); };
    const QString allEight = "23000 150 25 300 400 500 600 700";
    // Each operation yields one line. "read 3 5" gives registers 3 to 7, so 300 to 700, and "read
    // 7 1" the last one alone.
    QTest::newRow("libmodbus, 1 to 8 registers at several starts")
        << "libmodbus" << ops("read 0 1 + read 0 8 + read 3 5 + read 7 1 + read 2 3 + read 1 2")
        << QStringList{"23000", allEight, "300 400 500 600 700", "700", "25 300 400", "150 25"}
        << 1;
    QTest::newRow("libmodbus, input registers") << "libmodbus" << ops("input 0 3 + input 5 3")
                                                << QStringList{"23000 150 25", "500 600 700"} << 1;
    // The closing read shows that the module still answers after nine refusals in a row.
    QTest::newRow("libmodbus, exceptions, then a read")
        << "libmodbus"
        << ops("read 6 3 + read 0 0 + input 8 1 + write 3 1 + write 0 300 + writes 0 9 10 + "
               "coils 0 1 + coil 0 1 + id + read 0 1")
        << QStringList{"error: Illegal data address", "error: Illegal data value",
                       "error: Illegal data address", "error: Illegal data address",
                       "error: Illegal data value",   "error: Illegal data address",
                       "error: Illegal function",     "error: Illegal function",
                       "error: Illegal function",     "23000"}
        << 1;
    // After the write the peer has to turn to address 9 itself; "slave 9" does that and prints its
    // own "ok".
    QTest::newRow("libmodbus, the address written by 06")
        << "libmodbus" << ops("write 0 9 + slave 9 + read 0 3")
        << QStringList{"ok", "ok", "23000 150 25"} << 9;
    QTest::newRow("libmodbus, the address written by 10")
        << "libmodbus" << ops("writes 0 12 + slave 12 + read 2 1") << QStringList{"ok", "ok", "25"}
        << 12;
    // The read of address 2 times out, and the late or missing answer must not disturb the next
    // read of address 1.
    QTest::newRow("libmodbus, another address, then its own")
        << "libmodbus" << ops("slave 2 + read 0 1 + slave 1 + read 0 1")
        << QStringList{"ok", "error: no reply", "ok", "23000"} << 1;
    QTest::newRow("pymodbus, other counts in a row")
        << "pymodbus" << ops("read 0 3 + read 1 2 + input 2 2 + read 5 3")
        << QStringList{"23000 150 25", "150 25", "25 300", "500 600 700"} << 1;
    QTest::newRow("pymodbus, exceptions, then a read")
        << "pymodbus" << ops("read 6 4 + coils 0 1 + write 1 5 + read 0 1")
        << QStringList{"error: Illegal data address", "error: Illegal function",
                       "error: Illegal data address", "23000"}
        << 1;
    QTest::newRow("pymodbus, the address written")
        << "pymodbus" << ops("write 0 7 + slave 7 + read 0 1") << QStringList{"ok", "ok", "23000"}
        << 7;
}

// Other masters read the module with other counts, starts and functions, and write it.
void TestSim::peers()
{
    QFETCH(QString, peer);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, said);
    QFETCH(int, address);
    SimulatedModule sim;
    QVERIFY(sim.isValid());
    fillRegisters(sim.core());
    // Stays empty when the peer cannot be run, and the test is then skipped, not failed.
    QString program;
    QStringList args;
    if (peer == QLatin1String("mbpoll")) {
        program = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
        // Address 1, a single poll (-1) and half a second of patience (-o). The module's device
        // takes the place of DEVICE in the row's options.
        args = QStringList{"-m", "rtu", "-b", "9600", "-P", "none", "-a", "1", "-1", "-o", "0.5"} +
               arguments.replaceInStrings(QStringLiteral("DEVICE"), sim.device());
    } else if (peer == QLatin1String("libmodbus")) {
#ifdef CORVANE_MODBUS_PEER
        // The path comes from the build; without the macro the name stays empty and the row is
        // skipped.
        program = QStringLiteral(CORVANE_MODBUS_PEER);
#endif
        args = QStringList{sim.device()} + arguments;
    } else {
        // Debian's python, where python3-pymodbus is.
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                              {"-c", "import pymodbus.client"}) == 0)
            program = QStringLiteral("/usr/bin/python3");
        args = QStringList{QStringLiteral(CORVANE_PYMODBUS_PEER), sim.device()} + arguments;
    }
    if (program.isEmpty())
        QSKIP(qPrintable(peer + " is not installed"));
    QProcess p;
    // The module answers from this process's event loop. The spy's wait keeps that loop running,
    // whereas QProcess::waitForFinished() would block it and the peer would get no reply.
    QSignalSpy finished(&p, &QProcess::finished);
    p.start(program, args);
    QVERIFY(finished.wait(30000));
    QStringList shown;
    const QStringList out =
        QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // mbpoll also prints a banner and its settings, which are left out; the other two peers' lines
    // are all kept.
    for (const QString &line : out) {
        // mbpoll's values and what it wrote; its failures come on standard error.
        if (peer != QLatin1String("mbpoll") || line.startsWith(QLatin1Char('[')) ||
            line.startsWith(QLatin1String("Written")))
            shown << line;
    }
    // For mbpoll any line on standard error joins the result, so a success must leave it empty.
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (peer == QLatin1String("mbpoll"))
        shown += err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The other peers print a refusal as an ordinary line and must still end with 0. mbpoll's exit
    // code is not looked at.
    QVERIFY2(peer == QLatin1String("mbpoll") || p.exitCode() == 0, qPrintable(err));
    QCOMPARE(shown, said);
    QCOMPARE(int(sim.core().address), address);
}

// intact means that the request comes through as sent; flawed means that the listener noticed an
// error on some byte. The two are independent, as the 8E1 to 8N1 row shows.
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
    // By the middle of the stop bit, 9.5 bits in, 1% adds up to less than a tenth of a bit, so
    // each sample still falls in the right bit.
    QTest::newRow("1% fast") << settings(9696) << settings(9600) << true << false;
    // Each bit sent lasts two bit times of the listener.
    QTest::newRow("4800 to 9600") << settings(4800) << settings(9600) << false << true;
    QTest::newRow("9600 to 4800") << settings(9600) << settings(4800) << false << true;
    // A whole character sent lasts 0.087 ms, less than one bit at 9600 baud, 0.104 ms. The bytes
    // heard are wrong, yet none is marked as flawed.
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
    // Matching settings must give exactly the bytes sent, nothing before or after.
    if (intact)
        QCOMPARE(h.bytes.toHex(' '), kRead.toHex(' '));
    else
        QVERIFY2(!h.bytes.contains(kRead), h.bytes.toHex(' ').constData());
    // lastFlawed is negative when no byte was flawed.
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

// The same idea as hearing(), but through a real serial device: the master sets its end and the
// module has to find out what was set.
void TestSim::lineSettings()
{
    QFETCH(int, masterBaud);
    QFETCH(int, moduleBaud);
    QFETCH(bool, twoStopBits);
    QFETCH(bool, answered);
    SimulatedModule sim;
    QVERIFY(sim.isValid());
    sim.core().drifting = false;
    sim.line.baud = moduleBaud;
    Master master;
    QVERIFY(master.open(sim.device(), masterBaud,
                        twoStopBits ? QSerialPort::TwoStop : QSerialPort::OneStop));
    // The module reads the master's settings back from the device; this must succeed before the
    // values can be compared.
    QVERIFY(sim.masterLine());
    QCOMPARE(sim.masterLine()->baud, masterBaud);
    QCOMPARE(sim.masterLine()->stopBits, twoStopBits ? StopBits::Two : StopBits::One);

    // Both spies are in place before the request goes out, so that no signal is missed.
    QSignalSpy requests(&sim, &SimulatedModule::requestReceived);
    QSignalSpy misheard(&sim, &SimulatedModule::misheard);
    master.send(kRead);
    if (answered) {
        master.waitFor(21);
        // Asking the core again gives the same reply because drifting is off and a read changes
        // nothing.
        QCOMPARE(master.received.toHex(' '), sim.core().handle(kRead).toHex(' '));
        QCOMPARE(requests.size(), 1);
        // Two stop bits are understood and answered, yet the difference in settings is still
        // reported once.
        QCOMPARE(misheard.size(), twoStopBits ? 1 : 0);
    } else {
        QVERIFY(misheard.wait(1000));
        QVERIFY(!misheard.first().first().toByteArray().isEmpty());
        // Another 300 ms must pass without a byte: a request that was misheard gets no answer, not
        // even an exception.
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
    // The delay moves the whole reply and leaves its spread as it was.
    QTest::newRow("9600, 30 ms delay") << 9600 << true << 30 << 18.0 << 30.0;
    QTest::newRow("9600 unpaced") << 9600 << false << 0 << 0.0 << 3.0;
    QTest::newRow("9600 unpaced, 30 ms delay") << 9600 << false << 30 << 0.0 << 3.0;
}

// Checks when the first byte comes and how far the rest are spread out. A byte that is too early
// fails at once; one that is late or bunched only costs an attempt.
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
    for (int attempt = 0; attempt < 3; ++attempt) {
        // arrivals and received only grow, so they are emptied or the first byte of an earlier
        // reply would be measured again.
        master.received.clear();
        master.arrivals.clear();
        master.send(kRead);
        master.waitFor(21);
        QCOMPARE(master.received.size(), 21);
        const double firstMs = double(master.arrivals.front()) / 1e6;
        QVERIFY2(firstMs >= delayMs - 1, qPrintable(QString::number(firstMs)));
        // One ms of leeway for the clocks. At 9600 baud with a 30 ms delay the earliest is 8.3 +
        // 3.6 + 30 = 42 ms, so anything before 41 fails.
        QVERIFY2(firstMs >= earliestMs - 1, qPrintable(QString::number(firstMs)));
        // One good reply is enough: first byte within 5 ms of the earliest and the spread inside
        // the row's limits.
        if (firstMs < earliestMs + 5 && master.spreadMs() >= minSpreadMs &&
            master.spreadMs() <= maxSpreadMs)
            return;
        seen << QStringLiteral("first byte after %1 ms, last %2 ms later")
                    .arg(firstMs)
                    .arg(master.spreadMs());
    }
    // Reached only when all three attempts missed; their figures are shown together.
    QFAIL(qPrintable(seen.join(QStringLiteral("; "))));
}

void TestSim::readmeOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QList<QStringList> invocations = readmeInvocations();
    // Guards against a README whose table is no longer recognised, which would leave few rows or
    // none and a test that proves nothing.
    QVERIFY(invocations.size() >= 10);
    for (const QStringList &args : invocations)
        QTest::newRow(qPrintable(args.join(QLatin1Char(' ')))) << args;
}

// Starts the simulator with each option as the README gives it, and expects a device, silence on
// standard error and an orderly end.
void TestSim::readmeOptions()
{
    QFETCH(QStringList, arguments);
    QProcess sim;
    sim.start(QStringLiteral(CORVANE_SIM), arguments);
    QVERIFY(sim.waitForStarted());
    QVERIFY2(sim.waitForReadyRead(5000), sim.readAllStandardError().constData());
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(device.startsWith(QLatin1String("/dev/pts/")), qPrintable(device));
    QVERIFY(QFile::exists(device));
    // It must go on running after printing the device and not have quit over the option.
    QCOMPARE(sim.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(sim.processId()), SIGTERM), 0);
    QVERIFY(sim.waitForFinished(5000));
    // A process killed by an unhandled SIGTERM would count as a crash, so this shows that the
    // simulator catches the signal and leaves by itself.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QCOMPARE(sim.readAllStandardError(), QByteArray());
}

// Compares in both directions for modes, so that the README names each one exactly once and no
// other, but for options only checks that what --help offers is in the README.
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
    // Sorted because the order of the table is free; a mode listed twice would still make the
    // lists differ.
    modes.sort();
    known.sort();
    QCOMPARE(modes, known);

    QProcess help;
    help.start(QStringLiteral(CORVANE_SIM), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(5000));
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    const QRegularExpression option(QStringLiteral("(--[a-z-]+)"));
    int offered = 0;
    for (const auto &m : option.globalMatch(text)) {
        const QString name = m.captured(1);
        // The two that run no module; the README names them beside the table.
        if (name.startsWith(QLatin1String("--help")) || name == QLatin1String("--version"))
            continue;
        // Counts mentions in the help text, not distinct options; the minimum below catches a help
        // text in which nothing was found.
        ++offered;
        QVERIFY2(options.contains(name), qPrintable(name + " is not in the README"));
    }
    QVERIFY(offered >= 7);
}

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
    QTest::newRow("mode for address 0") << QStringList{"--address", "1-3", "--mode", "0=silent"};
    QTest::newRow("negative turnaround") << QStringList{"--turnaround", "-1"};
    QTest::newRow("delay with letters after") << QStringList{"--delay", "3x"};
    // One more than 2147483647, the largest 32-bit int.
    QTest::newRow("delay past the largest int") << QStringList{"--delay", "2147483648"};
    // Ordinary blanks and tabs around a number are accepted, see numbersTaken_data(), but this one
    // is not.
    QTest::newRow("baud after a no-break space")
        << QStringList{"--baud", QString(QChar(0x00A0)) + "9600"};
    // 65535 is the highest TCP port.
    QTest::newRow("tcp port past 65535") << QStringList{"--tcp", "65536"};
    QTest::newRow("baud with a point") << QStringList{"--baud", "9600.0"};
}

// The numbers the simulator has always taken: blanks around, a sign, leading zeros.
void TestSim::numbersTaken_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("delay with a sign") << QStringList{"--delay", "+3"};
    QTest::newRow("late delay with a leading zero") << QStringList{"--late-delay", "03"};
    QTest::newRow("baud with blanks") << QStringList{"--baud", " 9600 "};
    // Minus zero is zero and passes, while -1 is refused in badOptions_data().
    QTest::newRow("turnaround minus zero") << QStringList{"--turnaround", "-0"};
    QTest::newRow("baud after a tab") << QStringList{"--baud", "\t4800"};
}

void TestSim::numbersTaken()
{
    QFETCH(QStringList, arguments);
    QProcess sim;
    sim.start(QStringLiteral(CORVANE_SIM), arguments);
    QVERIFY(sim.waitForStarted());
    QVERIFY(sim.waitForReadyRead(10000));
    // The device's line shows that the number was accepted and the simulator is up.
    QVERIFY(sim.readLine().startsWith("/dev/pts/"));
    QCOMPARE(::kill(pid_t(sim.processId()), SIGTERM), 0);
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitCode(), 0);
    QCOMPARE(sim.readAllStandardError(), QByteArray());
}

// The simulator has to end by itself, with code 2 and without printing a device that a caller
// might try to open.
void TestSim::badOptions()
{
    QFETCH(QStringList, arguments);
    QProcess sim;
    sim.start(QStringLiteral(CORVANE_SIM), arguments);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 2);
    QCOMPARE(sim.readAllStandardOutput(), QByteArray());
}

void TestSim::logRequests_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("out"); // after the device's line
    // The log has one line per request: upper-case hex, a blank between bytes, CRC included.
    QTest::newRow("read") << QStringList{"--log-requests"} << kRead
                          << QByteArray("01 03 00 00 00 08 44 0C\n");
    // A broadcast write of the address, which even a silent module obeys and echoes, so the log
    // and an answer can both be expected.
    QTest::newRow("address write, silent module")
        << QStringList{"--log-requests", "--mode", "silent"}
        << QByteArray::fromHex("000600000005"
                               "4818")
        << QByteArray("00 06 00 00 00 05 48 18\n");
    // Without the option nothing may follow the device's line.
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
    // Taking the device's line here leaves only the log for the comparison at the end.
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    Master master;
    QVERIFY2(master.open(device, 9600), qPrintable(device));
    master.send(request);
    // The module has heard the request once it answers, or a second after a silent one.
    master.waitFor(arguments.contains(QStringLiteral("silent")) ? 1 : 21);
    QCOMPARE(::kill(pid_t(sim.processId()), SIGTERM), 0);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 0);
    // Read after the process has ended, so the output is complete; a second line or a missing one
    // fails.
    QCOMPARE(sim.readAllStandardOutput(), out);
}

// Sets up an application object without a GUI, which the serial port, the spies and the timers
// need for their event loop.
QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
