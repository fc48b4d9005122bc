// The counters in words: the window's, in both editions, and the line the programs print
// on standard error at the end.
#include "acquisition/diagnosis.h"
#include "app/summary.h"

#include <QtTest>

using namespace corvane;
using modbus::Cause;

namespace {

using Outcomes = QList<QPair<int, int>>; // cause, count

// Sets the fields directly, with no check that the counts add up to the requests, so each row
// keeps its own arithmetic: 3 requests go with 2 no-reply and 1 CRC error. A cause listed twice
// would keep its last count, since the loop assigns and does not add.
Counters counters(int requests, const Outcomes &outcomes, const QDateTime &lastGood)
{
    Counters c;
    c.requests = requests;
    for (const auto &[cause, n] : outcomes)
        c.outcomes[Cause(cause)] = n;
    c.lastGood = lastGood;
    return c;
}

// 10:15:02.478 in Shanghai, where the tests run.
const QDateTime kLastGood = QDateTime(QDate(2026, 12, 22), QTime(2, 15, 2, 478), Qt::UTC);
// A default-built QDateTime is invalid, and that is how a row says that no good reply has come.
// The expected texts then end after the counts, without a last good reply.
const QDateTime kNever;

} // namespace

// QtTest pairs each test slot with the slot of the same name ending in _data and runs it once for
// each row made there. The private slots are found through the meta-object, so a test moved out of
// that section would no longer run.
class TestSummary : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void words_data();
    void words();
    void wholeRun_data();
    void wholeRun();
    void everyCause_data();
    void everyCause();
};

void TestSummary::initTestCase()
{
    // This has to come before the first conversion to local time, as the expected texts hold
    // Shanghai's clock and +08:00. kLastGood is already built by now, but in UTC, so its instant
    // does not depend on the zone: 02:15:02.478 plus eight hours gives the 10:15:02.478 checked
    // next.
    qputenv("TZ", "Asia/Shanghai");
    QCOMPARE(kLastGood.toLocalTime().toString(Qt::ISODateWithMs),
             QStringLiteral("2026-12-22T10:15:02.478"));
}

