// Listening to a bus another master drives: frames found by structure and CRC, requests
// paired with their replies and judged. Every frame's CRC below comes from a separate
// bitwise implementation in python3, not this program's.
#include "acquisition/busjudge.h"
#include "acquisition/buslistener.h"
#include "acquisition/causes.h"
#include "fakes.h"
#include "link/latencytimer.h"
#include "link/serialline.h"
#include "modbus/framer.h"
#include "modbus/linetime.h"
#include "modbus/modbus.h"
#include "ptyfixture.h"
#include "sim/master.h"
#include "sim/tap.h"

#include <QProcess>
#include <QtTest>
#include <linux/close_range.h>

using namespace corvane;
using namespace corvane::modbus;

namespace {

// Tests listening to a Modbus bus layer by layer, from bytes to the finished program. frameBytes()
// cuts a stream into requests, replies and noise, BusJudge pairs those timed pieces into exchanges
// with a verdict, and BusListener does both on a live line. The later tests run a listener or the
// corvane program on a pty or on the simulator's tap, and compare what it reports with the record
// the simulator made beforehand. The listener has to be ready before the bus is played, and the
// tests on a line also check that nothing was written to it. Expected values are kept as short
// texts: spaced hex, marked pieces and verdict words.
QByteArray hex(const QString &spaced)
{
    return QByteArray::fromHex(spaced.toLatin1().replace(' ', ""));
}

// The pieces as "Q ..." for a request, "R ..." a reply, "N ..." noise, joined by " | ".
QString piecesText(const QByteArray &bytes, const Framing &f)
{
    // Offsets and lengths count from the start of bytes, so f must be the framing of this very
    // array and not of a buffer already shortened.
    QStringList parts;
    for (const Piece &p : f.pieces) {
        const char *mark = p.kind == PieceKind::Request ? "Q "
                           : p.kind == PieceKind::Reply ? "R "
                                                        : "N ";
        parts << QLatin1String(mark) + hexText(bytes.mid(p.offset, p.length)).trimmed();
    }
    return parts.join(QStringLiteral(" | "));
}

} // namespace

// Has no members: each test builds its own line, clock, pty, tap or child process. What tests
// could pass on to each other is the process environment, which latencyTold() changes and puts
// back.
class TestListen : public QObject
{
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void waitsForMore();
    void noLongerThanAFrame();
    void inPieces_data();
    void inPieces();
    void judging_data();
    void judging();
    void readings_data();
    void readings();
    void listenerOnLine();
    void command_data();
    void command();
    void refused_data();
    void refused();
    void tap_data();
    void tap();
    void toolOnTap();
    void capture();
    void csvToPlot();
    void autoBaud_data();
    void autoBaud();
    void latencyTimer_data();
    void latencyTimer();
    void latencyTold_data();
    void latencyTold();
};

// Streams heard on a quiet line (a silence after the last byte), their frames and noise.
void TestListen::framing_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("pieces");
    // Builds the stream from the expected pieces by cutting off the two characters of each mark,
    // so the two columns cannot drift apart: "Q 11 03" adds "11 03 " to the stream.
    const auto row = [](const char *name, const QStringList &pieces) {
        QString stream;
        for (const QString &p : pieces)
            stream += p.mid(2) + QLatin1Char(' ');
        QTest::newRow(name) << stream << pieces.join(QStringLiteral(" | "));
    };
    row("01 read coils", {"Q 11 01 00 13 00 25 0E 84", "R 11 01 05 CD 6B B2 0E 1B 45 E6"});
    row("02 read inputs", {"Q 11 02 00 C4 00 16 BA A9", "R 11 02 03 AC DB 35 20 18"});
    row("03 read holding", {"Q 11 03 00 6B 00 03 76 87", "R 11 03 06 02 2B 00 00 00 64 C8 BA"});
    row("04 read input registers", {"Q 11 04 00 08 00 01 B2 98", "R 11 04 02 00 0A F8 F4"});
    // Request and reply are the same eight bytes, so only their order tells them apart: the first
    // is the question and the second its answer.
    row("05 write coil", {"Q 11 05 00 AC FF 00 4E 8B", "R 11 05 00 AC FF 00 4E 8B"});
    row("06 write register", {"Q 11 06 00 01 00 03 9A 9B", "R 11 06 00 01 00 03 9A 9B"});
    row("0F write coils", {"Q 11 0F 00 13 00 0A 02 CD 01 BF 0B", "R 11 0F 00 13 00 0A 26 99"});
    row("10 write registers",
        {"Q 11 10 00 01 00 02 04 00 0A 01 02 C6 F0", "R 11 10 00 01 00 02 12 98"});
    // An exception is five bytes long, its function code being the request's with the top bit set:
    // 03 becomes 83.
    row("03 exception", {"Q 11 03 00 6B 00 03 76 87", "R 11 83 02 C1 34"});
    row("01 exception", {"Q 11 01 00 13 00 25 0E 84", "R 11 81 02 C0 54"});
    row("10 exception", {"Q 11 10 00 01 00 02 04 00 0A 01 02 C6 F0", "R 11 90 03 0D C4"});
    // Address 0 is answered by nobody, so the frame after it must be taken as a new request.
    row("broadcast then a request", {"Q 00 06 00 00 00 02 09 DA", "Q 01 03 00 00 00 08 44 0C"});
    row("noise before", {"N FF FF", "Q 11 03 00 6B 00 03 76 87"});
    row("noise after", {"Q 11 03 00 6B 00 03 76 87", "N FE 00"});
    row("noise between", {"Q 01 03 00 00 00 08 44 0C", "N FF", "R 01 03 02 01 02 38 15"});
    // One byte slipped into a frame: none of it is forced into one.
    row("noise inside", {"N 11 03 00 FF 6B 00 03 76 87", "Q 01 03 00 00 00 08 44 0C"});
    // A request cut by another master's: the cut one is noise, the whole one a frame.
    row("collision", {"N 01 03 00 00", "Q 02 03 00 00 00 08 44 3F"});
    row("two masters",
        {"Q 01 03 00 00 00 08 44 0C", "Q 02 03 00 00 00 08 44 3F", "R 02 03 02 01 02 7C 15"});
    // The CRC is sound over all ten bytes, A8 EA first; the structure has no frame there.
    row("sound CRC over noise and a frame", {"N A8 EA", "Q 11 03 00 6B 00 03 76 87"});
    // A sound frame and two zero bytes pass a CRC over the whole; the byte count ends it.
    row("sound CRC with zeros after",
        {"Q 01 03 00 00 00 08 44 0C", "R 01 03 02 01 02 38 15", "N 00 00"});
    row("reply heard without its request", {"R 01 03 02 01 02 38 15", "Q 01 03 00 00 00 08 44 0C"});
    // The silence rules out any further bytes, so the unfinished reply is given up as noise and
    // not held back.
    row("frame cut by the silence", {"Q 01 03 00 00 00 08 44 0C", "N 01 03 02 01"});
}

