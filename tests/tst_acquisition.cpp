// The poll cycle: timers, requests, the reply check, early and late bytes, the address write.
#include "acquisition/diagnosis.h"
#include "app/frmmain.h"
#include "helpers.h"
#include "link/serialline.h"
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

// Gives each byte as two capital digits and a blank, so 00 06 becomes "00 06 " with the blank at
// the end, which is the form the window's text boxes are compared with. The cast to quint8 matters
// from 80 up: as a signed char, DA would be negative and print as a much longer number.
static QString hexText(const QByteArray &bytes)
{
    QString t;
    for (char c : bytes)
        t += QStringLiteral("%1 ").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
    return t;
}

// Lets the frames below be written as spaced pairs: "01 83 02" gives three bytes. The tests take
// slices of the result with left() and mid() to cut a reply into pieces.
static QByteArray hex(const char *spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// Replies to the read request of address 1, their CRCs from a separate bitwise CRC in
// python3; and the address write for 2 with its echo.
static const char *const kReply = "01 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 06 0C";
// A byte count of 02 means one register, 04 D2, so the whole frame is 3 + 2 + 2 = 7 bytes. Its CRC
// is right, which the tests below use to build replies of a wrong length that still pass a CRC
// over the whole.
static const char *const kReply7 = "01 03 02 04 D2 3A D9";
// Function 03 with its top bit set is 83, the Modbus form of an exception to a read; the byte
// after it is the exception code, 02.
static const char *const kException = "01 83 02 C0 F1";
// A write of value 2 to register 0, sent to address 0, the broadcast address. A sound answer to
// function 06 repeats the request byte for byte, so this one constant serves as both request and
// echo.
static const char *const kWrite2 = "00 06 00 00 00 02 09 DA";

namespace {

// The poll cycle on the fake line, its timers fired by hand at the fake clock's times.
struct Cycle {
    // The edition supplies the poll interval and the rule for a trailing byte; the address comes
    // from a function that answers "1" whatever the test does. The acquisition gets this object's
    // own line and clock, so tests of one Cycle share nothing with those of another.
    explicit Cycle(const Edition &edition = english())
        : acquisition(
              line, CycleRules{edition.pollInterval, edition.trailingByte},
              [] { return QStringLiteral("1"); }, &clock)
    {
        // Keeps a copy of each poll as it ends, oldest first. A poll ends later than its check,
        // when the next request goes out or finish() is called, so this list is usually one behind
        // the requests.
        QObject::connect(&acquisition, &Acquisition::pollEnded,
                         [this](const Poll &p) { ended.push_back(p); });
        acquisition.togglePolling(); // polling on; its timers never fire here
    }
    // A poll tick at the given time.
    void tick(qint64 at)
    {
        // The clock is moved before the call, here and in the methods below, because the
        // acquisition takes its times from it: the other order would stamp the event with the time
        // of the one before.
        clock.setMs(at);
        acquisition.tick();
    }
    void arrive(qint64 at, const QByteArray &bytes)
    {
        clock.setMs(at);
        line.arrive(bytes);
    }
    // Stands in for the check timer, which is due 160 ms after a request. The result refers to the
    // acquisition's last poll, which later bytes can still change, so a test that goes on with the
    // cycle takes a copy.
    const Poll &check(qint64 at)
    {
        clock.setMs(at);
        acquisition.check();
        return acquisition.lastPoll();
    }
    // Looks the cause up without adding it: a cause that has not occurred has no entry in the map
    // and counts as 0.
    int count(modbus::Cause c) const
    {
        const auto it = acquisition.counters().outcomes.find(c);
        return it == acquisition.counters().outcomes.end() ? 0 : it->second;
    }

    // The order of these members matters: the acquisition is built with the line and the address
    // of the clock, so both must be constructed before it and destroyed after it.
    FakeLine line;
    TestClock clock;
    Acquisition acquisition;
    std::vector<Poll> ended;
};

// One piece of a reply. The pieces of a row stand in order of time, since the tests set the fake
// clock to each in turn and it must not run backwards.
struct Arrival {
    int at; // ms after the request was handed over
    QByteArray bytes;
};

} // namespace

// Makes the list usable as a column of test data, which Qt Test stores and fetches through its
// meta-type.
Q_DECLARE_METATYPE(QList<Arrival>)

class TestAcquisition : public QObject, public SimulatedWindow
{
    Q_OBJECT
private slots:
    // Qt Test finds init() and cleanup() through the meta-object of this class and runs them
    // around each row of data. The functions of the plain base class are not slots, so without
    // these two wrappers no row would get a fresh simulated module.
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
    void writeOnceReplyTime_data();
    void writeOnceReplyTime();
    void shortReplyClearsOtherReadings();
    void readingsUseTheLocaleSeparator();
    void baudRate_data();
    void baudRate();
    void earlyBytesAnswerTheRequestBefore_data();
    void earlyBytesAnswerTheRequestBefore();
    void earliestAnswerAtTheLinesPace_data();
    void earliestAnswerAtTheLinesPace();
    void writeOnceWhilePolling_data();
    void writeOnceWhilePolling();
    void replyNames_data();
    void replyNames();
    void lateReplyWords_data();
    void lateReplyWords();
    void unsoundRepliesAreDataErrors_data();
    void unsoundRepliesAreDataErrors();
    void pollCutShortIsCounted_data();
    void pollCutShortIsCounted();
    void strayByteAfterAGoodReply();
    void heldBytesBelongToTheRequestBefore();
    void replyCutByTheNextRequest();
    void serialDevicesThatPace_data();
    void serialDevicesThatPace();
};

// The check comes 160 ms after a request and the next request 333 or 250 ms after it, so a poll is
// judged before the next one begins. The timers must be precise: Qt's default coarse kind may be 5
// % off, about 17 ms on 333.
void TestAcquisition::timers()
{
    for (const Edition *e : {&english(), &chinese()}) {
        // Opened without connecting, so that neither timer has a reason to run and both can be
        // tested as idle.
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

// Each mode of the simulated module runs in both editions. They differ in one row: a reply with
// one byte too many, 22 instead of 21, is good in the English edition and a data error in the
// Chinese one. Two bytes too many are an error in both.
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
    // A 7 byte reply holds one register, enough for the voltage alone: the status is good, and the
    // displays with no value in the reply are empty.
    QTest::newRow("english/7 bytes")
        << &english() << int(Mode::Short7) << true << QStringList{"12.34V", "", ""};
}

void TestAcquisition::replies()
{
    QFETCH(const Edition *, edition);
    QFETCH(int, mode);
    QFETCH(bool, good);
    QFETCH(QStringList, readings);
    // The module's behaviour is set before the window connects, so the first request already meets
    // it.
    m_sim->core().mode = Mode(mode);
    open(*edition);
    const Controls &c = m_w->controls();
    // The spy is made before the click, or a quick first request could be missed.
    QSignalSpy requests(m_sim.get(), &SimulatedModule::requestReceived);
    c.Command_OK3->click();
    QCOMPARE(c.Command_OK3->text(), edition->text.stop.str());
    QVERIFY(requests.wait(1000));
    // Address 01, function 03, from register 0000, 0008 registers, then the CRC with its low byte
    // first. Eight registers make the full reply 3 + 16 + 2 = 21 bytes.
    QCOMPARE(requests.first().first().toByteArray(), QByteArray::fromHex("010300000008440C"));
    QTRY_COMPARE(c.Text1_0->toPlainText(), QStringLiteral("01 03 00 00 00 08 44 0C "));
    const QString expected = (good ? edition->text.dataNormal : edition->text.dataError).str();
    QTRY_COMPARE(status(), expected);
    // The received bytes are shown for a good reply and withheld for a bad one, so an empty box
    // beside an error status is the expected result, not a sign that nothing came.
    if (good) {
        QCOMPARE(c.Text2->toPlainText(), modbus::hexText(m_w->acquisition().received()));
        QVERIFY(c.Text2->toPlainText().startsWith(QStringLiteral("01 03 ")));
    } else {
        QCOMPARE(c.Text2->toPlainText(), QString());
    }
    QCOMPARE(displays(), readings);

    // Polling goes on: a second request follows one interval after the first.
    QVERIFY(requests.size() >= 2 || requests.wait(1000));
    // A data error does not stop polling: the button still offers Stop in the rows whose reply was
    // bad.
    QCOMPARE(c.Command_OK3->text(), edition->text.stop.str());
}

void TestAcquisition::lateBytesNeverReachTheNextCheck()
{
    m_sim->core().mode = Mode::Late;
    open();
    const Controls &c = m_w->controls();
    QSignalSpy requests(m_sim.get(), &SimulatedModule::requestReceived);
    // Collects the statuses as they appear, because one look at the end could miss a wrong one in
    // between. Emptying the box also signals a change, so empty texts are left out.
    QList<QString> statuses;
    connect(c.Message_Show, &TextBox::textChanged, this, [&] {
        if (!status().isEmpty())
            statuses << status();
    });
    c.Command_OK3->click();
    // Polls begin at about 333, 666 and 999 ms, and the third is checked 160 ms later, near 1159
    // ms; the limit of 3000 leaves room for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(statuses.size() >= 3, 3000);
    // Compares with a list of the same length filled with the error text, so a single good status
    // among them fails: it would mean a late reply had been taken for the answer to the next
    // request.
    QCOMPARE(statuses, QList<QString>(statuses.size(), QStringLiteral("Data error！")));
    QVERIFY(c.Text2->toPlainText().isEmpty());
    QCOMPARE(displays(), (QStringList{"", "", ""}));
}

// Stop halts the poll timer but not the check already due. The request that is out still gets its
// verdict and its text, while its values stay off the displays.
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
    // 700 ms is more than two intervals of 333, so a poll timer left running would have sent at
    // least one more request by now.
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
    // Waited for, not compared at once: this is the message a poll tick gives when it finds no
    // open line, and that tick comes up to one interval after the disconnect.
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

// Addresses are one byte, so 256 is the first value too large. An empty field, letters and a
// number out of range get the same message; 0 is accepted and has a test of its own below.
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
    // Combo_Addr[2] holds the address that polls are sent to. Combo_Addr[0], used in the tests of
    // the address write, holds the new address to give out.
    c.Combo_Addr[2]->setEditText(address);
    QSignalSpy requests(m_sim.get(), &SimulatedModule::requestReceived);
    MessageBoxWatcher boxes;
    QElapsedTimer clock;
    clock.start();
    // The click only starts the poll timer; the conditions are looked at in the first tick. That
    // is why no box may be there straight after it, and why the button must go back to Start on
    // its own once the tick has refused.
    c.Command_OK3->click();
    QVERIFY(boxes.seen().isEmpty()); // nothing before the first tick
    QTRY_COMPARE(boxes.texts(), QStringList{message});
    // elapsed() gives whole milliseconds, so one is allowed for rounding: a tick after 333 ms may
    // read as 332.
    QVERIFY(clock.elapsed() >= edition->pollInterval.count() - 1);
    QCOMPARE(boxes.seen().first().icon, QMessageBox::NoIcon);
    QCOMPARE(c.Command_OK3->text(), edition->text.start.str());
    QVERIFY(!m_w->acquisition().pollTimer().isActive());
    QVERIFY(!m_w->acquisition().checkTimer().isActive());
    QVERIFY(c.Text1_0->toPlainText().isEmpty());
    QVERIFY(status().isEmpty());
    QCOMPARE(requests.size(), 0);
}

// 0 is in range for a poll, though it is the broadcast address and the simulated module does not
// answer a read sent to it. So the request goes out and the check ends in NoReply, unlike the
// refusals above, where nothing is sent.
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

// The write goes to the broadcast address, so it needs no knowledge of the module's present one:
// the module at 1 takes address 2 and echoes the request. Only the module changes; polls keep the
// old address until Combo_Addr[2] is set.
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
    // Compared without waiting, since the request text is filled in before the click returns. The
    // status is waited for, because the check runs from its timer after that.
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
    // Valid only straight after the click: the texts of the first write are gone and the check of
    // the second cannot have run yet, as the event loop has not been entered since the pause.
    QVERIFY(status().isEmpty());
    QVERIFY(c.Text2->toPlainText().isEmpty());
    QCOMPARE(c.Text1_0->toPlainText(), QStringLiteral("00 06 00 00 00 02 09 DA "));
    c.Command_OK1->click();
    QTRY_COMPARE(requests.size(), 3);
    QCOMPARE(requests.at(1).first().toByteArray(), request);
    QCOMPARE(requests.at(2).first().toByteArray(), request);
    // The last write's check must be over before polling starts, or its verdict could be taken for
    // that of the first poll.
    QTRY_VERIFY(!m_w->acquisition().checkTimer().isActive());

    // The module now answers at its new address only.
    c.Combo_Addr[2]->setEditText(QStringLiteral("2"));
    c.Command_OK3->click();
    QTRY_COMPARE(c.Text1_0->toPlainText(), QStringLiteral("02 03 00 00 00 08 44 3F "));
    QTRY_COMPARE(status(), QStringLiteral("Data is normal！"));
}

