// The tool's language, chosen once before its command line is read.
#include "clitexts.h"

namespace corvane::cli {

namespace {
Language g_language = Language::English;
} // namespace

void useLanguage(Language l)
{
    g_language = l;
}

Language language()
{
    return g_language;
}

const CliTexts &say()
{
    return g_language == Language::Chinese ? chineseCli() : englishCli();
}

const Texts &words()
{
    return editionTexts(g_language);
}

} // namespace corvane::cli
