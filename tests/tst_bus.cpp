// A bus of modules on one line: address lists, the simulator's modules and their modes, and
// the command-line tool reading them in rounds and finding them, with each request ending at
// its reply or its time-out.
#include "modbus/addresslist.h"
#include "sim/bus.h"
#include "sim/simulatedmodule.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

using namespace corvane;
using namespace corvane::sim;

namespace {

const QString kProgram = QStringLiteral(CORVANE_CLI);
const QString kTime = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ");

using Modes = QMap<int, int>; // address, Mode

struct Result {
    int exitCode = -1;
    QStringList out;
    QStringList err;
};

QStringList lines(const QByteArray &text)
{
    QStringList l = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

// The readings each module of the tests carries, so that a line shows whose reply it is:
// address a reads a0.00 V, a.00 A, a degrees.
QString readingsOf(int address)
{
    return QStringLiteral("%1.00V %2.00A %3℃").arg(address * 10).arg(address).arg(address);
}

// Milliseconds from each request the modules heard to the next.
QList<double> gaps(const std::vector<qint64> &arrivals)
{
    QList<double> g;
    for (size_t i = 1; i < arrivals.size(); ++i)
        g << double(arrivals[i] - arrivals[i - 1]) / 1e6;
    return g;
}

} // namespace

Q_DECLARE_METATYPE(Modes)

class TestBus : public QObject
{
    Q_OBJECT
private slots:
    void addressList_data();
    void addressList();
    void modeList_data();
    void modeList();
    void busAnswers();
    void rounds_data();
    void rounds();
    void requestEnds_data();
    void requestEnds();
    void timeoutRefused_data();
    void timeoutRefused();
    void scanAll_data();
    void scanAll();
    void simulatorProgram();

private:
    void makeBus(const Modes &modes);
    void run(const QStringList &arguments, Result &result);

    std::unique_ptr<ModuleBus> m_bus;
    std::unique_ptr<SimulatedModule> m_sim;
    QTemporaryDir m_dir;
};

// The forms of mbpoll's -a, as its help shows them ("-a 32,33,34,36:40"), and ranges with a
// dash as the program's help writes them.
void TestBus::addressList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("addresses"); // empty: refused
    QTest::newRow("mbpoll's example")
        << "32,33,34,36:40" << QList<int>{32, 33, 34, 36, 37, 38, 39, 40};
    QTest::newRow("with a dash") << "1,3,7-12" << QList<int>{1, 3, 7, 8, 9, 10, 11, 12};
    QTest::newRow("one") << "5" << QList<int>{5};
    QTest::newRow("blanks") << " 2 , 4 - 5 " << QList<int>{2, 4, 5};
    QTest::newRow("each once, in the order given") << "9,1-3,2" << QList<int>{9, 1, 2, 3};
    QTest::newRow("the highest") << "254" << QList<int>{254};
    const QList<int> refused;
    QTest::newRow("0") << "0" << refused;
    QTest::newRow("past the highest") << "250-255" << refused;
    QTest::newRow("backwards") << "12-7" << refused;
    QTest::newRow("two dashes") << "1-2-3" << refused;
    QTest::newRow("empty part") << "1,,2" << refused;
    QTest::newRow("nothing") << "" << refused;
    QTest::newRow("a word") << "five" << refused;
    QTest::newRow("a sign") << "+3" << refused;
}

void TestBus::addressList()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, addresses);
    const auto list = modbus::parseAddressList(text, 1, 254);
    QCOMPARE(list.has_value(), !addresses.isEmpty());
    if (list)
        QCOMPARE(QList<int>(list->begin(), list->end()), addresses);
}

void TestBus::modeList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("all");
    QTest::addColumn<Modes>("byAddress");
    QTest::newRow("one mode for all") << "late" << true << int(Mode::Late) << Modes{};
    QTest::newRow("some modules") << "5=silent,7=bad-crc" << true << int(Mode::Normal)
                                  << Modes{{5, int(Mode::Silent)}, {7, int(Mode::BadCrc)}};
    QTest::newRow("all, and one other")
        << "exception, 3=normal" << true << int(Mode::Exception) << Modes{{3, int(Mode::Normal)}};
    QTest::newRow("unknown mode") << "5=quiet" << false << 0 << Modes{};
    QTest::newRow("address a word") << "five=silent" << false << 0 << Modes{};
    QTest::newRow("address 0") << "0=silent" << false << 0 << Modes{};
    QTest::newRow("two signs") << "5=silent=late" << false << 0 << Modes{};
}

