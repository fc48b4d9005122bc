// The command-line tool against the simulated module: scan, read, set-address, messages, statuses.
#include "acquisition/trafficlog.h"
#include "ptyfixture.h"
#include "sim/simulatedmodule.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <sys/mount.h>
#include <termios.h>
#include <unistd.h>

using namespace corvane::sim;

namespace {

// CORVANE_CLI has to come from the build as a quoted path, since QStringLiteral works on a string
// literal and on nothing else.
const QString kProgram = QStringLiteral(CORVANE_CLI);
// This is already a pattern, 23 characters of local time and two blanks, and it goes into
// expressions unescaped. It has no anchor of its own: the tests put ^ before it. lineTime() reads
// the same 23 characters back, so a change of the time's format has to be made in both places.
const QString kTime = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ");
// Plain text, unlike kTime: the dots must go through QRegularExpression::escape() before it joins
// a pattern. The values follow from the registers init() sets: 1234 is printed as 12.34V, 150 as
// 1.50A and 25 as 25℃.
const QString kReadings = QStringLiteral("12.34V 1.50A 25℃");

// What run() brings back from one run of the program. exitCode stays at -1 until run() has seen a
// normal end, so a run that failed halfway can't pass for status 0, 1 or 2.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Splits at LF and drops the one empty piece that the last LF leaves. "a\nb\n" gives a and b, an
// empty text gives an empty list, and "a\n\n" gives a and an empty line, so a blank line too many
// in the output still shows in the count.
QStringList lines(const QString &text)
{
    QStringList l = text.split(QLatin1Char('\n'));
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

// True for a Modbus "write single register" (function 06) sent to address 0, the broadcast
// address. The length is tested first, so the two index reads never go past the end of a short
// request.
bool isWrite(const QByteArray &request)
{
    return request.size() == 8 && request[0] == 0 && request[1] == 0x06;
}

// Counts the 8-byte requests with function 03, the register reads, at whatever address they ask. A
// write, or bytes of another length, is left out.
int readRequests(const std::vector<QByteArray> &requests)
{
    return int(std::count_if(requests.begin(), requests.end(),
                             [](const QByteArray &r) { return r.size() == 8 && r[1] == 0x03; }));
}

// Milliseconds from each request the module heard to the next.
QList<double> gaps(const std::vector<qint64> &arrivals)
{
    // The arrivals are in nanoseconds, hence the division by 1e6. n arrivals give n - 1 gaps, and
    // none or one gives an empty list. Starting at 1 and looking back avoids size() - 1, which
    // would wrap round on an empty vector.
    QList<double> g;
    for (size_t i = 1; i < arrivals.size(); ++i)
        g << double(arrivals[i] - arrivals[i - 1]) / 1e6;
    return g;
}

// The line of a request as `corvane read` prints it, after the time, for the module's mode:
// a pattern, DEVICE for the device, asked at address 1 at 9600 baud.
QString lineFor(Mode mode)
{
    // The word DEVICE stands in the text until onDevice() puts the path there, because the pty's
    // name is known only once the module exists.
    const QString at = QStringLiteral("address 1 at 9600 baud on DEVICE");
    switch (mode) {
    case Mode::Normal:
        // Escaped here, so that the result is a pattern like the others. The remaining texts hold
        // no dot or bracket that would need it, and the \\d+ in the late one has to stay as it is.
        return QRegularExpression::escape(kReadings);
    case Mode::Silent:
        return QStringLiteral("No reply from ") + at + QStringLiteral(" within 160 ms");
    case Mode::Late:
        return QStringLiteral("Late reply: 21 bytes after \\d+ ms from ") + at +
               QStringLiteral(", too late for the check at 160 ms");
    case Mode::Exception:
        return QStringLiteral("Exception 02: Illegal data address, from ") + at;
    case Mode::BadCrc:
        return QStringLiteral("CRC error in the reply from ") + at;
    case Mode::Short20:
        return QStringLiteral("Incomplete reply: 20 of 21 bytes from ") + at +
               QStringLiteral(" within 160 ms");
    case Mode::OtherAddress:
        return QStringLiteral("Reply from address 2 to a request to ") + at;
    default:
        // A text that no line of the program matches, so a row with a mode that has no case here
        // fails and shows this in the pattern's place instead of passing by chance.
        return QStringLiteral("<no line for this mode>");
    }
}

// A pattern with DEVICE, as lineFor() gives it, for this device.
QString onDevice(QString pattern, const QString &device)
{
    // The pattern is a copy, so the caller's text keeps its DEVICE. The path is escaped because it
    // goes into a regular expression, where a dot or a bracket in it would count as syntax.
    return pattern.replace(QStringLiteral("DEVICE"), QRegularExpression::escape(device));
}

// The time at the start of a line of `corvane read`, local time to the millisecond.
QDateTime lineTime(const QString &line)
{
    // The first 23 characters are exactly the format's length: 10 for the date, a blank, and 12
    // for the time with its milliseconds. A line that starts with anything else gives an invalid
    // QDateTime.
    return QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Upper case with a blank between bytes, such as "01 03 00 00 00 08 44 0C": the form in which the
// rows of setAddressEchoedNotTaken() write the frames they expect.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// A module that takes no new address: it answers the read at address 1 and nothing else,
// and the address write with writeReply, or its echo when that is empty. Its frames are
// hex vectors from a bitwise CRC in python3.
class StubbornModule : public QObject
{
public:
    // Polling starts at once, but it needs a running event loop. A test has to wait for the
    // program through run(), whose spy spins that loop, or this module stays mute.
    explicit StubbornModule(const QByteArray &writeReply = {}) : m_writeReply(writeReply)
    {
        // A coarse timer may be moved to fire together with others. The reply has to begin well
        // inside the program's reply window, so the pty is looked at every millisecond with a
        // precise one.
        m_poll.setTimerType(Qt::PreciseTimer);
        m_poll.setInterval(1);
        connect(&m_poll, &QTimer::timeout, this, &StubbornModule::onPoll);
        m_poll.start();
    }
    QString device() const { return m_pty.path(); }
    QStringList heard() const { return m_heard; }

private:
    // Gathers what came in, cuts it into frames of 8 bytes, notes each one and answers the two
    // kinds it knows. A read at address 9 is noted but gets no reply, and that is what makes the
    // confirmation after the write fail.
    void onPoll()
    {
        // Function 03 at address 1 asks for 8 registers from register 0. The reply is 21 bytes:
        // address, function, the byte count 10 hex (16), the 8 registers and the CRC. Its first
        // three registers are 04D2, 0096 and 0019, or 1234, 150 and 25, the same values init()
        // gives the simulated module.
        static const QByteArray read1 = QByteArray::fromHex("010300000008440C");
        static const QByteArray reply1 =
            QByteArray::fromHex("01031004D20096001900000000000000000000060C");
        // One poll may bring part of a request or more than one, so the bytes are kept between
        // polls and taken out 8 at a time. Nothing here finds its place again after a stray byte:
        // the cut relies on each request being exactly 8 bytes long.
        m_buffer += m_pty.read();
        while (m_buffer.size() >= 8) {
            const QByteArray frame = m_buffer.left(8);
            m_buffer.remove(0, 8);
            // Noted before any answer is chosen, so heard() also holds the requests that this
            // module leaves unanswered.
            m_heard << hex(frame);
            if (frame == read1)
                m_pty.write(reply1);
            else if (frame.startsWith(QByteArray::fromHex("0006000000")))
                m_pty.write(m_writeReply.isEmpty() ? frame : m_writeReply);
        }
    }

    // Empty means that the write is answered with its own frame, the echo a module gives to
    // function 06. Anything else is sent as it stands, CRC included.
    const QByteArray m_writeReply;
    Pty m_pty;
    QTimer m_poll;
    // Bytes received that do not yet make a whole frame, fewer than 8 between two polls.
    QByteArray m_buffer;
    QStringList m_heard;
};

} // namespace

// The program against a simulated module on a pty of this process, which answers while
// the test waits for the program in the event loop.
class TestCli : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before and cleanup() after each row of each test, not once for a whole
    // function, so a row starts with a new module, a new folder and no added variables whatever
    // the row before it did.
    void init();
    void cleanup();
    // Qt Test finds the rows of a test by name, the test's own with _data after it. A pair must be
    // renamed together, or the test runs without its rows and its QFETCH lines fail.
    void scan_data();
    void scan();
    void scanProgressOnTerminal();
    void scanProgressFitsTheTerminal_data();
    void scanProgressFitsTheTerminal();
    void read_data();
    void read();
    void readTrailingByte_data();
    void readTrailingByte();
    void readCsv_data();
    void readCsv();
    void readCsvReplyTime();
    void hintAfterThreeBadPolls_data();
    void hintAfterThreeBadPolls();
    void setAddress_data();
    void setAddress();
    void setAddressSaysWhatItSaw_data();
    void setAddressSaysWhatItSaw();
    void endSignal_data();
    void endSignal();
    void readSummary_data();
    void readSummary();
    void scanOddReplies_data();
    void scanOddReplies();
    void scanLateAdvice_data();
    void scanLateAdvice();
    void scanEndSignal_data();
    void scanEndSignal();
    void setAddressEchoedNotTaken_data();
    void setAddressEchoedNotTaken();
    void setAddressInterrupted_data();
    void setAddressInterrupted();
    void deviceLost_data();
    void deviceLost();
    void portHeld_data();
    void portHeld();
    void portByNumber_data();
    void portByNumber();
    void portsFileOrder_data();
    void portsFileOrder();
    void usage_data();
    void usage();
    void help_data();
    void help();
    void outputFails_data();
    void outputFails();

private:
    QProcessEnvironment environment() const;
    // The helpers below that check something return void and hand results back by reference,
    // because QVERIFY and QCOMPARE leave a function with a bare return. That ends the helper
    // alone, not the test: a caller has to ask QTest::currentTestFailed() before it goes on with
    // the result.
    void start(QProcess &p, const QStringList &arguments);
    void run(const QStringList &arguments, Result &result, int timeoutMs = 30000);
    QStringList withPort(QStringList arguments) const;
    void checkSchedule(const QStringList &schedule, const QStringList &arguments, int requests,
                       int timeout, int bits);

    // The program's working folder, where it looks for ports.txt and com.txt. It also holds the
    // links, the configuration folder and the mount point that some tests make, and it is removed
    // with all that when the pointer is reset.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimulatedModule> m_sim;
    // Variables that a test adds for the program. environment() puts them in last, so they win
    // over the ones it sets or removes itself.
    QMap<QString, QString> m_env;
};

// Sets up a module with fixed readings, so that kReadings can be compared to the last digit. Where
// a test leaves the address, the mode and the baud rate alone, the module keeps its own defaults,
// which the program's defaults have to meet.
void TestCli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_sim = std::make_unique<SimulatedModule>();
    QVERIFY(m_sim->isValid());
    // Values that moved between two requests would break the comparisons with kReadings.
    m_sim->core().drifting = false;
    m_sim->core().setRegister(0, 1234);
    m_sim->core().setRegister(1, 150);
    m_sim->core().setRegister(2, 25);
    // One TestCli object serves all rows, so a variable left over from the row before would reach
    // the program in this one.
    m_env.clear();
}

// Qt Test calls this after a failed row as well, so a test that returns early needs no tidying of
// its own for the module or the folder.
void TestCli::cleanup()
{
    m_sim.reset();
    m_dir.reset();
}

