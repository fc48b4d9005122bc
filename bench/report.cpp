/*
 * Turns figures that were measured elsewhere into Markdown text. report() passes one string
 * through the section functions, which append to its end, so the order of the calls is the order
 * of the page. Table writes the rows that judge each edition against a target, while the tables of
 * single runs and of mbpoll only list and compare. An X server run that was not made travels as
 * NaN: num() shows it as n/a, and its verdict is "no" because comparisons with NaN are false.
 * serialServerTable() makes a section of its own.
 */
#include "report.h"

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <cmath>
#include <functional>
#include <unistd.h>

namespace corvane::bench {

namespace {

QString num(double v, int decimals = 2)
{
    return std::isnan(v) ? QStringLiteral("n/a") : QString::number(v, 'f', decimals);
}

QString verdict(bool ok)
{
    return ok ? QStringLiteral("yes") : QStringLiteral("**no**");
}

QString machine()
{
    QString cpu;
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                cpu = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
                break;
            }
        }
    }
    return QStringLiteral("%1, %2 cores, %3 %4")
        .arg(cpu)
        .arg(sysconf(_SC_NPROCESSORS_ONLN))
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
}

// Writes straight to the caller's string: the header in the constructor, then one line for each
// row(). Text that belongs above the table must be appended before the Table is made, and none may
// go in between rows. The string and the editions are kept by reference and have to outlive it.
class Table
{
public:
    explicit Table(QString &out, const QList<EditionResult> &editions)
        : m_t(out), m_editions(editions)
    {
        // Each edition takes two columns, its value and the verdict, so two editions make six
        // columns with figure and target. The separator row has to count the same, or Markdown
        // does not show a table.
        m_t += QStringLiteral("| figure | target | ");
        for (const EditionResult &e : editions)
            m_t += e.name + QStringLiteral(" | holds | ");
        m_t += QStringLiteral("\n|---|---|");
        for (int i = 0; i < editions.size(); ++i)
            m_t += QStringLiteral("---|---|");
        m_t += QLatin1Char('\n');
    }
    // value returns the text to show and, apart from it, whether the target holds, so the text may
    // carry extras such as the nominal interval without touching the test. It is called at once
    // and not stored, which lets callers pass lambdas that capture their locals by reference.
    void row(const QString &figure, const QString &target,
             const std::function<QPair<QString, bool>(const EditionResult &)> &value)
    {
        m_t += QStringLiteral("| %1 | %2 |").arg(figure, target);
        for (const EditionResult &e : m_editions) {
            const auto [shown, ok] = value(e);
            m_t += QStringLiteral(" %1 | %2 |").arg(shown, verdict(ok));
        }
        m_t += QLatin1Char('\n');
    }

private:
    QString &m_t;
    const QList<EditionResult> &m_editions;
};

