// Help text in lines a terminal shows whole: broken at spaces, and between Chinese
// characters, which take two columns each.
#pragma once

#include <QString>

namespace corvane::cli {

constexpr int kHelpWidth = 79;

// The columns text takes on a terminal.
int columns(const QString &text);
// text in lines of at most kHelpWidth columns, the first after lead (padded to indent
// columns, or on a line of its own when longer), the others after indent spaces.
QString wrapped(const QString &text, int indent, const QString &lead = {});
// QCommandLineParser's option list with each description wrapped anew: Qt counts
// characters, not columns, and breaks only at spaces.
QString reflowed(const QString &options);
// A description for QCommandLineParser that reflowed() can join again: Qt breaks its lines
// at spaces and drops them.
QString unbroken(QString description);

} // namespace corvane::cli