// Starts from the environment of the test itself and takes out what could steer the program from
// outside: the COM mappings of the machine and the configuration folder of the user.
QProcessEnvironment TestCli::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (int n = 1; n <= 9; ++n)
        env.remove(QStringLiteral("CORVANE_COM%1").arg(n));
    // Never the user's own ~/.config/corvane/ports.txt.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("no-config")));
    // Last, so that a test can set again what was just removed or replaced: portByNumber() gives
    // CORVANE_COM3 a device, and portsFileOrder() points XDG_CONFIG_HOME at a folder that exists.
    for (auto it = m_env.cbegin(); it != m_env.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

// Starts the program without waiting for its end, for the tests that send signals or read a
// terminal meanwhile. Modifiers, output files and signal connections have to be set on p before
// this call.
void TestCli::start(QProcess &p, const QStringList &arguments)
{
    p.setProcessEnvironment(environment());
    p.setWorkingDirectory(m_dir->path());
    // The modifier runs in the child between fork and exec. Setting one replaces the one before,
    // so the test's own, a dup2() of a pty's slave end, is captured and called first, while the
    // descriptor it copies is still as the test left it. inheritNothing() comes after that.
    p.setChildProcessModifier([before = p.childProcessModifier()] {
        // Without a modifier from the test this std::function is empty, and calling an empty one
        // throws.
        if (before)
            before();
        inheritNothing();
    });
    p.start(kProgram, arguments);
    QVERIFY(p.waitForStarted());
}

// One whole run of the program, from start to end. On a failure the result keeps what it had, with
// exitCode still -1 in a fresh one, and the caller sees the failure through
// QTest::currentTestFailed().
void TestCli::run(const QStringList &arguments, Result &result, int timeoutMs)
{
    QProcess p;
    QSignalSpy finished(&p, &QProcess::finished);
    start(p, arguments);
    // A real event loop, not QTRY's naps: the module answers on time, and its times are true.
    QVERIFY(finished.wait(timeoutMs));
    // After a crash the exit code means nothing, so how the program ended is checked before its
    // code is taken.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    result.exitCode = p.exitCode();
    // Decoded as UTF-8 because the degree sign in the readings is more than one byte.
    result.out = QString::fromUtf8(p.readAllStandardOutput());
    result.err = QString::fromUtf8(p.readAllStandardError());
}

// The command and its options, then --port with the module's device.
QStringList TestCli::withPort(QStringList arguments) const
{
    // The port goes at the end, so the places of the other arguments stay as the rows wrote them.
    // scan() relies on that for the address range.
    return arguments << QStringLiteral("--port") << m_sim->device();
}

// Two counts tell the rows apart. "requests" is how many the scan made by its own account, "heard"
// how many reached the module at the module's own baud rate. The module also lists requests for
// other addresses, so at the right rate it hears those it does not answer.
void TestCli::scan_data()
{
    QTest::addColumn<int>("address"); // the module's
    QTest::addColumn<int>("baud");    // the module's
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("heard");    // requests that reached the module at its baud
    QTest::addColumn<int>("requests"); // that the scan made
    QTest::addColumn<int>("timeout");  // ms from a request's last byte for a reply to begin
    QTest::addColumn<int>("bits");     // a character's on the line
    QTest::addColumn<QString>("at");   // the line settings tried, as told when none answered

    const QString none;
    // All five addresses go unanswered at 9600, then 5, 6 and 7 are asked at 4800: 8 requests. The
    // module listens at 4800 and so hears the last 3. Address 7 has answered, and 8 and 9 are not
    // tried.
    QTest::newRow("address 7 at 4800 baud, the second rate")
        << 7 << 4800 << QStringList{"--address", "5-9", "--baud", "9600,4800"} << 0
        << "address 7 at 4800 baud: " + kReadings + "\n"
        << 3 << 8 << 50 << 10 << none;
    // Without --all the scan would end at address 7 after 3 requests. Here 8 and 9 are asked as
    // well, so 5 are made and 5 are heard.
    QTest::newRow("--all goes on to the end of the range")
        << 7 << 4800 << QStringList{"--address", "5-9", "--baud", "4800", "--all"} << 0
        << "address 7 at 4800 baud: " + kReadings + "\n"
        << 5 << 5 << 50 << 10 << none;
    // Address 2 answers the second request, so 3 and 4 at this rate and the whole second rate are
    // left out: 2 made, 2 heard.
    QTest::newRow("at the first rate, none tried at the second")
        << 2 << 9600 << QStringList{"--address", "1-4", "--baud", "9600,4800"} << 0
        << "address 2 at 9600 baud: " + kReadings + "\n"
        << 2 << 2 << 50 << 10 << none;
    QTest::newRow("one address at 115200 baud")
        << 3 << 115200 << QStringList{"--address", "3", "--baud", "115200"} << 0
        << "address 3 at 115200 baud: " + kReadings + "\n"
        << 1 << 1 << 50 << 10 << none;
    // Three addresses at two rates make 6 requests, and the 3 at 9600 are the ones this module
    // hears. No reading is printed and the status is 1.
    QTest::newRow("nothing at those addresses")
        << 200 << 9600 << QStringList{"--address", "1-3", "--baud", "9600,4800"} << 1 << none << 3
        << 6 << 50 << 10 << "9600, 4800 baud";
    // The range holds the module's address, but neither rate is the module's, so it hears none of
    // the 6 requests.
    QTest::newRow("nothing at those rates")
        << 7 << 115200 << QStringList{"--address", "6-8", "--baud", "9600,4800"} << 1 << none << 0
        << 6 << 50 << 10 << "9600, 4800 baud";
    // 66.7 ms of request at 1200 baud before the 50 ms begin.
    QTest::newRow("nothing at 1200 baud")
        << 200 << 1200 << QStringList{"--address", "1-4", "--baud", "1200"} << 1 << none << 4 << 4
        << 50 << 10 << "1200 baud";
    // The reply window grows from 50 to 160 ms with the option, and checkSchedule() expects the
    // new figure between each request's last byte and its deadline.
    QTest::newRow("a time-out of 160 ms, as the window's")
        << 200 << 9600 << QStringList{"--address", "1-3", "--baud", "9600", "--timeout", "160"} << 1
        << none << 3 << 3 << 160 << 10 << "9600 baud";
    // A parity bit or a second stop bit: 11 bits a character, 73.3 ms of request at 1200 baud.
    // A module at 8N1 hears the second stop bit as the line's rest, the parity bit as noise.
    QTest::newRow("even parity at 1200 baud")
        << 200 << 1200 << QStringList{"--address", "1-2", "--baud", "1200", "--parity", "E"} << 1
        << none << 0 << 2 << 50 << 11 << "1200 baud 8E1";
    // The 11 bits change how long a request is on the line: 8 characters of 11 bits at 2400 baud
    // take 36.7 ms instead of 33.3 ms. The settings also have to appear in the message, as 8N2.
    QTest::newRow("two stop bits at 2400 baud")
        << 200 << 2400 << QStringList{"--address", "1-2", "--baud", "2400", "--stop", "2"} << 1
        << none << 2 << 2 << 50 << 11 << "2400 baud 8N2";
}

void TestCli::scan()
{
    QFETCH(int, address);
    QFETCH(int, baud);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(int, heard);
    QFETCH(int, requests);
    QFETCH(int, timeout);
    QFETCH(int, bits);
    QFETCH(QString, at);
    m_sim->core().address = quint8(address);
    m_sim->line.baud = baud;
    // The scan's own account of each request's times, as it decided them.
    m_env.insert(QStringLiteral("QT_LOGGING_RULES"),
                 QStringLiteral("corvane.scan.schedule.debug=true"));
    // Puts the category before each logged message. That prefix is how the schedule lines are told
    // from the program's own messages, since both arrive on standard error.
    m_env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    Result r;
    run(withPort(QStringList{"scan"} + arguments), r);
    if (QTest::currentTestFailed())
        return;
    QStringList schedule;
    QStringList err = lines(r.err);
    // Takes the schedule lines out of standard error. Going backwards means that takeAt() doesn't
    // move the lines still to be looked at, and prepend() restores their order. 23 is the length
    // of "corvane.scan.schedule: ", with its blank.
    for (qsizetype i = err.size() - 1; i >= 0; --i) {
        if (err[i].startsWith(QStringLiteral("corvane.scan.schedule: ")))
            schedule.prepend(err.takeAt(i).mid(23));
    }
    // Puts the rest back as the program wrote it. The last LF is added only when a line is left,
    // so that an empty standard error still compares equal to an empty text.
    r.err = err.isEmpty() ? QString() : err.join(QLatin1Char('\n')) + QLatin1Char('\n');
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.out, out);
    QCOMPARE(int(m_sim->requests().size()), heard);
    // No progress bar where standard error is not a terminal.
    QVERIFY2(!r.err.contains(QLatin1Char('\r')) && !r.err.contains(QStringLiteral(" left")),
             qPrintable(r.err));
    // Silence elsewhere is no news, but for where the window takes another baud rate: no
    // com.txt in the working folder, so 9600.
    // With --all, what was found in how many requests.
    const QString all =
        arguments.contains(QStringLiteral("--all"))
            ? QStringLiteral("corvane: scan --all: 1 module found in %1 requests: address %2 at "
                             "%3 baud\n")
                  .arg(requests)
                  .arg(address)
                  .arg(baud)
            : QString();
    // A module found at another rate than 9600 brings the line about com.txt, and --all adds its
    // summary after that. With the module at 9600 and no --all, standard error must be empty.
    if (exitCode == 0)
        QCOMPARE(r.err, (baud == 9600 ? QString()
                                      : QStringLiteral("corvane: for the window: set line 2 of "
                                                       "%1/com.txt to %2 (it says 9600), with "
                                                       "the window closed\n")
                                            .arg(m_dir->path())
                                            .arg(baud)) +
                            all);
    // One line in all, so silence at single addresses is not reported. arguments.at(1) is the
    // range as the row gave it, turned here from "1-3" into "1 to 3", so a row has to begin with
    // --address and its value.
    if (exitCode == 1) {
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        QVERIFY2(r.err.endsWith(
                     QStringLiteral("corvane: no module answered on ") + m_sim->device() +
                     QStringLiteral(" at ") + at + QStringLiteral(", addresses ") +
                     QString(arguments.at(1)).replace(QLatin1Char('-'), QStringLiteral(" to ")) +
                     QLatin1Char('\n')),
                 qPrintable(r.err));
    }
    checkSchedule(schedule, arguments, requests, timeout, bits);
}

// Each request had its whole reply window, counted from its last byte on the line, and the
// next went only after its check and the line's silence: the scan's own times, which a
// loaded machine makes later, never earlier.
void TestCli::checkSchedule(const QStringList &schedule, const QStringList &arguments, int requests,
                            int timeout, int bits)
{
    // The rates in the order given, which is the order in which the scan is expected to try them.
    QList<qint32> bauds;
    for (const QString &b :
         arguments.at(arguments.indexOf(QStringLiteral("--baud")) + 1).split(','))
        bauds << b.toInt();
    // A single address splits into one part, which is then both the first and the last: "3" gives
    // first 3 and count 1, while "5-9" gives first 5 and count 5.
    const QStringList range = arguments.at(1).split(QLatin1Char('-'));
    const int first = range.first().toInt(), count = range.last().toInt() - first + 1;
    // The three kinds of line in the log: a request sent, its check with the outcome, and the line
    // found quiet. The times are in nanoseconds, as the sums below show.
    static const QRegularExpression send(
        QStringLiteral("^send (\\d+) handed=(\\d+) wire=(\\d+) deadline=(\\d+)$"));
    static const QRegularExpression check(QStringLiteral("^check (\\d+) (\\S+) at=(\\d+)$"));
    static const QRegularExpression quiet(QStringLiteral("^quiet at=(\\d+)$"));
    // Requests sent so far. The send of request number n, counted from 0, belongs to address first
    // + n % count and to rate n / count. With 5-9 at 9600,4800 the sixth request has n = 5:
    // address 5 again, at 4800.
    int n = 0;
    qint64 last = 0, deadline = 0; // the last event; the check's deadline of the last request
    // Both start as true, as if a request before the first had ended, so that the first send
    // passes the same test as the rest.
    bool checked = true, ended = true;
    for (const QString &line : schedule) {
        const QRegularExpressionMatch s = send.match(line), c = check.match(line),
                                      q = quiet.match(line);
        QVERIFY2(s.hasMatch() || c.hasMatch() || q.hasMatch(), qPrintable(line));
        // The event's own time stands in a different place in each kind of line. For a request it
        // is the moment the bytes were handed over, not the moment they were through.
        const qint64 at = (s.hasMatch()   ? s.captured(2)
                           : c.hasMatch() ? c.captured(3)
                                          : q.captured(1))
                              .toLongLong();
        QVERIFY2(at >= last, qPrintable(line));
        last = at;
        if (q.hasMatch()) {
            // Silence counts as the end of a request only after that request's check. A quiet line
            // while the reply is still awaited leaves ended false, and a send straight after it
            // fails.
            ended = checked;
            continue;
        }
        if (c.hasMatch()) {
            // A second check for the same request, or one before any request, finds checked
            // already true and fails here.
            QVERIFY2(!checked, qPrintable(line));
            checked = true;
            // n was raised when the request was sent, so the request being checked is number n -
            // 1.
            QCOMPARE(c.captured(1).toInt(), first + (n - 1) % count);
            // Nothing came: not before the reply window's end.
            if (c.captured(2) == QLatin1String("no-reply"))
                QVERIFY2(at >= deadline, qPrintable(line));
            continue;
        }
        QVERIFY2(checked && ended, qPrintable(line)); // the request before had ended
        QCOMPARE(s.captured(1).toInt(), first + n % count);
        const qint64 wire = s.captured(3).toLongLong();
        // Kept beyond this line, because the check that comes later is held against it.
        deadline = s.captured(4).toLongLong();
        // The request's 8 characters at its baud, worked out here.
        const qint64 onLine = 8LL * bits * 1000000000LL / bauds.value(n / count);
        QVERIFY2(std::abs(wire - at - onLine) <= 8, qPrintable(line));
        // Exact, with no tolerance: the window begins at the request's last byte on the line, not
        // when the bytes were handed to the port. At 1200 baud the difference would be 66.7 ms,
        // more than the whole 50 ms window.
        QCOMPARE(deadline - wire, qint64(timeout) * 1000000);
        checked = ended = false;
        ++n;
    }
    // The last request, too, must have had its check and the silence after it before the scan
    // ended.
    QVERIFY(checked && ended);
    QCOMPARE(n, requests);
}

// On a terminal a progress line is redrawn in place, and taken away before the result.
void TestCli::scanProgressOnTerminal()
{
    int master = -1, slave = -1;
    termios raw{};
    // Raw mode turns output processing off. Otherwise the terminal would turn each LF into CR LF,
    // and the bytes read here would not be the bytes the program wrote.
    cfmakeraw(&raw);
    QCOMPARE(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
    // The test keeps the slave end open itself, so the master sees no end of file when the program
    // is gone. Without O_NONBLOCK the read loop below would hang once the buffer is empty.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Outside the range scanned, so all three requests are made and three drawings are due.
    m_sim->core().address = 200;
    QProcess p;
    // Runs in the child, where start() calls it before its own step. Standard error becomes the
    // terminal while standard output stays a pipe.
    p.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    QSignalSpy finished(&p, &QProcess::finished);
    start(p, withPort({"scan", "--address", "1-3", "--baud", "9600"}));
    const bool ended = finished.wait(30000); // a few hundred bytes: the pty holds them
    QByteArray seen;
    char buf[4096];
    ssize_t n;
    // Ends when read() gives -1 because nothing is left. The program has finished or timed out by
    // now, so no more output is waited for.
    while ((n = ::read(master, buf, sizeof buf)) > 0)
        seen.append(buf, int(n));
    ::close(master);
    ::close(slave);
    // Checked after both ends are closed, since a failed QVERIFY returns at once and would leave
    // them open for the rest of the run.
    QVERIFY(ended);
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(seen);
    // Each address must have had its own drawing, which begins with CR and the sequence that
    // clears the line. The percentage and the time left are patterns, as they depend on how the
    // scan goes.
    for (int a = 1; a <= 3; ++a) {
        const QRegularExpression bar(
            QStringLiteral("\r\033\\[K\\[[#.]{20}\\] +\\d+%  9600 baud  address %1  found 0  "
                           "0:0\\d left")
                .arg(a));
        QVERIFY2(bar.match(err).hasMatch(), qPrintable(err));
    }
    // After the last drawing the line is cleared once more and the message follows with nothing in
    // between, so no remnant of the bar stands before it.
    QVERIFY2(err.contains(QStringLiteral(" left\r\033[Kcorvane: no module answered")),
             qPrintable(err));
}

void TestCli::scanProgressFitsTheTerminal_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shows"); // a pattern each drawing matches
    QTest::newRow("50 columns: the bar goes")
        << 50 << QStringList{"--address", "1-3", "--baud", "9600"}
        << "\\d+%  9600 baud  address \\d  found 0  0:0\\d left";
    QTest::newRow("50 columns, 115200 baud, addresses up to 120: one blank between")
        << 50 << QStringList{"--address", "118-120", "--baud", "115200"}
        << "\\d+% 115200 baud address 1\\d\\d found 0 0:0\\d left";
    // The bar has 20 cells on a wide enough terminal, as the test above expects. Here it gives up
    // four of them, and the text beside it stays whole.
    QTest::newRow("66 columns: a shorter bar")
        << 66 << QStringList{"--address", "1-3", "--baud", "9600"}
        << "\\[[#.]{16}\\] +\\d+%  9600 baud  address \\d  found 0  0:0\\d left";
    // With a two-digit percentage, "33% 9600 baud address 1 found" is 29 characters: the text is
    // cut there, and the last of the 30 columns stays free.
    QTest::newRow("30 columns: what fits")
        << 30 << QStringList{"--address", "1-3", "--baud", "9600"}
        << "\\d+% 9600 baud address \\d found";
}

