#include "app/frmmain.h"
#include "helpers.h"
#include "ptyfixture.h"
#include "sim/simulatedmodule.h"
#include "simwindow.h"

#include <QElapsedTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace corvane;
using namespace corvane::sim;

static QString hexText(const QByteArray &bytes)
{
    QString t;
    for (char c : bytes)
        t += QStringLiteral("%1 ").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
    return t;
}

class TestAcquisition : public QObject, public SimulatedWindow
{
    Q_OBJECT
private slots:
    void init() { SimulatedWindow::init(); }
    void cleanup() { SimulatedWindow::cleanup(); }
    void timers();
    void replies_data();
    void replies();
    void lateBytesNeverReachTheNextCheck();
    void stopBetweenRequestAndCheck();
    void disconnectWhilePolling();
    void refusals_data();
    void refusals();
    void addressZeroIsSent();
    void writeOnce();
    void writeOnceBroadcastUnanswered();
    void writeOnceRefusals_data();
    void writeOnceRefusals();
    void deviceLostWhilePolling();
    void receiveTextIsBounded_data();
    void receiveTextIsBounded();
    void writeOnceSendsBeforeThePause_data();
    void writeOnceSendsBeforeThePause();
    void shortReplyClearsOtherReadings();
    void readingsUseTheLocaleSeparator();
    void baudRate_data();
    void baudRate();
};

void TestAcquisition::timers()
{
    for (const Edition *e : {&english(), &chinese()}) {
        open(*e, false);
        const Controls &c = m_w->controls();
        QCOMPARE(m_w->acquisition().pollTimer().interval(), e == &english() ? 333 : 250);
        QCOMPARE(m_w->acquisition().checkTimer().interval(), 160);
        QCOMPARE(m_w->acquisition().pollTimer().timerType(), Qt::PreciseTimer);
        QCOMPARE(m_w->acquisition().checkTimer().timerType(), Qt::PreciseTimer);
        QVERIFY(!m_w->acquisition().checkTimer().isActive());
        QVERIFY(!m_w->acquisition().pollTimer().isActive());
        m_w.reset();
    }
}

void TestAcquisition::replies_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("good");
    QTest::addColumn<QStringList>("readings"); // what the displays show after the check

    const QStringList all{"12.34V", "1.50A", "25℃"};
    const QStringList none{"", "", ""};
    const struct {
        const char *name;
        Mode mode;
        bool goodEnglish, goodChinese;
    } rows[] = {
        {"one piece", Mode::Normal, true, true},
        {"pieces", Mode::Pieces, true, true},
        {"no reply", Mode::Silent, false, false},
        {"late", Mode::Late, false, false},
        {"other address", Mode::OtherAddress, false, false},
        {"exception", Mode::Exception, false, false},
        {"bad crc", Mode::BadCrc, false, false},
        {"20 bytes", Mode::Short20, false, false},
        {"22 bytes", Mode::Long22, true, false},
        {"23 bytes", Mode::Long23, false, false},
    };
    for (const auto &r : rows) {
        QTest::addRow("english/%s", r.name)
            << &english() << int(r.mode) << r.goodEnglish << (r.goodEnglish ? all : none);
        QTest::addRow("chinese/%s", r.name)
            << &chinese() << int(r.mode) << r.goodChinese << (r.goodChinese ? all : none);
    }
    QTest::newRow("english/7 bytes")
        << &english() << int(Mode::Short7) << true << QStringList{"12.34V", "", ""};
}

