// The window: controls, geometry, fonts, focus order, texts, the web link and its colour.
#include "app/artwork.h"
#include "app/frmmain.h"
#include "app/layout.h"
#include "app/messagebox.h"
#include "app/translations.h"
#include "app/widgets.h"
#include "helpers.h"
#include "ptyfixture.h"

#include <QDesktopServices>
#include <QProcess>
#include <QSerialPort>
#include <QtTest>
#include <cstring>
#include <optional>

using namespace corvane;

// Receives the addresses the desktop is asked to open.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    // In the order received. Comparing the whole list catches a link opened twice as well as one
    // not opened.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name, given as the string "open", so it must stay a slot
    // that takes one QUrl.
    void open(const QUrl &url) { opened << url; }
};

// Qt Test runs each private slot as a test, once for each row its _data slot adds, with init()
// before and cleanup() after every row. Most rows are tagged "english/..." or "chinese/...", and
// the test gets its edition back from that tag through editionNamed(). Each test builds its own
// frmmain on the stack, so no window or setting is handed from one row to the next.
class TestWindow : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_dir = std::make_unique<WorkDir>(); }
    // Runs after a failed row too. The test's window is a local and is gone by now, so a top-level
    // widget found here was left behind by the test.
    void cleanup()
    {
        m_dir.reset();
        verifyNoTopLevelWidgets();
    }
    void texts_data();
    void texts();
    void textsAsTheyAppear_data();
    void textsAsTheyAppear();
    void geometry_data();
    void geometry();
    void overridesNameRealControls();
    void fonts_data();
    void fonts();
    void lists_data();
    void lists();
    void windowIsFixedTool_data();
    void windowIsFixedTool();
    void focusOrder_data();
    void focusOrder();
    void textBoxesAreReadOnlyButSelectable();
    void valueDisplays();
    void accessibleNames_data();
    void accessibleNames();
    void messageBox();
    void messageBoxButton_data();
    void messageBoxButton();
    void iconOnDarkPanel_data();
    void iconOnDarkPanel();
    void linkOpensVendorAddress();
    void linkGivesBrowserUserEnvironment_data();
    void linkGivesBrowserUserEnvironment();
    void linkRecolours();

private:
    // Lives for one row, from init() to cleanup(). A test that needs settings writes them through
    // it before it makes its window.
    std::unique_ptr<WorkDir> m_dir;
};

// Only the start of the tag counts: "chinese/96/Frame7" gives the Chinese edition, and any other
// tag the English one. A further edition needs its own branch here, or its rows would be run
// against the English texts.
static const Edition *editionNamed(const QByteArray &tag)
{
    return tag.startsWith("chinese") ? &chinese() : &english();
}

// Reads the caption through whichever base class the widget has. The last line returns a visible
// marker, so a control of another kind fails the comparison with a readable value.
static QString shownText(QWidget *w)
{
    if (auto *b = qobject_cast<QGroupBox *>(w))
        return b->title();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *p = qobject_cast<QAbstractButton *>(w))
        return p->text();
    return QStringLiteral("<no text>");
}

void TestWindow::texts_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expected");

    // The 38 spaces are part of the title and are compared exactly; building them by count keeps
    // the number visible.
    const QString chineseTitle = QStringLiteral("表头0.56\"  电压、电流、温度Modbus调试软件") +
                                 QString(38, QLatin1Char(' ')) + QStringLiteral("Tesmora");
    // One entry holds both editions' texts, and the loop below turns it into two rows. Leading,
    // trailing and inner spaces count, as in the Chinese frame captions and the "Label18" ones.
    const struct {
        const char *control, *en, *zh;
    } rows[] = {
        {"Frame1", "Connection Setup", " 通讯设置 "},
        {"Frame7", "Analog acquisition", " 模拟量采集 "},
        {"Frame2", "Set slave ID", " 模块地址更改 "},
        {"Label1", "Port", "串口号"},
        {"Label2", "Baud", "波特率"},
        {"Label3", "Parity", "校验位"},
        {"Label4", "Dat bit", "数据位"},
        {"Label5", "Stop bit", "停止位"},
        {"Label17(0)", "Slave ID:", "模块地址:"},
        {"Label6", "Slave ID:", "模块地址:"},
        {"Label18(0)", "V:", "电    压:"},
        {"Label18(1)", "I:", "电    流:"},
        {"Label18(2)", "T:", "温    度:"},
        {"Label13(0)", "Send:", "Send:"},
        {"Label14", "Receive:", "Receive:"},
        {"Label7", "Message:", "Message:"},
        {"Label8", "Nimbrel", "Nimbrel"},
        {"Command1", "Connect", "打开串口"},
        {"Command_OK3", "Start", "采 集"},
        {"Command_OK1", "Write Once", "确 定"},
        {"Label9", "https://www.nimbrel.example/", "https://www.nimbrel.example/"},
    };
    // The titles stand outside the table because they belong to the window itself, which texts()
    // handles apart. The two spaces at the end of the English one are expected too.
    QTest::newRow("english/title")
        << "frmmain" << QStringLiteral("Modbus debugging software(V I T)  ");
    QTest::newRow("chinese/title") << "frmmain" << chineseTitle;
    for (const auto &r : rows) {
        QTest::addRow("english/%s", r.control) << r.control << QString::fromUtf8(r.en);
        QTest::addRow("chinese/%s", r.control) << r.control << QString::fromUtf8(r.zh);
    }
}

