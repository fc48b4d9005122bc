// What an adapter on a real bus brings: an echo of each request, RS-485 direction, parity
// and stop bits, and a device that goes away and comes back.
#include "acquisition/diagnosis.h"
#include "acquisition/trafficlog.h"
#include "app/frmmain.h"
#include "app/options.h"
#include "helpers.h"
#include "link/adapteroptions.h"
#include "link/devicewatch.h"
#include "link/linekind.h"
#include "link/networkaddress.h"
#include "link/rs485.h"
#include "link/serialline.h"
#include "modbus/echo.h"
#include "plot/decimation.h"
#include "plot/logreader.h"
#include "ptyfixture.h"
#include "sim/simulatedmodule.h"
#include "sim/tcpbridge.h"
#include "simwindow.h"

#include <QAccessible>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>
#include <cstdio>
#include <linux/serial.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace corvane;
using namespace corvane::sim;

namespace {

// The blanks only make the frames readable; they are taken out before decoding, so "01 03" gives
// the two bytes 0x01 and 0x03.
QByteArray hex(const char *spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// Frames from a bitwise CRC in python3: the read of address 1, its reply (12.34 V, 1.50 A,
// 25 degrees, as the simulated window's module answers), the address write for 2.
const char *const kRead = "01 03 00 00 00 08 44 0C";
// 21 bytes: address, function, the byte count 0x10 = 16 for eight registers, the registers, two
// bytes of CRC. 0x04D2 = 1234 is shown as 12.34V, 0x0096 = 150 as 1.50A and 0x0019 = 25 as 25℃.
// Rows that cut the reply with left(20) drop the last CRC byte only.
const char *const kReply = "01 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 06 0C";
const char *const kWrite2 = "00 06 00 00 00 02 09 DA";
const QString kCli = QStringLiteral(CORVANE_CLI);

// The window's Receive box ends the bytes it shows with a blank, so a comparison with its text
// needs one after the last byte too.
QString spaced(const char *hexText)
{
    return QString::fromLatin1(hexText) + QLatin1Char(' ');
}

// The fields of each CSV line of a log.
QList<QStringList> csvLines(const QString &path)
{
    QFile f(path);
    // A log that cannot be opened gives no lines at all, the same as an empty one. A caller has to
    // check the size before it indexes, as windowEcho does.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> lines;
    for (const QByteArray &l : f.readAll().split('\n')) {
        // Empty pieces are dropped, among them the one after the last newline. Each line is cut at
        // every comma without regard to quotes, so the indexes used by the tests hold only while
        // no field has a comma in it.
        if (!l.isEmpty())
            lines << QString::fromUtf8(l.trimmed()).split(QLatin1Char(','));
    }
    return lines;
}

// The outcome keywords of a log in file order: the sixth field of each line after the header.
// value() gives an empty string for a line that is too short, so a damaged line shows up as a
// failed comparison and not as a crash.
QStringList outcomes(const QList<QStringList> &lines)
{
    QStringList o;
    for (const QStringList &l : lines.mid(1))
        o << l.value(5);
    return o;
}

// The ioctl as a driver would take it: what each call was handed, and what it answers.
struct FakeDriver {
    // Takes stores what it is given; RefusesGet and RefusesSet fail one of the two requests;
    // DropsEnabled reports success but leaves the mode off, which a caller can notice only by
    // looking at the flags that come back.
    enum class Kind { Takes, RefusesGet, RefusesSet, DropsEnabled };
    Kind kind = Kind::Takes;
    serial_rs485 current{}; // what the port holds
    // One RS-485 request with its structure copied as it came in, before the driver changes
    // anything in it.
    struct Call {
        unsigned long request;
        serial_rs485 rs485;
    };
    std::vector<Call> calls;

    // The returned function holds a pointer to this object, so the driver must outlive the line
    // that uses it. rs485Request declares the driver before the SerialLine, and so the line is
    // destroyed first.
    Ioctl ioctl()
    {
        return [this](int fd, unsigned long request, void *argument) {
            // Everything that is not an RS-485 request goes to the real ioctl, because the line is
            // opened on a real pseudo-terminal and needs its other calls answered truly.
            if (request != TIOCGRS485 && request != TIOCSRS485)
                return systemIoctl(fd, request, argument);
            auto *rs = static_cast<serial_rs485 *>(argument);
            // Recorded before the answer is chosen, so a refused call counts as well: "setting
            // refused" expects one TIOCSRS485 call although it failed.
            calls.push_back({request, *rs});
            const bool refuse = (kind == Kind::RefusesGet && request == TIOCGRS485) ||
                                (kind == Kind::RefusesSet && request == TIOCSRS485);
            if (refuse) {
                // The error a terminal without the mode gives. Its system text, "Inappropriate
                // ioctl for device", is what the expected reasons in rs485Request_data end with,
                // so errno has to be set just before the return.
                errno = ENOTTY;
                return -1;
            }
            if (request == TIOCGRS485) {
                *rs = current;
                return 0;
            }
            // The driver keeps what it was asked, less the enabled flag when it drops it, and then
            // writes back into the caller's structure what it really holds. The return value is 0
            // in both cases.
            current = *rs;
            if (kind == Kind::DropsEnabled)
                current.flags &= ~quint32(SER_RS485_ENABLED);
            *rs = current;
            return 0;
        };
    }
};

// A note that starts the description, its time as HH:MM:SS.
QRegularExpression timedNote(const Text &note)
{
    // The text is cut at its %1 and both halves are escaped, since a note may hold characters with
    // a meaning in a pattern, such as brackets or dots. The match must start the description and
    // end at a line end, so a note with more text on its line does not pass.
    const QStringList parts = note.str().split(QStringLiteral("%1"));
    return QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(parts.value(0)) +
                              QStringLiteral("\\d\\d:\\d\\d:\\d\\d") +
                              QRegularExpression::escape(parts.value(1)) +
                              QStringLiteral("(\\n|$)"));
}

// The "cMAJOR:MINOR" of a character device, as udev's database and /sys/dev/char name it.
QString deviceNumber(const QString &path)
{
    // stat follows symbolic links, so a by-id name gives the number of the device behind it. The
    // result is the bare MAJOR:MINOR, such as 136:5 for /dev/pts/5; writeUdevEntry puts the "c" in
    // front, while the name under /sys/dev/char goes without it. A path that leads nowhere gives
    // an empty string.
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
}

// Makes the folders above the file first, so callers can name a deep path in an empty temporary
// folder. A failed check leaves only this helper: the test is marked failed, but its caller runs
// on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// udev's entry of a device whose adapter has that serial number, as udevadm writes it.
void writeUdevEntry(const QString &folder, const QString &device, const QByteArray &serial)
{
    // The serial number stands in three places, twice with the maker in front of it.
    // deviceIdentities expects the bare number, "A10K1ABC", so it is the value of ID_SERIAL_SHORT
    // that has to be picked.
    writeFile(folder + QStringLiteral("/c") + deviceNumber(device),
              "S:serial/by-id/usb-Maker_Adapter_" + serial + "-if00-port0\nE:ID_VENDOR=Maker\n" +
                  "E:ID_SERIAL=Maker_Adapter_" + serial + "\nE:ID_SERIAL_SHORT=" + serial +
                  "\nE:ID_USB_INTERFACE_NUM=00\n");
}

// Unlike csvLines, this keeps empty lines in the middle, since they are part of a program's output
// or of a description. Only the piece after a final newline goes: "a\nb\n" gives "a" and "b".
QStringList lines(const QString &text)
{
    QStringList l = text.split(QLatin1Char('\n'));
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

} // namespace

// These two types are columns of test tables, which carry their values as metatypes: addColumn
// stores them and QFETCH takes them out again.
Q_DECLARE_METATYPE(const corvane::Edition *)
Q_DECLARE_METATYPE(corvane::DeviceIdentity)

class TestAdapters : public QObject, public SimulatedWindow
{
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around each row of a table, so a row starts with a fresh
    // simulated module and window state. A slot whose name ends in _data fills the table for the
    // slot of the same name without it.
    void init();
    void cleanup();

    void echoBytes_data();
    void echoBytes();
    void cycleEcho_data();
    void cycleEcho();
    void windowEcho_data();
    void windowEcho();
    void writeOnceEcho_data();
    void writeOnceEcho();
    void cliEcho_data();
    void cliEcho();

    void portEntries_data();
    void portEntries();
    void portMapWords();
    void windowOptions_data();
    void windowOptions();
    void cliOptions_data();
    void cliOptions();

    void rs485Request_data();
    void rs485Request();
    void rs485OnPty_data();
    void rs485OnPty();
    void rs485Cli();

    void lineFormat_data();
    void lineFormat();
    void windowLineFormat_data();
    void windowLineFormat();
    void mbpollParity_data();
    void mbpollParity();
    void scanFormats();
    void parityThroughTcp();

    void windowReconnect_data();
    void windowReconnect();
    void windowWithoutReconnect();
    void deviceIdentities_data();
    void deviceIdentities();
    void deviceChanges_data();
    void deviceChanges();
    void windowDeviceChanged_data();
    void windowDeviceChanged();
    void cliReconnect_data();
    void cliReconnect();
    void watchedPaths_data();
    void watchedPaths();
    void bareDeviceName_data();
    void bareDeviceName();
    void plotReadsTheNewLines();

private:
    QString messageDescription() const;
    void useLink(const QString &device);
    void writePorts(const QByteArray &content) const;
    QProcess *startCli(const QStringList &arguments);
    void runCli(const QStringList &arguments, int &exitCode, QString &out, QString &err);

    QString m_link; // stands in for a by-id name
    // Held by pointer, so the QProcess that startCli returns stays at its address when the vector
    // grows. It is valid until cleanup.
    std::vector<std::unique_ptr<QProcess>> m_processes;
    // The module behind the link after the first was unplugged, on a pseudo-terminal of its own.
    // It is a member so that it outlasts the test's body and goes only after the window and the
    // programs that talk to it.
    std::unique_ptr<SimulatedModule> m_second;
};

void TestAdapters::init()
{
    // The base comes first: the lines below use its simulated module and its folder.
    SimulatedWindow::init();
    // The temperature register, set so that the module answers with the third value of kReply and
    // the tests can compare its reply byte for byte.
    m_sim->core().setRegister(2, 25);
    // Only the name is fixed here. The link itself does not exist until a test calls useLink.
    m_link = m_dir->path(QStringLiteral("usb-adapter"));
}

void TestAdapters::cleanup()
{
    // The window goes before the second module and before the base's cleanup, so that it does not
    // see a device vanish while it is being torn down and start to react to that.
    m_w.reset();
    for (auto &p : m_processes) {
        // A test that failed half way may leave its program running. It is asked to stop and given
        // five seconds; a program still running then is killed when its QProcess is destroyed by
        // the clear below.
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            p->waitForFinished(5000);
        }
    }
    m_processes.clear();
    m_second.reset();
    // bareDeviceName sets this variable for the whole test process, so it has to go before the
    // next row, which would otherwise inherit it.
    qunsetenv("CORVANE_COM1");
    SimulatedWindow::cleanup();
}

