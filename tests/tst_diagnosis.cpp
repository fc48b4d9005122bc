// Why a poll came out as it did, and the counters, in both editions.
#include "acquisition/diagnosis.h"
#include "acquisition/trafficlog.h"
#include "app/frmmain.h"
#include "helpers.h"
#include "ptyfixture.h"
#include "sim/simulatedmodule.h"
#include "simwindow.h"

#include <QAccessible>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>
#include <cerrno>
#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::sim;

// The fields of each line of a CSV file written as RFC 4180 has it, no field quoted.
static QList<QStringList> csvLines(const QString &path)
{
    // A file that cannot be read and a file with a line lacking its CR both give an empty list, so
    // a caller has to check for lines before it takes the header from the front.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The LF that ends the last line leaves an empty piece after it, which the loop skips.
    const QByteArray all = f.readAll();
    QList<QStringList> lines;
    for (const QByteArray &l : all.split('\n')) {
        if (l.isEmpty())
            continue;
        if (!l.endsWith('\r'))
            return {}; // every line ends with CR LF
        // Empty fields are kept by the split, so a line that ends in ",,," still counts its full
        // number of columns. A comma inside a quoted field would be taken as a separator here.
        lines << QString::fromUtf8(l.chopped(1)).split(QLatin1Char(','));
    }
    return lines;
}