void TestWindow::texts()
{
    QFETCH(QString, control);
    QFETCH(QString, expected);
    frmmain w(*editionNamed(QTest::currentDataTag()));
    // findChild() searches below the window and would not find the window itself, so its title is
    // read directly.
    if (control == QLatin1String("frmmain")) {
        QCOMPARE(w.windowTitle(), expected);
        return;
    }
    auto *widget = w.findChild<QWidget *>(control);
    // A failed QVERIFY returns from the test, so a missing control is reported here and not
    // dereferenced below.
    QVERIFY(widget);
    QCOMPARE(shownText(widget), expected);
}

// Every text that appears only after a click, spelt out for each edition.
void TestWindow::textsAsTheyAppear_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("expected");
    // "step" is a key that textsAsTheyAppear() compares word for word, so a new or renamed step
    // needs its branch there. Four steps end in a button's caption, the two replies in
    // Message_Show, and the other six in a message box.
    const struct {
        const char *step, *en, *zh;
    } rows[] = {
        {"connected", "Disconnect", "关闭串口"},
        {"disconnected", "Connect", "打开串口"},
        {"polling", "Stop", "停 止"},
        {"stopped", "Start", "采 集"},
        {"port missing", "A serial port does not exist！", "串口不存在！"},
        {"port taken", "A serial port has been opened！", "串口已打开！"},
        {"other error", "Other errors！", "其它错误"},
        {"not connected", "Please open the serial port！", "请先打开串口！"},
        {"no new address", "Parameter error!", "参数设置错误！"},
        {"no address", "Module address is not set！", "模块地址未设置！"},
        {"good reply", "Data is normal！", "通讯数据正常！"},
        {"no reply", "Data error！", "通讯数据错误！"},
    };
    for (const auto &r : rows) {
        QTest::addRow("english/%s", r.step) << r.step << QString::fromUtf8(r.en);
        QTest::addRow("chinese/%s", r.step) << r.step << QString::fromUtf8(r.zh);
    }
}

