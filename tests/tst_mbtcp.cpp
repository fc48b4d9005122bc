// Modbus TCP gateways (mbtcp://): the MBAP header against vectors from pymodbus's framer and
// a separate bitwise CRC, the address a gateway is given, and the command-line tool and the
// window reading through gateways that behave and gateways that do not (mbtcpserver.h).
#include "acquisition/acquisition.h"
#include "acquisition/context.h"
#include "app/frmmain.h"
#include "app/options.h"
#include "helpers.h"
#include "link/linekind.h"
#include "link/networkaddress.h"
#include "link/portline.h"
#include "mbtcpserver.h"
#include "modbus/mbap.h"
#include "text/edition.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace corvane;
using namespace std::chrono_literals;

// Qt Test keeps its columns in QVariant, so the server's Act and the optional unit id need a
// declared metatype to be used with addColumn and QFETCH.
Q_DECLARE_METATYPE(MbtcpServer::Act)
Q_DECLARE_METATYPE(std::optional<quint8>)

namespace {

using Act = MbtcpServer::Act;

// The text's last line end would otherwise give an empty last entry: "a\nb\n" gives two lines and
// an empty text none. A blank line before the end is kept.
QStringList lines(const QString &text)
{
    QStringList l = text.split(QLatin1Char('\n'));
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

QByteArray hex(const char *text)
{
    // Two digits give one byte, so "0001" is the bytes 0 and 1.
    return QByteArray::fromHex(text);
}

} // namespace

// Tests Modbus TCP in layers: the frame functions and the address parser on their own, then a
// line, then the command-line tool and the window against a server in this process, and last
// against programs of others. MbtcpServer counts requests, connections, unit ids and transactions,
// which the tests compare with what the reader reported. init() gives each row a fresh work folder
// and box watcher, which cleanup() takes away.
class TestMbtcp : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void request_data();
    void request();
    void reply_data();
    void reply();
    void address_data();
    void address();
    void gatewayLineTimes_data();
    void gatewayLineTimes();
    void readThroughGateway_data();
    void readThroughGateway();
    void readWithGatewayUnit();
    void readLosesClosingGateway();
    void windowThroughGateway_data();
    void windowThroughGateway();
    void gatewayNotes_data();
    void gatewayNotes();
    void kindsConfused_data();
    void kindsConfused();
    void timeoutOption_data();
    void timeoutOption();
    void windowTimeout_data();
    void windowTimeout();
    void behindRealServers_data();
    void behindRealServers();
    void simulatorForOtherMasters_data();
    void simulatorForOtherMasters();

private:
    void runCli(const QStringList &arguments, int &exitCode, QString &out, QString &err);
    QStringList outcomes(const QString &csv);

    std::unique_ptr<WorkDir> m_dir;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
};

void TestMbtcp::init()
{
    // Clears the port variables, so that a device named outside, or left by a row that failed
    // before its own qunsetenv, does not reach this one.
    for (int n = 1; n <= kLastPort; ++n)
        qunsetenv(qPrintable(QStringLiteral("CORVANE_COM%1").arg(n)));
    m_dir = std::make_unique<WorkDir>();
    m_boxes = std::make_unique<MessageBoxWatcher>();
}

void TestMbtcp::cleanup()
{
    // Afterwards no window may be left; the tests' windows are locals and gone by now.
    m_boxes.reset();
    m_dir.reset();
    verifyNoTopLevelWidgets();
}

void TestMbtcp::runCli(const QStringList &arguments, int &exitCode, QString &out, QString &err)
{
    // The gateway the tool talks to is often an object of this process, so the event loop must go
    // on running while the tool does; a plain blocking wait would leave its requests unanswered.
    runWithEventLoop(QStringLiteral(CORVANE_CLI), m_dir->path(QString()), arguments, exitCode, out,
                     err);
}

// The outcome column of read --csv, header left off.
// A peer that prints its port, or the simulator its device and its Modbus TCP address: the
// last line printed once it is ready; empty when it cannot start.
QString started(QProcess &p, const QString &program, const QStringList &arguments, int lines)
{
    // Starts the program and reads the given number of lines from it, keeping the last. The
    // simulator prints two, so its second line, the Modbus TCP address, is what comes back. An
    // empty result means that the start or the wait failed, and the callers check for it.
    p.start(program, arguments);
    if (!p.waitForStarted())
        return {};
    QString last;
    for (int i = 0; i < lines; ++i) {
        // Output can come in pieces, so this waits until a whole line is there; 10 s without new
        // output gives up.
        while (!p.canReadLine()) {
            if (!p.waitForReadyRead(10000))
                return {};
        }
        last = QString::fromUtf8(p.readLine()).trimmed();
    }
    return last;
}

QStringList TestMbtcp::outcomes(const QString &csv)
{
    // Drops the header row and takes the field with index 5, the sixth, from the rest. It splits
    // at commas without regard to quotes, so it holds while no field before that one contains a
    // comma.
    QStringList got = lines(csv);
    if (!got.isEmpty())
        got.removeFirst();
    QStringList words;
    for (const QString &l : got)
        words << l.section(QLatin1Char(','), 5, 5);
    return words;
}