// What a screen reader speaks for the status box.
QString TestAdapters::messageDescription() const
{
    // Read through the accessibility interface and not from the widget, so that the tests see what
    // assistive software is given. Without an interface the text is empty, and a comparison fails
    // instead of dereferencing null.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(m_w->controls().Message_Show);
    return a ? a->text(QAccessible::Description) : QString();
}

// COM1 is the link, through ports.txt, and the link leads to device.
void TestAdapters::useLink(const QString &device)
{
    // QFile::link does not replace an existing name, so the old link goes first. For a moment the
    // name leads nowhere; a window in this process cannot look in between, but a corvane program
    // running beside it can, and finds what it would find with the adapter pulled.
    QFile::remove(m_link);
    QVERIFY(QFile::link(device, m_link));
}

void TestAdapters::writePorts(const QByteArray &content) const
{
    // With the variable gone, COM1 comes from the file. Callers write the file before they create
    // the window or refresh a PortMap, so that the first reading already finds it.
    qunsetenv("CORVANE_COM1");
    QFile f(m_dir->path(QStringLiteral("ports.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Starts the command-line program without waiting for it. The returned process belongs to
// m_processes; callers must not delete it, and may use it until cleanup.
QProcess *TestAdapters::startCli(const QStringList &arguments)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // COM1 to COM9 are taken out of the environment, so the program gets its port only from the
    // arguments of the test and not from what the machine or the window's tests have set.
    for (int n = 1; n <= 9; ++n)
        env.remove(QStringLiteral("CORVANE_COM%1").arg(n));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(m_dir->path(QStringLiteral(".")));
    p->setChildProcessModifier(inheritNothing);
    p->start(kCli, arguments);
    // Moving the pointer into the vector does not move the process, so the address returned below
    // is the one that was started.
    m_processes.push_back(std::move(p));
    return m_processes.back().get();
}

// Runs the program to its end and hands back all it wrote. If it does not finish within 30 seconds
// the check leaves only this helper and the three results keep the caller's values; most callers
// therefore start with the exit code -1, which no test expects.
void TestAdapters::runCli(const QStringList &arguments, int &exitCode, QString &out, QString &err)
{
    QProcess *p = startCli(arguments);
    // Set after the start, yet no end can be missed: QProcess reports it from the event loop, and
    // that runs only in the wait below.
    QSignalSpy finished(p, &QProcess::finished);
    // A real event loop: the module in this process answers while the program waits.
    QVERIFY(finished.wait(30000));
    exitCode = p->exitCode();
    out = QString::fromUtf8(p->readAllStandardOutput());
    err = QString::fromUtf8(p->readAllStandardError());
}

// ---- echo ----

void TestAdapters::echoBytes_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("echoLength");   // on a line known to echo
    QTest::addColumn<bool>("looksEchoed"); // on a line not known to echo
    QTest::addColumn<bool>("mismatch");    // on a line known to echo: not the request's echo
    const QByteArray read = hex(kRead), reply = hex(kReply), write = hex(kWrite2);
    // echoLength counts how many leading bytes are the request's own: here 8 of the 29 received,
    // which leaves the 21 bytes of the reply.
    QTest::newRow("read: echo, then the reply") << read << read + reply << 8 << true << false;
    QTest::newRow("read: the echo alone") << read << read << 8 << true << false;
    // All four bytes agree with the request and more may follow, so they count as echo and not as
    // a mismatch. They are too few to say of an unknown line that it echoes.
    QTest::newRow("read: half the echo") << read << read.left(4) << 4 << false << false;
    // The reply starts with the request's 01 03 too, but its third byte is 10 where the request
    // has 00. A partial agreement followed by a difference counts as no echo at all, so the length
    // is 0 and not 2.
    QTest::newRow("read: the reply alone") << read << reply << 0 << false << true;
    QTest::newRow("read: nothing") << read << QByteArray() << 0 << false << false;
    // The sixth byte differs, 09 for 08. The five good bytes before it do not count: an echo is
    // taken whole, or as far as it has come, and else not at all.
    QTest::newRow("read: an echo with one byte changed")
        << read << hex("01 03 00 00 00 09 44 0C") + reply << 0 << false << true;
    QTest::newRow("read: half the echo, then the reply")
        << read << read.left(4) + reply << 0 << false << true;
    QTest::newRow("read: the echo of a request to address 2, then the reply")
        << read << hex("02 03 00 00 00 08 44 3F") + reply << 0 << false << true;
    QTest::newRow("write: the adapter's echo, then the module's")
        << write << write + write << 8 << true << false;
    // A module answers a write by repeating it, so one copy is exactly what a line without echo
    // brings, and looksLikeAdapterEcho must say no. On a line known to echo, the same 8 bytes are
    // the adapter's and the module's are still to come.
    QTest::newRow("write: the module's echo alone") << write << write << 8 << false << false;
}

void TestAdapters::echoBytes()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, received);
    QFETCH(int, echoLength);
    QFETCH(bool, looksEchoed);
    QFETCH(bool, mismatch);
    // The same bytes are judged for both kinds of line: the first and last function serve a line
    // known to echo, the middle one a line where nobody said so. A row can therefore be true for
    // one and false for another.
    QCOMPARE(modbus::echoLength(request, received), echoLength);
    QCOMPARE(modbus::looksLikeAdapterEcho(request, received), looksEchoed);
    QCOMPARE(modbus::echoMismatch(request, received), mismatch);
}

void TestAdapters::cycleEcho_data()
{
    QTest::addColumn<bool>("echo");  // the cycle is told the adapter echoes
    QTest::addColumn<bool>("write"); // Write Once, else a poll
    QTest::addColumn<bool>("paced"); // a serial device, whose echo comes while it sends
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("decoded");
    const QByteArray read = hex(kRead), reply = hex(kReply), write = hex(kWrite2);
    // Without --echo the cycle strips nothing: the answer it judges is all 29 bytes, and the
    // outcome names the adapter as the cause.
    QTest::newRow("no --echo: echo and reply")
        << false << false << false << read + reply << "adapter-echo" << read + reply << false;
    QTest::newRow("no --echo: the echo alone, the module silent")
        << false << false << false << read << "adapter-echo" << read << false;
    QTest::newRow("no --echo on a serial device: named, not late")
        << false << false << true << read + reply << "adapter-echo" << read + reply << false;
    QTest::newRow("no --echo: a plain reply")
        << false << false << false << reply << "good" << reply << true;
    QTest::newRow("--echo: echo and reply")
        << true << false << false << read + reply << "good" << reply << true;
    QTest::newRow("--echo on a serial device")
        << true << false << true << read + reply << "good" << reply << true;
    // Once the echo is taken off nothing is left, so this is the module's silence and is reported
    // as such, with an empty answer.
    QTest::newRow("--echo: the echo alone")
        << true << false << false << read << "no-reply" << QByteArray() << false;
    // The 20 bytes left of the reply are judged like a short reply on any other line, so the
    // outcome is "incomplete" and the answer holds no byte of the echo.
    QTest::newRow("--echo: a bad reply after the echo")
        << true << false << false << read + reply.left(20) << "incomplete" << reply.left(20)
        << false;
    // By its bytes alone a plain reply is a mismatch, as echoBytes has it. The cycle must still
    // accept it as good, so a valid reply has to win over the missing echo; otherwise --echo would
    // break a line whose adapter does not echo.
    QTest::newRow("--echo, an adapter that does not echo")
        << true << false << false << reply << "good" << reply << true;
    // An echo that is not the request's is named as such, not as a CRC error.
    QTest::newRow("--echo: half the echo, then the reply")
        << true << false << false << read.left(4) + reply << "echo-mismatch" << read.left(4) + reply
        << false;
    QTest::newRow("--echo: an echo with one byte changed, then the reply")
        << true << false << false << hex("01 03 00 00 00 09 44 0C") + reply << "echo-mismatch"
        << hex("01 03 00 00 00 09 44 0C") + reply << false;
    QTest::newRow("--echo: the echo of a request to address 2, then the reply")
        << true << false << false << hex("02 03 00 00 00 08 44 3F") + reply << "echo-mismatch"
        << hex("02 03 00 00 00 08 44 3F") + reply << false;
    // The last CRC byte is 0D in place of 0C. The echo before it was right, so the fault is the
    // reply's and the outcome is "crc", not "echo-mismatch".
    QTest::newRow("--echo: the echo, then a reply with a CRC error")
        << true << false << false << read + reply.left(20) + hex("0D") << "crc"
        << reply.left(20) + hex("0D") << false;
    QTest::newRow("write, no --echo: the request twice")
        << false << true << false << write + write << "adapter-echo" << write + write << false;
    // Good, but not decoded: the module's echo of a write confirms the address and carries no
    // registers to turn into readings.
    QTest::newRow("write, no --echo: the module's echo")
        << false << true << false << write << "good" << write << false;
    QTest::newRow("write, --echo: the request twice")
        << true << true << false << write + write << "good" << write << false;
    QTest::newRow("write, --echo: the adapter's echo alone")
        << true << true << false << write << "no-reply" << QByteArray() << false;
}

void TestAdapters::cycleEcho()
{
    QFETCH(bool, echo);
    QFETCH(bool, write);
    QFETCH(bool, paced);
    QFETCH(QByteArray, received);
    QFETCH(QString, keyword);
    QFETCH(QByteArray, answer);
    QFETCH(bool, decoded);
    // The line and the clock are both the test's own, so arrival times are exact and no real
    // waiting is needed. The cycle holds on to both, and they are declared before it so that they
    // are destroyed after it.
    FakeLine line;
    line.paced = paced;
    TestClock clock;
    Acquisition cycle(
        line, CycleRules{english().pollInterval, english().trailingByte},
        [] { return QStringLiteral("1"); }, &clock);
    // Set before the first request goes out, so that this request is already judged under the
    // rule.
    cycle.setEcho(echo);
    cycle.togglePolling();
    if (write)
        cycle.writeAddress(QStringLiteral("2"));
    else
        cycle.tick();
    // The echo on a serial device comes while the request is still on the wire.
    clock.setMs(clock.ms() + (paced ? 1 : 12));
    // The first eight bytes come as one arrival, the length of a request and so of a whole echo.
    // The clock stands at 1 ms for a paced line and 12 ms otherwise: at 9600 baud eight bytes of
    // ten bits take about 8.3 ms, so the first falls inside the sending and the second after it.
    line.arrive(received.left(8));
    clock.setMs(clock.ms() + 20);
    // With a clock that starts at 0 this is 12 + 20 = 32 ms on a plain line. On a paced one it is
    // 1 + 20 = 21 ms, of which the 8 ms of sending are taken off below, leaving 13 ms.
    const qint64 replyAt = clock.ms();
    // For a row of eight bytes or fewer nothing is left here, and the line delivers an empty
    // piece.
    line.arrive(received.mid(8));
    clock.setMs(clock.ms() + 100);
    cycle.check();
    const Poll &poll = cycle.lastPoll();
    // Outcome and answer are what the user is told, with the echo taken off where it was
    // recognised; the raw bytes are checked separately below.
    QCOMPARE(outcomeKeyword(poll), keyword);
    QCOMPARE(poll.answer(), answer);
    // The log keeps every byte that came.
    QCOMPARE(poll.reply, received);
    // The fifth field of the log line holds the received bytes as hex. hexText ends with a blank
    // that the log does not have, hence the trim.
    QCOMPARE(TrafficLog::line(poll).split(QLatin1Char(','))[4],
             modbus::hexText(received).trimmed());
    QCOMPARE(poll.decoded, decoded);
    if (decoded)
        QCOMPARE(poll.readings.voltage, std::optional<quint16>(1234));
    // The reply's time counts from its first byte, not the echo's; a paced request ends
    // 8 ms after it was handed over.
    if (keyword == QLatin1String("good") && echo && received.size() > 8)
        QCOMPARE(poll.firstByte, std::optional<qint64>(replyAt - (paced ? 8 : 0)));
}

