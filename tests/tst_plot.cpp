// corvane plot: the log reader, the decimation, the charts and their pictures, on a log
// that `corvane read --csv` made of the simulated module.
#include "acquisition/diagnosis.h"
#include "acquisition/trafficlog.h"
#include "plot/decimation.h"
#include "plot/follower.h"
#include "plot/logfile.h"
#include "plot/logreader.h"
#include "plot/picture.h"
#include "plot/plotwidget.h"
#include "plot/timeticks.h"
#include "sim/simulatedmodule.h"

#include <QAccessible>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimeZone>
#include <QValueAxis>
#include <QXmlStreamReader>
#include <algorithm>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace corvane;
using namespace corvane::plot;
using modbus::Cause;

namespace {

// CORVANE_CLI must expand to a string literal, since QStringLiteral takes nothing else. The tests
// start the program at this path as a child process, so they see its exit status, its error output
// and the files it leaves.
const QString kProgram = QStringLiteral(CORVANE_CLI);
// Size of the pictures in pixels, and of the widget once writePicture has laid it out. The pixel
// tests depend on the two being equal: a point from plotArea() is used directly as a pixel of
// m_picture. malformedLogExitsTwo also expects 1200x800 from the program when no --size is given.
const QSize kSize(1200, 800);
constexpr int kIntervalMs = 200;
// Fifteen poll intervals, so that this pause stands out from the ordinary 200 ms between polls and
// is the one stretch the charts show as the device being away.
constexpr int kAwayMs = 3000;

// The simulator's stretches: its mode, the polls in it, and then how long it is away.
struct Stretch {
    sim::Mode mode;
    int polls;
    int awayAfterMs;
    // The word expected in the log's sixth column for each poll of the stretch;
    // readsTheSimulatorLog compares it literally.
    const char *outcome;
};
// The polls are numbered through all stretches: 0-5 good, 6-9 no reply, 10-14 good, 15-17 crc,
// 18-20 exception, 21-26 good, 27 in all, with the pause between 14 and 15. Those indices are
// written out in readsTheSimulatorLog, gaps_data and hover_data, and the counts 4, 3, 3 and 1 in
// svg_data and stripRowsAreNamed_data, so a change here has to be carried there.
const Stretch kPlan[] = {
    {sim::Mode::Normal, 6, 0, "good"},
    {sim::Mode::Silent, 4, 0, "no-reply"},
    {sim::Mode::Normal, 5, kAwayMs, "good"},
    {sim::Mode::BadCrc, 3, 0, "crc"},
    {sim::Mode::Exception, 3, 0, "exception-02"},
    {sim::Mode::Normal, 6, 0, "good"},
};

// A line of the log as the test reads it, with Qt's own date parser.
struct LogLine {
    qint64 ms;
    QString outcome;
    // The NaN keeps an empty field apart from a reading of 0. It compares unequal to everything,
    // so tests ask std::isnan before they compare.
    double voltage; // NaN when empty
};

// Starts at row 1 to leave out the header. Fields are split at plain commas and taken by position:
// 0 is the time, 5 the outcome, 7 the voltage. A row with fewer than eight fields would index past
// the end, so this suits only complete logs such as the one initTestCase makes.
QList<LogLine> readLines(const QByteArray &csv)
{
    QList<LogLine> lines;
    const QList<QByteArray> rows = csv.split('\n');
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QByteArray row = rows[i].trimmed();
        // Splitting at line breaks leaves an empty piece after the last one, which has no fields
        // to index.
        if (row.isEmpty())
            continue;
        const QList<QByteArray> f = row.split(',');
        const QDateTime t = QDateTime::fromString(QString::fromLatin1(f[0]), Qt::ISODateWithMs);
        lines.append({t.toMSecsSinceEpoch(), QString::fromLatin1(f[5]),
                      f[7].isEmpty() ? qQNaN() : f[7].toDouble()});
    }
    return lines;
}

// The tolerance holds for each channel by itself: with 24, a red of 200 matches 224 but not 225.
// It leaves room for the blending at the edge of a drawn mark.
bool near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A colour like c within a pixel of (x, y).
bool colourAround(const QImage &image, double x, double y, QColor c)
{
    // Looks at nine pixels, the truncated position and its neighbours: x = 10.9 looks at columns 9
    // to 11. The point should lie at least a pixel inside the image, since pixelColor has no valid
    // colour to give outside it.
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (near(image.pixelColor(int(x) + dx, int(y) + dy), c))
                return true;
        }
    }
    return false;
}

// A dark pixel (a line, not the grid or the background) in the plot area's column at x.
bool lineInColumn(const QImage &image, const QRectF &area, double x)
{
    // The first two rows and the last ones of the area are left out, so that a frame drawn along
    // its edge does not count as a line.
    for (int y = int(area.top()) + 2; y < int(area.bottom()) - 1; ++y) {
        const QColor c = image.pixelColor(int(std::lround(x)), y);
        // The three channels add up to 765 for white. A light grey of 200 each gives 600 and is
        // passed over, while a saturated blue gives 255 and counts as a line.
        if (c.red() + c.green() + c.blue() < 400)
            return true;
    }
    return false;
}

// Makes one whole line of ten fields, ended by CR LF. Only the time, the outcome and the voltage
// vary; reply_ms and the received bytes stay empty, and the last two readings are 1.50 and 25 even
// on a line with a bad outcome. The three values are put in by one arg call, so a percent sign
// within one is not taken for a place to fill.
QByteArray logLine(const QString &time, const char *outcome, const char *voltage)
{
    return QStringLiteral("%1,1,0x03,01 03 00 00 00 08 44 0C,,%2,,%3,1.50,25\r\n")
        .arg(time, QLatin1String(outcome), QLatin1String(voltage))
        .toLatin1();
}

// Its last two bytes are CR LF, which other tests rely on: chopped(2) gives the line without its
// break, chopped(1) leaves it ended by CR alone. Its size also enters the byte counts expected of
// over-long lines.
const QByteArray kGood = logLine("2026-12-25T10:15:02.123Z", "good", "230.00");

// The header, a good line, size bytes in all of a hole without a line break (NULs, taking
// no room on the disk), and another good line.
bool writeSparse(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The size given counts from the start of the file, so the unbroken third line is size less
    // the header and this good line. The tests work out the length they expect in the message the
    // same way.
    f.write(TrafficLog::kHeader + kGood);
    return f.resize(size) && f.seek(size) && f.write("\n" + kGood) > 0;
}

// The highest resident size the process has had so far, in kilobytes on Linux. It does not go down
// when memory is freed, so the difference of two calls shows only what went beyond every earlier
// peak.
qint64 peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Feeds a whole log in pieces of the given size.
void feedAll(LogReader &r, QByteArrayView log, qsizetype piece)
{
    // The last piece is cut to what is left, since sliced may not reach past the end. An empty log
    // feeds nothing and goes straight to finish.
    for (qsizetype at = 0; at < log.size(); at += piece)
        r.feed(log.sliced(at, std::min<qsizetype>(piece, log.size() - at)));
    // Tells the reader that no more comes, so that a last line without a break is taken as it
    // stands instead of being waited for.
    r.finish();
}

// Should a FIFO's open wait for a writer, one comes at last, so that the test fails on what
// it asserts instead of hanging.
class FifoWriterAtLast
{
public:
    // The thread holds its own copy of the encoded name, as the path given may be gone before it
    // is used. It waits up to 20 seconds for the destructor's signal, and on each time-out tries
    // to be the writer a blocked open is waiting for, then waits again.
    explicit FifoWriterAtLast(const QString &path)
        : m_thread([this, name = QFile::encodeName(path)] {
              while (!m_done.tryAcquire(1, 20000)) {
                  // With O_NONBLOCK, opening a FIFO for writing fails at once when no reader is
                  // there, so this thread cannot get stuck itself. Where a reader is blocked in
                  // its open, this lets it go on, and closing right away gives it the end of the
                  // file.
                  const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0)
                      ::close(fd);
              }
          })
    {}
    ~FifoWriterAtLast()
    {
        // The release has to come before the join: it ends the thread's wait at once, where a join
        // alone would wait for ever. The join in turn is needed because destroying a std::thread
        // that is still joinable ends the program.
        m_done.release();
        m_thread.join();
    }

private:
    // Has to stay above m_thread. Members are made in the order they are declared, and the thread
    // uses this semaphore as soon as it starts.
    QSemaphore m_done;
    std::thread m_thread;
};

// A poll a minute from 2026-12-25 20:40 to 2026-12-27 02:40 on this machine's clock, over
// its midnights; a bad one of each of the causes given, in turn, every 97 minutes.
QByteArray dayOverMidnight(const QStringList &bad = {"no-reply", "crc"})
{
    // The start is set on the local clock and turned into an instant, so the midnights fall inside
    // the log whatever zone the machine is in. The lines themselves carry UTC times.
    const qint64 from = QDateTime(QDate(2026, 12, 25), QTime(20, 40), QTimeZone::systemTimeZone())
                            .toMSecsSinceEpoch();
    QByteArray log = TrafficLog::kHeader;
    // Both ends count: 1801 polls, the last one 30 hours after the first.
    for (int minute = 0; minute <= 30 * 60; ++minute) {
        const QString time = QDateTime::fromMSecsSinceEpoch(from + minute * 60000, QTimeZone::utc())
                                 .toString(Qt::ISODateWithMs);
        // Bad polls are at minutes 5, 102, 199 and so on to 1751, 19 of them, and minute / 97
        // numbers them 0 to 18 to take the causes in turn. Two causes get 10 and 9 polls. Twelve
        // causes get two each for the first seven and one each for the other five, which are the
        // counts stripRowsAreNamed_data expects.
        const QString outcome = minute % 97 == 5 ? bad[(minute / 97) % bad.size()] : "good";
        log += logLine(time, qPrintable(outcome), outcome == u"good" ? "230.00" : "");
    }
    return log;
}

// What the SVG says, its runs of text joined, without spaces.
QString svgText(const QString &path)
{
    // An unreadable file gives an empty string, so that a caller's search for a text in it fails
    // and shows what was there.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&f);
    QString all;
    // atEnd is also true after an XML error, so a broken file ends the loop too and gives the text
    // up to the break.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::Characters && !xml.isWhitespace())
            all += xml.text().toString();
    }
    // Callers must write what they look for without spaces too, as in "CRCerror". A text split
    // into runs can then be found whatever spacing the runs had.
    return all.remove(QLatin1Char(' '));
}

// A visible text of the chart's scene, whole: an axis leaves a text out, or ends it in
// "...", where it has no room.
QGraphicsTextItem *shownText(QChart *chart, const QString &text)
{
    // The comparison is with the full text, so a label cut short to "..." is not found. The item
    // still belongs to the scene and is good only as long as the chart is; null means that no such
    // text is visible.
    for (QGraphicsItem *item : chart->scene()->items()) {
        auto *t = dynamic_cast<QGraphicsTextItem *>(item);
        if (t && t->isVisible() && t->toPlainText() == text)
            return t;
    }
    return nullptr;
}

