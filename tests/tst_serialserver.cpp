// A module behind a serial server: Debian's ser2net bridging the simulator's pseudo-terminal,
// raw and with RFC 2217, a server played by the test where ser2net cannot show a case, and
// the simulator's own TCP port. Everything listens on 127.0.0.1, at ports picked here.
#include "acquisition/acquisition.h"
#include "app/frmmain.h"
#include "helpers.h"
#include "link/connection.h"
#include "link/networkline.h"
#include "link/portline.h"
#include "link/telnet.h"
#include "sim/simulatedmodule.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <csignal>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// What displays() gives for the registers init() sets: 1234 shows as 12.34V, 150 as 1.50A and 25
// as 25℃. A change to those registers must be made here too.
const QString kReadings = QStringLiteral("12.34V 1.50A 25℃");
// Modbus RTU read of 8 registers from 0 at address 1, its CRC in the last two bytes.
// replyInManySegments() tells the request from Telnet commands by those two bytes.
const QByteArray kReadRequest = QByteArray::fromHex("010300000008440C");

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A port nothing listens at: one the system gave a listener that is closed again.
quint16 freePort()
{
    // The listener closes when s goes out of scope at the return, so the number is free at that
    // moment but not reserved.
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        qFatal("no free port");
    return s.serverPort();
}

// Whether something listens at 127.0.0.1:port, from the kernel's table: looking by
// connecting would open ser2net's device.
bool listening(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 1 is the local address and field 3 the socket state, where 0A means listening. The
        // size check passes over the empty piece after the last newline; a connection that merely
        // uses the port has another state and does not count.
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
            return true;
    }
    return false;
}

// Debian's ser2net bridging a device, raw on one port and RFC 2217 on another. It gathers
// what the device sends until the line pauses for its character delay: 2 characters unless
// chardelay-scale (in tenths of one) says otherwise.
class Ser2net
{
public:
    explicit Ser2net(QString device, int baud = 9600, int chardelayScale = 20)
        : m_device(std::move(device)), m_baud(baud), m_scale(chardelayScale)
    {}
    ~Ser2net() { stop(); }

    // Empty when ser2net is not on the PATH, which needSer2net() takes as the reason to skip.
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("ser2net")); }

    bool start()
    {
        rawPort = freePort();
        telnetPort = freePort();
        return launch();
    }
    // Started again on the ports it had, as a server that comes back.
    bool restart() { return launch(); }
    bool launch()
    {
        const QString yaml = m_dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile f(yaml);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QStringLiteral("connection: &raw\n"
                               "  accepter: tcp,127.0.0.1,%1\n"
                               "  connector: serialdev,%3,%4n81,local\n"
                               "  options:\n"
                               "    chardelay-scale: %5\n"
                               "connection: &rfc2217\n"
                               "  accepter: telnet(rfc2217),tcp,127.0.0.1,%2\n"
                               "  connector: serialdev,%3,%4n81,local\n"
                               "  options:\n"
                               "    chardelay-scale: %5\n")
                    .arg(rawPort)
                    .arg(telnetPort)
                    .arg(m_device)
                    .arg(m_baud)
                    .arg(m_scale)
                    .toUtf8());
        f.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program(), {QStringLiteral("-n"), QStringLiteral("-c"), yaml,
                                    QStringLiteral("-P"), m_dir.filePath(QStringLiteral("pid"))});
        if (!m_process.waitForStarted())
            return false;
        QElapsedTimer t;
        t.start();
        while (!(listening(rawPort) && listening(telnetPort)) && t.elapsed() < 5000 &&
               m_process.state() == QProcess::Running)
            QTest::qWait(10);
        return listening(rawPort) && listening(telnetPort);
    }
    // Killed, as a crash or a power cut ends it.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            kill();
    }
    QString url(bool rfc2217) const
    {
        return rfc2217 ? QStringLiteral("rfc2217://127.0.0.1:%1").arg(telnetPort)
                       : QStringLiteral("tcp://127.0.0.1:%1").arg(rawPort);
    }

    quint16 rawPort = 0, telnetPort = 0;

private:
    QString m_device;
    int m_baud;
    int m_scale;
    QTemporaryDir m_dir;
    QProcess m_process;
};

// pyserial's RFC 2217 server (tests/rfc2217server.py with Debian's python3-serial), which
// notices a closed connection only when its 3 s read of the device ends. It prints a line
// for each connection it takes.
class PyserialServer
{
public:
    explicit PyserialServer(QString device) : m_device(std::move(device)) {}
    ~PyserialServer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    static QString python() { return QStringLiteral("/usr/bin/python3"); }
    static bool available()
    {
        QProcess p;
        p.start(python(), {QStringLiteral("-c"), QStringLiteral("import serial.rfc2217")});
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }
    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(python(),
                        {QStringLiteral(CORVANE_TESTS_DIR "/rfc2217server.py"), m_device});
        if (!m_process.waitForStarted())
            return false;
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && t.elapsed() < 10000 &&
               m_process.state() == QProcess::Running)
            QTest::qWait(10);
        port = m_process.readLine().trimmed().toUShort();
        return port > 0;
    }
    // The connections it has taken so far.
    int connections()
    {
        m_printed += m_process.readAll();
        return int(m_printed.count("connected\n"));
    }
    QString url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port); }

    quint16 port = 0;

private:
    QString m_device;
    QProcess m_process;
    QByteArray m_printed;
};

// A server played by the test, for what ser2net cannot be made to do. Each piece it
// receives is kept with its time.
class FakeServer : public QObject
{
public:
    using Reply = std::function<void(FakeServer &, const QByteArray &)>;

    // Listens from construction on, at a port the system picks, so port() and url() are valid at
    // once. The callbacks are read when something happens, so a test may set them after
    // construction but before it connects.
    FakeServer()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen");
        m_clock.start();
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, hence the loop. m_client ends
            // up as the latest one, and send() and closeClient() act on that one.
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                m_client = s;
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    const QByteArray bytes = s->readAll();
                    // One entry for each read, not strictly for each segment: bytes that arrive
                    // together are read together. Everything is recorded before onBytes runs, so a
                    // callback sees the piece it is called for in received as well.
                    pieces << bytes;
                    times << m_clock.nsecsElapsed();
                    received += bytes;
                    if (onBytes)
                        onBytes(*this, bytes);
                });
                // Called after readyRead is connected, so whatever the client answers to a
                // greeting sent here finds its reader.
                if (onAccept)
                    onAccept(*this);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QString url(bool rfc2217) const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"))
            .arg(port());
    }
    // Without a client the bytes are dropped.
    void send(const QByteArray &bytes)
    {
        if (m_client) {
            m_client->write(bytes);
            // Hands the bytes to the kernel now. Without it, small sends made one after another
            // could be joined in the socket's buffer, and a reply meant to come in many segments
            // would come in few.
            m_client->flush();
        }
    }
    void closeClient()
    {
        // close() on a Qt socket lets written bytes go out first, so words sent just before still
        // reach the client ahead of the end of the connection.
        if (m_client)
            m_client->close();
    }
    QTcpSocket *client() const { return m_client; }

    std::function<void(FakeServer &)> onAccept;
    Reply onBytes;
    QByteArray received;
    QList<QByteArray> pieces;
    // Nanoseconds since construction, one for each entry of pieces and at the same index;
    // silentIntervalKept() subtracts two of them.
    QList<qint64> times; // ns

