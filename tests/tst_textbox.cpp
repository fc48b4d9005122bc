// The read-only text box: drawing, selection, keys, mouse and accessibility.
#include "app/textbox.h"
#include "helpers.h"

#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>

using namespace corvane;

namespace {

// Each byte takes three characters, two digits and a space, so byte n, counted from 0, begins at
// offset 3n. The offsets in the rows below rest on this.
const QString kReply = QStringLiteral(
    "01 03 10 5A 20 00 99 00 19 00 00 00 00 00 00 00 00 00 00 D8 1E "); // 21 bytes, 63 characters
const QString kWords = QStringLiteral("Message address module message address module");
const QString kLong = QStringLiteral("01 03 10 5A 20 00 99 00 19 00 00 00 00 00 00 00 00 00 00 00 "
                                     "00 00 00 00 00 00 00 00 00 00 00 00 D8 1E ");

// The text box the window had before: the reference for look and behaviour.
QPlainTextEdit *plainTextEdit(QWidget *parent)
{
    auto *box = new QPlainTextEdit(parent);
    box->setReadOnly(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setTabChangesFocus(true);
    box->setFocusPolicy(Qt::StrongFocus);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Scroll bars would take room from the text and wrap it elsewhere, so the reference never
    // shows one.
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // These 2 pixels come back in accessibleLines(), which adds them to the top the reference
    // reports.
    box->document()->setDocumentMargin(2);
    return box;
}

QFont boxFont(double points)
{
    QFont f;
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                   QStringLiteral("WenQuanYi Zen Hei Mono")});
    f.setPointSizeF(points);
    return f;
}

// A window holding both kinds side by side, the same size and font.
struct Pair {
    // The window is a value and owns both boxes through the parent, so they go with the Pair.
    QWidget window;
    TextBox *box;
    QPlainTextEdit *reference;

    Pair(const QString &text, const QSize &size, const QFont &font = boxFont(9))
    {
        box = new TextBox(&window);
        reference = plainTextEdit(&window);
        // The reference stands 10 pixels below the box with the same margins around: for 417 by 49
        // the box is at y 10, the reference at y 69 and the window 437 by 128.
        box->setGeometry(QRect(QPoint(10, 10), size));
        reference->setGeometry(QRect(QPoint(10, 20 + size.height()), size));
        for (QWidget *w : {static_cast<QWidget *>(box), static_cast<QWidget *>(reference)})
            w->setFont(font);
        window.resize(size.width() + 20, 2 * size.height() + 30);
        box->setPlainText(text);
        reference->setPlainText(text);
    }
    // selectedText() gives U+2029 for a line break. The texts here have none, and wrapping adds
    // none, so it compares directly with the box's own.
    QString referenceSelection() const { return reference->textCursor().selectedText(); }
};

// The three boxes of the window: Text1(0), Message_Show and Text2, in pixels at 96 dpi.
const QSize kSend(153, 25), kStatus(137, 25), kReceive(417, 49);

// Aims a click at the middle of a character, clear of its edges, where rounding could choose a
// neighbour.
QPoint centreOf(const TextBox *box, int offset)
{
    return box->characterRect(offset).center();
}

} // namespace

class TestTextBox : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this after each row of each test, also a failed one, when the row's local
    // windows are already gone.
    void cleanup() { verifyNoTopLevelWidgets(); }
    void accessibleText_data();
    void accessibleText();
    void accessibleLines_data();
    void accessibleLines();
    void accessibleSelection_data();
    void accessibleSelection();
    void keyboardSelection_data();
    void keyboardSelection();
    void mouseSelection_data();
    void mouseSelection();
    void copiesToClipboard_data();
    void copiesToClipboard();
    void readOnly_data();
    void readOnly();
    void newTextResetsSelection();
    void contextMenu_data();
    void contextMenu();
    void tabChangesFocus();
    void looksAsBefore_data();
    void looksAsBefore();
    void descriptionWhenAsked();
    void changedTextLooksAsNew_data();
    void changedTextLooksAsNew();
};

void TestTextBox::accessibleText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    QTest::newRow("empty") << QString() << kReceive;
    QTest::newRow("status") << QStringLiteral("Data is normal！") << kStatus;
    QTest::newRow("chinese status") << QStringLiteral("通讯数据正常！") << kStatus;
    QTest::newRow("request") << QStringLiteral("01 03 00 00 00 08 44 0C ") << kSend;
    QTest::newRow("reply, wrapped") << kReply << kReceive;
}