void TestAdapters::windowEcho_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<bool>("portWord"); // echo given in ports.txt, not as --echo
    // Three rows for each edition. The option and the word in ports.txt must lead to the same
    // result, so the last two differ only in the way the echo is given.
    for (const Edition *e : {&english(), &chinese()}) {
        QTest::addRow("%s, without --echo", e->program) << e << false << false;
        QTest::addRow("%s, --echo", e->program) << e << true << false;
        QTest::addRow("%s, the word echo in ports.txt", e->program) << e << true << true;
    }
}

// An echoing adapter in front of the module: "Data is normal！" with --echo, the echo named
// without it; the Receive box shows the module's reply, the log every byte.
void TestAdapters::windowEcho()
{
    QFETCH(const Edition *, edition);
    QFETCH(bool, echo);
    QFETCH(bool, portWord);
    // The simulated module now puts each request back on the line before it answers, as an adapter
    // that hears itself does.
    m_sim->echo = true;
    // The file must be there before the window is made. In these rows setAdapterOptions is not
    // called, so the echo rule can only have come from the file.
    if (portWord)
        writePorts("COM1=" + m_sim->device().toUtf8() + " echo\n");
    TrafficLog log;
    QString why;
    QVERIFY2(log.open(m_dir->path(QStringLiteral("traffic.csv")), &why), qPrintable(why));
    m_w = std::make_unique<frmmain>(*edition);
    m_w->setTrafficLog(&log);
    if (echo && !portWord)
        m_w->setAdapterOptions(AdapterOptions{true, {}, {}, {}});
    m_w->controls().Command1->click();
    QVERIFY(m_w->line().isOpen());
    // The wait is for the end of the poll, not for its check, because a poll is written to the log
    // only when it has ended. By that time the next request may already have changed the boxes.
    QSignalSpy ended(&m_w->acquisition(), &Acquisition::pollEnded);
    QString status, received;
    // Hence both texts are copied at the moment of the check, while they still belong to the first
    // poll.
    connect(&m_w->acquisition(), &Acquisition::checked, this, [&] {
        status = m_w->controls().Message_Show->toPlainText();
        received = m_w->controls().Text2->toPlainText();
    });
    m_w->controls().Command_OK3->click();
    QVERIFY(ended.wait(1000));
    const Texts &t = edition->text;
    QCOMPARE(status, (echo ? t.dataNormal : t.dataError).str());
    // Without --echo the Receive box stays empty and no value is shown, although the module's good
    // reply was among the bytes: what came is treated as a bad reply as a whole.
    QCOMPARE(received, echo ? spaced(kReply) : QString());
    QCOMPARE(displays(),
             echo ? QStringList({"12.34V", "1.50A", "25℃"}) : QStringList({"", "", ""}));
    const QString cause = messageDescription().section(QLatin1Char('\n'), 0, 0);
    // The cause's text may have placeholders that are filled in when it is shown, so only the part
    // before its first % is compared with the first line of the description.
    QVERIFY2(
        cause.startsWith((echo ? t.cause(modbus::Cause::Good) : t.cause(modbus::Cause::AdapterEcho))
                             .text.str()
                             .section('%', 0, 0)),
        qPrintable(cause));
    const QList<QStringList> logged = csvLines(m_dir->path(QStringLiteral("traffic.csv")));
    QVERIFY(logged.size() >= 2);
    // The log has echo and reply in both cases, 8 + 21 = 29 bytes; only the outcome in the next
    // field depends on the option.
    QCOMPARE(logged[1][4], QString::fromLatin1(kRead) + QLatin1Char(' ') + kReply);
    QCOMPARE(logged[1][5], echo ? QStringLiteral("good") : QStringLiteral("adapter-echo"));
}

void TestAdapters::writeOnceEcho_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<bool>("echo");
    for (const Edition *e : {&english(), &chinese()}) {
        QTest::addRow("%s, without --echo", e->program) << e << false;
        QTest::addRow("%s, --echo", e->program) << e << true;
    }
}

// Write Once through an echoing adapter: the module's echo comes after the adapter's.
void TestAdapters::writeOnceEcho()
{
    QFETCH(const Edition *, edition);
    QFETCH(bool, echo);
    // With this the write comes back twice: once from the adapter and once as the module's own
    // answer, 16 bytes that are equal in both halves.
    m_sim->echo = true;
    m_w = std::make_unique<frmmain>(*edition);
    m_w->setAdapterOptions(AdapterOptions{echo, {}, {}, {}});
    m_w->controls().Command1->click();
    QVERIFY(m_w->line().isOpen());
    m_w->controls().Combo_Addr[0]->setEditText(QStringLiteral("2"));
    QSignalSpy checked(&m_w->acquisition(), &Acquisition::checked);
    m_w->controls().Command_OK1->click();
    QVERIFY(checked.wait(1000));
    const Texts &t = edition->text;
    QCOMPARE(status(), (echo ? t.dataNormal : t.dataError).str());
    QCOMPARE(m_w->controls().Text2->toPlainText(), echo ? spaced(kWrite2) : QString());
    // The poll keeps both copies whatever the setting, while the box above shows one copy or
    // nothing.
    QCOMPARE(m_w->acquisition().lastPoll().reply, hex(kWrite2) + hex(kWrite2));
    if (!echo)
        QVERIFY2(messageDescription().startsWith(t.cause(modbus::Cause::AdapterEcho).text.str()),
                 qPrintable(messageDescription()));
    // The module took the new address in both cases. Without --echo the window reports an error
    // although the write succeeded, so the status tells of the reply and not of the module's
    // state.
    QCOMPARE(m_sim->core().address, quint8(2));
}

void TestAdapters::cliEcho_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a pattern for the first line
    const QString time = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ");
    // Exit code 1 stands for a request that got no good reply. The pattern includes the time in
    // front and the request's address, speed and port, since the line printed must say where the
    // request went.
    QTest::newRow("read, without --echo")
        << QStringList{"read", "--count", "1"} << 1
        << time +
               QRegularExpression::escape(
                   english().text.cause(modbus::Cause::AdapterEcho).text.str()) +
               "; the request went to address 1 at 9600 baud on /dev/pts/\\d+";
    QTest::newRow("read --echo") << QStringList{"read", "--count", "1", "--echo"} << 0
                                 << time + QStringLiteral("12\\.34V 1\\.50A 25℃");
    // Only the header is matched here; the line after it, with every byte and the outcome, is
    // checked at the end of cliEcho.
    QTest::newRow("read --echo --csv: every byte")
        << QStringList{"read", "--count", "1", "--echo", "--csv"} << 0
        << QStringLiteral("time,address,.*");
    QTest::newRow("set-address --echo")
        << QStringList{"set-address", "1", "--echo"} << 0
        << QStringLiteral("address 1 sent to the broadcast address: the module echoed it");
    QTest::newRow("scan --echo") << QStringList{"scan",   "--address", "1",
                                                "--baud", "9600",      "--echo"}
                                 << 0
                                 << QStringLiteral("address 1 at 9600 baud: 12\\.34V 1\\.50A 25℃");
}

void TestAdapters::cliEcho()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    m_sim->echo = true;
    int code = -1;
    QString stdOut, stdErr;
    runCli(arguments << QStringLiteral("--port") << m_sim->device(), code, stdOut, stdErr);
    QCOMPARE(code, exitCode);
    const QStringList l = lines(stdOut);
    QVERIFY2(!l.isEmpty(), qPrintable(stdErr));
    // Anchored at both ends, so a first line with anything before or after the expected text
    // fails.
    QVERIFY2(QRegularExpression(QLatin1Char('^') + out + QLatin1Char('$')).match(l[0]).hasMatch(),
             qPrintable(l[0]));
    if (arguments.contains(QStringLiteral("--csv"))) {
        const QStringList fields = l.value(1).split(QLatin1Char(','));
        QCOMPARE(fields.value(4), QString::fromLatin1(kRead) + QLatin1Char(' ') + kReply);
        QCOMPARE(fields.value(5), QStringLiteral("good"));
    }
}

// ---- options and ports.txt ----

void TestAdapters::portEntries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QString>("rs485");  // BEFORE,AFTER; empty: not set
    QTest::addColumn<QString>("format"); // parity letter and stop bits; - for not given
    QTest::addColumn<QStringList>("problems");
    const QString by = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    QTest::newRow("the device alone") << by << by << false << ""
                                      << "--" << QStringList();
    QTest::newRow("echo") << by + " echo" << by << true << ""
                          << "--" << QStringList();
    // Two blanks between the device and the first word, and the words in another order than in the
    // other rows: neither must matter, and the device's name must not keep a blank at its end.
    QTest::newRow("every word") << by + "  rs485=5,10 parity=E stop=2 echo" << by << true << "5,10"
                                << "E2" << QStringList();
    // rs485 without a value means both delays are 0, which is not the same as not set. A parity in
    // lower case is taken as the capital letter.
    QTest::newRow("rs485 bare, parity in lower case") << "/dev/ttyAMA4 rs485 parity=o"
                                                      << "/dev/ttyAMA4" << false << "0,0"
                                                      << "O-" << QStringList();
    // Words are recognised for what they are and not by counting blanks, so a path with a blank in
    // it stays whole.
    QTest::newRow("a blank in the device path") << "/dev/my port echo"
                                                << "/dev/my port" << true << ""
                                                << "--" << QStringList();
    // An unknown word is neither dropped nor reported. It becomes part of the device's name, so a
    // mistyped option shows up as a device that cannot be found.
    QTest::newRow("a word that is no option stays with the device")
        << "/dev/ttyUSB0 fast"
        << "/dev/ttyUSB0 fast" << false << ""
        << "--" << QStringList();
    // Each bad word is told in the order of the text, and none stops the rest: the echo after them
    // still holds. 500 is over the limit of 100 ms.
    QTest::newRow("bad values are ignored, and told")
        << by + " parity=X stop=3 rs485=500,0 echo" << by << true << ""
        << "--"
        << QStringList{"parity=X: the parity is N, E or O", "stop=3: the stop bits are 1 or 2",
                       "rs485=500,0: the delays are BEFORE,AFTER in milliseconds, 0 to 100"};
    // A word given twice: a bad value after a good one leaves the good one in force.
    QTest::newRow("a bad parity after a good one")
        << by + " parity=E parity=Q" << by << false << ""
        << "E-" << QStringList{"parity=Q: the parity is N, E or O"};
    QTest::newRow("a bad stop after a good one")
        << by + " stop=2 stop=x" << by << false << ""
        << "-2" << QStringList{"stop=x: the stop bits are 1 or 2"};
    QTest::newRow("a bad rs485 after a good one")
        << by + " rs485=3,4 rs485=1" << by << false << "3,4"
        << "--" << QStringList{"rs485=1: the delays are BEFORE,AFTER in milliseconds, 0 to 100"};
    QTest::newRow("an empty parity after a good one")
        << by + " parity=O parity=" << by << false << ""
        << "O-" << QStringList{"parity=: the parity is N, E or O"};
    QTest::newRow("a good word after a bad one holds")
        << by + " parity=Q stop=9 parity=E stop=2" << by << false << ""
        << "E2"
        << QStringList{"parity=Q: the parity is N, E or O", "stop=9: the stop bits are 1 or 2"};
}