LoggedPoll poll(qint64 ms, Cause cause, float voltage = 230)
{
    // Only a good poll is given a voltage. For a bad one the readings stay as LoggedPoll sets them
    // up, so the caller's voltage is ignored.
    LoggedPoll p;
    p.ms = ms;
    p.cause = cause;
    if (cause == Cause::Good)
        p.voltage = voltage;
    return p;
}

} // namespace

// Qt Test runs initTestCase first and then the slots in the order they are declared. The log, its
// lines, the widget and its picture are made once there and shared by the later tests. m_picture
// is not drawn again, so a test that moves m_plot's view must put it back, or times would no
// longer map to the picture's pixels.
class TestPlot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // The place in this list matters: peakKb can show growth only above the peak already reached,
    // so a test that takes much memory before this one could hide a reader that keeps the long
    // line.
    void aLineWithoutEndKeepsMemoryBounded_data();
    void aLineWithoutEndKeepsMemoryBounded();
    void readsTheSimulatorLog();
    void times_data();
    void times();
    void malformedLines_data();
    void malformedLines();
    void malformedLogExitsTwo();
    void lineEnds_data();
    void lineEnds();
    void longLines_data();
    void longLines();
    void earlierPollsTakeTheirPlace_data();
    void earlierPollsTakeTheirPlace();
    void refusedLogs_data();
    void refusedLogs();
    void windowTellsOfUnreadableLines_data();
    void windowTellsOfUnreadableLines();
    void lineBreaks_data();
    void lineBreaks();
    void everyBadPollKeepsAMark();
    void marks_data();
    void marks();
    void gaps_data();
    void gaps();
    void axisRange();
    void chartsShareTheTimeAxis();
    void zoomAndPan_data();
    void zoomAndPan();
    void hover_data();
    void hover();
    void follow_data();
    void follow();
    void followALogReplacedByAFifo();
    void svg_data();
    void svg();
    void roundTicks_data();
    void roundTicks();
    void windowTicksAreRound_data();
    void windowTicksAreRound();
    void stripRowsAreNamed_data();
    void stripRowsAreNamed();
    void headingNamesTheLog_data();
    void headingNamesTheLog();
    void pictureNamesTheLogTheRowsAndTheTimes_data();
    void pictureNamesTheLogTheRowsAndTheTimes();
    void pictureSaysNothingElse_data();
    void pictureSaysNothingElse();
    void options_data();
    void options();

private:
    // Not a slot, so Qt Test does not run it as a test. It needs m_log filled. A failed check in
    // here returns from this method only, which is why initTestCase calls it as its last step.
    void drawPicture();

    // Holds the logs and pictures the tests write, and removes them with itself. Tests share it,
    // so two that use the same file name would overwrite each other's file.
    QTemporaryDir m_dir;
    QString m_logPath;
    // Entry i is the same poll as m_log.reader.polls()[i], which readsTheSimulatorLog checks one
    // by one; the picture tests then take their times from here.
    QList<LogLine> m_lines;
    // Declared before m_plot because the widget goes on reading this reader. Members are destroyed
    // in reverse order, so the widget goes first.
    LogFile m_log;
    std::unique_ptr<PlotWidget> m_plot;
    // The whole log as drawn by drawPicture, one pixel for one unit of the widget's coordinates.
    QImage m_picture;
};

// The log: `corvane read --csv` against the simulated module, stretch by stretch.
void TestPlot::initTestCase()
{
    QVERIFY(m_dir.isValid());
    sim::SimulatedModule module;
    QVERIFY(module.isValid());
    QByteArray csv;
    for (const Stretch &s : kPlan) {
        // The mode is set before the program starts, so every poll of the stretch meets the same
        // behaviour of the module.
        module.core().mode = s.mode;
        QProcess read;
        // The spy is in place before the start, so the end of a quick run cannot slip by. Its wait
        // keeps this thread's event loop running while the program polls.
        QSignalSpy finished(&read, &QProcess::finished);
        read.start(kProgram,
                   {"read", "--port", module.device(), "--csv", "--count", QString::number(s.polls),
                    "--interval", QString::number(kIntervalMs)});
        QVERIFY(finished.wait(20000));
        const QByteArray out = read.readAllStandardOutput();
        // Every run writes its own header. The first run's is kept, and from the others everything
        // up to the first line break is cut off, so that the joined log reads as one.
        csv += csv.isEmpty() ? out : out.mid(out.indexOf('\n') + 1);
        if (s.awayAfterMs > 0)
            QTest::qWait(s.awayAfterMs); // the device is away meanwhile: no polls
    }
    m_logPath = m_dir.filePath(QStringLiteral("soak.csv"));
    QFile f(m_logPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(csv);
    // Closed before readLogFile opens the file by its name, as the end of the log could otherwise
    // still sit in this object's buffer.
    f.close();
    m_lines = readLines(csv);
    int expected = 0;
    for (const Stretch &s : kPlan)
        expected += s.polls;
    // The sum over the plan, 27. A poll too many or too few would shift all later indices, so the
    // run stops here instead of failing in test after test.
    QCOMPARE(m_lines.size(), expected);
    m_log = readLogFile(m_logPath);
    QVERIFY(m_log.error.isEmpty());
    drawPicture();
}

void TestPlot::drawPicture()
{
    // A new widget starts with the whole log in view, which is the view the picture shows and the
    // pixel tests count on.
    m_plot = std::make_unique<PlotWidget>(m_log.reader, Language::English);
    const QString png = m_dir.filePath(QStringLiteral("soak.png"));
    QString error;
    // Writing the picture also gives the widget its size and lays out its charts. plotArea() fits
    // the picture only after this call.
    QVERIFY2(writePicture(*m_plot, png, kSize, &error), qPrintable(error));
    QVERIFY(m_picture.load(png));
    QCOMPARE(m_picture.size(), kSize);
}

void TestPlot::aLineWithoutEndKeepsMemoryBounded_data()
{
    QTest::addColumn<bool>("follow");
    QTest::newRow("read") << false;
    QTest::newRow("followed") << true;
}

// Runs first, before the other tests raise the process's peak: a file of 256 MB without a
// line break is read a bounded piece at a time, its one line neither kept nor read.
void TestPlot::aLineWithoutEndKeepsMemoryBounded()
{
    QFETCH(bool, follow);
    // Hides the picture size of the same name. The shift gives 268435456, which still fits an int
    // before it is widened.
    constexpr qint64 kSize = 256 << 20;
    const QString path = m_dir.filePath(QStringLiteral("sparse-256.csv"));
    QVERIFY(writeSparse(path, kSize));
    // Taken after the file is written, so that the cost of making it is not counted as the
    // reader's.
    const qint64 before = peakKb();
    LogFile log;
    // Made in both rows but started only in the followed one. It fills log.reader in place, so the
    // checks below look at the same object either way.
    LogFollower follower(path, log.reader);
    if (follow)
        QVERIFY(follower.start(&log.error));
    else
        log = readLogFile(path);
    const qint64 grown = peakKb() - before;
    QVERIFY2(log.error.isEmpty(), qPrintable(log.error));
    // The limit of 100 MB is well under the 256 MB of the file: keeping the long line whole would
    // go over it, while pieces and buffers of ordinary size stay far below.
    QVERIFY2(grown < 100 * 1024, qPrintable(QStringLiteral("peak grew by %1 kB").arg(grown)));
    QCOMPARE(log.reader.unreadable(), 1);
    QCOMPARE(log.reader.problems().front().line, 3);
    // The length reported leaves out what comes before the line, the header and the first good
    // line, and also its own line break.
    QCOMPARE(log.reader.problems().front().what,
             QStringLiteral("%1 bytes, longer than a line of the log can be (64 KiB)")
                 .arg(kSize - (qint64(qstrlen(TrafficLog::kHeader)) + kGood.size())));
    QCOMPARE(log.reader.polls().size(), size_t(2));
    QCOMPARE(log.reader.polls().back().line, 4);
    QCOMPARE(log.reader.lines(), 4);
}

void TestPlot::readsTheSimulatorLog()
{
    const std::vector<LoggedPoll> &polls = m_log.reader.polls();
    QCOMPARE(m_log.reader.unreadable(), 0);
    QCOMPARE(qsizetype(polls.size()), m_lines.size());
    // Runs on through all stretches, while k counts within one, so that it indexes the polls of
    // the whole log.
    int i = 0;
    for (const Stretch &s : kPlan) {
        for (int k = 0; k < s.polls; ++k, ++i) {
            QCOMPARE(m_lines[i].outcome, QLatin1String(s.outcome));
            QCOMPARE(polls[size_t(i)].ms, m_lines[i].ms);
            QCOMPARE(polls[size_t(i)].good(), s.mode == sim::Mode::Normal);
            // The reader keeps the voltage as a float and the test's own parser gives a double, so
            // the double is narrowed before the two are compared. For other modes the reader must
            // give NaN and not 0, which would be drawn as a reading.
            if (s.mode == sim::Mode::Normal)
                QCOMPARE(polls[size_t(i)].voltage, float(m_lines[i].voltage));
            else
                QVERIFY(std::isnan(polls[size_t(i)].voltage));
        }
    }
    // The first poll of each bad stretch: 6 after the first six good ones, 15 = 6 + 4 + 5, and 18
    // = 15 + 3. The code 2 below comes from the word exception-02.
    QCOMPARE(polls[6].cause, Cause::NoReply);
    QCOMPARE(polls[15].cause, Cause::BadCrc);
    QCOMPARE(polls[18].cause, Cause::Exception);
    QCOMPARE(int(polls[18].exception), 2);
}

void TestPlot::times_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms");    // since 1970 UTC
    const qint64 base = 1798193702123; // 2026-12-25T10:15:02.123Z
    QTest::newRow("Z") << "2026-12-25T10:15:02.123Z" << base;
    // Each row with an offset is the same instant written on another clock: 11:15 less one hour is
    // 10:15 UTC, and in the next row 05:45 plus four and a half hours is 10:15 as well.
    QTest::newRow("east of UTC") << "2026-12-25T11:15:02.123+01:00" << base;
    QTest::newRow("west, no colon") << "2026-12-25T05:45:02.123-0430" << base;
    QTest::newRow("no milliseconds") << "2026-12-25T10:15:02Z" << base - 123;
    // One decimal means tenths, so .1 is 100 ms, which is 23 ms before the 123 ms of the base.
    // Read as a plain count it would be 1 ms.
    QTest::newRow("one decimal") << "2026-12-25T10:15:02.1Z" << base - 23;
    QTest::newRow("leap day") << "2028-02-29T00:00:00.000Z" << qint64(1835395200000);
}

void TestPlot::times()
{
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    // First checks the expected number itself against Qt's parser, so that a slip in the table is
    // not blamed on the reader.
    QCOMPARE(QDateTime::fromString(text, Qt::ISODateWithMs).toMSecsSinceEpoch(), ms);
    LogReader r;
    // No header and no finish here: the reader takes a first line that is already a poll, and the
    // line's own break is enough for it to be read.
    r.feed(logLine(text, "good", "230.00"));
    QCOMPARE(r.unreadable(), 0);
    QCOMPARE(r.polls().size(), size_t(1));
    QCOMPARE(r.polls().front().ms, ms);
}