void TestBus::modeList()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, all);
    QFETCH(Modes, byAddress);
    const std::optional<ModeList> list = parseModeList(text);
    QCOMPARE(list.has_value(), valid);
    if (!list)
        return;
    QCOMPARE(int(list->all), all);
    Modes got;
    for (const auto &[address, mode] : list->byAddress)
        got.insert(address, int(mode));
    QCOMPARE(got, byAddress);
}

// Every module hears every request; only the one named answers, with its own readings,
// and they drift apart; a broadcast write reaches them all.
void TestBus::busAnswers()
{
    ModuleBus bus({1, 2, 3});
    bus.setModes(*parseModeList(QStringLiteral("2=silent")));
    QCOMPARE(int(bus.modules().size()), 3);
    // From a bitwise CRC in python3.
    const QByteArray read1 = QByteArray::fromHex("010300000008440C");
    const QByteArray read2 = QByteArray::fromHex("020300000008443F");
    const QByteArray read3 = QByteArray::fromHex("03030000000845EE");
    const QByteArray read4 = QByteArray::fromHex("0403000000084459");
    const ModuleBus::Answer a1 = bus.handle(read1);
    const ModuleBus::Answer a3 = bus.handle(read3);
    QCOMPARE(a1.reply.size(), 21);
    QCOMPARE(quint8(a1.reply[0]), quint8(1));
    QCOMPARE(a1.by, bus.module(1));
    QCOMPARE(quint8(a3.reply[0]), quint8(3));
    QVERIFY2(a1.reply.mid(3, 2) != a3.reply.mid(3, 2), "two modules read the same voltage");
    const ModuleBus::Answer silent = bus.handle(read2);
    QVERIFY(silent.reply.isEmpty());
    QCOMPARE(silent.by, nullptr);
    QVERIFY(bus.handle(read4).reply.isEmpty());
    // Every module heard all four requests.
    for (ModuleCore &m : bus.modules())
        QCOMPARE(m.requests(), 4);
    // The address write to the broadcast address 0, new address 9.
    bus.handle(QByteArray::fromHex("000600000009481D"));
    for (ModuleCore &m : bus.modules())
        QCOMPARE(int(m.address), 9);
}

void TestBus::makeBus(const Modes &modes)
{
    std::vector<int> addresses;
    for (auto it = modes.cbegin(); it != modes.cend(); ++it)
        addresses.push_back(it.key());
    m_bus = std::make_unique<ModuleBus>(addresses);
    for (auto it = modes.cbegin(); it != modes.cend(); ++it) {
        ModuleCore *m = m_bus->module(it.key());
        m->mode = Mode(it.value());
        m->drifting = false;
        m->setRegister(0, quint16(it.key() * 1000));
        m->setRegister(1, quint16(it.key() * 100));
        m->setRegister(2, quint16(it.key()));
    }
    m_sim = std::make_unique<SimulatedModule>();
    QVERIFY(m_sim->isValid());
    m_sim->bus = m_bus.get();
    m_sim->replyDelay = std::chrono::milliseconds(2); // the modules' turnaround
}

