// The one kind of message box the window shows.
#pragma once

#include <QString>

class QWidget;

namespace corvane {

inline const QString kAppTitle = QStringLiteral("Corvane");

// The one kind of message the program shows: its title, the text, an OK button, no icon.
void showMessage(QWidget *parent, const QString &text);

} // namespace corvane