// What only the offscreen runs measure: the reply window, wire latency, the soak, start-up.
void offscreenTable(QString &t, const QList<EditionResult> &editions, const Options &o)
{
    t += QStringLiteral("\n## Offscreen\n\n");
    Table off(t, editions);
    // The tolerance scales with the edition: a nominal 250 ms allows 249.75 to 250.25, and 1000 ms
    // allows 999 to 1001.
    off.row("poll interval, mean (ms)", "within 0.1% of nominal", [](const EditionResult &e) {
        return qMakePair(num(e.offscreen.poll.meanMs, 3) +
                             QStringLiteral(" (nominal %1)").arg(e.nominal),
                         std::fabs(e.offscreen.poll.meanMs - e.nominal) <= e.nominal * 0.001);
    });
    off.row("poll interval, p99 deviation (ms)", "≤ 2", [](const EditionResult &e) {
        return qMakePair(num(e.offscreen.poll.p99DeviationMs, 3),
                         e.offscreen.poll.p99DeviationMs <= 2);
    });
    // At least half of the requests asked for must have been measured, so that the mean and p99
    // above do not rest on a handful. The division is whole: 601 requests need 300.
    off.row("requests measured", QStringLiteral("≥ %1").arg(o.pollRequests / 2),
            [&](const EditionResult &e) {
                return qMakePair(QString::number(e.offscreen.poll.requests),
                                 e.offscreen.poll.requests >= o.pollRequests / 2);
            });
    // Together with the next row this pins the change from good to bad between 158 and 162 ms.
    // Good up to 159 and bad from 161 passes both rows; good up to 157 fails here.
    off.row("latest reply delay always good (ms)", "≥ 158", [](const EditionResult &e) {
        return qMakePair(QString::number(e.latestAlwaysGood), e.latestAlwaysGood >= 158);
    });
    // Zero would pass a plain upper limit, so the value must be above zero as well: 161 is a
    // "yes", 0 and 163 are a "no".
    off.row("earliest reply delay always bad (ms)", "≤ 162", [](const EditionResult &e) {
        return qMakePair(QString::number(e.earliestAlwaysBad),
                         e.earliestAlwaysBad > 0 && e.earliestAlwaysBad <= 162);
    });
    off.row("tick to the request's last byte at the module, median (ms)", "< 1",
            [](const EditionResult &e) {
                return qMakePair(num(e.wireMedianMs, 3) +
                                     QStringLiteral(" (p99 %1)").arg(num(e.wireP99Ms, 3)),
                                 e.wireMedianMs < 1);
            });
    // Seconds per minute grow with the poll rate, so the cost of one poll stands beside them for
    // comparing editions with different intervals. The target applies to the first figure alone.
    off.row("CPU polling (s per minute)", "≤ 0.3", [](const EditionResult &e) {
        return qMakePair(
            num(e.offscreen.cpuPollPerMin, 3) +
                QStringLiteral(" (%1 ms a poll)").arg(num(e.offscreen.cpuPerPollMs, 3)),
            e.offscreen.cpuPollPerMin <= 0.3);
    });
    off.row("CPU idle, connected (s per minute)", "≤ 0.05", [](const EditionResult &e) {
        return qMakePair(num(e.offscreen.cpuIdlePerMin, 3), e.offscreen.cpuIdlePerMin <= 0.05);
    });
    off.row("peak resident size over the soak (MB)", "≤ 60", [](const EditionResult &e) {
        return qMakePair(num(e.soakPeakMb, 1), e.soakPeakMb <= 60);
    });
    off.row("resident growth over the soak (MB)", "≤ 1", [](const EditionResult &e) {
        return qMakePair(num(e.growthMb, 2) +
                             QStringLiteral(" in %1 min").arg(num(e.soakMinutes, 1)),
                         e.growthMb <= 1);
    });
    off.row(QStringLiteral("start-up to first expose, median of %1 (ms)").arg(o.startups), "≤ 250",
            [](const EditionResult &e) {
                return qMakePair(num(e.startupMedianMs, 1), e.startupMedianMs <= 250);
            });
}

// How many replies were good at each reply delay.
void replyWindowTable(QString &t, const QList<EditionResult> &editions)
{
    t += QStringLiteral("\n## Reply window, offscreen\n\nGood replies / requests at each reply "
                        "delay:\n\n| delay (ms) |");
    for (const EditionResult &e : editions)
        t += QLatin1Char(' ') + e.name + QStringLiteral(" |");
    t += QStringLiteral("\n|---|");
    for (int i = 0; i < editions.size(); ++i)
        t += QStringLiteral("---|");
    t += QLatin1Char('\n');
    // The first edition's sweep sets the rows and their delays, so the editions have to be swept
    // at the same delays in the same order. Without editions only the header is written; the
    // isEmpty() test comes first because first() needs an element.
    for (int s = 0; !editions.isEmpty() && s < editions.first().sweep.size(); ++s) {
        t += QStringLiteral("| %1 |").arg(editions.first().sweep[s].first);
        for (const EditionResult &e : editions) {
            // value() gives a default entry past the end, so an edition with a shorter sweep shows
            // 0/0 instead of being read out of range.
            const auto &step = e.sweep.value(s);
            t += QStringLiteral(" %1/%2 |").arg(step.second.first).arg(step.second.second);
        }
        t += QLatin1Char('\n');
    }
}