void TestBus::run(const QStringList &arguments, Result &result)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (int n = 1; n <= 9; ++n)
        env.remove(QStringLiteral("CORVANE_COM%1").arg(n));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir.path());
    QSignalSpy finished(&p, &QProcess::finished);
    p.start(kProgram, QStringList(arguments) << QStringLiteral("--port") << m_sim->device());
    QVERIFY(p.waitForStarted());
    // A real event loop: the modules answer on time, and their times are true.
    QVERIFY(finished.wait(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    result.exitCode = p.exitCode();
    result.out = lines(p.readAllStandardOutput());
    result.err = lines(p.readAllStandardError());
}

void TestBus::rounds_data()
{
    QTest::addColumn<Modes>("modes");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");  // patterns after the time, or whole CSV fields
    QTest::addColumn<QStringList>("err");  // TIME: a time
    QTest::addColumn<QList<int>>("heard"); // the addresses of the requests, in order
    QTest::addColumn<Modes>("slower");     // ms more some modules take to answer

    const int normal = int(Mode::Normal), silent = int(Mode::Silent), crc = int(Mode::BadCrc),
              late = int(Mode::Late), pieces = int(Mode::Pieces);
    const auto good = [](int a) {
        return QStringLiteral("address %1: ").arg(a) + QRegularExpression::escape(readingsOf(a));
    };
    const QString lateReply = QStringLiteral("Late reply: 21 bytes after \\d+ ms from address 2 "
                                             "at 9600 baud on DEVICE, too late for the check at "
                                             "160 ms");
    // DEVICE: the simulator's.
    const auto noReply = [](int a) {
        return QStringLiteral("address %1: No reply from address %1 at 9600 baud on DEVICE within "
                              "160 ms")
            .arg(a);
    };
    const auto badCrc = [](int a) {
        return QStringLiteral("address %1: CRC error in the reply from address %1 at 9600 baud on "
                              "DEVICE")
            .arg(a);
    };

    QTest::newRow("three modules, one silent, one with a bad CRC")
        << Modes{{1, normal}, {2, silent}, {3, crc}}
        << QStringList{"read", "--address", "1-3", "--interval", "0", "--count", "6"} << 0
        << QStringList{good(1), noReply(2), badCrc(3), good(1), noReply(2), badCrc(3)}
        << QStringList{"corvane: address 1: 2 requests: 2 good; last good reply TIME",
                       "corvane: address 2: 2 requests: 2 no-reply",
                       "corvane: address 3: 2 requests: 2 crc"}
        << QList<int>{1, 2, 3, 1, 2, 3} << Modes{};
    QTest::newRow("--count counts requests, not rounds")
        << Modes{{4, normal}, {7, normal}, {9, silent}}
        << QStringList{"read", "--address", "9,4,7", "--interval", "0", "--count", "4"} << 0
        << QStringList{noReply(9), good(4), good(7), noReply(9)}
        << QStringList{"corvane: address 9: 2 requests: 2 no-reply",
                       "corvane: address 4: 1 request: 1 good; last good reply TIME",
                       "corvane: address 7: 1 request: 1 good; last good reply TIME"}
        << QList<int>{9, 4, 7, 9} << Modes{};
    // The late reply comes while the next module is asked: it counts for its own request,
    // and the next module's reply, behind it on the line, is judged alone. Each module
    // answers on its own timing: module 3 takes 100 ms more, so that its reply comes after
    // the late one (at once, they would collide).
    QTest::newRow("a late module")
        << Modes{{1, normal}, {2, late}, {3, normal}}
        << QStringList{"read", "--address", "1-3", "--interval", "0", "--count", "6"} << 0
        << QStringList{good(1), "address 2: " + lateReply, good(3),
                       good(1), "address 2: " + lateReply, good(3)}
        << QStringList{"corvane: address 1: 2 requests: 2 good; last good reply TIME",
                       "corvane: address 2: 2 requests: 2 late",
                       "corvane: address 3: 2 requests: 2 good; last good reply TIME"}
        << QList<int>{1, 2, 3, 1, 2, 3} << Modes{{3, 100}};
    // One module, asked back to back: its late reply is never taken for the next request's.
    QTest::newRow("one late module, back to back")
        << Modes{{2, late}}
        << QStringList{"read", "--address", "2", "--interval", "0", "--count", "3"} << 1
        << QStringList{lateReply, lateReply, lateReply}
        << QStringList{"corvane: 3 requests: 3 late"} << QList<int>{2, 2, 2} << Modes{};
    // Still arriving at the time-out: incomplete then, and the rest is its late reply. The
    // pieces end 41.3 ms after the request at 9600 baud, a whole reply 35.9 ms after it.
    QTest::newRow("a reply still arriving at the time-out")
        << Modes{{1, pieces}, {2, normal}}
        << QStringList{"read",    "--address", "1,2",       "--interval", "0",
                       "--count", "2",         "--timeout", "40"}
        << 0
        << QStringList{"address 1: Late reply: \\d+ bytes? after \\d+ ms from address 1 at 9600 "
                       "baud on DEVICE, too late for the check at 40 ms",
                       good(2)}
        << QStringList{"corvane: address 1: 1 request: 1 late",
                       "corvane: address 2: 1 request: 1 good; last good reply TIME"}
        << QList<int>{1, 2} << Modes{};
    QTest::newRow("CSV, with its address column")
        << Modes{{1, normal}, {2, silent}, {3, crc}}
        << QStringList{"read", "--address", "1-3", "--interval", "0", "--count", "3", "--csv"} << 0
        << QStringList{"1,good,10.00", "2,no-reply,", "3,crc,"}
        << QStringList{"corvane: address 1: 1 request: 1 good; last good reply TIME",
                       "corvane: address 2: 1 request: 1 no-reply",
                       "corvane: address 3: 1 request: 1 crc"}
        << QList<int>{1, 2, 3} << Modes{};
}

void TestBus::rounds()
{
    QFETCH(Modes, modes);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(QList<int>, heard);
    QFETCH(Modes, slower);
    makeBus(modes);
    if (QTest::currentTestFailed())
        return;
    for (auto it = slower.cbegin(); it != slower.cend(); ++it)
        m_bus->module(it.key())->ownDelay = std::chrono::milliseconds(it.value());
    Result r;
    run(arguments, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, exitCode);
    const bool csv = arguments.contains(QStringLiteral("--csv"));
    if (csv)
        r.out.removeFirst(); // the header
    QCOMPARE(r.out.size(), out.size());
    for (int i = 0; i < out.size(); ++i) {
        if (csv) {
            // address, outcome and voltage
            const QStringList f = r.out[i].trimmed().split(QLatin1Char(','));
            QCOMPARE(QStringList({f.value(1), f.value(5), f.value(7)}).join(QLatin1Char(',')),
                     out[i]);
            continue;
        }
        const QRegularExpression pattern(
            QLatin1Char('^') + kTime +
            QString(out[i]).replace(QStringLiteral("DEVICE"),
                                    QRegularExpression::escape(m_sim->device())) +
            QLatin1Char('$'));
        QVERIFY2(pattern.match(r.out[i]).hasMatch(), qPrintable(r.out[i]));
    }
    QCOMPARE(r.err.size(), err.size());
    for (int i = 0; i < err.size(); ++i) {
        const QRegularExpression pattern(QLatin1Char('^') +
                                         QRegularExpression::escape(err[i]).replace(
                                             QStringLiteral("TIME"), QStringLiteral("\\S+")) +
                                         QLatin1Char('$'));
        QVERIFY2(pattern.match(r.err[i]).hasMatch(), qPrintable(r.err[i]));
    }
    QList<int> asked;
    for (const QByteArray &request : m_sim->requests())
        asked << quint8(request[0]);
    QCOMPARE(asked, heard);
}

void TestBus::requestEnds_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<Modes>("modes");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<double>>("least"); // ms from each request to the next
    QTest::addColumn<QList<double>>("most");

    const int normal = int(Mode::Normal), silent = int(Mode::Silent), crc = int(Mode::BadCrc);
    // At 9600 baud: the request 8.3 ms, the silence 3.6, the turnaround 2, the reply 21.9,
    // the silence again: 39.5 ms, no sooner, and long before the 160 ms time-out. A module
    // that is silent or answers unsoundly keeps the request to its time-out.
    QTest::newRow("9600 baud") << 9600 << Modes{{1, normal}, {2, silent}, {3, crc}, {4, normal}}
                               << QStringList{"--address", "1-4"} << QList<double>{38.5, 160, 160}
                               << QList<double>{100, 220, 220};
    // 8.0 ms at 115200 baud.
    QTest::newRow("115200 baud") << 115200 << Modes{{1, normal}, {2, normal}, {3, normal}}
                                 << QStringList{"--address", "1-3", "--baud", "115200"}
                                 << QList<double>{7.5, 7.5} << QList<double>{60, 60};
    // The time-out asked for.
    QTest::newRow("--timeout 60") << 9600 << Modes{{1, silent}, {2, normal}}
                                  << QStringList{"--address", "1,2", "--timeout", "60"}
                                  << QList<double>{60} << QList<double>{120};
}

