// A bus of modules on one line: address lists, the simulator's modules and their modes, and
// the command-line tool reading them in rounds and finding them, with each request ending at
// its reply or its time-out.
#include "modbus/addresslist.h"
#include "sim/bus.h"
#include "sim/simulatedmodule.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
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

// The addresses of the lines of a scan's standard output, each of a module found.
QList<int> foundIn(const QStringList &out)
{
    static const QRegularExpression found(
        QStringLiteral("^address (\\d+) at 9600 baud: \\S+V \\S+A \\S+℃$"));
    QList<int> addresses;
    for (const QString &l : out) {
        const QRegularExpressionMatch m = found.match(l);
        addresses << (m.hasMatch() ? m.captured(1).toInt() : -1);
    }
    return addresses;
}

// The tool with these words, not on the test's module.
void runWords(const QStringList &words, Result &r)
{
    QProcess p;
    p.start(kProgram, words);
    QVERIFY(p.waitForFinished(30000));
    r.exitCode = p.exitCode();
    r.out = lines(p.readAllStandardOutput());
    r.err = lines(p.readAllStandardError());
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
    void scanLate_data();
    void scanLate();
    void simulatorProgram();

private:
    void makeBus(const Modes &modes);
    void run(const QStringList &arguments, Result &result,
             const QMap<QString, QString> &extra = {});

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
    QTest::newRow("a leading zero") << "03" << QList<int>{3};
    QTest::newRow("letters after") << "3x" << refused;
    QTest::newRow("six digits") << "000003" << QList<int>{3};
    QTest::newRow("seven digits") << "0000003" << refused;
    QTest::newRow("no-break space") << QString(QChar(0x00A0)) + "3" << QList<int>{3};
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
    // The address of a mode as the simulator has always read it.
    QTest::newRow("address with a sign")
        << "+3=silent" << true << int(Mode::Normal) << Modes{{3, int(Mode::Silent)}};
    QTest::newRow("address with a leading zero")
        << "03=silent" << true << int(Mode::Normal) << Modes{{3, int(Mode::Silent)}};
    QTest::newRow("address with blanks")
        << " 3 =silent" << true << int(Mode::Normal) << Modes{{3, int(Mode::Silent)}};
    QTest::newRow("address, no-break space") << QString(QChar(0x00A0)) + "3=silent" << true
                                             << int(Mode::Normal) << Modes{{3, int(Mode::Silent)}};
    QTest::newRow("address with letters after") << "3x=silent" << false << 0 << Modes{};
    QTest::newRow("address 255") << "255=silent" << false << 0 << Modes{};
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

void TestBus::run(const QStringList &arguments, Result &result, const QMap<QString, QString> &extra)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (int n = 1; n <= 9; ++n)
        env.remove(QStringLiteral("CORVANE_COM%1").arg(n));
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        env.insert(it.key(), it.value());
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
                       "corvane: address 1: reply times: min TIME ms, median TIME ms, p99 TIME ms, "
                       "max TIME ms "
                       "(2 good replies)",
                       "corvane: address 2: 2 requests: 2 no-reply",
                       "corvane: address 3: 2 requests: 2 crc"}
        << QList<int>{1, 2, 3, 1, 2, 3} << Modes{};
    QTest::newRow("--count counts requests, not rounds")
        << Modes{{4, normal}, {7, normal}, {9, silent}}
        << QStringList{"read", "--address", "9,4,7", "--interval", "0", "--count", "4"} << 0
        << QStringList{noReply(9), good(4), good(7), noReply(9)}
        << QStringList{"corvane: address 9: 2 requests: 2 no-reply",
                       "corvane: address 4: 1 request: 1 good; last good reply TIME",
                       "corvane: address 4: reply times: min TIME ms, median TIME ms, p99 TIME ms, "
                       "max TIME ms "
                       "(1 good reply)",
                       "corvane: address 7: 1 request: 1 good; last good reply TIME",
                       "corvane: address 7: reply times: min TIME ms, median TIME ms, p99 TIME ms, "
                       "max TIME ms "
                       "(1 good reply)"}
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
                       "corvane: address 1: reply times: min TIME ms, median TIME ms, p99 TIME ms, "
                       "max TIME ms "
                       "(2 good replies)",
                       "corvane: address 2: 2 requests: 2 late",
                       "corvane: address 3: 2 requests: 2 good; last good reply TIME",
                       "corvane: address 3: reply times: min TIME ms, median TIME ms, p99 TIME ms, "
                       "max TIME ms "
                       "(2 good replies)"}
        << QList<int>{1, 2, 3, 1, 2, 3} << Modes{{3, 100}};
    // Module 5 answers as address 6, which is silent: the frame is 5's request's, never a
    // late reply of 6's request before it.
    const QString fromSix = QStringLiteral("address 5: Reply from address 6 to a request to "
                                           "address 5 at 9600 baud on DEVICE");
    QTest::newRow("a module that answers as another, beside a silent one")
        << Modes{{4, normal}, {5, int(Mode::OtherAddress)}, {6, silent}, {7, normal}}
        << QStringList{"read", "--address", "4-7", "--interval", "0", "--count", "12"} << 0
        << QStringList{good(4),    fromSix, noReply(6), good(7), good(4),    fromSix,
                       noReply(6), good(7), good(4),    fromSix, noReply(6), good(7)}
        << QStringList{"corvane: address 6: 3 polls in a row failed: check the baud rate, the "
                       "slave address and the wiring, or find the module with: corvane scan "
                       "--port DEVICE",
                       "corvane: address 4: 3 requests: 3 good; last good reply TIME",
                       "corvane: address 4: reply times: min TIME ms, median TIME ms, p99 TIME ms, "
                       "max TIME ms "
                       "(3 good replies)",
                       "corvane: address 5: 3 requests: 3 address",
                       "corvane: address 6: 3 requests: 3 no-reply",
                       "corvane: address 7: 3 requests: 3 good; last good reply TIME",
                       "corvane: address 7: reply times: min TIME ms, median TIME ms, p99 TIME ms, "
                       "max TIME ms "
                       "(3 good replies)"}
        << QList<int>{4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7} << Modes{};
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
                       "corvane: address 2: 1 request: 1 good; last good reply TIME",
                       "corvane: address 2: reply times: min TIME ms, median TIME ms, p99 TIME ms, "
                       "max TIME ms "
                       "(1 good reply)"}
        << QList<int>{1, 2} << Modes{};
    QTest::newRow("CSV, with its address column")
        << Modes{{1, normal}, {2, silent}, {3, crc}}
        << QStringList{"read", "--address", "1-3", "--interval", "0", "--count", "3", "--csv"} << 0
        << QStringList{"1,good,10.00", "2,no-reply,", "3,crc,"}
        << QStringList{"corvane: address 1: 1 request: 1 good; last good reply TIME",
                       "corvane: address 1: reply times: min TIME ms, median TIME ms, p99 TIME ms, "
                       "max TIME ms "
                       "(1 good reply)",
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
        const QRegularExpression pattern(
            QLatin1Char('^') +
            QRegularExpression::escape(err[i])
                .replace(QStringLiteral("TIME"), QStringLiteral("\\S+"))
                .replace(QStringLiteral("DEVICE"), QRegularExpression::escape(m_sim->device())) +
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
    QTest::addColumn<QStringList>("outcomes"); // of the requests, in order
    QTest::addColumn<int>("timeout");          // ms from the request's hand-over

    const int normal = int(Mode::Normal), silent = int(Mode::Silent), crc = int(Mode::BadCrc);
    // A whole reply ends its request before the time-out; a module that is silent or answers
    // unsoundly keeps it to the time-out.
    QTest::newRow("9600 baud") << 9600 << Modes{{1, normal}, {2, silent}, {3, crc}, {4, normal}}
                               << QStringList{"--address", "1-4"}
                               << QStringList{"good", "no-reply", "crc", "good"} << 160;
    QTest::newRow("115200 baud") << 115200 << Modes{{1, normal}, {2, normal}, {3, normal}}
                                 << QStringList{"--address", "1-3", "--baud", "115200"}
                                 << QStringList{"good", "good", "good"} << 160;
    QTest::newRow("--timeout 60") << 9600 << Modes{{1, silent}, {2, normal}}
                                  << QStringList{"--address", "1,2", "--timeout", "60"}
                                  << QStringList{"no-reply", "good"} << 60;
}

// A request ends at its whole reply and the line's silence after it, or at the time-out;
// the next goes then with --interval 0. Asserted on read's own account of its times
// (QT_LOGGING_RULES corvane.read.schedule), which a loaded machine makes later, never
// earlier: the silence 3.5 characters after the last byte (1.75 ms above 19200 baud).
void TestBus::requestEnds()
{
    QFETCH(int, baud);
    QFETCH(Modes, modes);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, outcomes);
    QFETCH(int, timeout);
    makeBus(modes);
    if (QTest::currentTestFailed())
        return;
    m_sim->line.baud = baud;
    Result r;
    run(QStringList{"read", "--interval", "0", "--count", QString::number(outcomes.size())} +
            arguments,
        r,
        {{"QT_LOGGING_RULES", "corvane.read.schedule.debug=true"},
         {"QT_MESSAGE_PATTERN", "%{category}: %{message}"}});
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(int(m_sim->requests().size()), int(outcomes.size()));
    const qint64 silence = baud > 19200 ? 1750000 : 35LL * 1000000000 / baud; // 3.5 x 10 bits
    static const QRegularExpression send(
        QStringLiteral("^corvane.read.schedule: send (\\d+) handed=(\\d+) wire=(\\d+) "
                       "deadline=(\\d+)$"));
    static const QRegularExpression check(
        QStringLiteral("^corvane.read.schedule: check (\\d+) (\\S+) at=(\\d+)$"));
    static const QRegularExpression quiet(
        QStringLiteral("^corvane.read.schedule: quiet at=(\\d+) armed=(\\d+) last=(\\d+)$"));
    int n = 0;
    qint64 wire = 0, deadline = 0, checkedAt = 0, quietAt = 0;
    QStringList seen;
    for (const QString &line : r.err) {
        if (!line.startsWith(QStringLiteral("corvane.read.schedule: ")))
            continue;
        const QRegularExpressionMatch s = send.match(line), c = check.match(line),
                                      q = quiet.match(line);
        QVERIFY2(s.hasMatch() || c.hasMatch() || q.hasMatch(), qPrintable(line));
        if (s.hasMatch()) {
            const qint64 handed = s.captured(2).toLongLong();
            // After the request before: its check, and the quiet line after it.
            QVERIFY2(n == 0 || (quietAt >= checkedAt && handed >= quietAt), qPrintable(line));
            wire = s.captured(3).toLongLong();
            deadline = s.captured(4).toLongLong();
            QCOMPARE(deadline - handed, qint64(timeout) * 1000000);
            checkedAt = quietAt = 0;
            ++n;
        } else if (c.hasMatch()) {
            checkedAt = c.captured(3).toLongLong();
            seen << c.captured(2);
            if (c.captured(2) == QLatin1String("good"))
                QVERIFY2(checkedAt < deadline, qPrintable(line));
            else
                QVERIFY2(checkedAt >= deadline, qPrintable(line));
        } else {
            const qint64 at = q.captured(1).toLongLong(), armed = q.captured(2).toLongLong(),
                         last = q.captured(3).toLongLong();
            QVERIFY2(checkedAt > 0 && at >= armed, qPrintable(line));
            QVERIFY2(std::abs(armed - std::max(last, wire) - silence) <= 8, qPrintable(line));
            quietAt = at;
        }
    }
    QCOMPARE(seen, outcomes);
    QCOMPARE(n, int(outcomes.size()));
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
    QTest::addColumn<QStringList>("others"); // patterns of the lines on standard error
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
        << QStringList{QRegularExpression::escape(
               "corvane: CRC error in the reply from address 7 at 9600 baud on DEVICE")}
        << 2 << 10 << 60;
    // Begun within the 50 ms (42 ms after the request), the reply has the window's 160 ms,
    // longer than its time on the wire: its pieces come 30 ms apart, as a network line may
    // hand a reply over.
    QTest::newRow("a reply in pieces, begun late")
        << Modes{{6, int(Mode::Pieces)}} << QStringList{at(6)} << QStringList{} << 30 << 30 << 60;
    // Its reply begins after the 50 ms: not found, and the next module is found alone; the
    // late reply is told, with the scan that would wait for it. Each module answers on its
    // own timing: 100 ms late, the reply comes while the address after the next is asked,
    // where no module answers (60 ms late, it would land on module 5's).
    QTest::newRow("a late module")
        << Modes{{4, late}, {5, normal}} << QStringList{at(5)}
        << QStringList{"corvane: Late reply: 21 bytes after \\d+ ms from address 4 at 9600 baud on "
                       "DEVICE, too late for the check at 50 ms",
                       "corvane: 1 reply came after the 50 ms time-out \\(address 4 at 9600 "
                       "baud\\), the latest \\d+ ms after its request: a module may be there; "
                       "scan with a longer time-out to wait for it: corvane scan --all --baud 9600 "
                       "--address 1-14 --port DEVICE --timeout \\d+0"}
        << 2 << 10 << 100;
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
    // The last line: what was found, in how many requests.
    QStringList where;
    for (const QString &f : found)
        where << f.section(QStringLiteral(": "), 0, 0);
    QVERIFY(!r.err.isEmpty());
    QCOMPARE(r.err.takeLast(),
             QStringLiteral("corvane: scan --all: %1 found in 14 requests: %2")
                 .arg(found.size() == 1 ? QStringLiteral("1 module")
                                        : QStringLiteral("%1 modules").arg(found.size()))
                 .arg(where.join(QStringLiteral(", "))));
    others.replaceInStrings(QStringLiteral("DEVICE"), QRegularExpression::escape(m_sim->device()));
    QCOMPARE(r.err.size(), others.size());
    for (int i = 0; i < others.size(); ++i)
        QVERIFY2(QRegularExpression(QLatin1Char('^') + others[i] + QLatin1Char('$'))
                     .match(r.err[i])
                     .hasMatch(),
                 qPrintable(r.err[i]));
    QCOMPARE(int(m_sim->requests().size()), 14);
}

