// The text box as a widget: its text, and the selection and caret that keys and the mouse
// move and that are copied to the clipboard.
#include "textbox.h"

#include "textboxaccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOption>
#include <functional>

namespace corvane {

namespace {

// Shows a text that can be selected and copied but not typed into. Its state is the text and two
// offsets, an anchor that stays and a caret that moves, with the selection between them. Key and
// mouse handlers work out new offsets from the wrapped layout and pass them to select(), which
// clamps them, repaints and reports the change; setPlainText() replaces the text and puts both
// back to 0. Painting, hit testing and caret moves share textLayout(), so they agree on where
// lines break. Tooltip and accessible description are made on demand and kept until
// describeAnew().
constexpr qreal kMargin = TextPainter::kMargin;
constexpr int kCursorWidth = 1;

// The keys event() claims ahead of the window's shortcuts. A key that moveByKey() or
// keyPressEvent() handles has to be listed here too, or a shortcut on the same key would take it.
const QKeySequence::StandardKey kHandledKeys[] = {
    QKeySequence::MoveToNextChar,
    QKeySequence::MoveToPreviousChar,
    QKeySequence::SelectNextChar,
    QKeySequence::SelectPreviousChar,
    QKeySequence::MoveToNextWord,
    QKeySequence::MoveToPreviousWord,
    QKeySequence::SelectNextWord,
    QKeySequence::SelectPreviousWord,
    QKeySequence::MoveToNextLine,
    QKeySequence::MoveToPreviousLine,
    QKeySequence::SelectNextLine,
    QKeySequence::SelectPreviousLine,
    QKeySequence::MoveToStartOfLine,
    QKeySequence::MoveToEndOfLine,
    QKeySequence::SelectStartOfLine,
    QKeySequence::SelectEndOfLine,
    QKeySequence::MoveToStartOfBlock,
    QKeySequence::MoveToEndOfBlock,
    QKeySequence::SelectStartOfBlock,
    QKeySequence::SelectEndOfBlock,
    QKeySequence::MoveToStartOfDocument,
    QKeySequence::MoveToEndOfDocument,
    QKeySequence::SelectStartOfDocument,
    QKeySequence::SelectEndOfDocument,
    QKeySequence::SelectAll,
    QKeySequence::Copy,
};

// The translation is looked up in the context of Qt's own text control, so text must be spelled as
// Qt spells it, ampersand included. A menu shows what follows the tab as the shortcut.
QString withShortcut(const char *text, QKeySequence::StandardKey key)
{
    QString s = QCoreApplication::translate("QWidgetTextControl", text);
    if (QGuiApplication::styleHints()->showShortcutsInContextMenus())
        s += QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
    return s;
}

} // namespace

TextBox::TextBox(QWidget *parent) : QFrame(parent)
{
    // The static's initializer runs once, so the factory is installed with the first box and not
    // again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(textBoxAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    setBackgroundRole(QPalette::Base);
    setForegroundRole(QPalette::Text);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Promises Qt that paintEvent() covers every pixel it is asked for, which is why that method
    // fills the border and the background itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

TextBox::~TextBox() = default;

// The new text and offsets are stored before anything is reported, so a listener that reads the
// box back sees the new state. Setting the same text again changes nothing and keeps the selection
// and caret.
void TextBox::setPlainText(const QString &text)
{
    if (text == m_text)
        return;
    const QString old = m_text;
    const int oldPosition = m_position;
    const bool hadSelection = hasSelectedText();
    m_text = text;
    // The old offsets may lie beyond the end of the new text. A drag in progress ends here as
    // well, as its word bounds belong to the old text.
    m_anchor = m_position = 0;
    m_selecting = m_byWords = false;
    update(contentsRect());
    if (QAccessible::isActive()) {
        // Both texts cannot be empty here, since equal texts returned above, so one of the three
        // events fits.
        if (old.isEmpty()) {
            QAccessibleTextInsertEvent ev(this, 0, text);
            QAccessible::updateAccessibility(&ev);
        } else if (text.isEmpty()) {
            QAccessibleTextRemoveEvent ev(this, 0, old);
            QAccessible::updateAccessibility(&ev);
        } else {
            QAccessibleTextUpdateEvent ev(this, 0, old, text);
            QAccessible::updateAccessibility(&ev);
        }
        if (oldPosition != 0) {
            QAccessibleTextCursorEvent ev(this, 0);
            QAccessible::updateAccessibility(&ev);
        }
    }
    emit textChanged();
    if (hadSelection)
        emit selectionChanged();
    if (oldPosition != 0)
        emit cursorPositionChanged();
}

QString TextBox::selectedText() const
{
    return m_text.mid(selectionStart(), selectionEnd() - selectionStart());
}

void TextBox::setSelection(int anchor, int position)
{
    select(anchor, position, false);
}

void TextBox::selectAll()
{
    select(0, int(m_text.size()), false);
}

void TextBox::copy() const
{
    if (hasSelectedText())
        QGuiApplication::clipboard()->setText(selectedText());
}

// Keys, mouse and callers all change the selection through here. Offsets outside the text are
// clamped, so with 5 characters a position of 9 becomes 5. byUser also puts the selected text on
// the mouse selection clipboard; a drag passes false and leaves that to the button's release.
void TextBox::select(int anchor, int position, bool byUser)
{
    const int size = int(m_text.size());
    anchor = qBound(0, anchor, size);
    position = qBound(0, position, size);
    if (anchor == m_anchor && position == m_position)
        return;
    // Compares ranges, not ends. Going from anchor 2, caret 5 to anchor 5, caret 2 moves the caret
    // but selects the same text, and moving a caret with nothing selected before or after is no
    // change of selection either.
    const bool selectionChanges =
        (anchor != position || hasSelectedText()) &&
        (qMin(anchor, position) != selectionStart() || qMax(anchor, position) != selectionEnd());
    const bool caretMoves = position != m_position;
    m_anchor = anchor;
    m_position = position;
    update(contentsRect());
    if (caretMoves) {
        if (QAccessible::isActive()) {
            QAccessibleTextCursorEvent ev(this, m_position);
            QAccessible::updateAccessibility(&ev);
        }
        emit cursorPositionChanged();
    }
    if (selectionChanges) {
        if (QAccessible::isActive()) {
            QAccessibleTextSelectionEvent ev(this, m_anchor, m_position);
            QAccessible::updateAccessibility(&ev);
        }
        emit selectionChanged();
    }
    if (byUser)
        setClipboardSelection();
}

// For platforms such as X11 that keep a selection clipboard beside the ordinary one. An empty
// selection leaves what is there, so a plain click does not wipe it.
void TextBox::setClipboardSelection() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelectedText() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

QPointF TextBox::textOrigin() const
{
    return contentsRect().topLeft() + QPointF(0, kMargin);
}

const QTextLayout &TextBox::textLayout() const
{
    qreal width = contentsRect().width();
    // Before the box has a width, the text is laid out as if there were no limit, so it does not
    // wrap.
    width = width > 0 ? width - 2 * kMargin : qreal(INT_MAX);
    return m_painter.layOut(m_text, font(), width);
}

// Takes the first line whose lower edge is below the point. A point above the text thus falls on
// the first line and one below it on the last, so a drag may leave the box and still give a valid
// offset.
int TextBox::offsetAt(const QPoint &point) const
{
    const QTextLayout &l = textLayout();
    const QPointF p = QPointF(point) - textOrigin();
    const int count = l.lineCount();
    if (count == 0)
        return 0;
    QTextLine line = l.lineAt(count - 1);
    for (int i = 0; i < count; ++i) {
        if (p.y() < l.lineAt(i).y() + l.lineAt(i).height()) {
            line = l.lineAt(i);
            break;
        }
    }
    return line.xToCursor(p.x(), QTextLine::CursorBetweenCharacters);
}

// An offset equal to the text's length is valid: it is the caret's place after the last character
// and gives a rectangle of width 0. Other offsets outside the text give an empty rectangle.
QRect TextBox::characterRect(int offset) const
{
    if (offset < 0 || offset > m_text.size())
        return QRect();
    const QTextLayout &l = textLayout();
    const QTextLine line = l.lineForTextPosition(offset);
    if (!line.isValid())
        return QRect();
    // As the plain text edit measures a character: its advance, and the font's height.
    const QFontMetrics metrics(font());
    const int w = offset < m_text.size() ? metrics.horizontalAdvance(m_text.at(offset)) : 0;
    const QPoint origin = textOrigin().toPoint();
    // Places the font's height on the line's baseline, which matters when a fallback font makes
    // the line taller. With y 0, line ascent 15, descent 4 and height 16 the top is 3, not 0.
    const qreal top = line.y() + line.ascent() + metrics.descent() - metrics.height();
    return QRect(origin.x() + int(line.cursorToX(offset)), origin.y() + int(top), w,
                 metrics.height());
}

// Gives the line that lies step lines from the one holding offset: 0 is that line, -1 the one
// above. When there is no such line it returns false and leaves start and end untouched.
bool TextBox::lineBounds(int offset, int step, int *start, int *end) const
{
    if (offset < 0 || offset > m_text.size())
        return false;
    const QTextLayout &l = textLayout();
    const QTextLine here = l.lineForTextPosition(offset);
    if (!here.isValid())
        return false;
    const int n = here.lineNumber() + step;
    if (n < 0 || n >= l.lineCount())
        return false;
    const QTextLine line = l.lineAt(n);
    *start = line.textStart();
    *end = lineEnd(line);
    return true;
}

QSize TextBox::sizeHint() const
{
    return QSize(256, 192);
}

QSize TextBox::minimumSizeHint() const
{
    const int f = 2 * frameWidth();
    const int h = fontMetrics().height();
    return QSize(h + f, h + f);
}

void TextBox::setDescriber(std::function<QString()> describe)
{
    m_describe = std::move(describe);
    describeAnew();
}

// Drops the kept description. The new one is made at once only if a screen reader is active or the
// mouse is on the box; otherwise it waits until someone asks.
void TextBox::describeAnew()
{
    m_described = false;
    if (QAccessible::isActive() || (isVisible() && underMouse()))
        description();
}

QString TextBox::description() const
{
    if (!m_described && m_describe) {
        auto *self = const_cast<TextBox *>(this);
        // Set before the texts are, so that a call to description() made while they are being set
        // does not start the work over again.
        self->m_described = true;
        const QString text = m_describe();
        self->setToolTip(text);
        self->setAccessibleDescription(text);
    }
    return accessibleDescription().isEmpty() ? toolTip() : accessibleDescription();
}

bool TextBox::event(QEvent *e)
{
    // Must come before QFrame::event(), which shows the tooltip the widget has at that moment.
    if (e->type() == QEvent::ToolTip)
        description();
    // Qt sends this event before it tries shortcuts; accepting it makes the key arrive as an
    // ordinary key press.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(e);
        for (QKeySequence::StandardKey key : kHandledKeys) {
            if (ke->matches(key)) {
                e->accept();
                return true;
            }
        }
    }
    return QFrame::event(e);
}

// There are three ways through: an empty box without a caret is only filled, text without caret or
// selection is copied from the painter's picture, and the rest is drawn from the layout. Each
// fills the background first or brings it along, as the widget is declared opaque.
void TextBox::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    const QRect area = contentsRect();
    if (!area.contains(e->rect())) {
        // The box paints all of itself, so that the window need not paint beneath it.
        const QWidget *under = parentWidget() ? parentWidget() : this;
        const QRegion border = QRegion(e->rect()) - area;
        for (const QRect &r : border)
            p.fillRect(r, under->palette().brush(under->backgroundRole()));
        drawFrame(&p);
    }
    const bool caret = hasFocus() && isEnabled();
    if (m_text.isEmpty() && !caret) {
        p.fillRect(area & e->rect(), palette().brush(QPalette::Base));
        return;
    }