// The RTU requests with their CRC from a bitwise CRC in python; the frames from pymodbus
// 3.0's ModbusSocketFramer.buildPacket, run by hand.
void TestMbtcp::request_data()
{
    // frame is the whole Modbus TCP request: transaction id, protocol 0, length, unit id, then the
    // function and its data. The RTU request's two CRC bytes have no place in it.
    QTest::addColumn<QByteArray>("rtu");
    QTest::addColumn<int>("transaction");
    QTest::addColumn<std::optional<quint8>>("unit");
    QTest::addColumn<QByteArray>("frame");
    // Worked through: of the 8 RTU bytes the CRC 440c goes and the address 01 becomes the unit id,
    // leaving five bytes from 03 on. The length is 1 + 5 = 6, hence 0001 0000 0006 01 0300000008.
    QTest::newRow("read, address 1") << hex("010300000008440c") << 1 << std::optional<quint8>()
                                     << hex("000100000006010300000008");
    // The transaction id goes high byte first: 0x1234 is sent as 12 34.
    QTest::newRow("read, address 17") << hex("110300000008469c") << 0x1234
                                      << std::optional<quint8>() << hex("123400000006110300000008");
    // Address 0 stays unit 0, and 0xffff is the highest transaction id that fits.
    QTest::newRow("broadcast write") << hex("00060100000549e4") << 0xffff << std::optional<quint8>()
                                     << hex("ffff00000006000601000005");
    // The given unit takes the place of the request's address: 01 becomes 11, which is 17, and the
    // rest stays as it was.
    QTest::newRow("gateway's own unit 17")
        << hex("010300000008440c") << 0x1234 << std::optional<quint8>(17)
        << hex("123400000006110300000008");
}

void TestMbtcp::request()
{
    QFETCH(QByteArray, rtu);
    QFETCH(int, transaction);
    QFETCH(std::optional<quint8>, unit);
    QFETCH(QByteArray, frame);
    // Compared as hex text, so that a failure shows readable bytes.
    QCOMPARE(modbus::mbap::fromRtu(rtu, quint16(transaction), unit).toHex(), frame.toHex());
}

void TestMbtcp::reply_data()
{
    // partial means that the header promises more bytes than have come, disagrees that its length
    // does not fit the reply inside. An empty rtu column leaves the conversion unchecked, and mbap
    // is what looksLikeMbap() must say.
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("transaction");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<bool>("disagrees");
    QTest::addColumn<QByteArray>("rtu");
    QTest::addColumn<bool>("mbap");
    // pymodbus: ReadHoldingRegistersResponse([0x0102, 0x0304]), unit 1, transaction 7.
    QTest::newRow("read reply") << hex("00070000000701030401020304") << 7 << false << false
                                << hex("010304010203045b3c") << true;
    // pymodbus: ExceptionResponse(0x83, 2), unit 9, transaction 2.
    QTest::newRow("exception") << hex("000200000003098302") << 2 << false << false
                               << hex("0983024133") << true;
    // One byte of the next frame follows; the frame ends by its own length, so it is neither
    // partial nor in disagreement.
    QTest::newRow("reply and the next one's start")
        << hex("0007000000070103040102030400") << 7 << false << false << hex("010304010203045b3c")
        << true;
    // Length 7 promises six bytes after the unit id and two are here. The conversion then gives
    // what has come, without a CRC.
    QTest::newRow("in pieces") << hex("000700000007010304") << 7 << true << false << hex("010304")
                               << true;
    // Length 8 promises seven bytes after the unit id and six are here. This cannot be told from a
    // frame whose last byte is still on its way, so it counts as partial.
    QTest::newRow("length one more than the PDU")
        << hex("00070000000801030401020304") << 7 << true << false << hex("01030401020304") << true;
    // Length 6 covers five bytes after the unit id: 03, the byte count 04 and three data bytes
    // where four are announced. The frame is complete but contradicts itself.
    QTest::newRow("length one less than the PDU")
        << hex("000700000006010304010203") << 7 << false << true << hex("") << true;
    // A length of 0 does not even cover the unit id. frameAt() still gives a frame, so that the
    // transaction id can be read, but the bytes do not pass for Modbus TCP.
    QTest::newRow("length zero") << hex("00070000000001") << 7 << false << true << hex("") << false;
    // An RTU reply read as a header: transaction 0x0103, protocol 0x0401, length 0x0203 or 515.
    // The protocol is not 0 and the length is far beyond the nine bytes, so it is partial,
    // disagrees and does not look like Modbus TCP.
    QTest::newRow("RTU reply") << hex("010304010203045b3c") << 0x0103 << true << true << hex("")
                               << false;
}