void TestAdapters::portEntries()
{
    QFETCH(QString, text);
    QFETCH(QString, device);
    QFETCH(bool, echo);
    QFETCH(QString, rs485);
    QFETCH(QString, format);
    QFETCH(QStringList, problems);
    const PortEntry e = parsePortEntry(text);
    QCOMPARE(e.device, device);
    QCOMPARE(e.options.echo, echo);
    // An option that was not given must differ from one given as zero, so the delays are turned
    // into text: empty for not set, "0,0" for a bare rs485. The format line below does the same
    // with "-".
    const QString delays =
        e.options.rs485
            ? QStringLiteral("%1,%2").arg(e.options.rs485->beforeMs).arg(e.options.rs485->afterMs)
            : QString();
    QCOMPARE(delays, rs485);
    const QString got = (e.options.parity ? QString(parityLetter(*e.options.parity)) : "-") +
                        (e.options.stopBits ? QString::number(int(*e.options.stopBits)) : "-");
    QCOMPARE(got, format);
    QCOMPARE(e.problems, problems);
}

// The words are the adapter's, not part of the device's name, and the file keeps them.
void TestAdapters::portMapWords()
{
    // A source without devices, so whatever the map holds comes from ports.txt and not from
    // adapters plugged into the machine.
    class None : public DeviceSource
    {
    public:
        QList<SerialDevice> devices() const override { return {}; }
    } none;
    const QByteArray file = "COM2=/dev/ttyUSB7 rs485=3,4 parity=E\nCOM3=/dev/ttyUSB8 parity=Q\n";
    writePorts(file);
    PortMap map(&none);
    // Announced before refresh, which prints it. An announced message that does not come fails the
    // test, so this also checks that the user is told the line and the word.
    QTest::ignoreMessage(QtWarningMsg,
                         "ports.txt: ignored line 2: parity=Q: the parity is N, E or O");
    map.refresh();
    QCOMPARE(map.device(2), QStringLiteral("/dev/ttyUSB7"));
    QCOMPARE(map.entry(2).adapter.rs485, std::optional<Rs485Delays>(Rs485Delays{3, 4}));
    QCOMPARE(map.entry(2).adapter.parity, std::optional(Parity::Even));
    // The bad parity costs only itself: the port keeps its device, and its options are those of a
    // port without words.
    QCOMPARE(map.device(3), QStringLiteral("/dev/ttyUSB8"));
    QCOMPARE(map.entry(3).adapter, AdapterOptions{});
    QCOMPARE(map.entry(1).adapter, AdapterOptions{});
    QFile f(m_dir->path(QStringLiteral("ports.txt")));
    // Read back byte for byte, the bad word included: refresh must not rewrite the user's file
    // with what it understood.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), file);
}

void TestAdapters::windowOptions_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // the first line on stderr; empty: none
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QString>("rs485");
    QTest::addColumn<bool>("reconnect");
    // For each edition: no option, the three bare options, the longest delay allowed, 100 ms, and
    // one above it, 101, which must be refused in that edition's words.
    for (const Edition *e : {&english(), &chinese()}) {
        QTest::addRow("%s, none", e->program) << e << QStringList{} << "" << false << "" << false;
        QTest::addRow("%s, all three", e->program)
            << e << QStringList{"--echo", "--rs485", "--reconnect"} << "" << true << "0,0" << true;
        QTest::addRow("%s, delays", e->program)
            << e << QStringList{"--rs485=2,100"} << "" << false << "2,100" << false;
        QTest::addRow("%s, delays too long", e->program)
            << e << QStringList{"--rs485=2,101"}
            << QString(e->program) + ": " + e->text.badRs485Delays.str().arg("2,101").arg(100)
            << false << "" << false;
    }
}

void TestAdapters::windowOptions()
{
    QFETCH(const Edition *, edition);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(bool, echo);
    QFETCH(QString, rs485);
    QFETCH(bool, reconnect);
    const QString program = QString::fromLatin1(edition->program);
    // parseOptions takes the program's name as its first argument, as a program's own argument
    // list has it.
    const Options o = parseOptions(QStringList{program} + arguments, program, edition->text);
    QCOMPARE(o.err.section(QLatin1Char('\n'), 0, 0), error);
    // A refused option ends the program with code 2 before anything else counts, so the remaining
    // columns of such a row are not looked at.
    if (!error.isEmpty()) {
        QCOMPARE(o.exitCode, std::optional<int>(2));
        return;
    }
    QVERIFY(!o.exitCode);
    QCOMPARE(o.adapter.echo, echo);
    QCOMPARE(
        o.adapter.rs485
            ? QStringLiteral("%1,%2").arg(o.adapter.rs485->beforeMs).arg(o.adapter.rs485->afterMs)
            : QString(),
        rs485);
    QCOMPARE(o.reconnect, reconnect);
    // --help tells of them in the edition's words.
    const Options help = parseOptions({program, QStringLiteral("--help")}, program, edition->text);
    // Help is wrapped to a width, so line breaks may fall inside a sentence. Both texts are
    // reduced to single blanks before they are compared.
    for (const Text &t : {edition->text.optionEcho, edition->text.optionReconnect})
        QVERIFY2(help.out.simplified().contains(t.str().simplified()), qPrintable(help.out));
}

void TestAdapters::cliOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // the first line on stderr
    // read talks to one module at one line format, so a list is refused as a whole; scan splits
    // its list and names only the bad item, 'X' in the row below.
    QTest::newRow("read: one parity only")
        << QStringList{"read", "--parity", "N,E"} << "corvane: --parity: 'N,E' is not N, E or O.";
    QTest::newRow("read: stop bits 3")
        << QStringList{"read", "--stop", "3"} << "corvane: --stop: '3' is not 1 or 2.";
    QTest::newRow("scan: a bad parity in the list")
        << QStringList{"scan", "--parity", "N,X"} << "corvane: --parity: 'X' is not N, E or O.";
    QTest::newRow("set-address: delays too long")
        << QStringList{"set-address", "3", "--rs485=0,200"}
        << "corvane: --rs485=0,200: the delays are BEFORE,AFTER, two whole numbers of "
           "milliseconds from 0 to 100.";
    QTest::newRow("scan: no --reconnect")
        << QStringList{"scan", "--reconnect"} << "corvane: Unknown option 'reconnect'.";
}

void TestAdapters::cliOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    int code = -1;
    QString out, err;
    runCli(arguments, code, out, err);
    // 2 is the code for arguments the program does not accept, as against 1 for a module that did
    // not answer. No request may have reached the module.
    QCOMPARE(code, 2);
    QCOMPARE(err.section(QLatin1Char('\n'), 0, 0), error);
    QCOMPARE(m_sim->requests().size(), size_t(0));
}

// ---- RS-485 ----

void TestAdapters::rs485Request_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("reason"); // empty: the port opens
    // 0 when the port's mode could not even be read, 1 when the setting was refused and nothing
    // has to be undone, 2 when the setting went through and was undone again. That includes the
    // driver that leaves the mode off, since it took the delays all the same.
    QTest::addColumn<int>("sets");       // TIOCSRS485 calls, the restore included
    QTest::newRow("taken, no delays") << int(FakeDriver::Kind::Takes) << 0 << 0 << "" << 2;
    QTest::newRow("taken, delays") << int(FakeDriver::Kind::Takes) << 5 << 100 << "" << 2;
    QTest::newRow("reading refused") << int(FakeDriver::Kind::RefusesGet) << 0 << 0
                                     << "RS-485 mode refused: Inappropriate ioctl for device" << 0;
    QTest::newRow("setting refused") << int(FakeDriver::Kind::RefusesSet) << 1 << 2
                                     << "RS-485 mode refused: Inappropriate ioctl for device" << 1;
    QTest::newRow("the driver leaves it off")
        << int(FakeDriver::Kind::DropsEnabled) << 1 << 2
        << "RS-485 mode refused: the driver does not offer it" << 2;
}

// The request as the ioctl receives it, and the mode the port had given back at close.
void TestAdapters::rs485Request()
{
    QFETCH(int, kind);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QString, reason);
    QFETCH(int, sets);
    // The order of declaration is the reverse of destruction: the line goes first, then the driver
    // its function points to, then the pseudo-terminal.
    Pty pty;
    FakeDriver driver;
    driver.kind = FakeDriver::Kind(kind);
    // What the port had: RTS high after sending, receiving while it sends, an address.
    driver.current.flags = SER_RS485_RTS_AFTER_SEND | SER_RS485_RX_DURING_TX;
    driver.current.delay_rts_before_send = 9;
    driver.current.addr_recv = 0x42;
    // A copy of what the port held before, to compare with after the close.
    const serial_rs485 had = driver.current;
    SerialLine comm;
    comm.setIoctl(driver.ioctl());
    comm.setRs485(Rs485Delays{before, after});
    const bool opened = comm.open(pty.path(), LineSettings{});
    // A port whose mode was refused must not count as open. Sending with the wrong direction
    // control would look like a silent module, so the reason is reported instead.
    QCOMPARE(opened, reason.isEmpty());
    if (!opened) {
        QVERIFY(comm.lastError());
        QCOMPARE(comm.lastError()->reason, LinkError::Reason::Other);
        QCOMPARE(comm.lastError()->detail(), pty.path() + QStringLiteral(": ") + reason);
        QVERIFY(!comm.isOpen());
    }
    QVERIFY(driver.calls.size() >= 1);
    // The mode is read before it is set, for two reasons: it is what close puts back, and the new
    // request is built on top of it.
    QCOMPARE(driver.calls[0].request, (unsigned long)TIOCGRS485);
    if (driver.calls.size() >= 2) {
        // The port started with RTS after sending and receiving while sending. Asked for are
        // enabled and RTS on sending, with RTS after sending cleared; the receive flag and the
        // address 0x42 pass through unchanged, so fields the program knows nothing of survive.
        const serial_rs485 &asked = driver.calls[1].rs485;
        QCOMPARE(driver.calls[1].request, (unsigned long)TIOCSRS485);
        QCOMPARE(asked.flags & (SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND |
                                SER_RS485_RTS_AFTER_SEND | SER_RS485_RX_DURING_TX),
                 quint32(SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND | SER_RS485_RX_DURING_TX));
        QCOMPARE(asked.delay_rts_before_send, quint32(before));
        QCOMPARE(asked.delay_rts_after_send, quint32(after));
        QCOMPARE(asked.addr_recv, quint8(0x42));
    }
    // Also called on a port that failed to open, where it must not add a further setting to the
    // count below.
    comm.close();
    const int setCalls = int(std::count_if(driver.calls.begin(), driver.calls.end(),
                                           [](const auto &c) { return c.request == TIOCSRS485; }));
    QCOMPARE(setCalls, sets);
    // Whatever happened, the port holds what it had.
    if (sets == 2) {
        // The last call must be the restore, with the old delays too: 9 before sending, in place
        // of the 0, 1 or 5 of the row.
        const serial_rs485 &restored = driver.calls.back().rs485;
        QCOMPARE(restored.flags, had.flags);
        QCOMPARE(restored.delay_rts_before_send, had.delay_rts_before_send);
        QCOMPARE(restored.delay_rts_after_send, had.delay_rts_after_send);
        QCOMPARE(restored.addr_recv, had.addr_recv);
        QCOMPARE(driver.current.flags, had.flags);
    }
    // Without --rs485 the mode is left alone.
    driver.calls.clear();
    comm.setRs485(std::nullopt);
    // The same line is opened again without the option, after the calls were cleared. Not even a
    // reading is allowed now, so a driver that refuses the mode does no harm to a port that does
    // not ask for it.
    QVERIFY(comm.open(pty.path(), LineSettings{}));
    comm.close();
    QCOMPARE(driver.calls.size(), size_t(0));
}

