#include "app/frmmain.h"
#include "app/widgets.h"
#include "helpers.h"
#include "link/mscomm.h"
#include "link/portmap.h"
#include "ptyfixture.h"

#include <QtTest>
#include <ctime>
#include <memory>

using namespace corvane;

static double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class TestLink : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void portDevices_data();
    void portDevices();
    void lineSettings_data();
    void lineSettings();
    void openErrorNumbers_data();
    void openErrorNumbers();
    void componentBytesBothWays();
    void componentLosesDevice();
    void probe_data();
    void probe();
    void connectHandsOverSettings();
    void chineseCaptionsDriveConnect();
    void portList();
    void openFailsAfterProbe();
    void deviceLost();

private:
    std::unique_ptr<frmmain> window(const Edition &e = english());
    void click(QPushButton *b) { b->click(); }
    void choose(int index);

    std::unique_ptr<WorkDir> m_dir;
    std::unique_ptr<Pty> m_pty;
    frmmain *m_window = nullptr;
};

void TestLink::init()
{
    m_dir = std::make_unique<WorkDir>();
    m_dir->writeSettings("3\r\n9600\r\n");
    m_pty = std::make_unique<Pty>();
    for (int n = 1; n <= 9; ++n)
        qputenv(qPrintable(QStringLiteral("CORVANE_COM%1").arg(n)),
                QByteArray("/nonexistent/tty") + QByteArray::number(n));
    qputenv("CORVANE_COM3", m_pty->path().toLocal8Bit());
}

void TestLink::cleanup()
{
    m_pty.reset();
    m_dir.reset();
    verifyNoTopLevelWidgets();
}

std::unique_ptr<frmmain> TestLink::window(const Edition &e)
{
    auto w = std::make_unique<frmmain>(e);
    m_window = w.get();
    return w;
}

void TestLink::choose(int index)
{
    QComboBox *list = m_window->controls().Combo1;
    list->setCurrentIndex(index);
    emit list->activated(index);
}

void TestLink::portDevices_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("env"); // what CORVANE_COMn holds; null: unset
    QTest::addColumn<QString>("device");
    QTest::newRow("COM1 default") << 1 << QByteArray() << "/dev/ttyS0";
    QTest::newRow("COM9 default") << 9 << QByteArray() << "/dev/ttyS8";
    QTest::newRow("COM1 mapped") << 1 << QByteArray("/dev/ttyUSB0") << "/dev/ttyUSB0";
    QTest::newRow("empty mapping") << 4 << QByteArray("") << "/dev/ttyS3";
    QTest::newRow("port 0") << 0 << QByteArray() << "";
    QTest::newRow("port 10") << 10 << QByteArray("/dev/ttyUSB1") << "";
    QTest::newRow("negative") << -1 << QByteArray() << "";
}

void TestLink::portDevices()
{
    QFETCH(int, port);
    QFETCH(QByteArray, env);
    QFETCH(QString, device);
    const QByteArray name = "CORVANE_COM" + QByteArray::number(port);
    if (env.isNull())
        qunsetenv(name);
    else
        qputenv(name, env);
    QCOMPARE(portDevice(port), device);
}

void TestLink::lineSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("9600,N,8,1") << "9600,N,8,1" << true << 9600 << int(QSerialPort::NoParity) << 8
                                << 1;
    QTest::newRow("115200,E,7,2") << "115200,E,7,2" << true << 115200
                                  << int(QSerialPort::EvenParity) << 7 << 2;
    QTest::newRow("4800,O,5,1") << "4800,O,5,1" << true << 4800 << int(QSerialPort::OddParity) << 5
                                << 1;
    const char *bad[] = {"",
                         "9600",
                         "abc,N,8,1",
                         "0,N,8,1",
                         "-9600,N,8,1",
                         "9600,n,8,1",
                         "9600,X,8,1",
                         "9600,N,9,1",
                         "9600,N,4,1",
                         "9600,N,8,3",
                         " 9600,N,8,1",
                         "9600,N,8,1,",
                         "9600,N,88,1",
                         "+9600,N,8,1"};
    for (const char *b : bad)
        QTest::addRow("bad '%s'", b) << b << false << 0 << 0 << 0 << 0;
}

