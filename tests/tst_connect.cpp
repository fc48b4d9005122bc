// Connect and Disconnect through the window: the probe, the settings handed over, the port
// list and what is typed into it, an open that fails after the probe, the device lost.
#include "app/frmmain.h"
#include "app/widgets.h"
#include "portfixture.h"

#include <QLineEdit>
#include <QtTest>

using namespace corvane;

// Each test drives a real window against a pseudo-terminal that stands for COM3. Settings are
// written before window() is called, so that the window starts from them; then controls are
// clicked or typed into, and the captions, the lamp, the connection and the open line must all
// tell the same state. The folder, the terminal and the helpers come from the base class.
class TestConnect : public PortTest
{
    Q_OBJECT
private slots:
    // QtTest finds init and cleanup by name among the private slots, so these two pass each row on
    // to the base class.
    void init() { setUp(); }
    void cleanup() { tearDown(); }
    void baudTextWithBlanks_data();
    void baudTextWithBlanks();
    void probe_data();
    void probe();
    void connectHandsOverSettings();
    void chineseCaptionsDriveConnect();
    void portList();
    void typedPortIsChosen_data();
    void typedPortIsChosen();
    void typingCompletesNothing_data();
    void typingCompletesNothing();
    void openFailsAfterProbe();
    void deviceLost();
};

void TestConnect::baudTextWithBlanks_data()
{
    QTest::addColumn<QByteArray>("baud");
    QTest::newRow("trailing blank") << QByteArray("9600 ");
    QTest::newRow("leading blank") << QByteArray(" 9600");
    QTest::newRow("blank and tab") << QByteArray(" 4800\t");
}

void TestConnect::baudTextWithBlanks()
{
    QFETCH(QByteArray, baud);
    m_dir->writeSettings("3\r\n" + baud + "\r\n");
    auto w = window();
    const Controls &c = w->controls();
    // In place before the click, since a message box would open during it.
    MessageBoxWatcher boxes;
    click(c.Command1);
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(c.Command1->text(), QStringLiteral("Disconnect"));
    QVERIFY(w->line().isOpen());
    QCOMPARE(w->connection().openPort(), 3);
    // The list shows the text as it stands; the line gets the number.
    QCOMPARE(c.Combo2->currentText(), QString::fromLatin1(baud));
    // " 4800\t" must arrive as 4800: toInt() is given the trimmed text here, as the line is
    // expected to do.
    QCOMPARE(w->line().settings().baud, QString::fromLatin1(baud).trimmed().toInt());
}

void TestConnect::probe_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("holdElsewhere");
    QTest::addColumn<QString>("message"); // empty: connects
    QTest::newRow("good") << 3 << false << "";
    QTest::newRow("missing device") << 5 << false << "A serial port does not exist！";
    // Port 0 becomes index -1 in the test, which leaves the list with no entry chosen.
    QTest::newRow("no entry") << 0 << false << "A serial port does not exist！";
    // The device exists but is open already, so the message must differ from the one for a missing
    // device.
    QTest::newRow("held by another open") << 3 << true << "A serial port has been opened！";
}

void TestConnect::probe()
{
    QFETCH(int, port);
    QFETCH(bool, holdElsewhere);
    QFETCH(QString, message);
    // Stays in scope to the end of the test, so that the port is still held when Connect is
    // clicked.
    QSerialPort other(m_pty->path());
    if (holdElsewhere)
        QVERIFY(other.open(QIODevice::ReadWrite));
    auto w = window();
    const Controls &c = w->controls();
    // Entries count from 0 and COM numbers from 1: COM3 is index 2.
    c.Combo1->setCurrentIndex(port - 1);
    MessageBoxWatcher boxes;
    click(c.Command1);
    if (message.isEmpty()) {
        QVERIFY(boxes.seen().isEmpty());
        QCOMPARE(c.Command1->text(), QStringLiteral("Disconnect"));
        QCOMPARE(c.Shape1->fillColor(), QColor(0, 255, 0));
        QCOMPARE(w->connection().openPort(), port);
        QVERIFY(w->line().isOpen());
        click(c.Command1);
        QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
        QVERIFY(!w->line().isOpen());
        return;
    }
    // Exactly one box, and afterwards everything is as before the click; openPort() gives 0 when
    // no port is open.
    QCOMPARE(boxes.texts(), QStringList{message});
    QCOMPARE(boxes.seen().first().title, QStringLiteral("Corvane"));
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QCOMPARE(c.Shape1->fillColor(), QColor(0, 0, 0));
    QCOMPARE(w->connection().openPort(), 0);
    QVERIFY(!w->line().isOpen());
}

