// The poll cycle at the test's own times: the end-of-reply rule's requests from the first
// byte to the quiet line, which request the bytes after a request belong to on a bus, when
// an address may be asked again, a request's end and the line's silence at each character
// format, a line that never falls silent, and a poll that the program stops.
#include "acquisition/diagnosis.h"
#include "acquisition/trafficlog.h"
#include "app/frmmain.h"
#include "app/signals.h"
#include "app/summary.h"
#include "fakes.h"
#include "plot/logreader.h"
#include "plot/plottexts.h"
#include "simwindow.h"

#include <QtTest>
#include <csignal>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

QByteArray hex(const char *spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// Replies to the read request of addresses 1, 2, 5 and 6, and an exception to address 1's,
// their CRCs from a separate bitwise CRC in python3.
const char *const kReply1 = "01 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 06 0C";
const char *const kReply5 = "05 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 F7 3C";
const char *const kReply6 = "06 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 B3 78";
const char *const kReply2 = "02 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 42 48";
const char *const kException1 = "01 83 02 C0 F1";

// The window's rule when replyEnd is unset, else the command-line tool's.
struct Cycle {
    explicit Cycle(std::optional<ReplyEnd> replyEnd, qint32 baud = 9600, int bits = 10)
        : acquisition(
              line, CycleRules{333ms, true, replyEnd}, [this] { return QString::number(address); },
              &clock)
    {
        line.baud = baud;
        line.bits = bits;
        QObject::connect(&acquisition, &Acquisition::pollEnded,
                         [this](const Poll &p) { ended.push_back(p); });
        if (!replyEnd)
            acquisition.togglePolling(); // polling on, for the readings; its timer never fires
    }
    void tick(qint64 us, int to = 1)
    {
        address = to;
        clock.setUs(us);
        acquisition.tick();
    }
    void arrive(qint64 us, const QByteArray &bytes)
    {
        clock.setUs(us);
        line.arrive(bytes);
    }
    void check(qint64 us)
    {
        clock.setUs(us);
        acquisition.check();
    }
    QStringList keywords() const
    {
        QStringList k;
        for (const Poll &p : ended)
            k << outcomeKeyword(p);
        return k;
    }

    FakeLine line;
    TestClock clock;
    int address = 1;
    Acquisition acquisition;
    std::vector<Poll> ended;
};

constexpr ReplyEnd kRead{160ms, false, 0ms}; // corvane read's rule, at its default time-out

struct Arrival {
    qint64 us; // after the request was handed over
    QByteArray bytes;
};

// What a script does at its time: a request to an address, or bytes on the line.
struct Step {
    qint64 us;
    int address; // 0: the bytes come
    QByteArray bytes;
};

// The steps at their times, the cycle's fine timers firing between them as they fall due.
void play(Cycle &cycle, const QList<Step> &steps)
{
    for (const Step &s : steps) {
        runUntil(cycle.acquisition, cycle.clock, s.us * 1000);
        if (s.address > 0)
            cycle.tick(s.us, s.address);
        else
            cycle.line.arrive(s.bytes);
    }
}

// The end-of-reply rule run as the event loop would run it, at the script's times: what the
// cycle reports, each with its time in microseconds.
struct Script {
    explicit Script(const QList<Step> &steps) : cycle(kRead)
    {
        QObject::connect(&cycle.acquisition, &Acquisition::checked, [this](const Poll &p) {
            checks << QStringLiteral("%1 %2 %3").arg(address(p), outcomeKeyword(p)).arg(now());
        });
        QObject::connect(&cycle.acquisition, &Acquisition::lineQuiet, [this] { quiet << now(); });
        play(cycle, steps);
        runUntil(cycle.acquisition, cycle.clock, cycle.clock.ns() + 1000000000);
        cycle.acquisition.finish();
        for (const Poll &p : cycle.ended)
            ended << address(p) + QStringLiteral(": ") + causeText(p, english().text);
    }
    static QString address(const Poll &p) { return QString::number(quint8(p.request.at(0))); }
    qint64 now() const { return cycle.clock.ns() / 1000; }

    Cycle cycle;
    QStringList checks; // "ADDRESS KEYWORD US"
    QList<qint64> quiet;
    QStringList ended; // "ADDRESS: why", in the order the polls were told
};

// Nanoseconds of n characters of bits at baud, and the silence after a frame.
double charactersNs(double n, qint32 baud, int bits)
{
    return n * bits * 1e9 / baud;
}
double silenceNs(qint32 baud, int bits)
{
    return baud > 19200 ? 1.75e6 : charactersNs(3.5, baud, bits);
}

} // namespace