void TestAdapters::rs485OnPty_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<bool>("portWord");
    for (const Edition *e : {&english(), &chinese()}) {
        QTest::addRow("%s, --rs485", e->program) << e << false;
        QTest::addRow("%s, the word rs485 in ports.txt", e->program) << e << true;
    }
}

// A pseudo-terminal refuses the mode, as a driver without it does: Connect fails as
// "Other errors！", the reason on standard error and in the port list's description.
void TestAdapters::rs485OnPty()
{
    QFETCH(const Edition *, edition);
    QFETCH(bool, portWord);
    if (portWord)
        writePorts("COM1=" + m_sim->device().toUtf8() + " rs485=1,1\n");
    m_w = std::make_unique<frmmain>(*edition);
    // The empty Rs485Delays asks for the mode with both delays 0. An empty option in its place
    // would not ask for it at all.
    if (!portWord)
        m_w->setAdapterOptions(AdapterOptions{false, Rs485Delays{}, {}, {}});
    const QString reason =
        QStringLiteral("COM1 %1: RS-485 mode refused: Inappropriate ioctl for device")
            .arg(m_sim->device());
    MessageBoxWatcher boxes;
    // Both watchers are in place before the click, because the box and the line on standard error
    // come from the attempt to connect.
    StderrCapture err;
    m_w->controls().Command1->click();
    QTRY_COMPARE(boxes.texts(), QStringList{edition->text.otherErrors.str()});
    const QString printed = err.text();
    QVERIFY2(printed.contains(QString::fromLatin1(edition->program) + ": " + reason + "\n"),
             qPrintable(printed));
    QVERIFY(!m_w->line().isOpen());
    QCOMPARE(m_w->controls().Command1->text(), edition->text.connect.str());
    // The description ends with the whole reason, port and device included, so a user who closed
    // the box can still find out which port refused and why.
    QVERIFY2(m_w->controls().Combo1->accessibleDescription().endsWith(reason),
             qPrintable(m_w->controls().Combo1->accessibleDescription()));
    QVERIFY2(messageDescription().contains(
                 QStringLiteral("RS-485 mode refused: Inappropriate ioctl for device")),
             qPrintable(messageDescription()));
}

void TestAdapters::rs485Cli()
{
    int code = -1;
    QString out, err;
    runCli({"read", "--rs485", "--port", m_sim->device()}, code, out, err);
    // The port is refused while it is opened, so the program ends with 2 and the module has not
    // been asked anything.
    QCOMPARE(code, 2);
    QCOMPARE(err,
             QStringLiteral("corvane: %1: RS-485 mode refused: Inappropriate ioctl for device\n")
                 .arg(m_sim->device()));
    QCOMPARE(m_sim->requests().size(), size_t(0));
}

// ---- parity and stop bits ----

void TestAdapters::lineFormat_data()
{
    QTest::addColumn<QString>("module"); // its parity and stop bits
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("reads");
    // The module's format and the program's meet in each row. Agreement in parity decides whether
    // the module hears the request; a difference in stop bits alone does not keep it from
    // answering.
    QTest::newRow("module E1, program E1") << "E1" << QStringList{"--parity", "E"} << true;
    QTest::newRow("module O1, program O1") << "O1" << QStringList{"--parity", "O"} << true;
    QTest::newRow("module E2, program E2")
        << "E2" << QStringList{"--parity", "E", "--stop", "2"} << true;
    QTest::newRow("module N2, program N2") << "N2" << QStringList{"--stop", "2"} << true;
    QTest::newRow("module E1, program N1") << "E1" << QStringList{} << false;
    QTest::newRow("module N1, program E1") << "N1" << QStringList{"--parity", "E"} << false;
    QTest::newRow("module E1, program O1") << "E1" << QStringList{"--parity", "O"} << false;
    QTest::newRow("module E2, program O2")
        << "E2" << QStringList{"--parity", "O", "--stop", "2"} << false;
    // A UART checks the first stop bit only: the second is idle line to it, and a module at
    // 2 hears a line at 1, as the simulator's own test of the line has it.
    QTest::newRow("module N1, program N2") << "N1" << QStringList{"--stop", "2"} << true;
    QTest::newRow("module N2, program N1") << "N2" << QStringList{"--stop", "1"} << true;
    QTest::newRow("module E2, program E1") << "E2" << QStringList{"--parity", "E"} << true;
}

// The program's parity and stop bits reach the line: the module hears them at its own and
// answers, at others it stays silent.
void TestAdapters::lineFormat()
{
    QFETCH(QString, module);
    QFETCH(QStringList, options);
    QFETCH(bool, reads);
    // The enumerations have the letter and the number as their values, so "E2" turns straight into
    // Parity::Even and StopBits::Two.
    m_sim->line.parity = Parity(module.at(0).toLatin1());
    m_sim->line.stopBits = StopBits(module.mid(1).toInt());
    // What the program set on the line, as the module reads it while the program is there.
    std::optional<corvane::LineSettings> set;
    // Both connections below end with this object, when the function returns. The module lives on
    // until cleanup and must not call a lambda whose locals are gone.
    QObject context;
    // Kept from the first request only, heard or misheard, while the program still has the port
    // open. After the program has left, the line's settings need no longer be its own.
    const auto note = [&] {
        if (!set)
            set = m_sim->masterLine();
    };
    connect(m_sim.get(), &SimulatedModule::requestReceived, &context, note);
    connect(m_sim.get(), &SimulatedModule::misheard, &context, note);
    int code = -1;
    QString out, err;
    runCli(QStringList{"read", "--count", "1", "--port", m_sim->device()} + options, code, out,
           err);
    // A silent module gives exit code 1 and a line that names address, speed, port and the time
    // waited; requests counts only what the module understood, so it stays 0 there.
    QCOMPARE(code, reads ? 0 : 1);
    const QString last = reads ? QStringLiteral("  12.34V 1.50A 25℃\n")
                               : QStringLiteral("  No reply from address 1 at 9600 baud on %1 "
                                                "within 160 ms\n")
                                     .arg(m_sim->device());
    QVERIFY2(out.endsWith(last), qPrintable(out + err));
    QCOMPARE(m_sim->requests().size(), size_t(reads ? 1 : 0));
    QVERIFY(set);
    // An option that is absent has index -1, and the default is expected for it: N for the parity,
    // 1 for the stop bits. The value is otherwise the argument right after the option.
    const qsizetype p = options.indexOf(QStringLiteral("--parity")),
                    b = options.indexOf(QStringLiteral("--stop"));
    QCOMPARE(QString(parityLetter(set->parity)) + QString::number(int(set->stopBits)),
             (p < 0 ? QStringLiteral("N") : options[p + 1]) +
                 (b < 0 ? QStringLiteral("1") : options[b + 1]));
}

void TestAdapters::windowLineFormat_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<QString>("words");  // after the device in ports.txt
    QTest::addColumn<QString>("module"); // its parity and stop bits
    QTest::addColumn<QString>("parityShown");
    QTest::addColumn<QString>("stopShown");
    QTest::addColumn<QString>("settings"); // handed to the component
    QTest::addColumn<bool>("reads");
    for (const Edition *e : {&english(), &chinese()}) {
        const Texts &t = e->text;
        // The window's texts for the parity differ by edition, so the expected words come from the
        // edition and not from the letter.
        QTest::addRow("%s, parity=E stop=2 at E2", e->program) << e << "parity=E stop=2"
                                                               << "E2" << t.parityEven.str() << "2"
                                                               << "E2" << true;
        QTest::addRow("%s, parity=O at O1", e->program) << e << "parity=O"
                                                        << "O1" << t.parityOdd.str() << "1"
                                                        << "O1" << true;
        QTest::addRow("%s, parity=E at N1", e->program) << e << "parity=E"
                                                        << "N1" << t.parityEven.str() << "1"
                                                        << "E1" << false;
        QTest::addRow("%s, no words at E1", e->program) << e << ""
                                                        << "E1" << t.parityNone.str() << "1"
                                                        << "N1" << false;
    }
}

// The window takes parity and stop bits from ports.txt, and its disabled lists show them.
void TestAdapters::windowLineFormat()
{
    QFETCH(const Edition *, edition);
    QFETCH(QString, words);
    QFETCH(QString, module);
    QFETCH(QString, parityShown);
    QFETCH(QString, stopShown);
    QFETCH(QString, settings);
    QFETCH(bool, reads);
    m_sim->line.parity = Parity(module.at(0).toLatin1());
    m_sim->line.stopBits = StopBits(module.mid(1).toInt());
    writePorts("COM1=" + m_sim->device().toUtf8() + " " + words.toUtf8() + "\n");
    open(*edition);
    // The lists show what the file says. They are disabled, so the file is the only place to
    // change it, and the user can still read it off.
    QCOMPARE(m_w->controls().Combo3->currentText(), parityShown);
    QCOMPARE(m_w->controls().Combo5->currentText(), stopShown);
    QVERIFY(!m_w->controls().Combo3->isEnabled());
    QVERIFY(!m_w->controls().Combo5->isEnabled());
    const corvane::LineSettings s = m_w->line().settings();
    // Checked on the open line as well as in the lists, since what is shown and what the port was
    // opened with are separate things.
    QCOMPARE(QString(parityLetter(s.parity)) + QString::number(int(s.stopBits)), settings);
    QSignalSpy checked(&m_w->acquisition(), &Acquisition::checked);
    m_w->controls().Command_OK3->click();
    QVERIFY(checked.wait(1000));
    QCOMPARE(status(), (reads ? edition->text.dataNormal : edition->text.dataError).str());
    QCOMPARE(m_sim->requests().size(), size_t(reads ? 1 : 0));
}

