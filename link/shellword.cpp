/*
 * Quotes a command word for a POSIX shell unless every character needs no quoting.
 */
#include "shellword.h"

#include <algorithm>

namespace corvane {

namespace {
bool plain(QChar c)
{
    static const QString marks = QStringLiteral("@%+=:,./-_");
    return c.unicode() < 0x80 && (c.isLetterOrNumber() || marks.contains(c));
}
} // namespace

QString shellWord(const QString &word)
{
    // An empty word must become '', or the shell would drop it.
    if (!word.isEmpty() && std::all_of(word.begin(), word.end(), plain))
        return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\"'\"'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace corvane
