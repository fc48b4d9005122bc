// The serial line: the device a COM number names, the line settings, opening and its
// errors, bytes both ways, a trickling reply gathered, another reader, the device lost.
#include "app/frmmain.h"
#include "link/portline.h"
#include "link/portmap.h"
#include "link/serialline.h"
#include "portfixture.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QtTest>

using namespace corvane;

// Tests the serial line from its pure helpers up to a whole PortLine working in the event loop.
// The helpers turn a COM number into a device path, a settings text into LineSettings, and an open
// failure into an error number. The component tests open COM3, which leads to the pseudo-terminal
// m_pty, and play the far end by writing to or closing its master side. Bytes come back through
// bytesArrived, whose handler has to call take(), and only while the event loop runs, so results
// are waited for with QTRY macros or a signal spy.
class TestLink : public PortTest
{
    Q_OBJECT
private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }
    void portDevices_data();
    void portDevices();
    void lineSettings_data();
    void lineSettings();
    void openErrorDetail_data();
    void openErrorDetail();
    void spuriousReadError();
    void openErrorNumbers_data();
    void openErrorNumbers();
    void componentBytesBothWays();
    void componentGathersTricklingReply_data();
    void componentGathersTricklingReply();
    void componentLosesDevice();
};

void TestLink::portDevices_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("env"); // what CORVANE_COMn holds; null: unset
    QTest::addColumn<QString>("device");
    // With no mapping, COMn is /dev/ttyS(n-1): 1 gives ttyS0 and 9 gives ttyS8.
    QTest::newRow("COM1 default") << 1 << QByteArray() << "/dev/ttyS0";
    QTest::newRow("COM9 default") << 9 << QByteArray() << "/dev/ttyS8";
    QTest::newRow("COM1 mapped") << 1 << QByteArray("/dev/ttyUSB0") << "/dev/ttyUSB0";
    // A variable that is set but empty counts as no mapping, so COM4 falls back to /dev/ttyS3.
    QTest::newRow("empty mapping") << 4 << QByteArray("") << "/dev/ttyS3";
    QTest::newRow("port 0") << 0 << QByteArray() << "";
    // The range outranks the environment: port 10 has a mapping here and still names no device.
    QTest::newRow("port 10") << 10 << QByteArray("/dev/ttyUSB1") << "";
    QTest::newRow("negative") << -1 << QByteArray() << "";
}

void TestLink::portDevices()
{
    QFETCH(int, port);
    QFETCH(QByteArray, env);
    QFETCH(QString, device);
    const QByteArray name = "CORVANE_COM" + QByteArray::number(port);
    // isNull() and not isEmpty(): the empty mapping row must really set an empty variable, or it
    // would only repeat the default case.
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
    QTest::newRow("9600,N,8,1") << "9600,N,8,1" << true << 9600 << int(Parity::None) << 8 << 1;
    QTest::newRow("115200,E,7,2") << "115200,E,7,2" << true << 115200 << int(Parity::Even) << 7
                                  << 2;
    QTest::newRow("4800,O,5,1") << "4800,O,5,1" << true << 4800 << int(Parity::Odd) << 5 << 1;
    // Blanks around a field, as a settings file may leave after the baud text.
    QTest::newRow("trailing blank baud")
        << "9600 ,N,8,1" << true << 9600 << int(Parity::None) << 8 << 1;
    QTest::newRow("leading blank baud")
        << " 9600,N,8,1" << true << 9600 << int(Parity::None) << 8 << 1;
    QTest::newRow("tabs and blanks everywhere")
        << "\t19200 , E ,7 , 2\t" << true << 19200 << int(Parity::Even) << 7 << 2;
    QTest::newRow("trailing blank stop bits")
        << "4800,O,5,1 " << true << 4800 << int(Parity::Odd) << 5 << 1;
    // Blanks are dropped around a field but not inside one, so "9 600" and "8 8" fail, and a field
    // of blanks alone counts as empty. A lower-case parity, a plus sign and a comma after the
    // fourth field are refused too.
    const char *bad[] = {
        "",           "9600",         "abc,N,8,1",   "0,N,8,1",     "-9600,N,8,1", "9600,n,8,1",
        "9600,X,8,1", "9600,N,9,1",   "9600,N,4,1",  "9600,N,8,3",  "9 600,N,8,1", " ,N,8,1",
        "9600, ,8,1", "9600,N,8 8,1", "9600,N,8,1,", "9600,N,88,1", "+9600,N,8,1"};
    for (const char *b : bad)
        QTest::addRow("bad '%s'", b) << b << false << 0 << 0 << 0 << 0;
}