void TestConnect::connectHandsOverSettings()
{
    m_dir->writeSettings("3\r\n4800\r\n");
    auto w = window();
    click(w->controls().Command1);
    const LineSettings s = w->line().settings();
    QCOMPARE(s.baud, 4800);
    QCOMPARE(s.parity, Parity::None);
    QCOMPARE(s.dataBits, 8);
    QCOMPARE(s.stopBits, StopBits::One);
    // As the port takes them.
    const auto *serial = w->line().findChild<QSerialPort *>();
    // The line's own record of its settings could be right while the port got others, so the
    // QSerialPort inside it is asked as well.
    QVERIFY(serial);
    QCOMPARE(serial->baudRate(), 4800);
    QCOMPARE(serial->parity(), QSerialPort::NoParity);
    QCOMPARE(serial->dataBits(), QSerialPort::Data8);
    QCOMPARE(serial->stopBits(), QSerialPort::OneStop);
    QVERIFY(w->line().isOpen());
    QCOMPARE(w->line().device(), m_pty->path());
    QCOMPARE(w->controls().Combo1->itemData(2, Qt::ToolTipRole).toString(),
             QStringLiteral("Device: ") + m_pty->path());
}

void TestConnect::chineseCaptionsDriveConnect()
{
    auto w = window(chinese());
    const Controls &c = w->controls();
    click(c.Command1);
    QCOMPARE(c.Command1->text(), QStringLiteral("关闭串口"));
    QCOMPARE(w->line().settings().baud, 9600);
    click(c.Command1);
    QCOMPARE(c.Command1->text(), QStringLiteral("打开串口"));
    QVERIFY(!w->line().isOpen());

    // Index 5 is COM6, which has no device here, so the refusal appears in Chinese too.
    c.Combo1->setCurrentIndex(5);
    MessageBoxWatcher boxes;
    click(c.Command1);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("串口不存在！")});
}

void TestConnect::portList()
{
    auto w = window();
    const Controls &c = w->controls();
    click(c.Command1);
    QVERIFY(w->line().isOpen());

    // Choosing the entry already in use must not break the connection.
    choose(2); // the same entry again
    QCOMPARE(c.Command1->text(), QStringLiteral("Disconnect"));
    QVERIFY(w->line().isOpen());
    QCOMPARE(w->connection().chosenPort(), 3);

    choose(6); // another one disconnects
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QCOMPARE(c.Shape1->fillColor(), QColor(0, 0, 0));
    QVERIFY(!w->line().isOpen());
    QCOMPARE(w->connection().openPort(), 0);
    QCOMPARE(w->connection().chosenPort(), 7);

    choose(1); // while not connected only recorded
    QCOMPARE(w->connection().chosenPort(), 2);
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));

    // Connecting again probes from the start.
    choose(2);
    click(c.Command1);
    QVERIFY(w->line().isOpen());
}

void TestConnect::typedPortIsChosen_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("typed");
    QTest::newRow("enter") << "enter"
                           << "COM3";
    QTest::newRow("focus leaves") << "focus leaves"
                                  << "COM3";
    QTest::newRow("connect") << "connect"
                             << "COM3";
    // Three ways of finishing times four spellings give 12 rows, besides the three with the plain
    // COM3 above.
    for (const char *how : {"enter", "focus leaves", "connect"}) {
        for (const char *typed : {"com3", " COM3 ", "3", "Com 3"})
            QTest::addRow("%s, '%s'", how, typed) << how << typed;
    }
}