void TestAcquisition::replies()
{
    QFETCH(const Edition *, edition);
    QFETCH(int, mode);
    QFETCH(bool, good);
    QFETCH(QStringList, readings);
    m_sim->core().mode = Mode(mode);
    open(*edition);
    const Controls &c = m_w->controls();
    QSignalSpy requests(m_sim.get(), &SimulatedModule::requestReceived);
    c.Command_OK3->click();
    QCOMPARE(c.Command_OK3->text(), edition->text.stop.str());
    QVERIFY(requests.wait(1000));
    QCOMPARE(requests.first().first().toByteArray(), QByteArray::fromHex("010300000008440C"));
    QTRY_COMPARE(c.Text1_0->toPlainText(), QStringLiteral("01 03 00 00 00 08 44 0C "));
    const QString expected = (good ? edition->text.dataNormal : edition->text.dataError).str();
    QTRY_COMPARE(status(), expected);
    if (good) {
        QCOMPARE(c.Text2->toPlainText(), modbus::hexText(m_w->acquisition().received()));
        QVERIFY(c.Text2->toPlainText().startsWith(QStringLiteral("01 03 ")));
    } else {
        QCOMPARE(c.Text2->toPlainText(), QString());
    }
    QCOMPARE(displays(), readings);

    // Polling goes on: a second request follows one interval after the first.
    QVERIFY(requests.size() >= 2 || requests.wait(1000));
    QCOMPARE(c.Command_OK3->text(), edition->text.stop.str());
}

void TestAcquisition::lateBytesNeverReachTheNextCheck()
{
    m_sim->core().mode = Mode::Late;
    open();
    const Controls &c = m_w->controls();
    QSignalSpy requests(m_sim.get(), &SimulatedModule::requestReceived);
    QList<QString> statuses;
    connect(c.Message_Show, &TextBox::textChanged, this, [&] {
        if (!status().isEmpty())
            statuses << status();
    });
    c.Command_OK3->click();
    QTRY_VERIFY_WITH_TIMEOUT(statuses.size() >= 3, 3000);
    QCOMPARE(statuses, QList<QString>(statuses.size(), QStringLiteral("Data error！")));
    QVERIFY(c.Text2->toPlainText().isEmpty());
    QCOMPARE(displays(), (QStringList{"", "", ""}));
}

void TestAcquisition::stopBetweenRequestAndCheck()
{
    open();
    const Controls &c = m_w->controls();
    QSignalSpy requests(m_sim.get(), &SimulatedModule::requestReceived);
    c.Command_OK3->click();
    QVERIFY(requests.wait(1000));
    c.Command_OK3->click();
    QCOMPARE(c.Command_OK3->text(), QStringLiteral("Start"));
    QVERIFY(m_w->acquisition().checkTimer().isActive());
    QTRY_COMPARE(status(), QStringLiteral("Data is normal！"));
    QVERIFY(!c.Text2->toPlainText().isEmpty());
    // Acquisition no longer runs: the good reply leaves the displays alone.
    QCOMPARE(displays(), (QStringList{"", "", ""}));
    QTest::qWait(700);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(status(), QStringLiteral("Data is normal！"));
}

void TestAcquisition::disconnectWhilePolling()
{
    open();
    const Controls &c = m_w->controls();
    MessageBoxWatcher boxes;
    c.Command_OK3->click();
    QTRY_COMPARE(status(), QStringLiteral("Data is normal！"));
    c.Command1->click();
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("Please open the serial port！")});
    QCOMPARE(boxes.seen().first().title, QStringLiteral("Corvane"));
    QCOMPARE(c.Command_OK3->text(), QStringLiteral("Start"));
    QVERIFY(!m_w->acquisition().pollTimer().isActive());
    QVERIFY(c.Text1_0->toPlainText().isEmpty());
    QVERIFY(c.Text2->toPlainText().isEmpty());
    QVERIFY(status().isEmpty());
    // The readings of the last good reply stay.
    QCOMPARE(displays()[0], QStringLiteral("12.34V"));
}

void TestAcquisition::refusals_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("english/not connected") << &english() << false << "1"
                                           << "Please open the serial port！";
    QTest::newRow("chinese/not connected") << &chinese() << false << "1"
                                           << "请先打开串口！";
    QTest::newRow("english/empty address") << &english() << true << ""
                                           << "Module address is not set！";
    QTest::newRow("chinese/empty address") << &chinese() << true << ""
                                           << "模块地址未设置！";
    QTest::newRow("english/256") << &english() << true << "256"
                                 << "Module address is not set！";
    QTest::newRow("english/letters") << &english() << true << "abc"
                                     << "Module address is not set！";
}