void TestPlot::malformedLines_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QList<qint64>>("lines");
    QTest::addColumn<QStringList>("what");
    const QByteArray header = TrafficLog::kHeader;
    const QByteArray good = logLine("2026-12-25T10:15:02.123Z", "good", "230.00");
    QTest::newRow("sound") << header + good + good << QList<qint64>{} << QStringList{};
    QTest::newRow("fields") << header + good + "2026-12-25T10:15:02.123Z,1,0x03\r\n" + good
                            << QList<qint64>{3} << QStringList{"3 fields, not 10"};
    QTest::newRow("time") << header + good + logLine("2026-13-25T10:15:02.123Z", "good", "1")
                          << QList<qint64>{3} << QStringList{"the time '2026-13-25"};
    QTest::newRow("outcome") << header + logLine("2026-12-25T10:15:02.123Z", "fine", "1") + good
                             << QList<qint64>{2} << QStringList{"the outcome 'fine'"};
    QTest::newRow("exception code")
        << header + logLine("2026-12-25T10:15:02.123Z", "exception-0Z", "") << QList<qint64>{2}
        << QStringList{"the outcome 'exception-0Z'"};
    QTest::newRow("voltage") << header + good + good +
                                    logLine("2026-12-25T10:15:03Z", "good", "23O.5")
                             << QList<qint64>{4} << QStringList{"the voltage '23O.5'"};
    QTest::newRow("reply_ms") << header +
                                     QByteArray(
                                         "2026-12-25T10:15:02.123Z,1,0x03,01 03 00 00 00 08 44 0C,,"
                                         "no-reply,soon,,,\r\n")
                              << QList<qint64>{2}
                              << QStringList{"reply_ms 'soon' is not a whole number"};
    QTest::newRow("received bytes")
        << header + QByteArray("2026-12-25T10:15:02.123Z,1,0x03,01 03 00 00 00 08 44 0C,01 0G,"
                               "crc,,,,\r\n")
        << QList<qint64>{2} << QStringList{"received bytes '01 0G'"};
    // The last line is cut after 30 bytes, which leaves the time, the 1 and "0x0", so three
    // fields. It has no line break and is reported only because finish is called.
    QTest::newRow("two, and a cut last line")
        << header + good + "nonsense\r\n" + good + good + good.left(30) << QList<qint64>{3, 6}
        << QStringList{"1 fields", "3 fields"};
    QTest::newRow("bare exception, reply_ms of two digits")
        << header +
               QByteArray("2026-12-25T10:15:02.123Z,1,0x03,01 03 00 00 00 08 44 0C,,"
                          "exception,12,,,\r\n") +
               good
        << QList<qint64>{2} << QStringList{"the outcome 'exception' is not one of the log's words"};
    // The tilde holds the place of the NUL until the line is built, as text from a C string would
    // end at a real one. In the message the byte must show as \x00, so that the text after it is
    // not lost.
    QTest::newRow("a NUL in a field")
        << header + logLine("2026-12-25T10:15:02~Z", "good", "1").replace('~', '\0') + good
        << QList<qint64>{2} << QStringList{"the time '2026-12-25T10:15:02\\x00Z'"};
    // 1e300 is a valid double but lies beyond the largest float, about 3.4e38. Narrowed without a
    // check it would not be a usable reading.
    QTest::newRow("a reading beyond a float")
        << header + logLine("2026-12-25T10:15:02.123Z", "good", "1e300") + good << QList<qint64>{2}
        << QStringList{"the voltage '1e300' is not a number"};
    QTest::newRow("a reading beyond the module's registers")
        << header + good + logLine("2026-12-25T10:15:02.123Z", "good", "-1000000.01")
        << QList<qint64>{3} << QStringList{"the voltage '-1000000.01' is not a number"};
    // The limit itself is still accepted; the row before goes over it by a hundredth and is
    // refused.
    QTest::newRow("the largest reading")
        << header + good + logLine("2026-12-25T10:15:02.123Z", "good", "-1000000")
        << QList<qint64>{} << QStringList{};
    QTest::newRow("a repeated header is no problem")
        << header + good + header + good << QList<qint64>{} << QStringList{};
}

void TestPlot::malformedLines()
{
    QFETCH(QByteArray, log);
    QFETCH(QList<qint64>, lines);
    QFETCH(QStringList, what);
    // Fed in pieces of every size, as a follower reads it.
    for (int piece : {1, 7, 1 << 20}) {
        LogReader r;
        // Pieces of one byte put every break, field and number across a boundary, while the
        // largest piece takes the log in one go. The problems found must be the same.
        for (qsizetype at = 0; at < log.size(); at += piece)
            r.feed(QByteArrayView(log).sliced(at, std::min<qsizetype>(piece, log.size() - at)));
        r.finish();
        QList<qint64> seen;
        for (const LogProblem &p : r.problems())
            seen << p.line;
        QCOMPARE(seen, lines);
        // Checked before the texts are compared, since the loop below indexes problems() by the
        // expected list and must not run past its end.
        QCOMPARE(r.unreadable(), lines.size());
        for (int k = 0; k < what.size(); ++k)
            QVERIFY2(r.problems()[size_t(k)].what.contains(what[k]),
                     qPrintable(r.problems()[size_t(k)].what));
        // Counts the breaks and adds one for a last line without a break. In the row with the cut
        // line that is 5 + 1 = 6, the same number its problem carries.
        QCOMPARE(r.lines(), qint64(log.count('\n') + (log.endsWith('\n') ? 0 : 1)));
    }
}

void TestPlot::malformedLogExitsTwo()
{
    const QString bad = m_dir.filePath(QStringLiteral("bad.csv"));
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray log = TrafficLog::kHeader;
    for (int i = 0; i < 14; ++i)
        log += i % 4 == 1 ? QByteArray("garbage,line\r\n")
                          : logLine("2026-12-25T10:15:02.123Z", "good", "230.00");
    f.write(log);
    f.close();
    const QString png = m_dir.filePath(QStringLiteral("bad.png"));
    QProcess p;
    p.start(kProgram, {"plot", bad, "--output", png});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("4 lines cannot be read")), qPrintable(err));
    for (int line : {3, 7, 11, 15})
        QVERIFY2(err.contains(QStringLiteral("line %1: 2 fields, not 10").arg(line)),
                 qPrintable(err));
    // One unreadable line is enough to refuse the picture, even though ten good polls were read.
    QVERIFY(!QFile::exists(png));

    p.start(kProgram, {"plot", m_dir.filePath(QStringLiteral("none.csv")), "--output", png});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("none.csv: ")));

    // The sound log goes to the same output name, which shows that the name could be written to
    // and that the refusals above came from the logs.
    p.start(kProgram, {"plot", m_logPath, "--output", png});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    QImage written;
    QVERIFY(written.load(png));
    QCOMPARE(written.size(), QSize(1200, 800));
}

void TestPlot::lineEnds_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<int>("polls");
    QTest::addColumn<qint64>("lines");
    QByteArray lf = TrafficLog::kHeader + kGood + kGood + kGood;
    lf.replace("\r\n", "\n");
    // Two thousand polls without a single LF. A reader that looks for LF alone would see one very
    // long line here.
    QByteArray cr = TrafficLog::kHeader;
    for (int i = 0; i < 2000; ++i)
        cr += kGood;
    cr.replace("\r\n", "\r");
    // The second break makes an empty line. It counts as a line but is neither a poll nor a
    // problem: header, poll, empty, poll are four lines with two polls.
    QByteArray crcr = TrafficLog::kHeader + kGood + "\r\n" + kGood;
    crcr.replace("\r\n", "\r");
    QTest::newRow("LF") << lf << 3 << qint64(4);
    QTest::newRow("CR LF") << TrafficLog::kHeader + kGood + kGood + kGood << 3 << qint64(4);
    QTest::newRow("CR alone, 2001 lines") << cr << 2000 << qint64(2001);
    QTest::newRow("CR alone, an empty line") << crcr << 2 << qint64(4);
    // The first poll ends in CR, the second in CR too because chopped(1) takes off only the LF,
    // the third in CR LF, and the fourth has no break at all. With the header that makes five
    // lines and four polls.
    QTest::newRow("mixed") << TrafficLog::kHeader + kGood.chopped(2) + "\r" + kGood.chopped(1) +
                                  kGood + kGood.chopped(2)
                           << 4 << qint64(5);
}

// A line ends in LF, CR LF or CR alone, also where a piece ends between CR and LF.
void TestPlot::lineEnds()
{
    QFETCH(QByteArray, log);
    QFETCH(int, polls);
    QFETCH(qint64, lines);
    // Pieces of one byte put the CR and the LF of every pair into different pieces, so the reader
    // has to remember the CR and must not count the LF as another, empty line.
    for (int piece : {1, 2, 7, 1 << 20}) {
        LogReader r;
        feedAll(r, log, piece);
        QVERIFY2(r.unreadable() == 0,
                 qPrintable(r.problems().empty() ? QString() : r.problems().front().what));
        QCOMPARE(r.polls().size(), size_t(polls));
        QCOMPARE(r.lines(), lines);
        // In every row the last line is a poll, so its number must equal the count of lines.
        QCOMPARE(r.polls().back().line, lines);
    }
}

void TestPlot::longLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("end"); // a line break after it
    QTest::addColumn<QString>("what");
    const qsizetype most = LogReader::kLongestLine;
    // A line of just the longest length is still split into fields, and its problem names the
    // field count. One byte more and the problem names the length instead.
    QTest::newRow("as long as a line can be")
        << QByteArray(most, 'x') << true << QStringLiteral("1 fields, not 10");
    QTest::newRow("a byte longer") << QByteArray(most + 1, 'x') << true
                                   << QStringLiteral("65537 bytes, longer than a line of the "
                                                     "log can be (64 KiB)");
    // The good line without its break is kGood.size() - 2 bytes, and the zeros add the rest up to
    // 65537. It has ten fields and would be a poll if only its beginning were looked at.
    QTest::newRow("fields, a byte longer")
        << kGood.chopped(2) + QByteArray(most + 3 - kGood.size(), '0') << true
        << QStringLiteral("65537 bytes, longer");
    // Three times 65536 bytes. No break ever ends this line, so it is finish that must report it.
    QTest::newRow("the last, without its break")
        << QByteArray(3 * most, '\0') << false << QStringLiteral("196608 bytes, longer");
}

// A line over the longest is one unreadable line, and the lines after it are read.
void TestPlot::longLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, end);
    QFETCH(QString, what);
    const QByteArray log =
        TrafficLog::kHeader + kGood + line + (end ? "\r\n" + kGood + kGood : QByteArray());
    for (int piece : {1, 7, 4096, 1 << 20}) {
        LogReader r;
        feedAll(r, log, piece);
        QCOMPARE(r.unreadable(), 1);
        QCOMPARE(r.problems().front().line, 3);
        QVERIFY2(r.problems().front().what.startsWith(what), qPrintable(r.problems().front().what));
        QCOMPARE(r.polls().size(), size_t(end ? 3 : 1));
        QCOMPARE(r.lines(), end ? 5 : 3);
    }
}