void TestAdapters::mbpollParity_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("mbpollParity");
    QTest::addColumn<bool>("reads");
    QTest::newRow("even at E") << "E"
                               << "even" << true;
    QTest::newRow("odd at O") << "O"
                              << "odd" << true;
    QTest::newRow("none at E") << "E"
                               << "none" << false;
    QTest::newRow("even at N") << "N"
                               << "even" << false;
}

// libmodbus as a real peer: the simulator reads its parity as it reads the program's.
void TestAdapters::mbpollParity()
{
    QFETCH(QString, module);
    QFETCH(QString, mbpollParity);
    QFETCH(bool, reads);
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    // The tool is optional on a machine, so its absence skips the row instead of failing it.
    if (mbpoll.isEmpty())
        QSKIP("mbpoll is not installed");
    m_sim->line.parity = Parity(module.at(0).toLatin1());
    QProcess p;
    p.setChildProcessModifier(inheritNothing);
    QSignalSpy finished(&p, &QProcess::finished);
    // Reads eight holding registers of address 1 once, with half a second to answer. mbpoll counts
    // registers from 1, so the voltage register 0 is printed as [1] with its raw value 1234.
    p.start(mbpoll, {"-m", "rtu", "-b", "9600", "-P", mbpollParity, "-a", "1", "-r", "1", "-c", "8",
                     "-t", "4", "-1", "-o", "0.5", m_sim->device()});
    QVERIFY(finished.wait(10000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(p.exitCode() == 0, reads);
    QCOMPARE(out.contains(QStringLiteral("[1]: \t1234")), reads);
    QCOMPARE(m_sim->requests().size(), size_t(reads ? 1 : 0));
}

// scan takes lists of parities and stop bits as it takes baud rates.
void TestAdapters::scanFormats()
{
    // The module is at E2, which the order of the lists reaches third: N2, N1, E2, E1. It is
    // therefore found only if the scan goes on through the formats that bring no answer.
    m_sim->line.parity = Parity::Even;
    m_sim->line.stopBits = StopBits::Two;
    int code = -1;
    QString out, err;
    runCli({"scan", "--baud", "9600", "--parity", "N,E", "--stop", "2,1", "--address", "1-2",
            "--port", m_sim->device()},
           code, out, err);
    QCOMPARE(code, 0);
    QCOMPARE(out, QStringLiteral("address 1 at 9600 baud 8E2: 12.34V 1.50A 25℃\n"));
    // N2 and N1 tried at both addresses unheard, E2 at the first.
    QCOMPARE(m_sim->requests().size(), size_t(1));
    // The same scan without lists uses 8N1 only, which this module does not hear, so it ends with
    // code 1 and the message on standard error.
    runCli({"scan", "--baud", "9600", "--address", "1-2", "--port", m_sim->device()}, code, out,
           err);
    QCOMPARE(code, 1);
    QCOMPARE(err,
             QStringLiteral("corvane: no module answered on %1 at 9600 baud, addresses 1 to 2\n")
                 .arg(m_sim->device()));
}

// The simulator's TCP port opens its line at the module's own parity, as a serial server's
// line at the module's settings would be.
void TestAdapters::parityThroughTcp()
{
    m_sim->line.parity = Parity::Even;
    // The bridge gets the module's line settings here, so the parity must have been set before.
    // Port 0 lets the system pick a free one, which url() then names; a fixed number could be
    // taken.
    TcpBridge bridge(m_sim->device(), m_sim->line);
    QVERIFY2(bridge.listen(QHostAddress::LocalHost, 0), qPrintable(bridge.errorString()));
    int code = -1;
    QString out, err;
    // No parity is given to the program: over TCP the serial line is the bridge's. The bridge
    // answers from this process while runCli waits in its event loop.
    runCli({"read", "--count", "1", "--port", bridge.url()}, code, out, err);
    QCOMPARE(code, 0);
    QVERIFY2(out.endsWith(QStringLiteral("  12.34V 1.50A 25℃\n")), qPrintable(out + err));
}

// ---- reconnect ----

void TestAdapters::windowReconnect_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<bool>("polling");
    for (const Edition *e : {&english(), &chinese()}) {
        QTest::addRow("%s, polling", e->program) << e << true;
        QTest::addRow("%s, connected only", e->program) << e << false;
    }
}

// The adapter is pulled and plugged in again under the same by-id name: the window connects
// again by itself, polls again if it was polling, and the log says when.
void TestAdapters::windowReconnect()
{
    QFETCH(const Edition *, edition);
    QFETCH(bool, polling);
    useLink(m_sim->device());
    writePorts("COM1=" + m_link.toUtf8() + "\n");
    TrafficLog log;
    QString why;
    QVERIFY2(log.open(m_dir->path(QStringLiteral("traffic.csv")), &why), qPrintable(why));
    MessageBoxWatcher boxes;
    m_w = std::make_unique<frmmain>(*edition);
    m_w->setTrafficLog(&log);
    // Set before Connect. Without it the window lets the device go for good, as
    // windowWithoutReconnect shows.
    m_w->setReconnect(true);
    const Controls &c = m_w->controls();
    c.Command1->click();
    QVERIFY(m_w->line().isOpen());
    const Texts &t = edition->text;
    if (polling) {
        c.Command_OK3->click();
        QTRY_COMPARE(status(), t.dataNormal.str());
    }

    // The button must go back to Connect by itself and polling must stop, while the watch for the
    // name begins. No box may ask the user anything, which is checked at the end.
    m_sim->unplug();
    QTRY_COMPARE(c.Command1->text(), t.connect.str());
    QVERIFY(m_w->deviceWatch().watching());
    QCOMPARE(c.Command_OK3->text(), t.start.str());
    const QRegularExpression gone = timedNote(t.adapterGone);
    QVERIFY2(gone.match(messageDescription()).hasMatch(), qPrintable(messageDescription()));

    // The adapter that comes back is another simulated module on another pseudo-terminal. Its
    // voltage register is 4321, so 43.21V on the display can only be its answer and not a leftover
    // of the first module's 12.34V. Drifting is off to keep the value still.
    m_second = std::make_unique<SimulatedModule>();
    m_second->core().drifting = false;
    m_second->core().setRegister(0, 4321);
    useLink(m_second->device());
    QTRY_COMPARE_WITH_TIMEOUT(c.Command1->text(), t.disconnect.str(), 2000);
    QVERIFY(!m_w->deviceWatch().watching());
    const QRegularExpression back = timedNote(t.adapterBack);
    QVERIFY2(back.match(messageDescription()).hasMatch(), qPrintable(messageDescription()));
    if (polling) {
        QTRY_COMPARE_WITH_TIMEOUT(c.AI_SHOW[0]->text(), QStringLiteral("43.21V"), 2000);
        QCOMPARE(c.Command_OK3->text(), t.stop.str());
        QCOMPARE(status(), t.dataNormal.str());
        QVERIFY(back.match(messageDescription()).hasMatch());
        // A poll is logged when the next request goes out.
        QTRY_COMPARE(outcomes(csvLines(m_dir->path(QStringLiteral("traffic.csv")))).last(),
                     QStringLiteral("good"));
        m_w->controls().Command_OK3->click();
    } else {
        QCOMPARE(c.Command_OK3->text(), t.start.str());
        // A window that was only connected must come back only connected: no request may go out
        // that the user did not start.
        QCOMPARE(m_second->requests().size(), size_t(0));
    }
    QCOMPARE(boxes.texts(), QStringList());
    const QStringList o = outcomes(csvLines(m_dir->path(QStringLiteral("traffic.csv"))));
    // Exactly one line for the going and one for the coming back, in this order, however often the
    // window looked for the device in between.
    QCOMPARE(o.filter(QRegularExpression(QStringLiteral("^device-"))),
             QStringList({"device-gone", "device-back"}));
    if (polling)
        QCOMPARE(o.first(), QStringLiteral("good"));
    // The note lasts until the user's next Connect.
    c.Command1->click();
    // The first click disconnects and leaves the note where it is; only the second one, which
    // connects, takes it away.
    QVERIFY(back.match(messageDescription()).hasMatch());
    c.Command1->click();
    QVERIFY(m_w->line().isOpen());
    QVERIFY(!back.match(messageDescription()).hasMatch());
    // The run's counters hold every request the log has, through each Connect; the
    // window's own start anew at each.
    m_w->close();
    const QStringList all = outcomes(csvLines(m_dir->path(QStringLiteral("traffic.csv"))));
    // The lines of the device's going and coming back are taken off, since they are no requests.
    // What is left must equal the counter that ran through all the Connects.
    const qsizetype polls = all.size() - all.filter(QRegularExpression("^device-")).size();
    QCOMPARE(m_w->runCounters().requests, int(polls));
    QCOMPARE(m_w->runCounters().outcomes[modbus::Cause::Good], int(all.count("good")));
    // The last Connect started these counters anew and nothing was polled after it, so they are 0
    // while the run's counters keep their sums.
    QCOMPARE(m_w->acquisition().counters().requests, 0);
}

// Without --reconnect, as it always was: the next tick asks for the port, and nothing comes
// back by itself.
void TestAdapters::windowWithoutReconnect()
{
    useLink(m_sim->device());
    writePorts("COM1=" + m_link.toUtf8() + "\n");
    MessageBoxWatcher boxes;
    open(english());
    const Controls &c = m_w->controls();
    c.Command_OK3->click();
    QTRY_COMPARE(status(), english().text.dataNormal.str());
    m_sim->unplug();
    QTRY_COMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QTRY_COMPARE(boxes.texts(), QStringList{english().text.openPortFirst.str()});
    QCOMPARE(c.Command_OK3->text(), QStringLiteral("Start"));
    QVERIFY(!m_w->deviceWatch().watching());
    m_second = std::make_unique<SimulatedModule>();
    // The name leads to a live module again, so a window that still watched it would find one.
    useLink(m_second->device());
    QSignalSpy changed(&m_w->connection(), &Connection::stateChanged);
    // Waits for something that must not happen, so this second and a half is spent in full on each
    // good run. A change of state within it would mean that the window connected without being
    // told to.
    QVERIFY(!changed.wait(1500));
    QCOMPARE(m_second->requests().size(), size_t(0));
}

void TestAdapters::deviceIdentities_data()
{
    QTest::addColumn<QString>("system"); // what the machine tells of the device
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("fromName");
    // The rows fix the order of trust: udev's database, then the USB device in /sys, then the
    // by-id name. The last flag is true only for the by-id name, whose number has the maker and
    // product in front of it and is weaker evidence.
    QTest::newRow("udev") << "udev" << false << "A10K1ABC" << false;
    QTest::newRow("udev, through a link") << "udev" << true << "A10K1ABC" << false;
    QTest::newRow("udev over /sys") << "udev sysfs" << false << "A10K1ABC" << false;
    QTest::newRow("/sys") << "sysfs" << false << "B20K2XYZ" << false;
    // The adapter has an idVendor but no serial, and its hub has both. The search upwards must
    // stop at the first USB device, or all adapters on one hub would share the hub's number.
    QTest::newRow("/sys: a hub's number is not the adapter's")
        << "sysfs hub" << false << "" << false;
    QTest::newRow("/sys over the by-id name") << "sysfs by-id" << false << "B20K2XYZ" << false;
    QTest::newRow("the by-id name") << "by-id" << false << "FTDI_FT232R_USB_UART_C30K3QRS" << true;
    // From the name the "usb-" in front and the interface and port behind, "-if01-port1", are
    // taken off, so that all ports of one adapter give the same number.
    QTest::newRow("the by-id name of one of several ports")
        << "by-id port1" << true << "FTDI_Quad_RS485_D40K4LMN" << true;
    QTest::newRow("nothing") << "" << false << "" << false;
}

// The adapter's serial number, where the system gives one: udev's database, the USB device
// in /sys, the by-id name; here in folders of the test's, for a pty of its own.
void TestAdapters::deviceIdentities()
{
    QFETCH(QString, system);
    QFETCH(bool, throughLink);
    QFETCH(QString, serial);
    QFETCH(bool, fromName);
    QTemporaryDir root;
    const DeviceFolders fake{root.filePath("udev"), root.filePath("sys/dev/char"),
                             root.filePath("by-id")};
    setDeviceFolders(fake);
    // The folders are set for the whole process. The guard puts them back on every way out, also
    // when a comparison fails and returns early, so the next test looks at the real ones.
    const auto restore = qScopeGuard([] { setDeviceFolders({}); });
    const QString pty = m_sim->device();
    const QString number = deviceNumber(pty);
    if (system.contains("udev"))
        writeUdevEntry(fake.udevData, pty, "A10K1ABC");
    if (system.contains("sysfs")) {
        // A hub has a serial number too, and the port's folders below the adapter none.
        const QString hub = root.filePath("sys/devices/pci0000:00/usb1");
        // The tree mirrors /sys: hub, adapter, interface, then the tty. The link from the device
        // number leads to the lowest folder, and the serial number has to be found by climbing two
        // kinds of folders that have none.
        const QString adapter = hub + "/1-2";
        const QString tty = adapter + "/1-2:1.0/ttyUSB0/tty/ttyUSB0";
        QVERIFY(QDir().mkpath(tty));
        writeFile(hub + "/idVendor", "1d6b\n");
        writeFile(hub + "/serial", "0000:00:14.0\n");
        writeFile(adapter + "/idVendor", "0403\n");
        if (!system.contains("hub"))
            writeFile(adapter + "/serial", "B20K2XYZ\n");
        QVERIFY(QDir().mkpath(fake.sysDevChar));
        QVERIFY(QFile::link(tty, fake.sysDevChar + "/" + number));
    }
    if (system.contains("by-id")) {
        QVERIFY(QDir().mkpath(fake.byId));
        QVERIFY(QFile::link(pty, fake.byId + (system.contains("port1")
                                                  ? "/usb-FTDI_Quad_RS485_D40K4LMN-if01-port1"
                                                  : "/usb-FTDI_FT232R_USB_UART_C30K3QRS-if00")));
        // A by-id name that leads nowhere stands beside the right one; the search must pass over
        // it and not take its serial number.
        QVERIFY(QFile::link("/nonexistent", fake.byId + "/usb-Other_Z-if00-port0"));
    }
    if (throughLink)
        useLink(pty);
    const DeviceIdentity id = deviceIdentity(throughLink ? m_link : pty);
    // The path is the device behind the link and not the link, since only then can a later
    // comparison notice that the same name leads elsewhere.
    QCOMPARE(id.path, pty);
    QCOMPARE(id.serial, serial);
    QCOMPARE(id.serialFromName, fromName);
    // A path that does not exist and a network address have no identity, and that is an empty one
    // and not an error.
    QCOMPARE(deviceIdentity(m_dir->path("no such device")), DeviceIdentity{});
    QCOMPARE(deviceIdentity("tcp://127.0.0.1:4001"), DeviceIdentity{});
}

void TestAdapters::deviceChanges_data()
{
    QTest::addColumn<DeviceIdentity>("before");
    QTest::addColumn<DeviceIdentity>("after");
    QTest::addColumn<int>("change");
    const int none = int(DeviceChange::None), moved = int(DeviceChange::Moved),
              other = int(DeviceChange::Other);
    const DeviceIdentity usb0{"/dev/ttyUSB0", "", false};
    const DeviceIdentity usb1{"/dev/ttyUSB1", "", false};
    const DeviceIdentity usb0A{"/dev/ttyUSB0", "A", false};
    const DeviceIdentity usb0B{"/dev/ttyUSB0", "B", false};
    const DeviceIdentity usb1A{"/dev/ttyUSB1", "A", false};
    const DeviceIdentity usb1AByName{"/dev/ttyUSB1", "Maker_A", true};
    // The rule in these rows: if both sides have a serial number from the system, the number
    // decides, and the same number at another path is a move. If one side has none, or the two are
    // of different kinds, the paths decide.
    QTest::newRow("the same path") << usb0 << usb0 << none;
    QTest::newRow("another path") << usb0 << usb1 << other;
    QTest::newRow("the same adapter") << usb0A << usb0A << none;
    QTest::newRow("another adapter at the same path") << usb0A << usb0B << other;
    QTest::newRow("the same adapter at another path") << usb0A << usb1A << moved;
    QTest::newRow("a serial number on one side only: the paths") << usb0A << usb1 << other;
    QTest::newRow("a serial number on one side only, the same path") << usb0 << usb0A << none;
    QTest::newRow("numbers of two kinds: the paths") << usb0A << usb1AByName << other;
    const DeviceIdentity usb0AByName{"/dev/ttyUSB0", "Maker_A", true};
    const DeviceIdentity usb0BByName{"/dev/ttyUSB0", "Maker_B", true};
    // A number taken from a by-id name can prove a difference but not sameness: when the names are
    // alike, the path still has to agree.
    QTest::newRow("by-id names alike, another path: maybe another adapter of the make")
        << usb0AByName << usb1AByName << other;
    QTest::newRow("by-id names that differ, the same path") << usb0AByName << usb0BByName << other;
    QTest::newRow("by-id names alike, the same path") << usb0AByName << usb0AByName << none;
    // With an empty side there is nothing to compare, so nothing is reported: on a first
    // connection, and when the port is a serial server.
    QTest::newRow("no device before") << DeviceIdentity{} << usb0 << none;
    QTest::newRow("a serial server") << usb0 << DeviceIdentity{} << none;
}

void TestAdapters::deviceChanges()
{
    QFETCH(DeviceIdentity, before);
    QFETCH(DeviceIdentity, after);
    QFETCH(int, change);
    // Compared as numbers because the table holds the change as an int.
    QCOMPARE(int(deviceChange(before, after)), change);
}

void TestAdapters::windowDeviceChanged_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<QStringList>("serials"); // of the first module's adapter and the second's
    QTest::addColumn<QString>("said");        // {link}, {before}, {now}: the paths
    const QStringList none;
    const QStringList two{"A10K1ABC", "B20K2XYZ"};
    const QStringList one{"A10K1ABC", "A10K1ABC"};
    // Without serial numbers, two different paths can only mean another device. With two equal
    // ones the sentence says the adapter has merely moved. The pseudo-terminals' names are known
    // only at run time, hence the words in braces.
    QTest::newRow("ormel_e, another device")
        << &english() << none << "Another device behind {link} now: {now} (before: {before})";
    QTest::newRow("ormel_e, another adapter")
        << &english() << two
        << "Another device behind {link} now: {now}, serial number B20K2XYZ (before: {before}, "
           "serial number A10K1ABC)";
    QTest::newRow("ormel_e, the same adapter at another path")
        << &english() << one
        << "The same adapter behind {link}, now at {now}, serial number A10K1ABC (before: "
           "{before})";
    QTest::newRow("ormel_c, another device")
        << &chinese() << none << "{link} 现在指向另一个设备：{now}（之前：{before}）";
    QTest::newRow("ormel_c, another adapter")
        << &chinese() << two
        << "{link} 现在指向另一个设备：{now}，序列号 B20K2XYZ（之前：{before}，序列号 A10K1ABC）";
    QTest::newRow("ormel_c, the same adapter at another path")
        << &chinese() << one
        << "{link} 仍是同一个转换器，现在位于 {now}，序列号 A10K1ABC（之前：{before}）";
}