    const QTextLayout &l = textLayout();
    QRect clip = area & e->rect();
    // As the plain text edit does, keep the right margin clear.
    clip.setRight(
        qMin(clip.right(),
             area.left() + int(qMax(qreal(area.width()), m_painter.naturalWidth()) - kMargin)));
    const QPointF origin = textOrigin();
    if (!caret && !hasSelectedText()) {
        // The look carries what the picture depends on besides the text and its layout: colours,
        // pixel ratio and size. A null picture falls through to direct drawing below.
        const TextPainter::Look look{palette().brush(QPalette::Base),
                                     palette().color(QPalette::Text), devicePixelRatioF(),
                                     area.size()};
        const QImage &picture = m_painter.picture(look, p, origin - area.topLeft());
        if (!picture.isNull()) {
            p.drawImage(area & e->rect(), picture, (area & e->rect()).translated(-area.topLeft()));
            return;
        }
    }
    p.fillRect(area & e->rect(), palette().brush(QPalette::Base));
    p.setClipRect(clip);
    p.setPen(palette().color(QPalette::Text));

    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        // A box without the focus shows its selection in the inactive colours, so a focus change
        // has to repaint it.
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        QTextLayout::FormatRange range;
        range.start = selectionStart();
        range.length = selectionEnd() - selectionStart();
        range.format.setBackground(palette().brush(group, QPalette::Highlight));
        range.format.setForeground(palette().brush(group, QPalette::HighlightedText));
        QStyleOption option;
        option.initFrom(this);
        if (style()->styleHint(QStyle::SH_RichText_FullWidthSelection, &option, this))
            range.format.setProperty(QTextFormat::FullWidthSelection, true);
        selections.append(range);
    }
    l.draw(&p, origin, selections, clip);
    // Drawn after the text, or a selection's background would cover it.
    if (caret)
        l.drawCursor(&p, origin, m_position, kCursorWidth);
}