static QByteArray fileBytes(const QString &path)
{
    // A missing file and an empty one look the same to the caller: both give no bytes.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A poll as the log takes it: a read request with the given reply.
static Poll pollWith(const QByteArray &reply)
{
    Poll p;
    // Address 1, function 03, eight registers from register 0, then the CRC, low byte first. A
    // complete reply to it has 3 + 16 + 2 = 21 bytes.
    p.request = QByteArray::fromHex("010300000008440C");
    p.reply = reply;
    // Set once here, so that TrafficLog::line() gives the same text for this poll however often a
    // test calls it. The times of the reply stay unset.
    p.sent = QDateTime::currentDateTimeUtc();
    return p;
}

// The fixture comes from SimulatedWindow: the tests use its m_sim, m_w and m_dir and its open().
// QObject has to stay the first base, because moc takes the inherited meta-object from there.
class TestDiagnosis : public QObject, public SimulatedWindow
{
    Q_OBJECT
private slots:
    // Qt Test looks init and cleanup up among the slots of the test object. SimulatedWindow is not
    // the first base, so its own functions are reached through these two.
    void init() { SimulatedWindow::init(); }
    void cleanup() { SimulatedWindow::cleanup(); }
    void causes_data();
    void causes();
    void echoDiffers_data();
    void echoDiffers();
    void countersAndLog();
    void logReplyTime();
    void logThatCannotBeOpened_data();
    void logThatCannotBeOpened();
    void logAppendsOnSecondStart();
    void logWriteFailures();
    void logRemovedWhileRunning();
    void logReceivedColumnBounded_data();
    void logReceivedColumnBounded();

private:
    QString description() const;
};

// What a screen reader speaks for the status box, and its tooltip, which must agree.
QString TestDiagnosis::description() const
{
    TextBox *box = m_w->controls().Message_Show;
    // The interface may be null, and then the spoken text counts as empty and agrees with an empty
    // tooltip alone. When the two differ, the marker returned has a single line, which fails the
    // callers' checks on the first two lines.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(box);
    const QString spoken = a ? a->text(QAccessible::Description) : QString();
    return spoken == box->toolTip() ? spoken : QStringLiteral("<tooltip differs>");
}

void TestDiagnosis::causes_data()
{
    QTest::addColumn<const Edition *>("edition");
    // The mode travels as an int and causes() casts it back to Mode.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("cause");    // a pattern for the first line
    QTest::addColumn<QString>("received"); // a pattern for the second; empty: no line

    // 04 D2 is 1234, 00 96 is 150 and 00 19 is 25; ten zero bytes and two CRC bytes make up the
    // 21. The CRC is left open, so that the same pattern also serves the row whose CRC is wrong.
    const QString reply = QStringLiteral("01 03 10 04 D2 00 96 00 19( 00){10} [0-9A-F]{2} "
                                         "[0-9A-F]{2}");
    // The texts are regular expressions, so literal brackets are escaped. The late row accepts 190
    // to 249 ms: 19 or 20 to 24, then one more digit. The row of 7 bytes is a whole frame with a
    // byte count of 2, and it counts as a reply although 16 data bytes were asked for.
    const struct {
        const char *name;
        Mode mode;
        const char *en, *zh;
        QString received;
    } rows[] = {
        {"good", Mode::Normal, "Reply in \\d+ ms \\(first byte\\), \\d+ ms \\(last byte\\)",
         "应答用时 \\d+ 毫秒（首字节），\\d+ 毫秒（末字节）", reply},
        {"pieces", Mode::Pieces, "Reply in \\d+ ms .*", "应答用时 \\d+ 毫秒.*", reply},
        {"silent", Mode::Silent, "No reply", "无应答", QString()},
        {"late", Mode::Late, "Late reply: 21 bytes after (19|2[0-4])\\d ms",
         "应答过晚：(19|2[0-4])\\d 毫秒后才收到 21 字节", reply},
        {"other address", Mode::OtherAddress, "Reply from address 2", "应答来自地址 2",
         QStringLiteral("02 03 10 .*")},
        {"exception", Mode::Exception, "Exception 02: Illegal data address",
         "异常 02：非法数据地址", QStringLiteral("01 83 02 C0 F1")},
        {"bad crc", Mode::BadCrc, "CRC error", "CRC 校验错误", reply},
        {"20 bytes", Mode::Short20, "Incomplete reply: 20 of 21 bytes",
         "应答不完整：收到 20 字节，应为 21 字节", QStringLiteral("01 03 10 .*")},
        {"23 bytes", Mode::Long23, "Unexpected length: 23 bytes", "应答长度不符：23 字节",
         reply + QStringLiteral(" 00 00")},
        {"7 bytes", Mode::Short7, "Reply in \\d+ ms .*", "应答用时 \\d+ 毫秒.*",
         QStringLiteral("01 03 02 04 D2 3A D9")},
        {"garbage", Mode::Garbage, "(CRC error|Incomplete reply: \\d+ of 21 bytes)",
         "(CRC 校验错误|应答不完整：收到 \\d+ 字节，应为 21 字节)", QStringLiteral("[0-9A-F ]+")},
    };
    // Both editions run through the same rows, with the same bytes expected and the cause in their
    // own language.
    for (const auto &r : rows) {
        QTest::addRow("english/%s", r.name)
            << &english() << int(r.mode) << QString::fromUtf8(r.en) << r.received;
        QTest::addRow("chinese/%s", r.name)
            << &chinese() << int(r.mode) << QString::fromUtf8(r.zh) << r.received;
    }
    // These rows stand apart because the editions judge 22 bytes differently: the English one
    // accepts the reply with its extra byte, the Chinese one reports an unexpected length.
    QTest::newRow("english/22 bytes") << &english() << int(Mode::Long22) << "Reply in \\d+ ms .*"
                                      << reply + QStringLiteral(" 00");
    QTest::newRow("chinese/22 bytes")
        << &chinese() << int(Mode::Long22) << QStringLiteral("应答长度不符：22 字节")
        << reply + QStringLiteral(" 00");
}

void TestDiagnosis::causes()
{
    QFETCH(const Edition *, edition);
    QFETCH(int, mode);
    QFETCH(QString, cause);
    QFETCH(QString, received);
    // Set before the window starts to poll, so that the first request already meets this
    // behaviour.
    m_sim->core().mode = Mode(mode);
    open(*edition);
    // The spy has to be connected before the click, or the end of the first poll could be missed.
    QSignalSpy ended(&m_w->acquisition(), &Acquisition::pollEnded);
    QString status;
    // The text is copied at the moment the check is announced, while the description is read
    // later, when the poll has ended.
    connect(&m_w->acquisition(), &Acquisition::checked, this,
            [&] { status = m_w->controls().Message_Show->toPlainText(); });
    m_w->controls().Command_OK3->click();
    // The first poll ends when the second request goes out: late bytes are in by then.
    QVERIFY(ended.wait(1000));
    const QStringList lines = description().split(QLatin1Char('\n'));
    // Two lines are required even for the silent row, which has no line of received bytes.
    QVERIFY2(lines.size() >= 2, qPrintable(description()));
    // The cause names what was asked: the address, the baud rate and the port.
    const QString asked = edition == &english()
                              ? QStringLiteral("address 1 at 9600 baud on COM1 (%1)")
                              : QStringLiteral("地址 1，9600 波特，COM1（%1）");
    // The \W ends the cause: "Reply from address 2" does not match a text that goes on with
    // "address 21". The part with port and device is escaped, because its brackets and the device
    // path are to be matched as plain text.
    QVERIFY2(QRegularExpression(QLatin1Char('^') + cause + QStringLiteral("\\W.*") +
                                QRegularExpression::escape(asked.arg(m_sim->device())) +
                                QStringLiteral(".*$"))
                 .match(lines[0])
                 .hasMatch(),
             qPrintable(lines[0]));
    const QString receivedWord =
        edition == &english() ? QStringLiteral("Received: ") : QStringLiteral("收到：");
    if (received.isEmpty()) {
        // Without a reply the word must be missing from the whole description, not just from the
        // second line.
        QVERIFY(!description().contains(receivedWord));
    } else {
        // Anchored at both ends, so one byte more or less than the row expects fails. The 22 and
        // 23 byte rows therefore add their extra 00 bytes to the pattern.
        QVERIFY2(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(receivedWord) +
                                    received + QLatin1Char('$'))
                     .match(lines[1])
                     .hasMatch(),
                 qPrintable(lines[1]));
    }
    // The status box says only what it always said.
    const bool good = lines[0].startsWith(QStringLiteral("Reply in")) ||
                      lines[0].startsWith(QStringLiteral("应答用时"));
    // The expected status follows from the first line of the description rather than from the row,
    // so the two must agree: a reply time goes with the normal text, any other cause with the
    // error text.
    QCOMPARE(status, (good ? edition->text.dataNormal : edition->text.dataError).str());
}