void TestMbtcp::reply()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, transaction);
    QFETCH(bool, partial);
    QFETCH(bool, disagrees);
    QFETCH(QByteArray, rtu);
    QFETCH(bool, mbap);
    QCOMPARE(modbus::mbap::looksLikeMbap(stream), mbap);
    // Each row holds at least a full header, so a frame is expected even where its content is
    // wrong.
    const std::optional<modbus::mbap::Taken> t = modbus::mbap::frameAt(stream);
    QVERIFY(t);
    QCOMPARE(int(t->frame.transaction), transaction);
    QCOMPARE(t->frame.partial(), partial);
    QCOMPARE(t->frame.lengthDisagrees(), disagrees);
    // A frame may take no more than the stream holds, or the caller would drop bytes that have not
    // come yet.
    QVERIFY(t->bytes <= stream.size());
    // The frame's own unit id is passed as the address, so the result is the RTU reply that
    // address would have sent.
    if (!rtu.isEmpty())
        QCOMPARE(t->frame.toRtu(t->frame.unit).toHex(), rtu.toHex());
    // One byte less than a header gives no frame at all, whatever the row.
    QVERIFY(!modbus::mbap::frameAt(stream.left(modbus::mbap::kHeaderLength - 1)));
}

void TestMbtcp::address_data()
{
    // For refused addresses the host, port and unit columns are fillers: the test stops before it
    // compares them.
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("unit"); // -1: none
    QTest::newRow("port 502 unless given") << "mbtcp://gw.local" << true << "gw.local" << 502 << -1;
    QTest::newRow("port") << "mbtcp://10.0.0.7:1502" << true << "10.0.0.7" << 1502 << -1;
    QTest::newRow("upper case") << "MBTCP://10.0.0.7" << true << "10.0.0.7" << 502 << -1;
    // The brackets keep the colons of an IPv6 address apart from the one before the port, and are
    // not part of the host.
    QTest::newRow("IPv6") << "mbtcp://[::1]" << true << "::1" << 502 << -1;
    QTest::newRow("IPv6 and port") << "mbtcp://[::1]:5020" << true << "::1" << 5020 << -1;
    // 255 is the highest unit id, as it takes one byte; 256 below is refused rather than cut to 0.
    QTest::newRow("unit") << "mbtcp://gw:502/255" << true << "gw" << 502 << 255;
    // Unit 0 is a unit given, not the same as none, which is why the parsed unit is an optional.
    QTest::newRow("unit 0") << "mbtcp://gw/0" << true << "gw" << 502 << 0;
    QTest::newRow("unit 256") << "mbtcp://gw/256" << false << "" << 0 << -1;
    QTest::newRow("unit empty") << "mbtcp://gw/" << false << "" << 0 << -1;
    QTest::newRow("port 0") << "mbtcp://gw:0" << false << "" << 0 << -1;
    QTest::newRow("no host") << "mbtcp://" << false << "" << 0 << -1;
    // A raw line has no unit id to send, so one in its address is an error rather than ignored.
    QTest::newRow("a unit on tcp://") << "tcp://gw:502/1" << false << "" << 0 << -1;
}

void TestMbtcp::address()
{
    QFETCH(QString, device);
    QFETCH(bool, valid);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(int, unit);
    const std::optional<NetworkAddress> a = parseNetworkAddress(device);
    QCOMPARE(bool(a), valid);
    if (device.startsWith(QLatin1String("mbtcp"), Qt::CaseInsensitive))
        QCOMPARE(lineKind(device), LineKind::ModbusGateway);
    QVERIFY(!isDeviceFile(lineKind(device)));
    if (!a)
        return;
    QCOMPARE(a->host, host);
    QCOMPARE(int(a->port), port);
    QCOMPARE(a->unit ? int(*a->unit) : -1, unit);
}

void TestMbtcp::gatewayLineTimes_data()
{
    // A baud of 0 means that the line has no speed to reckon with.
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("baud"); // what the line tells the cycle
    QTest::addColumn<bool>("paced");
    QTest::newRow("mbtcp://") << "mbtcp" << 0 << false;
    QTest::newRow("tcp://") << "tcp" << 9600 << true;
}

// A gateway's bus runs at its own speed: the line gives the cycle no wire times, so that
// the next request goes as soon as a reply is in, and none waits out a silence at the
// settings' baud; a raw server's line keeps them.
void TestMbtcp::gatewayLineTimes()
{
    QFETCH(QString, scheme);
    QFETCH(int, baud);
    QFETCH(bool, paced);
    MbtcpServer server(Act::Normal);
    qputenv("CORVANE_COM3", server.url(scheme).toUtf8());
    PortLine line;
    // The connection completes in the event loop, so the spy has to be there before open() for
    // wait() to see the signal.
    QSignalSpy opened(&line, &PortLine::opened);
    QVERIFY(line.open(3, LineSettings{}));
    QVERIFY(opened.wait(5000));
    // The variable has done its work once the line is open; the two lines that need it are above.
    qunsetenv("CORVANE_COM3");
    QCOMPARE(line.baudRate(), baud);
    // The line's speed and the pace for answers must agree: both are 0 for the gateway, neither
    // for the raw server.
    QCOMPARE(line.answerPace().baud == 0, !paced);
    // Written straight after opening, the request may have to wait out a silence first.
    // sendDelayNs() shows it: above 0 on the raw line, not on the gateway's.
    QVERIFY(line.write(meter::readRequest(1)));
    QCOMPARE(line.sendDelayNs() > 0, paced);
}