// Sets up the line and settings, makes the window, clicks Connect unless the step forbids it, then
// does what the step needs. A text read from a control lands in "shown"; if that is still empty at
// the end, the text is expected in a message box.
void TestWindow::textsAsTheyAppear()
{
    QFETCH(QString, step);
    QFETCH(QString, expected);
    Pty line;
    qputenv("CORVANE_COM1", line.path().toLocal8Bit());
    // Opened only for "port taken". It is declared before the window and lives to the end of the
    // test, so the device is still held when Connect is clicked.
    QSerialPort holder(line.path());
    if (step == QLatin1String("port taken"))
        QVERIFY(holder.open(QIODevice::ReadWrite));
    // Written before the window is made, so the settings are in place whenever it reads them.
    if (step == QLatin1String("other error"))
        m_dir->writeSettings("1\r\nfast\r\n");
    frmmain w(*editionNamed(QTest::currentDataTag()));
    const Controls &c = w.controls();
    // Must exist before the first click, since Connect alone raises the box in three of the steps.
    MessageBoxWatcher boxes;
    const bool connect = step != QLatin1String("not connected");
    // Index 4 is COM5, as the list starts with COM1 at 0. This test gives a device to COM1 only.
    if (step == QLatin1String("port missing"))
        c.Combo1->setCurrentIndex(4);
    // For "port missing", "port taken" and "other error" this click is the whole step, so they
    // have no branch below.
    if (connect)
        c.Command1->click();
    QString shown;
    if (step == QLatin1String("connected")) {
        shown = c.Command1->text();
    } else if (step == QLatin1String("disconnected")) {
        c.Command1->click();
        shown = c.Command1->text();
    } else if (step == QLatin1String("polling")) {
        c.Command_OK3->click();
        shown = c.Command_OK3->text();
    } else if (step == QLatin1String("stopped")) {
        // The same button starts and stops the polling: the first click turns it to Stop, the
        // second back to Start.
        c.Command_OK3->click();
        c.Command_OK3->click();
        shown = c.Command_OK3->text();
    } else if (step == QLatin1String("not connected") || step == QLatin1String("no new address")) {
        // Both steps clear the new address and click Write Once; they differ only in whether
        // Connect was clicked. So "not connected" also shows that the closed port is reported
        // before the missing address.
        c.Combo_Addr[0]->setEditText(QString());
        c.Command_OK1->click();
    } else if (step == QLatin1String("no address")) {
        // Start takes its address from Combo_Addr[2], while Write Once takes it from
        // Combo_Addr[0].
        c.Combo_Addr[2]->setEditText(QString());
        c.Command_OK3->click();
    } else if (step == QLatin1String("good reply") || step == QLatin1String("no reply")) {
        c.Command_OK3->click();
        // The whole Modbus RTU request: address 01, function 03, start 0000, 0008 registers, then
        // the CRC. Reading all 8 bytes first makes sure the reply is written after the request has
        // gone out.
        QCOMPARE(line.readBytes(8), QByteArray::fromHex("010300000008440C"));
        // The reply's byte count, hex 10, is 16: two bytes for each of the 8 registers asked for.
        // For "no reply" nothing is written, and the poll has to run into its time-out.
        if (step == QLatin1String("good reply"))
            line.write(QByteArray::fromHex(
                "01 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 06 0C"));
        // Keeps the event loop running, which the serial port and the timers need, until the first
        // message appears.
        QTRY_VERIFY(!c.Message_Show->toPlainText().isEmpty());
        shown = c.Message_Show->toPlainText();
    }
    // An empty text means that the step ends in a message box. Exactly one is expected, so a step
    // that raises a second one by then fails as well.
    if (shown.isEmpty()) {
        QTRY_COMPARE(boxes.seen().size(), 1);
        shown = boxes.texts().first();
    }
    QCOMPARE(shown, expected);
}

void TestWindow::geometry_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("expected"); // pixels, relative to the container

    // 15 twips a pixel at 96 dpi, 7.5 at 192.
    QTest::newRow("english/96/window") << 96.0 << "frmmain" << QRect(0, 0, 497, 430);
    // The same 7455 twips as the row above: 7455 / 15 = 497 pixels, 7455 / 7.5 = 994.
    QTest::newRow("english/192/window") << 192.0 << "frmmain" << QRect(0, 0, 994, 860);
    QTest::newRow("english/96/Frame1") << 96.0 << "Frame1" << QRect(8, 8, 145, 297);
    QTest::newRow("english/96/Combo1") << 96.0 << "Combo1" << QRect(72, 32, 65, 20);
    QTest::newRow("english/96/Shape1") << 96.0 << "Shape1" << QRect(16, 245, 17, 25);
    QTest::newRow("english/96/Command_OK3") << 96.0 << "Command_OK3" << QRect(192, 120, 97, 49);
    QTest::newRow("english/96/Label8") << 96.0 << "Label8" << QRect(12, 40, 49, 17);
    QTest::newRow("english/96/Text2") << 96.0 << "Text2" << QRect(72, 368, 417, 49);
    QTest::newRow("english/192/Frame7") << 192.0 << "Frame7" << QRect(352, 16, 610, 370);
    // A width of 178 pixels here is 1335 twips, which would be 89 pixels at 96 dpi.
    QTest::newRow("english/192/AI_SHOW(1)") << 192.0 << "AI_SHOW(1)" << QRect(160, 208, 178, 50);
    QTest::newRow("english/192/Label9") << 192.0 << "Label9" << QRect(368, 576, 642, 50);
    // The window and Text2 measure the same in both editions, while Frame7 is 313 pixels wide here
    // and 305 in the English one (610 at 192 dpi).
    QTest::newRow("chinese/96/window") << 96.0 << "frmmain" << QRect(0, 0, 497, 430);
    QTest::newRow("chinese/96/Combo3") << 96.0 << "Combo3" << QRect(64, 112, 65, 20);
    QTest::newRow("chinese/96/Command1") << 96.0 << "Command1" << QRect(48, 240, 81, 33);
    QTest::newRow("chinese/96/Frame7") << 96.0 << "Frame7" << QRect(176, 8, 313, 185);
    QTest::newRow("chinese/96/Command_OK3") << 96.0 << "Command_OK3" << QRect(216, 136, 73, 33);
    QTest::newRow("chinese/96/Frame2") << 96.0 << "Frame2" << QRect(176, 208, 313, 73);
    QTest::newRow("chinese/96/Combo_Addr(0)") << 96.0 << "Combo_Addr(0)" << QRect(80, 32, 89, 20);
    QTest::newRow("chinese/96/Text2") << 96.0 << "Text2" << QRect(72, 368, 417, 49);
    QTest::newRow("chinese/192/Label9") << 192.0 << "Label9" << QRect(384, 576, 626, 34);
    QTest::newRow("chinese/192/Command_OK1") << 192.0 << "Command_OK1" << QRect(432, 48, 146, 66);
}