void TestDiagnosis::echoDiffers_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<QString>("expected");
    QTest::newRow("english") << &english() << "Echo differs from the request";
    QTest::newRow("chinese") << &chinese() << "回显与请求不一致";
}

void TestDiagnosis::echoDiffers()
{
    QFETCH(const Edition *, edition);
    QFETCH(QString, expected);
    // The test itself plays the device on this line, because it has to send one particular wrong
    // echo.
    Pty line;
    // The port's device is given through the environment, which has to be set before the window
    // opens.
    qputenv("CORVANE_COM1", line.path().toLocal8Bit());
    open(*edition);
    m_w->controls().Combo_Addr[0]->setEditText(QStringLiteral("2"));
    m_w->controls().Command_OK1->click();
    // Function 06 to address 0, register 0, value 2: the value is the number typed into the box.
    // Reading the eight bytes first makes sure that the request is out before the echo is sent.
    QCOMPARE(line.readBytes(8), QByteArray::fromHex("00060000000209DA"));
    // The echo carries value 3 where 2 was sent. Its CRC is right for its own bytes, so the
    // difference in content is what remains to be reported, not a CRC error.
    line.write(QByteArray::fromHex("000600000003C81A"));
    QTRY_VERIFY(!m_w->controls().Message_Show->toPlainText().isEmpty());
    const QString asked = edition == &english()
                              ? QStringLiteral(" to address 0 at 9600 baud on COM1 (%1)")
                              : QStringLiteral("；地址 0，9600 波特，COM1（%1）");
    // Just the first two lines are compared, the cause and the received bytes; anything after them
    // is left out.
    QCOMPARE(description().section(QLatin1Char('\n'), 0, 1),
             expected + asked.arg(line.path()) + QLatin1Char('\n') +
                 (edition == &english() ? QStringLiteral("Received: ") : QStringLiteral("收到：")) +
                 QStringLiteral("00 06 00 00 00 03 C8 1A"));
}

