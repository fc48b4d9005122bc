// Measures `corvane plot` on a day's log at four polls a second (345,600 lines): the time
// from start to the picture written and the peak resident size of `corvane plot --output`,
// the window's load to its first paint, and a zoom step, each against its target.
//   corvane_plotbench [--runs N] [--out FILE]
#include "acquisition/trafficlog.h"
#include "plot/logreader.h"
#include "plot/plotwidget.h"

#include <QApplication>
#include <QChartView>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;

namespace {

// The outage test in writeDay() takes 14,400 polls as one hour, so this count, kIntervalMs and
// that test have to change together.
constexpr int kPolls = 345600; // a day at four a second
constexpr qint64 kIntervalMs = 250;
constexpr double kFirstPictureS = 2; // the targets
constexpr double kPeakMb = 150;
constexpr double kZoomStepMs = 50;

// A day of polls through the log's own writer: mostly good, a bad one of each cause now
// and then, a stretch of no replies each hour and the device away twice.
bool writeDay(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(TrafficLog::kHeader);
    const QByteArray request = QByteArray::fromHex("010300000008440C");
    const QByteArray reply = QByteArray::fromHex("010310" + QByteArray(32, '0') + "33A0");
    const modbus::Cause bad[] = {modbus::Cause::NoReply, modbus::Cause::BadCrc,
                                 modbus::Cause::Incomplete, modbus::Cause::Exception,
                                 modbus::Cause::WrongLength};
    QDateTime t = QDateTime::fromMSecsSinceEpoch(1798156800000, QTimeZone::utc());
    QByteArray chunk;
    for (int i = 0; i < kPolls; ++i) {
        Poll p;
        p.request = request;
        // Both gaps stay once reached: polls above index 115,200 come 10 minutes later and those
        // above 230,400 another 90 seconds, so the last third is shifted by 690 seconds and the
        // times still only rise.
        p.sent = t.addMSecs(i * kIntervalMs + (i > kPolls / 3 ? 600000 : 0) +
                            (i > 2 * kPolls / 3 ? 90000 : 0));
        // Out of 14,400 polls, an hour's worth, indices 14,001 to 14,099 go unanswered: 99 polls,
        // or nearly 25 seconds.
        const bool outage = i % 14400 > 14000 && i % 14400 < 14100;
        // The outage wins over the scattered errors. Those fall on multiples of 997 and walk
        // through bad in turn: poll 0 has no reply, 997 a bad CRC, 1994 is incomplete, and 4985
        // starts over.
        const modbus::Cause cause = outage         ? modbus::Cause::NoReply
                                    : i % 997 == 0 ? bad[(i / 997) % 5]
                                                   : modbus::Cause::Good;
        p.check.cause = cause;
        p.check.value = cause == modbus::Cause::Exception ? 2 : 0;
        if (cause == modbus::Cause::Good) {
            p.reply = reply;
            p.firstByte = 3;
            p.decoded = true;
            // The integer divisions make stairs: voltage moves one unit every 40 polls (10
            // seconds) and wraps after 300 steps, current moves every 400 polls and temperature
            // every 20,000. At i = 12,040 the voltage is 23000 + 301 % 300 = 23001.
            p.readings.voltage = quint16(23000 + (i / 40) % 300);
            p.readings.current = quint16(150 + (i / 400) % 20);
            p.readings.temperature = 25 + (i / 20000) % 4;
        }
        chunk += TrafficLog::line(p).toUtf8();
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
    return f.error() == QFile::NoError;
}

// The same log with its polls in reverse time order, as a clock set back would leave them.
bool writeReversed(const QString &from, const QString &to)
{
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    QList<QByteArray> lines = in.readAll().split('\n');
    // A log that ends in a newline splits into one extra empty element. Left in, it would come out
    // as a blank line right under the header.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    // The header comes off first and stays on top, so only the polls are reversed: header, a, b, c
    // becomes header, c, b, a. The log must hold at least that header.
    out.write(lines.takeFirst() + '\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        out.write(*it + '\n');
    return out.error() == QFile::NoError;
}

double readSeconds(const QString &log)
{
    QElapsedTimer clock;
    clock.start();
    const plot::LogFile file = plot::readLogFile(log);
    // A log without polls gives -1, which table() turns into a "no" rather than a very quick read.
    return file.reader.polls().empty() ? -1 : double(clock.nsecsElapsed()) / 1e9;
}

struct ChildRun {
    double seconds = 0;
    double peakMb = 0;
    // Stays -1 when the fork or the wait fails or a signal ended the child, so 0 stands only for a
    // normal exit with success.
    int status = -1;
};

// `corvane plot LOG --output PNG`, timed from fork to exit, its peak resident size from
// the kernel.
ChildRun runPlot(const QString &log, const QString &png)
{
    ChildRun r;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const QByteArray program = CORVANE_CLI, l = log.toLocal8Bit(), p = png.toLocal8Bit();
        execl(program.constData(), program.constData(), "plot", l.constData(), "--output",
              p.constData(), static_cast<char *>(nullptr));
        // Reached only when execl() fails. _exit() leaves without running the exit handlers or
        // flushing the stdio buffers copied from the parent, and main() sees 127.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    // Linux counts ru_maxrss in KiB, so 102,400 becomes 100. The figure survives exec, so the
    // forked copy of this process counts in it too; running the children before this process loads
    // the log keeps that share small.
    r.peakMb = double(usage.ru_maxrss) / 1024;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Counts the paints of the strip, the last chart drawn.
class PaintWatch : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the chart; true would swallow the paint and leave the
        // strip undrawn.
        return false;
    }
};

struct WindowRun {
    double loadS = 0, firstPaintS = 0;
    double zoomMedianMs = 0, zoomWorstMs = 0;
};

WindowRun runWindow(const QString &log)
{
    WindowRun r;
    QElapsedTimer clock;
    clock.start();
    const plot::LogFile file = plot::readLogFile(log);
    r.loadS = double(clock.nsecsElapsed()) / 1e9;
    plot::PlotWidget widget(file.reader, plot::Language::English);
    PaintWatch watch;
    // A QChartView is a scroll area and paints on its viewport, so the filter sits there and not
    // on the view itself. at() relies on the views being found in the order that Strip indexes.
    widget.findChildren<QChartView *>()
        .at(plot::PlotWidget::Strip)
        ->viewport()
        ->installEventFilter(&watch);
    widget.resize(1200, 800);
    widget.show();
    // show() does not wait for the paint, which is handled inside processEvents(). A strip that is
    // never painted ends the wait after 30 seconds, and the row then misses its 2-second target.
    while (watch.paints == 0 && clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    r.firstPaintS = double(clock.nsecsElapsed()) / 1e9;
    // Zoom in ten steps, out ten, each drawn before the next.
    std::vector<double> steps;
    // Ten factors of 0.7 multiply to about 0.028 and the ten of 1/0.7 undo them, so wide and
    // narrow views are both timed.
    for (int i = 0; i < 20; ++i) {
        const plot::TimeSpan v = widget.view();
        const int before = watch.paints;
        QElapsedTimer step;
        step.start();
        widget.zoom(i < 10 ? 0.7 : 1 / 0.7, v.from + v.length() / 3);
        widget.repaint();
        // If repaint() has already painted the strip, the loop is not entered. If no paint comes,
        // the step is booked at 5 seconds or more and shows up in the slowest figure.
        while (watch.paints == before && step.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        steps.push_back(double(step.nsecsElapsed()) / 1e6);
    }
    std::sort(steps.begin(), steps.end());
    r.zoomMedianMs = steps[steps.size() / 2];
    r.zoomWorstMs = steps.back();
    return r;
}

QString machine()
{
    QString model;
    QFile cpu(QStringLiteral("/proc/cpuinfo"));
    if (cpu.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : cpu.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                model = QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
        }
    }
    return QStringLiteral("%1, %2 cores, %3")
        .arg(model)
        .arg(QThread::idealThreadCount())
        .arg(QSysInfo::prettyProductName());
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() >= 3 ? QString::fromLatin1(parts[0] + ", " + parts[1] + ", " + parts[2])
                             : QStringLiteral("unknown");
}

QString holds(bool yes)
{
    return yes ? QStringLiteral("yes") : QStringLiteral("**no**");
}

// What one benchmark measured: the runs of corvane plot, fastest first, and the window's.
struct Figures {
    QString load;
    qint64 logBytes = 0;
    std::vector<ChildRun> children;
    double peak = 0;
    WindowRun w;
    double inOrderS = 0, reversedS = 0;
};

QString table(const Figures &f)
{
    // This and back() rely on main() having sorted the runs fastest first, and on there being at
    // least one. Five runs give index 2; four also give index 2, the slower of the middle pair.
    const ChildRun &median = f.children[f.children.size() / 2];
    QString t = QStringLiteral("## corvane plot: a day's log\n\nMachine: %1  \nDate: %2  \n"
                               "Load average (1, 5, 15 min) at the start: %6  \n"
                               "Log: %3 lines, %4 MB, four polls a second; median of %5 runs "
                               "(the slowest beside it), offscreen\n\n")
                    .arg(machine(), QDateTime::currentDateTimeUtc().toString(Qt::ISODate))
                    .arg(kPolls)
                    .arg(double(f.logBytes) / 1e6, 0, 'f', 1)
                    .arg(int(f.children.size()))
                    .arg(f.load);
    t += QStringLiteral("| figure | target | value | holds |\n|---|---|---|---|\n");
    // The slowest run decides: a median of 1.8 s with a slowest of 2.1 s is a "no". The zoom row
    // below is judged on its median instead.
    t += QStringLiteral("| corvane plot --output: start to picture written (s) | < %1 | %2 "
                        "(slowest %3) | %4 |\n")
             .arg(kFirstPictureS)
             .arg(median.seconds, 0, 'f', 3)
             .arg(f.children.back().seconds, 0, 'f', 3)
             .arg(holds(f.children.back().seconds < kFirstPictureS));
    t += QStringLiteral("| corvane plot --output: peak resident size (MB) | < %1 | %2 | %3 |\n")
             .arg(kPeakMb)
             .arg(f.peak, 0, 'f', 1)
             .arg(holds(f.peak < kPeakMb));
    t += QStringLiteral("| window: log read (s) | | %1 | |\n").arg(f.w.loadS, 0, 'f', 3);
    // The limit is this run's own in-order time and not a fixed figure: 0.40 s in order allows
    // 0.80 s reversed. A time of -1 is a "no".
    t += QStringLiteral("| the log in reverse time order read (s) | ≤ 2 × in order (%1) | %2 | %3 "
                        "|\n")
             .arg(f.inOrderS, 0, 'f', 3)
             .arg(f.reversedS, 0, 'f', 3)
             .arg(holds(f.reversedS >= 0 && f.reversedS <= 2 * f.inOrderS));
    t += QStringLiteral("| window: reading the log to the first paint (s) | < %1 | %2 | %3 |\n")
             .arg(kFirstPictureS)
             .arg(f.w.firstPaintS, 0, 'f', 3)
             .arg(holds(f.w.firstPaintS < kFirstPictureS));
    t += QStringLiteral("| window: a zoom step drawn, median of 20 (ms) | ≤ %1 | %2 (slowest "
                        "%3) | %4 |\n")
             .arg(kZoomStepMs)
             .arg(f.w.zoomMedianMs, 0, 'f', 1)
             .arg(f.w.zoomWorstMs, 0, 'f', 1)
             .arg(holds(f.w.zoomMedianMs <= kZoomStepMs));
    return t;
}

} // namespace

int main(int argc, char *argv[])
{
    // QApplication picks its platform when it is constructed, so the variable has to be set before
    // that. The children inherit it through the environment, and a value the user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs of each."),
                                  QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Write the table here."),
                                 QStringLiteral("FILE"));
    parser.addOptions({runs, out});
    parser.process(app);
    // Text that is not a number gives 0, which max() raises to one run; table() needs at least one
    // for its median.
    const int n = std::max(1, parser.value(runs).toInt());

    const QString load = loadAverage();
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("day.csv"));
    if (!dir.isValid() || !writeDay(log)) {
        std::fprintf(stderr, "corvane_plotbench: cannot write the log\n");
        return 1;
    }
    std::vector<ChildRun> children;
    for (int i = 0; i < n; ++i) {
        children.push_back(runPlot(log, dir.filePath(QStringLiteral("day.png"))));
        if (children.back().status != 0) {
            std::fprintf(stderr, "corvane_plotbench: corvane plot ended with %d\n",
                         children.back().status);
            return 1;
        }
    }
    std::sort(children.begin(), children.end(),
              [](const ChildRun &a, const ChildRun &b) { return a.seconds < b.seconds; });
    double peak = 0;
    for (const ChildRun &c : children)
        peak = std::max(peak, c.peakMb);
    const WindowRun w = runWindow(log);
    const QString reversed = dir.filePath(QStringLiteral("reversed.csv"));
    if (!writeReversed(log, reversed)) {
        std::fprintf(stderr, "corvane_plotbench: cannot write the reversed log\n");
        return 1;
    }
    const double inOrderS = readSeconds(log), reversedS = readSeconds(reversed);

    const Figures f{load, QFile(log).size(), children, peak, w, inOrderS, reversedS};
    const QString t = table(f);
    // Printed before the file is written, so an --out path that cannot be written does not lose
    // the figures.
    std::fputs(t.toUtf8().constData(), stdout);
    if (parser.isSet(out)) {
        QFile f(parser.value(out));
        if (!f.open(QIODevice::WriteOnly) || f.write(t.toUtf8()) < 0) {
            std::fprintf(stderr, "corvane_plotbench: cannot write %s\n",
                         qPrintable(parser.value(out)));
            return 1;
        }
    }
    return 0;
}