// The module obeys the broadcast but keeps silent, as Modbus allows. With no echo the check
// reports a data error, yet the last line shows that the write took effect: this status says
// nothing about whether the address changed.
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

// The address write has its own wording for a bad address, "Parameter error!", where polling says
// that the address is not set. The message for a closed port is the same in both.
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
    // Unlike polling, a write is refused within the click itself, so the box can be compared at
    // once and without waiting for a tick.
    c.Command_OK1->click();
    QCOMPARE(boxes.texts(), QStringList{message});
    QVERIFY(c.Text1_0->toPlainText().isEmpty());
    QVERIFY(c.Text2->toPlainText().isEmpty());
    QVERIFY(status().isEmpty());
    QVERIFY(!m_w->acquisition().checkTimer().isActive());
    // Runs the event loop for a moment, so that a request sent in spite of the refusal would reach
    // the module and be counted.
    QTest::qWait(50);
    QCOMPARE(requests.size(), 0);
}

// Nobody clicks Disconnect here. The window has to notice by itself that the device is gone and
// close the line; polling then ends as in disconnectWhilePolling(), with the message and the
// button back at Start.
void TestAcquisition::deviceLostWhilePolling()
{
    open();
    const Controls &c = m_w->controls();
    MessageBoxWatcher boxes;
    c.Command_OK3->click();
    QTRY_COMPARE(status(), QStringLiteral("Data is normal！"));
    m_sim->unplug();
    QTRY_COMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QVERIFY(!m_w->line().isOpen());
    QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("Please open the serial port！")});
    QCOMPARE(c.Command_OK3->text(), QStringLiteral("Start"));
}