private:
    QTcpServer m_server;
    // Owned by m_server, as sockets from nextPendingConnection() are; it is null until the first
    // client.
    QTcpSocket *m_client = nullptr;
    QElapsedTimer m_clock;
};

// A listener whose queue is full: a connect to it is neither accepted nor refused.
class FullBacklog
{
public:
    FullBacklog()
    {
        // Plain sockets are used because the queue length has to be set exactly and nothing may
        // accept from it.
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // Port 0 in the zeroed address lets the system choose; getsockname() then writes the
        // chosen port back into the same structure, which the connect below uses.
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            qFatal("no listener");
        port = ntohs(a.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        // The kernel completes this handshake without an accept(), and the connection then fills
        // the queue, which on Linux holds one entry for a backlog of 0. Later attempts get no
        // answer at all. The filler must stay open as long as the object lives, or the place would
        // be free again.
        if (::connect(m_filler, reinterpret_cast<sockaddr *>(&a), len) != 0)
            qFatal("no filler");
    }
    ~FullBacklog()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    // In host byte order, ready to be put in a URL.
    quint16 port = 0;

private:
    int m_listener = -1, m_filler = -1;
};

// ser2net's greeting on an RFC 2217 port.
const QByteArray kGreeting = hex("FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C");

// Answers each COM port command with the value given for it, or the one asked; a command
// mapped to -1 goes unanswered.
FakeServer::Reply comPortServer(std::map<telnet::ComPort, qint64> answers = {})
{
    // The decoder keeps its state between calls, so a command cut across two reads is still
    // understood. It is shared because std::function copies its callable, and the copies must go
    // on with the same state. Each call of comPortServer() makes a new one, as a new connection
    // needs.
    auto decoder = std::make_shared<telnet::Decoder>();
    return [decoder, answers](FakeServer &server, const QByteArray &bytes) {
        for (const telnet::Event &e : decoder->decode(bytes).events) {
            // Option negotiation and plain data pass without an answer here; the greeting has
            // already been sent by onAccept.
            if (e.kind != telnet::Event::Kind::Subnegotiation || e.payload.isEmpty())
                continue;
            const auto c = telnet::ComPort(quint8(e.payload[0]));
            QByteArray payload = e.payload;
            // A confirmation is the client's own command with its code raised by kServerOffset.
            // Left at that, the value that follows is the one asked, which the client takes as
            // accepted.
            payload[0] = char(quint8(payload[0]) + telnet::kServerOffset);
            const auto a = answers.find(c);
            // A negative answer stands for silence, which the client can notice only by its time
            // limit.
            if (a != answers.end() && a->second < 0)
                continue;
            // The baud rate travels as four bytes, high byte first: 9600 is 2580 in hexadecimal,
            // padded to 00002580 and sent as 00 00 25 80. The other settings have a single byte,
            // handled below.
            if (a != answers.end() && c == telnet::ComPort::SetBaudRate)
                payload = QByteArray(1, payload[0]) +
                          QByteArray::fromHex(
                              QByteArray::number(quint32(a->second), 16).rightJustified(8, '0'));
            else if (a != answers.end())
                payload = QByteArray(1, payload[0]) + char(a->second);
            server.send(telnet::subnegotiation(telnet::kComPortOption, payload));
        }
    };
}

// A server that asks for the COM port option and confirms every setting, on RFC 2217 only.
void serveComPort(FakeServer &fake, bool rfc2217)
{
    if (!rfc2217)
        return;
    fake.onAccept = [](FakeServer &s) { s.send(hex("FF FD 2C")); };
    fake.onBytes = comPortServer();
}

// The text ends with a newline, which split() turns into an empty last piece; that one alone is
// dropped. Empty output gives an empty list, so a test can tell no output from a blank line in the
// middle.
QStringList lines(const QString &text)
{
    QStringList l = text.split(QLatin1Char('\n'));
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

} // namespace

class TestSerialServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void connectFailures_data();
    void connectFailures();
    void settingsHandedOver_data();
    void settingsHandedOver();
    void settingsChangedInSession_data();
    void settingsChangedInSession();
    void connectionStates_data();
    void connectionStates();
    void bytesBothWays_data();
    void bytesBothWays();
    void requestInOneSegment();
    void silentIntervalKept();
    void replyInManySegments_data();
    void replyInManySegments();
    void connectionLost();
    void connectDoesNotBlock();

    void windowPolls_data();
    void windowPolls();
    void lineSettingsThroughServer_data();
    void lineSettingsThroughServer();
    void frameWithFF_data();
    void frameWithFF();
    void replyInPiecesThroughServer_data();
    void replyInPiecesThroughServer();
    void windowConnectFailures_data();
    void windowConnectFailures();
    void serverBusy_data();
    void serverBusy();
    void serverKilledWhilePolling_data();
    void serverKilledWhilePolling();
    void serverBackWithReconnect_data();
    void serverBackWithReconnect();
    void settingRefusedBySer2net();
    void commandLine_data();
    void commandLine();
    void scanGatheredReply_data();
    void scanGatheredReply();
    void pyserialServer_data();
    void pyserialServer();
    void listPorts();
    void simulatorListens();

private:
    // The helpers from here on return void because the QtTest macros in them leave by a plain
    // return; results therefore go to members or reference parameters.
    void needSer2net();
    void startServer();
    void useDevice(const QString &device);
    // The window with COM4 in ports.txt, connected; false when it could not connect.
    void openWindow(const Edition &edition, const QString &device, int baud = 9600);
    void startPolling();
    QString caption() const { return m_w->controls().Command1->text(); }
    QString status() const { return m_w->controls().Message_Show->toPlainText(); }
    QString displays() const;
    void runCli(const QStringList &arguments, int &exitCode, QString &out, QString &err);

    std::unique_ptr<WorkDir> m_dir;
    std::unique_ptr<sim::SimulatedModule> m_sim;
    std::unique_ptr<Ser2net> m_ser2net;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
    std::unique_ptr<frmmain> m_w;
};

void TestSerialServer::init()
{
    // useDevice() sets CORVANE_COM4 in this process, and the tester's shell may have such
    // variables too. Clearing them all keeps one test's device from reaching the next and leaves
    // ports.txt in charge in the window tests.
    for (int n = 1; n <= kLastPort; ++n)
        qunsetenv(qPrintable(QStringLiteral("CORVANE_COM%1").arg(n)));
    m_dir = std::make_unique<WorkDir>();
    m_sim = std::make_unique<sim::SimulatedModule>();
    QVERIFY(m_sim->isValid());
    // With drifting off the registers stay as set, so the displays can be compared with kReadings
    // exactly.
    m_sim->core().drifting = false;
    m_sim->core().setRegister(0, 1234);
    m_sim->core().setRegister(1, 150);
    m_sim->core().setRegister(2, 25);
    // Present before any window, so that a box shown at the very first connect is recorded.
    m_boxes = std::make_unique<MessageBoxWatcher>();
}

void TestSerialServer::cleanup()
{
    // Users go before what they use: the window holds the connection to the server, the server
    // holds the simulator's device, and the window works in m_dir. The last line then finds any
    // widget that outlived its window.
    m_w.reset();
    m_ser2net.reset();
    m_boxes.reset();
    m_sim.reset();
    m_dir.reset();
    verifyNoTopLevelWidgets();
}

