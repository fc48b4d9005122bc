// A word of a command the user is told to type, written so that a POSIX shell reads it back
// as it is.
#pragma once

#include <QString>

namespace corvane {

// The word as it is when it holds only letters, digits and @%+=:,./-_ (ASCII); else in
// single quotes, a quote inside as '"'"'. Python's shlex.quote writes the same.
QString shellWord(const QString &word);

} // namespace corvane