void TestListen::framing()
{
    QFETCH(QString, stream);
    QFETCH(QString, pieces);
    const QByteArray bytes = hex(stream);
    // Holds the offsets after which the line fell silent; here the end of the stream is the only
    // one, so nothing may be left waiting and all bytes are consumed.
    const int quiet[] = {int(bytes.size())};
    const Framing f = frameBytes(bytes, {}, quiet);
    QCOMPARE(piecesText(bytes, f), pieces);
    QCOMPARE(f.consumed, bytes.size());
}

// No silence yet: a frame begun is held back, whole frames before it are given.
void TestListen::waitsForMore()
{
    const QByteArray bytes = hex("01 03 00 00 00 08 44 0C 01 03 02 01");
    // With no silence given, the four bytes after the request may still grow into its reply.
    const Framing f = frameBytes(bytes, {}, {});
    QCOMPARE(piecesText(bytes, f), QStringLiteral("Q 01 03 00 00 00 08 44 0C"));
    // The caller removes only these eight bytes and offers the other four again with whatever
    // arrives next.
    QCOMPARE(f.consumed, 8);
    // The request is remembered in the state, because its reply may be completed in a later call,
    // when the request's bytes are gone from the buffer.
    QCOMPARE(f.state.request, hex("01 03 00 00 00 08 44 0C"));
}

// A write of 127 registers would be 263 bytes, longer than any frame: its first bytes are
// noise at once, not held back for more.
void TestListen::noLongerThanAFrame()
{
    // 7F asks for 127 registers, or 254 (FE) bytes of data; with 7 bytes before them and 2 of CRC
    // that makes 263, over the 256 a frame may have.
    const QByteArray bytes = hex("01 10 00 00 00 7F FE") + QByteArray(10, '\0');
    const Framing f = frameBytes(bytes, {}, {});
    // Of the 17 bytes the last is kept, since a single byte can still be the start of a frame.
    QCOMPARE(f.consumed, bytes.size() - 1);
    QCOMPARE(piecesText(bytes, f), "N " + hexText(bytes.chopped(1)).trimmed());
}

// The same stream in pieces as an adapter delivers it: the same frames.
void TestListen::inPieces_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<int>("step");
    const char *exchange = "11 10 00 01 00 02 04 00 0A 01 02 C6 F0 11 10 00 01 00 02 12 98 FF "
                           "11 03 00 6B 00 03 76 87 11 03 06 02 2B 00 00 00 64 C8 BA";
    // Steps of 1, 3, 7 and 16 put the cuts at different places in the frames, and the larger ones
    // also bring the end of one frame and the start of the next together.
    for (int step : {1, 3, 7, 16})
        QTest::addRow("%d bytes at a time", step) << QString::fromLatin1(exchange) << step;
}

void TestListen::inPieces()
{
    QFETCH(QString, stream);
    QFETCH(int, step);
    const QByteArray all = hex(stream);
    QByteArray held;
    FramerState state;
    QStringList seen;
    for (int i = 0; i < all.size(); i += step) {
        held += all.mid(i, step);
        const bool last = i + step >= all.size();
        // The silence is reported with the last piece only; until then an unfinished frame has to
        // stay in held.
        const int quiet[] = {int(held.size())};
        const Framing f =
            frameBytes(held, state, last ? std::span<const int>(quiet) : std::span<const int>());
        // A call that completes nothing gives an empty text, which would add stray separators to
        // the joined result.
        if (const QString t = piecesText(held, f); !t.isEmpty())
            seen << t;
        // State and buffer move on together: the state stands for the bytes that are now removed,
        // and the next call counts its offsets from the new start.
        state = f.state;
        held.remove(0, f.consumed);
    }
    QVERIFY(held.isEmpty());
    QCOMPARE(
        seen.join(QStringLiteral(" | ")),
        QStringLiteral("Q 11 10 00 01 00 02 04 00 0A 01 02 C6 F0 | R 11 10 00 01 00 02 12 98 "
                       "| N FF | Q 11 03 00 6B 00 03 76 87 | R 11 03 06 02 2B 00 00 00 64 C8 BA"));
}

namespace {

// One millisecond in nanoseconds, the unit of the judge's times.
constexpr qint64 kMs = 1000000;

// "Q 0 8 hex" a request from 0 to 8 ms, "R ..." a reply, "N ..." noise; "quiet 400".
void hearAll(BusJudge &judge, const QStringList &pieces)
{
    for (const QString &p : pieces) {
        const QStringList w = p.split(QLatin1Char(' '));
        // This entry has one number and no bytes: the moment up to which nothing more was heard,
        // which lets a time-out be noticed without another piece.
        if (w[0] == QLatin1String("quiet")) {
            judge.quiet(w[1].toLongLong() * kMs);
            continue;
        }
        HeardPiece h;
        h.kind = w[0] == QLatin1String("Q")   ? PieceKind::Request
                 : w[0] == QLatin1String("R") ? PieceKind::Reply
                                              : PieceKind::Noise;
        h.beginNs = w[1].toLongLong() * kMs;
        h.endNs = w[2].toLongLong() * kMs;
        h.bytes = hex(w.mid(3).join(QLatin1Char(' ')));
        judge.piece(h);
    }
    // Rows may end without a quiet, as the crc one does, so their verdicts have to be there after
    // this call at the latest.
    judge.finish();
}

QString verdict(const Heard &h)
{
    // These two events have no request and reply to weigh, so the event's word stands alone.
    // Otherwise the outcome is given, with the event before it if there is one, as in "collision
    // crc".
    if (h.event == BusEvent::Broadcast || h.event == BusEvent::Unasked)
        return busEventKeyword(h.event);
    const QString cause = outcomeKeyword(h.poll);
    return h.event == BusEvent::None ? cause : busEventKeyword(h.event) + QLatin1Char(' ') + cause;
}

const char *const kRead = "01 03 00 00 00 08 44 0C";
// Answers kRead with 16 data bytes, 21 bytes in all. The first registers are 04D2 = 1234, 0096 =
// 150 and 0019 = 25, which the program prints as 12.34V 1.50A 25℃.
const char *const kReply = "01 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 06 0C";

} // namespace