void TestSerialServer::needSer2net()
{
    if (Ser2net::program().isEmpty())
        QSKIP("ser2net is not installed (apt-get install ser2net)");
}

void TestSerialServer::startServer()
{
    needSer2net();
    // The bridge opens the simulator's pseudo-terminal, so m_sim must exist already and must
    // outlive the server; init() and cleanup() see to both.
    m_ser2net = std::make_unique<Ser2net>(m_sim->device());
    QVERIFY(m_ser2net->start());
}

void TestSerialServer::useDevice(const QString &device)
{
    // For tests that have no window and no ports.txt: Connection::open(4, ...) then leads to this
    // device. It has to be set before open() and lasts until the next init().
    qputenv("CORVANE_COM4", device.toLocal8Bit());
}

void TestSerialServer::connectFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<int>("error");
    QTest::addColumn<QStringList>("words");
    const int missing = 8002, busy = 8005, other = 8010;
    QTest::newRow("refused, raw") << "refused" << false << missing
                                  << QStringList{"127.0.0.1 port {port}", "Connection refused"};
    QTest::newRow("refused, RFC 2217")
        << "refused" << true << missing
        << QStringList{"127.0.0.1 port {port}", "Connection refused"};
    QTest::newRow("unknown host") << "unknown" << false << missing
                                  << QStringList{"corvane-nosuch.invalid port 4001",
                                                 "Host not found"};
    QTest::newRow("not an address")
        << "malformed" << false << missing << QStringList{"not tcp://HOST:PORT"};
    QTest::newRow("no answer within 3 s")
        << "full" << false << missing
        << QStringList{"no connection to 127.0.0.1 port {port} within 3 s"};
    QTest::newRow("closed at once, raw")
        << "close" << false << busy << QStringList{"closed the connection at once"};
    QTest::newRow("closed at once, words")
        << "busy words" << false << busy
        << QStringList{"closed the connection at once", "\"Port already in use\""};
    QTest::newRow("closed at once, RFC 2217")
        << "busy words" << true << busy << QStringList{"\"Port already in use\""};
    QTest::newRow("option refused")
        << "dont" << true << other << QStringList{"refuses the COM port option"};
    QTest::newRow("no Telnet") << "silent" << true << other
                               << QStringList{"no answer to the COM port option"};
    QTest::newRow("no answer: busy with the last connection?")
        << "silent" << true << other
        << QStringList{"no answer to the COM port option from 127.0.0.1 port {port} within 2 s",
                       "or one still busy with the last connection?"};
    QTest::newRow("other baud set")
        << "9600" << true << other << QStringList{"baud rate 4800 asked, 9600 set"};
    QTest::newRow("stop bits unanswered")
        << "no stop" << true << other << QStringList{"stop bits 1 not confirmed"};
    QTest::newRow("RS-485 asked")
        << "rs485" << false << other
        << QStringList{"RS-485 mode refused: the serial server drives the line's direction, "
                       "not this program"};
}

// Through the connection as the window drives it: the error number picks the message.
void TestSerialServer::connectFailures()
{
    QFETCH(QString, kind);
    QFETCH(bool, rfc2217);
    QFETCH(int, error);
    QFETCH(QStringList, words);
    FakeServer fake;
    std::unique_ptr<FullBacklog> full;
    quint16 port = fake.port();
    QString device = fake.url(rfc2217);
    if (kind == QLatin1String("refused")) {
        port = freePort();
        device = QStringLiteral("%1://127.0.0.1:%2")
                     .arg(rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"))
                     .arg(port);
    } else if (kind == QLatin1String("unknown")) {
        device = QStringLiteral("tcp://corvane-nosuch.invalid:4001");
    } else if (kind == QLatin1String("malformed")) {
        device = QStringLiteral("tcp://[::1:4001");
    } else if (kind == QLatin1String("full")) {
        full = std::make_unique<FullBacklog>();
        port = full->port;
        device = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
    } else if (kind == QLatin1String("close")) {
        fake.onAccept = [](FakeServer &s) { s.closeClient(); };
    } else if (kind == QLatin1String("busy words")) {
        fake.onAccept = [rfc2217](FakeServer &s) {
            s.send((rfc2217 ? kGreeting : QByteArray()) + "Port already in use\r\n");
            s.closeClient();
        };
    } else if (kind == QLatin1String("dont")) {
        fake.onAccept = [](FakeServer &s) { s.send(hex("FF FE 2C")); };
    } else if (kind == QLatin1String("9600")) {
        fake.onAccept = [](FakeServer &s) { s.send(kGreeting); };
        fake.onBytes = comPortServer({{telnet::ComPort::SetBaudRate, 9600}});
    } else if (kind == QLatin1String("no stop")) {
        fake.onAccept = [](FakeServer &s) { s.send(kGreeting); };
        fake.onBytes = comPortServer({{telnet::ComPort::SetStopSize, -1}});
    }
    useDevice(device);
    PortLine comm;
    if (kind == QLatin1String("rs485"))
        comm.setRs485(Rs485Delays{});
    Connection connection(comm);
    QSignalSpy failed(&connection, &Connection::failed);
    QSignalSpy opened(&connection, &Connection::stateChanged);
    connection.open(4, parseLineSettings(QStringLiteral("4800,N,8,1")));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 6000);
    QVERIFY(opened.isEmpty());
    QVERIFY(!connection.connecting());
    QVERIFY(!comm.isOpen());
    const LinkError failure = failed[0][0].value<LinkError>();
    QCOMPARE(frmmain::errorNumber(failure), error);
    const QString detail = failure.text();
    QVERIFY2(detail.startsWith(QStringLiteral("COM4 ") + device + QStringLiteral(": ")),
             qPrintable(detail));
    for (QString w : words)
        QVERIFY2(detail.contains(w.replace(QStringLiteral("{port}"), QString::number(port))),
                 qPrintable(detail));
    // Nothing is left open: the next Connect starts again.
    QTest::qWait(50);
    QCOMPARE(failed.size(), 1);
}

void TestSerialServer::settingsHandedOver_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QByteArray>("commands");
    // Four commands in the order baud rate, data bits, parity, stop bits, each between FF FA 2C
    // and FF F0. Here 9600 is 00 00 25 80, then come 08, 01 for no parity and 01 for one stop bit.
    QTest::newRow("9600,N,8,1") << "9600,N,8,1"
                                << hex("FF FA 2C 01 00 00 25 80 FF F0 FF FA 2C 02 08 FF F0 "
                                       "FF FA 2C 03 01 FF F0 FF FA 2C 04 01 FF F0");
    // 4800 is 12C0 in hexadecimal; even parity goes as 03 and two stop bits as 02.
    QTest::newRow("4800,E,7,2") << "4800,E,7,2"
                                << hex("FF FA 2C 01 00 00 12 C0 FF F0 FF FA 2C 02 07 FF F0 "
                                       "FF FA 2C 03 03 FF F0 FF FA 2C 04 02 FF F0");
    // 19200 is 4B00 in hexadecimal; odd parity goes as 02, so the codes do not follow the alphabet
    // or the order of the rows.
    QTest::newRow("19200,O,8,1") << "19200,O,8,1"
                                 << hex("FF FA 2C 01 00 00 4B 00 FF F0 FF FA 2C 02 08 FF F0 "
                                        "FF FA 2C 03 02 FF F0 FF FA 2C 04 01 FF F0");
}