void TestWindow::geometry()
{
    QFETCH(qreal, dpi);
    QFETCH(QString, control);
    QFETCH(QRect, expected);
    // The resolution is handed to the constructor, so the expected pixels do not depend on the
    // screen the test runs on.
    frmmain w(*editionNamed(QTest::currentDataTag()), dpi);
    // Only the size is compared; where the window stands on the screen is not part of this test.
    if (control == QLatin1String("frmmain")) {
        QCOMPARE(w.size(), expected.size());
        return;
    }
    auto *widget = w.findChild<QWidget *>(control);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), expected);
}

// An override is tied to its control by nothing but a string, so the compiler cannot catch a
// misspelt name. This looks each one up among the controls of the window and names the one that is
// not there.
void TestWindow::overridesNameRealControls()
{
    const std::vector<ControlSpec> controls = windowControls(english());
    for (const GeometryOverride &o : chinese().overrides) {
        const bool known = std::any_of(controls.begin(), controls.end(), [&](const ControlSpec &c) {
            // Compares the characters; == on two const char pointers would compare addresses.
            return std::strcmp(c.name, o.control) == 0;
        });
        QVERIFY2(known, o.control);
    }
}

void TestWindow::fonts_data()
{
    QTest::addColumn<QString>("control");
    // Sizes in points, at 96 dpi 4/3 of a pixel each: 10.5 is 14 pixels and 14.25 is 19. In a row
    // with 0 the "bold" column is not looked at.
    QTest::addColumn<qreal>("points"); // 0: the window's own font
    QTest::addColumn<bool>("bold");

    QTest::newRow("english/Frame1") << "Frame1" << 10.5 << true;
    QTest::newRow("english/Label1") << "Label1" << 10.5 << false;
    QTest::newRow("english/Command1") << "Command1" << 9.0 << true;
    QTest::newRow("english/Command_OK3") << "Command_OK3" << 15.0 << true;
    QTest::newRow("english/Command_OK1") << "Command_OK1" << 14.25 << true;
    QTest::newRow("english/AI_SHOW(2)") << "AI_SHOW(2)" << 14.25 << false;
    QTest::newRow("english/Label9") << "Label9" << 12.0 << false;
    QTest::newRow("english/Message_Show") << "Message_Show" << 10.5 << false;
    QTest::newRow("english/Text2") << "Text2" << 0.0 << false;
    QTest::newRow("english/Combo1") << "Combo1" << 0.0 << false;
    QTest::newRow("english/Combo_Addr(2)") << "Combo_Addr(2)" << 0.0 << false;
    QTest::newRow("chinese/Frame1") << "Frame1" << 12.0 << true;
    QTest::newRow("chinese/Frame2") << "Frame2" << 12.0 << true;
    // The English button has 9 points bold, the Chinese one the window's own font.
    QTest::newRow("chinese/Command1") << "Command1" << 0.0 << false;
    QTest::newRow("chinese/Command_OK3") << "Command_OK3" << 15.0 << false;
    QTest::newRow("chinese/Command_OK1") << "Command_OK1" << 15.0 << false;
    QTest::newRow("chinese/Label1") << "Label1" << 10.5 << false;
}