// A mix of outcomes: the counters in the description, and one log line for each request.
void TestDiagnosis::countersAndLog()
{
    // Times are logged in local time with its offset, whatever the program keeps inside.
    const QByteArray zone = qgetenv("TZ");
    // In a POSIX zone string the sign counts westward, so CST-8 is eight hours ahead of UTC and is
    // logged as +08:00.
    qputenv("TZ", "CST-8");
    // Makes the C library read the changed TZ.
    tzset();
    // The QVERIFY and QCOMPARE macros return from the function when they fail, so the zone is put
    // back by a guard. A TZ that was not set is removed again rather than left as an empty value.
    const auto restoreZone = qScopeGuard([&] {
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        tzset();
    });
    const QString logPath = m_dir->path(QStringLiteral("traffic.csv"));
    TrafficLog log;
    QString why;
    QVERIFY2(log.open(logPath, &why), qPrintable(why));
    open(english());
    m_w->setTrafficLog(&log);
    const Controls &c = m_w->controls();
    QSignalSpy ended(&m_w->acquisition(), &Acquisition::pollEnded);
    c.Command_OK3->click();
    // The mode is changed while polling goes on, so the poll under way at a change may come out by
    // either mode. That is why the checks below compare tallies with the counters instead of
    // expecting fixed numbers.
    QTRY_VERIFY(ended.size() >= 2);
    m_sim->core().mode = Mode::Silent;
    QTRY_VERIFY(ended.size() >= 4);
    m_sim->core().mode = Mode::Exception;
    QTRY_VERIFY(ended.size() >= 6);
    // The second click stops the checking. The timer has to be at rest before the window closes,
    // so that no further request starts.
    c.Command_OK3->click();
    QTRY_VERIFY(!m_w->acquisition().checkTimer().isActive());
    m_w->close(); // ends the poll in progress, which is logged too
    const Counters counters = m_w->acquisition().counters();
    // The simulator's own count of requests is the independent measure for the window's counter.
    QCOMPARE(counters.requests, int(m_sim->requests().size()));

    const QList<QStringList> lines = csvLines(logPath);
    QVERIFY(!lines.isEmpty());
    // csvLines() has taken off the line end that kHeader includes, so it is put back for the
    // comparison.
    QCOMPARE(lines.first().join(QLatin1Char(',')) + QStringLiteral("\r\n"),
             QString::fromLatin1(TrafficLog::kHeader));
    // One line for each request besides the header, the poll that was cut short by closing
    // included.
    QCOMPARE(lines.size() - 1, counters.requests);
    QMap<QString, int> seen;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList &f = lines[i];
        // Checked before the fields are indexed, since an index past the end of a list is not
        // allowed.
        QCOMPARE(f.size(), 10);
        QVERIFY2(QDateTime::fromString(f[0], Qt::ISODateWithMs).isValid(), qPrintable(f[0]));
        // fromString() alone would accept a time without an offset, so the three digits of the
        // milliseconds and +08:00 are demanded by a pattern.
        QVERIFY2(f[0].contains(QRegularExpression(QStringLiteral("\\.\\d{3}\\+08:00$"))),
                 qPrintable(f[0]));
        // This catches an hour that does not fit its offset: UTC digits labelled +08:00 would be
        // eight hours away from now.
        QVERIFY(qAbs(QDateTime::fromString(f[0], Qt::ISODateWithMs)
                         .secsTo(QDateTime::currentDateTimeUtc())) < 120);
        QCOMPARE(f[1], QStringLiteral("1"));
        QCOMPARE(f[2], QStringLiteral("0x03"));
        QCOMPARE(f[3], QStringLiteral("01 03 00 00 00 08 44 0C"));
        // Outcomes are tallied by the log's own words and compared with the counters after the
        // loop.
        ++seen[f[5]];
        if (f[5] == QLatin1String("good")) {
            QVERIFY(f[4].startsWith(QStringLiteral("01 03 10 04 D2")));
            QVERIFY(f[6].toInt() >= 0 && !f[6].isEmpty());
            // The registers of the reply, scaled: 1234 gives 12.34, 150 gives 1.50, and 25 stays
            // as it is.
            QCOMPARE(f.mid(7), (QStringList{"12.34", "1.50", "25"}));
        } else if (f[5] == QLatin1String("no-reply")) {
            QCOMPARE(f[4], QString());
            // Without a reply the reply time is empty as well as the three values, rather than 0.
            QCOMPARE(f.mid(6), (QStringList{"", "", "", ""}));
        } else {
            QCOMPARE(f[5], QStringLiteral("exception-02"));
            QCOMPARE(f[4], QStringLiteral("01 83 02 C0 F1"));
            // The list starts at field 7, so the reply time of an exception, in field 6, is not
            // pinned down.
            QCOMPARE(f.mid(7), (QStringList{"", "", ""}));
        }
    }
    QCOMPARE(seen.value(QStringLiteral("good")), counters.outcomes.at(modbus::Cause::Good));
    QCOMPARE(seen.value(QStringLiteral("no-reply")), counters.outcomes.at(modbus::Cause::NoReply));
    QCOMPARE(seen.value(QStringLiteral("exception-02")),
             counters.outcomes.at(modbus::Cause::Exception));
    // The tallies could agree with the counters and still be empty; this makes sure that both
    // modes were really met.
    QVERIFY(seen.value(QStringLiteral("good")) >= 2 && seen.value(QStringLiteral("no-reply")) >= 2);

    const QString counted = countersText(counters, english().text);
    // The numbers come from the log, so the log, the counters and the text shown have to agree on
    // them.
    QVERIFY(counted.startsWith(QStringLiteral("Requests since Connect: %1; good %2, no reply %3, "
                                              "exception %4")
                                   .arg(counters.requests)
                                   .arg(seen.value(QStringLiteral("good")))
                                   .arg(seen.value(QStringLiteral("no-reply")))
                                   .arg(seen.value(QStringLiteral("exception-02")))));
    QVERIFY(counted.contains(QStringLiteral("\nLast good reply: ")));
    // The line printed on standard error at the end, in the log's words.
    QVERIFY(countersSummary(counters).startsWith(
        QStringLiteral("%1 requests: %2 good, %3 no-reply, %4 exception; last good reply 20")
            .arg(counters.requests)
            .arg(seen.value(QStringLiteral("good")))
            .arg(seen.value(QStringLiteral("no-reply")))
            .arg(seen.value(QStringLiteral("exception-02")))));
}