// A screen reader reads the same name, text, caret and states as from the plain text edit.
void TestTextBox::accessibleText()
{
    QFETCH(QString, text);
    QFETCH(QSize, size);
    // 10.5 points, not the default 9, so the font size among the attributes has a fraction to
    // show.
    Pair p(text, size, boxFont(10.5));
    p.box->setAccessibleName(QStringLiteral("Receive"));
    p.reference->setAccessibleName(QStringLiteral("Receive"));
    p.box->setAccessibleDescription(QStringLiteral("What the module answered"));
    // A tool tip is set beside the description so that the two can be told apart: the reader must
    // get the description.
    p.box->setToolTip(QStringLiteral("tip"));
    // QAccessible keeps and owns the interfaces; a test must not delete them.
    QAccessibleInterface *ours = QAccessible::queryAccessibleInterface(p.box);
    QAccessibleInterface *theirs = QAccessible::queryAccessibleInterface(p.reference);
    QVERIFY(ours && ours->isValid() && ours->textInterface());
    QVERIFY(theirs && theirs->textInterface());
    QCOMPARE(ours->object(), p.box);
    QCOMPARE(ours->role(), theirs->role());
    // The role is EditableText and yet the editable state is off: a reader learns from the states
    // that the text can only be read and selected.
    QCOMPARE(ours->role(), QAccessible::EditableText);
    QCOMPARE(ours->text(QAccessible::Name), QStringLiteral("Receive"));
    QCOMPARE(ours->text(QAccessible::Value), text);
    QCOMPARE(ours->text(QAccessible::Description), QStringLiteral("What the module answered"));
    const QAccessible::State s = ours->state(), r = theirs->state();
    QVERIFY(s.readOnly && s.multiLine && s.selectableText && s.focusable && !s.editable);
    QCOMPARE(s.readOnly, r.readOnly);
    QCOMPARE(s.multiLine, r.multiLine);
    QCOMPARE(s.selectableText, r.selectableText);
    QCOMPARE(s.editable, r.editable);
    QCOMPARE(s.focusable, r.focusable);

    QAccessibleTextInterface *t = ours->textInterface();
    QCOMPARE(t->characterCount(), int(text.size()));
    QCOMPARE(t->characterCount(), theirs->textInterface()->characterCount());
    QCOMPARE(t->text(0, t->characterCount()), text);
    // The end is exclusive: 1 to 4 gives the three characters at 1, 2 and 3. For the empty text
    // both sides must be empty.
    QCOMPARE(t->text(1, 4), text.mid(1, 3));
    QCOMPARE(t->cursorPosition(), 0);
    QCOMPARE(t->cursorPosition(), theirs->textInterface()->cursorPosition());
    QCOMPARE(t->selectionCount(), 0);
    // The -1 shows whether attributes() sets both ends. The text has one format, so the run is the
    // whole of it, from 0 to 0 when empty.
    int start = -1, end = -1;
    const QString attributes = t->attributes(0, &start, &end);
    QVERIFY(attributes.contains(QStringLiteral("font-size:10.5pt")));
    QCOMPARE(start, 0);
    QCOMPARE(end, int(text.size()));
}

void TestTextBox::accessibleLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("lineCount");
    QTest::newRow("status") << QStringLiteral("Data error！") << kStatus << 1;
    QTest::newRow("reply in the receive box") << kReply << kReceive << 1;
    QTest::newRow("long text in the receive box") << kLong << kReceive << 2;
    // Three lines count although the box is 25 pixels high: the lines below its edge are read as
    // well.
    QTest::newRow("reply in the status box") << kReply << kStatus << 3;
    QTest::newRow("words in the status box") << kWords << kStatus << 3;
}