// A request ends at its whole reply and the line's silence after it, or at the time-out;
// the next goes at once with --interval 0.
void TestBus::requestEnds()
{
    QFETCH(int, baud);
    QFETCH(Modes, modes);
    QFETCH(QStringList, arguments);
    QFETCH(QList<double>, least);
    QFETCH(QList<double>, most);
    makeBus(modes);
    if (QTest::currentTestFailed())
        return;
    m_sim->line.baud = baud;
    Result r;
    run(QStringList{"read", "--interval", "0", "--count", QString::number(least.size() + 1)} +
            arguments,
        r);
    if (QTest::currentTestFailed())
        return;
    const QList<double> g = gaps(m_sim->arrivals());
    QCOMPARE(g.size(), least.size());
    for (int i = 0; i < g.size(); ++i)
        QVERIFY2(
            g[i] >= least[i] && g[i] <= most[i],
            qPrintable(QStringLiteral("request %1 to %2: %3 ms").arg(i + 1).arg(i + 2).arg(g[i])));
}

void TestBus::timeoutRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message"); // empty: not refused
    QTest::newRow("read, below the reply's time on the wire")
        << QStringList{"read", "--count", "1", "--timeout", "21"}
        << "--timeout: 21 ms is shorter than the reply's 21.9 ms on the wire at 9600 baud (21 "
           "bytes of 10 bits); give at least 22.";
    QTest::newRow("read at 4800 baud")
        << QStringList{"read", "--count", "1", "--baud", "4800", "--timeout", "43"}
        << "--timeout: 43 ms is shorter than the reply's 43.8 ms on the wire at 4800 baud (21 "
           "bytes of 10 bits); give at least 44.";
    QTest::newRow("read at even parity, 11 bits a byte")
        << QStringList{"read", "--count", "1", "--parity", "E", "--timeout", "24"}
        << "--timeout: 24 ms is shorter than the reply's 24.1 ms on the wire at 9600 baud (21 "
           "bytes of 11 bits); give at least 25.";
    QTest::newRow("read, the reply's time")
        << QStringList{"read", "--count", "1", "--timeout", "22"} << QString();
    QTest::newRow("read, not a number")
        << QStringList{"read", "--count", "1", "--timeout", "soon"}
        << "--timeout: 'soon' is not a number of milliseconds from 1 to 10000.";
    QTest::newRow("scan, below the silence before a reply")
        << QStringList{"scan", "--address", "1", "--baud", "115200,9600", "--timeout", "3"}
        << "--timeout: 3 ms is shorter than the 3.6 ms of silence a module keeps at 9600 baud "
           "before it may answer; give at least 4.";
    QTest::newRow("scan, the silence")
        << QStringList{"scan", "--address", "1", "--baud", "9600", "--timeout", "4"} << QString();
}

