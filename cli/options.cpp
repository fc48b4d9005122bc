/*
 * Turns the command line into a Parsed: text to print, an error with its exit code, a request to
 * list the ports, or an Invocation to run. parse first takes --language out and sets the language,
 * then deals with the options that stand alone, and hands the rest to parseCommand for the command
 * named. There each command's own declare and parse functions from its CommandRow are combined
 * with the options all share. The help is made from the same declarations, so it follows the
 * options the parser accepts.
 */
#include "options.h"

#include "cli/commands.h"
#include "cli/optionvalues.h"
#include "cli/wrap.h"
#include "link/portmap.h"
#include "text/optiontexts.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

#ifndef CORVANE_VERSION
// Has to be a string literal, as parse joins it to its neighbours at compile time.
#define CORVANE_VERSION "0"
#endif

namespace corvane::cli {

namespace {

const QString kProgram = QStringLiteral("corvane");

QString name(const CommandRow &c)
{
    return QString::fromLatin1(c.name);
}

QString usageLine(const CommandRow &c)
{
    return kProgram + QLatin1Char(' ') + name(c) + QLatin1Char(' ') +
           QString::fromLatin1(c.synopsis);
}

QCommandLineOption helpOption()
{
    return {{QStringLiteral("h"), QStringLiteral("help")}, unbroken(words().optionHelp.str())};
}

QCommandLineOption portOption()
{
    return option("port", say().optionPort.str(), "P");
}

QCommandLineOption languageOption()
{
    return option("language", say().optionLanguage.str(), "en|zh");
}

// Every option of a command, in the order its help lists them, and the words after its name.
void declare(QCommandLineParser &parser, const CommandRow &c)
{
    parser.addOptions({helpOption(), portOption()});
    c.declare(parser);
    parser.addOptions(lineOptions(c.line));
    parser.addOption(languageOption());
}

// The parser's option list, from its "Options:" line on.
QString optionsText(const CommandRow &c)
{
    QCommandLineParser parser;
    declare(parser, c);
    QString text = parser.helpText();
    // Qt's help starts with a usage line of its own, which is cut off here because commandHelp and
    // generalHelp write theirs. The search relies on Qt's English heading, and the 8 below is the
    // length of "Options:".
    text = text.mid(text.indexOf(QStringLiteral("Options:")));
    text.replace(0, 8, say().optionsHeading.str());
    text.replace(QStringLiteral("\nArguments:\n"),
                 QLatin1Char('\n') + say().argumentsHeading.str() + QLatin1Char('\n'));
    return reflowed(text);
}

QString commandHelp(const CommandRow &c)
{
    // The description is a pointer to a member of the text table and is used here without a check,
    // so a command that goes through parseCommand must have one. generalHelp skips those without.
    return say().usage.str() + usageLine(c) + QLatin1Char('\n') +
           wrapped((say().*c.description).str(), 0) + QLatin1Char('\n') + optionsText(c);
}

QString generalHelp()
{
    const CliTexts &t = say();
    QString text = t.usageGeneral.str().arg(kProgram) + QLatin1Char('\n');
    for (const CommandRow &c : commands())
        text += t.usageOr.str() + usageLine(c) + QLatin1Char('\n');
    text += t.usageOr.str() + kProgram + QStringLiteral(" --help | --version\n");
    text += wrapped(t.program.str(), 0);
    text += QLatin1Char('\n') + t.commandsHeading.str() + QLatin1Char('\n');
    for (const CommandRow &c : commands())
        text += wrapped((t.*c.summary).str(), 15, QStringLiteral("  ") + name(c));
    text += QLatin1Char('\n') + t.optionsHeading.str() + QLatin1Char('\n');
    const std::pair<const char *, const Text *> options[] = {
        {"  -h, --help", &t.optionHelpGeneral},
        {"  -v, --version", &words().optionVersion},
        {"  --list-ports", &t.optionListPorts},
        {"  --language en|zh", &t.optionLanguage},
    };
    for (const auto &[names, what] : options)
        text += wrapped(what->str(), 17, QLatin1String(names));
    for (const CommandRow &c : commands()) {
        if (!c.description)
            continue;
        text += QStringLiteral("\n%1 %2:\n").arg(kProgram, name(c));
        text += wrapped((t.*c.description).str(), 2);
        // Section 1 onwards leaves out the first line, the options heading, which generalHelp has
        // already printed once for the tool; the line break put before it parts the list from the
        // description.
        text += optionsText(c).section(QLatin1Char('\n'), 1).prepend(QLatin1Char('\n'));
    }
    return text;
}

Parsed printed(const QString &out)
{
    Parsed p;
    p.out = out;
    return p;
}

// c is null while no command is known; the usage line and the --help hint are then the general
// ones.
Parsed usageError(const CommandRow *c, const QString &why)
{
    Parsed p;
    p.exitCode = 2;
    const QString help = c ? kProgram + QLatin1Char(' ') + name(*c) + QStringLiteral(" --help")
                           : kProgram + QStringLiteral(" --help");
    p.err = kProgram + QStringLiteral(": ") + why + QLatin1Char('\n') +
            (c ? say().usage.str() + usageLine(*c) : say().usageGeneral.str().arg(kProgram)) +
            QLatin1Char('\n') + say().tryHelp.str().arg(help) + QLatin1Char('\n');
    return p;
}

// A COM number the port list does not have would be taken for a file in /dev.
QString portWords(const QString &port)
{
    static const QRegularExpression com(QStringLiteral("^COM[0-9]+$"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Only names of the form COM and digits are judged, and refused when comNumber gives 0 for
    // them. Any other name passes here unchecked.
    if (!com.match(port).hasMatch() || comNumber(port) != 0)
        return {};
    return say().notACom.str().arg(port);
}

// The words after the name and --port, which every command reads alike.
QString readCommon(Invocation &in, const QCommandLineParser &p)
{
    const QStringList words = p.positionalArguments();
    // The first word beyond the number the command takes is the one named in the message.
    if (words.size() > in.command->arguments)
        return cli::words().unexpectedArgument.str().arg(words.at(in.command->arguments));
    if (p.isSet(QStringLiteral("port"))) {
        in.port = p.value(QStringLiteral("port")).trimmed();
        if (in.port.isEmpty())
            return say().noPort.str();
        if (QString why = portWords(in.port); !why.isEmpty())
            return why;
    }
    return {};
}

// Letters to add, drop or change to make one word the other.
int editDistance(const QString &a, const QString &b)
{
    // One row of the usual edit-distance table: after round i, row[j] is the distance from the
    // first i letters of a to the first j of b. diagonal saves the value from the row above before
    // it is overwritten. "adress" to "address" gives 1.
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min(
                {above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// " Did you mean --address?" for an unknown option a letter or two from one of the command's.
QString nearOption(const QCommandLineParser &parser, const CommandRow &c)
{
    const QStringList unknown = parser.unknownOptionNames();
    // With several unknown options, or one of fewer than three letters, a guess would be of little
    // use.
    if (unknown.size() != 1 || unknown.first().size() < 3)
        return {};
    static const QRegularExpression name(QStringLiteral("--([a-z0-9][a-z0-9-]+)"));
    QString best;
    // Starting at 3 with a strict comparison accepts a distance of 2 at most, and leaves the first
    // of equally close options in place.
    int closest = 3;
    // The candidates are read from the help text, so an option that is only mentioned in a
    // description counts as well.
    for (const QRegularExpressionMatch &m : name.globalMatch(optionsText(c))) {
        const int d = editDistance(unknown.first(), m.captured(1));
        if (d < closest) {
            closest = d;
            best = m.captured(0);
        }
    }
    return best.isEmpty() ? QString() : say().didYouMean.str().arg(best);
}

Parsed parseCommand(const CommandRow &c, const QStringList &arguments)
{
    QCommandLineParser parser;
    declare(parser, c);
    QStringList rs485Delays;
    // The arguments begin with the command's name, which Qt's parser skips as the program's. A
    // parse error comes before --help, so an unknown option beside --help is still an error.
    if (!parser.parse(takeRs485Delays(arguments, &rs485Delays)))
        return usageError(&c, optionError(parser, words()) + nearOption(parser, c));
    if (parser.isSet(QStringLiteral("help")))
        return printed(commandHelp(c));
    Invocation in;
    in.command = &c;
    // The steps run in order and the first reason ends them. The command's own parse comes before
    // the line options, so it can refuse one of those with its own words.
    QString why = readCommon(in, parser);
    if (why.isEmpty())
        why = c.parse(in, parser);
    if (why.isEmpty())
        why = readLineOptions(in, parser, rs485Delays, c.line);
    // Checked once the line settings are known.
    if (why.isEmpty() && c.timeoutTooShort && parser.isSet(QStringLiteral("timeout")))
        why = c.timeoutTooShort(in);
    if (!why.isEmpty())
        return usageError(&c, why);
    Parsed p;
    // The Invocation keeps a pointer to the command's row, which has to outlive it. A run that is
    // set is what makes main carry on to the command.
    p.run = in;
    return p;
}

// --language is read before the rest, so that the help and every message are in it.
QStringList takeLanguage(const QStringList &arguments, QString *language)
{
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // What follows "--" is passed on untouched, so a --language there is an ordinary word.
        if (a == QLatin1String("--"))
            return rest + arguments.mid(i);
        // A --language at the very end has no value and stays in the arguments, for the parser to
        // report. If the option is repeated, the last one wins.
        if (a == QLatin1String("--language") && i + 1 < arguments.size())
            *language = arguments[++i];
        else if (a.startsWith(QLatin1String("--language=")))
            *language = a.mid(11);
        else
            rest << a;
    }
    return rest;
}

} // namespace

int comNumber(const QString &port)
{
    static const QRegularExpression com(QStringLiteral("^COM%1$").arg(kPortNumberPattern),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(port);
    // 0 stands for no COM port, both for a name of another form and for a number portNumber does
    // not accept. Group 1 has to come from kPortNumberPattern.
    return m.hasMatch() ? portNumber(m.captured(1)).value_or(0) : 0;
}

Parsed parse(const QStringList &given)
{
    QString language;
    const QStringList arguments = takeLanguage(given, &language);
    // The system's language is set first, so that a wrong --language is reported in words the user
    // is likely to read.
    useLanguage(systemLanguage());
    if (!language.isNull()) {
        const std::optional<Language> l = languageNamed(language);
        if (!l)
            return usageError(nullptr, say().badLanguage.str().arg(language));
        useLanguage(*l);
    }
    const QStringList words = arguments.mid(1);
    if (words.isEmpty())
        return usageError(nullptr, say().noCommand.str());
    const QString &first = words.first();
    if (first == QLatin1String("-h") || first == QLatin1String("--help"))
        return printed(generalHelp());
    if (first == QLatin1String("-v") || first == QLatin1String("--version"))
        return printed(kProgram + QStringLiteral(" " CORVANE_VERSION "\n"));
    // Only when it stands alone; with more words after it, it falls through to the error for an
    // option before the command.
    if (first == QLatin1String("--list-ports") && words.size() == 1) {
        Parsed p;
        p.listPorts = true;
        return p;
    }
    // A command that is a program of its own has been handed the arguments before this.
    if (const CommandRow *c = commandNamed(first); c && !c->main)
        return parseCommand(*c, words);
    return usageError(nullptr, (first.startsWith(QLatin1Char('-')) ? say().optionBeforeCommand
                                                                   : say().unknownCommand)
                                   .str()
                                   .arg(first));
}

} // namespace corvane::cli