// The lines a screen reader reads line by line are the lines on screen, as before.
void TestTextBox::accessibleLines()
{
    QFETCH(QString, text);
    QFETCH(QSize, size);
    QFETCH(int, lineCount);
    Pair p(text, size);
    // The rectangles below are in screen coordinates, so the window has to have its place first.
    p.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.window));
    QAccessibleTextInterface *ours = QAccessible::queryAccessibleInterface(p.box)->textInterface();
    QAccessibleTextInterface *theirs =
        QAccessible::queryAccessibleInterface(p.reference)->textInterface();
    // A set, because each line comes back once for each of its characters. Lines with equal text
    // would count as one, so a row needs lines that all differ.
    QSet<QString> lines;
    // The offset after the last character is included: the caret can stand there and a reader can
    // ask for its line, but it has no character to draw.
    for (int offset = 0; offset <= text.size(); ++offset) {
        int s1, e1, s2, e2;
        const QString line = ours->textAtOffset(offset, QAccessible::LineBoundary, &s1, &e1);
        QCOMPARE(line, theirs->textAtOffset(offset, QAccessible::LineBoundary, &s2, &e2));
        QCOMPARE(s1, s2);
        QCOMPARE(e1, e2);
        lines.insert(line);
        if (offset == text.size())
            continue;
        // The plain text edit left out the document margin above the text; ours is where
        // the character is drawn.
        const QRect r1 = ours->characterRect(offset), r2 = theirs->characterRect(offset);
        QCOMPARE(r1.topLeft() - p.box->mapToGlobal(QPoint()),
                 r2.topLeft() - p.reference->mapToGlobal(QPoint()) + QPoint(0, 2));
        QCOMPARE(r1.size(), r2.size());
        // A character cut off below the edge of the box has a rectangle but no point to ask for on
        // screen.
        if (p.box->rect().contains(p.box->mapFromGlobal(r1.center())))
            QCOMPARE(ours->offsetAtPoint(r1.center()), offset);
    }
    QCOMPARE(lines.size(), lineCount);
}

void TestTextBox::accessibleSelection_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("selected");
    QTest::newRow("first byte") << 0 << 2 << QStringLiteral("01");
    // Start and end may come reversed: the text is still that from 3 to 5, and the caret goes to
    // the end given, 3.
    QTest::newRow("backwards") << 5 << 3 << QStringLiteral("03");
    QTest::newRow("across the wrap") << 57 << 63 << QStringLiteral("D8 1E ");
    QTest::newRow("all") << 0 << 63 << kReply;
    QTest::newRow("past the end") << 60 << 99 << QStringLiteral("1E ");
    QTest::newRow("empty") << 7 << 7 << QString();
}

void TestTextBox::accessibleSelection()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, selected);
    Pair p(kReply, kReceive);
    QAccessibleTextInterface *t = QAccessible::queryAccessibleInterface(p.box)->textInterface();
    QSignalSpy changed(p.box, &TextBox::selectionChanged);
    t->setSelection(0, start, end);
    QCOMPARE(p.box->selectedText(), selected);
    QCOMPARE(t->selectionCount(), selected.isEmpty() ? 0 : 1);
    // An empty selection where none was moves the caret to 7 but is no change of selection, so no
    // signal.
    QCOMPARE(changed.size(), selected.isEmpty() ? 0 : 1);
    int s = -1, e = -1;
    t->selection(0, &s, &e);
    QCOMPARE(t->text(s, e), selected);
    QCOMPARE(t->cursorPosition(), qMin(end, 63));
    // Removing the selection leaves the caret where it is; setting the caret, further down, drops
    // the selection.
    t->removeSelection(0);
    QCOMPARE(t->selectionCount(), 0);
    QCOMPARE(t->cursorPosition(), qMin(end, 63));
    t->addSelection(start, end);
    QCOMPARE(p.box->selectedText(), selected);
    t->setCursorPosition(1);
    QCOMPARE(t->selectionCount(), 0);
    QCOMPARE(p.box->cursorPosition(), 1);
}