// A line wider than the terminal wraps, and redrawing it from the start of the line leaves
// the wrapped rows behind: every drawing keeps within the width, the last column free.
void TestCli::scanProgressFitsTheTerminal()
{
    QFETCH(int, columns);
    QFETCH(QStringList, arguments);
    QFETCH(QString, shows);
    int master = -1, slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    winsize size{};
    size.ws_row = 24;
    // openpty() takes this size for the new terminal, which is where the program can learn the
    // width. The test passes the width in no other way.
    size.ws_col = ushort(columns);
    QCOMPARE(openpty(&master, &slave, nullptr, &raw, &size), 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    m_sim->core().address = 200;
    // The fourth argument is the baud rate, so the rows must keep --address and --baud in this
    // order.
    m_sim->line.baud = arguments.at(3).toInt();
    QProcess p;
    p.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    QSignalSpy finished(&p, &QProcess::finished);
    start(p, withPort(QStringList{"scan"} + arguments));
    const bool ended = finished.wait(30000);
    QByteArray seen;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0)
        seen.append(buf, int(n));
    ::close(master);
    ::close(slave);
    QVERIFY(ended);
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(seen);
    QVERIFY2(!err.contains(QLatin1Char('\n')) || err.endsWith(QStringLiteral("\n")) ||
                 err.count(QLatin1Char('\n')) == 1,
             qPrintable(err));
    const QString clearLine = QStringLiteral("\r\033[K");
    // Everything from the last clearing sequence on is the result, not a drawing, so it is cut off
    // before the rest is split into drawings.
    const QString drawn = err.left(err.lastIndexOf(clearLine)); // the result comes after it
    const QStringList drawings = drawn.split(clearLine, Qt::SkipEmptyParts);
    // One drawing for each of the three addresses in the row's range.
    QCOMPARE(drawings.size(), 3);
    // Anchored at both ends, so a drawing with anything before or after the expected text fails,
    // such as a bar where the row says it goes.
    const QRegularExpression pattern(QLatin1Char('^') + shows + QLatin1Char('$'));
    for (const QString &d : drawings) {
        // Strictly less: on 50 columns a drawing may have 49 characters. One that filled the last
        // column could already move the cursor on to the next row.
        QVERIFY2(d.size() < columns, qPrintable(d));
        QVERIFY2(pattern.match(d).hasMatch(), qPrintable(d));
    }
}

void TestCli::read_data()
{
    QTest::addColumn<int>("address"); // the module's; the same is asked for
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line"); // after the time
    QTest::addColumn<int>("interval"); // 0: not measured
    QTest::addColumn<bool>("hears");   // the module hears the program's baud

    // No --interval is given, so this measures the default of 333 ms. One good reply would be
    // enough for status 0, but here all three lines must be good ones.
    QTest::newRow("good replies") << 1 << 9600 << int(Mode::Normal) << QStringList{} << 3 << 0
                                  << QRegularExpression::escape(kReadings) << 333 << true;
    QTest::newRow("address 9 at 4800 baud")
        << 9 << 4800 << int(Mode::Normal) << QStringList{"--address", "9", "--baud", "4800"} << 2
        << 0 << QRegularExpression::escape(kReadings) << 0 << true;
    QTest::newRow("every 200 ms") << 1 << 9600 << int(Mode::Normal)
                                  << QStringList{"--interval", "200"} << 4 << 0
                                  << QRegularExpression::escape(kReadings) << 200 << true;
    // A reply that yields the voltage alone still counts as a good one: status 0, with the missing
    // values named on the line.
    QTest::newRow("voltage only") << 1 << 9600 << int(Mode::Short7) << QStringList{} << 1 << 0
                                  << QStringLiteral("12\\.34V \\(current and temperature not in "
                                                    "the reply\\)")
                                  << 0 << true;
    QTest::newRow("exception") << 1 << 9600 << int(Mode::Exception) << QStringList{} << 2 << 1
                               << lineFor(Mode::Exception) << 0 << true;
    QTest::newRow("no reply") << 1 << 9600 << int(Mode::Silent) << QStringList{"--interval", "200"}
                              << 2 << 1 << lineFor(Mode::Silent) << 0 << true;
    // The last request too: its late bytes are waited for.
    QTest::newRow("late") << 1 << 9600 << int(Mode::Late) << QStringList{"--interval", "400"} << 2
                          << 1 << lineFor(Mode::Late) << 0 << true;
    // The program asks at its default of 9600 baud, the module listens at 4800. To the program
    // this looks like silence, and the module counts no request at all.
    QTest::newRow("wrong baud") << 1 << 4800 << int(Mode::Normal)
                                << QStringList{"--interval", "200"} << 2 << 1
                                << lineFor(Mode::Silent) << 0 << false;
    // Written out in full because lineFor() gives its lines for address 1 at 9600 baud.
    QTest::newRow("no reply at address 9, 4800 baud")
        << 9 << 4800 << int(Mode::Silent)
        << QStringList{"--address", "9", "--baud", "4800", "--interval", "200"} << 1 << 1
        << "No reply from address 9 at 4800 baud on DEVICE within 160 ms" << 0 << true;
}

void TestCli::read()
{
    QFETCH(int, address);
    QFETCH(int, baud);
    QFETCH(int, mode);
    QFETCH(QStringList, arguments);
    QFETCH(int, count);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    QFETCH(int, interval);
    QFETCH(bool, hears);
    m_sim->core().address = quint8(address);
    m_sim->core().mode = Mode(mode);
    m_sim->line.baud = baud;
    Result r;
    run(withPort(QStringList{"read", "--count", QString::number(count)} + arguments), r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, exitCode);
    const QStringList out = lines(r.out);
    QCOMPARE(out.size(), count);
    // Built once from the time, the row's pattern and the device, and anchored, so each line has
    // to match from its first character to its last.
    const QRegularExpression pattern(QLatin1Char('^') + kTime + onDevice(line, m_sim->device()) +
                                     QLatin1Char('$'));
    for (const QString &l : out)
        QVERIFY2(pattern.match(l).hasMatch(), qPrintable(l));
    QCOMPARE(readRequests(m_sim->requests()), hears ? count : 0);
    // Looked for anywhere on standard error, with ^ and $ at each line's ends, as hints or reply
    // times may stand beside the counters. One request is "request", more are "requests".
    const QRegularExpression counters(
        QStringLiteral("^corvane: %1 %2: .*$").arg(count).arg(count == 1 ? "request" : "requests"),
        QRegularExpression::MultilineOption);
    QVERIFY2(counters.match(r.err).hasMatch(), qPrintable(r.err));
    // Needs a row with at least two requests, since one arrival has no gap to average. For 333 ms
    // and 3 requests the mean of the two gaps must lie between 328 and 363 ms. The upper side is
    // wider because a busy machine makes a request late, not early.
    if (interval > 0) {
        const QList<double> g = gaps(m_sim->arrivals());
        const double mean = std::accumulate(g.begin(), g.end(), 0.0) / g.size();
        QVERIFY2(mean > interval - 5 && mean < interval + 30, qPrintable(QString::number(mean)));
    }
}

void TestCli::readTrailingByte_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line"); // after the time
    // The extra byte is dropped, and the line and the status are those of a good reply.
    QTest::newRow("a sound reply and one byte more")
        << int(Mode::Long22) << 0 << QRegularExpression::escape(kReadings);
    // Two bytes after the reply are no longer taken as noise. The whole reply is refused, and the
    // message counts all 23 bytes.
    QTest::newRow("two bytes more")
        << int(Mode::Long23) << 1
        << "Unexpected length: 23 bytes from address 1 at 9600 baud on DEVICE";
}

// The tool judges by the English edition's rule: one byte after a sound reply is line noise.
// The module sends its reply in one piece, the byte after it with it, once an answer could
// have begun.
void TestCli::readTrailingByte()
{
    QFETCH(int, mode);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    m_sim->core().mode = Mode(mode);
    // With the bytes spaced out as on a real line, the reply could be judged before the byte after
    // it arrived, and the row would test nothing.
    m_sim->pacing = false;
    m_sim->replyDelay = 20ms;
    Result r;
    run(withPort({"read", "--count", "1"}), r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, exitCode);
    const QStringList out = lines(r.out);
    QCOMPARE(out.size(), 1);
    const QRegularExpression pattern(QLatin1Char('^') + kTime + onDevice(line, m_sim->device()) +
                                     QLatin1Char('$'));
    QVERIFY2(pattern.match(out[0]).hasMatch(), qPrintable(out[0]));
}

void TestCli::readCsv_data()
{
    QTest::addColumn<int>("mode");
    // A terminal is tried as well because a program may end its lines differently there. The rule
    // for LF is the same for both.
    QTest::addColumn<bool>("terminal"); // standard output a terminal, else a pipe
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("readings"); // voltage, current, temperature
    QTest::newRow("good") << int(Mode::Normal) << false << "good"
                          << QStringList{"12.34", "1.50", "25"};
    QTest::newRow("exception") << int(Mode::Exception) << false << "exception-02"
                               << QStringList{"", "", ""};
    QTest::newRow("crc") << int(Mode::BadCrc) << false << "crc" << QStringList{"", "", ""};
    QTest::newRow("good, on a terminal")
        << int(Mode::Normal) << true << "good" << QStringList{"12.34", "1.50", "25"};
}

// The lines of the window's --log: a header, then one line per request, each ended by LF
// alone on a pipe or a terminal, so that awk -F, and cut see no CR in the last field.
void TestCli::readCsv()
{
    QFETCH(int, mode);
    QFETCH(bool, terminal);
    QFETCH(QString, outcome);
    QFETCH(QStringList, readings);
    m_sim->core().mode = Mode(mode);
    Result r;
    int master = -1, slave = -1;
    if (terminal) {
        termios raw{};
        cfmakeraw(&raw); // no ONLCR: what the program writes is what the test reads
        QCOMPARE(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        QProcess p;
        // Standard output this time, so that --csv writes to the terminal. Standard error stays a
        // pipe and is not looked at in this branch.
        p.setChildProcessModifier([slave] { ::dup2(slave, STDOUT_FILENO); });
        QSignalSpy finished(&p, &QProcess::finished);
        start(p, withPort({"read", "--count", "3", "--csv"}));
        const bool ended = finished.wait(30000);
        char buf[4096];
        ssize_t n;
        QByteArray seen;
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            seen.append(buf, int(n));
        ::close(master);
        ::close(slave);
        QVERIFY(ended);
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(seen);
    } else {
        run(withPort({"read", "--count", "3", "--csv"}), r);
    }
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, outcome == QLatin1String("good") ? 0 : 1);
    QVERIFY2(!r.out.contains(QLatin1Char('\r')), qPrintable(r.out));
    QVERIFY(r.out.endsWith(QStringLiteral("\n")));
    // The last LF is cut off first, or the split would give an empty fifth row. Three requests and
    // the header make 4.
    const QStringList rows = r.out.chopped(1).split(QStringLiteral("\n"));
    QCOMPARE(rows.size(), 4);
    // TrafficLog's header ends in CR LF, while the program writes LF alone. The CR LF is put back
    // here so that the header's text itself is compared.
    QCOMPARE(rows[0] + QStringLiteral("\r\n"), QString::fromLatin1(corvane::TrafficLog::kHeader));
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList f = rows[i].split(QLatin1Char(','));
        // The fields in order: time, address, function, request, reply, outcome, reply_ms, then
        // voltage, current and temperature. The readings are therefore f.mid(7), and they are
        // empty, not zero, when the reply was no good.
        QCOMPARE(f.size(), 10);
        QVERIFY2(QDateTime::fromString(f[0], Qt::ISODateWithMs).isValid(), qPrintable(f[0]));
        QCOMPARE(f[1], QStringLiteral("1"));
        QCOMPARE(f[2], QStringLiteral("0x03"));
        QCOMPARE(f[3], QStringLiteral("01 03 00 00 00 08 44 0C"));
        QVERIFY2(f[4].startsWith(QStringLiteral("01 ")), qPrintable(f[4]));
        QCOMPARE(f[5], outcome);
        QCOMPARE(f.mid(7), readings);
    }
}