void TextBox::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    update();
}

void TextBox::changeEvent(QEvent *e)
{
    QFrame::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        update();
}

// With "ab cd" broken after the space, the first line starts at 0 with length 3, and its end is 2.
// The last line keeps a space at its end.
int TextBox::lineEnd(const QTextLine &line) const
{
    int end = line.textStart() + line.textLength();
    if (end > m_text.size())
        end = int(m_text.size());
    // A wrapped line ends before the space it broke at, as in the plain text edit.
    if (line.lineNumber() < textLayout().lineCount() - 1 && end > line.textStart() &&
        m_text.at(end - 1).isSpace())
        --end;
    return end;
}

// Returns whether the key was one of the moves. One table serves plain and Shift moves: the target
// is worked out from the caret, and only the anchor differs.
bool TextBox::moveByKey(QKeyEvent *e)
{
    const QTextLayout &l = textLayout();
    const int size = int(m_text.size());
    const QTextLine line = l.lineForTextPosition(m_position);
    // Keeps the caret's horizontal place and finds the nearest offset to it on the other line.
    // Without a line there, the caret stays where it is.
    auto lineBelow = [&](int step) {
        if (!line.isValid())
            return m_position;
        const int n = line.lineNumber() + step;
        if (n < 0 || n >= l.lineCount())
            return m_position;
        return l.lineAt(n).xToCursor(line.cursorToX(m_position));
    };

    struct Move {
        QKeySequence::StandardKey move, select;
        std::function<int()> to;
    };
    const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar,
         [&] { return l.nextCursorPosition(m_position); }},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
         [&] { return l.previousCursorPosition(m_position); }},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord,
         [&] { return l.nextCursorPosition(m_position, QTextLayout::SkipWords); }},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
         [&] { return l.previousCursorPosition(m_position, QTextLayout::SkipWords); }},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, [&] { return lineBelow(1); }},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine,
         [&] { return lineBelow(-1); }},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine,
         [&] { return line.isValid() ? line.textStart() : 0; }},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine,
         [&] { return line.isValid() ? lineEnd(line) : size; }},
        {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, [] { return 0; }},
        {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, [&] { return size; }},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
         [] { return 0; }},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
         [&] { return size; }},
    };
    for (const Move &m : moves) {
        if (e->matches(m.move)) {
            // Anchor and caret go to the same offset, which drops a selection. The Shift form
            // below keeps the anchor instead.
            const int to = m.to();
            select(to, to, true);
            return true;
        }
        if (e->matches(m.select)) {
            int to = m.to();
            // Shift+Down on the last line selects to the end, as in the plain text edit.
            if (m.select == QKeySequence::SelectNextLine && line.isValid() &&
                line.lineNumber() == l.lineCount() - 1)
                to = size;
            select(m_anchor, to, true);
            return true;
        }
    }
    return false;
}