void TestLink::lineSettings()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    const std::optional<LineSettings> s = parseLineSettings(text);
    QCOMPARE(s.has_value(), ok);
    if (!s)
        return;
    QTEST(int(s->baud), "baud");
    QTEST(int(s->parity), "parity");
    QTEST(int(s->dataBits), "dataBits");
    QTEST(int(s->stopBits), "stopBits");
}

void TestLink::openErrorNumbers_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("mayAccess");
    QTest::addColumn<int>("number");
    QTest::newRow("missing") << int(QSerialPort::DeviceNotFoundError) << true << 8002;
    QTest::newRow("locked or busy") << int(QSerialPort::PermissionError) << true << 8005;
    QTest::newRow("refused") << int(QSerialPort::PermissionError) << false << 8010;
    QTest::newRow("open twice") << int(QSerialPort::OpenError) << true << 8005;
    QTest::newRow("unsupported") << int(QSerialPort::UnsupportedOperationError) << true << 8010;
}

void TestLink::openErrorNumbers()
{
    QFETCH(int, error);
    QFETCH(bool, mayAccess);
    QFETCH(int, number);
    QCOMPARE(MSComm::openErrorNumber(QSerialPort::SerialPortError(error), mayAccess), number);
}

void TestLink::componentBytesBothWays()
{
    MSComm comm;
    QVERIFY(comm.setCommPort(3));
    comm.setRThreshold(1);
    QVERIFY(comm.setPortOpen(true));
    QByteArray received;
    QList<int> codes;
    connect(&comm, &MSComm::OnComm, this, [&] {
        codes << comm.CommEvent();
        if (comm.CommEvent() == MSComm::comEvReceive)
            received += comm.Input();
    });

    const QByteArray request = QByteArray::fromHex("010300000008440c");
    QVERIFY(comm.Output(request));
    QCOMPARE(m_pty->readBytes(8), request);

    const QByteArray reply = QByteArray::fromHex("01031004d2009600190000000000000000000000060c");
    m_pty->write(reply.left(5));
    QTRY_COMPARE(received, reply.left(5));
    m_pty->write(reply.mid(5, 9));
    QTRY_COMPARE(received, reply.left(14));
    m_pty->write(reply.mid(14));
    QTRY_COMPARE(received, reply);
    QVERIFY(codes.contains(MSComm::comEvReceive));
    QVERIFY(comm.setPortOpen(false));
    QVERIFY(!comm.Output(request));
}

void TestLink::componentLosesDevice()
{
    MSComm comm;
    QVERIFY(comm.setCommPort(3));
    QVERIFY(comm.setPortOpen(true));
    QSignalSpy lost(&comm, &MSComm::deviceLost);
    m_pty->closeMaster();
    QVERIFY(lost.wait(2000));
    QVERIFY(!comm.PortOpen());
    const double before = cpuSeconds();
    QTest::qWait(1000);
    const double used = cpuSeconds() - before;
    QVERIFY2(used < 0.2, qPrintable(QStringLiteral("%1 s of CPU in a second").arg(used)));
    QCOMPARE(lost.count(), 1);
}

void TestLink::probe_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("holdElsewhere");
    QTest::addColumn<QString>("message"); // empty: connects
    QTest::newRow("good") << 3 << false << "";
    QTest::newRow("missing device") << 5 << false << "A serial port does not exist！";
    QTest::newRow("no entry") << 0 << false << "A serial port does not exist！";
    QTest::newRow("held by another open") << 3 << true << "A serial port has been opened！";
}

void TestLink::probe()
{
    QFETCH(int, port);
    QFETCH(bool, holdElsewhere);
    QFETCH(QString, message);
    QSerialPort other(m_pty->path());
    if (holdElsewhere)
        QVERIFY(other.open(QIODevice::ReadWrite));
    auto w = window();
    const Controls &c = w->controls();
    c.Combo1->setCurrentIndex(port - 1);
    MessageBoxWatcher boxes;
    click(c.Command1);
    if (message.isEmpty()) {
        QVERIFY(boxes.seen().isEmpty());
        QCOMPARE(c.Command1->text(), QStringLiteral("Disconnect"));
        QCOMPARE(c.Shape1->fillColor(), QColor(0, 255, 0));
        QCOMPARE(w->module1().Port_Flag, qint16(port));
        QVERIFY(w->comm().PortOpen());
        click(c.Command1);
        QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
        QVERIFY(!w->comm().PortOpen());
        return;
    }
    QCOMPARE(boxes.texts(), QStringList{message});
    QCOMPARE(boxes.seen().first().title, QStringLiteral("Corvane"));
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QCOMPARE(c.Shape1->fillColor(), QColor(0, 0, 0));
    QCOMPARE(w->module1().Port_Flag, qint16(0));
    QVERIFY(w->module1().Com_Settings.isEmpty());
    QVERIFY(!w->comm().PortOpen());
}