// What the server is sent: the option offered, the answers to its greeting, then the line
// settings in use; the line opens once it has confirmed them all.
void TestSerialServer::settingsHandedOver()
{
    QFETCH(QString, settings);
    QFETCH(QByteArray, commands);
    FakeServer fake;
    fake.onAccept = [](FakeServer &s) { s.send(kGreeting); };
    fake.onBytes = comPortServer();
    useDevice(fake.url(true));
    PortLine comm;
    Connection connection(comm);
    connection.open(4, parseLineSettings(settings));
    QVERIFY(connection.connecting());
    QVERIFY(!comm.isOpen());
    QTRY_VERIFY(connection.isOpen());
    QCOMPARE(connection.openPort(), 4);
    const QByteArray expected =
        hex("FF FB 2C FF FD 03 FF FB 03 FF FE 01 FF FB 00 FF FD 00") + commands;
    QCOMPARE(fake.received.toHex(' '), expected.toHex(' '));
}

void TestSerialServer::settingsChangedInSession_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<qint64>("confirmed"); // the baud rate the server says it set; -1: none
    QTest::addColumn<QString>("failure");  // empty: the line is open again
    QTest::newRow("RFC 2217, taken") << true << qint64(4800) << QString();
    QTest::newRow("RFC 2217, another set")
        << true << qint64(9600) << QStringLiteral("baud rate 4800 asked, 9600 set");
    QTest::newRow("RFC 2217, unanswered")
        << true << qint64(-1) << QStringLiteral("baud rate 4800 not confirmed");
    QTest::newRow("raw: the server's own") << false << qint64(0) << QString();
}

// Other settings on an open line: RFC 2217 sends the commands on the same connection and
// opens again once they are confirmed; a raw line stays open.
void TestSerialServer::settingsChangedInSession()
{
    QFETCH(bool, rfc2217);
    QFETCH(qint64, confirmed);
    QFETCH(QString, failure);
    FakeServer fake;
    int connections = 0;
    fake.onAccept = [&](FakeServer &s) {
        ++connections;
        if (rfc2217)
            s.send(hex("FF FD 2C"));
    };
    FakeServer::Reply comPort = comPortServer();
    if (rfc2217)
        fake.onBytes = [&](FakeServer &s, const QByteArray &bytes) { comPort(s, bytes); };
    useDevice(fake.url(rfc2217));
    PortLine comm;
    Connection connection(comm);
    QSignalSpy failed(&connection, &Connection::failed);
    QVERIFY(connection.open(4, parseLineSettings(QStringLiteral("9600,N,8,1"))));
    QTRY_VERIFY(connection.isOpen());
    const qsizetype before = fake.received.size();
    if (rfc2217)
        comPort = comPortServer({{telnet::ComPort::SetBaudRate, confirmed}});
    QVERIFY(connection.change(*parseLineSettings(QStringLiteral("4800,N,8,1"))));
    if (failure.isEmpty()) {
        QTRY_VERIFY(connection.isOpen());
        QCOMPARE(comm.baudRate(), 4800);
    } else {
        QVERIFY(failed.wait(int(NetworkLine::kSettingsLimit.count()) + 2000));
        const LinkError e = failed[0][0].value<LinkError>();
        QVERIFY2(e.why.contains(failure), qPrintable(e.text()));
        QVERIFY(!comm.isOpen());
    }
    QCOMPARE(connections, 1);
    const QByteArray sent = fake.received.mid(before);
    QCOMPARE(sent.toHex(' '), rfc2217 ? hex("FF FA 2C 01 00 00 12 C0 FF F0 FF FA 2C 02 08 FF F0 "
                                            "FF FA 2C 03 01 FF F0 FF FA 2C 04 01 FF F0")
                                            .toHex(' ')
                                      : QByteArray());
}

void TestSerialServer::connectionStates_data()
{
    using State = Connection::State;
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QList<State>>("whileChanging"); // the state on other settings, then
    QTest::addColumn<QList<State>>("signalled");     // what stateChanged told, in order
    QTest::newRow("raw") << false << QList<State>{State::Open}
                         << QList<State>{State::Open, State::Closed};
    QTest::newRow("RFC 2217") << true << QList<State>{State::Connecting, State::Open}
                              << QList<State>{State::Open, State::Connecting, State::Open,
                                              State::Closed};
}

// Connecting while the server is reached and while it takes other settings; the window is
// told when the port opens and when it is no longer open, not when a connect begins.
void TestSerialServer::connectionStates()
{
    using State = Connection::State;
    QFETCH(bool, rfc2217);
    QFETCH(QList<State>, whileChanging);
    QFETCH(QList<State>, signalled);
    FakeServer fake;
    serveComPort(fake, rfc2217);
    useDevice(fake.url(rfc2217));
    PortLine comm;
    Connection connection(comm);
    QList<State> told;
    connect(&connection, &Connection::stateChanged, this, [&](State s) { told << s; });
    QCOMPARE(connection.state(), State::Closed);
    QVERIFY(connection.open(4, parseLineSettings(QStringLiteral("9600,N,8,1"))));
    QCOMPARE(connection.state(), State::Connecting);
    QVERIFY(told.isEmpty());
    QTRY_COMPARE(connection.state(), State::Open);
    QVERIFY(connection.change(*parseLineSettings(QStringLiteral("4800,N,8,1"))));
    QCOMPARE(connection.state(), whileChanging.first());
    QTRY_COMPARE(connection.state(), whileChanging.last());
    connection.close();
    QCOMPARE(connection.state(), State::Closed);
    QCOMPARE(told, signalled);
}

void TestSerialServer::bytesBothWays_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("onWire");
    QTest::addColumn<QByteArray>("fromServer");
    QTest::addColumn<QByteArray>("received");
    // Two FF from a raw server are two data bytes and must both arrive, where in the next row the
    // same pair means one.
    QTest::newRow("raw") << false << hex("FF 03 00 00 00 08 51 D2")
                         << hex("FF 03 00 00 00 08 51 D2") << hex("FF FF 0D 00")
                         << hex("FF FF 0D 00");
    // The 0D 00 must also arrive unchanged: a carriage return followed by a zero is ordinary data
    // in a Modbus frame, and dropping the zero would break it.
    QTest::newRow("RFC 2217") << true << hex("FF 03 00 00 00 08 51 D2")
                              << hex("FF FF 03 00 00 00 08 51 D2") << hex("FF FF 0D 00 FF FF")
                              << hex("FF 0D 00 FF");
}

// Raw TCP passes every byte; Telnet doubles 0xFF on the way out and undoes it coming in.
void TestSerialServer::bytesBothWays()
{
    QFETCH(bool, rfc2217);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, onWire);
    QFETCH(QByteArray, fromServer);
    QFETCH(QByteArray, received);
    FakeServer fake;
    serveComPort(fake, rfc2217);
    useDevice(fake.url(rfc2217));
    PortLine comm;
    Connection connection(comm);
    connection.open(4, parseLineSettings(QStringLiteral("9600,N,8,1")));
    QTRY_VERIFY(connection.isOpen());
    const qsizetype before = fake.received.size();
    QVERIFY(comm.write(sent));
    QTRY_COMPARE(fake.received.mid(before).toHex(' '), onWire.toHex(' '));
    QSignalSpy events(&comm, &Line::bytesArrived);
    fake.send(fromServer);
    QTRY_VERIFY(!events.isEmpty());
    QByteArray got = comm.take();
    QTRY_VERIFY((got += comm.take()).size() >= received.size());
    QCOMPARE(got.toHex(' '), received.toHex(' '));
}