Q_DECLARE_METATYPE(QList<Arrival>)
Q_DECLARE_METATYPE(QList<Step>)

class TestCycle : public QObject, public SimulatedWindow
{
    Q_OBJECT
private slots:
    void init() { SimulatedWindow::init(); }
    void cleanup() { SimulatedWindow::cleanup(); }
    void endOfReply_data();
    void endOfReply();
    void lateReplyInPieces_data();
    void lateReplyInPieces();
    void askAgainAt_data();
    void askAgainAt();
    void pollsLeaveInTheirOrder();
    void bytesFollowTheirRequest_data();
    void bytesFollowTheirRequest();
    void earlyBytesAtTheSilencesEdge_data();
    void earlyBytesAtTheSilencesEdge();
    void earlyAnswerWithNoneWaiting_data();
    void earlyAnswerWithNoneWaiting();
    void requestEndAndSilence_data();
    void requestEndAndSilence();
    void lineThatNeverFallsSilent();
    void stopCutsThePollShort_data();
    void stopCutsThePollShort();
    void windowStoppedMidReply_data();
    void windowStoppedMidReply();
    void plotReadsTheNewOutcomes();
};

void TestCycle::endOfReply_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QStringList>("checks");
    QTest::addColumn<QList<qint64>>("quiet"); // when the line is quiet, us
    QTest::addColumn<QStringList>("ended");
    const QByteArray reply = hex(kReply1);
    // At 9600 baud 8N1 the silence after a frame is 3.5 characters, 3.646 ms; the request's
    // 8 characters are on the wire 8.333 ms after the hand-over.
    QTest::newRow("a whole reply: at its last byte")
        << QList<Step>{{0, 1, {}}, {20000, 0, reply}} << QStringList{"1 good 20000"}
        << QList<qint64>{23645} << QStringList{"1: Reply in 20 ms (first byte), 20 ms (last byte)"};
    QTest::newRow("a reply in pieces: at the piece that makes it whole")
        << QList<Step>{{0, 1, {}}, {15000, 0, reply.left(10)}, {25000, 0, reply.mid(10)}}
        << QStringList{"1 good 25000"} << QList<qint64>{28645}
        << QStringList{"1: Reply in 15 ms (first byte), 25 ms (last byte)"};
    QTest::newRow("an exception: at once")
        << QList<Step>{{0, 1, {}}, {20000, 0, hex(kException1)}}
        << QStringList{"1 exception-02 20000"} << QList<qint64>{23645}
        << QStringList{"1: Exception 02: Illegal data address"};
    QTest::newRow("nothing: at the time-out, and the line quiet then")
        << QList<Step>{{0, 1, {}}} << QStringList{"1 no-reply 160000"} << QList<qint64>{160000}
        << QStringList{"1: No reply"};
    QTest::newRow("half a reply: incomplete at the time-out")
        << QList<Step>{{0, 1, {}}, {20000, 0, reply.left(10)}} << QStringList{"1 incomplete 160000"}
        << QList<qint64>{160000} << QStringList{"1: Incomplete reply: 10 of 21 bytes"};
    QTest::newRow("a reply and two bytes of noise: at the time-out")
        << QList<Step>{{0, 1, {}}, {20000, 0, reply + hex("00 00")}}
        << QStringList{"1 length 160000"} << QList<qint64>{160000}
        << QStringList{"1: Unexpected length: 23 bytes"};
    QTest::newRow("a reply after the time-out: late, the line quiet again after it")
        << QList<Step>{{0, 1, {}}, {200000, 0, reply}} << QStringList{"1 no-reply 160000"}
        << QList<qint64>{160000, 203645} << QStringList{"1: Late reply: 21 bytes after 200 ms"};
}

// corvane read's rule: a request ends at its whole reply, or else at its time-out; the line
// is quiet its silent interval after the last byte; bytes after the check are a late reply.
void TestCycle::endOfReply()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, checks);
    QFETCH(QList<qint64>, quiet);
    QFETCH(QStringList, ended);
    const Script script(steps);
    QCOMPARE(script.checks, checks);
    QCOMPARE(script.quiet, quiet);
    QCOMPARE(script.ended, ended);
}