void TestBus::timeoutRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    makeBus(Modes{{1, int(Mode::Normal)}});
    if (QTest::currentTestFailed())
        return;
    Result r;
    run(arguments, r);
    if (QTest::currentTestFailed())
        return;
    if (message.isEmpty()) {
        QVERIFY2(r.exitCode != 2, qPrintable(r.err.join(QLatin1Char('\n'))));
        QCOMPARE(int(m_sim->requests().size()), 1);
        return;
    }
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.err.value(0), QStringLiteral("corvane: ") + message);
    QVERIFY(m_sim->requests().empty());
}

void TestBus::scanAll_data()
{
    QTest::addColumn<Modes>("modes");
    QTest::addColumn<QStringList>("found");  // on standard output
    QTest::addColumn<QStringList>("others"); // lines on standard error, before the end
    QTest::addColumn<int>("turnaround");     // ms
    QTest::addColumn<int>("pieceGap");       // ms between the pieces of a reply in pieces
    QTest::addColumn<int>("lateMs");         // how late a late module is
    const int normal = int(Mode::Normal), silent = int(Mode::Silent), crc = int(Mode::BadCrc),
              late = int(Mode::Late);
    const auto at = [](int a) {
        return QStringLiteral("address %1 at 9600 baud: ").arg(a) + readingsOf(a);
    };
    QTest::newRow("three answer, one is silent")
        << Modes{{3, normal}, {5, silent}, {9, normal}, {12, normal}}
        << QStringList{at(3), at(9), at(12)} << QStringList{} << 2 << 10 << 60;
    QTest::newRow("a bad CRC is told, not found")
        << Modes{{3, normal}, {7, crc}, {12, normal}} << QStringList{at(3), at(12)}
        << QStringList{"corvane: CRC error in the reply from address 7 at 9600 baud on DEVICE"} << 2
        << 10 << 60;
    // Begun within the 50 ms (42 ms after the request), the reply has the window's 160 ms,
    // longer than its time on the wire: its pieces come 30 ms apart, as a network line may
    // hand a reply over.
    QTest::newRow("a reply in pieces, begun late")
        << Modes{{6, int(Mode::Pieces)}} << QStringList{at(6)} << QStringList{} << 30 << 30 << 60;
    // Its reply begins after the 50 ms: not found, and the next module is found alone. Each
    // module answers on its own timing: 100 ms late, the reply comes while the address after
    // the next is asked, where no module answers (60 ms late, it would land on module 5's).
    QTest::newRow("a late module")
        << Modes{{4, late}, {5, normal}} << QStringList{at(5)} << QStringList{} << 2 << 10 << 100;
    // A late module holds back no other: 600 ms late, its reply comes after the scan.
    Modes twelve;
    QStringList found;
    for (int a = 1; a <= 12; ++a) {
        twelve[a] = a == 5 ? late : normal;
        if (a != 5)
            found << at(a);
    }
    QTest::newRow("a late module among twelve")
        << twelve << found << QStringList{} << 2 << 10 << 600;
}