// At most 1024 received bytes are kept. The first row passes that in one go; in the second, 1000
// bytes fit and just 24 of the next 100 are taken, which tests the cut inside a piece.
void TestAcquisition::receiveTextIsBounded_data()
{
    QTest::addColumn<QList<int>>("pieces");
    QTest::newRow("one flood") << QList<int>{5000};
    QTest::newRow("a piece across the bound") << QList<int>{1000, 100};
}

void TestAcquisition::receiveTextIsBounded()
{
    QFETCH(QList<int>, pieces);
    // No polling is started: bytes that come without a request are collected too, so the bound has
    // to hold for them.
    open();
    QByteArray all;
    for (int n : pieces) {
        QByteArray piece;
        // The pattern runs on from piece to piece and repeats after 251 bytes, which does not
        // divide 1024: a lost, doubled or shifted stretch would therefore show in the comparison.
        // The second piece of the second row begins with 1000 % 251 = 247.
        for (int i = 0; i < n; ++i)
            piece.append(char((all.size() + i) % 251));
        all += piece;
        m_sim->inject(piece);
        QTRY_COMPARE(m_w->acquisition().received().size(), std::min<qsizetype>(all.size(), 1024));
    }
    // Gives bytes still under way the time to arrive, so that a buffer growing past the bound
    // later is caught as well.
    QTest::qWait(50);
    // The first 1024 bytes are the ones kept; what comes after them is dropped.
    QCOMPARE(m_w->acquisition().received(), all.left(1024));
}

// The write leaves at the click; the pause after it holds the window, not the bytes.
void TestAcquisition::writeOnceSendsBeforeThePause_data()
{
    // The echo must repeat the request in full. The two bad rows are sound frames for the same
    // function, but one carries the value 3 instead of 2 and the other names register 1 instead of
    // 0.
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
    // COM1 stands for the path in this variable, so it must be set before the window opens the
    // port. From here on this test plays the module itself and the simulated one is not used.
    qputenv("CORVANE_COM1", line.path().toLocal8Bit());
    open();
    const Controls &c = m_w->controls();
    c.Combo_Addr[0]->setEditText(QStringLiteral("2"));

    using Clock = std::chrono::steady_clock;
    std::atomic<bool> stop{false};
    // The steady clock's count when the first byte was seen; 0 means none yet. It is atomic
    // because the other thread writes it.
    std::atomic<Clock::rep> firstByte{0};
    QByteArray got;
    // The far end needs a thread of its own: the click blocks this one for the whole pause, and
    // only a reader running meanwhile can tell when the bytes left.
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
    // `got` is an ordinary byte array filled by the other thread, so it may be read only after the
    // join. `stop` is set first, or the thread would loop for ever if fewer than 8 bytes came.
    far.join();
    QVERIFY(returned >= std::chrono::milliseconds(100));
    QVERIFY(firstByte != 0);
    const auto wire = Clock::time_point(Clock::duration(firstByte.load())) - clicked;
    // 30 ms is far below the pause of 100, so a write that left only after the pause fails here,
    // while a busy machine still has some slack.
    QVERIFY2(wire < std::chrono::milliseconds(30),
             qPrintable(QStringLiteral("first byte %1 ms after the click")
                            .arg(std::chrono::duration<double, std::milli>(wire).count())));
    QCOMPARE(got, QByteArray::fromHex("00060000000209DA"));

    line.write(echo);
    // The column fetched above is also named status and hides the fixture's function, hence
    // `this->`.
    QTRY_COMPARE(this->status(), status);
}

void TestAcquisition::writeOnceReplyTime_data()
{
    QTest::addColumn<int>("after"); // ms from the request to the echo
    QTest::newRow("echo after 10 ms") << 10;
    QTest::newRow("echo after 40 ms") << 40;
}

// The pause after the write holds the thread, and the echo that came during it is read
// after it: its time is still when it came, not the pause's 100 ms.
void TestAcquisition::writeOnceReplyTime()
{
    QFETCH(int, after);
    Pty line;
    qputenv("CORVANE_COM1", line.path().toLocal8Bit());
    open();
    const Controls &c = m_w->controls();
    c.Combo_Addr[0]->setEditText(QStringLiteral("2"));
    const QByteArray echo = QByteArray::fromHex("00060000000209DA");
    std::atomic<bool> stop{false};
    // Waits for the whole request, then for the row's delay, and then writes the echo. Both delays
    // are shorter than the pause of 100 ms, so the echo arrives while the window's thread is still
    // held in the click.
    std::thread far([&] {
        QByteArray got;
        while (!stop && got.size() < 8) {
            got += line.read();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(after));
        line.write(echo);
    });
    c.Command_OK1->click();
    stop = true;
    far.join();
    QTRY_COMPARE(status(), QStringLiteral("Data is normal！"));
    const Poll &poll = m_w->acquisition().lastPoll();
    QVERIFY(poll.firstByte && poll.lastByte);
    // For an echo after 40 ms the time must lie from 40 to 64. The upper limit allows for thread
    // scheduling and still keeps well clear of 100, the value it would have if it were taken when
    // the bytes are read.
    QVERIFY2(*poll.firstByte >= after && *poll.firstByte < after + 25,
             qPrintable(QString::number(*poll.firstByte)));
    // The echo was written in one piece, so its first and last byte share one time, and the single
    // argument below fills both places of the text.
    QCOMPARE(*poll.lastByte, *poll.firstByte);
    QCOMPARE(causeText(poll, english().text),
             QStringLiteral("Reply in %1 ms (first byte), %1 ms (last byte)").arg(*poll.firstByte));
}

