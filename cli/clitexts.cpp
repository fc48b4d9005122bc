// The tool's language, chosen once before its command line is read.
#include "clitexts.h"

#include <type_traits>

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

// The list holds Texts alone, one after another.
static_assert(std::is_standard_layout_v<CliTexts> && sizeof(CliTexts) % sizeof(Text) == 0 &&
              alignof(CliTexts) == alignof(Text));

std::span<const Text> allTexts(const CliTexts &texts)
{
    return {reinterpret_cast<const Text *>(&texts), sizeof(CliTexts) / sizeof(Text)};
}

} // namespace corvane::cli