// reply_ms: from the request's last byte to the reply's last byte, which comes two gaps
// after the first in a reply sent in three pieces.
void TestCli::readCsvReplyTime()
{
    // With 40 ms between three pieces, the last arrives 80 ms after the first. A time taken at the
    // first byte would fall short of that and fail.
    m_sim->core().mode = Mode::Pieces;
    m_sim->pieceGap = 40ms;
    Result r;
    run(withPort({"read", "--count", "2", "--csv"}), r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, 0);
    const QStringList rows = lines(r.out);
    QCOMPARE(rows.size(), 3);
    // Makes sure that field 6 is still the one read below, should a column be added to the log.
    QCOMPARE(rows[0].section(QLatin1Char(','), 6, 6), QStringLiteral("reply_ms"));
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList f = rows[i].split(QLatin1Char(','));
        QCOMPARE(f[5], QStringLiteral("good"));
        bool ok = false;
        const int ms = f[6].toInt(&ok);
        // At least the two gaps of 40 ms, and under the 160 ms after which a reply would be late.
        QVERIFY2(ok && ms >= 80 && ms < 160, qPrintable(rows[i]));
    }
}

void TestCli::hintAfterThreeBadPolls_data()
{
    QTest::addColumn<QList<int>>("modes"); // the module's, request by request
    // DEVICE; LINK, a link to it whose name the shell would split; or a COM number
    // CORVANE_COM3 maps, to DEVICE or to LINK after a colon.
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("hints");
    // What the hint says to check: for no reply, or for CRC errors first and then no reply.
    QTest::addColumn<bool>("crcFirst");
    // The column holds a QList<int>, so the modes are stored as numbers and cast back to Mode
    // where they are used.
    const auto m = [](std::initializer_list<Mode> modes) {
        QList<int> l;
        for (Mode mode : modes)
            l << int(mode);
        return l;
    };
    const Mode s = Mode::Silent, g = Mode::Normal, c = Mode::BadCrc, e = Mode::Exception;
    QTest::newRow("two without a reply") << m({s, s}) << "DEVICE" << 0 << false;
    QTest::newRow("three without a reply") << m({s, s, s}) << "DEVICE" << 1 << false;
    QTest::newRow("five without a reply: once") << m({s, s, s, s, s}) << "DEVICE" << 1 << false;
    // The failures in a run need not be of one kind. The longer text with A and B swapped is due
    // because the run holds CRC errors, which show that something does arrive.
    QTest::newRow("CRC errors and no reply") << m({c, s, c}) << "DEVICE" << 1 << true;
    QTest::newRow("a good reply breaks the run") << m({s, s, g, s, s}) << "DEVICE" << 0 << false;
    // The hint comes once per run of failures. A good reply ends the run, and the next three
    // failures bring it again.
    QTest::newRow("two runs of three") << m({s, s, s, g, s, s, s}) << "DEVICE" << 2 << false;
    // An exception is a sound reply from the module, so baud rate, address and wiring are not in
    // doubt and no hint is due.
    QTest::newRow("exceptions: the module answers") << m({e, e, e}) << "DEVICE" << 0 << false;
    QTest::newRow("COM3") << m({s, s, s}) << "COM3" << 1 << false;
    QTest::newRow("a path with a blank and a quote") << m({s, s, s}) << "LINK" << 1 << false;
    QTest::newRow("COM3, a path with a blank and a quote")
        << m({s, s, s}) << "COM3:LINK" << 1 << false;
}

// After three polls in a row with nothing usable, one line says what to check, with the
// scan of this port; on standard error, so that the readings or the CSV stay as they are.
void TestCli::hintAfterThreeBadPolls()
{
    QFETCH(QList<int>, modes);
    QFETCH(QString, port);
    QFETCH(int, hints);
    QFETCH(bool, crcFirst);
    int heard = 0;
    // The mode is set as the module hears a request, so it governs the reply to that same request.
    // Requests past the end of the list are met with silence.
    connect(m_sim.get(), &SimulatedModule::requestReceived, m_sim.get(),
            [&] { m_sim->core().mode = Mode(modes.value(heard++, int(Mode::Silent))); });
    // The shell's word for it, written out by hand: in single quotes, a quote as '"'"'.
    const QString link = m_dir->filePath(QStringLiteral("my o'port"));
    const QString linkWord = "'" + m_dir->path() + "/my o'\"'\"'port'";
    QVERIFY(QFile::link(m_sim->device(), link));
    // True for "LINK" and for "COM3:LINK". In the second case the program gets COM3, and the link
    // reaches it through the variable.
    const bool viaLink = port.endsWith(QLatin1String("LINK"));
    const QString device = viaLink ? link : m_sim->device();
    if (port.startsWith(QLatin1String("COM")))
        m_env.insert(QStringLiteral("CORVANE_COM3"), device);
    Result r;
    run({"read", "--count", QString::number(modes.size()), "--interval", "200", "--port",
         port.startsWith(QLatin1String("COM")) ? QStringLiteral("COM3") : device},
        r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(lines(r.out).size(), modes.size());
    const QString crc =
        crcFirst ? QStringLiteral("check that A and B are not swapped, the ground between "
                                  "the adapter and the module, that no second master talks "
                                  "on the line, and the baud rate; the address does not "
                                  "matter here, and a scan will not help; ")
                 : QString();
    const QString hint = "corvane: 3 polls in a row failed: " + crc +
                         "check the baud rate, the slave "
                         "address and the wiring, or find the module with: corvane scan --port " +
                         (viaLink ? linkWord : m_sim->device()) + "\n";
    // The exact text is counted, so a hint with the wrong reason or an unquoted path counts as
    // none. For COM3 the command names the device behind it, not the COM number.
    QCOMPARE(r.err.count(hint), hints);
    // And the counters, and the reply times after a good reply.
    const bool good = modes.contains(int(Mode::Normal));
    // The hints, one line of counters, and the reply times when at least one reply was good:
    // nothing else may appear on standard error.
    QCOMPARE(r.err.count(QLatin1Char('\n')), hints + 1 + (good ? 1 : 0));
    QCOMPARE(r.err.contains(QLatin1String("corvane: reply times: min ")), good);
    if (port.startsWith(QLatin1String("COM")))
        QVERIFY2(r.out.contains(QStringLiteral(" on COM3 (%1) within").arg(device)),
                 qPrintable(r.out));
}

void TestCli::setAddress_data()
{
    QTest::addColumn<int>("address"); // the module's
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("answerBroadcast");
    QTest::addColumn<bool>("ignoreWrites");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("after");    // the module's address afterwards
    QTest::addColumn<bool>("written"); // the write went out
    QTest::addColumn<QString>("said"); // on standard output, or error when it failed

    // The module answers the broadcast with an echo. That alone gives the first line; the second
    // needs the read at address 9 to succeed.
    QTest::newRow("echoing module")
        << 1 << 9600 << true << false << QStringList{"9"} << 0 << 9 << true
        << "address 9 sent to the broadcast address: the module echoed it\n"
           "confirmed: the module answers at address 9 on DEVICE at 9600 baud: " +
               kReadings + "\n";
    QTest::newRow("silent after the broadcast")
        << 1 << 9600 << false << false << QStringList{"9"} << 0 << 9 << true
        << "address 9 sent to the broadcast address: no echo, as a module that keeps to the "
           "Modbus standard stays silent after a broadcast\n"
           "confirmed: the module answers at address 9 on DEVICE at 9600 baud: " +
               kReadings + "\n";
    QTest::newRow("at 4800 baud, from its address")
        << 4 << 4800 << true << false << QStringList{"12", "--baud", "4800", "--from", "4"} << 0
        << 12 << true
        << "address 12 sent to the broadcast address: the module echoed it\n"
           "confirmed: the module answers at address 12 on DEVICE at 4800 baud: " +
               kReadings + "\n";
    // The write goes out, but the module stays at address 1. Silence at 9 after silence to the
    // write means the program has heard nothing so far, so the message points to the baud rate and
    // the wiring.
    QTest::newRow("ignores the write")
        << 1 << 9600 << true << true << QStringList{"9"} << 1 << 1 << true
        << "corvane: not confirmed: No reply from address 9 at 9600 baud on DEVICE within 160 "
           "ms, nor to the write before it: nothing on the line has answered at 9600 baud. "
           "Check the baud rate and the wiring, or find the module with: corvane scan --port "
           "DEVICE\n";
    // The read at --from comes before the write. When it fails the write isn't sent, so the module
    // keeps address 1 and "written" is false.
    QTest::newRow("nothing at --from")
        << 1 << 9600 << true << false << QStringList{"9", "--from", "5"} << 1 << 1 << false
        << "corvane: --from 5: No reply from address 5 at 9600 baud on DEVICE within 160 ms; "
           "nothing was written\n";
}

void TestCli::setAddress()
{
    QFETCH(int, address);
    QFETCH(int, baud);
    QFETCH(bool, answerBroadcast);
    QFETCH(bool, ignoreWrites);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(int, after);
    QFETCH(bool, written);
    QFETCH(QString, said);
    m_sim->core().address = quint8(address);
    m_sim->core().answerBroadcast = answerBroadcast;
    m_sim->core().ignoreWrites = ignoreWrites;
    m_sim->line.baud = baud;
    Result r;
    run(withPort(QStringList{"set-address"} + arguments), r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, exitCode);
    said.replace(QStringLiteral("DEVICE"), m_sim->device());
    // A row gives one text: standard output when the change succeeded, standard error when it did
    // not.
    QCOMPARE(exitCode == 0 ? r.out : r.err, said);
    // Asked of the module itself, so the change is checked apart from what the program says about
    // it.
    QCOMPARE(int(m_sim->core().address), after);
    const auto &requests = m_sim->requests();
    QCOMPARE(std::any_of(requests.begin(), requests.end(), isWrite), written);
}

void TestCli::setAddressSaysWhatItSaw_data()
{
    QTest::addColumn<int>("baud");             // the module's; the program's is 9600
    QTest::addColumn<bool>("answerBroadcast"); // an echo
    QTest::addColumn<bool>("ignoreWrites");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // DEVICE
    QTest::addColumn<QString>("err");

    // Without the remark about the Modbus standard, which would only be right for a module known
    // to be there. The last row, where the module does confirm, has the longer sentence.
    const QString noEcho = "address 9 sent to the broadcast address: no echo\n";
    QTest::newRow("wrong baud: nothing ever answered")
        << 4800 << true << false << QStringList{"9"} << 1 << noEcho
        << "corvane: not confirmed: No reply from address 9 at 9600 baud on DEVICE within 160 "
           "ms, nor to the write before it: nothing on the line has answered at 9600 baud. "
           "Check the baud rate and the wiring, or find the module with: corvane scan --port "
           "DEVICE\n";
    // The path appears in two forms: as it is in the sentence, and quoted for the shell in the
    // command to type.
    QTest::newRow("wrong baud, a path with a blank and a quote: the scan quoted")
        << 4800 << true << false << QStringList{"9", "--port", "LINK"} << 1 << noEcho
        << "corvane: not confirmed: No reply from address 9 at 9600 baud on LINK within 160 "
           "ms, nor to the write before it: nothing on the line has answered at 9600 baud. "
           "Check the baud rate and the wiring, or find the module with: corvane scan --port "
           "WORD\n";
    QTest::newRow("wrong baud, --from: nothing written")
        << 4800 << true << false << QStringList{"9", "--from", "1"} << 1 << QString()
        << "corvane: --from 1: No reply from address 1 at 9600 baud on DEVICE within 160 ms; "
           "nothing was written\n";
    // The module did answer, at address 1 and before the write, so the message says that and
    // leaves out the advice on baud rate and wiring.
    QTest::newRow("silent, answered at --from, not at the new address")
        << 9600 << false << true << QStringList{"9", "--from", "1"} << 1 << noEcho
        << "corvane: not confirmed: No reply from address 9 at 9600 baud on DEVICE within 160 "
           "ms; the module answered at address 1 before the write\n";
    QTest::newRow("silent, and confirmed: the standard's silence")
        << 9600 << false << false << QStringList{"9"} << 0
        << "address 9 sent to the broadcast address: no echo, as a module that keeps to the "
           "Modbus standard stays silent after a broadcast\n"
           "confirmed: the module answers at address 9 on DEVICE at 9600 baud: " +
               kReadings + "\n"
        << QString();
}

// What set-address says of a write that had no answer follows what the program saw: the
// Modbus standard explains the silence only once the module has answered.
void TestCli::setAddressSaysWhatItSaw()
{
    QFETCH(int, baud);
    QFETCH(bool, answerBroadcast);
    QFETCH(bool, ignoreWrites);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    m_sim->core().address = 1;
    m_sim->line.baud = baud;
    m_sim->core().answerBroadcast = answerBroadcast;
    m_sim->core().ignoreWrites = ignoreWrites;
    // LINK: a link to the device, named so that the shell would split it; WORD: its name as
    // the shell's word, written out by hand.
    const QString link = m_dir->filePath(QStringLiteral("my o'port"));
    // The link is made in every row, though only one of them uses it.
    QVERIFY(QFile::link(m_sim->device(), link));
    const QString word = "'" + m_dir->path() + "/my o'\"'\"'port'";
    arguments.replaceInStrings(QStringLiteral("LINK"), link);
    Result r;
    // A row that names its own port is passed on as it is, since withPort() would add a second
    // --port.
    run(arguments.contains(QStringLiteral("--port"))
            ? QStringList{"set-address"} + arguments
            : withPort(QStringList{"set-address"} + arguments),
        r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.out, out.replace(QStringLiteral("DEVICE"), m_sim->device()));
    QCOMPARE(r.err, err.replace(QStringLiteral("DEVICE"), m_sim->device())
                        .replace(QStringLiteral("WORD"), word)
                        .replace(QStringLiteral("LINK"), link));
}

void TestCli::endSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("mode");
    QTest::newRow("SIGINT") << SIGINT << int(Mode::Normal);
    QTest::newRow("SIGTERM") << SIGTERM << int(Mode::Normal);
    // Its pieces 50 ms apart: the signal comes while the reply arrives.
    QTest::newRow("SIGTERM, a reply in pieces") << SIGTERM << int(Mode::Pieces);
}