// reply_ms in the window's log: from the request's last byte to the reply's last byte,
// here two gaps after its first, in a reply sent in three pieces.
void TestDiagnosis::logReplyTime()
{
    const QString logPath = m_dir->path(QStringLiteral("traffic.csv"));
    TrafficLog log;
    QString why;
    QVERIFY2(log.open(logPath, &why), qPrintable(why));
    m_sim->core().mode = Mode::Pieces;
    // Three pieces have two gaps between them, so the last byte follows the first by at least 2 ×
    // 40 = 80 ms.
    m_sim->pieceGap = 40ms;
    open(english());
    m_w->setTrafficLog(&log);
    std::vector<Poll> polls;
    // The polls are kept in the order in which they end, which the loop below relies on to pair
    // them with the lines of the log.
    connect(&m_w->acquisition(), &Acquisition::pollEnded, this,
            [&](const Poll &p) { polls.push_back(p); });
    m_w->controls().Command_OK3->click();
    QTRY_VERIFY(polls.size() >= 2);
    // Stops the checking; the close that follows ends a poll still in progress, which adds one
    // more entry to both lists.
    m_w->controls().Command_OK3->click();
    m_w->close();
    const QList<QStringList> lines = csvLines(logPath);
    QCOMPARE(lines.size() - 1, int(polls.size()));
    QCOMPARE(lines[0][6], QStringLiteral("reply_ms"));
    for (size_t i = 0; i < polls.size(); ++i) {
        const QStringList &f = lines[int(i) + 1];
        if (f[5] != QLatin1String("good"))
            continue; // the poll the closing cut short
        QVERIFY(polls[i].lastByte && polls[i].firstByte);
        // The column has to hold the time of the last byte. With pieces 40 ms apart, the time of
        // the first byte would be a clearly different number.
        QCOMPARE(f[6], QString::number(*polls[i].lastByte));
        QVERIFY2(*polls[i].lastByte - *polls[i].firstByte >= 80, qPrintable(f.join(',')));
    }
    // Without this, a run in which no poll was good would skip every check in the loop and still
    // pass.
    QVERIFY(lines[1][5] == QLatin1String("good"));
}

