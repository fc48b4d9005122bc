#include "textboxaccessible.h"

#include "textbox.h"

#include <QAccessibleWidget>

namespace corvane {

namespace {

// Answers a screen reader's questions about one TextBox by passing each to the box, keeping no
// text, caret or selection of its own. QAccessible gets the adapter from textBoxAccessible() below
// and reaches the text half of it through interface_cast(). Offsets are character offsets into the
// box's plain text. Requests by line all go through line(), which asks the box where its wrapped
// lines lie, and changes to the selection or caret go straight back to the box.
class TextBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit TextBoxAccessible(TextBox *box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    // The cast holds because the constructor accepts nothing but a TextBox.
    TextBox *box() const { return static_cast<TextBox *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return box()->toPlainText();
        if (t == QAccessible::Description)
            return box()->description();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Added to the base class's flags: readOnly is what tells a reader that text with the
        // EditableText role cannot be typed into.
        s.selectableText = true;
        s.multiLine = true;
        s.readOnly = true;
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast moves the pointer to the second base class. The caller gets a bare void pointer
        // and takes it for a QAccessibleTextInterface, so returning this unconverted would give it
        // the wrong base.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // The box has at most one selection, so index 0 is the only valid one; others get an empty
        // range at 0.
        if (selectionIndex == 0 && box()->hasSelectedText()) {
            *startOffset = box()->selectionStart();
            *endOffset = box()->selectionEnd();
        }
    }
    int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        // Replaces whatever was selected, since the box cannot hold a second range.
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        // Collapses the selection onto the caret, which stays where it is.
        if (selectionIndex == 0)
            box()->setCursorPosition(box()->cursorPosition());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        // The start becomes the anchor and the end becomes the caret.
        if (selectionIndex == 0)
            box()->setSelection(startOffset, endOffset);
    }
    int cursorPosition() const override { return box()->cursorPosition(); }
    void setCursorPosition(int position) override { box()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        const QString t = box()->toPlainText();
        // The end is exclusive and may lie past the text, where mid() cuts it off: for "abcdef", 4
        // to 9 gives "ef".
        if (startOffset < 0 || endOffset < startOffset || startOffset > t.size())
            return QString();
        return t.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(box()->toPlainText().size()); }
    // Lines are the lines on screen, as a screen reader reads them line by line.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                         int *endOffset) const override
    {
        // The base class works from the characters alone and cannot know where the box wraps, so
        // only line requests are answered here.
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAtOffset(offset, type, startOffset, endOffset);
        return line(offset, 0, startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                             int *endOffset) const override
    {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textBeforeOffset(offset, type, startOffset, endOffset);
        return line(offset, -1, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                            int *endOffset) const override
    {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAfterOffset(offset, type, startOffset, endOffset);
        return line(offset, 1, startOffset, endOffset);
    }
    QRect characterRect(int offset) const override
    {
        const QRect r = box()->characterRect(offset);
        // Only the corner needs mapping to the screen; an invalid rectangle goes back as it is.
        return r.isValid() ? QRect(box()->mapToGlobal(r.topLeft()), r.size()) : r;
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint p = box()->mapFromGlobal(point);
        // offsetAt() gives the nearest position even for a distant point, so points outside the
        // contents are turned away first.
        return box()->contentsRect().contains(p) ? box()->offsetAt(p) : -1;
    }
    void scrollToSubstring(int, int) override {} // the box never scrolls

    QString line(int offset, int step, int *startOffset, int *endOffset) const
    {
        *startOffset = *endOffset = -1;
        // An offset of -1 stands for the end of the text: with 5 characters it becomes 5.
        if (offset == -1)
            offset = characterCount();
        if (!box()->lineBounds(offset, step, startOffset, endOffset))
            return QString();
        return text(*startOffset, *endOffset);
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        // One format for the whole text; the same keys as QPlainTextEdit's.
        *startOffset = *endOffset = -1;
        // The offset just after the last character is accepted too, as the caret can stand there.
        if (offset < 0 || offset > characterCount())
            return QString();
        *startOffset = 0;
        *endOffset = characterCount();
        const QFont f = box()->font();
        // One arg() call fills all four places in a single pass, so a percent sign in the family
        // name is not taken for a place marker.
        return QStringLiteral("font-family:\"%1\";font-size:%2pt;font-weight:%3;font-style:%4;"
                              "text-position:baseline;text-align:left;")
            .arg(f.family(), QString::number(f.pointSizeF()),
                 f.bold() ? QStringLiteral("bold") : QStringLiteral("normal"),
                 f.italic() ? QStringLiteral("italic") : QStringLiteral("normal"));
    }
};

} // namespace

QAccessibleInterface *textBoxAccessible(const QString &className, QObject *object)
{
    // The class name includes the namespace, and matching it is what makes the cast below valid.
    if (object && object->isWidgetType() &&
        className == QLatin1String(TextBox::staticMetaObject.className()))
        return new TextBoxAccessible(static_cast<TextBox *>(object));
    // Lets QAccessible go on to other factories.
    return nullptr;
}

} // namespace corvane