// Pieces heard at 9600 baud with their times, and what each request came to.
void TestListen::judging_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("verdicts");
    // The times follow the wire: at 9600 baud and ten bits a byte, 8 bytes last 8.3 ms and 21
    // bytes 21.9 ms, hence 0 to 8 and 12 to 34.
    const auto q = [](int from, int to, const char *bytes) {
        return QStringLiteral("Q %1 %2 %3").arg(from).arg(to).arg(QLatin1String(bytes));
    };
    const auto r = [](int from, int to, const char *bytes) {
        return QStringLiteral("R %1 %2 %3").arg(from).arg(to).arg(QLatin1String(bytes));
    };
    const auto n = [](int from, int to, const char *bytes) {
        return QStringLiteral("N %1 %2 %3").arg(from).arg(to).arg(QLatin1String(bytes));
    };
    QTest::newRow("good") << QStringList{q(0, 8, kRead), r(12, 34, kReply)} << QStringList{"good"};
    // By 400 ms the time-out of 160 ms has long passed, so the verdict comes without a further
    // frame.
    QTest::newRow("no reply, told at the quiet")
        << QStringList{q(0, 8, kRead), "quiet 400"} << QStringList{"no-reply"};
    // The second request begins 192 ms after the first ended, beyond the 160 ms, so it is the same
    // master going on and not a second one.
    QTest::newRow("no reply, then the next request after a time-out")
        << QStringList{q(0, 8, kRead), q(200, 208, kRead), r(212, 234, kReply)}
        << QStringList{"no-reply", "good"};
    // The reply begins 192 ms after the request: past the time-out, yet still paired with it
    // because no other request came between.
    QTest::newRow("late") << QStringList{q(0, 8, kRead), r(200, 222, kReply)}
                          << QStringList{"late"};
    QTest::newRow("crc: a reply's length of noise")
        << QStringList{q(0, 8, kRead),
                       n(12, 34, "01 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 06 0D")}
        << QStringList{"crc"};
    // The reply came, spoilt; the next request right after it is not another master's.
    QTest::newRow("crc, then a request at once")
        << QStringList{q(0, 8, kRead),
                       n(10, 30, "01 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 06 0D"),
                       q(31, 39, kRead), r(42, 64, kReply)}
        << QStringList{"crc", "good"};
    QTest::newRow("incomplete") << QStringList{q(0, 8, kRead), n(12, 17, "01 03 10 04 D2"),
                                               "quiet 400"}
                                << QStringList{"incomplete"};
    QTest::newRow("another address")
        << QStringList{q(0, 8, kRead), r(12, 19, "02 03 02 01 02 7C 15")} << QStringList{"address"};
    QTest::newRow("exception") << QStringList{q(0, 8, "11 03 00 6B 00 03 76 87"),
                                              r(12, 17, "11 83 02 C1 34")}
                               << QStringList{"exception-02"};
    // The reply is sound but brings 2 data bytes where eight registers need 16.
    QTest::newRow("length") << QStringList{q(0, 8, kRead), r(12, 19, "01 03 02 01 02 38 15")}
                            << QStringList{"length"};
    // A single write is answered by repeating it; here the value comes back as 4 instead of 3.
    QTest::newRow("echo differs") << QStringList{q(0, 8, "11 06 00 01 00 03 9A 9B"),
                                                 r(12, 20, "11 06 00 01 00 04 DB 59")}
                                  << QStringList{"echo"};
    // The other request comes 2 ms after the first, far too soon for a time-out. The first is left
    // without a reply, and the answer from address 2 belongs to the second.
    QTest::newRow("second master")
        << QStringList{q(0, 8, kRead), q(10, 18, "02 03 00 00 00 01 84 39"),
                       r(22, 29, "02 03 02 01 02 7C 15")}
        << QStringList{"second-master no-reply", "good"};
    // The noise runs to 28 bytes where the reply due has 21; the crc row differs in having exactly
    // 21.
    QTest::newRow("collision")
        << QStringList{q(0, 8, kRead),
                       n(12, 40,
                         "01 03 10 04 FF 7F 00 13 02 03 00 AA 00 00 00 00 00 00 00 00 00 "
                         "00 06 0C 55 55 01 02"),
                       q(60, 68, kRead), r(72, 94, kReply)}
        << QStringList{"collision crc", "good"};
    // The next request comes 102 ms later, within the time-out, and is still no second master,
    // since a broadcast awaits no reply.
    QTest::newRow("broadcast") << QStringList{q(0, 8, "00 06 00 00 00 02 09 DA"),
                                              q(110, 118, kRead), r(122, 144, kReply)}
                               << QStringList{"broadcast", "good"};
    QTest::newRow("a reply without its request")
        << QStringList{r(0, 22, kReply), q(50, 58, kRead), r(62, 84, kReply)}
        << QStringList{"unasked", "good"};
}

void TestListen::judging()
{
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, verdicts);
    BusJudge judge({.baud = 9600, .bits = 10, .timeout = std::chrono::milliseconds(160)});
    hearAll(judge, pieces);
    QStringList seen;
    for (const Heard &h : judge.take())
        seen << verdict(h);
    QCOMPARE(seen, verdicts);
}