void TestSummary::words_data()
{
    QTest::addColumn<int>("requests");
    QTest::addColumn<Outcomes>("outcomes");
    QTest::addColumn<QDateTime>("lastGood");
    QTest::addColumn<QString>("english"); // the window's words
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("summary"); // the line on standard error

    // The enumerators are turned into ints because Outcomes holds pairs of ints; counters() turns
    // them back.
    const int good = int(Cause::Good), none = int(Cause::NoReply), late = int(Cause::Late),
              crc = int(Cause::BadCrc), exception = int(Cause::Exception),
              echo = int(Cause::EchoDiffers), length = int(Cause::WrongLength),
              incomplete = int(Cause::Incomplete), address = int(Cause::WrongAddress),
              function = int(Cause::WrongFunction);
    // With no outcomes the window still says "good 0", while the line for standard error stops
    // after the number of requests, without a colon.
    QTest::newRow("nothing yet") << 0 << Outcomes{} << kNever << "Requests since Connect: 0; good 0"
                                 << "打开串口以来请求 0 次；正常 0"
                                 << "0 requests";
    QTest::newRow("no good reply: good 0 all the same")
        << 3 << Outcomes{{none, 2}, {crc, 1}} << kNever
        << "Requests since Connect: 3; good 0, no reply 2, CRC error 1"
        << "打开串口以来请求 3 次；正常 0，无应答 2，CRC 错误 1"
        << "3 requests: 2 no-reply, 1 crc";
    QTest::newRow("a count gone back to zero is left out")
        << 2 << Outcomes{{good, 1}, {none, 0}, {late, 1}} << kLastGood
        << "Requests since Connect: 2; good 1, late 1\nLast good reply: 10:15:02.478"
        << "打开串口以来请求 2 次；正常 1，应答过晚 1\n上次正常应答：10:15:02.478"
        << "2 requests: 1 good, 1 late; last good reply 2026-12-22T10:15:02.478+08:00";
    // The causes go in backwards and come out from good to echo, so the order of the words cannot
    // come from the order of insertion. The counts 1 to 10 differ from each other, which shows a
    // swapped pair, and add up to the 55 requests.
    QTest::newRow("every outcome, in one order")
        << 55 << Outcomes{{echo, 10}, {length, 9},     {exception, 8}, {function, 7}, {address, 6},
                          {crc, 5},   {incomplete, 4}, {late, 3},      {none, 2},     {good, 1}}
        << kLastGood
        << "Requests since Connect: 55; good 1, no reply 2, late 3, incomplete 4, CRC error 5, "
           "other address 6, other function 7, exception 8, unexpected length 9, echo differs "
           "10\nLast good reply: 10:15:02.478"
        << "打开串口以来请求 55 次；正常 1，无应答 2，应答过晚 3，不完整 4，CRC 错误 5，"
           "地址不符 6，功能码不符 7，异常 8，长度不符 9，回显不符 10\n上次正常应答：10:15:02.478"
        << "55 requests: 1 good, 2 no-reply, 3 late, 4 incomplete, 5 crc, 6 address, 7 function, "
           "8 exception, 9 length, 10 echo; last good reply 2026-12-22T10:15:02.478+08:00";
    // Two good replies with no time for the last one: the last part of the text hangs on lastGood
    // being valid, not on the good count. The row also keeps EchoMismatch apart from EchoDiffers,
    // which has words of its own in the row above.
    QTest::newRow("an echo that is not the request, and a poll the program stopped")
        << 4 << Outcomes{{int(Cause::Stopped), 1}, {int(Cause::EchoMismatch), 1}, {good, 2}}
        << kNever << "Requests since Connect: 4; good 2, echo mismatch 1, stopped 1"
        << "打开串口以来请求 4 次；正常 2，转换器回显不符 1，已停止 1"
        << "4 requests: 2 good, 1 echo-mismatch, 1 stopped";
}

void TestSummary::words()
{
    QFETCH(int, requests);
    QFETCH(Outcomes, outcomes);
    QFETCH(QDateTime, lastGood);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    QFETCH(QString, summary);
    const Counters c = counters(requests, outcomes, lastGood);
    // The qualified names are needed: the fetched strings english and chinese hide the functions
    // so called. countersSummary() takes no edition, so its line is the same for both.
    QCOMPARE(countersText(c, corvane::english().text), english);
    QCOMPARE(countersText(c, corvane::chinese().text), chinese);
    QCOMPARE(countersSummary(c), summary);
}

using Connections = QList<Counters>;

void TestSummary::wholeRun_data()
{
    QTest::addColumn<Connections>("connections"); // the counters of each, in turn
    QTest::addColumn<QString>("summary");
    const int good = int(Cause::Good), none = int(Cause::NoReply), late = int(Cause::Late);
    // One minute before kLastGood, so that a row can tell the later of two good replies from the
    // earlier.
    const QDateTime earlier = kLastGood.addSecs(-60);
    QTest::newRow("one connection")
        << Connections{counters(3, {{good, 2}, {none, 1}}, kLastGood)}
        << "3 requests: 2 good, 1 no-reply; last good reply 2026-12-22T10:15:02.478+08:00";
    QTest::newRow("two connections add up, the later good reply last")
        << Connections{counters(3, {{good, 3}}, earlier),
                       counters(2, {{good, 1}, {none, 1}}, kLastGood)}
        << "5 requests: 4 good, 1 no-reply; last good reply 2026-12-22T10:15:02.478+08:00";
    // The middle connection made no request and the last got no good reply. Their invalid times
    // must not replace the valid one, and the requests are 394 + 0 + 6529 = 6923.
    QTest::newRow("a last connection without a good reply keeps the one before")
        << Connections{counters(394, {{good, 394}}, kLastGood), counters(0, {}, kNever),
                       counters(6529, {{none, 6529}}, kNever)}
        << "6923 requests: 394 good, 6529 no-reply; last good reply "
           "2026-12-22T10:15:02.478+08:00";
    // A late reply that answers a poll of the connection before moves that poll's count
    // after the Connect.
    QTest::newRow("a count moved across a Connect")
        << Connections{counters(2, {{good, 1}, {none, 1}}, earlier),
                       counters(1, {{good, 1}, {none, -1}, {late, 1}}, kLastGood)}
        << "3 requests: 2 good, 1 late; last good reply 2026-12-22T10:15:02.478+08:00";
}