// Only what was measured: --xcb-only leaves the offscreen runs out.
QList<Run> runsOf(const EditionResult &e, const Options &o)
{
    QList<Run> runs;
    if (!o.xcbOnly)
        runs << e.offscreen;
    return runs << e.xcb;
}

void heading(QString &t, const Options &o, const Context &c)
{
    t += QStringLiteral("# Benchmark\n\nMachine: %1  \nDate: %2  \nRequests per cadence run: "
                        "%3; idle: %4 s; reply window: %5 requests per step; soak: %6 s  \n")
             .arg(machine(), QDateTime::currentDateTimeUtc().toString(Qt::ISODate))
             .arg(o.pollRequests)
             .arg(o.idleSeconds)
             .arg(o.sweepPerStep)
             .arg(o.soakSeconds);
    t += QStringLiteral("Load average (1, 5, 15 min): %1 at the start, %2 at the end\n\n")
             .arg(c.loadStart, c.loadEnd);
    // Either end is enough for the warning: 0.5 at the start and 2.4 at the end gives it.
    if (c.load1Start > 2 || c.load1End > 2)
        t += QStringLiteral("**The machine was busy (load average above 2): CPU figures and the "
                            "cadence read high; see the other processes' share in each "
                            "run.**\n\n");
    if (!c.desktop.isEmpty())
        t += QStringLiteral("**No X server runs: %1.**\n\n").arg(c.desktop);
}

void xcbTable(QString &t, const QList<EditionResult> &editions)
{
    t += QStringLiteral("## On an X server (Xvfb with openbox, xcb)\n\n");
    auto xcbValue = [](const EditionResult &e, bool bridge,
                       const std::function<double(const Run &)> &f) {
        // Bridge off and bridge on are separate runs, looked up by the flag. One that was not made
        // gives NaN, which fails the limits below, so the row reads n/a and "no"; a zero in its
        // place would meet the CPU targets.
        const Run *r = e.xcbRun(bridge);
        return r ? f(*r) : NAN;
    };
    Table xcb(t, editions);
    xcb.row("poll interval, mean (ms), bridge off", "within 0.1% of nominal",
            [&](const EditionResult &e) {
                const double m = xcbValue(e, false, [](const Run &r) { return r.poll.meanMs; });
                return qMakePair(num(m, 3) + QStringLiteral(" (nominal %1)").arg(e.nominal),
                                 std::fabs(m - e.nominal) <= e.nominal * 0.001);
            });
    xcb.row("poll interval, p99 deviation (ms), bridge off", "≤ 1", [&](const EditionResult &e) {
        const double p = xcbValue(e, false, [](const Run &r) { return r.poll.p99DeviationMs; });
        return qMakePair(num(p, 3), p <= 1);
    });
    xcb.row("CPU polling, bridge off (s per minute)", "≤ 0.15", [&](const EditionResult &e) {
        const double v = xcbValue(e, false, [](const Run &r) { return r.cpuPollPerMin; });
        const double p = xcbValue(e, false, [](const Run &r) { return r.cpuPerPollMs; });
        return qMakePair(num(v, 3) + QStringLiteral(" (%1 ms a poll)").arg(num(p, 3)), v <= 0.15);
    });
    xcb.row("CPU polling, bridge on (s per minute)", "≤ 0.30", [&](const EditionResult &e) {
        const double v = xcbValue(e, true, [](const Run &r) { return r.cpuPollPerMin; });
        const double p = xcbValue(e, true, [](const Run &r) { return r.cpuPerPollMs; });
        return qMakePair(num(v, 3) + QStringLiteral(" (%1 ms a poll)").arg(num(p, 3)), v <= 0.30);
    });
    xcb.row("CPU idle, connected, not polling, bridge off (s per minute)", "≤ 0.02",
            [&](const EditionResult &e) {
                const double v = xcbValue(e, false, [](const Run &r) { return r.cpuIdlePerMin; });
                return qMakePair(num(v, 3), v <= 0.02);
            });
    xcb.row("peak resident size (MB), largest of all runs", "≤ 40",
            [](const EditionResult &e) { return qMakePair(num(e.peakMb(), 1), e.peakMb() <= 40); });
}