void TestWindow::fonts()
{
    QFETCH(QString, control);
    QFETCH(qreal, points);
    QFETCH(bool, bold);
    frmmain w(*editionNamed(QTest::currentDataTag()));
    auto *widget = w.findChild<QWidget *>(control);
    QVERIFY(widget);
    // Compares the whole font with the window's, so the row holds whatever default font the system
    // has.
    if (points == 0) {
        QCOMPARE(widget->font(), w.font());
        return;
    }
    // Both editions ask for this family. family() gives the name asked for, so the font need not
    // be installed.
    QCOMPARE(widget->font().family(), QStringLiteral("宋体"));
    QCOMPARE(widget->font().pointSizeF(), points);
    QCOMPARE(widget->font().bold(), bold);
}

void TestWindow::lists_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("enabled");

    // COM1 to COM9, in this order; textsAsTheyAppear() picks a port by its index in the list.
    QStringList ports;
    for (int i = 1; i <= 9; ++i)
        ports << QStringLiteral("COM%1").arg(i);
    // These four lists hold the same entries in both editions; only the parity words below differ.
    // The port list is the only one the user can change.
    for (const char *e : {"english", "chinese"}) {
        QTest::addRow("%s/Combo1", e) << "Combo1" << ports << true;
        QTest::addRow("%s/Combo2", e) << "Combo2" << QStringList{"4800", "9600", "115200"} << false;
        QTest::addRow("%s/Combo4", e) << "Combo4" << QStringList{"8", "7", "6"} << false;
        QTest::addRow("%s/Combo5", e) << "Combo5" << QStringList{"1", "2"} << false;
    }
    QTest::newRow("english/Combo3") << "Combo3" << QStringList{"None", "Odd", "Even"} << false;
    QTest::newRow("chinese/Combo3")
        << "Combo3" << QStringList{"无校验", "奇校验", "偶校验"} << false;
}

void TestWindow::lists()
{
    QFETCH(QString, control);
    QFETCH(QStringList, entries);
    QFETCH(bool, enabled);
    frmmain w(*editionNamed(QTest::currentDataTag()));
    // Searching for a QComboBox also fails the row when a control of that name exists but is of
    // another class.
    auto *combo = w.findChild<QComboBox *>(control);
    QVERIFY(combo);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    QCOMPARE(shown, entries);
    QCOMPARE(combo->isEnabled(), enabled);
    QVERIFY(combo->isEditable());
}

void TestWindow::windowIsFixedTool_data()
{
    QTest::addColumn<const Edition *>("edition");
    // These rows carry the edition itself, so the test does not read it from the tag.
    QTest::newRow("english") << &english();
    QTest::newRow("chinese") << &chinese();
}