void TestConnect::typedPortIsChosen()
{
    QFETCH(QString, how);
    QFETCH(QString, typed);
    // Starts at COM1, so that index 2 later on can come from nothing but the typed text.
    m_dir->writeSettings("1\r\n9600\r\n");
    {
        auto w = window();
        const Controls &c = w->controls();
        QCOMPARE(c.Combo1->currentIndex(), 0);
        MessageBoxWatcher boxes;
        // The typed keys replace the selected text; without this they would be added to COM1.
        c.Combo1->lineEdit()->selectAll();
        QTest::keyClicks(c.Combo1->lineEdit(), typed);
        QCOMPARE(c.Combo1->currentText(), typed);
        if (how == QLatin1String("enter")) {
            QTest::keyClick(c.Combo1->lineEdit(), Qt::Key_Return);
        } else if (how == QLatin1String("focus leaves")) {
            // Sent straight to the list, so the row does not depend on the window being active.
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(c.Combo1, &out);
        }
        // In the "connect" rows nothing has yet taken over the typed text: the click below must do
        // that itself before it probes.
        if (how != QLatin1String("connect")) {
            QCOMPARE(c.Combo1->currentIndex(), 2);
            QCOMPARE(w->connection().chosenPort(), 3);
        }
        click(c.Command1);
        QCOMPARE(boxes.texts(), QStringList());
        QVERIFY(w->line().isOpen());
        QCOMPARE(w->line().device(), m_pty->path());
        QCOMPARE(c.Combo1->currentIndex(), 2);
        w->close();
    }
    // Read after the block, when the window is closed and destroyed. The typed port must be in the
    // file as 3, whatever its spelling.
    QCOMPARE(m_dir->readSettings(), QByteArray("3\r\n9600\r\n"));
}

// No entry is completed into what is typed ("c" used to show "cOM1").
void TestConnect::typingCompletesNothing_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("typed");
    QTest::newRow("port, c") << "Combo1"
                             << "c";
    QTest::newRow("port, COM") << "Combo1"
                               << "COM";
    QTest::newRow("port, 3") << "Combo1"
                             << "3";
    QTest::newRow("new address, 2") << "Combo_Addr(0)"
                                    << "2";
    QTest::newRow("acquisition address, 25") << "Combo_Addr(2)"
                                             << "25";
}

void TestConnect::typingCompletesNothing()
{
    QFETCH(QString, list);
    QFETCH(QString, typed);
    auto w = window();
    auto *combo = w->findChild<QComboBox *>(list);
    QVERIFY(combo);
    // A completer completes only in the field that has the focus.
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    combo->setFocus();
    QTRY_VERIFY(combo->lineEdit()->hasFocus());
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), typed);
    QCOMPARE(combo->currentText(), typed);
    // A completion would put the rest of an entry behind the typed text and select it, so an empty
    // selection is checked besides the text.
    QCOMPARE(combo->lineEdit()->selectedText(), QString());
}

void TestConnect::openFailsAfterProbe()
{
    // COM3 is there and free, so the probe passes; "fast" is no number, so the open after it must
    // fail and leave the window disconnected.
    m_dir->writeSettings("3\r\nfast\r\n");
    auto w = window();
    const Controls &c = w->controls();
    MessageBoxWatcher boxes;
    click(c.Command1);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Other errors！")});
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QCOMPARE(c.Shape1->fillColor(), QColor(0, 0, 0));
    QCOMPARE(w->connection().openPort(), 0);
    QVERIFY(!w->line().isOpen());
}

void TestConnect::deviceLost()
{
    auto w = window();
    const Controls &c = w->controls();
    // Listens from before the connection, so that no loss can go uncounted.
    QSignalSpy lost(&w->line(), &PortLine::deviceLost);
    click(c.Command1);
    QVERIFY(w->line().isOpen());
    // Closing the master side is to the open port what pulling out the adapter is. The window
    // learns of it through the event loop, hence the QTRY_ check next.
    m_pty->closeMaster();
    QTRY_COMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QCOMPARE(c.Shape1->fillColor(), QColor(0, 0, 0));
    QCOMPARE(w->connection().openPort(), 0);
    QVERIFY(!w->line().isOpen());

    // A descriptor whose other side is gone can keep reporting itself as ready, and a notifier
    // left on it would spin. Less than 0.2 s of CPU time in one second of waiting shows that this
    // does not happen.
    const double before = cpuSeconds();
    QTest::qWait(1000);
    const double used = cpuSeconds() - before;
    QVERIFY2(used < 0.2, qPrintable(QStringLiteral("%1 s of CPU in a second").arg(used)));
    // Checked after the wait, so a loss reported again during that second would show.
    QCOMPARE(lost.count(), 1);
}

// Widgets need a QApplication, which this macro makes.
QTEST_MAIN(TestConnect)
#include "tst_connect.moc"