void TestLink::lineSettings()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    const std::optional<LineSettings> s = parseLineSettings(text);
    QCOMPARE(s.has_value(), ok);
    // A refused text has no settings to compare; the zeros in its row are placeholders that are
    // not read.
    if (!s)
        return;
    // QTEST compares with the row's column of that name and needs the same type, hence the casts
    // to int.
    QTEST(int(s->baud), "baud");
    QTEST(int(s->parity), "parity");
    QTEST(int(s->dataBits), "dataBits");
    QTEST(int(s->stopBits), "stopBits");
}

void TestLink::openErrorDetail_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("holdHere"); // another QSerialPort of this process has the device
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("detail"); // %1: the device, %2: this process's PID
    QTest::newRow("good") << 3 << false << 0 << "";
    QTest::newRow("missing device") << 5 << false << 8002 << "/nonexistent/tty5: no such device";
    QTest::newRow("held here") << 3 << true << 8005 << "%1: busy, locked by PID %2";
}

void TestLink::openErrorDetail()
{
    QFETCH(int, port);
    QFETCH(bool, holdHere);
    QFETCH(int, error);
    QFETCH(QString, detail);
    QSerialPort other(m_pty->path());
    // QSerialPort locks a device it opens, even against its own process, so the PID expected in
    // the detail is this test's own.
    if (holdHere)
        QVERIFY(other.open(QIODevice::ReadWrite));
    PortLine comm;
    // A failed open before leaves its detail until the next open.
    QVERIFY(!comm.open(0, {}));
    QCOMPARE(comm.lastError()->detail(), QStringLiteral("COM0: no such port"));
    // After the failure on COM0, a good open has to clear the old error: that row expects number 0
    // and an empty detail.
    QCOMPARE(comm.open(port, {}), error == 0);
    QCOMPARE(comm.lastError() ? frmmain::errorNumber(*comm.lastError()) : 0, error);
    QCOMPARE(
        comm.lastError() ? comm.lastError()->detail() : QString(),
        detail.replace(QStringLiteral("%1"), comm.device())
            .replace(QStringLiteral("%2"), QString::number(QCoreApplication::applicationPid())));
}