void TestWindow::windowIsFixedTool()
{
    QFETCH(const Edition *, edition);
    frmmain w(*edition);
    // Equal smallest and largest sizes are what keeps the window from being resized.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    const Qt::WindowFlags f = w.windowFlags();
    // The window type is a value within the masked bits, not a flag of its own. Qt::Tool shares
    // bits with Qt::Dialog and Qt::Popup, so testing for a set bit would accept those too.
    QCOMPARE(f & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(f & Qt::WindowCloseButtonHint);
    QVERIFY(!(f & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(f & Qt::WindowMaximizeButtonHint));
    // In a dialog, Enter would press a button with either flag. No button may have one, and a
    // failure names the button.
    for (QPushButton *b : w.findChildren<QPushButton *>())
        QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
    w.showCentred();
    // The frame's size and place are settled only once the window system shows the window, so they
    // are read after this.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect area = w.screen()->availableGeometry();
    // One pixel is allowed for rounding: an area 1920 wide has its centre at 959, and a frame 497
    // wide has it at 959 when its left edge is at 711, at 960 when at 712.
    QVERIFY(qAbs(w.frameGeometry().center().x() - area.center().x()) <= 1);
    QVERIFY(qAbs(w.frameGeometry().center().y() - area.center().y()) <= 1);
}

void TestWindow::focusOrder_data()
{
    // Fills the same column and rows for this test, as the table in use is that of the test being
    // run.
    windowIsFixedTool_data();
}

void TestWindow::focusOrder()
{
    QFETCH(const Edition *, edition);
    frmmain w(*edition);
    w.show();
    // Without an active window QApplication::focusWidget() is null, and the walk below starts from
    // it.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The full circle: ten stops, with the first repeated to show that Tab comes round again.
    // Combo2 to Combo5 are missing because they are disabled. Tab must also lead out of the text
    // boxes.
    const QStringList expected{"Command_OK1",  "Combo_Addr(0)", "Command_OK3", "Combo_Addr(2)",
                               "Command1",     "Combo1",        "Text1(0)",    "Text2",
                               "Message_Show", "Picture1",      "Command_OK1"};
    QStringList walked;
    walked << QApplication::focusWidget()->objectName();
    // Starts at 1 because the first stop is read without a key press, which also checks where the
    // focus is when the window opens.
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *f = QApplication::focusWidget();
        // An editable combo box gives the focus to its line edit.
        if (f && f->parentWidget() && qobject_cast<QComboBox *>(f->parentWidget()))
            f = f->parentWidget();
        walked << (f ? f->objectName() : QStringLiteral("<none>"));
    }
    QCOMPARE(walked, expected);
}

// Typing must leave the text alone, while mouse-free selection still works, so the bytes can be
// copied. The space at the end of the text must survive both.
void TestWindow::textBoxesAreReadOnlyButSelectable()
{
    frmmain w(english());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (const char *name : {"Text1(0)", "Text2", "Message_Show"}) {
        auto *box = w.findChild<TextBox *>(name);
        QVERIFY(box);
        box->setPlainText(QStringLiteral("01 03 "));
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("xyz"));
        QCOMPARE(box->toPlainText(), QStringLiteral("01 03 "));
        box->selectAll();
        QCOMPARE(box->selectedText(), QStringLiteral("01 03 "));
        // Home without Shift drops the selection made by selectAll(), so the last comparison shows
        // that the keyboard alone can select the line.
        QTest::keyClick(box, Qt::Key_Home);
        QTest::keyClick(box, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(box->selectedText(), QStringLiteral("01 03 "));
    }
}

void TestWindow::valueDisplays()
{
    frmmain w(chinese());
    for (QLabel *display : w.controls().AI_SHOW) {
        // No poll has run yet, so the displays must be blank and not show a zero that looks like a
        // reading.
        QVERIFY(display->text().isEmpty());
        QCOMPARE(display->palette().color(QPalette::Window), QColor(0, 0, 0));
        QCOMPARE(display->palette().color(QPalette::WindowText), QColor(128, 255, 128));
        // A child widget paints its palette's Window colour only with this set; without it the
        // black background checked above would not show.
        QVERIFY(display->autoFillBackground());
        QVERIFY(display->alignment() & Qt::AlignRight);
        QCOMPARE(display->frameShape(), QFrame::Box);
    }
    QCOMPARE(w.controls().Shape1->fillColor(), QColor(0, 0, 0));
    QCOMPARE(w.controls().Picture1->pixmap().size(), QSize(68, 39));
}

// The words are the captions without their colon and with inner spaces reduced to one: "电    压:"
// becomes "电 压".
void TestWindow::accessibleNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    const struct {
        const char *control, *en, *zh;
        // True puts the word in the accessible name, false in the description. The value displays
        // use the description, which leaves the name free for the label's own text, the reading.
        bool isName;
    } rows[] = {
        {"Combo1", "Port", "串口号", true},
        {"Combo2", "Baud", "波特率", true},
        {"Combo3", "Parity", "校验位", true},
        {"Combo4", "Dat bit", "数据位", true},
        {"Combo5", "Stop bit", "停止位", true},
        {"Combo_Addr(2)", "Slave ID", "模块地址", true},
        {"Combo_Addr(0)", "Slave ID", "模块地址", true},
        {"Text1(0)", "Send", "Send", true},
        {"Text2", "Receive", "Receive", true},
        {"Message_Show", "Message", "Message", true},
        {"AI_SHOW(0)", "V", "电 压", false},
        {"AI_SHOW(1)", "I", "电 流", false},
        {"AI_SHOW(2)", "T", "温 度", false},
    };
    for (const auto &r : rows) {
        for (const char *e : {"english", "chinese"}) {
            // The first letter of the edition's name picks the column.
            const QString word = QString::fromUtf8(*e == 'e' ? r.en : r.zh);
            QTest::addRow("%s/%s", e, r.control)
                << r.control << (r.isName ? word : QString()) << (r.isName ? QString() : word);
        }
    }
}