// A read another master makes: the module's readings from any start and count within its
// registers, the values as numbers otherwise.
void TestListen::readings_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("readings");
    QTest::addColumn<QString>("values");
    QTest::newRow("all eight") << kRead << kReply << "1234 150 25"
                               << "1234 150 25 0 0 0 0 0";
    // FFF6 is -10 as a temperature, which is signed, but 65526 in the plain values.
    QTest::newRow("first three, a cold module") << "01 03 00 00 00 03 05 CB"
                                                << "01 03 06 04 D2 00 96 FF F6 B9 79"
                                                << "1234 150 -10"
                                                << "1234 150 65526";
    // The read starts at register 1, so the voltage in register 0 is unknown and shown as "-",
    // while current and temperature still find their places.
    QTest::newRow("current and temperature") << "01 03 00 01 00 02 95 CB"
                                             << "01 03 04 00 96 00 19 DB D5"
                                             << "- 150 25"
                                             << "150 25";
    QTest::newRow("temperature alone") << "01 03 00 02 00 01 25 CA"
                                       << "01 03 02 00 19 79 8E"
                                       << "- - 25"
                                       << "25";
    // Registers 5 to 14 include none of the three readings, which sit in 0 to 2, so only the plain
    // numbers are given.
    QTest::newRow("past the module's registers")
        << "01 03 00 05 00 0A D5 CC"
        << "01 03 14 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 8F 16"
        << "- - -"
        << "1 2 3 4 5 6 7 8 9 10";
    // The addresses are 0 and 1 again, but function 04 reads another table, so the numbers must
    // not be taken for voltage and current.
    QTest::newRow("input registers") << "01 04 00 00 00 02 71 CB"
                                     << "01 04 04 00 01 00 02 2B 85"
                                     << "- - -"
                                     << "1 2";
    // Ten coils come packed in two bytes, lowest bit first: 05 gives 1 0 1 0 0 0 0 0 and 02 gives
    // 0 1. The six spare bits of the second byte are dropped.
    QTest::newRow("coils") << "01 01 00 00 00 0A BC 0D"
                           << "01 01 02 05 02 3B 6D"
                           << "- - -"
                           << "1 0 1 0 0 0 0 0 0 1";
}

void TestListen::readings()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    QFETCH(QString, readings);
    QFETCH(QString, values);
    BusJudge judge({});
    HeardPiece q{PieceKind::Request, hex(request), 0, 8 * kMs, {}};
    HeardPiece r{PieceKind::Reply, hex(reply), 12 * kMs, 30 * kMs, {}};
    judge.piece(q);
    judge.piece(r);
    // finish() is not called: a reply that fits its request settles the exchange at once.
    const std::vector<Heard> heard = judge.take();
    QCOMPARE(heard.size(), size_t(1));
    const Heard &h = heard.front();
    QCOMPARE(outcomeKeyword(h.poll), QStringLiteral("good"));
    const meter::Readings &m = h.poll.readings;
    const auto text = [](const auto &v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    QCOMPARE(QStringList({text(m.voltage), text(m.current), text(m.temperature)}).join(' '),
             readings);
    QStringList numbers;
    for (quint16 v : h.values)
        numbers << QString::number(v);
    QCOMPARE(numbers.join(' '), values);
}

// Over a line, in the pieces it delivers: the frames with their times, the exchange judged,
// and not one byte written.
void TestListen::listenerOnLine()
{
    FakeLine line;
    TestClock clock;
    BusListener listener(line,
                         {.baud = 9600, .bits = 10, .timeout = std::chrono::milliseconds(160)},
                         std::chrono::milliseconds(2), clock);
    std::vector<HeardPiece> pieces;
    std::vector<Heard> heard;
    connect(&listener, &BusListener::pieceHeard, this,
            [&](const HeardPiece &p) { pieces.push_back(p); });
    connect(&listener, &BusListener::heard, this, [&](const Heard &h) { heard.push_back(h); });
    const QByteArray reply = hex(QString::fromLatin1(kReply));
    // The clock is set before each arrival, because the listener can date bytes only by the time
    // at which the line hands them over.
    clock.setMs(8);
    line.arrive(hex(QString::fromLatin1(kRead)));
    clock.setMs(20);
    line.arrive(reply.left(10));
    clock.setMs(35);
    // The end of the reply and two noise bytes come in one delivery, so the end of the reply has
    // to be worked out from the byte time.
    line.arrive(reply.mid(10) + hex("FF FF"));
    clock.setMs(50);
    listener.finish();
    // The reply came in two deliveries but is one piece; with the request before it and the noise
    // after it that makes three.
    QCOMPARE(pieces.size(), size_t(3));
    QCOMPARE(pieces[1].bytes, reply);
    QCOMPARE(pieces[2].kind, PieceKind::Noise);
    QCOMPARE(heard.size(), size_t(1));
    QCOMPARE(outcomeKeyword(heard[0].poll), QStringLiteral("good"));
    QCOMPARE(*heard[0].poll.readings.voltage, quint16(1234));
    // The delivery at 35 ms ends with two noise bytes of 1.04 ms each, so the reply ended near
    // 32.9 ms, which is 24.9 ms after the request's end at 8 ms.
    QVERIFY(*heard[0].poll.lastByte >= 24 && *heard[0].poll.lastByte <= 26);
    QCOMPARE(listener.tally().noiseBytes, 2);
    QVERIFY(line.sent.empty());
}

namespace {

const QString kProgram = QStringLiteral(CORVANE_CLI);

// Nothing of the test's, such as its end of a pty, is inherited by the program.
void inheritNothing()
{
    // Runs in the child between fork and exec, where only simple system calls are allowed. The
    // descriptors are marked and not closed, so those QProcess still needs work until the exec; if
    // the kernel refuses the call, they are marked one by one.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 4096; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

void startTool(QProcess &p, const QStringList &arguments, const QString &language)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANG"), language);
    // LC_ALL outranks the other locale variables, so the developer's own language cannot change
    // the expected lines.
    env.insert(QStringLiteral("LC_ALL"), language);
    // A folder that does not exist keeps the settings of the user running the tests out of the
    // result.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/nonexistent"));
    p.setProcessEnvironment(env);
    // Has to be set before start(), as does the environment, or the child would run without it.
    p.setChildProcessModifier(inheritNothing);
    p.start(kProgram, arguments);
}

} // namespace