// A full reply fills the three displays first. The short one that follows carries the voltage
// alone, and the current and temperature must go empty: left standing, they would look like fresh
// values beside a good status.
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

// The same readings as elsewhere, written with the decimal comma of the default locale. The
// temperature has no decimals and stays as it is.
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
    // The port number and the baud rate are the two lines of the settings, written before the
    // window opens so that it starts with them.
    m_dir->writeSettings(settings);
    m_sim->line.baud = moduleBaud;
    open();
    m_w->controls().Command_OK3->click();
    // The request text shows what was handed to the line, so it is the same whether or not the
    // module can read it. A wrong rate shows only in the status and the empty display.
    QTRY_COMPARE(m_w->controls().Text1_0->toPlainText(),
                 QStringLiteral("01 03 00 00 00 08 44 0C "));
    QTRY_COMPARE(status(),
                 good ? QStringLiteral("Data is normal！") : QStringLiteral("Data error！"));
    QCOMPARE(displays()[0], good ? QStringLiteral("12.34V") : QString());
}

// A request whose reply begins before the request could have reached the module: the reply
// is the one before's, late. Request 1 goes out at 1000 and has no reply, request 2 at 1333.
void TestAcquisition::earlyBytesAnswerTheRequestBefore_data()
{
    // Late replies are timed from request 1. Bytes 5 ms after request 2 came 333 + 5 = 338 ms
    // after request 1 was handed over; on a paced line its 8.3 ms on the wire are taken off, told
    // as 330. A reply may begin at 8.3 + 3.6 = 11.9 ms at the earliest for 9600 baud, which is why
    // 11 is late and 12 is good.
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<bool>("paced");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QList<Arrival>>("arrivals"); // for request 2
    QTest::addColumn<QString>("cause");

    const QByteArray reply = hex(kReply);
    const QList<Arrival> at5{{5, reply}};
    // Three pieces of 7 bytes. Only the first comes before an answer was possible, but it decides
    // for the whole reply: the pieces at 12 and 20 ms are counted with it, giving 21 late bytes.
    const QList<Arrival> pieces{{5, reply.left(7)}, {12, reply.mid(7, 7)}, {20, reply.mid(14)}};
    // 8 bytes take 8.3 ms at 9600 baud, 16.7 at 4800 and 0.7 at 115200; the module keeps
    // 3.6 ms of silence after them at 9600, 1.75 ms at 115200, before it may answer.
    QTest::newRow("9600, 5 ms") << &english() << true << 9600 << at5
                                << "Late reply: 21 bytes after 330 ms";
    QTest::newRow("9600, 5 ms, chinese")
        << &chinese() << true << 9600 << at5 << "应答过晚：330 毫秒后才收到 21 字节";
    QTest::newRow("9600, in pieces from 5 ms")
        << &english() << true << 9600 << pieces << "Late reply: 21 bytes after 330 ms";
    QTest::newRow("9600, at the request's end")
        << &english() << true << 9600 << QList<Arrival>{{8, reply}}
        << "Late reply: 21 bytes after 333 ms";
    QTest::newRow("9600, within the silence")
        << &english() << true << 9600 << QList<Arrival>{{11, reply}}
        << "Late reply: 21 bytes after 336 ms";
    QTest::newRow("9600, after the silence")
        << &english() << true << 9600 << QList<Arrival>{{12, reply}}
        << "Reply in 4 ms (first byte), 4 ms (last byte)";
    QTest::newRow("9600, 20 ms") << &english() << true << 9600 << QList<Arrival>{{20, reply}}
                                 << "Reply in 12 ms (first byte), 12 ms (last byte)";
    // 12 ms would do at 9600, but at 4800 the request alone takes 16.7 ms. The time told is 345 ms
    // less that, 329.
    QTest::newRow("4800, 12 ms") << &english() << true << 4800 << QList<Arrival>{{12, reply}}
                                 << "Late reply: 21 bytes after 329 ms";
    // At 115200 the earliest answer is at 0.7 + 1.75 = 2.45 ms, so 1 ms is late and the 3 ms of
    // the next row is good.
    QTest::newRow("115200, 1 ms") << &english() << true << 115200 << QList<Arrival>{{1, reply}}
                                  << "Late reply: 21 bytes after 334 ms";
    QTest::newRow("115200, 3 ms") << &english() << true << 115200 << QList<Arrival>{{3, reply}}
                                  << "Reply in 3 ms (first byte), 3 ms (last byte)";
    // A pseudo-terminal carries the request at once, but the module behind it keeps the
    // line's times.
    QTest::newRow("unpaced, 1 ms") << &english() << false << 9600 << QList<Arrival>{{1, reply}}
                                   << "Late reply: 21 bytes after 334 ms";
    // Nothing is taken off for the wire on an unpaced line: 333 + 5 = 338, where the paced row
    // with the same pieces says 330.
    QTest::newRow("unpaced, in pieces from 5 ms")
        << &english() << false << 9600 << pieces << "Late reply: 21 bytes after 338 ms";
    QTest::newRow("unpaced, in pieces from 12 ms")
        << &english() << false << 9600
        << QList<Arrival>{{12, reply.left(7)}, {15, reply.mid(7, 7)}, {20, reply.mid(14)}}
        << "Reply in 12 ms (first byte), 20 ms (last byte)";
}

