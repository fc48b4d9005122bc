/*
 * Runs the plot command. The arguments are first parsed to a value, and a QApplication comes up
 * just when that value holds a request, so help and wrong options are answered without a display.
 * A request with an output name then draws one picture and ends, while one without opens a window
 * and stays in the event loop. Both ways read the log into a LogReader that the PlotWidget draws
 * from, so the reader has to outlive the widget.
 */
#include "plotcommand.h"

#include "link/runtimefolder.h"
#include "plot/follower.h"
#include "plot/picture.h"
#include "plot/plotwidget.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <optional>

namespace corvane::plot {

namespace {

constexpr int kSuccess = 0, kFailure = 2;
constexpr QSize kPictureSize(1200, 800);
constexpr QSize kWindowSize(1100, 820);
// sizeFrom holds both sides to this, and parse quotes it in the error, so that the check and the
// message agree.
constexpr int kLargestSide = 10000;

const char *const kUsage = "Usage: corvane plot LOG.csv [--follow] [--language en|zh]\n"
                           "  or:  corvane plot LOG.csv --output FILE.png|FILE.svg [--size WxH]\n"
                           "       [--language en|zh]\n";
const char *const kDescription =
    "Shows a traffic log (the window's --log, or corvane read --csv) as three charts\n"
    "on one time axis, voltage, current and temperature, with a line through the\n"
    "good readings, and under them a mark for each bad poll, in a row named by its\n"
    "cause and in its colour, and the stretches where the device was away. Above\n"
    "them, the log's name and the times it covers; the time axis has its ticks at\n"
    "round times, with the date on the first and where a day begins. The mouse\n"
    "wheel and dragging, or the keys + - Left Right and Home, zoom and pan all three\n"
    "together; the line under them tells of the poll nearest to the mouse. Lines of\n"
    "the log that cannot be read are counted and named, a line over 64 KiB among\n"
    "them. The log is a regular file: a FIFO or a device is refused, not waited on.\n"
    "Exit status 0, or 2 for a wrong option, a log that cannot be opened or, with\n"
    "--output, a log that has lines that cannot be read.\n";

// What a valid command line asks for. An empty output stands for the window: parse refuses an
// empty --output, as it lacks a picture's ending, so the two cannot be confused.
struct Request {
    QString log;
    bool follow = false;
    QString output;
    QSize size = kPictureSize;
    Language language = Language::English;
};

// Either run is set and the program goes on, with both texts empty, or run is empty and out, err
// and status are the whole answer.
struct Parsed {
    std::optional<Request> run;
    int status = kSuccess;
    QString out, err;
};

// An empty text writes nothing, so plotMain can print both texts of a Parsed without asking which
// is filled.
void print(FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
}

// Leaves run empty, so that plotMain prints this text and ends with status 2.
Parsed usageError(const QString &why)
{
    Parsed p;
    p.status = kFailure;
    p.err = QStringLiteral("corvane plot: ") + why + QLatin1Char('\n') +
            QString::fromLatin1(kUsage) + QStringLiteral("Try 'corvane plot --help' for more.\n");
    return p;
}

// "1200x800" gives 1200 by 800; "100x800" is below the least side of 200 and "10001x800" above the
// largest, so both give nothing. Five digits at most keep toInt from overflowing.
std::optional<QSize> sizeFrom(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QSize s(m.captured(1).toInt(), m.captured(2).toInt());
    if (s.width() < 200 || s.height() < 200 || s.width() > kLargestSide ||
        s.height() > kLargestSide)
        return std::nullopt;
    return s;
}

// Uses the parser's parse(), which reports an error back, and not process(), which would print and
// exit by itself. The first thing found wrong is the one reported.
Parsed parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help, and end."));
    const QCommandLineOption follow(QStringLiteral("follow"),
                                    QStringLiteral("Follow a log that is still being written: "
                                                   "new polls appear within a second."));
    const QCommandLineOption output(
        QStringLiteral("output"),
        QStringLiteral("Write the picture to FILE (.png or .svg) instead of opening a window; "
                       "needs no display."),
        QStringLiteral("FILE"));
    const QCommandLineOption size(
        QStringLiteral("size"),
        QStringLiteral("The picture's width and height in pixels. Default 1200x800."),
        QStringLiteral("WxH"));
    const QCommandLineOption language(
        QStringLiteral("language"),
        QStringLiteral("en or zh: the words of the charts. Default: the system's language."),
        QStringLiteral("en|zh"));
    parser.addOptions({help, follow, output, size, language});
    parser.addPositionalArgument(QStringLiteral("LOG.csv"), QStringLiteral("The log to show."));
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Asked before the log's name is looked for, so that --help works alone.
    if (parser.isSet(help)) {
        Parsed p;
        // Qt's help text begins with a usage line of its own; the part from "Options:" on is
        // joined to the usage and description above.
        const QString options = parser.helpText();
        p.out = QString::fromLatin1(kUsage) + QString::fromLatin1(kDescription) +
                QLatin1Char('\n') + options.mid(options.indexOf(QStringLiteral("Options:")));
        return p;
    }
    Request r;
    r.language = systemLanguage();
    const QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return usageError(QStringLiteral("No log given."));
    if (words.size() > 1)
        return usageError(QStringLiteral("Unexpected argument '%1'.").arg(words.at(1)));
    r.log = words.first();
    r.follow = parser.isSet(follow);
    r.output = parser.value(output);
    // Asks isSet and not whether the value is empty, so that --output with an empty name is an
    // error and does not open a window.
    if (parser.isSet(output) && !isPictureName(r.output))
        return usageError(
            QStringLiteral("--output: '%1' does not end in .png or .svg.").arg(r.output));
    if (r.follow && parser.isSet(output))
        return usageError(QStringLiteral("--follow is for the window, not with --output."));
    if (parser.isSet(size)) {
        const std::optional<QSize> s = sizeFrom(parser.value(size));
        if (!s)
            return usageError(
                QStringLiteral("--size: '%1' is not WIDTHxHEIGHT, each from 200 to %2 pixels.")
                    .arg(parser.value(size))
                    .arg(kLargestSide));
        if (!parser.isSet(output))
            return usageError(QStringLiteral("--size is for --output."));
        r.size = *s;
    }
    if (parser.isSet(language)) {
        const std::optional<Language> l = languageNamed(parser.value(language));
        if (!l)
            return usageError(
                QStringLiteral("--language: '%1' is not en or zh.").arg(parser.value(language)));
        r.language = *l;
    }
    Parsed p;
    p.run = r;
    return p;
}

// Refuses a log with even one unreadable line, or with no polls, before the output file is
// touched; openWindow prints the unreadable lines and goes on.
int writeOut(const Request &r)
{
    const LogFile log = readLogFile(r.log);
    if (!log.error.isEmpty()) {
        print(stderr, QStringLiteral("corvane plot: %1\n").arg(log.error));
        return kFailure;
    }
    if (log.reader.unreadable() > 0) {
        print(stderr, QStringLiteral("corvane plot: %1\n").arg(problemsText(r.log, log.reader)));
        return kFailure;
    }
    if (log.reader.polls().empty()) {
        print(stderr, QStringLiteral("corvane plot: %1: no polls in the log\n").arg(r.log));
        return kFailure;
    }
    PlotWidget plot(log.reader, r.language);
    plot.setLogName(QFileInfo(r.log).fileName());
    QString error;
    if (!writePicture(plot, r.output, r.size, &error)) {
        print(stderr, QStringLiteral("corvane plot: %1\n").arg(error));
        return kFailure;
    }
    return kSuccess;
}

// The reader is declared first and so destroyed last, after the follower and the plot that were
// given it.
int openWindow(const Request &r)
{
    LogReader reader;
    LogFollower follower(r.log, reader);
    QString error;
    if (r.follow) {
        if (!follower.start(&error)) {
            print(stderr, QStringLiteral("corvane plot: %1\n").arg(error));
            return kFailure;
        }
    } else {
        LogFile log = readLogFile(r.log);
        if (!log.error.isEmpty()) {
            print(stderr, QStringLiteral("corvane plot: %1\n").arg(log.error));
            return kFailure;
        }
        // Moved into the outer reader, since log ends with this block while the plot goes on
        // reading.
        reader = std::move(log.reader);
    }
    if (reader.unreadable() > 0)
        print(stderr, QStringLiteral("corvane plot: %1\n").arg(problemsText(r.log, reader)));
    // Built once the reader is filled: the constructor draws what is there, and the signals
    // connected below bring what comes later. Without --follow, start is not called on the
    // follower.
    PlotWidget plot(reader, r.language);
    plot.setLogName(QFileInfo(r.log).fileName());
    QObject::connect(&follower, &LogFollower::grew, &plot, &PlotWidget::refresh);
    // With the plot as its context, the connection ends when the plot is destroyed.
    QObject::connect(&follower, &LogFollower::trouble, &plot, [](const QString &why) {
        print(stderr, QStringLiteral("corvane plot: %1; the plot keeps what it read\n").arg(why));
    });
    plot.resize(kWindowSize);
    plot.show();
    return QApplication::exec();
}

} // namespace

int plotMain(int argc, char *argv[])
{
    QStringList arguments;
    // The parser takes its first entry for the program's name. From "corvane plot a.csv" this
    // makes "corvane", "corvane plot", "a.csv", and mid(1) then leaves "corvane plot" in that
    // first place.
    for (int i = 0; i < argc; ++i)
        arguments << (i == 1 ? QStringLiteral("corvane plot") : QString::fromLocal8Bit(argv[i]));
    const Parsed parsed = parse(arguments.mid(1));
    print(stdout, parsed.out);
    print(stderr, parsed.err);
    if (!parsed.run)
        return parsed.status;
    // A picture needs no display.
    if (!parsed.run->output.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    provideRuntimeFolder();
    // Qt chooses its platform while this is constructed, so the variable has to be set above; a
    // value the user has set is kept.
    QApplication app(argc, argv);
    return parsed.run->output.isEmpty() ? openWindow(*parsed.run) : writeOut(*parsed.run);
}

} // namespace corvane::plot
