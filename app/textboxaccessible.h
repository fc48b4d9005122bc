// What a screen reader reads of a text box: its text, caret and selection, as a read-only
// QPlainTextEdit reports them.
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace corvane {

// A factory for QAccessible::installFactory: the adapter of a TextBox, nullptr for any
// other object.
QAccessibleInterface *textBoxAccessible(const QString &className, QObject *object);

} // namespace corvane