// Ctrl+C ends the reading after the request in progress, with the counters.
void TestCli::endSignal()
{
    // The signal is sent while the program runs, so the process is handled here instead of through
    // run().
    QFETCH(int, signal);
    QFETCH(int, mode);
    m_sim->core().mode = Mode(mode);
    m_sim->pieceGap = std::chrono::milliseconds(50);
    QProcess p;
    QSignalSpy finished(&p, &QProcess::finished);
    start(p, withPort({"read", "--interval", "200"}));
    QSignalSpy heard(m_sim.get(), &SimulatedModule::requestReceived);
    // Two requests mean that the reading is under way and that at least one reply has been dealt
    // with. Each wait() runs the event loop in which the module answers.
    while (heard.count() < 2)
        QVERIFY(heard.wait(10000));
    const size_t before = m_sim->requests().size();
    QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
    // The program may already have ended while the loop was running. wait() looks for a new
    // signal, so the count is asked first.
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const int sent = int(m_sim->requests().size());
    // One request more is allowed, for a signal that arrives just as the next one goes out.
    QVERIFY(size_t(sent) <= before + 1);
    const QStringList out = lines(QString::fromUtf8(p.readAllStandardOutput()));
    // The request in progress is finished, not dropped: there is one line for each request the
    // module heard, and all of them are good readings.
    QCOMPARE(out.size(), sent);
    for (const QString &l : out)
        QVERIFY2(l.endsWith(kReadings), qPrintable(l));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // The \\1 must repeat the first number, so "7 requests: 7 good" passes and "7 requests: 6
    // good" does not. The number of replies behind the reply times has to be the same too. A
    // median of an even count may end in .5.
    const QRegularExpressionMatch counters =
        QRegularExpression(
            QStringLiteral("^corvane: (\\d+) requests: \\1 good; last good reply \\S+\n"
                           "corvane: reply times: min \\d+ ms, median \\d+(\\.5)? ms, p99 \\d+ "
                           "ms, max \\d+ ms \\(\\1 good repl(y|ies)\\)\n$"))
            .match(err);
    QVERIFY2(counters.hasMatch(), qPrintable(err));
    QCOMPARE(counters.captured(1).toInt(), sent);
}

void TestCli::readSummary_data()
{
    QTest::addColumn<QList<int>>("modes"); // the module's, request by request
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("summary"); // after "corvane: "; TIME: the last good reply

    const auto m = [](std::initializer_list<Mode> modes) {
        QList<int> l;
        for (Mode mode : modes)
            l << int(mode);
        return l;
    };
    // TIME stands for each figure that differs from run to run. The second line is part of the
    // summary and is due only when there was a good reply.
    QTest::newRow("good") << m({Mode::Normal, Mode::Normal, Mode::Normal}) << 200 << 0
                          << "3 requests: 3 good; last good reply TIME"
                             "\ncorvane: reply times: min TIME ms, median TIME ms, p99 TIME ms, "
                             "max TIME ms (3 good replies)";
    QTest::newRow("no reply") << m({Mode::Silent, Mode::Silent}) << 200 << 1
                              << "2 requests: 2 no-reply";
    QTest::newRow("late") << m({Mode::Late, Mode::Late}) << 400 << 1 << "2 requests: 2 late";
    QTest::newRow("exception, one request")
        << m({Mode::Exception}) << 200 << 1 << "1 request: 1 exception";
    // One good reply is enough for status 0, however the later requests end.
    QTest::newRow("good, then no reply")
        << m({Mode::Normal, Mode::Normal, Mode::Silent, Mode::Silent}) << 200 << 0
        << "4 requests: 2 good, 2 no-reply; last good reply TIME"
           "\ncorvane: reply times: min TIME ms, median TIME ms, p99 TIME ms, max TIME ms (2 good "
           "replies)";
    QTest::newRow("no reply and exception, then good")
        << m({Mode::Silent, Mode::Exception, Mode::Normal}) << 200 << 0
        << "3 requests: 1 good, 1 no-reply, 1 exception; last good reply TIME"
           "\ncorvane: reply times: min TIME ms, median TIME ms, p99 TIME ms, max TIME ms (1 good "
           "reply)";
    // The replies come in another order than the counters are listed, so the list can't simply
    // follow the order of arrival. The 400 ms leave room for the late reply to come in before the
    // next request.
    QTest::newRow("each outcome once, in the counters' order")
        << m({Mode::BadCrc, Mode::Short20, Mode::OtherAddress, Mode::Exception, Mode::Late,
              Mode::Silent, Mode::Normal})
        << 400 << 0
        << "7 requests: 1 good, 1 no-reply, 1 late, 1 incomplete, 1 crc, 1 address, "
           "1 exception; last good reply TIME"
           "\ncorvane: reply times: min TIME ms, median TIME ms, p99 TIME ms, max TIME ms (1 good "
           "reply)";
}

// The counters on standard error at the end: each outcome that came, none that did not,
// and the time of the last good reply only when there was one.
void TestCli::readSummary()
{
    QFETCH(QList<int>, modes);
    QFETCH(int, interval);
    QFETCH(int, exitCode);
    QFETCH(QString, summary);
    int heard = 0;
    connect(m_sim.get(), &SimulatedModule::requestReceived, m_sim.get(),
            [&] { m_sim->core().mode = Mode(modes.value(heard++, int(Mode::Silent))); });
    Result r;
    run(withPort({"read", "--count", QString::number(modes.size()), "--interval",
                  QString::number(interval)}),
        r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, exitCode);
    const QStringList out = lines(r.out);
    QCOMPARE(out.size(), modes.size());
    // Line by line, so that each outcome is matched with the request that had it, not just with
    // the totals.
    for (int i = 0; i < out.size(); ++i) {
        const QRegularExpression line(QLatin1Char('^') + kTime +
                                      onDevice(lineFor(Mode(modes[i])), m_sim->device()) +
                                      QLatin1Char('$'));
        QVERIFY2(line.match(out[i]).hasMatch(), qPrintable(out[i]));
    }
    // The summary is escaped first and TIME is replaced afterwards, since escaping leaves letters
    // alone. The first group that results is the time of the last good reply, and the groups after
    // it are reply times, which are not looked at here.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^corvane: ") +
                           QRegularExpression::escape(summary).replace(QStringLiteral("TIME"),
                                                                       QStringLiteral("(\\S+)")) +
                           QStringLiteral("\n$"))
            .match(r.err);
    QVERIFY2(m.hasMatch(), qPrintable(r.err));
    if (!summary.contains(QStringLiteral("TIME")))
        return;
    // The check of the last good request, as soon as its whole reply was in (33.9 ms after
    // it went out, at 9600 baud), before the next one.
    const QDateTime lastGood = QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
    // The text must be a valid ISO time, and its offset from UTC must be the one local time has at
    // that moment.
    QVERIFY2(lastGood.isValid() &&
                 lastGood.offsetFromUtc() == lastGood.toLocalTime().offsetFromUtc(),
             qPrintable(m.captured(1)));
    const qsizetype last = modes.lastIndexOf(int(Mode::Normal));
    // The line carries the time of its request, the summary the time when the reply was judged. At
    // 9600 baud 8 bytes out and 21 back take 30.2 ms on the line alone, so a smaller difference
    // than 33 would mean that the request's time was given. As much as the interval would belong
    // to a later request.
    const qint64 after = lineTime(out[last]).msecsTo(lastGood);
    QVERIFY2(after >= 33 && after < interval, qPrintable(QString::number(after)));
}

void TestCli::scanOddReplies_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("said"); // about address 7
    QTest::newRow("exception") << int(Mode::Exception)
                               << "Exception 02: Illegal data address, from address 7 at 9600 "
                                  "baud on DEVICE";
    QTest::newRow("crc") << int(Mode::BadCrc)
                         << "CRC error in the reply from address 7 at 9600 baud on DEVICE";
    QTest::newRow("another address")
        << int(Mode::OtherAddress)
        << "Reply from address 8 to a request to address 7 at 9600 baud on DEVICE";
    QTest::newRow("incomplete")
        << int(Mode::Short20)
        << "Incomplete reply: 20 of 21 bytes from address 7 at 9600 baud on "
           "DEVICE within 160 ms";
}

// Something that answers, though not soundly, is worth a line; silence at the other
// addresses is not.
void TestCli::scanOddReplies()
{
    // The range 6-8 puts a silent address on either side of the module, and neither may bring a
    // line of its own.
    QFETCH(int, mode);
    QFETCH(QString, said);
    m_sim->core().address = 7;
    m_sim->core().mode = Mode(mode);
    Result r;
    run(withPort({"scan", "--address", "6-8", "--baud", "9600"}), r);
    if (QTest::currentTestFailed())
        return;
    // A faulty answer is reported but is not a module found, so the status is 1 and standard
    // output stays empty.
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err, "corvane: " + said.replace(QStringLiteral("DEVICE"), m_sim->device()) +
                        "\ncorvane: no module answered on " + m_sim->device() +
                        " at 9600 baud, addresses 6 to 8\n");
}

void TestCli::scanLateAdvice_data()
{
    QTest::addColumn<QStringList>("arguments"); // DEVICE, or LINK: a link to it
    QTest::addColumn<QString>("command");       // the scan advised; WORD: LINK as typed
    // The new time-out is not fixed, but it has to end in 0: "\\d+0" accepts 70 or 120 and refuses
    // 65.
    QTest::newRow("a port the shell would split")
        << QStringList{"--address", "1-2", "--baud", "9600", "--port", "LINK"}
        << "corvane scan --address 1-2 --baud 9600 --port WORD --timeout \\d+0";
    // The option's value is replaced where the user wrote it, and the form with = becomes two
    // words.
    QTest::newRow("--timeout=40 given")
        << QStringList{"--timeout=40", "--address", "1", "--baud", "9600", "--port", "DEVICE"}
        << "corvane scan --timeout \\d+0 --address 1 --baud 9600 --port DEVICE";
    // Two --timeout options become one, at the place of the first. Had the second stayed with its
    // old value, the advised scan might not wait any longer.
    QTest::newRow("--timeout given twice")
        << QStringList{"--timeout", "30",     "--address", "1",      "--timeout",
                       "40",        "--port", "DEVICE",    "--baud", "9600"}
        << "corvane scan --timeout \\d+0 --address 1 --port DEVICE --baud 9600";
}

// The scan that waits for a late reply is one to type: the user's own, with a longer
// time-out, and each word as the shell reads it back.
void TestCli::scanLateAdvice()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, command);
    m_sim->core().address = 1;
    m_sim->core().mode = Mode::Late;
    m_sim->lateDelay = 60ms; // past the time-outs given, within the window's 160 ms
    const QString link = m_dir->filePath(QStringLiteral("my o'port"));
    QVERIFY(QFile::link(m_sim->device(), link));
    const QString word = "'" + m_dir->path() + "/my o'\"'\"'port'";
    arguments.replaceInStrings(QStringLiteral("LINK"), link)
        .replaceInStrings(QStringLiteral("DEVICE"), m_sim->device());
    Result r;
    run(QStringList{"scan"} + arguments, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, 1);
    const QStringList err = lines(r.err);
    QCOMPARE(err.size(), 3); // the late reply, no module within the time-out, the advice
    // Escaping turns \\d+0 into literal text, so that one piece is changed back into a pattern.
    // WORD and DEVICE are filled in after that, each escaped on its own, because the quoted path
    // is full of characters with a meaning in a pattern.
    const QString pattern =
        QRegularExpression::escape(command)
            .replace(QStringLiteral("\\\\d\\+0"), QStringLiteral("\\d+0"))
            .replace(QStringLiteral("WORD"), QRegularExpression::escape(word))
            .replace(QStringLiteral("DEVICE"), QRegularExpression::escape(m_sim->device()));
    // Matched at the end of the last line, after a colon: the command must be complete, with
    // nothing after it that would be pasted along.
    QVERIFY2(QRegularExpression(QStringLiteral(": ") + pattern + QLatin1Char('$'))
                 .match(err.last())
                 .hasMatch(),
             qPrintable(err.last()));
}

void TestCli::scanEndSignal_data()
{
    QTest::addColumn<int>("address"); // the module's
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // N: the requests made, DEVICE
    // 494 is 247 addresses at two rates, the whole scan that was asked for. The message speaks
    // only of the N requests made, not of the full range.
    QTest::newRow("nothing found yet, two rates")
        << 200 << QStringList{"--baud", "9600,4800"} << 1 << QString()
        << "corvane: scan stopped after N of 494 requests; no module answered on DEVICE in those\n";
    // With --all the scan goes on after address 2, so the signal finds it with one module already
    // printed. That makes the status 0, and the message has no "no module answered".
    QTest::newRow("one found, --all") << 2 << QStringList{"--baud", "9600", "--all"} << 0
                                      << "address 2 at 9600 baud: " + kReadings + "\n"
                                      << "corvane: scan stopped after N of 247 requests\n";
}

// Ctrl+C ends a scan after the request in progress; what it says covers what was tried.
void TestCli::scanEndSignal()
{
    QFETCH(int, address);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    m_sim->core().address = quint8(address);
    QProcess p;
    QSignalSpy finished(&p, &QProcess::finished);
    // Connected before the start, so no request is missed. The signal goes out as the fourth
    // request arrives. Giving &p as context ends the connection with the process, which goes
    // before the module does.
    connect(m_sim.get(), &SimulatedModule::requestReceived, &p, [&] {
        if (m_sim->requests().size() == 4)
            ::kill(pid_t(p.processId()), SIGINT);
    });
    start(p, withPort(QStringList{"scan"} + arguments));
    QVERIFY(finished.wait(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    const int made = int(m_sim->requests().size());
    // Four, or five when the next request was already on its way. The scan is still at 9600 then,
    // the rate this module hears, so the requests heard are the requests made.
    QVERIFY2(made == 4 || made == 5, qPrintable(QString::number(made)));
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), out);
    // The device is filled in before N. The replacement takes every capital N, so the rows' texts
    // must not hold another one.
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
             QString(err)
                 .replace(QStringLiteral("DEVICE"), m_sim->device())
                 .replace(QStringLiteral("N"), QString::number(made)));
}