void TestTextBox::keyboardSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    // No row gives an expected selection: whatever the reference does with the keys is the
    // expectation.
    QTest::addColumn<QList<QKeyCombination>>("keys");
    using K = QList<QKeyCombination>;
    const auto shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    QTest::newRow("shift+end, one line")
        << QStringLiteral("Data is normal！") << QSize(300, 25) << K{shift | Qt::Key_End};
    QTest::newRow("shift+end, wrapped") << kReply << kStatus << K{shift | Qt::Key_End};
    QTest::newRow("shift+end, wrapped receive box") << kLong << kReceive << K{shift | Qt::Key_End};
    QTest::newRow("shift+end twice, wrapped")
        << kReply << kStatus << K{shift | Qt::Key_End, shift | Qt::Key_End};
    QTest::newRow("shift+down") << kLong << kReceive << K{shift | Qt::Key_Down};
    // The reply is one line in this box, so there is no line below for Down to reach. The row
    // checks that the box then does as the reference does.
    QTest::newRow("shift+down on the last line")
        << kReply << kReceive << K{Qt::Key_Down, shift | Qt::Key_Down};
    QTest::newRow("end, then shift+home")
        << kLong << kReceive << K{Qt::Key_Down, Qt::Key_End, shift | Qt::Key_Home};
    QTest::newRow("shift+right three times")
        << kReply << kReceive
        << K{shift | Qt::Key_Right, shift | Qt::Key_Right, shift | Qt::Key_Right};
    QTest::newRow("ctrl+shift+right, a word")
        << kReply << kReceive << K{Qt::Key_Right, (ctrl | shift) | Qt::Key_Right};
    QTest::newRow("right, left, shift+ctrl+end")
        << kReply << kReceive
        << K{Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, (ctrl | shift) | Qt::Key_End};
    QTest::newRow("ctrl+a") << QStringLiteral("通讯数据正常！") << kStatus << K{ctrl | Qt::Key_A};
    QTest::newRow("up from the second line")
        << kLong << kReceive << K{Qt::Key_Down, Qt::Key_Right, shift | Qt::Key_Up};
    // The reply has three lines here; two Downs reach the last, and Up extends the selection from
    // its end.
    QTest::newRow("down and up in a narrow box")
        << kReply << kStatus << K{Qt::Key_Down, Qt::Key_Down, Qt::Key_End, shift | Qt::Key_Up};
}

// Keys select what they selected in the plain text edit.
void TestTextBox::keyboardSelection()
{
    QFETCH(QString, text);
    QFETCH(QSize, size);
    QFETCH(QList<QKeyCombination>, keys);
    Pair p(text, size);
    p.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.window));
    for (const QKeyCombination &k : keys) {
        QTest::keyClick(p.box, k.key(), k.keyboardModifiers());
        QTest::keyClick(p.reference, k.key(), k.keyboardModifiers());
    }
    // Two empty selections would agree as well, so the reference has to have selected something.
    // The caret then tells a selection made forwards from one made backwards.
    QVERIFY(!p.referenceSelection().isEmpty());
    QCOMPARE(p.box->selectedText(), p.referenceSelection());
    QCOMPARE(p.box->cursorPosition(), p.reference->textCursor().position());
}

void TestTextBox::mouseSelection_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("a byte") << 3 << 5;
    QTest::newRow("backwards") << 11 << 6;
    QTest::newRow("onto the second line") << 60 << 75;
    QTest::newRow("back onto the first line") << 95 << 50;
}

// A drag selects the characters it passes over; a double click selects a word.
void TestTextBox::mouseSelection()
{
    QFETCH(int, from);
    QFETCH(int, to);
    Pair p(kLong, kReceive);
    p.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.window));
    // One pixel in from the left edge, a click puts the caret before the character. A drag from 3
    // to 5 therefore takes the characters 3 and 4, "03".
    const QPoint a = p.box->characterRect(from).topLeft() + QPoint(1, 3);
    const QPoint b = p.box->characterRect(to).topLeft() + QPoint(1, 3);
    QTest::mousePress(p.box, Qt::LeftButton, {}, a);
    QTest::mouseMove(p.box, (a + b) / 2);
    QTest::mouseMove(p.box, b);
    QTest::mouseRelease(p.box, Qt::LeftButton, {}, b);
    QCOMPARE(p.box->selectedText(), kLong.mid(qMin(from, to), qAbs(to - from)));
    QCOMPARE(p.box->cursorPosition(), to);
    // Only some platforms, X11 among them, have this second clipboard that holds the latest
    // selection.
    if (QGuiApplication::clipboard()->supportsSelection())
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), p.box->selectedText());

    // The same drag in the plain text edit.
    QWidget *viewport = p.reference->viewport();
    // The points are in the box's coordinates but the events go to the viewport, which lies inside
    // the reference's frame. Behind a frame of 1 pixel, for instance, each point moves by -1, -1.
    const QPoint shift = -viewport->pos();
    QTest::mousePress(viewport, Qt::LeftButton, {}, a + shift);
    QTest::mouseMove(viewport, (a + b) / 2 + shift);
    QTest::mouseMove(viewport, b + shift);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, b + shift);
    QCOMPARE(p.box->selectedText(), p.referenceSelection());

    QTest::mouseDClick(p.box, Qt::LeftButton, {}, centreOf(p.box, from));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, centreOf(p.box, from) + shift);
    QCOMPARE(p.box->selectedText(), p.referenceSelection());
    // Rows that start at 11 or 95 hit the space after a byte, as 3n + 2 is a space. trimmed()
    // drops any space selected along with the word, so one byte of two digits must remain.
    QCOMPARE(p.box->selectedText().trimmed().size(), 2);
}