void TestPlot::earlierPollsTakeTheirPlace_data()
{
    QTest::addColumn<int>("order"); // 0 random, with times repeated; 1 reversed; 2 sorted
    QTest::newRow("random, times repeated") << 0;
    QTest::newRow("reversed") << 1;
    QTest::newRow("in order") << 2;
}

// In time order, and among polls of one time in the order of their lines, in pieces of
// every size.
void TestPlot::earlierPollsTakeTheirPlace()
{
    QFETCH(int, order);
    // A fixed seed gives the same log on each run, so a failure can be repeated.
    QRandomGenerator random(30);
    QByteArray log = TrafficLog::kHeader;
    std::vector<std::pair<qint64, qint64>> expected; // time, line
    const qint64 base = 1798193702000;
    for (int i = 0; i < 600; ++i) {
        // 600 polls fall on at most 200 different seconds in the random case, so times are sure to
        // repeat. Reversed, the seconds go from 600 down to 1, and each new poll belongs before
        // all the others.
        const qint64 ms = base + 1000 * (order == 0   ? random.bounded(200)
                                         : order == 1 ? 600 - i
                                                      : i);
        log += logLine(
            QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs),
            "good", "230.00");
        expected.push_back({ms, i + 2});
    }
    // The sort must be stable: polls of the same time then stay in the order of their lines, which
    // is the rule the reader is held to.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    const auto byTime = [](const LoggedPoll &a, const LoggedPoll &b) { return a.ms < b.ms; };
    for (int piece : {7, 4096, 1 << 20}) {
        LogReader r;
        // Looked at halfway, as a follower does, and again at the end.
        const qsizetype half = log.size() / 2;
        // No finish after the first half, as the cut may fall within a line. The rest of that line
        // comes with the second half and has to join up with what the reader kept.
        for (qsizetype at = 0; at < half; at += piece)
            r.feed(QByteArrayView(log).sliced(at, std::min<qsizetype>(piece, half - at)));
        QVERIFY(r.polls().size() > 100);
        QVERIFY(std::is_sorted(r.polls().begin(), r.polls().end(), byTime));
        feedAll(r, QByteArrayView(log).sliced(half), piece);
        QCOMPARE(r.polls().size(), expected.size());
        // Time alone would not tell two polls of the same second apart, so the line number is
        // compared as well.
        for (size_t k = 0; k < expected.size(); ++k) {
            QCOMPARE(r.polls()[k].ms, expected[k].first);
            QCOMPARE(r.polls()[k].line, expected[k].second);
        }
    }
}

void TestPlot::refusedLogs_data()
{
    QTest::addColumn<QString>("kind"); // fifo, folder, sparse, or a file of the content
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("says");
    // A bare name, which the program takes relative to its working folder, the row's own temporary
    // one. refusedLogs looks for the picture there.
    const QStringList picture{"--output", "refused.png"};
    const QStringList fifo{"not a regular file (a FIFO)"};
    QTest::newRow("a FIFO, to a picture") << "fifo" << QByteArray() << picture << 2 << fifo;
    QTest::newRow("a FIFO, in the window") << "fifo" << QByteArray() << QStringList() << 2 << fifo;
    QTest::newRow("a FIFO, followed")
        << "fifo" << QByteArray() << QStringList{"--follow"} << 2 << fifo;
    QTest::newRow("a folder") << "folder" << QByteArray() << picture << 2
                              << QStringList{"not a regular file (a folder)"};
    QTest::newRow("300 MB without a line break")
        << "sparse" << QByteArray() << picture << 2
        << QStringList{"1 line cannot be read",
                       QStringLiteral("line 3: %1 bytes, longer than a line of the log can be "
                                      "(64 KiB)")
                           .arg((300 << 20) - qstrlen(TrafficLog::kHeader) - kGood.size())};
    // Two bad lines of different kinds: the message must have the count and then each line by its
    // number, with the NUL written out as \x00.
    QTest::newRow("a NUL in a field")
        << "file"
        << TrafficLog::kHeader + logLine("2026-12-25T10:15~:02Z", "good", "1").replace('~', '\0') +
               "a,b\r\n" + kGood
        << picture << 2
        << QStringList{"2 lines cannot be read", "line 2: the time '2026-12-25T10:15\\x00:02Z'",
                       "line 3: 2 fields, not 10"};
    QTest::newRow("a reading beyond a float")
        << "file" << TrafficLog::kHeader + logLine("2026-12-25T10:15:02Z", "good", "1e300") + kGood
        << picture << 2
        << QStringList{"line 2: the voltage '1e300' is not a number from -1000000 to 1000000"};
    QByteArray cr = TrafficLog::kHeader;
    for (int i = 0; i < 2000; ++i)
        cr += kGood;
    // The replacement changes the array itself, and the row takes the result. This is the one log
    // here that must be accepted: status 0, nothing said and a picture written.
    QTest::newRow("CR line ends") << "file" << cr.replace("\r\n", "\r") << picture << 0
                                  << QStringList();
}

// What corvane plot refuses: no picture, status 2 and why; a FIFO at once, not waited on.
void TestPlot::refusedLogs()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QStringList, says);
    // A new folder for each row, so that a picture left by one row cannot be taken for the output
    // of another.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("refused.csv"));
    // Nobody opens the FIFO for writing, so a program that opened it in the ordinary way would
    // wait for ever and run into the time limit below.
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == u"folder")
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("refused.csv")));
    else if (kind == u"sparse")
        QVERIFY(writeSparse(path, 300 << 20));
    else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
    }
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(kProgram, QStringList{"plot", path} + options);
    QVERIFY2(p.waitForFinished(30000), "corvane plot did not end");
    // Checked before the exit code, which means nothing if the program crashed.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == status, qPrintable(err));
    for (const QString &words : says)
        QVERIFY2(err.contains(QStringLiteral("refused.csv: ")) && err.contains(words),
                 qPrintable(err));
    // A picture must exist only if the log was accepted and an output was asked for. A refused log
    // must not leave even an empty file behind.
    QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("refused.png"))),
             status == 0 && !options.isEmpty());
}

void TestPlot::windowTellsOfUnreadableLines_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("says");
    QTest::newRow("en") << int(Language::English)
                        << "Lines of the log that cannot be read: 2; the first is line 3: 1 "
                           "fields, not 10";
    // Only the sentence is translated; the reason at its end is the reader's own text and stays in
    // English in both languages.
    QTest::newRow("zh") << int(Language::Chinese)
                        << "通信日志中无法读取的行：2 行，第一处在第 3 行：1 fields, not 10";
}

void TestPlot::windowTellsOfUnreadableLines()
{
    QFETCH(int, language);
    QFETCH(QString, says);
    const QByteArray good = logLine("2026-12-25T10:15:02.123Z", "good", "230.00");
    LogReader r;
    // The bad lines are 3 and 5, and the text must count both but describe the first. The last one
    // is reported without finish because it ends in a break.
    r.feed(TrafficLog::kHeader + good + "nonsense\r\n" + good + "2026\r\n");
    PlotWidget plot(r, Language(language));
    QCOMPARE(plot.unreadableText(), says);
    LogReader sound;
    sound.feed(TrafficLog::kHeader + good);
    // A sound log gives an empty text, so there is nothing for the window to show.
    QCOMPARE(PlotWidget(sound, Language(language)).unreadableText(), QString());
}

void TestPlot::lineBreaks_data()
{
    QTest::addColumn<QList<int>>("causes"); // one a second; 0 good, 1 no reply
    QTest::addColumn<int>("columns");       // over the 10 s from the first to the last
    QTest::addColumn<int>("runs");
    // Eleven polls from 0 to 10 s. With 100 columns each column is 100 ms wide, so every poll has
    // a column to itself.
    QTest::newRow("all good") << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << 100 << 1;
    QTest::newRow("a bad poll, wide") << QList<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0} << 100 << 2;
    // Three columns are 3.33 s wide each. The bad poll at 5 s and the readings at 4 s and 6 s
    // share the middle one, so there is no place for a gap and the line stays whole.
    QTest::newRow("a bad poll, narrower than a column")
        << QList<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0} << 3 << 1;
    // Readings at 4 s and 6 s, the bad poll between: columns 4 and 6 with column 5 between
    // them break the line; in neighbouring columns 2 and 3 the gap would not show.
    QTest::newRow("a bad poll, one column between the readings")
        << QList<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0} << 10 << 2;
    QTest::newRow("a bad poll between readings in neighbouring columns")
        << QList<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0} << 5 << 1;
    // The readings form three groups, at 0 s, at 3 to 5 s and at 7 to 10 s. The first is a single
    // point and still counts as a run.
    QTest::newRow("two stretches") << QList<int>{0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0} << 100 << 3;
    QTest::newRow("bad at both ends") << QList<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1} << 100 << 1;
    QTest::newRow("one good poll") << QList<int>{1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1} << 100 << 1;
    QTest::newRow("none good") << QList<int>{1, 1, 1} << 100 << 0;
}

void TestPlot::lineBreaks()
{
    QFETCH(QList<int>, causes);
    QFETCH(int, columns);
    QFETCH(int, runs);
    std::vector<LoggedPoll> polls;
    // Each reading has its own value, equal to its second, so none can be dropped as a repeat of
    // its neighbour.
    for (int i = 0; i < causes.size(); ++i)
        polls.push_back(poll(i * 1000, causes[i] ? Cause::NoReply : Cause::Good, float(i)));
    const auto lines =
        plot::lines(polls, Quantity::Voltage, Columns{{0, 10000}, columns}, awayThreshold(polls));
    QCOMPARE(int(lines.size()), runs);
    size_t points = 0;
    for (const auto &run : lines)
        points += run.size();
    // Together the two bounds say that thinning out adds no points of its own and still leaves
    // about one a column, or every reading where there are fewer readings than columns.
    QVERIFY(points <= size_t(causes.count(0)));
    QVERIFY(points >= size_t(std::min(columns, int(causes.count(0)))));
    // A span after the log: the line leads in from the last reading.
    const auto after = plot::lines(polls, Quantity::Voltage, Columns{{20000, 30000}, columns},
                                   awayThreshold(polls));
    // The span begins 10 s after the last poll, so no reading lies in it. One run is still
    // expected wherever the log has a good poll, and none where it has not.
    QCOMPARE(after.size(), size_t(causes.contains(0) ? 1 : 0));
}