void TestAcquisition::earlyBytesAnswerTheRequestBefore()
{
    QFETCH(const Edition *, edition);
    QFETCH(bool, paced);
    QFETCH(int, baud);
    QFETCH(QList<Arrival>, arrivals);
    QFETCH(QString, cause);
    Cycle cycle(*edition);
    cycle.line.paced = paced;
    cycle.line.baud = baud;
    QSignalSpy late(&cycle.acquisition, &Acquisition::lateReply);
    cycle.tick(1000);
    // Request 1 must end its check with no reply at all; that leaves it open to a late one, which
    // is what the bytes after request 2 are then taken for.
    QCOMPARE(cycle.check(1160).check.cause, modbus::Cause::NoReply);
    cycle.tick(1333);
    for (const Arrival &a : arrivals)
        cycle.arrive(1333 + a.at, a.bytes);
    const Poll poll = cycle.check(1493);
    QCOMPARE(causeText(poll, edition->text), cause);
    const bool good = cause.startsWith(QLatin1String("Reply in"));
    QCOMPARE(poll.check.good(), good);
    QCOMPARE(poll.decoded, good);
    // The second poll itself is counted as late, and its bytes are not decoded although they form
    // a sound reply: the values would belong to the wrong request.
    QCOMPARE(cycle.count(modbus::Cause::Good), good ? 1 : 0);
    QCOMPARE(cycle.count(modbus::Cause::Late), good ? 0 : 1);
    QCOMPARE(cycle.acquisition.counters().requests, 2);

    // More of it after the check: still the one late reply, counted once.
    cycle.arrive(1500, hex("00"));
    // The extra byte adds to the late bytes of a poll already late, without a second count or
    // signal. After a good reply it changes nothing.
    QCOMPARE(cycle.count(modbus::Cause::Late), good ? 0 : 1);
    QCOMPARE(late.size(), good ? 0 : 1);
    cycle.tick(1666);
    // The third request ends the second poll, so its final state can be read only now: 21 + 1 = 22
    // late bytes.
    QCOMPARE(cycle.ended.size(), size_t(2));
    QCOMPARE(cycle.ended.back().cause(), good ? modbus::Cause::Good : modbus::Cause::Late);
    if (!good)
        QCOMPARE(cycle.ended.back().lateBytes, 22);
}

void TestAcquisition::earliestAnswerAtTheLinesPace_data()
{
    QTest::addColumn<int>("paceBaud"); // 0: the line's own
    QTest::addColumn<int>("paceBits");
    QTest::addColumn<int>("heldMs"); // the request held back before it leaves
    QTest::addColumn<int>("at");     // ms after the hand-over
    QTest::addColumn<bool>("good");
    // A raw server's module may run at any rate: at 4 Mbaud, 8 characters of 7 bits and the
    // fixed 1.75 ms of silence, 1.764 ms.
    QTest::newRow("any rate, 1 ms") << 4000000 << 7 << 0 << 1 << false;
    QTest::newRow("any rate, 2 ms") << 4000000 << 7 << 0 << 2 << true;
    // With 0 the fake line keeps its own pace and the column of bits is not used.
    QTest::newRow("the line's 9600, 2 ms") << 0 << 10 << 0 << 2 << false;
    QTest::newRow("the line's 9600, 12 ms") << 0 << 10 << 0 << 12 << true;
    // 8E1: 11 bits a character, 9.2 ms on the wire and 4.0 of silence.
    QTest::newRow("9600 8E1, 12 ms") << 9600 << 11 << 0 << 12 << false;
    // 9.2 + 4.0 = 13.2 ms is the earliest answer here, so 12 ms, good with 10 bits a character, is
    // late, and 14 ms is good.
    QTest::newRow("9600 8E1, 14 ms") << 9600 << 11 << 0 << 14 << true;
    // Held 10 ms for the line's silent interval: no answer before it left.
    QTest::newRow("any rate, held 10 ms, 11 ms") << 4000000 << 7 << 10 << 11 << false;
    // The earliest answer moves with the request: 10 + 1.764 = 11.764 ms after the hand-over,
    // between the 11 ms of the row above and the 12 of this one.
    QTest::newRow("any rate, held 10 ms, 12 ms") << 4000000 << 7 << 10 << 12 << true;
}

// The window's rule for a reply that begins before an answer to its request could have: the
// line's pace, or the fastest a raw server may run at, from when the request leaves.
void TestAcquisition::earliestAnswerAtTheLinesPace()
{
    QFETCH(int, paceBaud);
    QFETCH(int, paceBits);
    QFETCH(int, heldMs);
    QFETCH(int, at);
    QFETCH(bool, good);
    Cycle cycle;
    if (paceBaud > 0)
        cycle.line.pace = Line::Pace{paceBaud, paceBits};
    // The line takes the delay in nanoseconds. It is set before the first tick, so both requests
    // are held back alike.
    cycle.line.delayNs = qint64(heldMs) * 1000000;
    cycle.tick(1000);
    QCOMPARE(cycle.check(1160).check.cause, modbus::Cause::NoReply);
    cycle.tick(1333);
    cycle.arrive(1333 + at, hex(kReply));
    const Poll poll = cycle.check(1493);
    QCOMPARE(poll.check.good(), good);
    // The same sound frame is sent in each row; its time alone decides between good and late.
    QCOMPARE(poll.cause(), good ? modbus::Cause::Good : modbus::Cause::Late);
    QCOMPARE(poll.decoded, good);
}