void TestMbtcp::readThroughGateway_data()
{
    // Three requests a row: outcomes has one word for each in order, counters the summary the tool
    // must print for them.
    QTest::addColumn<Act>("act");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<QString>("counters");
    const QStringList good{"good", "good", "good"};
    QTest::newRow("sound") << Act::Normal << good << "3 requests: 3 good";
    QTest::newRow("in pieces") << Act::Pieces << good << "3 requests: 3 good";
    // The first request has none before it, so it gets no reply. The second gets the first one's
    // and the third the second one's, and both are told late by their transaction id.
    QTest::newRow("reply to the request before")
        << Act::PreviousReply << QStringList{"no-reply", "late", "late"}
        << "3 requests: 1 no-reply, 2 late";
    // An id that no request had is an error of its own, kept apart from a late reply.
    QTest::newRow("id never sent")
        << Act::NeverSentId << QStringList{"mbap-id", "mbap-id", "mbap-id"}
        << "3 requests: 3 mbap-id";
    QTest::newRow("protocol 1") << Act::Protocol1
                                << QStringList{"mbap-protocol", "mbap-protocol", "mbap-protocol"}
                                << "3 requests: 3 mbap-protocol";
    // A length of one more looks like a frame with a byte still to come, one of one less like a
    // reply cut short; the tool gives both the same outcome.
    QTest::newRow("length one more")
        << Act::LengthLong << QStringList{"mbap-length", "mbap-length", "mbap-length"}
        << "3 requests: 3 mbap-length";
    QTest::newRow("length one less")
        << Act::LengthShort << QStringList{"mbap-length", "mbap-length", "mbap-length"}
        << "3 requests: 3 mbap-length";
}

// corvane read through a gateway: each request in its own frame with the next transaction
// id and the address as unit id, each reply judged as what its header says.
void TestMbtcp::readThroughGateway()
{
    QFETCH(Act, act);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, counters);
    MbtcpServer server(act);
    int code = -1;
    QString out, err;
    runCli({"read", "--port", server.url(), "--address", "5", "--count", "3", "--interval", "50",
            "--csv"},
           code, out, err);
    // The QFETCH above makes a local variable of the same name, so the method needs this-> in
    // front.
    QCOMPARE(this->outcomes(out), outcomes);
    QVERIFY2(err.contains(QStringLiteral("corvane: %1").arg(counters)), qPrintable(err));
    QCOMPARE(server.requests, 3);
    // Without a unit in the port's address, the module's address 5 goes out as the unit id.
    QCOMPARE(server.units, QList<quint8>({5, 5, 5}));
    QCOMPARE(server.transactions.size(), 3);
    // The difference is cut to 16 bits because the id wraps: after 0xffff comes 0, and 0 - 65535
    // cut to 16 bits is 1.
    QCOMPARE(quint16(server.transactions[1] - server.transactions[0]), quint16(1));
    QCOMPARE(quint16(server.transactions[2] - server.transactions[1]), quint16(1));
}

// A gateway that wants its own unit id gets it in every request; its replies are the
// address's.
void TestMbtcp::readWithGatewayUnit()
{
    // The port's address ends in /9 while the module is 5. The server must see unit 9, and its
    // replies with unit 9 must still count as good ones of address 5.
    MbtcpServer server(Act::Normal);
    int code = -1;
    QString out, err;
    runCli({"read", "--port", server.url() + "/9", "--address", "5", "--count", "2", "--interval",
            "10", "--csv"},
           code, out, err);
    QVERIFY2(code == 0, qPrintable(err));
    QCOMPARE(outcomes(out), (QStringList{"good", "good"}));
    QCOMPARE(server.units, QList<quint8>({9, 9}));
}

// A gateway that closes the connection: the line is lost, as a serial server's is.
void TestMbtcp::readLosesClosingGateway()
{
    MbtcpServer server(Act::Closes);
    int code = -1;
    QString out, err;
    // The tool ends with an error that names the server's address.
    runCli({"read", "--port", server.url(), "--count", "3", "--interval", "10"}, code, out, err);
    QVERIFY2(code != 0, qPrintable(err));
    QVERIFY2(err.contains(server.url()), qPrintable(err));
    // One connection in all: the tool does not connect again by itself.
    QCOMPARE(server.connections, 1);
}

void TestMbtcp::windowThroughGateway_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<Act>("act");
    QTest::addColumn<modbus::Cause>("cause");
    for (const Edition *e : {&english(), &chinese()}) {
        QTest::addRow("%s, sound", e->program) << e << Act::Normal << modbus::Cause::Good;
        QTest::addRow("%s, reply to the request before", e->program)
            << e << Act::PreviousReply << modbus::Cause::Late;
        QTest::addRow("%s, id never sent", e->program)
            << e << Act::NeverSentId << modbus::Cause::UnknownTransaction;
    }
}