// The end of a run counts every connection of it, not only the last.
void TestSummary::wholeRun()
{
    // The sum starts from default Counters, so the first good time has to replace an unset one.
    // Counts add with their sign: in the last row no-reply goes 1 + (-1) = 0 and drops out of the
    // text, leaving 2 good and 1 late for 3 requests.
    QFETCH(Connections, connections);
    QFETCH(QString, summary);
    Counters run;
    for (const Counters &c : connections)
        addCounters(run, c);
    QCOMPARE(runSummary(run, corvane::english().text), summary);
}

void TestSummary::everyCause_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<int>("cause");
    // One row for each pair of edition and cause, so a cause added without words in one edition
    // fails under that edition's name. The cause is a plain index here, so the enumerators have to
    // run from 0 to kCauseCount - 1 without gaps.
    for (const Edition *e : editions()) {
        for (int c = 0; c < modbus::kCauseCount; ++c)
            QTest::addRow("%s %s", e->program, modbus::kCauseNames[c]) << e << c;
    }
}

// Each cause's row and words reach the description, the counters, the summaries and the
// log, and the log's word leads back to the cause.
void TestSummary::everyCause()
{
    QFETCH(const Edition *, edition);
    QFETCH(int, cause);
    const Texts &w = edition->text;
    const CauseRow &row = causeRow(Cause(cause));
    // The row found for a cause must name that cause itself. This catches a table whose rows have
    // slipped against the enumeration, both in the common table and in the edition's words.
    QCOMPARE(int(row.cause), cause);
    QCOMPARE(int(w.cause(Cause(cause)).cause), cause);
    Poll p;
    p.request = QByteArray::fromHex("010300000008440C");
    p.check.cause = Cause(cause);
    p.check.value = 0x0B;
    if (Cause(cause) == Cause::Late)
        p.lateBytes = 2;
    QCOMPARE(int(p.cause()), cause);
    QVERIFY(!causeText(p, w).isEmpty());
    QCOMPARE(causeFromKeyword(outcomeKeyword(p)), std::optional(Cause(cause)));
    // The keywords must differ in content, hence qstrcmp and not a comparison of pointers. If two
    // causes shared one, the way back from the log could find only one of them.
    for (int other = 0; other < modbus::kCauseCount; ++other) {
        if (other != cause)
            QVERIFY(qstrcmp(causeRow(Cause(other)).keyword, row.keyword) != 0);
    }
    // One cause with 7 of 7 requests and no good time keeps the other parts out of the texts, so
    // the expected lines below can be put together from the edition's own templates.
    const Counters c = counters(7, {{cause, 7}}, kNever);
    QVERIFY2(countersText(c, w).contains(causeCount(Cause(cause), 7, w)),
             qPrintable(countersText(c, w)));
    QVERIFY(causeCount(Cause(cause), 7, w).contains(QLatin1Char('7')));
    QVERIFY(!causeWord(Cause(cause), w).isEmpty());
    QCOMPARE(runSummary(c, w), w.endRequests.str().arg(7) +
                                   w.endCounts.str().arg(w.cause(Cause(cause)).end.str().arg(7)));
    QCOMPARE(countersSummary(c),
             QStringLiteral("7 requests: 7 %1").arg(QLatin1String(row.keyword)));
    // The sentence needs all three place markers: a translation that lost one would leave out the
    // value meant for it.
    const QString where = w.cause(Cause(cause)).where.str();
    for (const char *mark : {"%1", "%2", "%3"})
        QVERIFY2(where.contains(QLatin1String(mark)), qPrintable(where));
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSummary)
#include "tst_summary.moc"