// Nagle off and one write: the request is not held back waiting for an acknowledgement.
void TestSerialServer::requestInOneSegment()
{
    FakeServer fake;
    useDevice(fake.url(false));
    PortLine comm;
    Connection connection(comm);
    connection.open(4, parseLineSettings(QStringLiteral("9600,N,8,1")));
    QTRY_VERIFY(connection.isOpen());
    const QList<QTcpSocket *> sockets = comm.findChildren<QTcpSocket *>();
    QCOMPARE(sockets.size(), 1);
    QCOMPARE(sockets.first()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    QVERIFY(comm.write(kReadRequest));
    QTRY_COMPARE(fake.pieces.size(), 1);
    QCOMPARE(fake.pieces.first().toHex(' '), kReadRequest.toHex(' '));
}

// Two requests handed over at once leave the server's line apart: the first one's time on
// the wire and 3.5 characters of quiet (8.3 + 4.0 ms at 9600 baud).
void TestSerialServer::silentIntervalKept()
{
    FakeServer fake;
    useDevice(fake.url(false));
    PortLine comm;
    Connection connection(comm);
    connection.open(4, parseLineSettings(QStringLiteral("9600,N,8,1")));
    QTRY_VERIFY(connection.isOpen());
    const QByteArray second = hex("02 03 00 00 00 08 44 3F");
    QVERIFY(comm.write(kReadRequest));
    QVERIFY(comm.write(second));
    QTRY_COMPARE(fake.received.size(), 16);
    QCOMPARE(fake.pieces.size(), 2);
    QCOMPARE(fake.pieces[1].toHex(' '), second.toHex(' '));
    const double gapMs = double(fake.times[1] - fake.times[0]) / 1e6;
    QVERIFY2(gapMs >= 12.0, qPrintable(QString::number(gapMs)));
}

void TestSerialServer::replyInManySegments_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("raw") << false;
    QTest::newRow("RFC 2217, doubled 0xFF cut apart") << true;
}

// A reply that comes a byte a segment is taken whole by the poll's check, as on a line.
void TestSerialServer::replyInManySegments()
{
    QFETCH(bool, rfc2217);
    sim::ModuleCore module;
    module.drifting = false;
    module.setRegister(0, 0x12FF);
    const QByteArray reply = module.handle(kReadRequest);
    QVERIFY(reply.contains(char(0xFF)));
    const QByteArray wire = rfc2217 ? telnet::escape(reply) : reply;
    FakeServer fake;
    auto comPort = comPortServer();
    fake.onAccept = [rfc2217](FakeServer &s) {
        if (rfc2217)
            s.send(hex("FF FD 2C"));
    };
    QTimer pace;
    pace.setInterval(2);
    int next = 0;
    connect(&pace, &QTimer::timeout, &fake, [&] {
        fake.send(wire.mid(next++, 1));
        if (next >= wire.size())
            pace.stop();
    });
    fake.onBytes = [&](FakeServer &s, const QByteArray &bytes) {
        if (bytes.endsWith(kReadRequest.right(2)))
            pace.start();
        else
            comPort(s, bytes);
    };
    useDevice(fake.url(rfc2217));
    PortLine comm;
    Connection connection(comm);
    connection.open(4, parseLineSettings(QStringLiteral("9600,N,8,1")));
    QTRY_VERIFY(connection.isOpen());
    Acquisition cycle(comm, CycleRules{english().pollInterval, english().trailingByte},
                      [] { return QStringLiteral("1"); });
    QSignalSpy checked(&cycle, &Acquisition::checked);
    cycle.tick();
    QVERIFY(checked.wait(2000));
    const Poll poll = cycle.lastPoll();
    QVERIFY2(poll.check.good(), qPrintable(QString::fromLatin1(poll.reply.toHex(' '))));
    QCOMPARE(poll.reply.toHex(' '), reply.toHex(' '));
    QCOMPARE(next, int(wire.size()));
}

// The server goes away while the line is open: the component reports the device lost.
void TestSerialServer::connectionLost()
{
    FakeServer fake;
    useDevice(fake.url(false));
    PortLine comm;
    Connection connection(comm);
    QSignalSpy lost(&comm, &PortLine::deviceLost);
    connection.open(4, parseLineSettings(QStringLiteral("9600,N,8,1")));
    QTRY_VERIFY(connection.isOpen());
    fake.closeClient();
    QTRY_COMPARE(lost.size(), 1);
    QVERIFY(!comm.isOpen());
    QVERIFY(!connection.isOpen());
    QVERIFY(!comm.write(kReadRequest));
}

// Connect returns at once; the window's event loop runs while the server is reached, and
// a second click meanwhile starts nothing more.
void TestSerialServer::connectDoesNotBlock()
{
    FullBacklog full;
    useDevice(QStringLiteral("tcp://127.0.0.1:%1").arg(full.port));
    PortLine comm;
    Connection connection(comm);
    QSignalSpy failed(&connection, &Connection::failed);
    QElapsedTimer t;
    t.start();
    connection.open(4, parseLineSettings(QStringLiteral("9600,N,8,1")));
    QVERIFY(t.elapsed() < 500);
    QVERIFY(connection.connecting());
    connection.open(4, parseLineSettings(QStringLiteral("9600,N,8,1")));
    QVERIFY(connection.connecting());
    // Another port chosen meanwhile ends the attempt, without a message.
    connection.choose(5);
    QVERIFY(!connection.connecting());
    QTest::qWait(int(NetworkLine::kConnectLimit.count()) + 300);
    QVERIFY(failed.isEmpty());
    QVERIFY(!connection.isOpen());
}

void TestSerialServer::openWindow(const Edition &edition, const QString &device, int baud)
{
    // com.txt holds the port number on its first line and the baud rate on its second. Both files
    // must be there before the window is built, since it starts with the port they name.
    m_dir->writeSettings(QByteArray("4\r\n") + QByteArray::number(baud) + "\r\n");
    QFile ports(m_dir->path(kPortsFile));
    QVERIFY(ports.open(QIODevice::WriteOnly));
    ports.write("# the serial server\nCOM4=" + device.toUtf8() + "\n");
    ports.close();
    m_w = std::make_unique<frmmain>(edition);
    // The list counts from 0, so index 3 is COM4.
    QCOMPARE(m_w->controls().Combo1->currentIndex(), 3);
    // Returns without waiting for the outcome: some callers expect a connection, others a message
    // box, and each waits for its own.
    m_w->controls().Command1->click();
}

void TestSerialServer::startPolling()
{
    // The button reading "disconnect" is the sign that the line is open. Starting earlier would
    // get the message asking to open the port first.
    QTRY_COMPARE(caption(), m_w->edition().text.disconnect.str());
    m_w->controls().Command_OK3->click();
}

QString TestSerialServer::displays() const
{
    QStringList shown;
    for (QLabel *d : m_w->controls().AI_SHOW)
        shown << d->text();
    return shown.join(QLatin1Char(' '));
}

void TestSerialServer::windowPolls_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<bool>("rfc2217");
    for (const Edition *e : {&english(), &chinese()}) {
        QTest::addRow("%s, raw", e->program) << e << false;
        QTest::addRow("%s, RFC 2217", e->program) << e << true;
    }
}