// The window reads a module behind a gateway named in ports.txt; a reply for the request
// before is never taken for this one's.
void TestMbtcp::windowThroughGateway()
{
    QFETCH(const Edition *, edition);
    QFETCH(Act, act);
    QFETCH(modbus::Cause, cause);
    MbtcpServer server(act);
    // The settings choose port 4 at 9600 baud, and ports.txt gives that port the server's address.
    // Both files are complete before the window is made.
    m_dir->writeSettings("4\r\n9600\r\n");
    QFile ports(m_dir->path(kPortsFile));
    QVERIFY(ports.open(QIODevice::WriteOnly));
    ports.write("COM4=" + server.url().toUtf8() + "\n");
    ports.close();
    frmmain w(*edition);
    w.controls().Command1->click();
    // The network connection needs the event loop, so the button changes some time after the
    // click.
    QTRY_COMPARE(w.controls().Command1->text(), edition->text.disconnect.str());
    std::vector<Poll> ended;
    // Connected before reading starts, so that the first poll is in the list too.
    connect(&w.acquisition(), &Acquisition::pollEnded, this,
            [&](const Poll &p) { ended.push_back(p); });
    // This click starts the polls and the same button stops them further down.
    w.controls().Command_OK3->click();
    // Four polls at least; more may have ended by the time the click below stops them.
    QTRY_VERIFY_WITH_TIMEOUT(ended.size() >= 4, 10000);
    QTRY_COMPARE(w.controls().Message_Show->toPlainText(), cause == modbus::Cause::Good
                                                               ? edition->text.dataNormal.str()
                                                               : edition->text.dataError.str());
    w.controls().Command_OK3->click();
    // The first poll is judged apart: a server that replies to the request before has nothing to
    // send for it, so that row expects no reply there and a late one from then on.
    for (size_t i = 1; i < ended.size(); ++i)
        QCOMPARE(ended[i].cause(), cause);
    QCOMPARE(ended[0].cause(), act == Act::PreviousReply ? modbus::Cause::NoReply : cause);
}

void TestMbtcp::gatewayNotes_data()
{
    // note is the full text expected, taken from the edition's own words with the proposed address
    // put in; it is empty where nothing should be said.
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("note");
    for (const Edition *e : {&english(), &chinese()}) {
        const Texts &w = e->text;
        // Port 502 is the usual one of Modbus TCP, so silence on a raw line there suggests a
        // gateway; 4001 gives no such sign.
        QTest::addRow("%s, raw at 502", e->program)
            << e << "tcp://10.0.0.7:502" << w.gatewayRaw502.str().arg("mbtcp://10.0.0.7:502");
        QTest::addRow("%s, raw IPv6 at 502", e->program)
            << e << "tcp://[fd00::7]:502" << w.gatewayRaw502.str().arg("mbtcp://[fd00::7]:502");
        QTest::addRow("%s, raw at 4001", e->program) << e << "tcp://10.0.0.7:4001"
                                                     << "";
        QTest::addRow("%s, RFC 2217 at 502", e->program) << e << "rfc2217://10.0.0.7:502"
                                                         << "";
        QTest::addRow("%s, gateway", e->program)
            << e << "mbtcp://10.0.0.7" << w.gatewayMbtcp.str().arg("tcp://10.0.0.7:502");
        // The port 8899 is kept and the unit /1 dropped, because a raw address takes none.
        QTest::addRow("%s, gateway at 8899", e->program)
            << e << "mbtcp://gw:8899/1" << w.gatewayMbtcp.str().arg("tcp://gw:8899");
        QTest::addRow("%s, serial device", e->program) << e << "/dev/ttyUSB0"
                                                       << "";
    }
}

// After no reply, on the cause line and after the hint: which kind of gateway the line
// probably reaches, and what to write instead; nothing after another cause.
void TestMbtcp::gatewayNotes()
{
    QFETCH(const Edition *, edition);
    QFETCH(QString, device);
    QFETCH(QString, note);
    const Texts &w = edition->text;
    RequestContext where{4, device, 9600, 160ms};
    QCOMPARE(gatewayNote(where, w), note);
    // A poll made by hand, with a request and a cause but no reply, is enough for the words; no
    // line is opened.
    Poll silent;
    silent.request = meter::readRequest(1);
    silent.check.cause = modbus::Cause::NoReply;
    // The note comes at the end and the cause's own words at the start. For a row without a note
    // the first check holds for any text, and the comparison with gatewayNote() above does the
    // work.
    QVERIFY(causeLine(silent, where, w).endsWith(note));
    QVERIFY(causeLine(silent, where, w).startsWith(w.cause(modbus::Cause::NoReply).text.str()));
    QVERIFY(hintLine(kHintRun, where, w).endsWith(note));
    Poll crc = silent;
    crc.check.cause = modbus::Cause::BadCrc;
    // Any text contains the empty one, so rows without a note would fail here for no reason.
    if (!note.isEmpty())
        QVERIFY(!causeLine(crc, where, w).contains(note));
}

void TestMbtcp::kindsConfused_data()
{
    // outcome is the word in the CSV output, words a part of the sentence in the plain output.
    QTest::addColumn<Act>("act");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("words");
    QTest::newRow("RTU on mbtcp://") << Act::Rtu << "mbtcp"
                                     << "rtu-reply"
                                     << "RTU reply on a Modbus TCP line: the port passes bytes "
                                        "through, to be named tcp:// rather than mbtcp://";
    QTest::newRow("nothing on mbtcp://")
        << Act::Silent << "mbtcp"
        << "no-reply"
        << "; a gateway that passes bytes through answers no Modbus TCP request: such a one is "
           "named tcp://127.0.0.1:";
    // The reverse case: a sound gateway read as a raw line. Its replies are recognised as Modbus
    // TCP instead of being reported as a bad CRC.
    QTest::newRow("Modbus TCP on tcp://")
        << Act::Normal << "tcp"
        << "mbtcp-reply"
        << "Modbus TCP reply on a line that passes bytes through: the port is a gateway that "
           "translates, to be named mbtcp:// rather than tcp://";
}

