// Serial servers that misbehave on purpose (hostileserver.h): one that answers each request
// with the reply to the one before, one that never ends a subnegotiation, one that floods
// option offers and stops reading. The window and the command-line tool must neither take a
// reply for the wrong request nor let such a server fill their memory.
#include "acquisition/acquisition.h"
#include "app/frmmain.h"
#include "helpers.h"
#include "hostileserver.h"
#include "link/connection.h"
#include "link/networkline.h"
#include "link/portline.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace corvane;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(HostileServer::Act)
Q_DECLARE_METATYPE(HostileServer::From)

namespace {

using Act = HostileServer::Act;
using From = HostileServer::From;

QStringList lines(const QString &text)
{
    QStringList l = text.split(QLatin1Char('\n'));
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

const char *const kSubWords = "sent a subnegotiation of more than 256 bytes without its end";
const char *const kReadWords = "does not read what is sent to it";
const char *const kFloodWords = "asked for more than 65536 bytes of answers at once";

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windowTakesNoReplyOfTheRequestBefore_data();
    void windowTakesNoReplyOfTheRequestBefore();
    void readTakesNoReplyOfTheRequestBefore_data();
    void readTakesNoReplyOfTheRequestBefore();
    void scanTakesNoReplyOfTheRequestBefore();
    void boundsWhileOpening_data();
    void boundsWhileOpening();
    void windowLeavesTheServer_data();
    void windowLeavesTheServer();
    void readLeavesTheServer_data();
    void readLeavesTheServer();

private:
    void openWindow(const Edition &edition, const QString &device);
    void runCli(const QStringList &arguments, int &exitCode, QString &out, QString &err);

    std::unique_ptr<WorkDir> m_dir;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
    std::unique_ptr<frmmain> m_w;
};

void TestHostile::init()
{
    for (int n = 1; n <= kLastPort; ++n)
        qunsetenv(qPrintable(QStringLiteral("CORVANE_COM%1").arg(n)));
    m_dir = std::make_unique<WorkDir>();
    m_boxes = std::make_unique<MessageBoxWatcher>();
}

void TestHostile::cleanup()
{
    m_w.reset();
    m_boxes.reset();
    m_dir.reset();
    verifyNoTopLevelWidgets();
}

// The window with COM4 in ports.txt, Connect clicked.
void TestHostile::openWindow(const Edition &edition, const QString &device)
{
    m_dir->writeSettings("4\r\n9600\r\n");
    QFile ports(m_dir->path(kPortsFile));
    QVERIFY(ports.open(QIODevice::WriteOnly));
    ports.write("COM4=" + device.toUtf8() + "\n");
    ports.close();
    m_w = std::make_unique<frmmain>(edition);
    QCOMPARE(m_w->controls().Combo1->currentIndex(), 3);
    m_w->controls().Command1->click();
}

void TestHostile::runCli(const QStringList &arguments, int &exitCode, QString &out, QString &err)
{
    runWithEventLoop(QStringLiteral(CORVANE_CLI), m_dir->path(QString()), arguments, exitCode, out,
                     err);
}

void TestHostile::windowTakesNoReplyOfTheRequestBefore_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<bool>("rfc2217");
    for (const Edition *e : {&english(), &chinese()}) {
        QTest::addRow("%s, raw", e->program) << e << false;
        QTest::addRow("%s, RFC 2217", e->program) << e << true;
    }
}