// Both editions read the module through ser2net from a ports.txt entry.
void TestSerialServer::windowPolls()
{
    QFETCH(const Edition *, edition);
    QFETCH(bool, rfc2217);
    startServer();
    const QString device = m_ser2net->url(rfc2217);
    openWindow(*edition, device);
    const QString tooltip = m_w->controls().Combo1->itemData(3, Qt::ToolTipRole).toString();
    QCOMPARE(tooltip, edition->text.portDevice.str() + device + QLatin1Char('\n') +
                          edition->text.portNetwork.str());
    startPolling();
    QTRY_COMPARE(status(), edition->text.dataNormal.str());
    QCOMPARE(displays(), kReadings);
    // Counted after the first good reading, so three more requests show that polling goes on by
    // itself.
    const int heard = int(m_sim->requests().size());
    QTRY_VERIFY_WITH_TIMEOUT(int(m_sim->requests().size()) >= heard + 3, 3000);
    QCOMPARE(m_sim->requests().back().toHex(' '), kReadRequest.toHex(' '));
    // Every poll checked so far was good; one may be on its way.
    const Counters &counters = m_w->acquisition().counters();
    QVERIFY(counters.requests - counters.outcomes.at(modbus::Cause::Good) <= 1);
    QVERIFY(m_boxes->seen().isEmpty());
}

void TestSerialServer::lineSettingsThroughServer_data()
{
    // comBaud is what the program asks for, moduleBaud what the module listens at, and lineBaud
    // what the pseudo-terminal ends up with. A reading is good when the last two agree.
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<int>("comBaud"); // line 2 of com.txt
    QTest::addColumn<int>("moduleBaud");
    QTest::addColumn<int>("lineBaud"); // what the device is set to
    QTest::addColumn<bool>("good");
    QTest::newRow("RFC 2217, 9600") << true << 9600 << 9600 << 9600 << true;
    QTest::newRow("RFC 2217, 19200") << true << 19200 << 19200 << 19200 << true;
    QTest::newRow("RFC 2217, 4800 to a module at 9600") << true << 4800 << 9600 << 4800 << false;
    // Raw: the server's own settings, whatever com.txt says.
    QTest::newRow("raw, 4800 in com.txt") << false << 4800 << 9600 << 9600 << true;
    QTest::newRow("raw, module at 19200") << false << 19200 << 19200 << 9600 << false;
}

// With RFC 2217 the device takes the baud rate and parity the program uses; at another
// rate than the module's the line stays silent, as a wire would.
void TestSerialServer::lineSettingsThroughServer()
{
    QFETCH(bool, rfc2217);
    QFETCH(int, comBaud);
    QFETCH(int, moduleBaud);
    QFETCH(int, lineBaud);
    QFETCH(bool, good);
    // Set before the server opens the device, so the module is at its rate from the first byte.
    m_sim->line.baud = moduleBaud;
    startServer();
    openWindow(english(), m_ser2net->url(rfc2217), comBaud);
    // Watches from before the start, so that the first check cannot slip by between the click and
    // the wait.
    QSignalSpy checked(&m_w->acquisition(), &Acquisition::checked);
    startPolling();
    QTRY_VERIFY(!checked.isEmpty());
    // The settings as the simulator sees them at its end of the pseudo-terminal, which shows what
    // ser2net really applied and not what the program believes.
    const std::optional<LineSettings> line = m_sim->masterLine();
    QVERIFY(line);
    QCOMPARE(line->baud, lineBaud);
    QCOMPARE(line->parity, Parity::None);
    QCOMPARE(line->dataBits, 8);
    QCOMPARE(line->stopBits, StopBits::One);
    const Poll poll = m_w->acquisition().lastPoll();
    QCOMPARE(poll.check.good(), good);
    if (!good) {
        QCOMPARE(status(), english().text.dataError.str());
        QCOMPARE(poll.reply, QByteArray());
        // The module did not take the bytes for a request, so the silence comes from the rate and
        // not from a lost reply.
        QVERIFY(m_sim->requests().empty());
    }
}

void TestSerialServer::frameWithFF_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("raw") << false;
    QTest::newRow("RFC 2217") << true;
}

// Address 255 puts 0xFF in the request, a register of 0x12FF in the reply: Telnet's
// doubling must be undone both ways for the frames to stay whole.
void TestSerialServer::frameWithFF()
{
    QFETCH(bool, rfc2217);
    // The module must answer to 255 as well, or the request would arrive whole and still get no
    // reply.
    m_sim->core().address = 255;
    m_sim->core().setRegister(0, 0x12FF);
    startServer();
    openWindow(english(), m_ser2net->url(rfc2217));
    m_w->controls().Combo_Addr[2]->setEditText(QStringLiteral("255"));
    startPolling();
    QTRY_COMPARE(status(), english().text.dataNormal.str());
    // The first request already has address 255 and a single FF: the doubled byte on the network
    // did not reach the device.
    QCOMPARE(m_sim->requests().front().toHex(' '), QByteArray("ff 03 00 00 00 08 51 d2"));
    QVERIFY(m_w->controls().Text2->toPlainText().startsWith(QStringLiteral("FF 03 10 12 FF ")));
    // 0x12FF is 4863, shown with two decimals as 48.63V; the other two registers are those of
    // init().
    QCOMPARE(displays(), QStringLiteral("48.63V 1.50A 25℃"));
}

void TestSerialServer::replyInPiecesThroughServer_data()
{
    frameWithFF_data();
}

// The module's reply in three pieces 20 ms apart reaches the program in three segments.
void TestSerialServer::replyInPiecesThroughServer()
{
    QFETCH(bool, rfc2217);
    m_sim->core().mode = sim::Mode::Pieces;
    m_sim->pieceGap = 20ms;
    startServer();
    openWindow(english(), m_ser2net->url(rfc2217));
    // The count of arrivals is frozen at the first check; later polls would push it past three in
    // any case and prove nothing.
    int events = 0, atFirstCheck = -1;
    connect(&m_w->line(), &Line::bytesArrived, this, [&] { ++events; });
    connect(&m_w->acquisition(), &Acquisition::checked, this, [&] {
        if (atFirstCheck < 0)
            atFirstCheck = events;
    });
    startPolling();
    QTRY_COMPARE(status(), english().text.dataNormal.str());
    QCOMPARE(displays(), kReadings);
    QVERIFY2(atFirstCheck >= 3, qPrintable(QString::number(atFirstCheck)));
}

void TestSerialServer::windowConnectFailures_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("reason"); // after the device, with its colon
    const quint16 closed = freePort();
    for (const Edition *e : {&english(), &chinese()}) {
        const bool en = e == &english();
        QTest::addRow("%s, refused", e->program)
            << e << QStringLiteral("rfc2217://127.0.0.1:%1").arg(closed)
            << (en ? QStringLiteral(": cannot reach 127.0.0.1 port %1: Connection refused")
                   : QStringLiteral("：无法连接 127.0.0.1 的端口 %1：连接被拒绝"))
                   .arg(closed);
        QTest::addRow("%s, unknown host", e->program)
            << e << QStringLiteral("tcp://corvane-nosuch.invalid:4001")
            << (en ? QStringLiteral(
                         ": cannot reach corvane-nosuch.invalid port 4001: Host not found")
                   : QStringLiteral("：无法连接 corvane-nosuch.invalid 的端口 4001：找不到主机名"));
    }
}