// The link re-pointed to another module while the device was away: "Back" says that the
// name now leads to another device, or to the same adapter elsewhere, on a line of its own
// under it in the description and the port's tooltip, and on standard error.
void TestAdapters::windowDeviceChanged()
{
    QFETCH(const Edition *, edition);
    QFETCH(QStringList, serials);
    QFETCH(QString, said);
    QTemporaryDir root;
    // The folders point into an empty place even in the rows without serial numbers, so that
    // nothing the machine itself knows of a pseudo-terminal can get into the sentence.
    setDeviceFolders({root.filePath("udev"), root.filePath("sys"), root.filePath("by-id")});
    const auto restore = qScopeGuard([] { setDeviceFolders({}); });
    // Created while the first module still has its pseudo-terminal, so the two are sure to have
    // different paths. After the unplug the system might give out the same number again, and no
    // change would be seen.
    m_second = std::make_unique<SimulatedModule>();
    m_second->core().drifting = false;
    m_second->core().setRegister(0, 9999);
    if (!serials.isEmpty()) {
        writeUdevEntry(root.filePath("udev"), m_sim->device(), serials[0].toLatin1());
        writeUdevEntry(root.filePath("udev"), m_second->device(), serials[1].toLatin1());
    }
    said.replace("{link}", m_link)
        .replace("{before}", m_sim->device())
        .replace("{now}", m_second->device());
    useLink(m_sim->device());
    writePorts("COM1=" + m_link.toUtf8() + "\n");
    MessageBoxWatcher boxes;
    m_w = std::make_unique<frmmain>(*edition);
    m_w->setReconnect(true);
    const Controls &c = m_w->controls();
    const Texts &t = edition->text;
    c.Command1->click();
    c.Command_OK3->click();
    QTRY_COMPARE(c.AI_SHOW[0]->text(), QStringLiteral("12.34V"));
    // Capture starts after the first connection, so what is caught belongs to the going and the
    // coming back.
    StderrCapture err;
    m_sim->unplug();
    QTRY_VERIFY(m_w->deviceWatch().watching());
    // The sentence must not appear while the device is merely away: it can be known only once the
    // link leads somewhere again.
    QVERIFY(!messageDescription().contains(said));
    useLink(m_second->device());
    QTRY_COMPARE_WITH_TIMEOUT(c.Command1->text(), t.disconnect.str(), 3000);
    const QStringList described = lines(messageDescription());
    QVERIFY2(described.size() >= 2 && timedNote(t.adapterBack).match(described[0]).hasMatch(),
             qPrintable(messageDescription()));
    QCOMPARE(described[1], said);
    QVERIFY2(c.Combo1->itemData(0, Qt::ToolTipRole).toString().endsWith(said),
             qPrintable(c.Combo1->itemData(0, Qt::ToolTipRole).toString()));
    QVERIFY2(err.text().contains(QString::fromLatin1(edition->program) + ": " + said + "\n"),
             qPrintable(err.text()));
    // The reading proves that polling goes on with the second module. The sentence has to outlast
    // that good reply, which renews the first part of the description.
    QTRY_COMPARE_WITH_TIMEOUT(c.AI_SHOW[0]->text(), QStringLiteral("99.99V"), 3000);
    QCOMPARE(lines(messageDescription()).value(1), said);
    QCOMPARE(boxes.texts(), QStringList());
    // Stops the polling before the local objects go, the message watcher and the capture among
    // them.
    c.Command_OK3->click();
}

