// What the option parser found wrong, in the edition's words.
#pragma once

#include <QString>

class QCommandLineParser;

namespace corvane {

struct Texts;

// What QCommandLineParser::parse() found wrong, in the edition's words. Before
// QApplication exists Qt's own texts are always English.
QString optionError(const QCommandLineParser &parser, const Texts &words);

// The parser's help under the edition's first line and heading.
QString usageText(const QCommandLineParser &parser, const QString &program, const Texts &words);

} // namespace corvane