// "A serial port does not exist！", and why beside the port list for a screen reader.
void TestSerialServer::windowConnectFailures()
{
    QFETCH(const Edition *, edition);
    QFETCH(QString, device);
    QFETCH(QString, reason);
    openWindow(*edition, device);
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes->texts(), QStringList{edition->text.portMissing.str()}, 5000);
    QCOMPARE(caption(), edition->text.connect.str());
    QVERIFY(!m_w->line().isOpen());
    const QString description = m_w->controls().Combo1->accessibleDescription();
    QVERIFY2(description.endsWith(QStringLiteral("COM4 ") + device + reason),
             qPrintable(description));
}

void TestSerialServer::serverBusy_data()
{
    frameWithFF_data();
}

// ser2net busy with another client accepts, says so and closes: "has been opened！".
void TestSerialServer::serverBusy()
{
    QFETCH(bool, rfc2217);
    startServer();
    QTcpSocket other;
    other.connectToHost(QHostAddress::LocalHost,
                        rfc2217 ? m_ser2net->telnetPort : m_ser2net->rawPort);
    QVERIFY(other.waitForConnected(2000));
    // ser2net has the device for the other client once the module answers it.
    QVERIFY(other.write(kReadRequest) == kReadRequest.size());
    QByteArray heard;
    QTRY_VERIFY_WITH_TIMEOUT((heard += other.readAll()).contains(hex("01 03 10")), 5000);
    openWindow(english(), m_ser2net->url(rfc2217));
    QTRY_COMPARE(m_boxes->texts(), QStringList{english().text.portOpened.str()});
    QCOMPARE(caption(), english().text.connect.str());
    QVERIFY2(m_w->controls().Combo1->accessibleDescription().contains(
                 QStringLiteral("closed the connection at once (busy with another client?): "
                                "\"Port already in use\"")),
             qPrintable(m_w->controls().Combo1->accessibleDescription()));
    // Once ser2net has closed the other client's connection, the same Connect works: the
    // other client ends its side and waits for ser2net's end.
    QCOMPARE(::shutdown(int(other.socketDescriptor()), SHUT_WR), 0);
    QTRY_COMPARE_WITH_TIMEOUT(other.state(), QAbstractSocket::UnconnectedState, 5000);
    m_w->controls().Command1->click();
    QTRY_COMPARE(caption(), english().text.disconnect.str());
}

void TestSerialServer::serverKilledWhilePolling_data()
{
    frameWithFF_data();
}

// ser2net killed while polling is the device loss the window knows: Connect again, and
// the next tick stops polling with "Please open the serial port！".
void TestSerialServer::serverKilledWhilePolling()
{
    QFETCH(bool, rfc2217);
    startServer();
    openWindow(chinese(), m_ser2net->url(rfc2217));
    startPolling();
    QTRY_COMPARE(status(), chinese().text.dataNormal.str());
    m_ser2net->kill();
    QTRY_COMPARE(caption(), chinese().text.connect.str());
    QVERIFY(!m_w->line().isOpen());
    // The window shows nothing at the loss itself; the box comes from the next poll, which finds
    // the line closed, and exactly one may appear.
    QTRY_COMPARE(m_boxes->texts(), QStringList{chinese().text.openPortFirst.str()});
    QCOMPARE(m_w->controls().Command_OK3->text(), chinese().text.start.str());
}

void TestSerialServer::serverBackWithReconnect_data()
{
    frameWithFF_data();
}

// With --reconnect a lost server is waited for: when ser2net is back on its port the window
// connects and polls again without a click or a message box.
void TestSerialServer::serverBackWithReconnect()
{
    QFETCH(bool, rfc2217);
    startServer();
    openWindow(chinese(), m_ser2net->url(rfc2217));
    // Set after the first connect was started and before polling, so the loss below already falls
    // under it.
    m_w->setReconnect(true);
    startPolling();
    QTRY_COMPARE(status(), chinese().text.dataNormal.str());
    m_ser2net->kill();
    QTRY_COMPARE(caption(), chinese().text.connect.str());
    // Back on the same two ports, which the window's unchanged URL needs.
    QVERIFY(m_ser2net->restart());
    QTRY_COMPARE_WITH_TIMEOUT(caption(), chinese().text.disconnect.str(), 3000);
    // Taken after the reconnect, so the two further requests must have come over the new
    // connection.
    const int heard = int(m_sim->requests().size());
    QTRY_VERIFY_WITH_TIMEOUT(int(m_sim->requests().size()) >= heard + 2, 3000);
    QTRY_COMPARE(status(), chinese().text.dataNormal.str());
    QVERIFY(m_boxes->seen().isEmpty());
}

// ser2net does not answer a stop size it cannot set (1.5 on a pseudo-terminal): the line
// does not open, and says which setting was not taken.
void TestSerialServer::settingRefusedBySer2net()
{
    startServer();
    NetworkLine line;
    QSignalSpy failed(&line, &NetworkLine::openFailed);
    QSignalSpy opened(&line, &NetworkLine::opened);
    const std::optional<NetworkAddress> address = parseNetworkAddress(m_ser2net->url(true));
    QVERIFY(address);
    line.open(*address, LineSettings{9600, Parity::None, 8, StopBits::OneAndHalf});
    QVERIFY(failed.wait(int(NetworkLine::kSettingsLimit.count()) + 2000));
    QVERIFY(opened.isEmpty());
    QCOMPARE(frmmain::errorNumber(LinkError{line.lastError()->reason}), 8010);
    QCOMPARE(line.lastError()->why,
             QStringLiteral("the server at 127.0.0.1 port %1 does not take the line settings: "
                            "stop bits 1.5 not confirmed")
                 .arg(m_ser2net->telnetPort));
}

void TestSerialServer::runCli(const QStringList &arguments, int &exitCode, QString &out,
                              QString &err)
{
    runWithEventLoop(QStringLiteral(CORVANE_CLI), m_dir->path(QString()), arguments, exitCode, out,
                     err);
}

void TestSerialServer::commandLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // a pattern for each line of standard output
    // Date, time with milliseconds and the two spaces that begin each line of "read".
    const QString time = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ");
    QTest::newRow("read, raw") << "read" << false << QStringList{"--count", "2"} << 0
                               << time + kReadings;
    QTest::newRow("read, RFC 2217")
        << "read" << true << QStringList{"--count", "2"} << 0 << time + kReadings;
    // The rate reaches the device over RFC 2217, so the module at 9600 stays silent and the
    // command must end with 1.
    QTest::newRow("read, RFC 2217 at another baud")
        << "read" << true << QStringList{"--count", "2", "--baud", "4800"} << 1
        << time + QStringLiteral("No reply from address 1 at 4800 baud on "
                                 "rfc2217://127\\.0\\.0\\.1:\\d+ within 160 ms");
    // Four combinations are tried, and the pattern has to match every line printed, so a find at
    // 4800 or at address 2 would fail the row.
    QTest::newRow("scan, RFC 2217 finds the baud")
        << "scan" << true << QStringList{"--baud", "4800,9600", "--address", "1-2"} << 0
        << QStringLiteral("address 1 at 9600 baud: ") + kReadings;
    // A raw server is not told the rate: the device stays at 9600, the module answers, and the
    // find is reported under the 4800 that was asked for.
    QTest::newRow("scan, raw: the server's baud")
        << "scan" << false << QStringList{"--baud", "4800", "--address", "1-2"} << 0
        << QStringLiteral("address 1 at 4800 baud: ") + kReadings;
}