void TestPlot::everyBadPollKeepsAMark()
{
    // A day at four polls a second drawn in 1000 columns: a few hundred polls a column.
    std::vector<LoggedPoll> polls;
    QRandomGenerator random(27);
    const Cause bad[] = {Cause::NoReply, Cause::BadCrc, Cause::Late, Cause::Exception};
    // 345600 polls at 250 ms make up 24 hours. About one in 500 is bad, some 690 in all, which
    // leaves many columns with a lone bad poll among hundreds of good ones.
    for (qint64 i = 0; i < 345600; ++i)
        polls.push_back(poll(i * 250,
                             random.bounded(500) == 0 ? bad[random.bounded(4)] : Cause::Good,
                             230.0f + float(random.bounded(100)) / 100));
    const Columns columns{extent(polls), 1000};
    const std::vector<Mark> marks = plot::marks(polls, columns);
    std::set<std::pair<qint64, Cause>> marked;
    for (const Mark &m : marks)
        marked.insert({columns.of(m.ms), m.cause});
    // The set drops repeats of the same column and cause. If it is as large as the list of marks,
    // there were none.
    QCOMPARE(marked.size(), marks.size()); // one a column and cause
    int badPolls = 0;
    for (const LoggedPoll &p : polls) {
        if (p.good())
            continue;
        ++badPolls;
        // The check from the other side: for each bad poll there is a mark in its column and of
        // its cause. A mark may stand for several polls of one column, but a poll without any
        // would be lost from sight.
        QVERIFY(marked.count({columns.of(p.ms), p.cause}));
    }
    // Guards the test itself: with hardly any bad polls the loop above would prove little.
    QVERIFY(badPolls > 500);
    const auto lines = plot::lines(polls, Quantity::Voltage, columns, awayThreshold(polls));
    size_t points = 0;
    float low = 1e9, high = -1e9;
    for (const auto &run : lines) {
        points += run.size();
        for (const QPointF &p : run) {
            low = std::min(low, float(p.y()));
            high = std::max(high, float(p.y()));
        }
    }
    // Four points a column and four over, 4004 here, against more than 340000 good polls.
    QVERIFY(points <= size_t(4 * columns.count + 4));
    // The readings go from 230.00 to 230.99. Both ends must still be among the points, so a column
    // cannot be reduced to an average or to every n-th poll.
    QCOMPARE(low, 230.0f); // the extremes survive
    QCOMPARE(high, 230.99f);
}

void TestPlot::marks_data()
{
    QTest::addColumn<int>("poll");
    QTest::addColumn<int>("cause"); // -1: good
    // Goes by m_lines, which initTestCase has filled by the time Qt Test asks for the rows. There
    // is one row for each of the 27 polls.
    for (int i = 0; i < m_lines.size(); ++i) {
        const std::optional<Cause> c = causeFromKeyword(m_lines[i].outcome);
        QTest::addRow("poll %d, %s", i, qPrintable(m_lines[i].outcome))
            << i << (*c == Cause::Good ? -1 : int(*c));
    }
}

// Each bad poll's mark at its time's x, in its cause's row and colour; none over a good one.
void TestPlot::marks()
{
    QFETCH(int, poll);
    QFETCH(int, cause);
    const QRectF area = m_plot->plotArea(PlotWidget::Strip);
    const TimeSpan view = m_plot->view();
    // Time maps to x in a straight line: a poll a quarter of the way through the view lies a
    // quarter of the way across the plot area.
    const double x =
        area.left() + double(m_lines[poll].ms - view.from) / double(view.length()) * area.width();
    const std::vector<Cause> rows{Cause::Exception, Cause::BadCrc, Cause::NoReply}; // bottom up
    for (size_t r = 0; r < rows.size(); ++r) {
        // The middle of row r counted from the bottom, as pixel rows grow downwards. With three
        // rows, row 0 has its middle a sixth of the height above the bottom edge.
        const double y = area.bottom() - (double(r) + 0.5) / double(rows.size()) * area.height();
        // True for one row at most, and for none when the poll is good. Each row is compared with
        // this, so a mark in the wrong row fails as surely as a missing one.
        const bool here = cause >= 0 && rows[r] == Cause(cause);
        QCOMPARE(m_plot->stripRow(rows[r]), int(r));
        QVERIFY2(colourAround(m_picture, x, y, causeColour(rows[r])) == here,
                 qPrintable(QStringLiteral("row %1 at %2,%3: %4")
                                .arg(r)
                                .arg(x)
                                .arg(y)
                                .arg(m_picture.pixelColor(int(x), int(y)).name())));
    }
}

void TestPlot::gaps_data()
{
    QTest::addColumn<int>("from"); // polls: the middle between them
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("line");
    QTest::addColumn<bool>("away");
    QTest::newRow("good") << 2 << 3 << true << false;
    QTest::newRow("no reply") << 7 << 8 << false << false;
    // Poll 14 is the last before the pause and 15 the first after it. No poll falls between them,
    // so the strip has the away colour and the lines have a gap.
    QTest::newRow("device away") << 14 << 15 << false << true;
    // The middle between 16 and 18 is close to poll 17, a bad one. Polls did arrive there, so the
    // line is broken but the device was not away.
    QTest::newRow("crc and exception") << 16 << 18 << false << false;
    QTest::newRow("good again") << 22 << 23 << true << false;
}

void TestPlot::gaps()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, line);
    QFETCH(bool, away);
    const TimeSpan view = m_plot->view();
    // Looks halfway between two polls, where a joining line would be but no poll's own point is.
    const qint64 middle = (m_lines[from].ms + m_lines[to].ms) / 2;
    for (auto chart : {PlotWidget::Voltage, PlotWidget::Current, PlotWidget::Temperature}) {
        const QRectF area = m_plot->plotArea(chart);
        const double x =
            area.left() + double(middle - view.from) / double(view.length()) * area.width();
        QCOMPARE(lineInColumn(m_picture, area, x), line);
    }
    const QRectF strip = m_plot->plotArea(PlotWidget::Strip);
    const double x =
        strip.left() + double(middle - view.from) / double(view.length()) * strip.width();
    // Sampled at half the strip's height, where the colour of an away stretch must show. In the
    // rows with no pause it must be absent, even where polls failed.
    QCOMPARE(colourAround(m_picture, x, strip.center().y(), awayColour()), away);
}

void TestPlot::axisRange()
{
    const TimeSpan view = m_plot->view();
    QCOMPARE(view.from, m_lines.first().ms);
    QCOMPARE(view.to, m_lines.last().ms);
    auto *x = qobject_cast<QCategoryAxis *>(
        m_plot->chart(PlotWidget::Voltage)->axes(Qt::Horizontal).first());
    // The axis holds milliseconds since 1970 as doubles. These are far below 2^53, so they convert
    // back without loss and can be compared exactly.
    QCOMPARE(qint64(x->min()), m_lines.first().ms);
    QCOMPARE(qint64(x->max()), m_lines.last().ms);
    auto *y =
        qobject_cast<QValueAxis *>(m_plot->chart(PlotWidget::Voltage)->axes(Qt::Vertical).first());
    // Bad polls are left out because a comparison with NaN is false and would fail the check.
    for (const LogLine &l : m_lines) {
        if (!std::isnan(l.voltage))
            QVERIFY(l.voltage >= y->min() && l.voltage <= y->max());
    }
    QCOMPARE(m_plot->chart(PlotWidget::Voltage)->title(), QStringLiteral("Voltage (V)"));
    QCOMPARE(y->titleText(), QStringLiteral("V"));
}

// The same time at the same x in all four charts, to within a pixel.
void TestPlot::chartsShareTheTimeAxis()
{
    const QRectF strip = m_plot->plotArea(PlotWidget::Strip);
    for (auto chart : {PlotWidget::Voltage, PlotWidget::Current, PlotWidget::Temperature}) {
        const QRectF area = m_plot->plotArea(chart);
        const QString where = QStringLiteral("chart %1: %2 to %3, the strip %4 to %5")
                                  .arg(chart)
                                  .arg(area.left())
                                  .arg(area.right())
                                  .arg(strip.left())
                                  .arg(strip.right());
        // gaps and marks work out x for each chart from its own area, so they would pass with
        // shifted charts. This is the check that the charts line up one under the other.
        QVERIFY2(std::abs(area.left() - strip.left()) < 1, qPrintable(where));
        QVERIFY2(std::abs(area.right() - strip.right()) < 1, qPrintable(where));
    }
}

void TestPlot::zoomAndPan_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<double>("from"); // fractions of the whole log
    QTest::addColumn<double>("to");
    // Zooming in halves the view about its middle, so the whole log becomes its middle half.
    QTest::newRow("+") << "+" << 0.25 << 0.75;
    QTest::newRow("+ +") << "++" << 0.375 << 0.625;
    QTest::newRow("+ -") << "+-" << 0.0 << 1.0;
    // An arrow key moves the view by a tenth of what is visible: 0.1 of 0.5 is 0.05, so 0.25
    // becomes 0.30. Three steps to the left in the next row give 0.25 - 0.15 = 0.10.
    QTest::newRow("+ right") << "+>" << 0.30 << 0.80;
    QTest::newRow("+ left left left") << "+<<<" << 0.10 << 0.60;
    // Seven steps would go to -0.10. The view stops at the start of the log and keeps its length
    // of a half instead of being cut shorter.
    QTest::newRow("+ left far: stops at the start") << "+<<<<<<<" << 0.0 << 0.5;
    QTest::newRow("- beyond the log") << "-" << 0.0 << 1.0;
    QTest::newRow("+ + Home") << "++H" << 0.0 << 1.0;
    // One notch leaves eight tenths of the view. With the pointer in the middle a tenth goes from
    // each side.
    QTest::newRow("wheel forward at the middle") << "w" << 0.1 << 0.9;
    // Dragging to the left brings in later times. A quarter of the width is a quarter of the
    // visible half, 0.125, so 0.25 becomes 0.375.
    QTest::newRow("drag a quarter to the left, zoomed") << "+d" << 0.375 << 0.875;
}