// corvane listen on a pty the test plays the bus on: the lines it prints, and not one byte
// back on the line.
void TestListen::command_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("bus");
    QTest::addColumn<QStringList>("lines");
    // Two noise bytes, a read with its reply, a write with its echo, and a read answered by an
    // exception: three exchanges in all.
    const QString bus =
        QStringLiteral("FF FF %1 %2 11 06 00 01 00 03 9A 9B 11 06 00 01 00 03 9A 9B "
                       "11 03 00 6B 00 03 76 87 11 83 02 C1 34")
            .arg(QLatin1String(kRead), QLatin1String(kReply));
    // Noise is printed but does not count towards --count, so three exchanges give four lines.
    QTest::newRow("English") << QStringList{"--count", "3"} << "C.UTF-8" << bus
                             << QStringList{"noise, 2 bytes: FF FF", "address 1: 12.34V 1.50A 25℃",
                                            "address 17: write register 1: 3",
                                            "address 17: Exception 02: Illegal data address, from "
                                            "address 17 at 9600 baud on DEVICE"};
    QTest::newRow("Chinese") << QStringList{"--count", "2"} << "zh_CN.UTF-8" << bus
                             << QStringList{"噪声，2 字节：FF FF", "地址 1：12.34V 1.50A 25℃",
                                            "地址 17：写寄存器 1：3"};
    // The first line seen is already that of address 17: with --address neither the noise nor
    // address 1 is printed, and address 1 does not use up the count.
    QTest::newRow("one address") << QStringList{"--count", "1", "--address", "17"} << "C.UTF-8"
                                 << bus << QStringList{"address 17: write register 1: 3"};
    // The expected row starts at the comma after the time and stops before reply_ms, as both
    // change from run to run; the readings at its end are checked apart.
    QTest::newRow("csv") << QStringList{"--count", "1", "--csv"} << "C.UTF-8" << bus
                         << QStringList{"time,address,function,request,received,outcome,reply_ms,"
                                        "voltage,current,temperature",
                                        QStringLiteral(",1,0x03,%1,%2,good,")
                                            .arg(QLatin1String(kRead), QLatin1String(kReply))};
}

void TestListen::command()
{
    QFETCH(QStringList, options);
    QFETCH(QString, language);
    QFETCH(QString, bus);
    QFETCH(QStringList, lines);
    Pty pty;
    QProcess p;
    startTool(p, QStringList{"listen", "--port", pty.path()} + options, language);
    QVERIFY(p.waitForStarted());
    // Heard once it listens: it says so on standard error.
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).size() > 0, 10000);
    pty.write(hex(bus));
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    QStringList seen = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (QString &l : seen) {
        // A blank after the ten characters of the date marks a printed line, whose first 25
        // characters are the time and its padding; a CSV time has a T there.
        if (l.at(0).isDigit() && l.size() > 25 && l.at(10) == QLatin1Char(' '))
            l = l.mid(25); // the time
        // The CSV's time, to the comma after it.
        if (l.at(0).isDigit() && l.contains(QLatin1Char('T')))
            l = l.mid(l.indexOf(QLatin1Char(',')));
        // The pty gets a different name in each run, so the message is compared with a fixed word
        // in its place.
        l.replace(pty.path(), QStringLiteral("DEVICE"));
    }
    for (int i = 0; i < lines.size(); ++i) {
        // Output that is too short fails here with all its lines shown, before seen[i] could reach
        // past the end.
        QVERIFY2(i < seen.size(), qPrintable(seen.join('|')));
        QVERIFY2(seen[i].startsWith(lines[i]), qPrintable(seen[i] + " ~ " + lines[i]));
    }
    if (options.contains("--csv"))
        QVERIFY2(seen.last().endsWith(",12.34,1.50,25"), qPrintable(seen.last()));
    QCOMPARE(pty.read(), QByteArray()); // nothing written, ever
}

void TestListen::refused_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("why");
    QTest::newRow("rs485") << QStringList{"--rs485"} << "--rs485: listening drives nothing";
    QTest::newRow("rs485 with delays")
        << QStringList{"--rs485=1,1"} << "--rs485: listening drives nothing";
    QTest::newRow("echo") << QStringList{"--echo"} << "--echo: listening sends nothing";
}

void TestListen::refused()
{
    QFETCH(QStringList, options);
    QFETCH(QString, why);
    Pty pty;
    QProcess p;
    // No count is given and no bytes are played, so the program can only end because it refuses
    // the option, with exit code 2.
    startTool(p, QStringList{"listen", "--port", pty.path()} + options, "C.UTF-8");
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(why));
    QCOMPARE(pty.read(), QByteArray());
}

namespace {

// One run of the simulated bus. modes lists module faults as "address=mode", as in "2=late", and
// an empty text leaves the modules without one.
struct TapRow {
    sim::MasterPlan plan;
    QString modes;
    int exchanges = 12;
    // The length in nanoseconds of the pieces the tap delivers in, as an adapter with a latency
    // timer would; 16000000 is 16 ms.
    qint64 pieceNs = 0;
};

// The bus played on the tap and heard by a listener on a serial line opened on it.
std::vector<Heard> listenToTap(const TapRow &row, sim::BusRecord &record, qint64 *written,
                               int *noise)
{
    std::vector<int> addresses = row.plan.addresses;
    addresses.push_back(row.plan.addresses.front());
    sim::ModuleBus bus(row.plan.addresses);
    if (!row.modes.isEmpty())
        bus.setModes(*sim::parseModeList(row.modes));
    // The whole traffic is worked out before any of it is played, so the record can serve as the
    // expected result.
    record = sim::planBus(row.plan, bus, row.exchanges);
    sim::BusTap tap;
    tap.pieceNs = row.pieceNs;
    SerialLine line;
    // A helper that returns a value cannot use QVERIFY, which returns without one, so a failed
    // set-up ends the program.
    if (!line.open(tap.device(), row.plan.line))
        qFatal("the tap does not open");
    const int bits = row.plan.line.bitsPerByte();
    // The length of a piece is added to the line's own silence, because bytes handed over in
    // pieces arrive with gaps that the bus did not have.
    BusListener listener(
        line, {.baud = row.plan.line.baud, .bits = bits, .timeout = std::chrono::milliseconds(200)},
        std::chrono::nanoseconds(row.pieceNs + silentNs(row.plan.line)));
    std::vector<Heard> heard;
    QObject::connect(&listener, &BusListener::heard, [&](const Heard &h) { heard.push_back(h); });
    // The spy has to exist before play(), so that the finished signal cannot be missed.
    QSignalSpy done(&tap, &sim::BusTap::finished);
    tap.play(sim::onTheWire(record, row.plan.line));
    if (!done.wait(60000))
        qFatal("the tap did not finish");
    QTest::qWait(0);
    const size_t expected = record.exchanges.size();
    QElapsedTimer t;
    t.start();
    // Verdicts can follow the last byte by a time-out, so they get up to 10 s. Too few is no error
    // here; the comparison in tap() shows which are lacking.
    while (heard.size() < expected && t.elapsed() < 10000)
        QTest::qWait(5);
    // Called only after the wait, since it ends the hearing and settles what is still open.
    listener.finish();
    *written = tap.written();
    *noise = listener.tally().noiseBytes;
    return heard;
}

} // namespace

