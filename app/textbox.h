// The window's read-only text box: its text drawn from one layout, selection and copying.
#pragma once

#include "app/textpainter.h"

#include <QFrame>
#include <functional>

namespace corvane {

// A read-only, multi-line text box that the user can select in and copy from. It draws
// its text from one QTextLayout and keeps no QTextDocument: the boxes change twice a
// poll, and rebuilding a document for each change cost more than the rest of the poll.
// Looks and behaves as a read-only, keyboard- and mouse-selectable QPlainTextEdit that
// wraps at its width, has no scroll bars and a document margin of 2.
class TextBox : public QFrame
{
    Q_OBJECT
public:
    explicit TextBox(QWidget *parent = nullptr);
    ~TextBox() override;

    void setPlainText(const QString &text);
    QString toPlainText() const { return m_text; }

    // Character offsets into the text; the caret is at cursorPosition(), the selection
    // runs between it and the anchor.
    int cursorPosition() const { return m_position; }
    int selectionStart() const { return qMin(m_anchor, m_position); }
    int selectionEnd() const { return qMax(m_anchor, m_position); }
    bool hasSelectedText() const { return m_anchor != m_position; }
    QString selectedText() const;
    void setSelection(int anchor, int position);
    void setCursorPosition(int position) { setSelection(position, position); }
    void selectAll();
    void copy() const;

    // Offset of the caret position nearest to point (widget coordinates), and the
    // rectangle of the character at offset (widget coordinates).
    int offsetAt(const QPoint &point) const;
    QRect characterRect(int offset) const;
    // The line on screen step lines below the one holding offset: where it starts and
    // where the caret goes at its end. False when there is no such line.
    bool lineBounds(int offset, int step, int *start, int *end) const;

    // A tooltip and accessible description made only when asked for, by the mouse or a
    // screen reader, or at once while one is listening: the status box's changes each poll.
    void setDescriber(std::function<QString()> describe);
    void describeAnew();
    QString description() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged();
    void selectionChanged();
    void cursorPositionChanged();

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    const QTextLayout &textLayout() const;
    QPointF textOrigin() const;
    bool moveByKey(QKeyEvent *e);
    int lineEnd(const QTextLine &line) const;
    void wordAt(int offset, int *start, int *end) const;
    void select(int anchor, int position, bool byUser);
    void setClipboardSelection() const;

    QString m_text;
    mutable TextPainter m_painter;
    int m_anchor = 0;
    int m_position = 0;
    bool m_selecting = false;
    bool m_byWords = false;
    int m_wordStart = 0, m_wordEnd = 0;
    qint64 m_doubleClickAt = -1;
    std::function<QString()> m_describe;
    bool m_described = true;
};

} // namespace corvane