// Write Once clicked after a request that has had no reply, on a pseudo-terminal: what
// answers the earlier request belongs to it, not to the write. The earlier request goes out
// at 1000: a poll's read, and the click comes at 1005; or Write Once for address 3, and the
// click comes at 1105, after its pause.
void TestAcquisition::writeOnceWhilePolling_data()
{
    // With a read first, the click is at 1005 and its pause ends at 1105, so bytes at 1106 come
    // 106 ms after the read and 101 after the write. With a write first, the click is at 1105, and
    // bytes at 1210 come 210 ms after the first write and 105 after the second. The time in the
    // expected text thus shows which request the bytes were given to.
    QTest::addColumn<bool>("afterWrite");
    QTest::addColumn<QList<Arrival>>("arrivals"); // ms after the earlier request went out
    QTest::addColumn<QString>("cause");
    const QByteArray reply = hex(kReply), echo = hex(kWrite2);
    // The 100 ms pause after the write holds the window: bytes are read after it.
    QTest::newRow("the read's reply, then the echo")
        << false << QList<Arrival>{{106, reply}, {108, echo}}
        << "Late reply: 29 bytes after 106 ms";
    QTest::newRow("the read's reply alone")
        << false << QList<Arrival>{{106, reply}} << "Late reply: 21 bytes after 106 ms";
    // The late bytes include the echo that follows in the same piece: 7 + 8 = 15. The write is
    // then not good, even though its own echo is among them.
    QTest::newRow("the read's 7 bytes, then the echo")
        << false << QList<Arrival>{{106, hex(kReply7) + echo}}
        << "Late reply: 15 bytes after 106 ms";
    // Function byte 83 names a read, so this exception cannot be the write's answer: 5 + 8 = 13
    // late bytes.
    QTest::newRow("an exception to the read, then the echo")
        << false << QList<Arrival>{{106, hex(kException) + echo}}
        << "Late reply: 13 bytes after 106 ms";
    QTest::newRow("the echo alone") << false << QList<Arrival>{{106, echo}}
                                    << "Reply in 101 ms (first byte), 101 ms (last byte)";
    // The read had its full reply at 3 ms, so no more is owed to it, and the echo is judged on its
    // own as the answer to the write.
    QTest::newRow("the read answered before the click")
        << false << QList<Arrival>{{3, reply}, {106, echo}}
        << "Reply in 101 ms (first byte), 101 ms (last byte)";
    // The 10 bytes before the click stay with the read's poll. The other 11 and the 8 of the echo
    // come after it and make the 19 late ones.
    QTest::newRow("the read's reply, cut by the click, then the echo")
        << false << QList<Arrival>{{3, reply.left(10)}, {106, reply.mid(10) + echo}}
        << "Late reply: 19 bytes after 106 ms";
    QTest::newRow("the read's exception, cut by the click, then the echo")
        << false
        << QList<Arrival>{{3, hex(kException).left(2)}, {106, hex(kException).mid(2) + echo}}
        << "Late reply: 11 bytes after 106 ms";
    QTest::newRow("an exception to the read before the click, then the echo")
        << false << QList<Arrival>{{3, hex(kException)}, {106, echo}}
        << "Reply in 101 ms (first byte), 101 ms (last byte)";
    // Two bytes that are no beginning of a reply to the read stay behind with its poll and do not
    // spoil the echo.
    QTest::newRow("noise before the click, then the echo")
        << false << QList<Arrival>{{3, hex("FF FF")}, {106, echo}}
        << "Reply in 101 ms (first byte), 101 ms (last byte)";
    // A read that had its reply has no late one.
    QTest::newRow("the read answered before the click, and again")
        << false << QList<Arrival>{{3, reply}, {106, reply + echo}} << "CRC error";
    // Both writes have the same address, function and register; the value 3 in the echo is what
    // ties it to the first.
    QTest::newRow("the first write's echo")
        << true << QList<Arrival>{{210, hex("00 06 00 00 00 03 C8 1A")}}
        << "Late reply: 8 bytes after 210 ms";
    QTest::newRow("the second write's echo") << true << QList<Arrival>{{210, echo}}
                                             << "Reply in 105 ms (first byte), 105 ms (last byte)";
    // Either write's: the exception is told as it is.
    QTest::newRow("an exception to a write") << true << QList<Arrival>{{210, hex("00 86 03 53 A1")}}
                                             << "Exception 03: Illegal data value";
}

void TestAcquisition::writeOnceWhilePolling()
{
    QFETCH(bool, afterWrite);
    QFETCH(QList<Arrival>, arrivals);
    QFETCH(QString, cause);
    Cycle cycle;
    cycle.clock.setMs(1000);
    // Either way one earlier request is out and unchecked at the click. Writing the address moves
    // the fake clock on by the pause of 100 ms, a tick does not, so the click computed below falls
    // at 1105 or 1005.
    if (afterWrite) {
        cycle.acquisition.togglePolling(); // polling off
        cycle.acquisition.writeAddress(QStringLiteral("3"));
    } else {
        cycle.acquisition.tick();
    }
    const qint64 click = cycle.clock.ms() + 5;
    // The arrivals are split at the click: those before it must be on the line when the write is
    // made, the rest only after it. Handing all over at once would give the early ones to the
    // wrong request.
    for (const Arrival &a : arrivals) {
        if (1000 + a.at < click)
            cycle.arrive(1000 + a.at, a.bytes);
    }
    cycle.clock.setMs(click);
    cycle.acquisition.writeAddress(QStringLiteral("2"));
    QCOMPARE(cycle.line.sent.back(), hex(kWrite2));
    QCOMPARE(cycle.ended.size(), size_t(1)); // the earlier poll ended at the click
    for (const Arrival &a : arrivals) {
        if (1000 + a.at >= click)
            cycle.arrive(1000 + a.at, a.bytes);
    }
    // The pause of 100 ms and then the 160 of the check timer, counted from the click.
    const Poll poll = cycle.check(click + 260);
    QCOMPARE(causeText(poll, english().text), cause);
    QCOMPARE(poll.check.good(), cause.startsWith(QLatin1String("Reply in")));
}

// What the check calls a reply, through the cycle, in each edition's words.
void TestAcquisition::replyNames_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<bool>("write"); // the reply answers Write Once's request
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("cause");

    // A frame followed by its own CRC has the CRC 0, and zero bytes after it leave it 0. So 7
    // sound bytes and these 14 have the right length, 21, and pass a CRC over the whole; only the
    // byte count shows that the frame ended earlier.
    const QByteArray zeros(14, '\0');
    QTest::newRow("good") << &english() << false << hex(kReply)
                          << "Reply in 20 ms (first byte), 20 ms (last byte)";
    QTest::newRow("7 byte frame and 14 zero bytes")
        << &english() << false << hex(kReply7) + zeros << "Unexpected length: 21 bytes";
    QTest::newRow("5A 00 frame and 14 zero bytes")
        << &english() << false << hex("01 03 02 5A 00 82 E4") + zeros
        << "Unexpected length: 21 bytes";
    // With a byte count of 0 the frame is 3 + 0 + 2 = 5 bytes long; the two zero bytes bring it to
    // 7, the length of a reply with one register.
    QTest::newRow("7 bytes, byte count 0")
        << &english() << false << hex("01 03 00 20 F0 00 00") << "Unexpected length: 7 bytes";
    // Here the CRC stands at the end of all 21 bytes, but the byte count of 2 calls for 7. The
    // count and the length have to agree as well.
    QTest::newRow("21 bytes, byte count 2")
        << &english() << false
        << hex("01 03 02 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 AA A9")
        << "Unexpected length: 21 bytes";
    QTest::newRow("chinese/7 byte frame and 14 zero bytes")
        << &chinese() << false << hex(kReply7) + zeros << "应答长度不符：21 字节";
    QTest::newRow("exception") << &english() << false << hex(kException)
                               << "Exception 02: Illegal data address";
    // Both findings are told: the exception can be read from its 5 bytes, and the sixth is one too
    // many.
    QTest::newRow("exception and a zero byte")
        << &english() << false << hex(kException) + hex("00")
        << "Exception 02: Illegal data address, Unexpected length: 6 bytes";
    QTest::newRow("chinese/exception and a zero byte")
        << &chinese() << false << hex(kException) + hex("00")
        << "异常 02：非法数据地址，应答长度不符：6 字节";
    QTest::newRow("chinese/exception and a byte")
        << &chinese() << false << hex(kException) + hex("55")
        << "异常 02：非法数据地址，应答长度不符：6 字节";
    // The write moves the clock on by its pause before the test adds 20 ms, hence 120 where a read
    // has 20.
    QTest::newRow("echo") << &english() << true << hex(kWrite2)
                          << "Reply in 120 ms (first byte), 120 ms (last byte)";
    QTest::newRow("echo and a zero byte")
        << &english() << true << hex(kWrite2) + hex("00") << "Unexpected length: 9 bytes";
    QTest::newRow("echo and a byte")
        << &english() << true << hex(kWrite2) + hex("55") << "Unexpected length: 9 bytes";
}