void TestCycle::lateReplyInPieces_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QStringList>("ended");
    const QByteArray five = hex(kReply5), six = hex(kReply6);
    // Address 6 is asked and has no reply; address 5 is asked at 200 ms. Its check's quiet
    // line waits no longer than its time-out, to 374 ms; 6's reply comes after that, as
    // from a simulator stalled for 5 ms in the middle of it, longer than the line's silence.
    const QList<Step> asked{{0, 6, {}}, {200000, 5, {}}};
    const QList<Step> paused{{400000, 0, six.left(10)}, {405000, 0, six.mid(10)}};
    QTest::newRow("after a good reply, paused")
        << asked + QList<Step>{{214000, 0, five}} + paused
        << QStringList{"6: Late reply: 21 bytes after 400 ms",
                       "5: Reply in 14 ms (first byte), 14 ms (last byte)"};
    QTest::newRow("after a good reply, whole")
        << asked + QList<Step>{{214000, 0, five}, {400000, 0, six}}
        << QStringList{"6: Late reply: 21 bytes after 400 ms",
                       "5: Reply in 14 ms (first byte), 14 ms (last byte)"};
    QTest::newRow("after no reply, paused")
        << asked + paused << QStringList{"6: Late reply: 21 bytes after 400 ms", "5: No reply"};
    QTest::newRow("its own, after no reply, paused")
        << QList<Step>{{200000, 5, {}}, {400000, 0, five.left(10)}, {405000, 0, five.mid(10)}}
        << QStringList{"5: Late reply: 21 bytes after 200 ms"};
}

// The pieces of one late reply, apart by more than the line's silence, are judged together:
// it is the late reply of the request it answers, whichever poll's check it follows.
void TestCycle::lateReplyInPieces()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, ended);
    QCOMPARE(Script(steps).ended, ended);
}

void TestCycle::askAgainAt_data()
{
    QTest::addColumn<QList<Step>>("steps"); // the request to 1 at 0, then these
    QTest::addColumn<int>("address");
    QTest::addColumn<qint64>("at"); // us; -1: at once
    const QByteArray reply = hex(kReply1);
    QTest::newRow("no reply: one more time-out after its check") << QList<Step>{} << 1 << 320000LL;
    QTest::newRow("no reply: another address at once") << QList<Step>{} << 2 << -1LL;
    QTest::newRow("a good reply: at once") << QList<Step>{{20000, 0, reply}} << 1 << -1LL;
    QTest::newRow("incomplete: one more time-out")
        << QList<Step>{{20000, 0, reply.left(10)}} << 1 << 320000LL;
    QTest::newRow("its late reply came: at once") << QList<Step>{{200000, 0, reply}} << 1 << -1LL;
    QTest::newRow("asked again meanwhile, without a reply")
        << QList<Step>{{170000, 2, {}}} << 1 << 320000LL;
}

// An address whose request had no answer is asked again only once its late reply could no
// longer be taken for the next one's.
void TestCycle::askAgainAt()
{
    QFETCH(QList<Step>, steps);
    QFETCH(int, address);
    QFETCH(qint64, at);
    Cycle c(kRead);
    c.tick(0, 1);
    play(c, steps);
    runUntil(c.acquisition, c.clock, c.clock.ns() + 200000000);
    QCOMPARE(c.acquisition.askAgainAt(quint8(address)), at < 0 ? 0 : c.clock.at(at));
}

// Polls are told in the order of their requests: one without an answer holds those after
// it until its address is asked again, when its late reply can no longer come.
void TestCycle::pollsLeaveInTheirOrder()
{
    Cycle c(kRead);
    c.tick(0, 1);
    runUntil(c.acquisition, c.clock, 170000000);
    c.tick(170000, 2);
    c.arrive(185000, hex(kReply2));
    runUntil(c.acquisition, c.clock, 190000000);
    c.tick(190000, 3);
    QCOMPARE(c.keywords(), QStringList());
    runUntil(c.acquisition, c.clock, 360000000);
    c.tick(360000, 1);
    QCOMPARE(c.keywords(), QStringList());
    // Told as the next request goes out: those before the one to 3, which waits on.
    runUntil(c.acquisition, c.clock, 530000000);
    c.tick(530000, 2);
    QCOMPARE(c.keywords(), (QStringList{"no-reply", "good"}));
    c.acquisition.finish();
    QCOMPARE(c.keywords(), (QStringList{"no-reply", "good", "no-reply", "no-reply", "no-reply"}));
}