// Lets a test column carry a TapRow. Qt wants the macro outside any namespace and ahead of the
// first use of the type as a column.
Q_DECLARE_METATYPE(TapRow)

// The simulator's master and modules on the tap, each fault of the bus: what the listener
// judges is what the simulator's record says it made.
void TestListen::tap_data()
{
    QTest::addColumn<TapRow>("row");
    const auto plan = [](std::vector<int> addresses, std::vector<quint8> functions = {0x03}) {
        sim::MasterPlan p;
        p.addresses = std::move(addresses);
        p.functions = std::move(functions);
        // 300 ms lies beyond the 200 ms time-out that listenToTap() gives the listener, so a
        // module in late mode does count as late.
        p.lateNs = 300000000;
        return p;
    };
    QTest::newRow("03 04 06 10 from three modules")
        << TapRow{plan({1, 2, 3}, {0x03, 0x04, 0x06, 0x10}), {}, 12};
    QTest::newRow("silent") << TapRow{plan({1, 9}), "9=silent", 6};
    QTest::newRow("late") << TapRow{plan({1, 2}), "2=late", 6};
    QTest::newRow("bad crc") << TapRow{plan({1, 2}), "2=bad-crc", 6};
    QTest::newRow("another address") << TapRow{plan({1, 2}), "2=other-address", 6};
    QTest::newRow("exception") << TapRow{plan({1, 2}, {0x01}), {}, 4};
    sim::MasterPlan noisy = plan({1, 2});
    noisy.noiseEvery = 2;
    QTest::newRow("noise bursts") << TapRow{noisy, {}, 8};
    sim::MasterPlan second = plan({1, 2});
    second.secondMasterEvery = 3;
    QTest::newRow("a second master") << TapRow{second, {}, 9};
    sim::MasterPlan collide = plan({1, 2});
    collide.collisionEvery = 3;
    QTest::newRow("collisions") << TapRow{collide, {}, 9};
    // 16 ms is the default of FTDI's latency timer, also used in latencyTimer_data(); at 9600 baud
    // such a piece can span the end of one frame and the start of the next.
    QTest::newRow("in pieces of 16 ms") << TapRow{plan({1, 2, 3}, {0x03, 0x06}), {}, 12, 16000000};
    sim::MasterPlan fast = plan({1, 2, 3}, {0x03, 0x04});
    fast.line.baud = 115200;
    QTest::newRow("115200 back to back") << TapRow{fast, {}, 30};
    sim::MasterPlan even = plan({1, 2}, {0x03});
    // The parity bit makes a byte eleven bits long instead of ten, which changes the times the
    // listener reckons with.
    even.line.parity = Parity::Even;
    QTest::newRow("8E1") << TapRow{even, {}, 6};
}

void TestListen::tap()
{
    QFETCH(TapRow, row);
    sim::BusRecord record;
    // Starts at -1 so that a count that was not filled in cannot pass for nothing written.
    qint64 written = -1;
    int noise = 0;
    const std::vector<Heard> heard = listenToTap(row, record, &written, &noise);
    QStringList made, judged;
    // Request and verdict are joined into one text, so a mismatch shows which exchange was judged
    // wrongly.
    for (const sim::MadeExchange &e : record.exchanges)
        made << modbus::hexText(e.request) + e.verdict;
    for (const Heard &h : heard)
        judged << modbus::hexText(h.poll.request) + verdict(h);
    // Must come before the loop: it returns on a difference in length, so each heard[i] below has
    // its exchange in the record.
    QCOMPARE(judged, made);
    for (size_t i = 0; i < heard.size(); ++i) {
        const QString v = record.exchanges[i].verdict;
        // With these verdicts a whole reply frame was heard, so its bytes can be compared; after
        // the others there may be no reply, or only a spoilt one.
        if (v == "good" || v == "late" || v == "address" || v.startsWith("exception"))
            QCOMPARE(heard[i].poll.reply, record.exchanges[i].reply);
    }
    // Checked only where bursts were planned, since spoilt replies and collisions are heard as
    // noise too.
    if (row.plan.noiseEvery > 0)
        QCOMPARE(noise, record.noiseBytes);
    QCOMPARE(written, 0);
}