void TestTextBox::copiesToClipboard_data()
{
    QTest::addColumn<QList<QKeyCombination>>("keys");
    QTest::addColumn<QString>("copied");
    using K = QList<QKeyCombination>;
    QTest::newRow("shift+end, ctrl+c")
        << K{Qt::ShiftModifier | Qt::Key_End, Qt::ControlModifier | Qt::Key_C}
        << QStringLiteral("通讯数据正常！");
    QTest::newRow("ctrl+a, ctrl+insert")
        << K{Qt::ControlModifier | Qt::Key_A, Qt::ControlModifier | Qt::Key_Insert}
        << QStringLiteral("通讯数据正常！");
    // Right puts the caret at 1, and two steps with Shift take the characters 1 and 2 out of the
    // seven.
    QTest::newRow("two characters")
        << K{Qt::Key_Right, Qt::ShiftModifier | Qt::Key_Right, Qt::ShiftModifier | Qt::Key_Right,
             Qt::ControlModifier | Qt::Key_C}
        << QStringLiteral("讯数");
    QTest::newRow("nothing selected leaves the clipboard")
        << K{Qt::Key_End, Qt::ControlModifier | Qt::Key_C} << QStringLiteral("before");
}

void TestTextBox::copiesToClipboard()
{
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(QString, copied);
    TextBox box;
    box.resize(300, 25);
    box.setPlainText(QStringLiteral("通讯数据正常！"));
    // Set anew in each row: it clears what the row before copied and shows whether a copy happened
    // at all.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    for (const QKeyCombination &k : keys)
        QTest::keyClick(&box, k.key(), k.keyboardModifiers());
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

void TestTextBox::readOnly_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::newRow("letter") << QKeyCombination(Qt::Key_X);
    QTest::newRow("digit") << QKeyCombination(Qt::Key_7);
    QTest::newRow("space") << QKeyCombination(Qt::Key_Space);
    QTest::newRow("backspace") << QKeyCombination(Qt::Key_Backspace);
    QTest::newRow("delete") << QKeyCombination(Qt::Key_Delete);
    QTest::newRow("enter") << QKeyCombination(Qt::Key_Return);
    QTest::newRow("paste") << (Qt::ControlModifier | Qt::Key_V);
    QTest::newRow("cut") << (Qt::ControlModifier | Qt::Key_X);
    QTest::newRow("undo") << (Qt::ControlModifier | Qt::Key_Z);
}

// Typing changes nothing, with or without a selection, and the key goes on to the window.
void TestTextBox::readOnly()
{
    QFETCH(QKeyCombination, key);
    QWidget window;
    auto *box = new TextBox(&window);
    box->resize(kReceive);
    box->setPlainText(kReply);
    // Gives paste something to insert, and would be overwritten if cut took effect.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    QSignalSpy changed(box, &TextBox::textChanged);
    for (bool selected : {false, true}) {
        // The second round has a selection, which a typed key, delete or cut would replace or
        // remove in an editable box.
        if (selected)
            box->setSelection(3, 5);
        // Built by hand, not with keyClick, so that the event can be asked afterwards whether
        // anyone took it. Keys without a character get an empty text.
        QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers(),
                        QTest::keyToAscii(key.key()) ? QString(QChar(QTest::keyToAscii(key.key())))
                                                     : QString());
        QApplication::sendEvent(box, &press);
        // Still unaccepted after sendEvent, so neither the box nor the window it was passed on to
        // has used it.
        QVERIFY(!press.isAccepted());
        QCOMPARE(box->toPlainText(), kReply);
    }
    QCOMPARE(changed.size(), 0);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("pasted"));
}