void TestCycle::bytesFollowTheirRequest_data()
{
    QTest::addColumn<QList<Arrival>>("arrivals"); // after the request to address 5
    QTest::addColumn<QStringList>("outcomes");    // of the request to 6, then that to 5
    const QByteArray five = hex(kReply5), six = hex(kReply6);
    // At 9600 baud an answer to the request to 5 may begin 11.98 ms after it was handed
    // over: its 8.33 ms on the wire and 3.5 characters of silence.
    QTest::newRow("a frame from address 6, after the request to 5")
        << QList<Arrival>{{14000, six}} << QStringList{"no-reply", "address"};
    QTest::newRow("the same frame in pieces")
        << QList<Arrival>{{14000, six.left(10)}, {30000, six.mid(10)}}
        << QStringList{"no-reply", "address"};
    QTest::newRow("a frame from address 6, on the line as the request went")
        << QList<Arrival>{{1000, six}} << QStringList{"late", "no-reply"};
    QTest::newRow("a frame from address 6, then the answer of 5")
        << QList<Arrival>{{14000, six}, {36000, five}} << QStringList{"late", "good"};
    QTest::newRow("the answer of 5 alone")
        << QList<Arrival>{{14000, five}} << QStringList{"no-reply", "good"};
}

// Address 6 was asked and had no reply; then address 5 is asked. A frame that comes after
// that request is its reply, whatever address it names, unless it began before an answer
// to it could have, or the request's own answer follows it.
void TestCycle::bytesFollowTheirRequest()
{
    QFETCH(QList<Arrival>, arrivals);
    QFETCH(QStringList, outcomes);
    Cycle c(kRead);
    c.tick(0, 6);
    c.check(160000);
    c.tick(200000, 5);
    for (const Arrival &a : arrivals)
        c.arrive(200000 + a.us, a.bytes);
    if (!c.acquisition.lastPoll().request.startsWith('\x05'))
        c.check(360000); // the time-out, as nothing whole came
    c.acquisition.finish();
    QCOMPARE(c.keywords(), outcomes);
    if (outcomes[1] == QLatin1String("address"))
        QCOMPARE(causeText(c.ended[1], english().text), QStringLiteral("Reply from address 6"));
    if (outcomes[0] == QLatin1String("late"))
        QCOMPARE(c.ended[0].lateAfter, std::optional<qint64>(200 + arrivals[0].us / 1000));
}

void TestCycle::earlyBytesAtTheSilencesEdge_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("bits"); // a character's: 10 at 8N1, 11 at 8E1, 8O1 and 8N2
    QTest::addColumn<int>("us");   // when the reply begins, after the request was handed over
    QTest::addColumn<bool>("late");
    // The request's 8 characters on the wire, then 3.5 characters of silence (a fixed
    // 1.75 ms above 19200 baud): 11.979 ms at 9600 8N1, 13.177 ms at 9600 with 11 bits,
    // 3.833 ms at 38400 8N1, 4.042 ms at 38400 with 11 bits.
    QTest::newRow("9600 8N1, within the silence") << 9600 << 10 << 11970 << true;
    QTest::newRow("9600 8N1, after it") << 9600 << 10 << 11990 << false;
    QTest::newRow("9600 8E1, within the silence") << 9600 << 11 << 13170 << true;
    QTest::newRow("9600 8E1, after it") << 9600 << 11 << 13185 << false;
    QTest::newRow("9600 8N2, within the silence") << 9600 << 11 << 12500 << true;
    QTest::newRow("38400 8N1, within the silence") << 38400 << 10 << 3825 << true;
    QTest::newRow("38400 8N1, after it") << 38400 << 10 << 3840 << false;
    QTest::newRow("38400 8E1, within the silence") << 38400 << 11 << 4035 << true;
    QTest::newRow("38400 8E1, after it") << 38400 << 11 << 4050 << false;
}