// Copy and Select All are tried first because the table in moveByKey() does not have them.
void TextBox::keyPressEvent(QKeyEvent *e)
{
    if (e->matches(QKeySequence::Copy)) {
        copy();
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        select(0, int(m_text.size()), true);
        e->accept();
        return;
    }
    if (moveByKey(e)) {
        e->accept();
        return;
    }
    // Read-only: every other key goes on to the window.
    e->ignore();
}

// The word a double click selects, found as the plain text edit's cursor finds it.
void TextBox::wordAt(int offset, int *start, int *end) const
{
    const int size = int(m_text.size());
    auto separator = [this](int i) {
        return QStringView(u".,?!@#$:;-<>[]()={}/+%&^*'\"`~|\\").contains(m_text.at(i));
    };
    *start = offset;
    // Stepping back from offset + 1 lets an offset at a word's start find that word: in "ab cd",
    // offset 3 steps back from 4 to 3, where a step from 3 would reach 0. At the end of a text
    // that closes with a space or separator the start stays at offset, and the word is empty.
    if (offset > 0 &&
        !(offset == size && (m_text.at(offset - 1).isSpace() || separator(offset - 1))))
        *start = textLayout().previousCursorPosition(offset < size ? offset + 1 : offset,
                                                     QTextLayout::SkipWords);
    int e = *start;
    // A run of separators counts as a word of its own. In "12.5 V" a word starting at 0 ends at 2,
    // before the full stop.
    if (e < size && separator(e)) {
        while (e < size && separator(e))
            ++e;
    } else {
        while (e < size && !m_text.at(e).isSpace() && !separator(e))
            ++e;
    }
    *end = e;
}