void TestPlot::zoomAndPan()
{
    QFETCH(QString, keys);
    QFETCH(double, from);
    QFETCH(double, to);
    PlotWidget &plot = *m_plot;
    // Starts from the whole log although the last line puts it back too, because a failed check in
    // an earlier row returns before reaching that line.
    plot.showAll();
    const TimeSpan all = plot.view();
    // Takes the view by its position among the children, so the widget must create its chart views
    // in the order of the Chart values.
    QChartView *strip = plot.findChildren<QChartView *>().at(PlotWidget::Strip);
    const QRectF area = plot.plotArea(PlotWidget::Strip);
    // The area is in the widget's coordinates, while mouse and wheel events go to the viewport of
    // the chart view, so the point has to be converted.
    const QPoint middle = strip->viewport()->mapFrom(&plot, area.center().toPoint());
    for (QChar k : keys) {
        switch (k.unicode()) {
        case '+':
            QTest::keyClick(&plot, Qt::Key_Plus);
            break;
        case '-':
            QTest::keyClick(&plot, Qt::Key_Minus);
            break;
        case '<':
            QTest::keyClick(&plot, Qt::Key_Left);
            break;
        case '>':
            QTest::keyClick(&plot, Qt::Key_Right);
            break;
        case 'H':
            QTest::keyClick(&plot, Qt::Key_Home);
            break;
        case 'w': {
            // An angle of 120 is one notch of an ordinary wheel, in eighths of a degree.
            QWheelEvent e(QPointF(middle), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(strip->viewport(), &e);
            break;
        }
        case 'd': {
            const int quarter = int(area.width() / 4);
            QTest::mousePress(strip->viewport(), Qt::LeftButton, {}, middle);
            // Built by hand so that it states the left button as held during the move. The button
            // field itself is NoButton, since no button changes state in a move.
            QMouseEvent move(QEvent::MouseMove, QPointF(middle - QPoint(quarter, 0)),
                             QPointF(middle - QPoint(quarter, 0)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(strip->viewport(), &move);
            QTest::mouseRelease(strip->viewport(), Qt::LeftButton, {}, middle - QPoint(quarter, 0));
            break;
        }
        }
    }
    const TimeSpan v = plot.view();
    const double length = double(all.length());
    // A hundredth of the log plus two pixels, as the drag and the pointer's position are rounded
    // to whole pixels.
    const double tolerance = 0.01 + 2 / area.width();
    QVERIFY2(std::abs(double(v.from - all.from) / length - from) < tolerance,
             qPrintable(QString::number(double(v.from - all.from) / length)));
    QVERIFY2(std::abs(double(v.to - all.from) / length - to) < tolerance,
             qPrintable(QString::number(double(v.to - all.from) / length)));
    // Whichever chart took the input, all of them must show the same span, to the millisecond.
    for (int c = 0; c < PlotWidget::kCharts; ++c) {
        auto *x = qobject_cast<QCategoryAxis *>(
            plot.chart(PlotWidget::Chart(c))->axes(Qt::Horizontal).first());
        QCOMPARE(qint64(x->min()), v.from);
        QCOMPARE(qint64(x->max()), v.to);
    }
    plot.showAll();
}

void TestPlot::hover_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("poll");
    QTest::addColumn<QString>("words");
    QTest::newRow("good, English") << int(Language::English) << 2 << "good";
    QTest::newRow("no reply, English") << int(Language::English) << 7 << "no reply";
    QTest::newRow("crc, English") << int(Language::English) << 16 << "CRC error";
    QTest::newRow("exception, English") << int(Language::English) << 19 << "exception 02";
    QTest::newRow("no reply, Chinese") << int(Language::Chinese) << 7 << "无应答";
    QTest::newRow("good, Chinese") << int(Language::Chinese) << 2 << "正常";
}

void TestPlot::hover()
{
    QFETCH(int, language);
    QFETCH(int, poll);
    QFETCH(QString, words);
    PlotWidget plot(m_log.reader, Language(language));
    // A little nearer to this poll than to the next.
    plot.hoverAt(m_lines[poll].ms + (m_lines[poll + 1].ms - m_lines[poll].ms) / 3);
    const QString text = plot.hoverText();
    QVERIFY2(text.contains(words), qPrintable(text));
    // The text starts with the poll's own time on the local clock and not with the time pointed
    // at, which is some milliseconds later.
    QVERIFY2(text.startsWith(QDateTime::fromMSecsSinceEpoch(m_lines[poll].ms)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))),
             qPrintable(text));
    // A good poll shows its voltage with two decimals and the unit. A bad one has no reading, so
    // not even the unit may appear.
    if (!std::isnan(m_lines[poll].voltage))
        QVERIFY(text.contains(QString::number(m_lines[poll].voltage, 'f', 2) + " V"));
    else
        QVERIFY(!text.contains(" V"));
}

void TestPlot::follow_data()
{
    QTest::addColumn<double>("zoomAt"); // 0: the whole log; else zoomed in, around there
    QTest::addColumn<bool>("followsEnd");
    QTest::newRow("the whole log") << 0.0 << true;
    QTest::newRow("zoomed in at the end") << 1.0 << true;
    QTest::newRow("zoomed in at the start") << 0.01 << false;
}

// Lines another program appends come within a second, the last one once it is whole.
void TestPlot::follow()
{
    QFETCH(double, zoomAt);
    QFETCH(bool, followsEnd);
    const QString path = m_dir.filePath(QStringLiteral("growing.csv"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Makes the time of a given second of the log, counted from the first poll.
    const auto time = [](int second) {
        return QDateTime::fromMSecsSinceEpoch(1798193702000 + second * 1000, QTimeZone::utc())
            .toString(Qt::ISODateWithMs);
    };
    out.write(TrafficLog::kHeader);
    for (int s = 0; s < 100; ++s)
        out.write(logLine(time(s), "good", "230.00"));
    // The follower reads the file by its name, so the lines have to leave this object's buffer
    // before it can see them. The same holds for each flush below.
    out.flush();
    LogReader reader;
    LogFollower follower(path, reader);
    QString error;
    QVERIFY(follower.start(&error));
    QCOMPARE(reader.polls().size(), size_t(100));
    PlotWidget plot(reader, Language::English);
    plot.resize(kSize);
    connect(&follower, &LogFollower::grew, &plot, &PlotWidget::refresh);
    // Leaves a fifth of the view around the given place: 19.8 s of the 99 s. Near the end it still
    // includes the last poll, and near the start it does not.
    if (zoomAt > 0)
        plot.zoom(0.2, plot.view().from + qint64(zoomAt * double(plot.view().length())));
    const TimeSpan before = plot.view();

    QSignalSpy grew(&follower, &LogFollower::grew);
    const QByteArray next = logLine(time(100), "no-reply", "");
    out.write(next.left(20)); // half a line: not yet a poll, nor a problem
    out.flush();
    // Waits for twice the follower's interval, so that it has looked at the file at least once
    // with the half line in it, and no signal may come.
    QVERIFY(!grew.wait(2 * int(LogFollower::kEvery.count())));
    QCOMPARE(reader.polls().size(), size_t(100));
    QCOMPARE(reader.unreadable(), 0);
    QElapsedTimer since;
    since.start();
    // The rest of the line has to join the 20 bytes the follower already read. If they were
    // dropped or read twice, poll 100 would be wrong or unreadable.
    out.write(next.mid(20));
    out.write(logLine(time(101), "good", "231.00"));
    out.flush();
    QTRY_COMPARE_WITH_TIMEOUT(reader.polls().size(), size_t(102), 1000);
    QVERIFY(since.elapsed() < 1000);
    QCOMPARE(reader.unreadable(), 0);
    QCOMPARE(reader.polls()[100].cause, Cause::NoReply);
    // The log had no bad poll until now. The first cause to appear gets the bottom row, so refresh
    // must rebuild the rows as well as the lines.
    QCOMPARE(plot.stripRow(Cause::NoReply), 0);
    const TimeSpan after = plot.view();
    // Showing the whole log, the view grows by the two new seconds. Zoomed in, it keeps its
    // length: it slides along if it was at the end and otherwise stays where the user put it.
    QCOMPARE(after.length(), zoomAt > 0 ? before.length() : before.length() + 2000);
    QCOMPARE(after.to == reader.polls().back().ms, followsEnd);
    if (!followsEnd)
        QCOMPARE(after, before);

    // Truncated and written anew: read again from the start.
    out.resize(0);
    // Shortening the file does not move the write position back. Without the seek the new header
    // would land at the old offset, behind a stretch of NULs.
    out.seek(0);
    out.write(TrafficLog::kHeader + logLine(time(0), "crc", ""));
    out.flush();
    // 102 polls must become one, so the follower has to notice that the file is now shorter than
    // what it had read, and drop the old polls.
    QTRY_COMPARE_WITH_TIMEOUT(reader.polls().size(), size_t(1), 1000);
    QCOMPARE(reader.polls()[0].cause, Cause::BadCrc);
}

// A log replaced by a FIFO is not waited on: what was read stays, and why is said once; a
// file at the name again is read from its start.
void TestPlot::followALogReplacedByAFifo()
{
    const QString path = m_dir.filePath(QStringLiteral("replaced.csv"));
    const QByteArray name = QFile::encodeName(path);
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(TrafficLog::kHeader + kGood + kGood + kGood);
    out.close();
    LogReader reader;
    LogFollower follower(path, reader);
    // Spies from before the start, so that the count of 1 further down covers the follower's whole
    // life.
    QSignalSpy trouble(&follower, &LogFollower::trouble);
    QString error;
    QVERIFY(follower.start(&error));
    QCOMPARE(reader.polls().size(), size_t(3));
    QVERIFY(QFile::remove(path));
    QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    {
        // Lives only in this block. If check does block on the FIFO, the thread lets it go after
        // at most 20 seconds, and the assertions that follow can report it. The block's end also
        // stops the thread before the FIFO is removed.
        FifoWriterAtLast unblock(path);
        follower.check();
        // Called a second time with nothing changed, to see that the same trouble is not reported
        // at every look.
        follower.check();
    }
    QCOMPARE(reader.polls().size(), size_t(3));
    QCOMPARE(trouble.count(), 1);
    QCOMPARE(trouble.at(0).at(0).toString(),
             path + QStringLiteral(": not a regular file (a FIFO)"));

    QVERIFY(QFile::remove(path));
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(TrafficLog::kHeader + logLine("2026-12-25T10:15:03Z", "crc", ""));
    out.close();
    follower.check();
    // Three polls become one: the new file replaces the old content and is not added to it. That
    // the count of troubles stays at 1 shows that the return of a proper file is not reported as
    // trouble.
    QCOMPARE(reader.polls().size(), size_t(1));
    QCOMPARE(reader.polls().front().cause, Cause::BadCrc);
    QCOMPARE(trouble.count(), 1);
}

void TestPlot::svg_data()
{
    QTest::addColumn<QString>("language"); // --language, or none
    QTest::addColumn<QString>("lang");     // LANG, with LC_ALL and LC_MESSAGES unset
    QTest::addColumn<QStringList>("titles");
    // The numbers are the counts from kPlan: four silent polls, three with a bad CRC, three
    // exceptions and one pause.
    const QStringList english{"Voltage (V)", "Current (A)", "Temperature (℃)", "no reply 4",
                              "CRC error 3", "exception 3", "device away 1"};
    const QStringList chinese{"电压 (V)",   "电流 (A)", "温度 (℃)",  "无应答 4",
                              "CRC 错误 3", "异常 3",   "设备断开 1"};
    // The option and LANG disagree here on purpose, and the option must win. The same holds for
    // the next row the other way round.
    QTest::newRow("en") << "en"
                        << "zh_CN.UTF-8" << english;
    QTest::newRow("zh") << "zh"
                        << "C.UTF-8" << chinese;
    QTest::newRow("system, Chinese") << ""
                                     << "zh_CN.UTF-8" << chinese;
    // A locale that is neither English nor Chinese falls back to English.
    QTest::newRow("system, English") << ""
                                     << "de_DE.UTF-8" << english;
    QTest::newRow("no locale") << ""
                               << "" << english;
}

void TestPlot::svg()
{
    QFETCH(QString, language);
    QFETCH(QString, lang);
    QFETCH(QStringList, titles);
    const QString path = m_dir.filePath(QStringLiteral("soak-%1.svg").arg(QTest::currentDataTag()));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL and LC_MESSAGES take precedence over LANG, so one set on the machine that runs the
    // tests would decide the language instead of the row.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    if (!lang.isEmpty())
        env.insert(QStringLiteral("LANG"), lang);
    p.setProcessEnvironment(env);
    QStringList arguments{"plot", m_logPath, "--output", path, "--size", "1000x700"};
    if (!language.isEmpty())
        arguments << "--language" << language;
    p.start(kProgram, arguments);
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    QStringList texts;
    QString box;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"svg")
            box = xml.attributes().value("viewBox").toString();
        if (xml.isCharacters() && !xml.isWhitespace())
            texts << xml.text().toString().trimmed();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // The view box must have the size given by --size, which differs from the default and so shows
    // that the option took effect.
    QCOMPARE(box, QStringLiteral("0 0 1000 700"));
    // A text in two scripts is written in runs, one a font, in their order.
    const QString all = texts.join(QString()).remove(QLatin1Char(' '));
    // The title is taken by value because remove changes it in place.
    for (QString t : titles)
        QVERIFY2(all.contains(t.remove(QLatin1Char(' '))), qPrintable(t + " not in " + all));
}

void TestPlot::roundTicks_data()
{
    QTest::addColumn<QString>("from"); // UTC
    QTest::addColumn<QString>("to");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QStringList>("ticks"); // on the zone's clock, the date where it shows
    // Steps of one second would give ten ticks, from 03 to 12, one more than allowed, so the step
    // is two seconds.
    QTest::newRow("10 s: 2 s") << "2026-12-25T10:15:02.123Z"
                               << "2026-12-25T10:15:12.123Z" << QByteArray("UTC")
                               << QStringList{"2026-12-25 10:15:04", "10:15:06", "10:15:08",
                                              "10:15:10", "10:15:12"};
    QTest::newRow("3 min: 30 s")
        << "2026-12-25T22:58:30.500Z"
        << "2026-12-25T23:01:30.500Z" << QByteArray("UTC")
        << QStringList{
               "2026-12-25 22:59:00", "22:59:30", "23:00:00", "23:00:30", "23:01:00", "23:01:30"};
    // Ten-minute steps would give twelve ticks, from 10:10 to 12:00. Fifteen minutes give eight.
    QTest::newRow("2 h: 15 min")
        << "2026-12-25T10:07:00Z"
        << "2026-12-25T12:07:00Z" << QByteArray("UTC")
        << QStringList{
               "2026-12-25 10:15", "10:30", "10:45", "11:00", "11:15", "11:30", "11:45", "12:00"};
    // Every three hours would give ten ticks, from 21:00 to midnight a day later. Six hours give
    // five, and the date is shown again at the second midnight.
    QTest::newRow("30 h over midnight: 6 h")
        << "2026-12-25T20:40:00Z"
        << "2026-12-27T02:40:00Z" << QByteArray("UTC")
        << QStringList{"2026-12-26 00:00", "06:00", "12:00", "18:00", "2026-12-27 00:00"};
    QTest::newRow("a second: 200 ms") << "2026-12-25T10:15:02.123Z"
                                      << "2026-12-25T10:15:03.123Z" << QByteArray("UTC")
                                      << QStringList{"2026-12-25 10:15:02.2", "10:15:02.4",
                                                     "10:15:02.6", "10:15:02.8", "10:15:03.0"};
    // 04:37 UTC is 10:07 on this clock. Ticks at whole hours of UTC would read 10:30, 11:30 and so
    // on, so rounding has to be done on the zone's clock.
    QTest::newRow("6 h, half an hour off UTC: whole hours of its clock")
        << "2026-12-25T04:37:00Z"
        << "2026-12-25T10:37:00Z" << QByteArray("Asia/Kolkata")
        << QStringList{"2026-12-25 11:00", "12:00", "13:00", "14:00", "15:00", "16:00"};
    // On 29 March 2026 the clock there skips an hour in the night, so 06:00 comes five hours after
    // midnight. Adding six hours to each instant would give 07:00, 13:00 and so on.
    QTest::newRow("30 h over the night the clock goes forward")
        << "2026-03-28T19:40:00Z"
        << "2026-03-30T01:40:00Z" << QByteArray("Europe/Berlin")
        << QStringList{"2026-03-29 00:00", "06:00", "12:00", "18:00", "2026-03-30 00:00"};
    // Daily ticks would be ten, one too many. From whole days on the time of day says nothing, so
    // the labels are dates alone.
    QTest::newRow("10 days: 2 days, dates alone")
        << "2026-12-20T12:00:00Z"
        << "2026-12-30T12:00:00Z" << QByteArray("UTC")
        << QStringList{"2026-12-21", "2026-12-23", "2026-12-25", "2026-12-27", "2026-12-29"};
    // A tick exactly on the first or the last millisecond of the span belongs to it.
    QTest::newRow("a tick at each end")
        << "2026-12-25T10:00:00Z"
        << "2026-12-25T10:01:00Z" << QByteArray("UTC") << QStringList{"2026-12-25 10:00:00",
                                                                      "10:00:10",
                                                                      "10:00:20",
                                                                      "10:00:30",
                                                                      "10:00:40",
                                                                      "10:00:50",
                                                                      "10:01:00"};
}

// At most nine ticks, at the finest round step that allows it, on the zone's clock.
void TestPlot::roundTicks()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QByteArray, zone);
    QFETCH(QStringList, ticks);
    const QTimeZone tz(zone);
    QVERIFY(tz.isValid());
    const TimeSpan span{QDateTime::fromString(from, Qt::ISODateWithMs).toMSecsSinceEpoch(),
                        QDateTime::fromString(to, Qt::ISODateWithMs).toMSecsSinceEpoch()};
    QStringList seen;
    // A date or a time may be missing from a tick. Joining them and trimming gives the plain
    // "10:30" or "2026-12-21" of the table.
    for (const Tick &t : timeTicks(span, 9, tz)) {
        seen << QStringList{t.date, t.time}.join(QLatin1Char(' ')).trimmed();
        QVERIFY(t.ms >= span.from && t.ms <= span.to);
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(t.ms, tz);
        // The label must be the beginning of the full time, so it may leave off the smaller units
        // but not round them. An empty one, on ticks that are dates alone, passes.
        QVERIFY2(at.toString(QStringLiteral("HH:mm:ss.zzz")).startsWith(t.time),
                 qPrintable(t.time));
    }
    QCOMPARE(seen, ticks);
}