// The two kinds of gateway confused: the tool's lines say which kind the port probably is and
// what to write instead.
void TestMbtcp::kindsConfused()
{
    QFETCH(Act, act);
    QFETCH(QString, scheme);
    QFETCH(QString, outcome);
    QFETCH(QString, words);
    MbtcpServer server(act == Act::Rtu ? Act::Rtu : act);
    int code = -1;
    QString out, err;
    // The tool runs twice against one server: with --csv for the outcome words, then without it
    // for the sentences.
    runCli({"read", "--port", server.url(scheme), "--count", "4", "--interval", "20", "--csv"},
           code, out, err);
    // One such outcome among the four requests is enough, but none may be good.
    QVERIFY2(outcomes(out).contains(outcome), qPrintable(out));
    QVERIFY(!outcomes(out).contains(QStringLiteral("good")));
    runCli({"read", "--port", server.url(scheme), "--count", "4", "--interval", "20"}, code, out,
           err);
    QVERIFY2((out + err).contains(words), qPrintable(out + err));
    // Status 1, not 2: the tool ran as asked but got no good reply.
    QCOMPARE(code, 1);
}

void TestMbtcp::timeoutOption_data()
{
    // The rows stand on both sides of each limit: 10 and 60000 pass, 9 and 60001 do not.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("timeout"); // 0: none; -1: refused
    QTest::newRow("none") << QStringList{} << 0;
    QTest::newRow("600") << QStringList{"--timeout", "600"} << 600;
    QTest::newRow("=1000") << QStringList{"--timeout=1000"} << 1000;
    QTest::newRow("the shortest") << QStringList{"--timeout", "10"} << 10;
    QTest::newRow("the longest") << QStringList{"--timeout", "60000"} << 60000;
    QTest::newRow("too short") << QStringList{"--timeout", "9"} << -1;
    QTest::newRow("too long") << QStringList{"--timeout", "60001"} << -1;
    QTest::newRow("not a number") << QStringList{"--timeout", "1s"} << -1;
    QTest::newRow("negative") << QStringList{"--timeout", "-5"} << -1;
}

void TestMbtcp::timeoutOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, timeout);
    for (const Edition *e : {&english(), &chinese()}) {
        const Options o = parseOptions(QStringList{e->program} + arguments,
                                       QString::fromLatin1(e->program), e->text);
        // An exit code is set just when the option is refused; otherwise the program would go on
        // to run.
        QCOMPARE(o.exitCode.has_value(), timeout < 0);
        if (timeout < 0) {
            QCOMPARE(*o.exitCode, 2);
            // The message repeats the refused value and names both limits. The refused rows give
            // the value as a word of its own, so the last argument is just that value.
            QVERIFY2(
                o.err.contains(e->text.badTimeout.str().arg(arguments.last()).arg(10).arg(60000)),
                qPrintable(o.err));
            continue;
        }
        // No option leaves the time-out unset, which is compared as 0.
        QCOMPARE(o.adapter.timeout ? int(o.adapter.timeout->count()) : 0, timeout);
    }
    // The same value as a word after a device in ports.txt. The part after the last equals sign is
    // taken, so "--timeout=1000" and a plain "600" both give the bare number, as in timeout=1000
    // and timeout=600.
    const PortEntry entry =
        parsePortEntry(QStringLiteral("mbtcp://gw ") +
                       (arguments.isEmpty() ? QString()
                                            : QStringLiteral("timeout=") +
                                                  arguments.last().section(QLatin1Char('='), -1)));
    if (timeout > 0) {
        QCOMPARE(entry.device, QStringLiteral("mbtcp://gw"));
        QCOMPARE(int(entry.options.timeout->count()), timeout);
    }
    // A bad word is reported as one problem and sets nothing.
    if (timeout < 0) {
        QCOMPARE(entry.problems.size(), 1);
        QVERIFY(!entry.options.timeout);
    }
}

void TestMbtcp::windowTimeout_data()
{
    // The last row sets both, 100 on the command line and 700 at the port: the port's own word
    // wins.
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<QString>("word"); // in ports.txt after the device
    QTest::addColumn<int>("option");   // --timeout; 0: none
    QTest::addColumn<int>("timeout");  // what the window takes
    for (const Edition *e : {&english(), &chinese()}) {
        QTest::addRow("%s, fixed check", e->program) << e << "" << 0 << 160;
        QTest::addRow("%s, --timeout 700", e->program) << e << "" << 700 << 700;
        QTest::addRow("%s, timeout=700", e->program) << e << " timeout=700" << 0 << 700;
        QTest::addRow("%s, the port's word first", e->program) << e << " timeout=700" << 100 << 700;
    }
}

