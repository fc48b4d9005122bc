// The system's reasons a technician meets, in each edition's words: a missing device, one
// another program holds, a refused port, a name not found, no connection, a refused device.
// English says what the system said; Chinese says it in Chinese, whatever the system's words.
#include "acquisition/linkwords.h"
#include "link/portline.h"
#include "ptyfixture.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using namespace corvane;

Q_DECLARE_METATYPE(corvane::LinkError)

namespace {

enum class Case { Missing, Busy, Refused, NameNotFound };

// A free port of 127.0.0.1 that nothing listens on.
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        qFatal("cannot listen on 127.0.0.1");
    return server.serverPort();
}

// The words with the values the system gave taken out: what is left is the edition's.
QString withoutValues(QString text, const QStringList &values)
{
    for (const QString &v : values)
        text.remove(v);
    return text;
}

} // namespace

class TestLinkWords : public QObject
{
    Q_OBJECT
private slots:
    void realReasons_data();
    void realReasons();
    void toldReasons_data();
    void toldReasons();
};

void TestLinkWords::realReasons_data()
{
    QTest::addColumn<int>("what");
    QTest::addColumn<QString>("english"); // {dev}, {pid}, {port} filled in
    QTest::addColumn<QString>("chinese");
    QTest::newRow("no such device") << int(Case::Missing) << "{dev}: no such device"
                                    << "{dev}：设备不存在";
    QTest::newRow("busy") << int(Case::Busy) << "{dev}: busy, locked by PID {pid}"
                          << "{dev}：正被占用，由进程 {pid} 锁定";
    QTest::newRow("connection refused")
        << int(Case::Refused) << "{dev}: cannot reach 127.0.0.1 port {port}: Connection refused"
        << "{dev}：无法连接 127.0.0.1 的端口 {port}：连接被拒绝";
    QTest::newRow("host name not found")
        << int(Case::NameNotFound)
        << "{dev}: cannot reach corvane.invalid port 4001: Host not found"
        << "{dev}：无法连接 corvane.invalid 的端口 4001：找不到主机名";
}

// Each reason as a real line gives it.
void TestLinkWords::realReasons()
{
    QFETCH(int, what);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    QTemporaryDir folder;
    Pty pty;
    std::unique_ptr<DeviceLine> holder;
    QString device;
    QString port;
    switch (Case(what)) {
    case Case::Missing:
        device = folder.filePath(QStringLiteral("ttyUSB0"));
        break;
    case Case::Busy:
        device = pty.path();
        holder = lineFor(device);
        QVERIFY(holder->open(device, {}));
        break;
    case Case::Refused:
        port = QString::number(closedPort());
        device = QStringLiteral("tcp://127.0.0.1:") + port;
        break;
    case Case::NameNotFound:
        device = QStringLiteral("tcp://corvane.invalid:4001");
        break;
    }
    const std::unique_ptr<DeviceLine> line = lineFor(device);
    QSignalSpy failed(line.get(), &DeviceLine::openFailed);
    if (line->open(device, {}))
        QVERIFY(failed.wait(20000));
    QVERIFY(line->lastError());
    const LinkError &e = *line->lastError();
    const QString pid = QString::number(::getpid());
    for (QString *text : {&english, &chinese})
        text->replace(QStringLiteral("{dev}"), device)
            .replace(QStringLiteral("{pid}"), pid)
            .replace(QStringLiteral("{port}"), port);
    QCOMPARE(e.detail(), english);
    QCOMPARE(detailWords(e, corvane::english().text), english);
    QCOMPARE(detailWords(e, corvane::chinese().text), chinese);
    const QString own =
        withoutValues(reasonWords(e, corvane::chinese().text),
                      {QStringLiteral("127.0.0.1"), QStringLiteral("corvane.invalid")});
    QVERIFY2(!own.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(own));
}

void TestLinkWords::toldReasons_data()
{
    QTest::addColumn<LinkError>("error");
    QTest::addColumn<QString>("chinese"); // the reason; English is the error's why
    const QString tty = QStringLiteral("/dev/ttyUSB0");
    const NetworkAddress server{NetworkAddress::Protocol::RawTcp, QStringLiteral("10.0.0.7"), 4001};
    const auto denied = [&](AccessHint::Kind kind) {
        return permissionDenied(
            tty, QStringLiteral("Permission denied"),
            {kind, QStringLiteral("tech"), QStringLiteral("dialout"), QStringLiteral("root")});
    };
    QTest::newRow("permission: join the group")
        << denied(AccessHint::Kind::JoinGroup)
        << "没有权限（请把自己加入 dialout 组：sudo usermod -aG dialout tech，然后注销并重新登录）";
    QTest::newRow("permission: log in again")
        << denied(AccessHint::Kind::NewLogin)
        << "没有权限（tech 已在 dialout 组中，但本次登录早于加入该组：请注销并重新登录）";
    QTest::newRow("permission: the owner alone")
        << denied(AccessHint::Kind::OwnerOnly) << "没有权限（只有其所有者 root 能使用该设备）";
    QTest::newRow("permission: no hint") << denied(AccessHint::Kind::None) << "没有权限";
    QTest::newRow("busy, holder not known") << busyDevice(tty, 0) << "正被另一个程序占用";
    QTest::newRow("timed out") << noConnection(LinkError::Reason::NoSuchPort, server, 3)
                               << "3 秒内未能连接到 10.0.0.7 的端口 4001";
    QTest::newRow("another reason: the system's words")
        << LinkError{LinkError::Reason::Other, 1, tty, QStringLiteral("no valid line settings")}
        << "no valid line settings";
}

// Each reason told apart words as English as the error's own why, and in Chinese.
void TestLinkWords::toldReasons()
{
    QFETCH(LinkError, error);
    QFETCH(QString, chinese);
    QCOMPARE(reasonWords(error, english().text), error.why);
    QCOMPARE(errorWords(error, english().text), error.text());
    QCOMPARE(reasonWords(error, corvane::chinese().text), chinese);
}

QTEST_MAIN(TestLinkWords)
#include "tst_linkwords.moc"