void TestPlot::windowTicksAreRound_data()
{
    QTest::addColumn<QString>("keys");
    QTest::newRow("the whole log") << "";
    QTest::newRow("zoomed in") << "+";
    QTest::newRow("zoomed in, panned") << "++>";
    QTest::newRow("zoomed in to minutes") << "+++++++";
    QTest::newRow("zoomed in to seconds, panned back") << "+++++++++++++<<";
    QTest::newRow("zoomed in to the deepest") << "++++++++++++++++++";
}

// The window's time axis at round instants after zoom and pan, the same in every chart:
// ticks a step apart that is a whole part of a day, each at a whole step of this machine's
// clock, labelled with its time to the step, and with its date on the first tick and where
// a day begins.
void TestPlot::windowTicksAreRound()
{
    QFETCH(QString, keys);
    LogReader log;
    log.feed(dayOverMidnight());
    PlotWidget plot(log, Language::English);
    QString error;
    // Only the sizing and layout matter here: the number of ticks depends on the room the charts
    // have.
    QVERIFY2(writePicture(plot, m_dir.filePath(QStringLiteral("ticks.png")), kSize, &error),
             qPrintable(error));
    for (QChar k : keys)
        QTest::keyClick(&plot, k == u'+' ? Qt::Key_Plus : k == u'<' ? Qt::Key_Left : Qt::Key_Right);
    const TimeSpan view = plot.view();
    // The tick labels are the categories of a QCategoryAxis, and each one's end value is the
    // instant of its tick.
    const auto xOf = [&plot](PlotWidget::Chart c) {
        return qobject_cast<QCategoryAxis *>(plot.chart(c)->axes(Qt::Horizontal).first());
    };
    QCategoryAxis *x = xOf(PlotWidget::Strip);
    QVERIFY(x);
    const QStringList labels = x->categoriesLabels();
    QVERIFY2(labels.size() >= 3 && labels.size() <= 12, qPrintable(labels.join(' ')));
    std::vector<QDateTime> at;
    for (const QString &l : labels)
        at.push_back(
            QDateTime::fromMSecsSinceEpoch(qint64(x->endValue(l)), QTimeZone::systemTimeZone()));
    const qint64 step = at[0].msecsTo(at[1]);
    // Every step in the list divides a day without a remainder, so ticks counted from midnight
    // meet the next midnight again.
    const qint64 steps[] = {200,     500,     1000,     2000,     5000,    10000,  15000,
                            30000,   60000,   120000,   300000,   600000,  900000, 1800000,
                            3600000, 7200000, 10800000, 21600000, 43200000};
    QVERIFY2(std::find(std::begin(steps), std::end(steps), step) != std::end(steps),
             qPrintable(QString::number(step)));
    // Below a second the label has tenths, below a minute seconds, and from there on hours and
    // minutes.
    const QString format = step < 1000    ? QStringLiteral("HH:mm:ss.z")
                           : step < 60000 ? QStringLiteral("HH:mm:ss")
                                          : QStringLiteral("HH:mm");
    for (size_t i = 0; i < at.size(); ++i) {
        const qint64 ms = at[i].toMSecsSinceEpoch();
        QVERIFY(ms >= view.from && ms <= view.to);
        if (i > 0)
            QCOMPARE(at[i - 1].msecsTo(at[i]), step);
        // Measured from the local midnight. A step that is merely even would pass the check above,
        // while this one also asks that the ticks fall on round times.
        QCOMPARE(at[i].time().msecsSinceStartOfDay() % step, 0);
        QTextDocument label;
        // The labels are HTML, with time and date on separate lines. Plain text split at white
        // space gives the parts whatever markup divides them.
        label.setHtml(labels[int(i)]);
        QStringList lines = label.toPlainText().split(QRegularExpression(QStringLiteral("\\s+")),
                                                      Qt::SkipEmptyParts);
        const QString time = at[i].toString(format); // z: tenths here, without trailing zeros
        // Compared with the tick before, so a date is expected on the first tick of each day and,
        // for the first label, wherever it falls.
        const bool dated = i == 0 || at[i].date() != at[i - 1].date();
        QStringList expected{time};
        if (dated)
            expected << at[i].toString(QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(lines, expected);
    }
    for (auto chart : {PlotWidget::Voltage, PlotWidget::Current, PlotWidget::Temperature}) {
        QCategoryAxis *other = xOf(chart);
        QVERIFY(other);
        QCOMPARE(other->categoriesLabels().size(), labels.size());
        for (const QString &l : labels)
            QCOMPARE(other->endValue(l), x->endValue(l));
    }
    // The log begins at 20:40 on the 25th. In the whole view the first round tick is the midnight
    // after it, which begins the 26th.
    if (keys.isEmpty()) {
        QCOMPARE(at.front().time(), QTime(0, 0));
        QCOMPARE(at.front().date(), QDate(2026, 12, 26));
    }
}

void TestPlot::stripRowsAreNamed_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("bad");  // none: the simulator's log
    QTest::addColumn<QStringList>("rows"); // from the top
    QTest::addColumn<QString>("said");
    // Twelve causes for the 19 bad polls dayOverMidnight makes: the first seven come up twice, the
    // others once. They are listed in the order the rows have from the top.
    const QStringList every{"no-reply", "late",         "incomplete",    "crc",
                            "address",  "function",     "exception-02",  "length",
                            "echo",     "adapter-echo", "echo-mismatch", "stopped"};
    QTest::newRow("en") << int(Language::English) << QStringList()
                        << QStringList{"no reply", "CRC error", "exception"}
                        << "Rows from the top: no reply 4, CRC error 3, exception 3, device away 1";
    QTest::newRow("zh") << int(Language::Chinese) << QStringList()
                        << QStringList{"无应答", "CRC 错误", "异常"}
                        << "自上而下各行：无应答 4，CRC 错误 3，异常 3，设备断开 1";
    QTest::newRow("every cause, en")
        << int(Language::English) << every
        << QStringList{"no reply",      "late",           "incomplete",    "CRC error",
                       "other address", "other function", "exception",     "unexpected length",
                       "echo differs",  "adapter echo",   "echo mismatch", "stopped"}
        << "Rows from the top: no reply 2, late 2, incomplete 2, CRC error 2, other address 2, "
           "other function 2, exception 2, unexpected length 1, echo differs 1, adapter echo 1, "
           "echo mismatch 1, stopped 1";
    QTest::newRow("every cause, zh")
        << int(Language::Chinese) << every
        << QStringList{"无应答",   "应答过晚",   "不完整",         "CRC 错误",
                       "地址不符", "功能码不符", "异常",           "长度不符",
                       "回显不符", "转换器回显", "转换器回显不符", "已停止"}
        << QString();
}