void TestAdapters::cliReconnect_data()
{
    QTest::addColumn<bool>("csv");
    QTest::newRow("lines") << false;
    QTest::newRow("csv") << true;
}

// corvane read --reconnect: a line when the device goes, one when it is back, and polling
// goes on.
void TestAdapters::cliReconnect()
{
    QFETCH(bool, csv);
    useLink(m_sim->device());
    // Six polls at 200 ms leave room to pull the device after the second request and still have
    // some left for the second module, whose replies end the run.
    QStringList arguments{"read",    "--reconnect", "--interval", "200",
                          "--count", "6",           "--port",     m_link};
    if (csv)
        arguments << QStringLiteral("--csv");
    QProcess *p = startCli(arguments);
    QVERIFY(p->waitForStarted());
    QString out;
    // Output is gathered while the program runs, because the test has to react to the line about
    // the going; what remains after the last signal is read once more at the end.
    connect(p, &QProcess::readyReadStandardOutput, this,
            [&] { out += QString::fromUtf8(p->readAllStandardOutput()); });
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->requests().size() >= 2, 5000);
    m_sim->unplug();
    const QString goneWord =
        csv ? QStringLiteral(",device-gone,")
            : QStringLiteral("  Adapter gone (") + m_link + QStringLiteral("); waiting for it");
    // The link is re-pointed only after this line was printed. Earlier, the program might find the
    // new device without having noticed the loss of the old one.
    QTRY_VERIFY_WITH_TIMEOUT(out.contains(goneWord), 3000);
    m_second = std::make_unique<SimulatedModule>();
    m_second->core().drifting = false;
    m_second->core().setRegister(0, 1234);
    m_second->core().setRegister(1, 150);
    useLink(m_second->device());
    QSignalSpy finished(p, &QProcess::finished);
    QVERIFY(finished.wait(10000));
    out += QString::fromUtf8(p->readAllStandardOutput());
    QCOMPARE(p->exitCode(), 0);
    const QStringList l = lines(out);
    // indexOf with a pattern matches the whole line, so the word is escaped and set between two
    // ".*".
    const qsizetype goneAt = l.indexOf(
        QRegularExpression(QStringLiteral(".*") + QRegularExpression::escape(goneWord) + ".*"));
    const QString backWord = csv ? QStringLiteral(",device-back,")
                                 : QStringLiteral("  Back (") + m_link + QLatin1Char(')');
    const qsizetype backAt = l.indexOf(
        QRegularExpression(QStringLiteral(".*") + QRegularExpression::escape(backWord) + ".*"));
    // At least one line comes before the going, the coming back follows it directly, and a poll
    // follows that. No failed attempt may be printed in between.
    QVERIFY2(goneAt > 0 && backAt == goneAt + 1, qPrintable(out));
    QVERIFY2(backAt + 1 < l.size(), qPrintable(out));
    const QString good = csv ? QStringLiteral(",good,") : QStringLiteral("12.34V 1.50A 25℃");
    // In CSV the first line is the header, so the first poll is at index 1; in plain output it is
    // at 0.
    QVERIFY2(l[csv ? 1 : 0].contains(good), qPrintable(out));
    QVERIFY2(l.last().contains(good), qPrintable(out));
    QVERIFY(m_second->requests().size() >= 1);
    if (csv) {
        const QStringList fields = l[goneAt].split(QLatin1Char(','));
        // The event lines have as many fields as a poll, with a full time in front, so a reader
        // can treat every line of the log alike.
        QCOMPARE(fields.size(), 10);
        QVERIFY(QDateTime::fromString(fields[0], Qt::ISODateWithMs).isValid());
    }
    // The link leads to another pty now: the line says so, or standard error beside the log.
    const QString changed = QStringLiteral("another device now: %1 (before: %2)")
                                .arg(m_second->device(), m_sim->device());
    const QString err = QString::fromUtf8(p->readAllStandardError());
    if (csv) {
        // Text about the other device would not fit the columns of the log, so with --csv it goes
        // to standard error; in plain output it ends the line itself and is not printed twice.
        QVERIFY2(err.contains("corvane: " + m_link + ": " + changed + "\n"), qPrintable(err));
        QCOMPARE(l[backAt].split(QLatin1Char(',')).size(), 10);
    } else {
        QVERIFY2(l[backAt].endsWith(backWord + "; " + changed), qPrintable(l[backAt]));
        QVERIFY2(!err.contains(changed), qPrintable(err));
    }
}

void TestAdapters::watchedPaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("a name in /dev") << "ttyUSB0"
                                    << "/dev/ttyUSB0";
    // A name with a slash in it is still looked up in /dev, unless it starts with "/", "./" or
    // "../". pts/5 is therefore not taken as a path from the current folder.
    QTest::newRow("a name in a folder of /dev") << "pts/5"
                                                << "/dev/pts/5";
    QTest::newRow("a by-id name") << "serial/by-id/usb-x-if00"
                                  << "/dev/serial/by-id/usb-x-if00";
    QTest::newRow("a path") << "/dev/ttyACM0"
                            << "/dev/ttyACM0";
    QTest::newRow("here") << "./tty"
                          << "./tty";
    QTest::newRow("a folder up") << "../tty"
                                 << "../tty";
    QTest::newRow("a serial server") << "tcp://127.0.0.1:4001"
                                     << "tcp://127.0.0.1:4001";
}

// A device is looked for where opening it goes, as QSerialPort takes a port name: a path
// from /, ./ or ../, else a name in /dev.
void TestAdapters::watchedPaths()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    // devicePath is asked only about devices; a network address is expected to pass through the
    // watch as it stands.
    QCOMPARE(lineKind(name) == LineKind::SerialServer ? name : devicePath(name), path);
    DeviceWatch watch;
    watch.start(name);
    QCOMPARE(watch.path(), path);
}

void TestAdapters::bareDeviceName_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("window") << true;
    QTest::newRow("corvane") << false;
}

// A device named without /dev/ (--com 1=pts/5) opens, and a device that went away is
// looked for at the same place.
void TestAdapters::bareDeviceName()
{
    QFETCH(bool, window);
    // Cuts off the five characters of "/dev/", so /dev/pts/5 becomes pts/5. The check below makes
    // sure that it was that prefix which was cut.
    const QString bare = m_sim->device().mid(5);
    QVERIFY(bare.startsWith(QLatin1String("pts/")));
    if (!window) {
        int code = -1;
        QString out, err;
        runCli({"read", "--count", "1", "--port", bare}, code, out, err);
        QVERIFY2(code == 0, qPrintable(err));
        QVERIFY2(out.endsWith(QStringLiteral("  12.34V 1.50A 25℃\n")), qPrintable(out));
        return;
    }
    // Set before the window is created, so that COM1 is the bare name from the start. cleanup
    // removes the variable.
    qputenv("CORVANE_COM1", bare.toLocal8Bit());
    m_w = std::make_unique<frmmain>(english());
    m_w->setReconnect(true);
    MessageBoxWatcher boxes;
    m_w->controls().Command1->click();
    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(m_w->line().isOpen());
    m_w->controls().Command_OK3->click();
    QTRY_COMPARE(status(), english().text.dataNormal.str());
    m_sim->unplug();
    QTRY_VERIFY(m_w->deviceWatch().watching());
    // The watch must look at the full path. Looking for "pts/5" in the current folder would never
    // find the device again, and the reconnect would silently not come.
    QCOMPARE(m_w->deviceWatch().path(), m_sim->device());
    // A pty's number does not come back: a watch of another's bare name finds it there.
    m_second = std::make_unique<SimulatedModule>();
    DeviceWatch watch;
    // The spy comes before the start, so a signal given at once for a device that is already there
    // is counted.
    QSignalSpy present(&watch, &DeviceWatch::present);
    watch.start(m_second->device().mid(5));
    QVERIFY(present.wait(5000));
}

// corvane plot reads a log with the new outcomes: the adapter's echo is a bad reply like
// any other, and the lines of the device's going and coming back are no polls.
void TestAdapters::plotReadsTheNewLines()
{
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    Poll good;
    good.request = hex(kRead);
    good.reply = hex(kReply);
    good.sent = t0;
    good.check.cause = modbus::Cause::Good;
    // Copied from the good poll and then changed, so the two differ only in the bytes received,
    // the time and the cause.
    Poll echoed = good;
    echoed.reply = hex(kRead) + hex(kReply);
    echoed.sent = t0.addMSecs(333);
    echoed.check.cause = modbus::Cause::AdapterEcho;
    Poll later = good;
    later.sent = t0.addSecs(60);
    const QString path = m_dir->path(QStringLiteral("plotted.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(TrafficLog::kHeader);
    // Written in the order of time as a running program would write them: a good poll, an echo 333
    // ms later, the device gone from 1 s to 59 s, and a good poll at 60 s.
    for (const QString &line :
         {TrafficLog::line(good), TrafficLog::line(echoed),
          TrafficLog::eventLine(t0.addSecs(1), QStringLiteral("device-gone")),
          TrafficLog::eventLine(t0.addSecs(59), QStringLiteral("device-back")),
          TrafficLog::line(later)})
        f.write(line.toUtf8());
    // Closed before it is read, so that all lines have left the buffer when readLogFile opens the
    // file by its path.
    f.close();
    const plot::LogFile log = plot::readLogFile(path);
    QCOMPARE(log.error, QString());
    // The two event lines are known to the reader: they are left out of the polls without being
    // counted as unreadable, so five lines give three polls.
    QCOMPARE(log.reader.unreadable(), qint64(0));
    const std::vector<plot::LoggedPoll> &polls = log.reader.polls();
    QCOMPARE(polls.size(), size_t(3));
    QCOMPARE(polls[1].cause, modbus::Cause::AdapterEcho);
    // Sixty seconds over 100 columns are 0.6 s each. Good polls leave no mark and neither does the
    // time without a device, so the echo's is the only one.
    const std::vector<plot::Mark> marks =
        plot::marks(polls, plot::Columns{plot::extent(polls), 100});
    QCOMPARE(marks.size(), size_t(1));
    QCOMPARE(marks[0].cause, modbus::Cause::AdapterEcho);
}

// Supplies main with an application object and its event loop, which the signal spies and QTRY
// checks need. The moc output is included below because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_MAIN(TestAdapters)
#include "tst_adapters.moc"