// Address 1 asked twice, the first without a reply: a reply that begins before the second
// request could have been answered is the first one's, late; after that, the second's.
void TestCycle::earlyBytesAtTheSilencesEdge()
{
    QFETCH(int, baud);
    QFETCH(int, bits);
    QFETCH(int, us);
    QFETCH(bool, late);
    Cycle c(kRead, baud, bits);
    c.tick(0);
    c.check(160000);
    c.tick(200000);
    c.arrive(200000 + us, hex(kReply1));
    if (late)
        c.check(360000);
    c.acquisition.finish();
    QCOMPARE(c.keywords(),
             late ? QStringList({"late", "no-reply"}) : QStringList({"no-reply", "good"}));
}

void TestCycle::earlyAnswerWithNoneWaiting_data()
{
    QTest::addColumn<bool>("earlierEnded"); // a request before, its poll ended by finish()
    QTest::addColumn<int>("us");            // when the reply begins, after the hand-over
    QTest::addColumn<QString>("outcome");
    QTest::newRow("the first request, answered at once") << false << 1000 << "late";
    QTest::newRow("the first request, within the silence") << false << 11970 << "late";
    QTest::newRow("the first request, after the silence") << false << 11990 << "good";
    QTest::newRow("after a poll that has ended, at once") << true << 1000 << "late";
    QTest::newRow("after a poll that has ended, in time") << true << 14000 << "good";
}

// No answer can begin before the request has reached the module and the module has kept its
// silence: a whole, sound reply that comes sooner answers an earlier request, though none
// is known to be waiting (the first request, or one after the rate was changed).
void TestCycle::earlyAnswerWithNoneWaiting()
{
    QFETCH(bool, earlierEnded);
    QFETCH(int, us);
    QFETCH(QString, outcome);
    Cycle c(kRead);
    qint64 at = 0;
    if (earlierEnded) {
        c.tick(0);
        c.check(160000);
        c.acquisition.finish();
        at = 200000;
    }
    c.tick(at);
    c.arrive(at + us, hex(kReply1));
    c.check(at + 160000);
    c.acquisition.finish();
    QCOMPARE(c.keywords().last(), outcome);
}

void TestCycle::requestEndAndSilence_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("bits");
    QTest::newRow("9600 8N1") << 9600 << 10;
    QTest::newRow("9600 8E1") << 9600 << 11;
    QTest::newRow("9600 8N2") << 9600 << 11;
    QTest::newRow("4800 8O1") << 4800 << 11;
    QTest::newRow("19200 8E1") << 19200 << 11;
    QTest::newRow("38400 8E1") << 38400 << 11;
    QTest::newRow("115200 8N1") << 115200 << 10;
}

// Scan's rule: a module has the time-out from the request's last byte on the wire to begin;
// a reply that has begun has its time on the wire and the silence after it; a whole reply
// ends the request once the line has kept its silence. Each counts a character's bits.
void TestCycle::requestEndAndSilence()
{
    QFETCH(int, baud);
    QFETCH(int, bits);
    Cycle c(ReplyEnd{50ms, true, 0ms}, baud, bits);
    const FineTimer &deadline = c.acquisition.replyDeadline();
    const auto near = [](qint64 ns, double expected) { return std::abs(ns - expected) < 50; };
    c.tick(0);
    const double end = c.clock.at(0) + charactersNs(8, baud, bits) + 50e6;
    QVERIFY2(near(deadline.deadline(), end),
             qPrintable(QString::number(deadline.deadline() - end)));
    // Five bytes, shortly before the time-out.
    const qint64 begun = qint64(charactersNs(8, baud, bits) / 1000) + 45000;
    c.arrive(begun, hex(kReply1).left(5));
    const double rest = c.clock.at(begun) + charactersNs(16, baud, bits) + silenceNs(baud, bits);
    QVERIFY2(near(deadline.deadline(), std::max(end, rest)),
             qPrintable(QString::number(deadline.deadline() - std::max(end, rest))));
    c.arrive(begun + 1000, hex(kReply1).mid(5));
    QCOMPARE(outcomeKeyword(c.acquisition.lastPoll()), QStringLiteral("good"));
    const FineTimer &quiet = c.acquisition.quietTimer();
    const double silent = c.clock.at(begun + 1000) + silenceNs(baud, bits);
    QVERIFY(quiet.isActive());
    QVERIFY2(near(quiet.deadline(), silent),
             qPrintable(QString::number(quiet.deadline() - silent)));
}