// New text puts the caret at the start and drops the selection, as setPlainText did.
void TestTextBox::newTextResetsSelection()
{
    Pair p(kReply, kReceive);
    QSignalSpy text(p.box, &TextBox::textChanged), selection(p.box, &TextBox::selectionChanged);
    p.box->setSelection(3, 9);
    p.box->setPlainText(QStringLiteral("Data error！"));
    QCOMPARE(p.box->cursorPosition(), 0);
    QVERIFY(!p.box->hasSelectedText());
    QCOMPARE(text.size(), 1);
    // One signal for the selection made and one for its loss. Setting the same text again must not
    // send textChanged.
    QCOMPARE(selection.size(), 2);
    p.box->setPlainText(QStringLiteral("Data error！"));
    QCOMPARE(text.size(), 1);
}

void TestTextBox::contextMenu_data()
{
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("selectTo");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("copied");
    QTest::newRow("copy a selection") << 3 << 8 << "&Copy" << QStringLiteral("03 00");
    // With 0 to 0 nothing is selected, which is also the row where Copy has to be disabled.
    QTest::newRow("select all, then copy")
        << 0 << 0 << "Select All" << QStringLiteral("01 03 00 00 00 08 44 0C ");
}

// The right button offers Copy, while something is selected, and Select All.
void TestTextBox::contextMenu()
{
    QFETCH(int, selectFrom);
    QFETCH(int, selectTo);
    QFETCH(QString, action);
    QFETCH(QString, copied);
    QWidget window;
    auto *box = new TextBox(&window);
    box->resize(kReceive);
    box->setPlainText(QStringLiteral("01 03 00 00 00 08 44 0C "));
    box->setSelection(selectFrom, selectTo);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QGuiApplication::clipboard()->setText(QString());
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(box, &event);
    // sendEvent has returned while the menu is still open, so it must not run a loop of its own;
    // it is found as a child of the box.
    auto *menu = box->findChild<QMenu *>();
    QVERIFY(menu);
    QMap<QString, QAction *> actions;
    // The shortcut after the tab is cut off the name. QMap sorts its keys, and & comes before S,
    // so the order in the menu is not tested.
    for (QAction *a : menu->actions()) {
        if (!a->isSeparator())
            actions.insert(a->text().section(QLatin1Char('\t'), 0, 0), a);
    }
    QCOMPARE(actions.keys(), (QStringList{"&Copy", "Select All"}));
    QCOMPARE(actions["&Copy"]->isEnabled(), selectFrom != selectTo);
    QVERIFY(actions["Select All"]->isEnabled());
    actions[action]->trigger();
    // Select All only selects, so Ctrl+C is needed before the clipboard has anything.
    if (action == QLatin1String("Select All"))
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    menu->close();
}

void TestTextBox::tabChangesFocus()
{
    QWidget window;
    // The order of creation is the order of Tab: before, box, after.
    auto *before = new QPushButton(QStringLiteral("before"), &window);
    auto *box = new TextBox(&window);
    auto *after = new QPushButton(QStringLiteral("after"), &window);
    box->setGeometry(0, 30, 200, 25);
    after->move(0, 60);
    box->setPlainText(kReply);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClick(box, Qt::Key_Tab);
    QTRY_VERIFY(after->hasFocus());
    // Shift+Tab arrives as the key Backtab, so this is what a user's keyboard would send.
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClick(box, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(before->hasFocus());
    QCOMPARE(box->toPlainText(), kReply);
}

void TestTextBox::looksAsBefore_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("points");
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("selectTo");
    QTest::addColumn<bool>("focused");
    QTest::newRow("empty") << QString() << kReceive << 9.0 << 0 << 0 << false;
    QTest::newRow("empty, focused") << QString() << kReceive << 9.0 << 0 << 0 << true;
    QTest::newRow("request") << QStringLiteral("01 03 00 00 00 08 44 0C ") << kSend << 9.0 << 0 << 0
                             << false;
    QTest::newRow("status") << QStringLiteral("Data is normal！") << kStatus << 10.5 << 0 << 0
                            << false;
    QTest::newRow("chinese status")
        << QStringLiteral("通讯数据正常！") << kStatus << 10.5 << 0 << 0 << false;
    QTest::newRow("reply") << kReply << kReceive << 9.0 << 0 << 0 << false;
    QTest::newRow("long, cut off") << kLong << kReceive << 9.0 << 0 << 0 << false;
    QTest::newRow("reply, selected") << kReply << kReceive << 9.0 << 6 << 40 << false;
    QTest::newRow("reply, selected, focused") << kReply << kReceive << 9.0 << 40 << 6 << true;
    QTest::newRow("status, wrapped, caret") << kReply << kStatus << 10.5 << 30 << 30 << true;
    QTest::newRow("words, wrapped") << kWords << kStatus << 10.5 << 0 << 0 << false;
}