void TextBox::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    const int hit = offsetAt(e->position().toPoint());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // m_doubleClickAt is -1 when no double click is waiting for a third. With an interval of 400
    // ms and a double click at 1000, a press at 1300 is the third click and one at 1500 starts
    // afresh.
    if (m_doubleClickAt >= 0 &&
        now - m_doubleClickAt < QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
        // A third click selects the whole line of text.
        m_doubleClickAt = -1;
        m_byWords = false;
        // Keeps mouse moves after the third click from shrinking the selection.
        m_selecting = false;
        select(0, int(m_text.size()), true);
        return;
    }
    m_doubleClickAt = -1;
    m_byWords = false;
    m_selecting = true;
    // Shift extends from the old anchor; a plain press starts a new selection at the click.
    if (e->modifiers() & Qt::ShiftModifier)
        select(m_anchor, hit, true);
    else
        select(hit, hit, true);
}

// After a double click the drag goes by whole words and keeps the first word selected. In "one two
// six" with "two" at 4 to 7, dragging to offset 9 selects 4 to 11; dragging back to offset 1 puts
// the anchor at 7 and the caret at 0.
void TextBox::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_selecting || !(e->buttons() & Qt::LeftButton))
        return;
    const int hit = offsetAt(e->position().toPoint());
    if (!m_byWords) {
        select(m_anchor, hit, false);
        return;
    }
    int start, end;
    wordAt(hit, &start, &end);
    if (hit < m_wordStart)
        select(m_wordEnd, start, false);
    else
        select(m_wordStart, qMax(end, m_wordEnd), false);
}

void TextBox::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    // The drag did not touch the selection clipboard, so the final range is put there now.
    m_selecting = false;
    setClipboardSelection();
}

void TextBox::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    wordAt(offsetAt(e->position().toPoint()), &m_wordStart, &m_wordEnd);
    m_byWords = true;
    m_selecting = true;
    // Lets mousePressEvent() recognise a third click, which Qt delivers as an ordinary press.
    m_doubleClickAt = QDateTime::currentMSecsSinceEpoch();
    select(m_wordStart, m_wordEnd, true);
}

void TextBox::focusInEvent(QFocusEvent *e)
{
    QFrame::focusInEvent(e);
    // The caret and the selection's colours depend on the focus.
    update(contentsRect());
}

void TextBox::focusOutEvent(QFocusEvent *e)
{
    QFrame::focusOutEvent(e);
    update(contentsRect());
}

void TextBox::contextMenuEvent(QContextMenuEvent *e)
{
    // popup() returns while the menu is still open, so the menu lives on the heap and deletes
    // itself when it closes.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copyAction =
        menu->addAction(withShortcut("&Copy", QKeySequence::Copy), this, &TextBox::copy);
    copyAction->setEnabled(hasSelectedText());
    copyAction->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy")));
    menu->addSeparator();
    // Passes true, so choosing it from the menu fills the selection clipboard just as the key
    // does.
    QAction *all = menu->addAction(withShortcut("Select All", QKeySequence::SelectAll), this,
                                   [this] { select(0, int(m_text.size()), true); });
    all->setEnabled(!m_text.isEmpty());
    all->setIcon(QIcon::fromTheme(QStringLiteral("edit-select-all")));
    menu->popup(e->globalPos());
}

} // namespace corvane