// Noise byte after byte, a millisecond apart: the request still ends at its time-out, and
// the line counts as quiet at the latest one time-out after that.
void TestCycle::lineThatNeverFallsSilent()
{
    Cycle c(kRead);
    c.tick(0);
    const qint64 timeoutEnd = c.clock.at(160000);
    for (qint64 ms = 1; ms < 160; ++ms) {
        c.arrive(ms * 1000, QByteArray(1, '\xFF'));
        QCOMPARE(c.acquisition.replyDeadline().deadline(), timeoutEnd);
    }
    c.check(160000);
    QCOMPARE(outcomeKeyword(c.acquisition.lastPoll()), QStringLiteral("crc"));
    for (qint64 ms = 160; ms < 500; ++ms)
        c.arrive(ms * 1000, QByteArray(1, '\xFF'));
    QVERIFY(c.acquisition.quietTimer().isActive());
    QCOMPARE(c.acquisition.quietTimer().deadline(), c.clock.at(320000));
}

void TestCycle::stopCutsThePollShort_data()
{
    QTest::addColumn<bool>("read"); // the command-line tool's rule, else the window's
    QTest::addColumn<bool>("paced");
    QTest::addColumn<QList<Arrival>>("arrivals");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("readings"); // in the log
    const QByteArray reply = hex(kReply1);
    const QStringList none{"", "", ""};
    QTest::newRow("window: a reply arriving")
        << false << false << QList<Arrival>{{20000, reply.left(10)}} << "stopped" << none;
    QTest::newRow("window: nothing yet") << false << false << QList<Arrival>{} << "stopped" << none;
    QTest::newRow("window: a whole reply") << false << false << QList<Arrival>{{20000, reply}}
                                           << "good" << QStringList{"12.34", "1.50", "25"};
    QTest::newRow("window: a frame from another address")
        << false << false << QList<Arrival>{{20000, hex(kReply5)}} << "address" << none;
    QTest::newRow("window: bytes before the request's end")
        << false << true << QList<Arrival>{{2000, reply}} << "late" << none;
    QTest::newRow("read: a reply arriving")
        << true << false << QList<Arrival>{{20000, reply.left(10)}} << "stopped" << none;
    QTest::newRow("read: nothing yet") << true << false << QList<Arrival>{} << "stopped" << none;
}

// The program ends while a poll waits for its check: a reply that could still have come is
// no fault of the line, and a good one has its readings. Nothing goes out after.
void TestCycle::stopCutsThePollShort()
{
    QFETCH(bool, read);
    QFETCH(bool, paced);
    QFETCH(QList<Arrival>, arrivals);
    QFETCH(QString, outcome);
    QFETCH(QStringList, readings);
    Cycle c(read ? std::optional<ReplyEnd>(kRead) : std::nullopt);
    c.line.paced = paced;
    c.tick(0);
    for (const Arrival &a : arrivals)
        c.arrive(a.us, a.bytes);
    c.clock.setUs(100000);
    c.acquisition.stop();
    QCOMPARE(c.keywords(), QStringList{outcome});
    const QStringList fields = TrafficLog::line(c.ended[0]).trimmed().split(QLatin1Char(','));
    QCOMPARE(fields.mid(5, 1) + fields.mid(7), QStringList{outcome} + readings);
    const Counters &counted = c.acquisition.counters();
    QCOMPARE(counted.requests, 1);
    QCOMPARE(counted.outcomes, (std::map<modbus::Cause, int>{{c.ended[0].cause(), 1}}));
    QVERIFY(!c.acquisition.pollTimer().isActive());
    QVERIFY(!c.acquisition.checkTimer().isActive());
    QVERIFY(!c.acquisition.replyDeadline().isActive());
    QVERIFY(!c.acquisition.quietTimer().isActive());
}

void TestCycle::windowStoppedMidReply_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<bool>("signal"); // SIGTERM, else the window closed
    // A process takes SIGTERM through the event loop once: the second ends it at once.
    QTest::newRow("ormel_c, SIGTERM") << &chinese() << true;
    QTest::newRow("ormel_e, closed") << &english() << false;
}