// corvane listen on the tap: it says what the bus carried, and the tap hears nothing from it.
void TestListen::toolOnTap()
{
    sim::MasterPlan plan;
    plan.addresses = {1, 2};
    plan.intervalNs = 20000000;
    sim::ModuleBus bus(plan.addresses);
    const sim::BusRecord record = sim::planBus(plan, bus, 6);
    sim::BusTap tap;
    QProcess p;
    // The count equals the number of exchanges planned, so the program ends by itself after the
    // last.
    startTool(p, {"listen", "--port", tap.device(), "--count", "6"}, "C.UTF-8");
    QVERIFY(p.waitForStarted());
    QSignalSpy ended(&p, &QProcess::finished);
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).size() > 0, 10000);
    // The event loop runs meanwhile: the tap plays in it.
    tap.play(sim::onTheWire(record, plan.line));
    QVERIFY(ended.wait(20000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    // The simulated modules give 220 to 239 V and 1.00 to 1.99 A; the exact values are left open.
    // Each line is matched from its 26th character on, past the time.
    const QRegularExpression readings(
        QStringLiteral("^address (1|2): 2[23][0-9]\\.[0-9]{2}V 1\\.[0-9]{2}A [0-9]+℃$"));
    for (const QString &l : lines)
        QVERIFY2(readings.match(l.mid(25)).hasMatch(), qPrintable(l));
    QCOMPARE(tap.written(), 0);
}

namespace {

// corvane listen with options on the tap while the simulator's master makes exchanges;
// its standard output.
QByteArray listenOnTap(const sim::BusRecord &record, const LineSettings &line,
                       const QStringList &options, int exchanges, QByteArray *errors = nullptr)
{
    sim::BusTap tap;
    // Tells the tap at which settings the bus really runs, which matters when the listener has set
    // others, as in autoBaud().
    tap.busLine = line;
    QProcess p;
    startTool(p,
              QStringList{"listen", "--port", tap.device(), "--count", QString::number(exchanges)} +
                  options,
              "C.UTF-8");
    QSignalSpy ended(&p, &QProcess::finished);
    QByteArray err;
    QElapsedTimer t;
    t.start();
    // Any output on standard error means the program is listening. The event loop is kept running
    // meanwhile, and the text is kept for the caller.
    while ((err += p.readAllStandardError()).isEmpty() && t.elapsed() < 10000)
        QTest::qWait(5);
    tap.play(sim::onTheWire(record, line));
    if (!ended.wait(20000))
        qFatal("corvane listen did not end");
    if (tap.written() != 0)
        qFatal("corvane listen wrote to the line");
    // What was read while waiting for the start has to be put before the rest, as reading took it
    // out of the process's buffer.
    if (errors)
        *errors = err + p.readAllStandardError();
    return p.readAllStandardOutput();
}

} // namespace

// The capture read back by tshark, Wireshark's own dissector: each frame's address and
// function as the simulator sent it.
void TestListen::capture()
{
    if (QStandardPaths::findExecutable("tshark").isEmpty())
        QSKIP("tshark is not installed");
    sim::MasterPlan plan;
    plan.addresses = {1, 2};
    plan.functions = {0x03, 0x04, 0x06, 0x10, 0x01};
    plan.intervalNs = 20000000;
    sim::ModuleBus bus(plan.addresses);
    const sim::BusRecord record = sim::planBus(plan, bus, 10);
    QTemporaryDir dir;
    const QString file = dir.filePath("bus.pcap");
    listenOnTap(record, plan.line, {"--pcap", file}, 10);
    QProcess tshark;
    // The capture has a user-defined link type, so tshark must be told to read it as Modbus RTU.
    // Each frame then gives one line, address and function parted by a tab.
    tshark.start("tshark",
                 {"-r", file, "-o", R"x(uat:user_dlts:"User 0 (DLT=147)","mbrtu","0","","0","")x",
                  "-T", "fields", "-e", "mbrtu.unit_id", "-e", "modbus.func_code"});
    QVERIFY(tshark.waitForFinished(60000));
    QCOMPARE(tshark.exitCode(), 0);
    QStringList made;
    for (const sim::MadeExchange &e : record.exchanges) {
        // Both frames of an exchange are listed in the order sent. The mask takes off the
        // exception bit, because tshark gives the plain function: 81 becomes 1. Both modules have
        // to answer, since f[0] needs a byte.
        for (const QByteArray &f : {e.request, e.reply})
            made << QStringLiteral("%1\t%2").arg(quint8(f[0])).arg(quint8(f[1]) & 0x7F);
    }
    QCOMPARE(QString::fromUtf8(tshark.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
             made);
}

// --csv in the traffic log's columns: corvane plot draws the bus heard.
void TestListen::csvToPlot()
{
    sim::MasterPlan plan;
    plan.addresses = {1, 2, 9};
    plan.intervalNs = 20000000;
    // The plan also polls address 9, which has no module here, so a third of the nine polls go
    // unanswered.
    sim::ModuleBus bus({1, 2});
    const sim::BusRecord record = sim::planBus(plan, bus, 9);
    const QByteArray csv = listenOnTap(record, plan.line, {"--csv"}, 9);
    // A heading and nine exchanges make ten lines.
    QCOMPARE(csv.count('\n'), 10);
    QCOMPARE(csv.count(",no-reply,"), 3);
    QTemporaryDir dir;
    QFile log(dir.filePath("bus.csv"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write(QByteArray(csv).replace("\n", "\r\n"));
    // Closing writes out what is still buffered, so the plot program reads the whole file.
    log.close();
    QProcess plot;
    startTool(plot, {"plot", log.fileName(), "--output", dir.filePath("bus.png")}, "C.UTF-8");
    QVERIFY(plot.waitForFinished(60000));
    QCOMPARE(plot.exitCode(), 0);
    QCOMPARE(plot.readAllStandardError(), QByteArray());
    QFile png(dir.filePath("bus.png"));
    QVERIFY(png.open(QIODevice::ReadOnly));
    // The eight bytes every PNG file starts with.
    QCOMPARE(png.read(8), QByteArray("\x89PNG\r\n\x1a\n"));
    QVERIFY(png.size() > 1000);
}

// --baud auto on a bus at each usual rate and parity. A pty has no baud: the tap hands the
// listener the bytes as its receiver at the settings it has set would make them out.
void TestListen::autoBaud_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<char>("parity");
    for (qint32 baud : {4800, 9600, 19200, 38400, 115200}) {
        for (char parity : {'N', 'E', 'O'})
            QTest::addRow("%d 8%c1", baud, parity) << baud << parity;
    }
}

void TestListen::autoBaud()
{
    QFETCH(qint32, baud);
    QFETCH(char, parity);
    sim::MasterPlan plan;
    plan.addresses = {1, 2};
    plan.intervalNs = 20000000;
    plan.line.baud = baud;
    // The values of Parity are the letters themselves, so the row's character converts directly.
    plan.line.parity = Parity(parity);
    sim::ModuleBus bus(plan.addresses);
    // Far more exchanges than the two asked for: the search uses up traffic while it tries
    // settings, and the bus must still be talking once it has settled.
    const sim::BusRecord record = sim::planBus(plan, bus, 600);
    QByteArray errors;
    const QByteArray out = listenOnTap(record, plan.line, {"--baud", "auto"}, 2, &errors);
    QVERIFY2(
        errors.contains(QStringLiteral("Settled on %1 baud 8%2").arg(baud).arg(parity).toUtf8()),
        errors.constData());
    // Which module is heard first after settling depends on timing, so either will do; the 2 is
    // the first digit of a voltage above 200 V.
    QVERIFY2(out.contains("address 1: 2") || out.contains("address 2: 2"), out.constData());
}

namespace {

// A sysfs of the test's own, with an adapter whose latency timer reads timer, and a device
// file named as that adapter's in dev/.
struct FakeSysfs {
    // Removes the whole tree when the object goes, so the object must outlive whatever reads from
    // it.
    QTemporaryDir dir;
    FakeSysfs(const QString &name, const QByteArray &timer)
    {
        const QString devices = dir.filePath("sys/bus/usb-serial/devices/" + name);
        QDir().mkpath(devices);
        QDir().mkpath(dir.filePath("dev/by-id"));
        QFile f(devices + "/latency_timer");
        // A null timer skips the open as well, so the file is not even created; that is the row
        // without a timer file.
        if (!timer.isNull() && f.open(QIODevice::WriteOnly))
            f.write(timer);
        // Opening for writing creates the empty device file, which the temporary closes at once.
        QFile(dir.filePath("dev/" + name)).open(QIODevice::WriteOnly);
        QFile::link(dir.filePath("dev/" + name), dir.filePath("dev/by-id/usb-FTDI_FT232R-if00"));
    }
    QString root() const { return dir.filePath("sys"); }
    QString device(const QString &name) const { return dir.filePath("dev/" + name); }
};

} // namespace

void TestListen::latencyTimer_data()
{
    QTest::addColumn<QByteArray>("timer");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("ms"); // -1: none
    QTest::addColumn<bool>("hidesAt9600");
    QTest::addColumn<bool>("hidesAt115200");
    QTest::newRow("FTDI's default") << QByteArray("16\n") << "ttyUSB0" << 16 << true << true;
    QTest::newRow("set to 1 ms") << QByteArray("1\n") << "ttyUSB0" << 1 << false << false;
    // The Modbus silence of 3.5 characters lasts about 3.6 ms at 9600 baud, so a 2 ms timer leaves
    // it visible; at 115200 the silence is shorter and 2 ms is too long.
    QTest::newRow("2 ms") << QByteArray("2\n") << "ttyUSB0" << 2 << false << true;
    QTest::newRow("through a by-id link")
        << QByteArray("16\n") << "by-id/usb-FTDI_FT232R-if00" << 16 << true << true;
    QTest::newRow("no timer file") << QByteArray() << "ttyUSB0" << -1 << false << false;
    QTest::newRow("not a number") << QByteArray("x\n") << "ttyUSB0" << -1 << false << false;
    // The adapter exists as ttyUSB0 with a timer of 16, but the device asked for does not.
    QTest::newRow("no such device") << QByteArray("16\n") << "ttyUSB9" << -1 << false << false;
}

void TestListen::latencyTimer()
{
    QFETCH(QByteArray, timer);
    QFETCH(QString, device);
    QFETCH(int, ms);
    QFETCH(bool, hidesAt9600);
    QFETCH(bool, hidesAt115200);
    const FakeSysfs sys("ttyUSB0", timer);
    const std::optional<int> read = latencyTimerMs(sys.device(device), sys.root());
    QCOMPARE(read.value_or(-1), ms);
    // No timer counts as a delay of 0, which hides no silence at either rate.
    QCOMPARE(hidesSilence(read.value_or(0), silentNs(9600, 10)), hidesAt9600);
    QCOMPARE(hidesSilence(read.value_or(0), silentNs(115200, 10)), hidesAt115200);
}

// corvane listen says when the timer hides the silences and how to set it; --list-ports
// shows it.
void TestListen::latencyTold_data()
{
    QTest::addColumn<QByteArray>("timer");
    QTest::addColumn<bool>("told");
    QTest::newRow("16 ms") << QByteArray("16\n") << true;
    QTest::newRow("1 ms") << QByteArray("1\n") << false;
}

void TestListen::latencyTold()
{
    QFETCH(QByteArray, timer);
    QFETCH(bool, told);
    Pty pty;
    // The fake adapter takes the last part of the pty's path as its name, so the program finds a
    // latency timer for the pty as if it were a USB adapter.
    const QString name = QFileInfo(pty.path()).fileName();
    const FakeSysfs sys(name, timer);
    // Set in this process before either environment is copied, so both programs inherit it; it is
    // cleared once they have started, to keep it from later tests.
    qputenv("CORVANE_SYSFS", sys.root().toLocal8Bit());
    QProcess p;
    startTool(p, {"listen", "--port", pty.path(), "--count", "1"}, "C.UTF-8");
    QProcess list;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Maps COM2 to the pty, which makes it appear in the list with its timer. startTool() has no
    // way to add this variable, so the environment is built here.
    env.insert("CORVANE_COM2", pty.path());
    env.insert("XDG_CONFIG_HOME", "/nonexistent");
    list.setProcessEnvironment(env);
    list.setWorkingDirectory(sys.dir.path());
    list.start(kProgram, {"--list-ports"});
    qunsetenv("CORVANE_SYSFS");
    QVERIFY(list.waitForFinished(10000));
    const QString ports = QString::fromUtf8(list.readAllStandardOutput());
    QVERIFY2(ports.contains(QStringLiteral("COM2\t%1\tpresent\tlatency timer %2 ms")
                                .arg(pty.path(), QString::fromLatin1(timer.trimmed()))),
             qPrintable(ports));
    QByteArray err;
    // Waits for these words and not for any output, since the latency message may be printed on
    // its own. Each read empties the buffer, so the text is added up.
    QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("nothing is sent"), 10000);
    pty.write(hex(QStringLiteral("%1 %2").arg(QLatin1String(kRead), QLatin1String(kReply))));
    QVERIFY(p.waitForFinished(10000));
    err += p.readAllStandardError();
    // The warning and the rule that sets the timer to 1 ms belong together: both appear at 16 ms
    // and neither at 1 ms.
    QCOMPARE(err.contains("holds received bytes up to 16 ms"), told);
    QCOMPARE(err.contains("ATTR{latency_timer}=\"1\""), told);
    QCOMPARE(p.exitCode(), 0);
}

// Runs with a core application only, so the tests need no display.
QTEST_GUILESS_MAIN(TestListen)
#include "tst_listen.moc"