void TestAcquisition::refusals()
{
    QFETCH(const Edition *, edition);
    QFETCH(bool, connected);
    QFETCH(QString, address);
    QFETCH(QString, message);
    open(*edition, connected);
    const Controls &c = m_w->controls();
    c.Combo_Addr[2]->setEditText(address);
    QSignalSpy requests(m_sim.get(), &SimulatedModule::requestReceived);
    MessageBoxWatcher boxes;
    QElapsedTimer clock;
    clock.start();
    c.Command_OK3->click();
    QVERIFY(boxes.seen().isEmpty()); // nothing before the first tick
    QTRY_COMPARE(boxes.texts(), QStringList{message});
    QVERIFY(clock.elapsed() >= edition->pollInterval.count() - 1);
    QCOMPARE(boxes.seen().first().icon, QMessageBox::NoIcon);
    QCOMPARE(c.Command_OK3->text(), edition->text.start.str());
    QVERIFY(!m_w->acquisition().pollTimer().isActive());
    QVERIFY(!m_w->acquisition().checkTimer().isActive());
    QVERIFY(c.Text1_0->toPlainText().isEmpty());
    QVERIFY(status().isEmpty());
    QCOMPARE(requests.size(), 0);
}

void TestAcquisition::addressZeroIsSent()
{
    open();
    const Controls &c = m_w->controls();
    c.Combo_Addr[2]->setEditText(QStringLiteral("0"));
    QSignalSpy requests(m_sim.get(), &SimulatedModule::requestReceived);
    c.Command_OK3->click();
    QVERIFY(requests.wait(1000));
    QCOMPARE(requests.first().first().toByteArray(), QByteArray::fromHex("00030000000845DD"));
    QTRY_COMPARE(status(), QStringLiteral("Data error！"));
    QCOMPARE(m_w->acquisition().lastPoll().check.cause, modbus::Cause::NoReply);
}

void TestAcquisition::writeOnce()
{
    open();
    const Controls &c = m_w->controls();
    c.Combo_Addr[0]->setEditText(QStringLiteral("2"));
    QSignalSpy requests(m_sim.get(), &SimulatedModule::requestReceived);
    const QByteArray request = QByteArray::fromHex("00060000000209DA");
    QElapsedTimer clock;
    clock.start();
    c.Command_OK1->click();
    QVERIFY(clock.elapsed() >= 100); // the pause after the write
    QCOMPARE(c.Text1_0->toPlainText(), QStringLiteral("00 06 00 00 00 02 09 DA "));
    QTRY_COMPARE(status(), QStringLiteral("Data is normal！"));
    QCOMPARE(c.Text2->toPlainText(), hexText(request));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().first().toByteArray(), request);
    QCOMPARE(m_sim->core().address, quint8(2));
    QCOMPARE(c.Combo_Addr[2]->currentText(), QStringLiteral("1")); // not changed
    QCOMPARE(displays(), (QStringList{"", "", ""}));

    // Twice in a row: two identical requests, each clearing the texts first.
    c.Command_OK1->click();
    QVERIFY(status().isEmpty());
    QVERIFY(c.Text2->toPlainText().isEmpty());
    QCOMPARE(c.Text1_0->toPlainText(), QStringLiteral("00 06 00 00 00 02 09 DA "));
    c.Command_OK1->click();
    QTRY_COMPARE(requests.size(), 3);
    QCOMPARE(requests.at(1).first().toByteArray(), request);
    QCOMPARE(requests.at(2).first().toByteArray(), request);
    QTRY_VERIFY(!m_w->acquisition().checkTimer().isActive());

    // The module now answers at its new address only.
    c.Combo_Addr[2]->setEditText(QStringLiteral("2"));
    c.Command_OK3->click();
    QTRY_COMPARE(c.Text1_0->toPlainText(), QStringLiteral("02 03 00 00 00 08 44 3F "));
    QTRY_COMPARE(status(), QStringLiteral("Data is normal！"));
}

