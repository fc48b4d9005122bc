// The values the tool's commands take, read as every command reads them, and the words for
// one that is wrong.
#pragma once

#include "cli/options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <optional>

namespace corvane::cli {

QCommandLineOption option(const char *name, const QString &description,
                          const char *valueName = nullptr);
// --baud with a single baud rate, for the commands that use one.
QCommandLineOption baudOption();

// A decimal whole number from low to high, blanks around it allowed.
std::optional<int> number(const QString &text, int low, int high);

// "--baud: 'fast' is not a baud rate (a whole number from 50 to 4000000)."
QString notA(const char *option, const QString &value, const QString &what);
QString baudWords();
QString addressWords();
QString timeoutWords();

// A baud rate given to --baud, from kLowestBaud to kHighestBaud and one the line can be set
// to; why not, in *why.
std::optional<int> lineBaud(const QString &text, QString *why);
// --baud's one baud rate into in.bauds, when it is given; why not, when it is wrong.
QString readBaud(Invocation &in, const QCommandLineParser &p);
// --timeout and --count, those given, into in; why not, for the first that is wrong.
QString readTimeoutAndCount(Invocation &in, const QCommandLineParser &p);
// A --timeout value into in.timeout; why not.
QString readTimeout(Invocation &in, const QString &value);

} // namespace corvane::cli