// Each reply comes at once after the next request, sooner than an answer to that request
// could begin: it is the late reply of the one before, never a good reply of its own. At
// 9600 baud through RFC 2217 that leaves 12 ms. A raw server's module may run at any rate,
// which leaves 1.76 ms: a reply that the program itself saw later than that, as on a loaded
// machine, may count for its request, and must then have been seen that late.
void TestHostile::windowTakesNoReplyOfTheRequestBefore()
{
    QFETCH(const Edition *, edition);
    QFETCH(bool, rfc2217);
    HostileServer server(rfc2217, Act::PreviousReply);
    openWindow(*edition, server.url());
    QTRY_COMPARE(m_w->controls().Command1->text(), edition->text.disconnect.str());
    std::vector<Poll> ended;
    connect(&m_w->acquisition(), &Acquisition::pollEnded, this,
            [&](const Poll &p) { ended.push_back(p); });
    m_w->controls().Command_OK3->click();
    QTRY_VERIFY_WITH_TIMEOUT(ended.size() >= 6, 10000);
    QTRY_COMPARE(m_w->controls().Message_Show->toPlainText(), edition->text.dataError.str());
    m_w->controls().Command_OK3->click();
    QVERIFY(server.requests >= 6);
    QCOMPARE(ended[0].cause(), modbus::Cause::NoReply);
    int late = 0;
    for (size_t i = 1; i < ended.size(); ++i) {
        const Poll &p = ended[i];
        const QString what = QStringLiteral("poll %1: cause %2, first byte %3 ms")
                                 .arg(i + 1)
                                 .arg(int(p.cause()))
                                 .arg(p.firstByte.value_or(-1));
        if (p.cause() == modbus::Cause::Late) {
            ++late;
            QVERIFY2(!p.decoded, qPrintable(what));
            continue;
        }
        QVERIFY2(!rfc2217 && p.check.good() && p.firstByte && *p.firstByte >= 1, qPrintable(what));
    }
    QVERIFY(late >= 1);
    if (rfc2217)
        QCOMPARE(late, int(ended.size()) - 1);
}

void TestHostile::readTakesNoReplyOfTheRequestBefore_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("raw") << false;
    QTest::newRow("RFC 2217") << true;
}

// The command-line tool by the same rule, as its --csv lines tell: each reply is the late
// one of the request before; the last one's would come with a sixth request.
void TestHostile::readTakesNoReplyOfTheRequestBefore()
{
    QFETCH(bool, rfc2217);
    HostileServer server(rfc2217, Act::PreviousReply);
    int code = -1;
    QString out, err;
    runCli({"read", "--port", server.url(), "--count", "5", "--interval", "100", "--csv"}, code,
           out, err);
    QStringList got = lines(out);
    QCOMPARE(got.size(), 6);
    got.removeFirst(); // the header
    QStringList outcomes;
    for (const QString &l : got) {
        const QStringList fields = l.split(QLatin1Char(','));
        QCOMPARE(fields.size(), 10);
        outcomes << fields[5];
        // Good only when the tool itself saw the reply too late to tell.
        if (fields[5] == QLatin1String("good"))
            QVERIFY2(!rfc2217 && fields[6].toInt() >= 1, qPrintable(l));
    }
    if (rfc2217) {
        QCOMPARE(outcomes, (QStringList{"late", "late", "late", "late", "no-reply"}));
        QVERIFY2(code == 1, qPrintable(err));
        QVERIFY2(err.endsWith(QStringLiteral("corvane: 5 requests: 1 no-reply, 4 late\n")),
                 qPrintable(err));
    } else {
        QVERIFY2(outcomes.contains(QStringLiteral("late")), qPrintable(out));
        QCOMPARE(code, outcomes.contains(QStringLiteral("good")) ? 0 : 1);
    }
}

// Scan asks address 1 at 9600, then at 4800 baud on the same RFC 2217 connection: the reply
// to the first request comes at once after the second, long before an answer to that could
// begin at 4800 baud (24 ms), and no module is found.
void TestHostile::scanTakesNoReplyOfTheRequestBefore()
{
    HostileServer server(true, Act::PreviousReply);
    int code = -1;
    QString out, err;
    runCli({"scan", "--port", server.url(), "--baud", "9600,4800", "--address", "1"}, code, out,
           err);
    QVERIFY2(code == 1, qPrintable(out + err));
    QCOMPARE(out, QString());
    QCOMPARE(server.connections, 1);
    QCOMPARE(server.requests, 2);
}

void TestHostile::boundsWhileOpening_data()
{
    QTest::addColumn<Act>("act");
    QTest::addColumn<From>("from");
    QTest::addColumn<QString>("words");
    QTest::newRow("a subnegotiation without end")
        << Act::EndlessSubStream << From::Accept << QString::fromLatin1(kSubWords);
    // Before the settle time nothing is sent: the answers to a flood wait, up to the bound.
    QTest::newRow("offers flooded at once")
        << Act::FloodWill << From::Accept << QString::fromLatin1(kFloodWords);
    QTest::newRow("offers flooded once answered, nothing read")
        << Act::FloodWill << From::FirstBytes << QString::fromLatin1(kReadWords);
}