void TestDiagnosis::logThatCannotBeOpened_data()
{
    // The scratch folder does not exist yet when the rows are made, so {dir} stands in both
    // columns until the test puts the path in.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such folder") << QStringList{"--log", "/nonexistent/folder/t.csv"}
                                    << "cannot open the log: /nonexistent/folder/t.csv";
    QTest::newRow("a folder") << QStringList{"--log", "/"} << "cannot open the log: /";
    // {dir}: a scratch folder holding a FIFO "fifo", the user's link "mine" to it, and a
    // sticky folder "tmp" with another user's link "theirs" to a file of root's.
    QTest::newRow("a FIFO") << QStringList{"--log", "{dir}/fifo"}
                            << "cannot open the log: {dir}/fifo: not a regular file";
    QTest::newRow("the user's link to a FIFO")
        << QStringList{"--log", "{dir}/mine"}
        << "cannot open the log: {dir}/mine: not a regular file";
    QTest::newRow("another user's link in a sticky folder")
        << QStringList{"--log", "{dir}/tmp/theirs"}
        << "cannot open the log: {dir}/tmp/theirs: a symbolic link of another user, not followed";
    QTest::newRow("no value") << QStringList{"--log"} << "Missing value after '--log'.";
    QTest::newRow("unknown option") << QStringList{"--logs", "x"} << "Unknown option 'logs'.";
}

void TestDiagnosis::logThatCannotBeOpened()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir scratch;
    const QString dir = scratch.path();
    const QString secret = dir + QStringLiteral("/secret");
    const QByteArray secretBytes("root's own\n");
    // The files are built for the rows that name {dir}; the others need none of them.
    if (arguments.join(QLatin1Char(' ')).contains(QStringLiteral("{dir}"))) {
        const QByteArray fifo = QFile::encodeName(dir + QStringLiteral("/fifo"));
        QCOMPARE(::mkfifo(fifo.constData(), 0666), 0);
        QVERIFY(QFile::link(dir + QStringLiteral("/fifo"), dir + QStringLiteral("/mine")));
        QFile f(secret);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(secretBytes), secretBytes.size());
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QByteArray sticky = QFile::encodeName(dir + QStringLiteral("/tmp"));
        QVERIFY(QDir().mkdir(dir + QStringLiteral("/tmp")));
        // mkdir() is subject to the umask, so the mode is set afterwards: writable for everyone,
        // with the sticky bit.
        QCOMPARE(::chmod(sticky.constData(), 01777), 0);
        const QByteArray theirs = sticky + "/theirs";
        QCOMPARE(::symlink(QFile::encodeName(secret).constData(), theirs.constData()), 0);
        if (message.contains(QStringLiteral("another user"))) {
            if (::geteuid() != 0)
                QSKIP("giving a link to another user needs root");
            // lchown() changes the owner of the link itself; chown() would follow it and change
            // the file it points to.
            QCOMPARE(::lchown(theirs.constData(), 65534, 65534), 0);
        }
        for (QString &a : arguments)
            a.replace(QStringLiteral("{dir}"), dir);
        message.replace(QStringLiteral("{dir}"), dir);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program has to start and fail without a screen, so the display is taken away and Qt's
    // offscreen platform is used.
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ORMEL_E), arguments);
    // The time limit also catches a program that hangs, as one can when it opens a FIFO that
    // nobody reads.
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // A log that cannot be opened and a wrong option end with the same status, 2.
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY(p.readAllStandardOutput().isEmpty());
    // Where the link's target was made, it must hold the same bytes as before: a header or a line
    // written through the link would show here.
    if (QFileInfo::exists(secret))
        QCOMPARE(fileBytes(secret), secretBytes);
}