void TestCli::setAddressEchoedNotTaken_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("writeReply"); // empty: the echo
    QTest::addColumn<QString>("echo");          // what is said of it
    QTest::addColumn<QStringList>("heard");
    // The frames the module should hear: the read at address 1, the write of 9 to register 0 at
    // the broadcast address, and the read at address 9. Each ends in its CRC.
    const QString read1 = "01 03 00 00 00 08 44 0C", write9 = "00 06 00 00 00 09 48 1D",
                  read9 = "09 03 00 00 00 08 45 44";
    const QString echoed = "the module echoed it";
    QTest::newRow("new address 9")
        << QStringList{"9"} << QByteArray() << echoed << QStringList{write9, read9};
    QTest::newRow("from 1") << QStringList{"9", "--from", "1"} << QByteArray() << echoed
                            << QStringList{read1, write9, read9};
    // The reply is a sound frame but gives 8 as the value written, not 9. The program says so and
    // still goes on to the read at address 9.
    QTest::newRow("answers with another value")
        << QStringList{"9"} << QByteArray::fromHex("00060000000889DD")
        << "Echo differs from the request to address 0 at 9600 baud on DEVICE"
        << QStringList{write9, read9};
    // 86 is function 06 with the top bit set, which is how Modbus marks an exception, and 03 is
    // its code.
    QTest::newRow("answers with an exception")
        << QStringList{"9"} << QByteArray::fromHex("00860353A1")
        << "Exception 03: Illegal data value, from address 0 at 9600 baud on DEVICE"
        << QStringList{write9, read9};
}

// An echo is not a confirmation: only the read at the new address is.
void TestCli::setAddressEchoedNotTaken()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, writeReply);
    QFETCH(QString, echo);
    QFETCH(QStringList, heard);
    // This module is used in place of the simulated one from init(), and withPort() would name the
    // wrong device.
    StubbornModule module(writeReply);
    Result r;
    run(QStringList{"set-address"} + arguments + QStringList{"--port", module.device()}, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, "address 9 sent to the broadcast address: " +
                        echo.replace(QStringLiteral("DEVICE"), module.device()) + "\n");
    // The message stops after the time-out. The write did have an answer, so it would be wrong to
    // say that nothing on the line answered.
    QCOMPARE(r.err, "corvane: not confirmed: No reply from address 9 at 9600 baud on " +
                        module.device() + " within 160 ms\n");
    // Compares the whole list in order, which also shows that nothing is sent twice and that the
    // write comes after the read at --from.
    QCOMPARE(module.heard(), heard);
}

void TestCli::setAddressInterrupted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("afterWrite"); // the first signal when the module hears the write,
                                          // else the read at --from
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");  // DEVICE
    QTest::addColumn<int>("after");    // the module's address afterwards
    QTest::addColumn<QString>("done"); // what a finished change prints

    // The text for a stop before the write. It can only promise that nothing was written because
    // the signal arrives while the read at --from is still in progress.
    const QString from{"corvane: stopped before the write: nothing was written to DEVICE\n"};
    const QString notice{"corvane: address 9 was sent; reading at address 9 to confirm it "
                         "(Ctrl+C again to stop without waiting)\n"};
    const QString report{"corvane: stopped: address 9 was sent to the broadcast address on "
                         "DEVICE at 9600 baud (00 06 00 00 00 09 48 1D), not confirmed: the "
                         "module may answer at address 9 now\n"};
    const QString done{"address 9 sent to the broadcast address: the module echoed it\n"
                       "confirmed: the module answers at address 9 on DEVICE at 9600 baud: " +
                       kReadings + "\n"};
    const QStringList fromOne{"9", "--from", "1"};
    QTest::newRow("SIGINT before the write")
        << fromOne << SIGINT << false << 1 << 1 << QString() << from << 1 << done;
    QTest::newRow("SIGTERM before the write")
        << fromOne << SIGTERM << false << 1 << 1 << QString() << from << 1 << done;
    // One signal after the write does not end the program: it prints the notice, finishes the read
    // at address 9 and returns 0 as usual.
    QTest::newRow("SIGINT after the write: confirmed all the same")
        << QStringList{"9"} << SIGINT << true << 1 << 0 << done << notice << 9 << done;
    // The second signal gives status 1, although the module has taken the address. The report says
    // "may" because nobody has read it at 9 yet.
    QTest::newRow("SIGINT twice after the write") << QStringList{"9"} << SIGINT << true << 2 << 1
                                                  << QString() << notice + report << 9 << done;
    QTest::newRow("SIGTERM twice after the write, from 1")
        << fromOne << SIGTERM << true << 2 << 1 << QString() << notice + report << 9 << done;
}

// Before the write, Ctrl+C stops with nothing written; after it, the program finishes the
// confirmation, and a second Ctrl+C ends it saying what went out.
void TestCli::setAddressInterrupted()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, signal);
    QFETCH(bool, afterWrite);
    QFETCH(int, times);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, after);
    QFETCH(QString, done);
    QProcess p;
    QSignalSpy finished(&p, &QProcess::finished);
    QByteArray errors;
    int given = 0;
    // Counts before it sends, so that the handlers below see at once that a signal has gone out.
    const auto give = [&] {
        ++given;
        ::kill(pid_t(p.processId()), signal);
    };
    connect(m_sim.get(), &SimulatedModule::requestReceived, &p, [&](const QByteArray &r) {
        // The first signal goes with the first request of the right kind: the write if afterWrite
        // is set, else the read at --from. With "9 --from 1" and afterWrite the read at 1 is let
        // through and the write sets it off.
        if (given == 0 && isWrite(r) == afterWrite)
            give();
    });
    // The second once the program has said what it does with the first.
    connect(&p, &QProcess::readyReadStandardError, &p, [&] {
        errors += p.readAllStandardError();
        // Waits for a whole line, the notice. Two equal signals sent back to back could be merged
        // by the system into one while the first is pending.
        if (given == 1 && times == 2 && errors.contains('\n'))
            give();
    });
    start(p, withPort(QStringList{"set-address"} + arguments));
    QVERIFY(finished.wait(30000));
    // The handler has already taken what came earlier, so here the rest is added, and errors holds
    // the full text.
    errors += p.readAllStandardError();
    QCOMPARE(given, times);
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    out.replace(QStringLiteral("DEVICE"), m_sim->device());
    const QString printed = QString::fromUtf8(p.readAllStandardOutput());
    if (times == 2) // the echo's check may have come before the second signal
        QVERIFY2(printed.isEmpty() || printed == done.section(QLatin1Char('\n'), 0, 0) + '\n',
                 qPrintable(printed));
    else
        QCOMPARE(printed, out);
    QCOMPARE(QString::fromUtf8(errors), err.replace(QStringLiteral("DEVICE"), m_sim->device()));
    // A stop after the write can't take it back: the module is at its new address even where the
    // status is 1.
    QCOMPARE(int(m_sim->core().address), after);
    const auto &requests = m_sim->requests();
    QCOMPARE(std::any_of(requests.begin(), requests.end(), isWrite), afterWrite);
}

void TestCli::deviceLost_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("module");      // its address
    QTest::addColumn<int>("unplugAt");    // the device goes away as the module hears this request
    QTest::addColumn<QStringList>("out"); // patterns, after the time for read
    QTest::addColumn<QString>("err");     // DEVICE, TIME
    // Shared by the rows, each adding what its command has to say beyond it: how to go on, or
    // whether the address was written.
    const QString lost = "corvane: DEVICE: the device went away";
    // read has --reconnect for it.
    const QString readLost =
        lost + "; corvane read --reconnect waits for it to come back and goes on";
    // The second request is the one that is lost. It still gets its own line and its place in the
    // counters, as no-reply, and the good one before it keeps its time.
    QTest::newRow("read, after a good reply")
        << QStringList{"read", "--interval", "200"} << 1 << 2
        << QStringList{kTime + QRegularExpression::escape(kReadings), kTime + lineFor(Mode::Silent)}
        << readLost +
               "\ncorvane: 2 requests: 1 good, 1 no-reply; last good reply TIME\n"
               "corvane: reply times: min TIME ms, median TIME ms, p99 TIME ms, max TIME ms (1 "
               "good reply)\n";
    QTest::newRow("read, before any good reply") << QStringList{"read", "--interval", "200"} << 1
                                                 << 1 << QStringList{kTime + lineFor(Mode::Silent)}
                                                 << readLost + "\ncorvane: 1 request: 1 no-reply\n";
    QTest::newRow("scan") << QStringList{"scan", "--baud", "9600", "--address", "1-9"} << 200 << 2
                          << QStringList{} << lost + "\n";
    QTest::newRow("set-address, at --from")
        << QStringList{"set-address", "9", "--from", "1"} << 1 << 1 << QStringList{}
        << lost + "; nothing was written\n";
    // No echo has come and no read has been made, so the message can say that the address was sent
    // and no more.
    QTest::newRow("set-address, after the write")
        << QStringList{"set-address", "9"} << 1 << 1 << QStringList{}
        << lost + " after address 9 was sent to the broadcast address; not confirmed\n";
}

// A device that goes away in the middle ends every command with status 2 and says so.
void TestCli::deviceLost()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, module);
    QFETCH(int, unplugAt);
    QFETCH(QStringList, out);
    QFETCH(QString, err);
    m_sim->core().address = quint8(module);
    connect(m_sim.get(), &SimulatedModule::requestReceived, m_sim.get(), [&] {
        // Acts on one request alone: the ones before it are answered as usual, and there should be
        // none after it.
        if (int(m_sim->requests().size()) != unplugAt)
            return;
        // The module must not answer the request during which it goes away, neither a read nor a
        // broadcast write, or the row would have one good reply more.
        m_sim->core().mode = Mode::Silent;
        m_sim->core().answerBroadcast = false;
        // Put off until control is back in the event loop, so that the device is not closed under
        // the module while it is still handling the request that raised this signal.
        QTimer::singleShot(0, m_sim.get(), [this] { m_sim->unplug(); });
    });
    Result r;
    run(withPort(arguments), r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, 2);
    const QStringList printed = lines(r.out);
    QCOMPARE(printed.size(), out.size());
    for (int i = 0; i < out.size(); ++i)
        QVERIFY2(QRegularExpression(QLatin1Char('^') + onDevice(out[i], m_sim->device()) +
                                    QLatin1Char('$'))
                     .match(printed[i])
                     .hasMatch(),
                 qPrintable(printed[i]));
    // Escaped with TIME still in it, which is then opened up to \\S+. The counters and reply times
    // are matched to the end, so a line too many fails.
    const QRegularExpression pattern(
        QLatin1Char('^') +
        QRegularExpression::escape(err.replace(QStringLiteral("DEVICE"), m_sim->device()))
            .replace(QStringLiteral("TIME"), QStringLiteral("\\S+")) +
        QLatin1Char('$'));
    QVERIFY2(pattern.match(r.err).hasMatch(), qPrintable(r.err));
    // The program must not go on asking after the loss.
    QCOMPARE(int(m_sim->requests().size()), unplugAt);
}

void TestCli::portHeld_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("read") << QStringList{"read"};
    QTest::newRow("scan") << QStringList{"scan", "--address", "1-3"};
    QTest::newRow("set-address") << QStringList{"set-address", "9"};
}

// A port another program holds: its message names the device and the holder; status 2.
void TestCli::portHeld()
{
    QFETCH(QStringList, arguments);
    // The port is held by this process for as long as the object lives, which is until the test
    // returns. The message is therefore expected to name this test's own PID and program.
    QSerialPort holder(m_sim->device());
    QVERIFY(holder.open(QIODevice::ReadWrite));
    Result r;
    run(withPort(arguments), r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    // The holder's name, from /proc: this test's.
    QCOMPARE(r.err, QStringLiteral("corvane: %1: busy, locked by PID %2; that is tst_cli\n")
                        .arg(m_sim->device())
                        .arg(QCoreApplication::applicationPid()));
    // A busy port is found out before anything is sent, so the module has heard nothing.
    QCOMPARE(m_sim->requests().size(), size_t(0));
}

void TestCli::portByNumber_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("ports");    // ports.txt in the working folder
    QTest::addColumn<QString>("variable"); // CORVANE_COM3, when not empty
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::newRow("ports.txt") << "COM3"
                               << "COM3=DEVICE\n"
                               << QString() << 0 << QString();
    QTest::newRow("lower case") << "com3"
                                << "COM3=DEVICE\n"
                                << QString() << 0 << QString();
    // ports.txt names a device that does not exist here, so the reading succeeds only if the
    // variable is asked first.
    QTest::newRow("CORVANE_COM3 before ports.txt") << "COM3"
                                                   << "COM3=/nonexistent/ports3\n"
                                                   << "DEVICE" << 0 << QString();
    QTest::newRow("ports.txt names a missing device")
        << "COM3"
        << "COM3=/nonexistent/ports3\n"
        << QString() << 2
        << "corvane: /nonexistent/ports3: no such device; the adapters plugged in: ls -l "
           "/dev/serial/by-id/\n";
}