// A server that breaks a bound while the line settings are agreed is left at once, with
// why, as a Connect that failed; not after the time for the settings, nor with what it
// sent kept.
void TestHostile::boundsWhileOpening()
{
    QFETCH(Act, act);
    QFETCH(From, from);
    QFETCH(QString, words);
    HostileServer server(true, act, from);
    qputenv("CORVANE_COM4", server.url().toLocal8Bit());
    PortLine comm;
    Connection connection(comm);
    QSignalSpy failed(&connection, &Connection::failed);
    connection.open(4, parseLineSettings(QStringLiteral("9600,N,8,1")));
    QVERIFY(failed.wait(int(NetworkLine::kSettingsLimit.count()) + 3000));
    const LinkError failure = failed[0][0].value<LinkError>();
    QVERIFY2(failure.why.contains(words), qPrintable(failure.text()));
    QVERIFY(failure.why.contains(QStringLiteral("the connection was dropped")));
    QCOMPARE(frmmain::errorNumber(failure), 8010);
    QVERIFY(!comm.isOpen());
    QTRY_VERIFY(server.clientGone);
    QVERIFY(server.acting);
}

void TestHostile::windowLeavesTheServer_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<Act>("act");
    QTest::addColumn<QString>("words");
    QTest::newRow("ormel_e, replies swallowed by a subnegotiation")
        << &english() << Act::EndlessSub << QString::fromLatin1(kSubWords);
    QTest::newRow("ormel_e, a subnegotiation without end")
        << &english() << Act::EndlessSubStream << QString::fromLatin1(kSubWords);
    QTest::newRow("ormel_e, offers flooded, nothing read")
        << &english() << Act::FloodWill << QString::fromLatin1(kReadWords);
    QTest::newRow("ormel_c, offers flooded, nothing read")
        << &chinese() << Act::FloodWill << QString::fromLatin1(kReadWords);
}

// While polling: the window leaves the server as a device that went away, and says why
// beside the port.
void TestHostile::windowLeavesTheServer()
{
    QFETCH(const Edition *, edition);
    QFETCH(Act, act);
    QFETCH(QString, words);
    HostileServer server(true, act);
    openWindow(*edition, server.url());
    const Controls &c = m_w->controls();
    QTRY_COMPARE(c.Command1->text(), edition->text.disconnect.str());
    QSignalSpy lost(&m_w->line(), &PortLine::deviceLost);
    c.Command_OK3->click();
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 15000);
    QTRY_COMPARE(c.Command1->text(), edition->text.connect.str());
    QVERIFY(server.acting);
    QTRY_VERIFY(server.clientGone);
    const std::optional<LinkError> &loss = m_w->line().lossReason();
    QVERIFY(loss);
    QVERIFY2(loss->why.contains(words), qPrintable(loss->why));
    const QString tooltip = c.Combo1->itemData(3, Qt::ToolTipRole).toString();
    const QString said =
        edition->text.deviceDropped.str().section(QStringLiteral("%2"), -1).arg(loss->why);
    QVERIFY2(tooltip.endsWith(said), qPrintable(tooltip));
    QVERIFY2(tooltip.contains(QStringLiteral("COM4")), qPrintable(tooltip));
}

void TestHostile::readLeavesTheServer_data()
{
    QTest::addColumn<Act>("act");
    QTest::addColumn<QString>("words");
    QTest::newRow("replies swallowed by a subnegotiation")
        << Act::EndlessSub << QString::fromLatin1(kSubWords);
    QTest::newRow("a subnegotiation without end")
        << Act::EndlessSubStream << QString::fromLatin1(kSubWords);
    QTest::newRow("offers flooded, nothing read")
        << Act::FloodWill << QString::fromLatin1(kReadWords);
}

// corvane read ends with why it left the server, status 2.
void TestHostile::readLeavesTheServer()
{
    QFETCH(Act, act);
    QFETCH(QString, words);
    HostileServer server(true, act);
    int code = -1;
    QString out, err;
    runCli({"read", "--port", server.url(), "--interval", "50"}, code, out, err);
    QVERIFY2(code == 2, qPrintable(out + err));
    QVERIFY(server.acting);
    const QString expected = QStringLiteral("corvane: %1: the server at 127.0.0.1 port %2 ")
                                 .arg(server.url())
                                 .arg(server.port());
    QVERIFY2(err.contains(expected), qPrintable(err));
    QVERIFY2(err.contains(words), qPrintable(err));
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