// A gateway that answers in 400 ms: with the fixed check every reply is late; with a
// time-out of 700 ms, from the command line or the port's word, every one is good, and the
// poll interval stretches to fit, as the description says.
void TestMbtcp::windowTimeout()
{
    QFETCH(const Edition *, edition);
    QFETCH(QString, word);
    QFETCH(int, option);
    QFETCH(int, timeout);
    // The reply comes after 400 ms, between the two time-outs tried, 160 and 700.
    MbtcpServer server(Act::Normal, 400ms);
    m_dir->writeSettings("4\r\n9600\r\n");
    QFile ports(m_dir->path(kPortsFile));
    QVERIFY(ports.open(QIODevice::WriteOnly));
    ports.write("COM4=" + server.url().toUtf8() + word.toUtf8() + "\n");
    ports.close();
    frmmain w(*edition);
    AdapterOptions adapter;
    if (option > 0)
        adapter.timeout = std::chrono::milliseconds(option);
    // Handed over before Connect, as the main program would have to, so that the timers checked
    // below are set with it.
    w.setAdapterOptions(adapter);
    w.controls().Command1->click();
    QTRY_COMPARE(w.controls().Command1->text(), edition->text.disconnect.str());
    // A time-out below the edition's poll interval leaves that interval alone. A longer one moves
    // it, so that after the check as much time is left as the edition leaves after kCheckInterval:
    // interval - timeout = pollInterval - kCheckInterval.
    const auto interval =
        timeout < edition->pollInterval.count()
            ? edition->pollInterval
            : std::chrono::milliseconds(timeout) + edition->pollInterval - kCheckInterval;
    QCOMPARE(w.acquisition().checkTimer().interval(), timeout);
    QCOMPARE(std::chrono::milliseconds(w.acquisition().pollTimer().interval()), interval);
    std::vector<Poll> ended;
    connect(&w.acquisition(), &Acquisition::pollEnded, this,
            [&](const Poll &p) { ended.push_back(p); });
    w.controls().Command_OK3->click();
    QTRY_VERIFY_WITH_TIMEOUT(ended.size() >= 4, 15000);
    // Taken while the polls still run, before the click that stops them.
    const QString description = w.controls().Message_Show->description();
    w.controls().Command_OK3->click();
    const QString stretched = edition->text.pollStretched.str().arg(timeout).arg(interval.count());
    // The sentence on the stretched interval must be there in the rows with 700 ms and absent in
    // those with the fixed 160 ms.
    QCOMPARE(description.contains(stretched), timeout > 160);
    for (const Poll &p : ended) {
        // With 160 ms no reply is in time. The causes differ, since the first poll has no earlier
        // reply to receive, so the check is just that none is good.
        if (timeout > 400)
            QCOMPARE(p.cause(), modbus::Cause::Good);
        else
            QVERIFY(p.cause() != modbus::Cause::Good);
    }
}

void TestMbtcp::behindRealServers_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("readings"); // empty: no good reply
    QTest::newRow("pymodbus, unit 5") << "pymodbus"
                                      << "mbtcp" << 5 << "230.05V 1.50A 25\u2103";
    QTest::newRow("pymodbus, unit 1") << "pymodbus"
                                      << "mbtcp" << 1 << "230.01V 1.50A 25\u2103";
    // The server is started with the units 1 and 5, so a request for 3 gets no register values.
    QTest::newRow("pymodbus, a unit it has not") << "pymodbus"
                                                 << "mbtcp" << 3 << "";
    QTest::newRow("pymodbus, as tcp://") << "pymodbus"
                                         << "tcp" << 5 << "";
    QTest::newRow("libmodbus") << "libmodbus"
                               << "mbtcp" << 7 << "231.00V 1.60A 27\u2103";
    QTest::newRow("libmodbus, as tcp://") << "libmodbus"
                                          << "tcp" << 7 << "";
}

// Modbus TCP servers nobody here wrote, as modules behind a gateway: read through mbtcp://
// they give their registers; through tcp:// never a good reply.
void TestMbtcp::behindRealServers()
{
    QFETCH(QString, peer);
    QFETCH(QString, scheme);
    QFETCH(int, address);
    QFETCH(QString, readings);
    QProcess server;
    QString port;
    if (peer == QLatin1String("pymodbus")) {
        // Each server picks its port and prints it as its first line, so runs side by side do not
        // collide.
        port = started(server, QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(CORVANE_PYMODBUS_TCP_SERVER), "1", "5"}, 1);
    } else {
#ifdef CORVANE_MODBUS_TCP_SERVER
        port = started(server, QStringLiteral(CORVANE_MODBUS_TCP_SERVER), {}, 1);
#else
        QSKIP("libmodbus-dev is not installed");
#endif
    }
    // No port means that the server did not come up; its error output then says why.
    QVERIFY2(!port.isEmpty(), server.readAllStandardError().constData());
    int code = -1;
    QString out, err;
    runCli({"read", "--port", QStringLiteral("%1://127.0.0.1:%2").arg(scheme, port), "--address",
            QString::number(address), "--count", "3", "--interval", "20"},
           code, out, err);
    // Ended before the checks, so that a failing one does not return with the server still
    // running.
    server.kill();
    server.waitForFinished();
    const QStringList got = lines(out);
    // One line for each of the three requests, whether a reply came or not.
    QCOMPARE(got.size(), 3);
    for (const QString &l : got) {
        // A good reading shows volts, so a line without the letter V holds none.
        if (readings.isEmpty())
            QVERIFY2(!l.contains(QLatin1Char('V')), qPrintable(l));
        else
            QVERIFY2(l.endsWith(QStringLiteral("  ") + readings), qPrintable(l));
    }
    // 0 when replies were good, 1 when none was.
    QCOMPARE(code, readings.isEmpty() ? 1 : 0);
}