// A COM number is mapped as for the window: CORVANE_COMn, then ports.txt.
void TestCli::portByNumber()
{
    QFETCH(QString, port);
    QFETCH(QString, ports);
    QFETCH(QString, variable);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    // Written into the program's working folder, where start() sets it down, before the program
    // runs.
    QFile file(m_dir->filePath(QStringLiteral("ports.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QString(ports).replace(QStringLiteral("DEVICE"), m_sim->device()).toUtf8());
    file.close();
    if (!variable.isEmpty())
        m_env.insert(QStringLiteral("CORVANE_COM3"),
                     QString(variable).replace(QStringLiteral("DEVICE"), m_sim->device()));
    Result r;
    run({"read", "--count", "1", "--port", port}, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode == 0) {
        // The whole of standard output must be the one line, so a remark about the mapping printed
        // there would fail.
        QVERIFY2(QRegularExpression(QLatin1Char('^') + kTime +
                                    QRegularExpression::escape(kReadings) + QStringLiteral("\n$"))
                     .match(r.out)
                     .hasMatch(),
                 qPrintable(r.out));
        QCOMPARE(readRequests(m_sim->requests()), 1);
    } else {
        // The reason belongs on standard error alone, and no device other than the one mapped may
        // be tried in its place.
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err, err);
        QCOMPARE(m_sim->requests().size(), size_t(0));
    }
}

void TestCli::portsFileOrder_data()
{
    QTest::addColumn<bool>("here");    // a ports.txt in the working folder
    QTest::addColumn<bool>("menu");    // one in the menu window's folder
    QTest::addColumn<QString>("used"); // which --list-ports names: here, menu
    QTest::addColumn<QString>("said"); // after the path
    QTest::newRow("the working folder's") << true << false << "here"
                                          << "the working folder's";
    QTest::newRow("the working folder's before the menu window's") << true << true << "here"
                                                                   << "the working folder's";
    QTest::newRow("the menu window's") << false << true << "menu"
                                       << "the menu window's, as the working folder has none";
    // With neither file there, the program still names the place where one would be read, and says
    // that it isn't made yet.
    QTest::newRow("none: the menu window's folder") << false << false << "menu"
                                                    << "the menu window's; not made yet";
}

// COM3 is the device the window started from the menu opens, unless the working folder
// has its own ports.txt; --list-ports says which file it went by.
void TestCli::portsFileOrder()
{
    QFETCH(bool, here);
    QFETCH(bool, menu);
    QFETCH(QString, used);
    QFETCH(QString, said);
    const QString config = m_dir->filePath(QStringLiteral("config"));
    const QString work = m_dir->path();
    // Made in all rows, so in those without a menu file it is the file that is missing, not the
    // folder.
    QVERIFY(QDir().mkpath(config + QStringLiteral("/corvane")));
    // A failed QVERIFY in here leaves the lambda only, but the test is marked as failed, which the
    // check after the first run picks up.
    const auto write = [](const QString &path, const QString &device) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("COM3=%1\n").arg(device).toUtf8());
    };
    const QString menuFile = config + QStringLiteral("/corvane/ports.txt");
    const QString hereFile = work + QStringLiteral("/ports.txt");
    // When both files exist, they map COM3 to different devices. Going by the wrong one then leads
    // to a pty without a module, and the read at the end fails.
    Pty other; // the other file's device: nothing answers on it
    if (here)
        write(hereFile, used == QLatin1String("here") ? m_sim->device() : other.path());
    if (menu)
        write(menuFile, used == QLatin1String("menu") ? m_sim->device() : other.path());
    // Replaces the path that environment() sets, which names a folder that is not there.
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    Result listed;
    run({"--list-ports"}, listed);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(listed.exitCode, 0);
    const QString file = used == QLatin1String("here") ? hereFile : menuFile;
    const QStringList l = lines(listed.out);
    // The line about the file and one for each of COM1 to COM9, so l[3] is COM3.
    QCOMPARE(l.size(), 10);
    QCOMPARE(l[0], QStringLiteral("ports.txt: %1 (%2)").arg(file, said));
    if (here || menu)
        QCOMPARE(l[3], QStringLiteral("COM3\t%1\tpresent").arg(m_sim->device()));
    // Without a mapping there is nothing for COM3 to be read from in this test.
    if (!here && !menu)
        return;
    Result r;
    run({"read", "--count", "1", "--port", "COM3"}, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(readRequests(m_sim->requests()), 1);
}

// Two kinds of row share the table. Most expect a refusal of the arguments. The others end in "no
// such device": their arguments are accepted, and a path that doesn't exist stops the program
// before any port is used. That is how accepted spellings such as " 3 " or "03" are shown to pass.
void TestCli::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("device");  // CORVANE_COM4, when not empty
    QTest::addColumn<QString>("message"); // the first line on standard error

    const QString none;
    const struct {
        const char *name;
        QStringList arguments;
        const char *message;
    } rows[] = {
        {"no command", {}, "No command given."},
        {"unknown command", {"probe"}, "Unknown command 'probe'."},
        {"option before the command",
         {"--port", "COM1"},
         "Unknown option '--port'; a command comes first."},
        {"unknown option", {"read", "--bogus"}, "Unknown option 'bogus'."},
        {"missing value", {"read", "--port"}, "Missing value after '--port'."},
        {"baud not a number",
         {"scan", "--baud", "9600,fast"},
         "--baud: 'fast' is not a baud rate (a whole number from 50 to 4000000)."},
        {"range backwards",
         {"scan", "--address", "9-5"},
         "--address: '9-5' is not FROM-TO or one address, with 1 <= FROM <= TO <= 254."},
        {"address 0",
         {"read", "--address", "0"},
         "--address: '0' is not an address from 1 to 254."},
        {"interval negative",
         {"read", "--interval", "-5"},
         "--interval: '-5' is not a number of milliseconds from 0 to 3600000."},
        {"count 0",
         {"read", "--count", "0"},
         "--count: '0' is not a whole number from 1 to 2147483647."},
        {"count past the largest",
         {"read", "--count", "2147483648"},
         "--count: '2147483648' is not a whole number from 1 to 2147483647."},
        {"count of eleven digits",
         {"read", "--count", "99999999999"},
         "--count: '99999999999' is not a whole number from 1 to 2147483647."},
        {"timeout past the longest",
         {"read", "--timeout", "10001"},
         "--timeout: '10001' is not a number of milliseconds from 1 to 10000."},
        {"scan: timeout 0",
         {"scan", "--timeout", "0"},
         "--timeout: '0' is not a number of milliseconds from 1 to 10000."},
        {"scan: timeout of eleven digits",
         {"scan", "--timeout", "99999999999"},
         "--timeout: '99999999999' is not a number of milliseconds from 1 to 10000."},
        {"interval of eleven digits",
         {"read", "--interval", "99999999999"},
         "--interval: '99999999999' is not a number of milliseconds from 0 to 3600000."},
        {"baud past the highest",
         {"read", "--baud", "4000001"},
         "--baud: '4000001' is not a baud rate (a whole number from 50 to 4000000)."},
        {"scan: address past 254",
         {"scan", "--address", "99999999999"},
         "--address: '99999999999' is not FROM-TO or one address, with 1 <= FROM <= TO <= 254."},
        {"read: a list past 254",
         {"read", "--address", "1,3-99999999999"},
         "--address: '1,3-99999999999' is not a list of addresses from 1 to 254 such as "
         "1,3,7-12."},
        {"--from past 254",
         {"set-address", "5", "--from", "99999999999"},
         "--from: '99999999999' is not an address from 1 to 254."},
        {"--rs485 delays past the longest",
         {"read", "--rs485=0,99999999999"},
         "--rs485=0,99999999999: the delays are BEFORE,AFTER, two whole numbers of milliseconds "
         "from 0 to 100."},
        {"no new address", {"set-address"}, "set-address needs the new address, NEW."},
        {"new address 300", {"set-address", "300"}, "NEW: '300' is not an address from 1 to 254."},
        {"two new addresses", {"set-address", "5", "6"}, "Unexpected argument '6'."},
        {"--from 255",
         {"set-address", "5", "--from", "255"},
         "--from: '255' is not an address from 1 to 254."},
        {"read: a second argument", {"read", "extra"}, "Unexpected argument 'extra'."},
        {"read: empty port", {"read", "--port", " "}, "--port: no port given."},
        {"read: baud not a number",
         {"read", "--baud", "96OO"},
         "--baud: '96OO' is not a baud rate (a whole number from 50 to 4000000)."},
        {"read: address not a number",
         {"read", "--address", "x1"},
         "--address: 'x1' is not an address from 1 to 254."},
        {"read: interval too long",
         {"read", "--interval", "3600001"},
         "--interval: '3600001' is not a number of milliseconds from 0 to 3600000."},
        {"read: count a word",
         {"read", "--count", "many"},
         "--count: 'many' is not a whole number from 1 to 2147483647."},
        {"read: an option of set-address", {"read", "--from", "3"}, "Unknown option 'from'."},
        {"scan: baud too low",
         {"scan", "--baud", "49"},
         "--baud: '49' is not a baud rate (a whole number from 50 to 4000000)."},
        {"scan: three ends",
         {"scan", "--address", "1-2-3"},
         "--address: '1-2-3' is not FROM-TO or one address, with 1 <= FROM <= TO <= 254."},
        {"scan: past 254",
         {"scan", "--address", "1-255"},
         "--address: '1-255' is not FROM-TO or one address, with 1 <= FROM <= TO <= 254."},
        {"set-address: an option of scan", {"set-address", "5", "--all"}, "Unknown option 'all'."},
        {"set-address: baud 0",
         {"set-address", "5", "--baud", "0"},
         "--baud: '0' is not a baud rate (a whole number from 50 to 4000000)."},
        {"set-address: new address a word",
         {"set-address", "five"},
         "NEW: 'five' is not an address from 1 to 254."},
        {"COM12",
         {"read", "--port", "COM12"},
         "--port: 'COM12' is not COM1 to COM9; give another port by its device path, such as "
         "/dev/ttyUSB0."},
        {"com0, scan",
         {"scan", "--port", "com0"},
         "--port: 'com0' is not COM1 to COM9; give another port by its device path, such as "
         "/dev/ttyUSB0."},
        {"COM10, set-address",
         {"set-address", "3", "--port", "COM10"},
         "--port: 'COM10' is not COM1 to COM9; give another port by its device path, such as "
         "/dev/ttyUSB0."},
        // Numbers: blanks around and leading zeros taken, a sign or anything after refused.
        {"count with blanks",
         {"read", "--count", " 3 ", "--port", "/nonexistent/count"},
         "/nonexistent/count: no such device"},
        {"count with a leading zero",
         {"read", "--count", "03", "--port", "/nonexistent/count"},
         "/nonexistent/count: no such device"},
        {"count with a sign",
         {"read", "--count", "+3"},
         "--count: '+3' is not a whole number from 1 to 2147483647."},
        {"count with letters after",
         {"read", "--count", "3x"},
         "--count: '3x' is not a whole number from 1 to 2147483647."},
        {"timeout refused, told with its blanks",
         {"read", "--timeout", " 0 "},
         "--timeout: ' 0 ' is not a number of milliseconds from 1 to 10000."},
        {"scan: bauds with blanks",
         {"scan", "--baud", " 9600 , 4800", "--port", "/nonexistent/bauds"},
         "/nonexistent/bauds: no such device"},
        {"scan: a baud refused, told without its blanks",
         {"scan", "--baud", "9600, +4800 "},
         "--baud: '+4800' is not a baud rate (a whole number from 50 to 4000000)."},
        {"scan: address with a sign",
         {"scan", "--address", "+3"},
         "--address: '+3' is not FROM-TO or one address, with 1 <= FROM <= TO <= 254."},
        {"scan: range with blanks and a leading zero",
         {"scan", "--address", " 03 - 5 ", "--port", "/nonexistent/range"},
         "/nonexistent/range: no such device"},
        {"read: address list of seven digits",
         {"read", "--address", "1,0000003"},
         "--address: '1,0000003' is not a list of addresses from 1 to 254 such as 1,3,7-12."},
        {"read: address with letters after",
         {"read", "--address", "3x"},
         "--address: '3x' is not an address from 1 to 254."},
        {"new address with blanks",
         {"set-address", " 3 ", "--port", "/nonexistent/new"},
         "/nonexistent/new: no such device"},
        {"new address with a sign",
         {"set-address", "+3"},
         "NEW: '+3' is not an address from 1 to 254."},
        {"--from with letters after",
         {"set-address", "5", "--from", "3x"},
         "--from: '3x' is not an address from 1 to 254."},
        {"interval of ten digits",
         {"read", "--interval", "0000000005", "--port", "/nonexistent/interval"},
         "/nonexistent/interval: no such device"},
        {"missing device",
         {"read", "--port", "/dev/nonexistent-corvane"},
         "/dev/nonexistent-corvane: no such device"},
        {"missing device, scan",
         {"scan", "--port", "/dev/nonexistent-corvane"},
         "/dev/nonexistent-corvane: no such device"},
        {"missing device, set-address",
         {"set-address", "3", "--port", "/nonexistent/tty"},
         "/nonexistent/tty: no such device"},
    };
    // The names go to Qt Test as they stand, and each must be a row of its own. The texts come as
    // UTF-8 and the device column is empty for all of these.
    for (const auto &r : rows)
        QTest::newRow(r.name) << r.arguments << none << QString::fromUtf8(r.message);
    // The port reaches the program as COM4 through the variable, and the message names the path
    // behind it.
    QTest::newRow("COM4 through CORVANE_COM4")
        << QStringList{"read", "--port", "COM4"} << "/nonexistent/env4"
        << "/nonexistent/env4: no such device";
}