void TestLink::spuriousReadError()
{
    // A second reader of the device, served before the component, takes every byte.
    const int fd =
        ::open(QFile::encodeName(m_pty->path()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Opened directly and without blocking, this descriptor takes no part in QSerialPort's
    // locking, so comm can still open the same device.
    QVERIFY(fd >= 0);
    QByteArray stolen;
    // Held by pointer so that the notifier can be destroyed before its descriptor is closed
    // further down.
    auto thief = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(thief.get(), &QSocketNotifier::activated, this, [&] {
        char buf[256];
        ssize_t n;
        // Drains the device; on a non-blocking descriptor the loop ends with -1 once nothing is
        // left, so the event loop is not held up.
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            stolen.append(buf, int(n));
    });

    PortLine comm;
    QVERIFY(comm.open(3, {}));
    // The port inside the component, found through the object tree, so that its raw errors can be
    // counted beside the component's own signals.
    auto *serial = comm.findChild<QSerialPort *>();
    QVERIFY(serial);
    int errors = 0;
    connect(serial, &QSerialPort::errorOccurred, this, [&](QSerialPort::SerialPortError e) {
        // The signal can also carry NoError, as when an error is cleared, and that must not count
        // as a failed read.
        if (e != QSerialPort::NoError)
            ++errors;
    });
    QSignalSpy lost(&comm, &PortLine::deviceLost);
    QByteArray received;
    connect(&comm, &PortLine::bytesArrived, this, [&] { received += comm.take(); });

    int sent = 0;
    QTimer writer;
    // One byte every 20 ms makes 50 bytes last about a second, the span over which CPU time is
    // measured.
    writer.setInterval(std::chrono::milliseconds(20));
    connect(&writer, &QTimer::timeout, this, [&] {
        m_pty->write("x");
        ++sent;
    });
    writer.start();
    const double before = cpuSeconds();
    QTRY_VERIFY_WITH_TIMEOUT(sent >= 50, 5000);
    const double used = cpuSeconds() - before;
    writer.stop();
    // A component that kept waking for the same failed read would use close to the whole second;
    // 0.2 s leaves room for normal work.
    QVERIFY2(used < 0.2, qPrintable(QStringLiteral("%1 s of CPU in a second").arg(used)));
    // Each byte goes to just one of the two readers, so their shares add up to what was sent once
    // the last one is read.
    QTRY_COMPARE(stolen.size() + received.size(), sent);
    // Shows that the race took place; with no error at all, the checks below would pass without
    // testing anything.
    QVERIFY2(errors >= 1, "the component never read a byte that was taken");
    QVERIFY2(errors <= sent,
             qPrintable(QStringLiteral("%1 errors for %2 bytes").arg(errors).arg(sent)));
    QVERIFY(comm.isOpen());
    QCOMPARE(lost.count(), 0);

    // With the other reader gone the bytes come through again.
    thief.reset();
    ::close(fd);
    // The component may have won some of the bytes before, and they would spoil the comparison
    // with the reply.
    received.clear();
    const QByteArray reply = QByteArray::fromHex("01031004d2009600190000000000000000000000060c");
    m_pty->write(reply);
    QTRY_COMPARE(received, reply);

    // A real loss still closes the port, once.
    m_pty->closeMaster();
    QVERIFY(lost.wait(2000));
    QVERIFY(!comm.isOpen());
    // wait() returns false when its time runs out, which here means that no second signal
    // followed.
    QVERIFY(!lost.wait(200));
    QCOMPARE(lost.count(), 1);
}

void TestLink::openErrorNumbers_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("mayAccess");
    QTest::addColumn<int>("number");
    QTest::newRow("missing") << int(QSerialPort::DeviceNotFoundError) << true << 8002;
    // PermissionError alone does not decide the number: with access to the device it means
    // somebody holds it, 8005, and without access it is a refusal, 8010.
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
    QCOMPARE(frmmain::errorNumber(LinkError{
                 SerialLine::openFailure(QSerialPort::SerialPortError(error), mayAccess)}),
             number);
}

void TestLink::componentBytesBothWays()
{
    PortLine comm;
    QVERIFY(comm.open(3, {}));
    QByteArray received;
    int arrivals = 0;
    // How many signals a write causes depends on timing, so the test asks only for more than none
    // and compares the gathered bytes.
    connect(&comm, &PortLine::bytesArrived, this, [&] {
        ++arrivals;
        received += comm.take();
    });

    const QByteArray request = QByteArray::fromHex("010300000008440c");
    QVERIFY(comm.write(request));
    QCOMPARE(m_pty->readBytes(8), request);

    const QByteArray reply = QByteArray::fromHex("01031004d2009600190000000000000000000000060c");
    // With no reply length announced, each part has to come out by itself: 5 bytes, then 14 in
    // all, then the rest.
    m_pty->write(reply.left(5));
    QTRY_COMPARE(received, reply.left(5));
    m_pty->write(reply.mid(5, 9));
    QTRY_COMPARE(received, reply.left(14));
    m_pty->write(reply.mid(14));
    QTRY_COMPARE(received, reply);
    QVERIFY(arrivals > 0);
    comm.close();
    QVERIFY(!comm.write(request));
}

void TestLink::componentGathersTricklingReply_data()
{
    QTest::addColumn<int>("expected");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("gatherAfter"); // bytes written before takeAll(); -1: never
    QTest::addColumn<int>("mostEvents");
    const QByteArray reply = QByteArray::fromHex("01031004d2009600190000000000000000000000060c");
    QTest::newRow("the reply awaited") << 21 << reply << -1 << 4;
    // Five bytes where 21 are awaited: the count is not reached, so only the pause after the last
    // byte can end the reply.
    QTest::newRow("a shorter one") << 21 << QByteArray::fromHex("018302c0f1") << -1 << 3;
    QTest::newRow("two bytes only") << 21 << QByteArray::fromHex("0183") << -1 << 2;
    // Eight bytes with the check after three: the five that follow may each cause an event, which
    // leaves two for the time before the check.
    QTest::newRow("cut off by the check") << 21 << reply.left(8) << 3 << 7;
    // With nothing awaited nothing is gathered, so six bytes may cause six events.
    QTest::newRow("none awaited") << 0 << reply.left(6) << -1 << 6;
}

// A reply that comes a byte at a time is handed over in a few events, whole, soon after its
// last byte; what the check gathers early comes at once, and so does what comes after it.
void TestLink::componentGathersTricklingReply()
{
    QFETCH(int, expected);
    QFETCH(QByteArray, bytes);
    QFETCH(int, gatherAfter);
    QFETCH(int, mostEvents);
    PortLine comm;
    QVERIFY(comm.open(3, {}));
    const SerialLine *serial = comm.findChild<SerialLine *>();
    QVERIFY(serial);
    QByteArray received;
    int events = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 lastEvent = -1;
    connect(&comm, &PortLine::bytesArrived, this, [&] {
        ++events;
        received += comm.take();
        lastEvent = clock.elapsed();
    });
    comm.expectReply(expected);

    qint64 lastWrite = -1;
    for (int i = 0; i < bytes.size(); ++i) {
        if (i == gatherAfter) {
            // Waits until bytes are really held back; otherwise takeAll() would have nothing to
            // gather and the step would prove nothing.
            QTRY_COMPARE(serial->holding(), true);
            QVERIFY(received.size() < i);
            const int eventsBefore = events;
            received += comm.takeAll();
            QCOMPARE(received, bytes.left(i));
            QCOMPARE(events, eventsBefore); // taken, not signalled
        }
        m_pty->write(bytes.mid(i, 1));
        lastWrite = clock.elapsed();
        // qWait() also runs the event loop, so the component can read each byte before the next is
        // written.
        QTest::qWait(1); // about a byte's time at 9600 baud
    }
    QTRY_COMPARE(received, bytes);
    QVERIFY2(events <= mostEvents, qPrintable(QString::number(events)));
    QVERIFY(lastEvent >= lastWrite);
    // The pause that ends a short reply counts in these 40 ms, so a longer gathering time in the
    // component would show up here.
    QVERIFY2(lastEvent - lastWrite < 40, qPrintable(QString::number(lastEvent - lastWrite)));
    QVERIFY(!serial->holding());
}

void TestLink::componentLosesDevice()
{
    PortLine comm;
    QVERIFY(comm.open(3, {}));
    QSignalSpy lost(&comm, &PortLine::deviceLost);
    m_pty->closeMaster();
    QVERIFY(lost.wait(2000));
    QVERIFY(!comm.isOpen());
    // A hung-up terminal stays readable for good, so a notifier left on after the loss would spin;
    // an idle second shows that it does not.
    const double before = cpuSeconds();
    QTest::qWait(1000);
    const double used = cpuSeconds() - before;
    QVERIFY2(used < 0.2, qPrintable(QStringLiteral("%1 s of CPU in a second").arg(used)));
    QCOMPARE(lost.count(), 1);
}

QTEST_MAIN(TestLink)
#include "tst_link.moc"