void TestBus::scanLate_data()
{
    QTest::addColumn<QStringList>("simulator"); // corvane_sim's options
    QTest::addColumn<QStringList>("arguments"); // the scan's, at 9600 baud
    QTest::addColumn<QList<int>>("modules");    // the addresses on the line, in order
    // Whether each module is found or late for certain, its reply far from the time-out:
    // then none is found, and the scan advised finds them all.
    QTest::addColumn<bool>("certain");
    // Begun 83 ms after the request, while the scan asks the next addresses.
    QTest::newRow("one late, in the range")
        << QStringList{"--address", "3", "--turnaround", "80"}
        << QStringList{"--address", "1-12", "--timeout", "5", "--all"} << QList<int>{3} << true;
    // Begun after the last request of the range: the scan waits for what may still come.
    QTest::newRow("one late, after the last request")
        << QStringList{"--address", "6", "--turnaround", "100"}
        << QStringList{"--address", "5-6", "--timeout", "5"} << QList<int>{6} << true;
    // Each reply begins 5.6 ms after its request, 0.6 ms past the time-out, and the
    // simulator's comes behind the one before: some are found, others late, as the machine's
    // load has it.
    QList<int> thirty;
    for (int a = 1; a <= 30; ++a)
        thirty << a;
    QTest::newRow("a bus of thirty, a time-out of 5 ms")
        << QStringList{"--address", "1-30"}
        << QStringList{"--address", "1-32", "--timeout", "5", "--all"} << thirty << false;
}