// The box draws what the plain text edit drew, pixel for pixel, caret and selection too.
void TestTextBox::looksAsBefore()
{
    QFETCH(QString, text);
    QFETCH(QSize, size);
    QFETCH(double, points);
    QFETCH(int, selectFrom);
    QFETCH(int, selectTo);
    QFETCH(bool, focused);
    Pair p(text, size, boxFont(points));
    // Takes the focus for the unfocused pictures. At 5 pixels from the bottom it lies in the
    // margin of 10 below the reference and covers neither box.
    auto *elsewhere = new QPushButton(&p.window);
    elsewhere->move(0, p.window.height() - 5);
    p.box->setSelection(selectFrom, selectTo);
    QTextCursor c = p.reference->textCursor();
    // textCursor() returns a copy: the first call sets the anchor, the second moves the caret, and
    // setTextCursor() makes it count.
    c.setPosition(selectFrom);
    c.setPosition(selectTo, QTextCursor::KeepAnchor);
    p.reference->setTextCursor(c);
    p.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&p.window));
    auto picture = [&](QWidget *w) {
        (focused ? w : elsewhere)->setFocus();
        // On failure QTRY_VERIFY returns without a value, which picture cannot do, so it sits in a
        // lambda of its own. The failure is still recorded, and the picture is taken all the same.
        [&] { QTRY_VERIFY(QApplication::focusWidget() == (focused ? w : elsewhere)); }();
        return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage theirs = picture(p.reference);
    // Drawn, drawn again once it comes back, and then from its picture: the same each time.
    for (int round = 0; round < 3; ++round) {
        // The later rounds draw the empty box in between, so the text really has to come back.
        // setPlainText drops the selection, so it is set again.
        if (round > 0) {
            p.box->setPlainText(QString());
            picture(p.box);
            p.box->setPlainText(text);
            p.box->setSelection(selectFrom, selectTo);
        }
        const QImage ours = picture(p.box);
        QCOMPARE(ours.size(), theirs.size());
        int differing = 0;
        for (int y = 0; y < ours.height(); ++y) {
            for (int x = 0; x < ours.width(); ++x)
                differing += ours.pixel(x, y) != theirs.pixel(x, y);
        }
        // Saved before the check below leaves the test. The names are fixed, so a later failure
        // overwrites the pictures.
        if (differing) {
            ours.save(QDir::temp().filePath(QStringLiteral("textbox-ours.png")));
            theirs.save(QDir::temp().filePath(QStringLiteral("textbox-theirs.png")));
        }
        QVERIFY2(
            differing == 0,
            qPrintable(QStringLiteral("round %1: %2 pixels differ").arg(round).arg(differing)));
    }
    const QImage ours = picture(p.box);
    // Not blank: the text itself is drawn.
    QImage blank(ours.size(), ours.format());
    // The colour near the bottom edge stands for the background. Two empty pictures would have
    // passed the comparison above; this asks for ink where the text begins.
    blank.fill(ours.pixel(ours.width() / 2, ours.height() - 3));
    if (!text.isEmpty())
        QVERIFY(ours.copy(4, 4, 20, 10) != blank.copy(4, 4, 20, 10));
}