// corvane scan and read through ser2net.
void TestSerialServer::commandLine()
{
    QFETCH(QString, command);
    QFETCH(bool, rfc2217);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    startServer();
    // Not a code any row expects, so a runCli() that gave up early cannot pass for success.
    int code = -1;
    QString out, err;
    runCli(QStringList{command, "--port", m_ser2net->url(rfc2217)} + options, code, out, err);
    QVERIFY2(code == exitCode, qPrintable(err));
    const QStringList got = lines(out);
    QVERIFY2(!got.isEmpty(), qPrintable(err));
    const QRegularExpression line(QLatin1Char('^') + expected + QLatin1Char('$'));
    for (const QString &l : got)
        QVERIFY2(line.match(l).hasMatch(), qPrintable(l));
}

void TestSerialServer::scanGatheredReply_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<int>("chardelayScale");
    QTest::newRow("raw") << false << 20;
    QTest::newRow("RFC 2217") << true << 20;
    // 9.5 characters: the reply comes about 81 ms after the request.
    QTest::newRow("raw, a longer character delay") << false << 95;
}

// ser2net gathers what the device sends until the line pauses: at 4800 baud the reply
// reaches the program about 73 ms after the request, past the 50 ms in which a module
// begins it. On a serial server a reply has its time on the wire and the gathering more.
void TestSerialServer::scanGatheredReply()
{
    QFETCH(bool, rfc2217);
    QFETCH(int, chardelayScale);
    needSer2net();
    m_sim->line.baud = 4800;
    m_ser2net = std::make_unique<Ser2net>(m_sim->device(), 4800, chardelayScale);
    QVERIFY(m_ser2net->start());
    int code = -1;
    QString out, err;
    runCli({"scan", "--port", m_ser2net->url(rfc2217), "--baud", "4800", "--address", "1-2"}, code,
           out, err);
    QVERIFY2(code == 0, qPrintable(out + err));
    QCOMPARE(lines(out), QStringList{QStringLiteral("address 1 at 4800 baud: ") + kReadings});
}

void TestSerialServer::pyserialServer_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("expected"); // patterns of standard output's lines
    const QString time = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ");
    QTest::newRow("scan: the baud changed on the one connection")
        << QStringList{"scan", "--baud", "4800,9600", "--address", "1-2"}
        << QStringList{QStringLiteral("address 1 at 9600 baud: ") + kReadings};
    QTest::newRow("read") << QStringList{"read", "--count", "2"}
                          << QStringList{time + kReadings, time + kReadings};
}

// pyserial's RFC 2217 server takes one client at a time and notices a close only once its
// 3 s read of the device ends: scan changes the baud rate on the connection it has, as
// RFC 2217 lets a client do at any time, rather than connecting anew.
void TestSerialServer::pyserialServer()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, expected);
    if (!PyserialServer::available())
        QSKIP("pyserial is not installed (apt-get install python3-serial)");
    PyserialServer server(m_sim->device());
    QVERIFY(server.start());
    int code = -1;
    QString out, err;
    runCli(QStringList{options.first(), "--port", server.url()} + options.mid(1), code, out, err);
    QVERIFY2(code == 0, qPrintable(out + err));
    const QStringList got = lines(out);
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(QRegularExpression(QLatin1Char('^') + expected[i] + QLatin1Char('$'))
                     .match(got[i])
                     .hasMatch(),
                 qPrintable(got[i]));
    QTRY_COMPARE(server.connections(), 1);
}

// --list-ports names a serial server "network" and does not connect to find out.
void TestSerialServer::listPorts()
{
    // A real listener, so that a connection attempt by the program would be noticed at the end.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const QString device = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort());
    QFile ports(m_dir->path(kPortsFile));
    QVERIFY(ports.open(QIODevice::WriteOnly));
    ports.write("COM4=" + device.toUtf8() + "\n");
    ports.close();
    for (const Edition *e : {&english(), &chinese()}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display to reach, this also shows that the listing works without opening a
        // window.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // One port from the environment and one from ports.txt, to see both sources in the same
        // listing.
        env.insert(QStringLiteral("CORVANE_COM5"), QStringLiteral("tcp://[::1]:4001"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir->path(QString()));
        p.start(QStringLiteral(CORVANE_PROGRAM_DIR "/") + QLatin1String(e->program),
                {QStringLiteral("--list-ports")});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        const QStringList got = lines(QString::fromLocal8Bit(p.readAllStandardOutput()));
        QCOMPARE(got.size(), kLastPort);
        QCOMPARE(got[3], QStringLiteral("COM4\t") + device + QStringLiteral("\tnetwork"));
        QCOMPARE(got[4], QStringLiteral("COM5\ttcp://[::1]:4001\tnetwork"));
    }
    // Checked after both programs have ended; a connection made meanwhile would still be waiting
    // in the queue and be found.
    QVERIFY(!server.waitForNewConnection(100));
}

// corvane_sim --tcp: the module on a TCP port of its own, raw, on this machine only.
void TestSerialServer::simulatorListens()
{
    QProcess sim;
    sim.start(QStringLiteral(CORVANE_SIM), {QStringLiteral("--tcp"), QStringLiteral("0")});
    QVERIFY(sim.waitForStarted());
    QTRY_VERIFY(lines(QString::fromLocal8Bit(sim.peek(4096))).size() >= 2);
    const QStringList printed = lines(QString::fromLocal8Bit(sim.readAllStandardOutput()));
    QVERIFY(printed[0].startsWith(QStringLiteral("/dev/pts/")));
    const QString url = printed[1];
    QVERIFY2(url.startsWith(QStringLiteral("tcp://127.0.0.1:")), qPrintable(url));

    int code = -1;
    QString out, err;
    runCli({QStringLiteral("read"), QStringLiteral("--port"), url, QStringLiteral("--count"),
            QStringLiteral("2")},
           code, out, err);
    QVERIFY2(code == 0, qPrintable(err));
    QCOMPARE(lines(out).size(), 2);
    const QRegularExpression reading(QStringLiteral("  \\d+\\.\\d\\dV \\d+\\.\\d\\dA \\d+℃$"));
    QVERIFY2(reading.match(lines(out)[1]).hasMatch(), qPrintable(out));

    // One client at a time: the next is closed at once, as a busy server does.
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost,
                        quint16(url.section(QLatin1Char(':'), -1).toInt()));
    QVERIFY(first.waitForConnected(2000));
    QTest::qWait(100);
    useDevice(url);
    PortLine comm;
    Connection connection(comm);
    QSignalSpy failed(&connection, &Connection::failed);
    connection.open(4, parseLineSettings(QStringLiteral("9600,N,8,1")));
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(frmmain::errorNumber(failed[0][0].value<LinkError>()), 8005);

    sim.terminate();
    QVERIFY(sim.waitForFinished(3000));

    for (const QStringList &bad :
         {QStringList{"--tcp", "70000"}, QStringList{"--tcp", "0", "--listen", "nowhere"}}) {
        QProcess p;
        p.start(QStringLiteral(CORVANE_SIM), bad);
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 2);
    }
}

QTEST_MAIN(TestSerialServer)
#include "tst_serialserver.moc"