// Replies after scan's time-out are told, and the range is not said to be empty: the scan
// it suggests has a longer time-out than the latest reply, and finds every module.
void TestBus::scanLate()
{
    QFETCH(QStringList, simulator);
    QFETCH(QStringList, arguments);
    QFETCH(QList<int>, modules);
    QFETCH(bool, certain);
    QProcess sim;
    sim.start(QStringLiteral(CORVANE_SIM), simulator);
    QVERIFY(sim.waitForStarted());
    const auto end = qScopeGuard([&] {
        ::kill(pid_t(sim.processId()), SIGTERM);
        sim.waitForFinished(5000);
    });
    QVERIFY(sim.waitForReadyRead(5000));
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    Result r;
    runWords(QStringList{"scan", "--baud", "9600"} + arguments + QStringList{"--port", device}, r);
    if (QTest::currentTestFailed())
        return;
    const QList<int> seen = foundIn(r.out);
    QCOMPARE(r.exitCode, seen.isEmpty() ? 1 : 0);
    if (certain)
        QCOMPARE(seen, QList<int>());
    if (!certain && seen == modules && r.err.isEmpty())
        return; // every reply began in time: nothing to tell
    QVERIFY2(r.err.size() >= 2 - int(!seen.isEmpty()), qPrintable(r.err.join('\n')));
    const QString advice = r.err.takeLast();
    if (seen.isEmpty())
        QCOMPARE(r.err.takeLast(),
                 QStringLiteral("corvane: no module answered on %1 at 9600 baud, "
                                "addresses %2 to %3, within the 5 ms time-out")
                     .arg(device, arguments[1].section('-', 0, 0), arguments[1].section('-', -1)));
    const QRegularExpression late(
        QStringLiteral(
            "^corvane: Late reply: (\\d+) bytes after \\d+ ms from address (\\d+) at 9600 "
            "baud on %1, too late for the check at 5 ms$")
            .arg(QRegularExpression::escape(device)));
    QList<int> told;
    for (const QString &l : r.err) {
        const QRegularExpressionMatch m = late.match(l);
        // A reply may also be cut by the next, or collide with it; nothing else is said.
        QVERIFY2(m.hasMatch() || (!certain && l.contains(QStringLiteral(" from address "))),
                 qPrintable(l));
        if (!m.hasMatch())
            continue;
        // Replies that overlap on the bus come as one, mixed.
        if (certain)
            QCOMPARE(m.captured(1), QStringLiteral("21"));
        told << m.captured(2).toInt();
    }
    QVERIFY2(!told.isEmpty(), qPrintable(advice));
    for (int a : told)
        QVERIFY2(modules.contains(a) && !seen.contains(a), qPrintable(QString::number(a)));
    if (certain)
        QCOMPARE(told, modules);
    const QRegularExpressionMatch a =
        QRegularExpression(
            QStringLiteral("^corvane: (\\d+) repl(?:y|ies) came after the 5 ms time-out \\(.*\\), "
                           "the latest (\\d+) ms after its request: .* may be there; scan with a "
                           "longer time-out to wait for (?:it|them): (corvane scan .* --timeout "
                           "(\\d+)(?: .*)?)$"))
            .match(advice);
    QVERIFY2(a.hasMatch(), qPrintable(advice));
    QCOMPARE(a.captured(1).toInt(), int(told.size()));
    QVERIFY2(a.captured(4).toInt() > a.captured(2).toInt(), qPrintable(advice));
    if (!certain)
        return;
    // The scan it gives, word for word (the device needs no quotes): every module found.
    QStringList again = a.captured(3).split(QLatin1Char(' '));
    QCOMPARE(again.takeFirst(), QStringLiteral("corvane"));
    Result retry;
    runWords(again, retry);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(retry.exitCode, 0);
    // With --all, one line of what it found; else nothing.
    const QStringList summary{
        QStringLiteral(
            "corvane: scan --all: 1 module found in %1 requests: address %2 at 9600 baud")
            .arg(arguments[1].section('-', -1).toInt() - arguments[1].section('-', 0, 0).toInt() +
                 1)
            .arg(modules.value(0))};
    QCOMPARE(retry.err, again.contains(QStringLiteral("--all")) ? summary : QStringList());
    QCOMPARE(foundIn(retry.out), modules);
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