// A second start with the same log: one header, the lines of both runs after it.
void TestDiagnosis::logAppendsOnSecondStart()
{
    const QString path = m_dir->path(QStringLiteral("traffic.csv"));
    // The bytes need not be a whole frame. The two polls just have to give different lines, and
    // the expected text is built from the same polls.
    const Poll first = pollWith(QByteArray::fromHex("0183023F"));
    const Poll second = pollWith({});
    // Each pass has a TrafficLog of its own, destroyed at the end of the pass, so the second one
    // opens a file that already holds a header and a line.
    for (const Poll *p : {&first, &second}) {
        TrafficLog log;
        QString why;
        QVERIFY2(log.open(path, &why), qPrintable(why));
        QVERIFY(log.write(*p));
    }
    QCOMPARE(fileBytes(path), QByteArray(TrafficLog::kHeader) + TrafficLog::line(first).toUtf8() +
                                  TrafficLog::line(second).toUtf8());
    // A file of the user's with no header gets none put in.
    const QString other = m_dir->path(QStringLiteral("mine.csv"));
    QFile f(other);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("my notes\r\n");
    // Closed so that the text is on disk before the log opens the same file.
    f.close();
    TrafficLog log;
    QString why;
    QVERIFY2(log.open(other, &why), qPrintable(why));
    QVERIFY(log.write(first));
    QCOMPARE(fileBytes(other), QByteArray("my notes\r\n") + TrafficLog::line(first).toUtf8());
}