void eachRunTable(QString &t, const QList<EditionResult> &editions, const Options &o)
{
    t += QStringLiteral(
        "\n## Each run\n\nCPU is the window's process alone; the X server's is beside it. "
        "Other processes: the cores that the rest of the machine kept busy meanwhile (this "
        "benchmark with its simulator, the window, and the X server, window manager and buses "
        "that the benchmark started, not counted).\n\n| edition | display | bridge "
        "up | CPU polling (s per minute) | CPU a poll (ms) | poll mean (ms) | p99 deviation "
        "(ms) | CPU idle, connected (s per minute) | peak resident (MB) | X server CPU "
        "polling (s per minute) | other processes, polling / idle (cores) |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const EditionResult &e : editions) {
        for (const Run &r : runsOf(e, o)) {
            // arg() fills the lowest markers left: the first call's nine texts go to %1 to %9, and
            // the second goes on with %10 to %12. The X server's CPU is shown only for a run
            // marked xcb.
            t +=
                QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 | %10 | %11 / %12 |\n")
                    .arg(r.edition, r.display, r.bridge.isEmpty() ? QStringLiteral("?") : r.bridge,
                         num(r.cpuPollPerMin, 3), num(r.cpuPerPollMs, 3), num(r.poll.meanMs, 3),
                         num(r.poll.p99DeviationMs, 3), num(r.cpuIdlePerMin, 3), num(r.peakMb, 1))
                    .arg(r.xcb ? num(r.serverPerMin, 3) : QStringLiteral("-"), num(r.othersPoll, 2),
                         num(r.othersIdle, 2));
        }
    }
}

void mbpollTable(QString &t, const QList<EditionResult> &editions, const QList<PeerResult> &peers,
                 const Options &o)
{
    t += QStringLiteral(
        "\n## Side by side with mbpoll\n\nThe same simulator, in the same run; ratio: ours / "
        "mbpoll's at the same interval.\n\n| poller | display | interval (ms) | mean (ms) | p99 "
        "deviation (ms) | CPU (s per minute) | CPU a poll (ms) | mean ratio | p99 ratio | CPU "
        "ratio | other processes (cores) |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const PeerResult &p : peers) {
        // Without an mbpoll run there is nothing to divide by, so the interval gets this one line
        // and its editions are skipped here; their figures still stand in the table of each run.
        if (!p.ran) {
            t += QStringLiteral("| mbpoll | | %1 | not run (mbpoll missing) | | | | | | | |\n")
                     .arg(p.interval);
            continue;
        }
        t += QStringLiteral("| mbpoll -l %1 | - | %1 | %2 | %3 | %4 | %5 | | | | %6 |\n")
                 .arg(p.interval)
                 .arg(num(p.poll.meanMs, 3), num(p.poll.p99DeviationMs, 3), num(p.cpuPerMin, 3),
                      num(p.cpuPerPollMs, 3), num(p.others, 2));
        for (const EditionResult &e : editions) {
            // Only editions that poll at this interval are compared. The cast drops any fraction,
            // so a nominal 250.0 matches 250.
            if (int(e.nominal) != p.interval)
                continue;
            for (const Run &r : runsOf(e, o)) {
                // A ratio below 1 means that ours is lower: 0.15 s per minute against 0.30 gives
                // 0.500. The mean's ratio has four decimals, so that a difference of 0.01% still
                // shows, as 1.0001.
                t += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 | %10 | %11 |\n")
                         .arg(e.name, r.display)
                         .arg(p.interval)
                         .arg(num(r.poll.meanMs, 3), num(r.poll.p99DeviationMs, 3),
                              num(r.cpuPollPerMin, 3), num(r.cpuPerPollMs, 3),
                              num(r.poll.meanMs / p.poll.meanMs, 4),
                              num(r.poll.p99DeviationMs / p.poll.p99DeviationMs, 3),
                              num(r.cpuPollPerMin / p.cpuPerMin, 3), num(r.othersPoll, 2));
            }
        }
    }
}

} // namespace