void TestAcquisition::replyNames()
{
    QFETCH(const Edition *, edition);
    QFETCH(bool, write);
    QFETCH(QByteArray, reply);
    QFETCH(QString, cause);
    Cycle cycle(*edition);
    cycle.clock.setMs(1000);
    if (write) {
        cycle.acquisition.togglePolling(); // polling off
        cycle.acquisition.writeAddress(QStringLiteral("2"));
    } else {
        cycle.acquisition.tick();
    }
    // After Write Once's pause, 100 ms after its request.
    cycle.arrive(cycle.clock.ms() + 20, reply);
    // Right for the write: 100 ms of pause and 160 to the check. For a read it is later than the
    // timer would fire, which does no harm, since the check runs when the test calls it.
    const Poll poll = cycle.check(1260);
    QCOMPARE(causeText(poll, edition->text), cause);
    QCOMPARE(poll.check.good(), cause.startsWith(QLatin1String("Reply in")));
}

void TestAcquisition::lateReplyWords_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("cause");
    QTest::newRow("one byte") << &english() << hex("01") << "Late reply: 1 byte after 200 ms";
    QTest::newRow("two bytes") << &english() << hex("01 03") << "Late reply: 2 bytes after 200 ms";
    QTest::newRow("chinese/one byte")
        << &chinese() << hex("01") << "应答过晚：200 毫秒后才收到 1 字节";
    QTest::newRow("chinese/two bytes")
        << &chinese() << hex("01 03") << "应答过晚：200 毫秒后才收到 2 字节";
}

// Bytes after the check, in words that agree with their number.
void TestAcquisition::lateReplyWords()
{
    QFETCH(const Edition *, edition);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, cause);
    Cycle cycle(*edition);
    cycle.tick(1000);
    cycle.check(1160);
    cycle.arrive(1200, bytes);
    // The poll is fetched anew, because it changed after its check: the bytes at 1200 turn it from
    // no reply into a late one, 200 ms after the request at 1000. No further request is needed for
    // that.
    QCOMPARE(causeText(cycle.acquisition.lastPoll(), edition->text), cause);
}

// The window's status for replies that a CRC over the whole passes.
void TestAcquisition::unsoundRepliesAreDataErrors_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("good");
    const QByteArray zeros(14, '\0');
    // The expected result is the same in both editions but for the read reply of 22 bytes, which
    // follows the edition's rule for a trailing byte. That rule is for reads: an echo with a byte
    // too many is an error in both.
    for (const Edition *e : {&english(), &chinese()}) {
        auto row = [&](const char *name, bool write, const QByteArray &reply, bool good) {
            QTest::addRow("%s/%s", e->program, name) << e << write << reply << good;
        };
        row("good", false, hex(kReply), true);
        row("7 byte frame and 14 zero bytes", false, hex(kReply7) + zeros, false);
        row("5A 00 frame and 14 zero bytes", false, hex("01 03 02 5A 00 82 E4") + zeros, false);
        row("7 bytes, byte count 0", false, hex("01 03 00 20 F0 00 00"), false);
        row("21 bytes, byte count 2", false,
            hex("01 03 02 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 AA A9"), false);
        row("22 bytes", false, hex(kReply) + hex("00"), e->trailingByte);
        row("echo", true, hex(kWrite2), true);
        row("echo and a zero byte", true, hex(kWrite2) + hex("00"), false);
    }
}

void TestAcquisition::unsoundRepliesAreDataErrors()
{
    QFETCH(const Edition *, edition);
    QFETCH(bool, write);
    QFETCH(QByteArray, reply);
    QFETCH(bool, good);
    Pty line;
    qputenv("CORVANE_COM1", line.path().toLocal8Bit());
    open(*edition);
    const Controls &c = m_w->controls();
    // Made before the click, so that the check is not missed. The status is final only once it has
    // signalled.
    QSignalSpy checked(&m_w->acquisition(), &Acquisition::checked);
    if (write) {
        c.Combo_Addr[0]->setEditText(QStringLiteral("2"));
        // The click returns after the pause with the request already waiting on the
        // pseudo-terminal. A poll's request comes one interval after its click, hence the limit of
        // 1000 ms in the other branch.
        c.Command_OK1->click();
        QCOMPARE(line.readBytes(8), hex(kWrite2));
    } else {
        c.Command_OK3->click();
        QCOMPARE(line.readBytes(8, 1000), hex("01 03 00 00 00 08 44 0C"));
    }
    line.write(reply);
    QVERIFY(checked.wait(1000));
    QCOMPARE(status(), (good ? edition->text.dataNormal : edition->text.dataError).str());
    // The text shows all that was received, so in the English edition the 22 byte reply appears
    // with its extra byte.
    QCOMPARE(c.Text2->toPlainText(), good ? hexText(reply) : QString());
    // The registers of the good reply are 04 D2 = 1234, 00 96 = 150 and 00 19 = 25, shown as
    // 12.34V, 1.50A and 25℃. A write leaves the displays alone and is not compared.
    if (!write)
        QCOMPARE(displays(),
                 good ? (QStringList{"12.34V", "1.50A", "25℃"}) : (QStringList{"", "", ""}));
}

// The program ends between a request and its check: the poll counts as what came so far.
void TestAcquisition::pollCutShortIsCounted_data()
{
    QTest::addColumn<bool>("paced");
    QTest::addColumn<QList<Arrival>>("arrivals");
    QTest::addColumn<int>("cause");
    QTest::newRow("good") << false << QList<Arrival>{{20, hex(kReply)}} << int(modbus::Cause::Good);
    QTest::newRow("no reply") << false << QList<Arrival>{} << int(modbus::Cause::NoReply);
    QTest::newRow("incomplete") << false << QList<Arrival>{{20, hex(kReply).left(10)}}
                                << int(modbus::Cause::Incomplete);
    // On a paced line a sound reply 2 ms after the hand-over came before the request was out. It
    // is late even though no earlier request is known here, and ending the poll without its check
    // must not turn it into a good one.
    QTest::newRow("before the request's end")
        << true << QList<Arrival>{{2, hex(kReply)}} << int(modbus::Cause::Late);
}