// scan --all goes on after the first module and finds every one that answers.
void TestBus::scanAll()
{
    QFETCH(Modes, modes);
    QFETCH(QStringList, found);
    QFETCH(QStringList, others);
    QFETCH(int, turnaround);
    QFETCH(int, pieceGap);
    QFETCH(int, lateMs);
    makeBus(modes);
    if (QTest::currentTestFailed())
        return;
    m_sim->lateDelay = std::chrono::milliseconds(lateMs);
    m_sim->replyDelay = std::chrono::milliseconds(turnaround);
    m_sim->pieceGap = std::chrono::milliseconds(pieceGap);
    Result r;
    run({"scan", "--all", "--baud", "9600", "--address", "1-14"}, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, found);
    others.replaceInStrings(QStringLiteral("DEVICE"), m_sim->device());
    QCOMPARE(r.err, others);
    QCOMPARE(int(m_sim->requests().size()), 14);
}

// corvane_sim with a list: the modules on its one device, each with its own readings.
void TestBus::simulatorProgram()
{
    QProcess sim;
    sim.start(QStringLiteral(CORVANE_SIM), {"--address", "1-3", "--mode", "2=silent"});
    QVERIFY(sim.waitForStarted());
    QVERIFY(sim.waitForReadyRead(5000));
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QProcess cli;
    cli.start(kProgram,
              {"read", "--port", device, "--address", "1-3", "--interval", "0", "--count", "3"});
    QVERIFY(cli.waitForFinished(10000));
    const QStringList out = lines(cli.readAllStandardOutput());
    QCOMPARE(::kill(pid_t(sim.processId()), SIGTERM), 0);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(out.size(), 3);
    const QRegularExpression good(QLatin1Char('^') + kTime +
                                  QStringLiteral("address (\\d): (\\S+V \\S+A \\S+℃)$"));
    const QRegularExpressionMatch first = good.match(out[0]), third = good.match(out[2]);
    QVERIFY2(first.hasMatch() && first.captured(1) == QLatin1String("1"), qPrintable(out[0]));
    QVERIFY2(QRegularExpression(QLatin1Char('^') + kTime +
                                QStringLiteral("address 2: No reply from address 2 .*$"))
                 .match(out[1])
                 .hasMatch(),
             qPrintable(out[1]));
    QVERIFY2(third.hasMatch() && third.captured(1) == QLatin1String("3"), qPrintable(out[2]));
    QVERIFY2(first.captured(2) != third.captured(2), "two modules read alike");
}

QTEST_GUILESS_MAIN(TestBus)
#include "tst_bus.moc"