QString report(const QList<EditionResult> &editions, const QList<PeerResult> &peers,
               const Options &o, const Context &c)
{
    QString t;
    heading(t, o, c);
    xcbTable(t, editions);
    // With xcbOnly set, the two sections made purely of offscreen figures are left out; the tables
    // of runs and of mbpoll stay and drop the offscreen lines through runsOf().
    if (!o.xcbOnly)
        offscreenTable(t, editions, o);
    eachRunTable(t, editions, o);
    if (!o.xcbOnly)
        replyWindowTable(t, editions);
    mbpollTable(t, editions, peers, o);
    return t;
}

// The text starts with a newline, so it can follow report()'s directly. Both runs should be of the
// same edition, as only the name in pty is printed.
QString serialServerTable(const Run &pty, const Run &server)
{
    QString t =
        QStringLiteral(
            "\n## Through a serial server\n\nThe offscreen poll run of %1, and the same through "
            "ser2net in raw mode on loopback (tcp://127.0.0.1).\n\n| figure | target | pty | "
            "ser2net | holds |\n|---|---|---|---|---|\n")
            .arg(pty.edition);
    // An interval takes two requests, so fewer leave no mean to compare. The row then gives the
    // reason, which depends on whether ser2net is found on the path.
    if (server.poll.requests < 2) {
        return t + QStringLiteral("| not run | | | %1 | |\n")
                       .arg(QStandardPaths::findExecutable(QStringLiteral("ser2net")).isEmpty()
                                ? QStringLiteral("ser2net missing")
                                : QStringLiteral("no request reached the module"));
    }
    const auto row = [&t](const char *figure, const char *target, double a, double b, bool ok) {
        t += QStringLiteral("| %1 | %2 | %3 | %4 | %5 |\n")
                 .arg(QLatin1String(figure), QString::fromUtf8(target), num(a, 3), num(b, 3),
                      verdict(ok));
    };
    // The mean is the cadence itself; the spread and the CPU may only be no worse.
    row("poll interval, mean (ms)", "within 0.1 ms of the pty's", pty.poll.meanMs,
        server.poll.meanMs, std::fabs(server.poll.meanMs - pty.poll.meanMs) <= 0.1);
    // One-sided: 0.40 ms on the pty allows up to 0.50, and a smaller spread passes. The mean above
    // is checked both ways, since polling too fast misses the cadence as much as polling too
    // slowly.
    row("poll interval, p99 deviation (ms)", "at most 0.1 ms above the pty's",
        pty.poll.p99DeviationMs, server.poll.p99DeviationMs,
        server.poll.p99DeviationMs <= pty.poll.p99DeviationMs + 0.1);
    // The margin is relative here: 0.50 ms a poll on the pty allows up to 0.60 through ser2net.
    row("CPU a poll (ms)", "at most 20% above the pty's", pty.cpuPerPollMs, server.cpuPerPollMs,
        server.cpuPerPollMs <= 1.2 * pty.cpuPerPollMs);
    t += QStringLiteral("| CPU polling (s per minute) | | %1 | %2 | |\n"
                        "| other processes, polling (cores) | | %3 | %4 | |\n"
                        "| requests measured | | %5 | %6 | |\n")
             .arg(num(pty.cpuPollPerMin, 3), num(server.cpuPollPerMin, 3), num(pty.othersPoll, 2),
                  num(server.othersPoll, 2))
             .arg(pty.poll.requests)
             .arg(server.poll.requests);
    return t;
}

QString machineDescription()
{
    return machine();
}

} // namespace corvane::bench