void TestMbtcp::simulatorForOtherMasters_data()
{
    // expected leaves the last digits of the readings open, as the simulator's values need not be
    // the same from one read to the next.
    QTest::addColumn<QString>("master");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("arguments"); // PORT: the simulator's Modbus TCP port
    QTest::addColumn<QString>("expected");      // a regular expression over the output
    // The rows add their own options at the end. The blanks must stay single, since split(' ')
    // would make an empty argument of a second one; PORT is replaced once the simulator has
    // printed its port.
    const QString mbpoll = QStringLiteral("-m tcp -p PORT -t 4 -1 -o 1 127.0.0.1 ");
    QTest::newRow("mbpoll, 3 registers")
        << "mbpoll"
        << "normal" << (mbpoll + "-a 4 -r 1 -c 3").split(' ')
        << "\\[1\\]: \\t23\\d{3}\\n\\[2\\]: \\t1\\d\\d\\n\\[3\\]: \\t2\\d\\n";
    // mbpoll counts registers from 1, so this asks for numbers 8 and 9, and the simulator must
    // answer with an exception rather than stay silent.
    QTest::newRow("mbpoll, past the last")
        << "mbpoll"
        << "normal" << (mbpoll + "-a 4 -r 8 -c 2").split(' ') << "Illegal data address";
    // The simulator is address 4; a request for 2 gets no answer, as on a bus without such a
    // module.
    QTest::newRow("mbpoll, another address")
        << "mbpoll"
        << "normal" << (mbpoll + "-a 2 -r 1 -c 1").split(' ') << "timed out";
    // A Modbus TCP frame has no CRC to pass on, so the module's damaged reply shows to the master
    // as no reply.
    QTest::newRow("mbpoll, a module with a bad CRC")
        << "mbpoll"
        << "bad-crc" << (mbpoll + "-a 4 -r 1 -c 1").split(' ') << "timed out";
    // The plus sign parts two commands, and each gives a line of output: ok for choosing the
    // address, then the registers or an error.
    QTest::newRow("pymodbus, 3 registers")
        << "pymodbus"
        << "normal" << QStringList{"slave", "4", "+", "read", "0", "3"}
        << "^ok\\n23\\d{3} 1\\d\\d 2\\d\\n$";
    QTest::newRow("pymodbus, an exception")
        << "pymodbus"
        << "exception" << QStringList{"slave", "4", "+", "read", "0", "3"}
        << "^ok\\nerror: Illegal data address\\n$";
    QTest::newRow("pymodbus, another address")
        << "pymodbus"
        << "normal" << QStringList{"slave", "2", "+", "read", "0", "1"}
        << "^ok\\nerror: no reply\\n$";
}

// mbpoll -m tcp and pymodbus's client reading the simulator's --mbtcp port, with its modes.
void TestMbtcp::simulatorForOtherMasters()
{
    QFETCH(QString, master);
    QFETCH(QString, mode);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QProcess sim;
    // Port 0 lets the system choose a free one. The simulator prints its device first and its
    // Modbus TCP address second, hence the 2.
    const QString url = started(sim, QStringLiteral(CORVANE_SIM),
                                {"--mbtcp", "0", "--address", "4", "--mode", mode}, 2);
    // This also catches the empty text that started() gives when the simulator does not come up.
    QVERIFY2(url.startsWith(QLatin1String("mbtcp://127.0.0.1:")), qPrintable(url));
    const QString port = url.section(QLatin1Char(':'), -1);
    QProcess peer;
    // mbpoll takes the bare port in its arguments, the python client the whole address in front of
    // its commands.
    if (master == QLatin1String("mbpoll"))
        peer.start(QStringLiteral("mbpoll"), arguments.replaceInStrings("PORT", port));
    else
        peer.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral(CORVANE_PYMODBUS_PEER), url} + arguments);
    QVERIFY(peer.waitForStarted());
    QSignalSpy finished(&peer, &QProcess::finished);
    // Long enough for a master that waits out its own time-out before it reports one.
    QVERIFY(finished.wait(30000));
    sim.kill();
    sim.waitForFinished();
    // Both outputs are joined, standard output first, as a master may report a missing reply or an
    // exception on either.
    const QString out =
        QString::fromUtf8(peer.readAllStandardOutput() + peer.readAllStandardError());
    // The expression may match anywhere in the output unless it is tied to the ends with ^ and $,
    // as those for pymodbus are.
    QVERIFY2(QRegularExpression(expected).match(out).hasMatch(), qPrintable(out));
}

QTEST_MAIN(TestMbtcp)
#include "tst_mbtcp.moc"