void TestAcquisition::writeOnceBroadcastUnanswered()
{
    m_sim->core().answerBroadcast = false;
    open(chinese());
    const Controls &c = m_w->controls();
    c.Combo_Addr[0]->setEditText(QStringLiteral("0"));
    c.Command_OK1->click();
    QCOMPARE(c.Text1_0->toPlainText(), QStringLiteral("00 06 00 00 00 00 88 1B "));
    QTRY_COMPARE(status(), QStringLiteral("通讯数据错误！"));
    QCOMPARE(m_sim->core().address, quint8(0));
}

void TestAcquisition::writeOnceRefusals_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("not connected") << false << "2"
                                   << "Please open the serial port！";
    QTest::newRow("empty") << true << ""
                           << "Parameter error!";
    QTest::newRow("300") << true << "300"
                         << "Parameter error!";
    QTest::newRow("letters") << true << "x1"
                             << "Parameter error!";
}

void TestAcquisition::writeOnceRefusals()
{
    QFETCH(bool, connected);
    QFETCH(QString, address);
    QFETCH(QString, message);
    open(english(), connected);
    const Controls &c = m_w->controls();
    // Leftovers of an earlier request are cleared even when the click is refused.
    c.Text1_0->setPlainText(QStringLiteral("01 03 "));
    c.Text2->setPlainText(QStringLiteral("01 03 "));
    c.Message_Show->setPlainText(QStringLiteral("Data error！"));
    c.Combo_Addr[0]->setEditText(address);
    QSignalSpy requests(m_sim.get(), &SimulatedModule::requestReceived);
    MessageBoxWatcher boxes;
    c.Command_OK1->click();
    QCOMPARE(boxes.texts(), QStringList{message});
    QVERIFY(c.Text1_0->toPlainText().isEmpty());
    QVERIFY(c.Text2->toPlainText().isEmpty());
    QVERIFY(status().isEmpty());
    QVERIFY(!m_w->acquisition().checkTimer().isActive());
    QTest::qWait(50);
    QCOMPARE(requests.size(), 0);
}

void TestAcquisition::deviceLostWhilePolling()
{
    open();
    const Controls &c = m_w->controls();
    MessageBoxWatcher boxes;
    c.Command_OK3->click();
    QTRY_COMPARE(status(), QStringLiteral("Data is normal！"));
    m_sim->unplug();
    QTRY_COMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QVERIFY(!m_w->comm().PortOpen());
    QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("Please open the serial port！")});
    QCOMPARE(c.Command_OK3->text(), QStringLiteral("Start"));
}

void TestAcquisition::receiveTextIsBounded_data()
{
    QTest::addColumn<QList<int>>("pieces");
    QTest::newRow("one flood") << QList<int>{5000};
    QTest::newRow("a piece across the bound") << QList<int>{1000, 100};
}

void TestAcquisition::receiveTextIsBounded()
{
    QFETCH(QList<int>, pieces);
    open();
    QByteArray all;
    for (int n : pieces) {
        QByteArray piece;
        for (int i = 0; i < n; ++i)
            piece.append(char((all.size() + i) % 251));
        all += piece;
        m_sim->inject(piece);
        QTRY_COMPARE(m_w->acquisition().received().size(), std::min<qsizetype>(all.size(), 1024));
    }
    QTest::qWait(50);
    QCOMPARE(m_w->acquisition().received(), all.left(1024));
}