void TestAcquisition::pollCutShortIsCounted()
{
    QFETCH(bool, paced);
    QFETCH(QList<Arrival>, arrivals);
    QFETCH(int, cause);
    Cycle cycle;
    cycle.line.paced = paced;
    cycle.tick(1000);
    for (const Arrival &a : arrivals)
        cycle.arrive(1000 + a.at, a.bytes);
    cycle.clock.setMs(1100);
    // 100 ms after the request, so 60 before its check is due: finish() has to judge the poll by
    // itself from the bytes at hand.
    cycle.acquisition.finish();
    QCOMPARE(cycle.ended.size(), size_t(1));
    QCOMPARE(int(cycle.ended.front().cause()), cause);
    QCOMPARE(cycle.acquisition.counters().requests, 1);
    QCOMPARE(cycle.count(modbus::Cause(cause)), 1);
    // Holds for the good row too: the time of the last good reply is not set when finish() does
    // the counting.
    QCOMPARE(cycle.acquisition.counters().lastGood.isValid(), false);
    // The check timer was still armed: it fires, and counts nothing twice.
    cycle.check(1160);
    // Adds up the counts of all causes, so a second count under another cause is found as well as
    // one under the same.
    int counted = 0;
    for (const auto &[c, n] : cycle.acquisition.counters().outcomes)
        counted += n;
    QCOMPARE(counted, 1);
    QCOMPARE(cycle.ended.size(), size_t(1));
}

// Line noise after a good reply's check leaves it good.
void TestAcquisition::strayByteAfterAGoodReply()
{
    Cycle cycle;
    QSignalSpy late(&cycle.acquisition, &Acquisition::lateReply);
    cycle.tick(1000);
    cycle.arrive(1020, hex(kReply));
    QVERIFY(cycle.check(1160).check.good());
    // After a poll with no reply this byte would make it late. This poll already has its good
    // reply, so there is no signal, and the times told stay those of the 21 bytes at 20 ms.
    cycle.arrive(1200, hex("FF"));
    cycle.tick(1333);
    QCOMPARE(late.size(), 0);
    QCOMPARE(cycle.ended.front().cause(), modbus::Cause::Good);
    QCOMPARE(causeText(cycle.ended.front(), english().text),
             QStringLiteral("Reply in 20 ms (first byte), 20 ms (last byte)"));
    QCOMPARE(cycle.count(modbus::Cause::Good), 1);
    QCOMPARE(cycle.count(modbus::Cause::Late), 0);
    QVERIFY(cycle.acquisition.counters().lastGood.isValid());
}

// A slow reply that the next poll's request cuts in two: its rest is late, for the poll
// before.
void TestAcquisition::replyCutByTheNextRequest()
{
    Cycle cycle;
    const QByteArray reply = hex(kReply);
    cycle.tick(1000);
    QCOMPARE(cycle.check(1160).check.cause, modbus::Cause::NoReply);
    cycle.arrive(1320, reply.left(10));
    cycle.tick(1333);
    QCOMPARE(causeText(cycle.ended.front(), english().text),
             QStringLiteral("Late reply: 10 bytes after 320 ms"));
    // The rest arrives 7 ms after the second request, but it is timed from the first: 1340 - 1000
    // = 340. The second poll has no answer of its own and counts as late too, which makes two late
    // polls out of one reply.
    cycle.arrive(1340, reply.mid(10));
    const Poll poll = cycle.check(1493);
    QCOMPARE(causeText(poll, english().text), QStringLiteral("Late reply: 11 bytes after 340 ms"));
    QCOMPARE(cycle.count(modbus::Cause::Late), 2);
    // The next poll's own reply is good again.
    cycle.tick(1666);
    cycle.arrive(1690, reply);
    QVERIFY(cycle.check(1826).check.good());
}

// A late reply that the line still holds back when the next request goes out.
void TestAcquisition::heldBytesBelongToTheRequestBefore()
{
    Cycle cycle;
    const QByteArray reply = hex(kReply);
    cycle.tick(1000);
    QCOMPARE(cycle.check(1160).check.cause, modbus::Cause::NoReply);
    cycle.arrive(1300, reply.left(7));
    // These 14 bytes have not been delivered when the tick comes. Sending the second request must
    // first collect them for the poll before: 7 + 14 = 21 bytes, timed by the first piece at 300
    // ms. Otherwise they would open the second poll's buffer.
    cycle.line.hold(reply.mid(7));
    cycle.tick(1333);
    QCOMPARE(cycle.ended.size(), size_t(1));
    QCOMPARE(causeText(cycle.ended.front(), english().text),
             QStringLiteral("Late reply: 21 bytes after 300 ms"));
    QCOMPARE(cycle.acquisition.received(), QByteArray());
    QCOMPARE(cycle.check(1493).check.cause, modbus::Cause::NoReply);
}

void TestAcquisition::serialDevicesThatPace_data()
{
    // The numbers are the major numbers of Linux character devices. Major 4 is shared by the ttyS
    // ports and the virtual terminals, so the number alone does not decide and the second argument
    // tells the two apart, as the first and the last row show.
    QTest::addColumn<int>("major");
    QTest::addColumn<bool>("hasDevice");
    QTest::addColumn<bool>("paces");
    QTest::newRow("ttyS") << 4 << true << true;
    QTest::newRow("ttyUSB") << 188 << true << true;
    QTest::newRow("ttyAMA") << 204 << true << true;
    QTest::newRow("ttyACM: perhaps the module's own USB port") << 166 << true << false;
    QTest::newRow("rfcomm") << 216 << true << false;
    QTest::newRow("pts") << 136 << false << false;
    QTest::newRow("virtual terminal") << 4 << false << false;
}

void TestAcquisition::serialDevicesThatPace()
{
    QFETCH(int, major);
    QFETCH(bool, hasDevice);
    QFETCH(bool, paces);
    QCOMPARE(SerialLine::pacesAtBaud(quint32(major), hasDevice), paces);
    // The simulated module's pseudo-terminal, as the window opened it.
    open();
    QVERIFY(m_w->line().isOpen());
    // This is why the tests on a pseudo-terminal expect times counted from the hand-over, with
    // nothing taken off for the wire. It does not depend on the row and is repeated with each.
    QVERIFY(!m_w->line().pacedAtBaud());
}

QTEST_MAIN(TestAcquisition)
#include "tst_acquisition.moc"