// Each row of the strip named beside it, whole, in the user's language; and a screen reader
// is told the rows and their counts.
void TestPlot::stripRowsAreNamed()
{
    QFETCH(int, language);
    QFETCH(QStringList, bad);
    QFETCH(QStringList, rows);
    QFETCH(QString, said);
    // Declared outside the condition because the widget goes on reading its reader and must not
    // outlive it.
    LogReader day;
    if (!bad.isEmpty())
        day.feed(dayOverMidnight(bad));
    const LogReader &log = bad.isEmpty() ? m_log.reader : day;
    PlotWidget plot(log, Language(language));
    QString error;
    QVERIFY2(writePicture(plot, m_dir.filePath(QStringLiteral("rows.png")), kSize, &error),
             qPrintable(error));
    QCOMPARE(plot.size(), kSize);
    QChart *strip = plot.chart(PlotWidget::Strip);
    const QRectF area = strip->plotArea();
    for (int r = 0; r < rows.size(); ++r) {
        QGraphicsTextItem *label = shownText(strip, rows[r]);
        QVERIFY2(label, qPrintable(rows[r] + " not shown whole"));
        // The label's box is in scene coordinates and the plot area in those of the chart, so one
        // has to be converted before they are compared.
        const QRectF box = strip->mapRectFromScene(label->sceneBoundingRect());
        const double rowHeight = area.height() / double(rows.size());
        const double middle = area.top() + (r + 0.5) * rowHeight;
        // The label must end left of the plot area, and its middle must lie within half a row of
        // its row's middle, so that it cannot be read as the name of a neighbour.
        QVERIFY2(
            box.right() <= area.left() && std::abs(box.center().y() - middle) < rowHeight / 2,
            qPrintable(
                QStringLiteral("%1 at %2,%3").arg(rows[r]).arg(box.right()).arg(box.center().y())));
    }
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(
        plot.findChildren<QChartView *>().at(PlotWidget::Strip));
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), strip->title());
    // An empty text in the table means that the description is not compared for that row; its
    // labels and the accessible name still are.
    if (!said.isEmpty())
        QCOMPARE(a->text(QAccessible::Description), said);
}

void TestPlot::headingNamesTheLog_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("name"); // none: not given
    QTest::addColumn<QTime>("to");     // of the last poll on 2026-12-25, or the next day
    QTest::addColumn<bool>("nextDay");
    QTest::addColumn<QString>("heading");
    // With both ends on the same day the date is given once. The next row crosses midnight and
    // must have it on both sides.
    QTest::newRow("one day, en") << int(Language::English) << "traffic.csv" << QTime(23, 59, 58)
                                 << false << "traffic.csv   2026-12-25 22:59:47 to 23:59:58";
    QTest::newRow("over midnight, en")
        << int(Language::English) << "traffic.csv" << QTime(23, 0, 5) << true
        << "traffic.csv   2026-12-25 22:59:47 to 2026-12-26 23:00:05";
    QTest::newRow("over midnight, zh")
        << int(Language::Chinese) << "记录.csv" << QTime(0, 0, 1) << true
        << "记录.csv   2026-12-25 22:59:47 至 2026-12-26 00:00:01";
    QTest::newRow("no name") << int(Language::English) << "" << QTime(23, 0) << false
                             << "2026-12-25 22:59:47 to 23:00:00";
}

// The line above the charts names the log and the times it covers, on this machine's clock.
void TestPlot::headingNamesTheLog()
{
    QFETCH(int, language);
    QFETCH(QString, name);
    QFETCH(QTime, to);
    QFETCH(bool, nextDay);
    QFETCH(QString, heading);
    const QTimeZone here = QTimeZone::systemTimeZone();
    // The rows are local times and the log holds UTC. With the conversion done here, the expected
    // headings are right in any zone the machine is set to.
    const auto utc = [](const QDateTime &t) {
        return t.toTimeZone(QTimeZone::utc()).toString(Qt::ISODateWithMs);
    };
    LogReader log;
    log.feed(TrafficLog::kHeader +
             logLine(utc(QDateTime(QDate(2026, 12, 25), QTime(22, 59, 47, 162), here)), "good",
                     "230.00") +
             logLine(utc(QDateTime(QDate(2026, 12, nextDay ? 26 : 25), to, here)), "crc", ""));
    PlotWidget plot(log, Language(language));
    if (!name.isEmpty())
        plot.setLogName(name);
    QCOMPARE(plot.headingText(), heading);
    if (!name.isEmpty())
        QVERIFY(plot.windowTitle().startsWith(name));
}

void TestPlot::pictureNamesTheLogTheRowsAndTheTimes_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("rows");
    // Written without spaces, as svgText takes them out.
    QTest::newRow("en") << "en"
                        << "day.csv2026-12-2520:40:00to2026-12-2702:40:00"
                        << QStringList{"noreply", "CRCerror"};
    QTest::newRow("zh") << "zh"
                        << "day.csv2026-12-2520:40:00至2026-12-2702:40:00"
                        << QStringList{"无应答", "CRC错误"};
}

// The SVG of `corvane plot --output` names the log, its dates, the strip's rows (each word
// in its legend and beside its row), and has round ticks with the dates of the midnights.
void TestPlot::pictureNamesTheLogTheRowsAndTheTimes()
{
    QFETCH(QString, language);
    QFETCH(QString, heading);
    QFETCH(QStringList, rows);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("day.csv"));
    QFile f(log);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(dayOverMidnight()) > 0);
    f.close();
    const QString svg = dir.filePath(QStringLiteral("day.svg"));
    QProcess p;
    p.start(kProgram, {"plot", log, "--output", svg, "--language", language});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    const QString all = svgText(svg);
    QVERIFY2(all.contains(heading), qPrintable(all));
    // Exactly two: once in the legend and once beside the row. One would mean that a place is
    // missing or has its text cut short.
    for (const QString &row : rows)
        QVERIFY2(all.count(row) == 2, qPrintable(row + " in " + all));
    // The date follows its time with nothing between, as the two lines of the label come out
    // joined: 00:00 and 2026-12-26.
    for (const char *tick : {"00:002026-12-26", "06:00", "12:00", "18:00", "00:002026-12-27"})
        QVERIFY2(all.contains(QLatin1String(tick)), qPrintable(tick + (" in " + all)));
    // Looks for a decimal after minutes or seconds, as in 10:15.2. Over 30 hours no tick may carry
    // fractions.
    QVERIFY2(!all.contains(QRegularExpression(QStringLiteral("[0-9]:[0-9][0-9]\\.[0-9]"))),
             qPrintable(all));
}

void TestPlot::pictureSaysNothingElse_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QStringList>("environment"); // NAME=value
    QTest::addColumn<bool>("ownTmp");             // TMPDIR a folder of the test's
    QTest::newRow("env -i, PNG") << "x.png" << QStringList() << false;
    QTest::newRow("env -i, SVG") << "x.svg" << QStringList() << false;
    QTest::newRow("a TMPDIR, Chinese") << "x.png" << QStringList{"LANG=zh_CN.UTF-8"} << true;
    QTest::newRow("XDG_RUNTIME_DIR empty") << "x.png" << QStringList{"XDG_RUNTIME_DIR="} << true;
}

// With no runtime folder named and no display, a picture is written without a word on the
// error output.
void TestPlot::pictureSaysNothingElse()
{
    QFETCH(QString, picture);
    QFETCH(QStringList, environment);
    QFETCH(bool, ownTmp);
    QTemporaryDir dir;
    // Made empty and not copied from the system, so the program gets just the variables of the row
    // and no display, home or locale from the test's surroundings.
    QProcessEnvironment env; // nothing of the test's own
    // The name is what stands before the first equals sign, and the value is all that follows,
    // even with more such signs in it. "XDG_RUNTIME_DIR=" thus sets a variable that exists but is
    // empty.
    for (const QString &v : environment)
        env.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
    if (ownTmp)
        env.insert(QStringLiteral("TMPDIR"), dir.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(kProgram, {"plot", m_logPath, "--output", picture});
    QVERIFY(p.waitForFinished(20000));
    // Compared before the exit code, so that a failure shows what the program said.
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardError()), QString());
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(QFileInfo(dir.filePath(picture)).size() > 0);
}

void TestPlot::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: corvane plot LOG.csv";
    QTest::newRow("no log") << QStringList{} << 2 << "No log given.";
    QTest::newRow("two logs") << QStringList{"a.csv", "b.csv"} << 2 << "Unexpected argument";
    QTest::newRow("picture type") << QStringList{"a.csv", "--output", "a.jpg"} << 2
                                  << "does not end in .png or .svg";
    // None of the logs named in these rows exists. The message asked for is about the option, so
    // the arguments have to be checked before the log is opened.
    QTest::newRow("size") << QStringList{"a.csv", "--output", "a.png", "--size", "12x"} << 2
                          << "--size: '12x' is not WIDTHxHEIGHT";
    // The form is right here but the size is too small, and the message must still quote what was
    // given.
    QTest::newRow("size too small")
        << QStringList{"a.csv", "--output", "a.png", "--size", "100x100"} << 2
        << "--size: '100x100'";
    QTest::newRow("language") << QStringList{"a.csv", "--language", "fr"} << 2
                              << "--language: 'fr' is not en or zh.";
    QTest::newRow("follow a picture") << QStringList{"a.csv", "--follow", "--output", "a.png"} << 2
                                      << "--follow is for the window";
    QTest::newRow("unknown option") << QStringList{"a.csv", "--zoom"} << 2 << "Unknown option";
}

void TestPlot::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, says);
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.start(kProgram, QStringList{"plot"} + arguments);
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), status);
    // Both outputs are joined, as the help and the errors need not go to the same one. The test
    // does not tell which was used.
    const QString text = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    QVERIFY2(text.contains(says), qPrintable(text));
}

// Makes the main function with the application object the widgets need. The include after it
// brings in the code moc generates for the class: a class with Q_OBJECT defined in a .cpp file has
// no header for it to go with.
QTEST_MAIN(TestPlot)
#include "tst_plot.moc"
