// Qt's own texts in the edition's language.
#pragma once

class QTranslator;

namespace corvane {

struct Edition;

// Qt's own texts, such as the message box's OK button, in the edition's language, whatever
// the system's: the Chinese edition loads Qt's Simplified Chinese translation, the English
// edition none. Returns the translator installed, owned by the application, or null.
QTranslator *installQtTranslation(const Edition &edition);

} // namespace corvane
