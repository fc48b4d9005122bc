// The bus's tables: the command-line tool beside mbpoll on thirty modules, the late module
// and the scan, each figure against its target.
#include "bus.h"

namespace corvane::bench {

namespace {

QString num(double v, int decimals = 2)
{
    // NaN stands for a figure that was not measured.
    return std::isnan(v) ? QStringLiteral("n/a") : QString::number(v, 'f', decimals);
}

QString verdict(bool ok)
{
    return ok ? QStringLiteral("yes") : QStringLiteral("**no**");
}

// The pointer leads into r.reads and is valid as long as r is; a run that did not complete counts
// as absent and gives null.
const PollerRun *find(const BusResult &r, const QString &poller, qint32 baud)
{
    for (const PollerRun &p : r.reads) {
        if (p.poller == poller && p.baud == baud && p.ran)
            return &p;
    }
    return nullptr;
}

// Appends table rows only, so the caller must have written the table's header just before. A
// missing run turns into NaN, which prints as n/a and makes every ordinary comparison false; the
// verdicts below rely on that.
void targetRows(QString &t, const BusResult &r)
{
    for (const auto &[baud, share] : {std::pair{9600, 0.95}, std::pair{115200, 0.90}}) {
        const PollerRun *ours = find(r, QStringLiteral("corvane read"), baud);
        const PollerRun *peer = find(r, QStringLiteral("mbpoll"), baud);
        // At 9600 baud the 29 bytes take 30.2 ms, the two silences 7.3 ms and the turnaround 2 ms:
        // 39.5 ms, or 25.3 modules a second, so the 95% target is about 24.1.
        const double limit = lineLimit(baud, r.turnaroundMs);
        const double rate = ours ? ours->perSecond : NAN;
        const double peerRate = peer ? peer->perSecond : NAN;
        // Without a run of our own, rate is NaN and the verdict is no. Without mbpoll's, the share
        // of the line limit decides alone. Each arg fills the lowest marker left, so the values
        // must stay in the order of the numbers.
        t += QStringLiteral("| modules read a second, %1 modules at %2 baud | ≥ %3% of the line "
                            "limit (%4), and ≥ mbpoll (%5) | %6 (%7%) | %8 |\n")
                 .arg(r.modules)
                 .arg(baud)
                 .arg(int(share * 100))
                 .arg(num(limit, 1), num(peerRate, 1), num(rate, 1), num(rate / limit * 100, 1))
                 .arg(verdict(rate >= share * limit && (std::isnan(peerRate) || rate >= peerRate)));
        const double cpu = ours ? ours->cpuPerRequestMs : NAN;
        const double peerCpu = peer ? peer->cpuPerRequestMs : NAN;
        // The first comparison fails if either figure is NaN; the second part lets a missing
        // mbpoll pass, but only when our own figure was measured.
        t += QStringLiteral("| CPU a request at %1 baud (ms) | ≤ mbpoll's (%2) | %3 | %4 |\n")
                 .arg(baud)
                 .arg(num(peerCpu, 3), num(cpu, 3))
                 .arg(verdict(cpu <= peerCpu || (std::isnan(peerCpu) && !std::isnan(cpu))));
    }
    const ScanRun &s = r.scan;
    // The 738 requests without an answer spend 36.9 s in 50 ms time-outs alone. With the bytes on
    // the wire the line's own time is about 43.3 s, so the factor 1.1 allows about 47.7 s and is
    // tighter than the 60.
    t += QStringLiteral("| full default scan, 247 addresses × 9600, 4800, 115200 baud, %1 "
                        "modules (s) | ≤ 1.1 × the line's own time (%2), under 60 | %3 (%4 ×) | "
                        "%5 |\n")
             .arg(s.expected)
             .arg(num(s.lineSeconds, 1), num(s.seconds, 1), num(s.seconds / s.lineSeconds, 3))
             .arg(verdict(s.ran && s.seconds <= 1.1 * s.lineSeconds && s.seconds < 60));
    // s.found holds the lines the tool printed, and it is their number that is compared with the
    // number of simulated modules.
    t += QStringLiteral("| modules the scan found | all %1 | %2 | %3 |\n")
             .arg(s.expected)
             .arg(s.found.size())
             .arg(verdict(s.ran && s.found.size() == s.expected));
    const LateCheck &l = r.late;
    // No wrong reading would also be true of a run where no late reply turned up. So at least one
    // must have been named, and the module after the gap must have given good lines again.
    t += QStringLiteral(
             "| a late reply counted as the next module's | never | %1 times in %2 "
             "lines; %3 of its replies named (late, or a reply from its address to the next "
             "request), %4 good lines of the module after the gap | "
             "%5 |\n")
             .arg(l.takenForNext)
             .arg(l.lines)
             .arg(l.lateNamed)
             .arg(l.goodAfterLate)
             .arg(verdict(l.ran && l.takenForNext == 0 && l.lateNamed > 0 && l.goodAfterLate > 0));
}

// The tool and mbpoll through the simulator's Modbus TCP gateway, on the same bus.
QString gatewaySection(const BusResult &r, const BusOptions &o)
{
    // Looks up by name alone, as the gateway's runs share one baud rate. The return type is
    // spelled out because &p and nullptr would not deduce to the same one.
    const auto run = [&](const QString &poller) -> const PollerRun * {
        for (const PollerRun &p : r.gateway) {
            if (p.poller == poller && p.ran)
                return &p;
        }
        return nullptr;
    };
    // These names must match those the runs were given when measured, or the rows show n/a.
    const PollerRun *ours = run(QStringLiteral("corvane read, mbtcp://"));
    const PollerRun *peer = run(QStringLiteral("mbpoll -m tcp"));
    const double rate = ours ? ours->perSecond : NAN, peerRate = peer ? peer->perSecond : NAN;
    const double cpu = ours ? ours->cpuPerRequestMs : NAN;
    const double peerCpu = peer ? peer->cpuPerRequestMs : NAN;
    QString t =
        QStringLiteral("\n## Through a Modbus TCP gateway, the command-line tool beside mbpoll\n\n"
                       "The same %1 modules at %2 baud behind the simulator's Modbus TCP gateway "
                       "(`corvane_sim --mbtcp`'s, in the benchmark's process) on 127.0.0.1: "
                       "`corvane read --port mbtcp://127.0.0.1:PORT --address 1-30 --interval 0` "
                       "and `mbpoll -m tcp -a 1:30 -c 8 -t 4 -l 11` (its fastest: -l must be above "
                       "10 ms) in turn, %3 requests each after a first round; times from the "
                       "modules' side. The gateway hands each request to the line whole, so the "
                       "request's own time on the wire is not spent and the line limit of the "
                       "table below does not bound these two.\n\n| figure | target | measured | "
                       "holds |\n|---|---|---|---|\n")
            .arg(r.modules)
            .arg(r.gatewayBaud)
            .arg(o.requestsGateway);
    // The rate has only mbpoll to beat here, no share of the line limit. With mbpoll missing, any
    // measured rate passes, so the check that ours is not NaN is needed.
    t += QStringLiteral("| modules read a second through mbtcp:// | ≥ mbpoll -m tcp (%1) | %2 | "
                        "%3 |\n")
             .arg(num(peerRate, 1), num(rate, 1))
             .arg(verdict(!std::isnan(rate) && (std::isnan(peerRate) || rate >= peerRate)));
    t += QStringLiteral("| CPU a request through mbtcp:// (ms) | ≤ mbpoll -m tcp's (%1) | %2 | "
                        "%3 |\n")
             .arg(num(peerCpu, 3), num(cpu, 3))
             .arg(verdict(cpu <= peerCpu || (std::isnan(peerCpu) && !std::isnan(cpu))));
    return t;
}

} // namespace

QString busReport(const BusResult &r, const BusOptions &o)
{
    QString t;
    // The late module's address, the scanned addresses and the pollers' arguments are written out
    // here, while the values the runs use are local to the code that makes them: change both
    // together.
    t +=
        QStringLiteral(
            "\n## A bus of modules, the command-line tool beside mbpoll\n\n%1 simulated modules "
            "on one pseudo-terminal (the simulator paces every byte at the baud rate, answers "
            "after the request's time on the line, 3.5 characters of silence and a turnaround "
            "of %2 ms). `corvane read --address 1-30 --interval 0` and `mbpoll -m rtu -a 1:30 "
            "-c 8 -t 4 -l 11` in turn on the same modules, %3 requests at 9600 baud and %4 at "
            "115200 after a first round; times from the modules' side. The line limit is what "
            "the wire allows a module: the request (8 bytes) and the reply (21 bytes) at 10 "
            "bits a byte, the silence before each (3.5 characters, 1.75 ms above 19200 baud) "
            "and the turnaround: %5 modules a second at 9600 baud, %6 at 115200. The late "
            "module: address %7 of the 30 answers 200 ms late and the address after it has no "
            "module (each module answers on its own timing, so back to back the late reply "
            "would talk over a later module's), %8 requests read as CSV, each module's voltage "
            "its address × 10. The scan: `corvane scan --all`, 3 modules at "
            "9600 baud (addresses 17, 100, 200); the line's own time is every request's time on "
            "the line and the 50 ms time-out, or for a module its exchange as above.\n\n")
            .arg(r.modules)
            .arg(r.turnaroundMs)
            .arg(o.requestsSlow)
            .arg(o.requestsFast)
            .arg(num(lineLimit(9600, r.turnaroundMs), 2), num(lineLimit(115200, r.turnaroundMs), 2))
            .arg(15)
            .arg(o.lateRequests);
    t += QStringLiteral("| figure | target | measured | holds |\n|---|---|---|---|\n");
    targetRows(t, r);
    // Starts a section with a table of its own, so it has to follow the last of the target rows;
    // its text also points to the table below, which comes next.
    t += gatewaySection(r, o);
    t += QStringLiteral(
        "\n| poller | baud | requests | modules a second | of the line limit | "
        "CPU a request (ms) | p99 request to request (ms) | good replies, of all the lines |\n"
        "|---|---|---|---|---|---|---|---|\n");
    for (const PollerRun &p : r.reads + r.gateway) {
        // A poller that did not run keeps its row, with the cells left empty so that the table
        // still has eight columns.
        if (!p.ran) {
            t += QStringLiteral("| %1 | %2 | not run | | | | | |\n").arg(p.poller).arg(p.baud);
            continue;
        }
        // At 9600 baud, 24 modules a second against the limit of 25.3 shows as 94.8%. A negative
        // good means the replies were not counted, as for mbpoll, and shows as a dash rather than
        // as none good.
        t += QStringLiteral("| %1 | %2 | %3 | %4 | %5% | %6 | %7 | %8 |\n")
                 .arg(p.poller)
                 .arg(p.baud)
                 .arg(p.requests)
                 .arg(num(p.perSecond, 2),
                      num(p.perSecond / lineLimit(p.baud, r.turnaroundMs) * 100, 1),
                      num(p.cpuPerRequestMs, 3), num(p.p99Ms, 2),
                      p.good < 0 ? QStringLiteral("-")
                                 : QStringLiteral("%1 of %2").arg(p.good).arg(p.shown));
    }
    return t;
}

} // namespace corvane::bench