// The reply comes in pieces 100 ms apart, the first within the 160 ms before the check: the
// window ends while the reply arrives. The poll is "stopped" in the log and the counters,
// and no request follows.
void TestCycle::windowStoppedMidReply()
{
    QFETCH(const Edition *, edition);
    QFETCH(bool, signal);
    m_sim->core().mode = sim::Mode::Pieces;
    m_sim->pieceGap = 100ms;
    TrafficLog log;
    QString why;
    const QString path = m_dir->path(QStringLiteral("traffic.csv"));
    QVERIFY2(log.open(path, &why), qPrintable(why));
    open(*edition);
    m_w->setTrafficLog(&log);
    m_w->show();
    if (signal)
        closeWindowOnEndSignals(m_w.get());
    const Acquisition &cycle = m_w->acquisition();
    QSignalSpy checked(&cycle, &Acquisition::checked);
    std::vector<Poll> ended;
    connect(&cycle, &Acquisition::pollEnded, this, [&](const Poll &p) { ended.push_back(p); });
    QSignalSpy arrived(&m_w->line(), &Line::bytesArrived);
    m_w->controls().Command_OK3->click();
    QVERIFY(arrived.wait(2000));
    if (signal)
        QCOMPARE(::raise(SIGTERM), 0);
    else
        m_w->close();
    QTRY_VERIFY(!m_w->isVisible());
    // On a machine so loaded that the check came first, the check's word stands.
    const QString outcome =
        checked.isEmpty() ? QStringLiteral("stopped") : QStringLiteral("incomplete");
    QCOMPARE(cycle.counters().requests, 1);
    QCOMPARE(cycle.counters().outcomes.size(), size_t(1));
    QCOMPARE(cycle.counters().outcomes.begin()->second, 1);
    QCOMPARE(ended.size(), size_t(1));
    QCOMPARE(outcomeKeyword(ended.front()), outcome);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QList<QByteArray> fields = lines[1].trimmed().split(',');
    QCOMPARE(QString::fromLatin1(fields.value(5)), outcome);
    QCOMPARE(fields.mid(7), (QList<QByteArray>{"", "", ""}));
    if (checked.isEmpty()) {
        const QString summary = edition == &chinese() ? QStringLiteral("请求 1 次：已停止 1")
                                                      : QStringLiteral("1 request: 1 stopped");
        QCOMPARE(runSummary(cycle.counters(), edition->text), summary);
    }
    QVERIFY(!cycle.pollTimer().isActive());
    QVERIFY(!cycle.checkTimer().isActive());
    QCOMPARE(m_sim->requests().size(), size_t(1));
}

// corvane plot reads the two outcomes of the cycle's own, and names them in the strip.
void TestCycle::plotReadsTheNewOutcomes()
{
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    Poll good;
    good.request = meter::readRequest(1);
    good.reply = hex(kReply1);
    good.sent = t0;
    good.check.cause = modbus::Cause::Good;
    Poll mismatch = good;
    mismatch.reply = hex("01 03 00 00 00 09 44 0C") + hex(kReply1);
    mismatch.sent = t0.addMSecs(333);
    mismatch.check.cause = modbus::Cause::EchoMismatch;
    Poll stopped = good;
    stopped.reply = hex(kReply1).left(10);
    stopped.sent = t0.addMSecs(666);
    stopped.check.cause = modbus::Cause::Stopped;
    const QString path = m_dir->path(QStringLiteral("plotted.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(TrafficLog::kHeader);
    for (const Poll &p : {good, mismatch, stopped})
        f.write(TrafficLog::line(p).toUtf8());
    f.close();
    const plot::LogFile log = plot::readLogFile(path);
    QCOMPARE(log.error, QString());
    QCOMPARE(log.reader.unreadable(), qint64(0));
    const std::vector<plot::LoggedPoll> &polls = log.reader.polls();
    QCOMPARE(polls.size(), size_t(3));
    QCOMPARE(polls[1].cause, modbus::Cause::EchoMismatch);
    QCOMPARE(polls[2].cause, modbus::Cause::Stopped);
    const plot::PlotTexts &zh = plot::plotTexts(plot::Language::Chinese);
    QCOMPARE(causeCount(modbus::Cause::Stopped, 1, zh.words), QStringLiteral("已停止 1"));
    QCOMPARE(causeWord(modbus::Cause::EchoMismatch, plot::plotTexts(plot::Language::English).words),
             QStringLiteral("echo mismatch"));
}

QTEST_MAIN(TestCycle)
#include "tst_cycle.moc"