// The write leaves at the click; the pause after it holds the window, not the bytes.
void TestAcquisition::writeOnceSendsBeforeThePause_data()
{
    QTest::addColumn<QByteArray>("echo");
    QTest::addColumn<QString>("status");
    QTest::newRow("echo of the request")
        << QByteArray::fromHex("00060000000209DA") << QStringLiteral("Data is normal！");
    QTest::newRow("echo of another value")
        << QByteArray::fromHex("000600000003C81A") << QStringLiteral("Data error！");
    QTest::newRow("echo of another register")
        << QByteArray::fromHex("000600010002581A") << QStringLiteral("Data error！");
}

void TestAcquisition::writeOnceSendsBeforeThePause()
{
    QFETCH(QByteArray, echo);
    QFETCH(QString, status);
    Pty line;
    qputenv("CORVANE_COM1", line.path().toLocal8Bit());
    open();
    const Controls &c = m_w->controls();
    c.Combo_Addr[0]->setEditText(QStringLiteral("2"));

    using Clock = std::chrono::steady_clock;
    std::atomic<bool> stop{false};
    std::atomic<Clock::rep> firstByte{0};
    QByteArray got;
    std::thread far([&] {
        while (!stop && got.size() < 8) {
            const QByteArray bytes = line.read();
            if (!bytes.isEmpty() && got.isEmpty())
                firstByte = Clock::now().time_since_epoch().count();
            got += bytes;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const Clock::time_point clicked = Clock::now();
    c.Command_OK1->click();
    const auto returned = Clock::now() - clicked;
    stop = true;
    far.join();
    QVERIFY(returned >= std::chrono::milliseconds(100));
    QVERIFY(firstByte != 0);
    const auto wire = Clock::time_point(Clock::duration(firstByte.load())) - clicked;
    QVERIFY2(wire < std::chrono::milliseconds(30),
             qPrintable(QStringLiteral("first byte %1 ms after the click")
                            .arg(std::chrono::duration<double, std::milli>(wire).count())));
    QCOMPARE(got, QByteArray::fromHex("00060000000209DA"));

    line.write(echo);
    QTRY_COMPARE(this->status(), status);
}

void TestAcquisition::shortReplyClearsOtherReadings()
{
    open();
    const Controls &c = m_w->controls();
    c.Command_OK3->click();
    QTRY_COMPARE(displays(), (QStringList{"12.34V", "1.50A", "25℃"}));
    m_sim->core().mode = Mode::Short7;
    QTRY_COMPARE(displays(), (QStringList{"12.34V", "", ""}));
    QCOMPARE(status(), QStringLiteral("Data is normal！"));
}

void TestAcquisition::readingsUseTheLocaleSeparator()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    open();
    m_w->controls().Command_OK3->click();
    QTRY_COMPARE(displays(), (QStringList{"12,34V", "1,50A", "25℃"}));
    QLocale::setDefault(QLocale::system());
}

void TestAcquisition::baudRate_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("moduleBaud");
    QTest::addColumn<bool>("good");
    QTest::newRow("4800 to a 9600 module") << QByteArray("1\r\n4800\r\n") << 9600 << false;
    QTest::newRow("9600 to a 9600 module") << QByteArray("1\r\n9600\r\n") << 9600 << true;
    QTest::newRow("115200 to a 115200 module") << QByteArray("1\r\n115200\r\n") << 115200 << true;
}

void TestAcquisition::baudRate()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, moduleBaud);
    QFETCH(bool, good);
    m_dir->writeSettings(settings);
    m_sim->line.baud = moduleBaud;
    open();
    m_w->controls().Command_OK3->click();
    QTRY_COMPARE(m_w->controls().Text1_0->toPlainText(),
                 QStringLiteral("01 03 00 00 00 08 44 0C "));
    QTRY_COMPARE(status(),
                 good ? QStringLiteral("Data is normal！") : QStringLiteral("Data error！"));
    QCOMPARE(displays()[0], good ? QStringLiteral("12.34V") : QString());
}

QTEST_MAIN(TestAcquisition)
#include "tst_acquisition.moc"