// A full disk: the system's reason once, the lines lost counted, and a word when writing
// works again; no part of a line is left behind.
void TestDiagnosis::logWriteFailures()
{
    const QString path = m_dir->path(QStringLiteral("traffic.csv"));
    // The reports, like the disk state, are declared outside the inner block because the log still
    // uses its reporter while it is being destroyed.
    QStringList reports;
    enum class Disk { Room, Full, HalfThenFull } disk = Disk::Room;
    // Mirrors what the file should hold at any moment: the header, then a line for each write that
    // succeeded.
    QByteArray written = TrafficLog::kHeader;
    {
        TrafficLog log;
        log.setReporter([&](const QString &m) { reports << m; });
        // Stands in for the system's write and can fail as a full disk does, with -1 and ENOSPC.
        log.setWriter([&](int fd, const void *bytes, size_t size) -> ssize_t {
            if (disk == Disk::Full) {
                errno = ENOSPC;
                return -1;
            }
            // Writes half of the bytes and turns the disk full, so the attempt to write the rest
            // fails with part of a line already in the file.
            if (disk == Disk::HalfThenFull) {
                disk = Disk::Full;
                size /= 2;
            }
            return ::write(fd, bytes, size);
        });
        QString why;
        QVERIFY2(log.open(path, &why), qPrintable(why));
        const Poll p = pollWith(QByteArray::fromHex("0183023F"));
        const QByteArray line = TrafficLog::line(p).toUtf8();
        QVERIFY(log.write(p));
        written += line;
        disk = Disk::Full;
        QVERIFY(!log.write(p));
        QVERIFY(!log.write(p));
        disk = Disk::HalfThenFull;
        QVERIFY(!log.write(p));
        // The half line has been taken out again, so the file still ends with the last complete
        // line.
        QCOMPARE(fileBytes(path), written);
        // Three writes have failed by now, but the reason was reported once.
        QCOMPARE(reports, QStringList{path + QStringLiteral(": cannot write: No space left on "
                                                            "device; lines are lost until writing "
                                                            "works again")});
        disk = Disk::Room;
        QVERIFY(log.write(p));
        QVERIFY(log.write(p));
        written += line + line;
        QCOMPARE(fileBytes(path), written);
        QCOMPARE(reports.size(), 2);
        // Two lines were lost on the full disk and one was cut in half, which makes three. The
        // second successful write adds no further report.
        QCOMPARE(reports.last(), path + QStringLiteral(": writing again; 3 lines lost"));
        disk = Disk::Full;
        QVERIFY(!log.write(p));
        // After writing has worked again, a new failure counts as new and is reported afresh.
        QCOMPARE(reports.size(), 3);
    }
    // What is still lost when the program ends is told too.
    QCOMPARE(reports.size(), 4);
    QCOMPARE(reports.last(), path + QStringLiteral(": 1 line lost"));
    QCOMPARE(fileBytes(path), written);
}

void TestDiagnosis::logRemovedWhileRunning()
{
    const QString path = m_dir->path(QStringLiteral("traffic.csv"));
    QStringList reports;
    TrafficLog log;
    log.setReporter([&](const QString &m) { reports << m; });
    QString why;
    QVERIFY2(log.open(path, &why), qPrintable(why));
    const Poll p = pollWith({});
    QVERIFY(log.write(p));
    QVERIFY(reports.isEmpty());
    // On Unix the name goes while the open log keeps its descriptor, so writing can go on without
    // an error from the system.
    QVERIFY(QFile::remove(path));
    log.write(p);
    log.write(p);
    // Two lines are written after the removal, but it is reported once.
    QCOMPARE(reports, QStringList{path + QStringLiteral(": the file was removed; the lines "
                                                        "written to it from now on are lost")});
}

void TestDiagnosis::logReceivedColumnBounded_data()
{
    QTest::addColumn<int>("received");
    QTest::addColumn<QString>("tail"); // after the hex of the bytes shown
    QTest::newRow("1024 bytes, all shown") << 1024 << "";
    QTest::newRow("1025 bytes") << 1025 << " (+1 more byte)";
    QTest::newRow("1026 bytes") << 1026 << " (+2 more bytes)";
    // The column shows the first 1024 bytes, and 6000 - 1024 leaves 4976 to be counted.
    QTest::newRow("a flood of 6000") << 6000 << " (+4976 more bytes)";
}

void TestDiagnosis::logReceivedColumnBounded()
{
    QFETCH(int, received);
    QFETCH(QString, tail);
    QByteArray reply(received, '\0');
    for (int i = 0; i < received; ++i)
        reply[i] = char(i * 7);
    // The values run through all 256 byte values before they repeat, since 7 has no factor in
    // common with 256; a byte left out or out of place would therefore change the hex text.
    const QStringList fields = TrafficLog::line(pollWith(reply)).split(QLatin1Char(','));
    QCOMPARE(fields.size(), 10);
    // The spaces at the ends of the hex text are trimmed, because the tail brings its own leading
    // space.
    QCOMPARE(fields[4], modbus::hexText(reply.left(1024)).trimmed() + tail);
}

QTEST_MAIN(TestDiagnosis)
#include "tst_diagnosis.moc"
