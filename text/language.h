// The languages the programs outside the window speak, and which one the system asks for.
#pragma once

#include "text/edition.h"

#include <QString>
#include <optional>

namespace corvane {

enum class Language { English, Chinese };

// en or zh; nothing for another word.
std::optional<Language> languageNamed(const QString &name);
// Chinese when the first of LC_ALL, LC_MESSAGES and LANG that is set says zh, else English.
Language systemLanguage();
// The edition's words in that language: the causes, the counters, the port's words.
const Texts &editionTexts(Language language);

} // namespace corvane