void TestCli::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, device);
    QFETCH(QString, message);
    if (!device.isEmpty())
        m_env.insert(QStringLiteral("CORVANE_COM4"), device);
    Result r;
    run(arguments, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    // The message decides which form is due: with "no such device" the arguments were right, so no
    // usage is printed, but a hint on where to look follows.
    const bool usage = !message.contains(QStringLiteral("no such device"));
    // A device not there: where to look for the adapters plugged in.
    const QString next =
        usage ? QString() : QStringLiteral("; the adapters plugged in: ls -l /dev/serial/by-id/");
    QCOMPARE(r.err.section(QLatin1Char('\n'), 0, 0), QStringLiteral("corvane: ") + message + next);
    QCOMPARE(r.err.contains(QStringLiteral("\nUsage: corvane ")), usage);
    QCOMPARE(m_sim->requests().size(), size_t(0));
    // The whole message: the usage of the command named, and where to read more.
    static const QMap<QString, QString> synopsis{
        {"scan", "scan [--port P] [--baud B,...] [--address FROM-TO] [--timeout MS] [--all]"},
        {"read", "read [--port P] [--baud B] [--address LIST] [--interval MS] [--timeout MS] "
                 "[--count N] [--csv]"},
        {"set-address", "set-address NEW [--port P] [--baud B] [--from OLD]"},
    };
    // Empty when the first argument is missing or is none of the three commands in the map. The
    // general usage is then expected, with "corvane --help" and not, for example, "corvane scan
    // --help".
    const QString command = synopsis.contains(arguments.value(0)) ? arguments.value(0) : QString();
    QString whole = QStringLiteral("corvane: ") + message + next + QLatin1Char('\n');
    if (usage)
        whole += QStringLiteral("Usage: corvane %1\nTry 'corvane %2--help' for more.\n")
                     .arg(command.isEmpty() ? QStringLiteral("COMMAND [OPTIONS]")
                                            : synopsis.value(command),
                          command.isEmpty() ? QString() : command + QLatin1Char(' '));
    // Compares the whole text, where the lines above look at parts of it, so anything printed
    // after the usage fails here.
    QCOMPARE(r.err, whole);
}

void TestCli::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("first"); // line
    // Pieces of the text with single blanks and no line breaks, because help() compares them after
    // simplified(). A phrase may therefore run over several lines of the real output.
    QTest::addColumn<QStringList>("mentions");
    const QStringList commands{"scan", "read", "set-address"};
    QTest::newRow("--help") << QStringList{"--help"} << "Usage: corvane COMMAND [OPTIONS]"
                            << QStringList{"about 45 seconds", "only this module on the line",
                                           "--interval <MS>", "--from <OLD>", "--all"};
    // Every command's usage and summary, plot's among them, in the order of the table.
    QTest::newRow("--help lists every command")
        << QStringList{"--help"} << "Usage: corvane COMMAND [OPTIONS]"
        << QStringList{"or: corvane scan [--port P] [--baud B,...] [--address FROM-TO] [--timeout "
                       "MS] [--all] or: corvane read [--port P]",
                       "[--count N] [--csv] or: corvane set-address NEW [--port P] [--baud B] "
                       "[--from OLD] or: corvane listen [--port P] [--baud B|auto] [--address "
                       "LIST] [--timeout MS] [--count N] [--csv] [--pcap FILE] or: corvane plot "
                       "LOG.csv [--follow] [--output FILE.png|FILE.svg] or: corvane monitor "
                       "[--port P] [--address LIST] [--start] [--language en|zh] or: corvane "
                       "--help | --version",
                       "Commands: scan Find the module: try every address at every baud rate. "
                       "read Poll the module, or every module of a bus, and print the readings. "
                       "set-address Give the module a new slave address. listen Listen to a bus "
                       "another master drives, sending nothing. plot Show a traffic log "
                       "as charts (corvane plot --help). monitor Open the monitor window of a "
                       "whole bus (corvane monitor --help). Options:"};
    QTest::newRow("plot --help") << QStringList{"plot", "--help"}
                                 << "Usage: corvane plot LOG.csv [--follow] [--language en|zh]"
                                 << QStringList{"Exit status 0, or 2 for a wrong option"};
    QTest::newRow("monitor --help")
        << QStringList{"monitor", "--help"}
        << "Usage: corvane monitor [--port P] [--address LIST] [--start] [--language en|zh]"
        << QStringList{"saved as a traffic log that corvane plot reads.",
                       "Exit status 0, or 2 for a wrong option."};
    QTest::newRow("scan --help")
        << QStringList{"scan", "--help"}
        << "Usage: corvane scan [--port P] [--baud B,...] [--address FROM-TO] [--timeout MS] "
           "[--all]"
        << QStringList{"about 45 seconds",
                       "Default 9600,4800,115200.",
                       "Default 1-247.",
                       "SIGTERM ends it after the request in progress.",
                       "Replies that come after the time-out are told, with the scan to run "
                       "with a --timeout that waits for them.",
                       "Exit status 0 when a module answered, 1 when none did, 2 when the port "
                       "cannot be opened, the device went away or standard output cannot be "
                       "written."};
    QTest::newRow("read -h") << QStringList{"read", "-h"}
                             << "Usage: corvane read [--port P] [--baud B] [--address LIST] "
                                "[--interval MS] [--timeout MS] [--count N] [--csv]"
                             << QStringList{"--csv", "Default 333", "SIGTERM",
                                            "Exit status 0 when at least one reply was good, 1 "
                                            "when none was, 2 when the port cannot be opened, "
                                            "the device went away or standard output cannot be "
                                            "written (reading ends then, and the lines not "
                                            "written are counted)."};
    QTest::newRow("set-address --help")
        << QStringList{"set-address", "--help"}
        << "Usage: corvane set-address NEW [--port P] [--baud B] [--from OLD]"
        << QStringList{"only this module on the line", "stayed silent", "CORVANE_COMn",
                       "SIGTERM before the write stops it with nothing written; after the write "
                       "it finishes the confirmation, and a second one ends it at once, saying "
                       "what was sent.",
                       "Exit status 0 when the module answers at NEW; 1 when it does not, when "
                       "nothing answers at OLD with --from, or when it was stopped; 2 when the "
                       "port cannot be opened, the device went away or standard output cannot be "
                       "written."};
    // CORVANE_VERSION is a string literal from the build, joined to the one before it by the
    // compiler.
    QTest::newRow("--version") << QStringList{"--version"} << "corvane " CORVANE_VERSION
                               << QStringList{};
    QTest::newRow("-v") << QStringList{"-v"} << "corvane " CORVANE_VERSION << QStringList{};
}

void TestCli::help()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, first);
    QFETCH(QStringList, mentions);
    Result r;
    run(arguments, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.out.section(QLatin1Char('\n'), 0, 0), first);
    // Runs of blanks and line ends become one blank each, so wrapping or indenting the help
    // differently doesn't break the rows.
    const QString flowed = r.out.simplified();
    for (const QString &m : mentions)
        QVERIFY2(flowed.contains(m), qPrintable(m));
}

void TestCli::outputFails_data()
{
    // full: /dev/full; file: a new file on a tmpfs with one page free; append: appended to a
    // file there with fewer bytes free than a line takes.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line"); // a pattern each line written matches; empty: none
    const QString plain = kTime + QRegularExpression::escape(kReadings);
    // One good row of the log as a pattern. The time and the reply's bytes after the byte count
    // stay open, the readings do not.
    const QString csv = "\\S+,1,0x03,01 03 00 00 00 08 44 0C,01 03 10 [0-9A-F ]+,good,\\d+,"
                        "12\\.34,1\\.50,25";
    const QString found = QRegularExpression::escape("address 1 at 9600 baud: " + kReadings);
    // Far more than fits: a plain line is 44 bytes, 23 of time, 2 blanks, 18 of readings, as ℃
    // takes 3, and the LF. One page of 4096 bytes holds 93 of them, so the disk is full long
    // before 1000.
    const QStringList many{"--interval", "0", "--count", "1000"};
    QTest::newRow("read to /dev/full") << "full" << QStringList{"read", "--count", "5"} << "";
    QTest::newRow("read --csv to /dev/full")
        << "full" << QStringList{"read", "--count", "5", "--csv"} << "";
    QTest::newRow("scan to /dev/full")
        << "full" << QStringList{"scan", "--address", "1", "--baud", "9600"} << "";
    QTest::newRow("set-address to /dev/full") << "full" << QStringList{"set-address", "9"} << "";
    QTest::newRow("--help to /dev/full") << "full" << QStringList{"--help"} << "";
    QTest::newRow("read on a full tmpfs") << "file" << QStringList{"read"} + many << plain;
    QTest::newRow("read --csv on a full tmpfs")
        << "file" << QStringList{"read", "--csv"} + many << csv;
    QTest::newRow("read --csv appended on a full tmpfs")
        << "append" << QStringList{"read", "--csv"} + many << csv;
    // The result line of a scan is longer than the 19 bytes left, so not even a part of it may
    // appear in the file.
    QTest::newRow("scan appended on a full tmpfs")
        << "append" << QStringList{"scan", "--address", "1", "--baud", "9600"} << found;
}

// Standard output that cannot be written: told with the system's reason and status 2, no
// line left cut short, and every request's line either written or counted as not.
void TestCli::outputFails()
{
    QFETCH(QString, target);
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QString path = QStringLiteral("/dev/full");
    QByteArray before; // what the file held
    const QString mount = m_dir->filePath(QStringLiteral("small"));
    // Runs on every way out, a failed check or a skip included, so the mount is gone before
    // cleanup() removes the folder it is in. MNT_DETACH lets go even if a file there is still
    // open. When nothing was mounted the call just fails, without effect.
    const auto unmount = qScopeGuard([&] { ::umount2(qPrintable(mount), MNT_DETACH); });
    if (target != QLatin1String("full")) {
        QVERIFY(QDir().mkpath(mount));
        // Mounting needs rights that an ordinary user does not have. The row is then skipped with
        // the system's reason, while the rows for /dev/full need no mount and run anywhere.
        if (::mount("tmpfs", qPrintable(mount), "tmpfs", 0, "size=64k") != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: %1").arg(strerror(errno))));
        QFile filler(mount + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        QCOMPARE(filler.write(QByteArray(15 * 4096, 'x')), 15 * 4096); // all pages but one
        filler.close();
        path = mount + QStringLiteral("/out");
        if (target == QLatin1String("append")) {
            // 4076 bytes and the LF are 4077, which leaves 19 of the last page.
            before = QByteArray(4096 - 20, 'y').append('\n'); // 19 bytes free
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(before), before.size());
        }
    }
    m_sim->core().address = 1;
    m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")); // the system's words
    QProcess p;
    QSignalSpy finished(&p, &QProcess::finished);
    // Append keeps what the file holds and adds after it, as a shell does with two > signs.
    // Otherwise the file is emptied or made anew.
    p.setStandardOutputFile(path, target == QLatin1String("append") ? QIODevice::Append
                                                                    : QIODevice::Truncate);
    // --help takes no port, so an option in first place is passed on alone.
    start(p, arguments.first().startsWith(QLatin1Char('-')) ? arguments : withPort(arguments));
    QVERIFY(finished.wait(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 2);
    QVERIFY2(
        err.startsWith(QStringLiteral("corvane: standard output: cannot write: No space left on "
                                      "device\n")),
        qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("cut short")), qPrintable(err));
    int written = 0;
    if (target != QLatin1String("full")) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray all = out.readAll();
        // What was in the file before must still be there, unchanged, ahead of anything the
        // program added.
        QVERIFY(all.startsWith(before));
        const QString text = QString::fromUtf8(all.mid(before.size()));
        // A write that fails halfway would leave part of a line at the end. The file must stop
        // after a whole line, or hold nothing new.
        QVERIFY2(text.isEmpty() || text.endsWith(QLatin1Char('\n')), qPrintable(text.right(80)));
        QStringList rows = lines(text);
        // The header is one of the lines written and is counted as such. It is taken off the list
        // here, because it doesn't match the pattern for readings.
        if (arguments.contains(QStringLiteral("--csv")) && !rows.isEmpty()) {
            QCOMPARE(rows.takeFirst() + QStringLiteral("\r\n"),
                     QString::fromLatin1(corvane::TrafficLog::kHeader));
            ++written;
        }
        const QRegularExpression whole(QLatin1Char('^') + line + QLatin1Char('$'));
        for (const QString &r : rows)
            QVERIFY2(whole.match(r).hasMatch(), qPrintable(r));
        written += int(rows.size());
    }
    // The failure concerns the output alone. The status is 2, but the address was written and the
    // module has it.
    if (arguments.first() == QLatin1String("set-address"))
        QCOMPARE(int(m_sim->core().address), 9); // the change was made all the same
    // The other commands print no count of requests, so the sums below apply to read alone.
    if (arguments.first() != QLatin1String("read"))
        return;
    // A line for every request, written or not; the header first with --csv, and no
    // request when even that could not be written.
    const QRegularExpressionMatch requests =
        QRegularExpression(QStringLiteral("\ncorvane: (\\d+) requests?: ")).match(err);
    // Must be the last line on standard error: how many lines did not reach the output.
    const QRegularExpressionMatch lost =
        QRegularExpression(QStringLiteral("\ncorvane: standard output: (\\d+) lines? not "
                                          "written\n$"))
            .match(err);
    const int header = arguments.contains(QStringLiteral("--csv")) ? 1 : 0;
    // The header could not be written, so the reading did not begin: no request, and a single line
    // on standard error without counters.
    if (header && written == 0) {
        QVERIFY(m_sim->requests().empty());
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
        return;
    }
    QVERIFY2(requests.hasMatch() && lost.hasMatch(), qPrintable(err));
    // Each request owes one line, and --csv owes the header as well. If 93 plain lines were
    // written and 1 was lost, the counters must say 94 requests; with --csv the written and the
    // lost make one more than the requests.
    QCOMPARE(written + lost.captured(1).toInt(), requests.captured(1).toInt() + header);
    // The program's own count is held against what the module heard.
    QCOMPARE(readRequests(m_sim->requests()), requests.captured(1).toInt());
    // Reading has to end because of the failure, not because all 1000 requests were made.
    QVERIFY(requests.captured(1).toInt() < 1000);
}

// Gives a main() with a QCoreApplication, so the test needs no display. Its event loop is the one
// the module answers in. The .moc file has to be included below because a class with Q_OBJECT is
// declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