void TestWindow::accessibleNames()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, description);
    frmmain w(*editionNamed(QTest::currentDataTag()));
    auto *widget = w.findChild<QWidget *>(control);
    QVERIFY(widget);
    QCOMPARE(widget->accessibleName(), name);
    // The port list's description tells of its chosen entry (tst_portmap).
    if (control == QLatin1String("Combo1"))
        description = qobject_cast<QComboBox *>(widget)->currentData(Qt::ToolTipRole).toString();
    // An empty tooltip and an empty description would compare equal below, so the port list's must
    // hold something.
    QVERIFY(control != QLatin1String("Combo1") || !description.isEmpty());
    QCOMPARE(widget->accessibleDescription(), description);
    const auto labels = w.findChildren<QLabel *>();
    // A label with the control as its buddy is what links the caption to it for assistive
    // programs; any label of the window may be the one.
    const bool labelled =
        std::any_of(labels.begin(), labels.end(), [&](QLabel *l) { return l->buddy() == widget; });
    QVERIFY(labelled);
}

void TestWindow::messageBox()
{
    MessageBoxWatcher watcher;
    showMessage(nullptr, QStringLiteral("串口不存在！"));
    // Compared at once, without waiting: the box must have been raised and recorded by the time
    // showMessage() returns.
    QCOMPARE(watcher.seen().size(), 1);
    const MessageBoxWatcher::Seen &s = watcher.seen().first();
    QCOMPARE(s.title, QStringLiteral("Corvane"));
    QCOMPARE(s.text, QStringLiteral("串口不存在！"));
    QCOMPARE(s.icon, QMessageBox::NoIcon);
    QCOMPARE(s.buttons.size(), 1);
}

void TestWindow::messageBoxButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("english") << "OK";
    QTest::newRow("chinese") << "确定";
}

// Qt's own button text follows the edition, not the system's language.
void TestWindow::messageBoxButton()
{
    QFETCH(QString, button);
    const Edition &edition = *editionNamed(QTest::currentDataTag());
    // Only an edition that names a Qt language needs the file. Where it is not installed the row
    // is skipped, while the English row runs everywhere.
    if (edition.qtLanguage &&
        !QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                       QStringLiteral("/qtbase_%1.qm").arg(QLatin1String(edition.qtLanguage))))
        QSKIP("Qt's translations (qt6-translations-l10n) are not installed");
    const QLocale previous;
    // Stands in for a Chinese system while the translation is chosen, so the English row shows
    // that its button stays "OK" there. The default is put back right after, before the box is
    // raised.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Must outlive the box, as Qt looks the button's text up in it. Its destructor takes it out of
    // the application again, so the next row starts without it.
    const std::unique_ptr<QTranslator> translator(installQtTranslation(edition));
    QLocale::setDefault(previous);
    // An edition without a Qt language must install nothing.
    QCOMPARE(bool(translator), edition.qtLanguage != nullptr);
    MessageBoxWatcher watcher;
    showMessage(nullptr, QStringLiteral("Parameter error!"));
    QCOMPARE(watcher.seen().size(), 1);
    QCOMPARE(watcher.seen().first().buttons, QStringList{button});
}

void TestWindow::iconOnDarkPanel_data()
{
    QTest::addColumn<int>("size");
    // Up to 32 pixels the drawing must reach all but one row of the square; the larger icons may
    // be wider than they are high.
    QTest::addColumn<int>("minHeight"); // of the drawing, in pixels
    QTest::newRow("16") << 16 << 15;
    QTest::newRow("24") << 24 << 23;
    QTest::newRow("32") << 32 << 31;
    QTest::newRow("48") << 48 << 27;
    QTest::newRow("256") << 256 << 140;
}

// The small icons fill their square, and every icon's edge stands out on a dark panel.
void TestWindow::iconOnDarkPanel()
{
    QFETCH(int, size);
    QFETCH(int, minHeight);
    const QImage icon = iconImage(size).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(icon.size(), QSize(size, size));
    const QColor panel(32, 32, 32);
    // Starts empty and grows by each pixel that is more than half opaque, ending as the box around
    // the drawing.
    QRect drawn;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (qAlpha(icon.pixel(x, y)) > 128)
                drawn |= QRect(x, y, 1, 1);
    QVERIFY(drawn.height() >= minHeight);
    // Whole-number division: 16 may miss 1 column, 24 also 1, 32 may miss 2 and 256 may miss 16.
    QVERIFY(drawn.width() >= size - size / 16);
    // The outermost drawn pixels of each row, over the panel: how much lighter they are.
    const int panelGray = qGray(panel.rgb());
    double lightness = 0;
    int edges = 0;
    for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < size; ++x)
            if (qAlpha(icon.pixel(x, y)) > 128) {
                right = x;
                if (left < 0)
                    left = x;
            }
        if (left < 0)
            continue;
        // A row with a single drawn pixel counts it twice, once for each side.
        for (int x : {left, right}) {
            const QRgb c = icon.pixel(x, y);
            // The pixel blended over the panel, less the panel: a gray of 132 at alpha 204 gives
            // 0.8 * (132 - 32) = 80. An opaque white one gives 223, the most there can be.
            lightness += qAlpha(c) / 255.0 * (qGray(c) - panelGray);
            ++edges;
        }
    }
    // A mean over all rows, so a few dark edge pixels are allowed. An icon with nothing drawn has
    // already failed the height check, so "edges" is not zero here.
    QVERIFY2(lightness / edges >= 60, qPrintable(QString::number(lightness / edges)));
}