// TextBox is a widget, so the tests need a QApplication. The slots defined below are declared in
// the class, so main may stand before them.
QTEST_MAIN(TestTextBox)
// The description is made when the mouse or a screen reader asks, and is then current.
void TestTextBox::descriptionWhenAsked()
{
    // A reader already at work could ask for the description by itself and upset the counts below.
    QVERIFY(!QAccessible::isActive());
    TextBox box;
    box.resize(kStatus);
    int made = 0;
    QString now = QStringLiteral("first");
    // Captured by reference, so the describer counts its calls and returns what now holds at that
    // moment, not when it was set.
    box.setDescriber([&] {
        ++made;
        return now;
    });
    now = QStringLiteral("second");
    // Makes no description yet: made stays 0, and "first" is never returned.
    box.describeAnew();
    QCOMPARE(made, 0);

    QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), box.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&box, &tip);
    QCOMPARE(made, 1);
    QCOMPARE(box.toolTip(), QStringLiteral("second"));
    QToolTip::hideText();

    now = QStringLiteral("third");
    box.describeAnew();
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&box);
    QCOMPARE(a->text(QAccessible::Description), QStringLiteral("third"));
    // Asked twice, made once: the second answer is the one kept from the first, as nothing called
    // describeAnew() in between.
    QCOMPARE(a->text(QAccessible::Description), QStringLiteral("third"));
    QCOMPARE(made, 2);
    // The tool tip has been renewed as well, without a call of its own.
    QCOMPARE(box.toolTip(), QStringLiteral("third"));
}

void TestTextBox::changedTextLooksAsNew_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QFont>("font");
    const QFont box = boxFont(10.5);
    QFont slanted(QStringLiteral("DejaVu Sans Mono"));
    slanted.setPointSizeF(10.5);
    slanted.setItalic(true);
    QString reading = kReply;
    // Both replacements keep the length: bytes 3 and 4 begin at 9, the two CRC bytes at 57, and
    // all between them stays.
    reading.replace(9, 5, QStringLiteral("5B 7F")).replace(57, 5, QStringLiteral("9C 01"));
    QString ends = kReply;
    // One digit changes in each: 01 to 11 at the very start and 1E to 0E at the last byte.
    ends.replace(0, 2, QStringLiteral("11")).replace(60, 2, QStringLiteral("0E"));
    QTest::newRow("a reading and the crc") << kReply << reading << kReceive << box;
    QTest::newRow("first and last bytes") << kReply << ends << kReceive << box;
    QTest::newRow("on the second line")
        << kLong << QString(kLong).replace(93, 2, "FF") << kReceive << box;
    QTest::newRow("narrow and wide letters")
        << QStringLiteral("11 11 il") << QStringLiteral("WW MM ww") << kSend << box;
    QTest::newRow("other length") << QStringLiteral("Data is normal！")
                                  << QStringLiteral("Data error！") << kStatus << box;
    QTest::newRow("chinese") << QStringLiteral("通讯数据正常！") << QStringLiteral("通讯数据错误！")
                             << kStatus << box;
    // Slanted glyphs leave ink beyond their advance, over their neighbours' places.
    QTest::newRow("slanted") << QStringLiteral("fff jjj fff") << QStringLiteral("fff WWW fff")
                             << kSend << slanted;
}

// A text that follows another in the box looks exactly as it does in a box that never
// showed the other, however much of the two agree.
void TestTextBox::changedTextLooksAsNew()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QSize, size);
    QFETCH(QFont, font);
    if (font.italic())
        QCOMPARE(QFontInfo(font).family(), font.family()); // not a stand-in without the slant
    QWidget window;
    auto *box = new TextBox(&window);
    auto *fresh = new TextBox(&window);
    for (TextBox *b : {box, fresh}) {
        b->setFont(font);
        b->resize(size);
        b->setFocusPolicy(Qt::NoFocus); // no caret: the picture is drawn
    }
    fresh->move(0, size.height() + 10);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    box->setPlainText(before);
    // grab() makes the box draw at once, so it has really shown the old text and then nothing
    // before the new text comes. fresh has never drawn another text.
    box->grab();
    box->setPlainText(QString());
    box->grab();
    box->setPlainText(after);
    fresh->setPlainText(after);
    const QImage ours = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage theirs = fresh->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(ours.size(), theirs.size());
    int differing = 0;
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x)
            differing += ours.pixel(x, y) != theirs.pixel(x, y);
    }
    QCOMPARE(differing, 0);
}

#include "tst_textbox.moc"
