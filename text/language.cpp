#include "language.h"

namespace corvane {

std::optional<Language> languageNamed(const QString &name)
{
    if (name == QLatin1String("en"))
        return Language::English;
    if (name == QLatin1String("zh"))
        return Language::Chinese;
    return std::nullopt;
}

// The order POSIX gives the messages' locale; LANGUAGE is gettext's own and is left out.
Language systemLanguage()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value.startsWith(QLatin1String("zh")) ? Language::Chinese : Language::English;
    }
    return Language::English;
}

const Texts &editionTexts(Language language)
{
    return language == Language::Chinese ? chinese().text : english().text;
}

} // namespace corvane
