// corvane listen against the simulator's record: a master polling thirty modules back to
// back at 115200 baud, and at 9600 with the bytes handed over in pieces; the frames framed
// and paired as the simulator made them, each fault named, CPU a frame; --baud auto's
// settling time at each usual rate and parity.
//   corvane_listenbench [--seconds S] [--slow-seconds S]
#include "acquisition/buslistener.h"
#include "acquisition/causes.h"
#include "link/serialline.h"
#include "modbus/linetime.h"
#include "sim/master.h"
#include "sim/tap.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <ctime>

using namespace corvane;

namespace {

// CPU time of the calling thread alone, so that the tap, which plays in a thread of its own, is
// not charged to the listener.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Puts what was heard into the same words as the simulator's verdict, so that run() can compare
// the two as strings. A broadcast or an unasked frame is named by its event alone, a plain
// exchange by its cause alone, and anything else by the event and the cause with a space between.
QString verdictOf(const Heard &h)
{
    const QString cause = outcomeKeyword(h.poll);
    if (h.event == BusEvent::Broadcast || h.event == BusEvent::Unasked)
        return busEventKeyword(h.event);
    return h.event == BusEvent::None ? cause : busEventKeyword(h.event) + QLatin1Char(' ') + cause;
}

// Each made exchange ends up matched or lost, and each heard one matched or extra, so made - lost
// equals heard - extra. misPaired and misJudged count among the matched ones, and one exchange can
// be in both.
struct RunResult {
    int framesMade = 0;
    int made = 0, heard = 0, frames = 0, lost = 0, extra = 0, misPaired = 0, misJudged = 0;
    std::map<QString, int> verdicts;
    double cpuSeconds = 0, seconds = 0;
    int noiseMade = 0, noiseHeard = 0;
};

// Exchanges of the plan for about seconds of the bus, played on a tap in a thread of its
// own, heard by a listener on a serial line opened on it in this one.
RunResult run(const sim::MasterPlan &plan, const QString &modes, double seconds, qint64 pieceNs)
{
    std::vector<int> addresses = plan.addresses;
    sim::ModuleBus bus(addresses);
    if (!modes.isEmpty())
        bus.setModes(*sim::parseModeList(modes));
    // A trial of 1000 exchanges shows how long the plan takes, and the count is scaled from it: if
    // they end at 20 s, 600 s need 30000. The trial has a bus of its own without the fault modes,
    // so the real record can last somewhat longer or shorter than asked.
    sim::ModuleBus probe(addresses);
    const sim::BusRecord sample = sim::planBus(plan, probe, 1000);
    const int exchanges = int(1000 * seconds * 1e9 / double(sample.endNs));
    const sim::BusRecord record = sim::planBus(plan, bus, exchanges);
    // The tap made in its thread, so that its timers and notifier live there.
    QThread thread;
    QObject there;
    there.moveToThread(&thread);
    thread.start();
    sim::BusTap *tap = nullptr;
    // Blocking, because this thread uses tap from the next lines on; the object only lends its
    // thread to the call.
    QMetaObject::invokeMethod(
        &there,
        [&] {
            tap = new sim::BusTap;
            tap->pieceNs = pieceNs;
        },
        Qt::BlockingQueuedConnection);
    SerialLine line;
    line.open(tap->device(), plan.line);
    const int bits = plan.line.bitsPerByte();
    // The last argument adds the length of a piece to the line's silent time: when bytes are
    // handed over in pieces, the pause between two of them is not yet the end of a frame.
    BusListener listener(line, {.baud = plan.line.baud, .bits = bits, .timeout = 160ms},
                         std::chrono::nanoseconds(pieceNs + silentNs(plan.line)));
    std::vector<Heard> heard;
    QObject::connect(&listener, &BusListener::heard, [&](const Heard &h) { heard.push_back(h); });
    bool done = false;
    // With the listener as context the signal is queued to this thread. So done is written and
    // read by one thread, and the queued event wakes the waiting loop below.
    QObject::connect(tap, &sim::BusTap::finished, &listener, [&] { done = true; });
    const std::vector<sim::HeardByte> wire = sim::onTheWire(record, plan.line);
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QMetaObject::invokeMethod(tap, [tap, wire] { tap->play(wire); });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The last bytes can still be on their way when the tap has finished. Up to 3 s more are given
    // until as many exchanges are heard as were made; this wait is part of the seconds reported.
    QElapsedTimer settle;
    settle.start();
    while (heard.size() < record.exchanges.size() && settle.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    listener.finish();
    RunResult r;
    r.cpuSeconds = threadCpuSeconds() - cpu0;
    r.seconds = double(wall.elapsed()) / 1000;
    // The tap is deleted in the thread its timers and notifier live in. This comes before quit(),
    // since a blocking call needs that thread's event loop to carry it out.
    QMetaObject::invokeMethod(
        &there, [&] { delete tap; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    r.made = int(record.exchanges.size());
    r.framesMade = record.frames;
    r.heard = int(heard.size());
    r.frames = listener.tally().frames;
    r.noiseMade = record.noiseBytes;
    r.noiseHeard = listener.tally().noiseBytes;
    // One pass over both lists, in order, pairs them by request. Made A, B, C and heard A, X, B, C
    // give three pairs, with X skipped as extra on the way to B.
    size_t j = 0;
    for (size_t i = 0; i < record.exchanges.size(); ++i) {
        const sim::MadeExchange &m = record.exchanges[i];
        while (j < heard.size() && heard[j].poll.request != m.request)
            ++j, ++r.extra;
        // Nothing heard is left, so this and each later made exchange counts as lost.
        if (j == heard.size()) {
            ++r.lost;
            continue;
        }
        const Heard &h = heard[j++];
        const QString v = verdictOf(h);
        ++r.verdicts[m.verdict];
        // Every differing verdict is counted, but only the first ten are printed.
        if (v != m.verdict && ++r.misJudged <= 10)
            std::fprintf(stderr, "made %s, judged %s: %s\n", qPrintable(m.verdict), qPrintable(v),
                         qPrintable(modbus::hexText(m.request)));
        // Replies are compared under these verdicts only, and whether or not the verdict itself
        // agreed.
        const bool answered = m.verdict == "good" || m.verdict == "late" ||
                              m.verdict == "address" || m.verdict.startsWith("exception");
        if (answered && h.poll.reply != m.reply)
            ++r.misPaired;
    }
    // What was heard after the last match belongs to nothing that was made.
    r.extra += int(heard.size() - j);
    return r;
}

// The arg() calls follow the order of the columns in main()'s heading, so the two must be changed
// together. CPU is divided by the frames heard: 0.9 s over 30000 frames gives 30.0 µs, and no
// frames give 0.
QString row(const QString &name, const RunResult &r)
{
    QStringList faults;
    for (const auto &[v, n] : r.verdicts)
        faults << QStringLiteral("%1 %2").arg(v).arg(n);
    return QStringLiteral("| %1 | %2 s | %3 | %4 | %5 | %6 | %7 | %8 | %9 | %10 µs |\n")
        .arg(name)
        .arg(r.seconds, 0, 'f', 0)
        .arg(r.made)
        .arg(QStringLiteral("%1 of %2").arg(r.frames).arg(r.framesMade))
        .arg(r.extra)
        .arg(r.lost)
        .arg(r.misPaired)
        .arg(r.misJudged)
        .arg(faults.join(QStringLiteral(", ")))
        .arg(r.frames > 0 ? r.cpuSeconds * 1e6 / r.frames : 0, 0, 'f', 1);
}

// --baud auto at each usual rate and parity: the seconds it says it took.
QString autoRows(const QString &cli)
{
    QString out = QStringLiteral(
        "\n| bus | settled on | after (s of listening) | how sure |\n|---|---|---|---|\n");
    // Has to match the tool's message word for word. Without a match the captures are empty and
    // the row says none.
    const QRegularExpression said(QStringLiteral("Settled on (\\d+) baud (\\S+) after ([0-9.]+) s "
                                                 "of listening: (\\d+) sound frames, (\\d+)%"));
    for (qint32 baud : {4800, 9600, 19200, 38400, 115200}) {
        for (Parity parity : {Parity::None, Parity::Even, Parity::Odd}) {
            sim::MasterPlan plan;
            plan.addresses = {1, 2, 3};
            plan.intervalNs = 20000000;
            plan.line.baud = baud;
            plan.line.parity = parity;
            sim::ModuleBus bus(plan.addresses);
            const sim::BusRecord record = sim::planBus(plan, bus, 600);
            sim::BusTap tap;
            tap.busLine = plan.line;
            QProcess p;
            p.start(cli, {"listen", "--port", tap.device(), "--baud", "auto", "--count", "1"});
            p.waitForStarted();
            QByteArray err;
            // The bus is played only after the tool has printed this text, so that no bytes go by
            // while it is still starting. The loop also ends if the tool exits first.
            while (!err.contains("nothing is sent") && p.state() == QProcess::Running) {
                p.waitForReadyRead(50);
                err += p.readAllStandardError();
            }
            tap.play(sim::onTheWire(record, plan.line));
            QElapsedTimer t;
            t.start();
            // This tap lives in the main thread, so its events have to be processed here for the
            // bytes to go out. After 30 s a rate that has not settled is given up, and the process
            // ends with p at the latest.
            while (p.state() == QProcess::Running && t.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            p.waitForFinished(1000);
            err += p.readAllStandardError();
            const QRegularExpressionMatch m = said.match(QString::fromUtf8(err));
            out += QStringLiteral("| %1 8%2%3 | %4 | %5 | %6 frames, %7% |\n")
                       .arg(baud)
                       .arg(QChar(char(parity)))
                       .arg(1)
                       .arg(m.hasMatch() ? m.captured(1) + " " + m.captured(2)
                                         : QStringLiteral("none"))
                       .arg(m.captured(3), m.captured(4), m.captured(5));
        }
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption fast("seconds", "Seconds of the bus at 115200 (600).", "s", "600");
    const QCommandLineOption slow("slow-seconds", "Seconds of the bus at 9600 (120).", "s", "120");
    parser.addOptions({fast, slow});
    parser.process(app);
    const QString cli = QDir(QCoreApplication::applicationDirPath()).filePath("corvane");

    std::vector<int> thirty;
    for (int a = 1; a <= 30; ++a)
        thirty.push_back(a);
    sim::MasterPlan plan;
    plan.addresses = thirty;
    plan.functions = {0x03, 0x04, 0x06, 0x10, 0x01};
    plan.line.baud = 115200;
    plan.timeoutNs = 20000000;
    plan.noiseEvery = 50;
    plan.secondMasterEvery = 97;
    plan.collisionEvery = 89;
    const QString modes = QStringLiteral("7=silent,13=bad-crc,21=other-address,29=late");
    // 240 ms lies beyond the 160 ms that run() gives the listener as its timeout.
    plan.lateNs = 240000000;
    QString out = QStringLiteral(
        "| bus | time | exchanges made | frames heard of sound ones sent | false | lost | "
        "mis-paired | judged otherwise | faults as made | CPU a frame |\n"
        "|---|---|---|---|---|---|---|---|---|---|\n");
    {
        RunResult r = run(plan, modes, parser.value(fast).toDouble(), 0);
        out += row(QStringLiteral("30 modules, 115200 8N1, back to back"), r);
    }
    // The rest of the plan, with its noise and faults, stays as it was for the fast bus.
    plan.line.baud = 9600;
    plan.timeoutNs = 100000000;
    {
        // At 9600 8N1 a byte takes about 1.04 ms, so a piece of 16 ms holds some 15 bytes.
        RunResult r = run(plan, modes, parser.value(slow).toDouble(), 16000000);
        out += row(QStringLiteral("30 modules, 9600 8N1, in pieces of 16 ms"), r);
    }
    out += autoRows(cli);
    std::printf("%s", qPrintable(out));
    return 0;
}