void TestWindow::linkOpensVendorAddress()
{
    UrlSink sink;
    // Takes https addresses away from the desktop for the length of the click, so no browser is
    // started.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
    frmmain w(english());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.controls().Label9, Qt::LeftButton);
    // Comes before the comparisons, because a failed one returns at once and would leave the
    // handler set for later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(sink.opened, QList<QUrl>{QUrl(frmmain::vendorUrl())});
    QVERIFY(w.isVisible());
}

void TestWindow::linkGivesBrowserUserEnvironment_data()
{
    QTest::addColumn<QByteArray>("user"); // null: unset
    QTest::addColumn<QByteArray>("window");
    // A value the user has set is kept as it is; only an unset one becomes "1".
    QTest::newRow("set by the user") << QByteArray("0") << QByteArray("0");
    QTest::newRow("unset") << QByteArray() << QByteArray("1");
}

// The window sends its images without shared memory; the browser must not inherit that.
void TestWindow::linkGivesBrowserUserEnvironment()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, window);
    const char *const name = "QT_XCB_NO_MITSHM";
    // An optional, so that a variable set to an empty text is told from one not set at all when it
    // is put back.
    const std::optional<QByteArray> before =
        qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    // Runs on every way out, a failed check included. The opener must go too, since it refers to
    // locals of this test.
    const auto restore = qScopeGuard([&] {
        setLinkOpener({});
        before ? qputenv(name, *before) : qunsetenv(name);
    });
    // The user's value has to be in place before prepareDisplay(), which decides by it what the
    // window's own will be.
    user.isNull() ? qunsetenv(name) : qputenv(name, user);
    prepareDisplay();
    QCOMPARE(qgetenv(name), window);

    QList<QUrl> opened;
    std::optional<QByteArray> childSaw;
    // Runs in place of the browser's start. A child started at this very moment inherits the
    // environment the browser would get, and "env" prints it.
    setLinkOpener([&](const QUrl &url) {
        opened << url;
        QProcess child;
        child.start(QStringLiteral("env"), {});
        // Inside the lambda a failure returns from the lambda only; the test is still marked as
        // failed.
        QVERIFY(child.waitForFinished(10000));
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            // The "=" keeps a longer name with the same start from matching. The name has 16
            // characters, so the value begins at position 17.
            if (line.startsWith(QByteArray(name) + '='))
                childSaw = line.mid(int(qstrlen(name)) + 1);
        }
    });
    frmmain w(english());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.controls().Label9, Qt::LeftButton);
    QCOMPARE(opened, QList<QUrl>{QUrl(frmmain::vendorUrl())});
    QCOMPARE(childSaw.value_or(QByteArray()), user);
    // The comparison above takes an unset variable and an empty one as equal; this one tells them
    // apart.
    QCOMPARE(childSaw.has_value(), !user.isNull());
    // The window keeps its own.
    QCOMPARE(qgetenv(name), window);
}

void TestWindow::linkRecolours()
{
    frmmain w(english());
    QTimer *timer = w.controls().Timer3;
    // The timer runs from the constructor on; the window is not shown in this test.
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    QSignalSpy ticks(timer, &QTimer::timeout);
    // Waits for one tick, up to twice the interval, so that the colour read below is one the timer
    // has set.
    QVERIFY(ticks.wait(2000));
    const QColor c = w.controls().Label9->textColor();
    QCOMPARE(c.red(), 0);
    QCOMPARE(c.green(), 0);
    // Only the blue part may vary, so the test checks its upper bound and not a fixed shade.
    QVERIFY(c.blue() <= 254);
}

// Makes the application object and runs the tests. The moc file has to be included after it
// because both Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