void TestLink::connectHandsOverSettings()
{
    m_dir->writeSettings("3\r\n4800\r\n");
    auto w = window();
    click(w->controls().Command1);
    QCOMPARE(w->module1().Parity_Char, QStringLiteral("N"));
    QCOMPARE(w->module1().Com_Settings, QStringLiteral("4800,N,8,1"));
    QCOMPARE(w->comm().Settings(), QStringLiteral("4800,N,8,1"));
    QVERIFY(w->comm().PortOpen());
    QCOMPARE(w->comm().device(), m_pty->path());
    QCOMPARE(w->controls().Combo1->itemData(2, Qt::ToolTipRole).toString(),
             QStringLiteral("Device: ") + m_pty->path());
}

void TestLink::chineseCaptionsDriveConnect()
{
    auto w = window(chinese());
    const Controls &c = w->controls();
    click(c.Command1);
    QCOMPARE(c.Command1->text(), QStringLiteral("关闭串口"));
    QCOMPARE(w->module1().Com_Settings, QStringLiteral("9600,N,8,1"));
    click(c.Command1);
    QCOMPARE(c.Command1->text(), QStringLiteral("打开串口"));
    QVERIFY(!w->comm().PortOpen());

    c.Combo1->setCurrentIndex(5);
    MessageBoxWatcher boxes;
    click(c.Command1);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("串口不存在！")});
}

void TestLink::portList()
{
    auto w = window();
    const Controls &c = w->controls();
    click(c.Command1);
    QVERIFY(w->comm().PortOpen());

    choose(2); // the same entry again
    QCOMPARE(c.Command1->text(), QStringLiteral("Disconnect"));
    QVERIFY(w->comm().PortOpen());
    QCOMPARE(w->module1().Com_Port, qint16(3));

    choose(6); // another one disconnects
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QCOMPARE(c.Shape1->fillColor(), QColor(0, 0, 0));
    QVERIFY(!w->comm().PortOpen());
    QCOMPARE(w->module1().Port_Flag, qint16(0));
    QCOMPARE(w->module1().Com_Port, qint16(7));

    choose(1); // while not connected only recorded
    QCOMPARE(w->module1().Com_Port, qint16(2));
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));

    // Connecting again probes from the start.
    choose(2);
    click(c.Command1);
    QVERIFY(w->comm().PortOpen());
}

void TestLink::openFailsAfterProbe()
{
    m_dir->writeSettings("3\r\nfast\r\n");
    auto w = window();
    const Controls &c = w->controls();
    MessageBoxWatcher boxes;
    click(c.Command1);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Other errors！")});
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QCOMPARE(c.Shape1->fillColor(), QColor(0, 0, 0));
    QCOMPARE(w->module1().Port_Flag, qint16(0));
    QVERIFY(!w->comm().PortOpen());
}

void TestLink::deviceLost()
{
    auto w = window();
    const Controls &c = w->controls();
    QSignalSpy lost(&w->comm(), &MSComm::deviceLost);
    click(c.Command1);
    QVERIFY(w->comm().PortOpen());
    m_pty->closeMaster();
    QTRY_COMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QCOMPARE(c.Shape1->fillColor(), QColor(0, 0, 0));
    QCOMPARE(w->module1().Port_Flag, qint16(0));
    QVERIFY(!w->comm().PortOpen());

    const double before = cpuSeconds();
    QTest::qWait(1000);
    const double used = cpuSeconds() - before;
    QVERIFY2(used < 0.2, qPrintable(QStringLiteral("%1 s of CPU in a second").arg(used)));
    QCOMPARE(lost.count(), 1);
}

QTEST_MAIN(TestLink)
#include "tst_link.moc"
