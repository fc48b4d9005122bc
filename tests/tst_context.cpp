// Where and when: every cause names what was asked, a bad run points to the scan, a lost or
// refused line reaches the status box and the port list, the readings tell their age, and
// Write Once says what it did and what to do next.
#include "acquisition/context.h"
#include "app/frmmain.h"
#include "app/readingage.h"
#include "helpers.h"
#include "sim/simulatedmodule.h"
#include "simwindow.h"

#include <QAccessible>
#include <QDir>
#include <QHelpEvent>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryFile>
#include <QToolTip>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

// QTest::addColumn<Poll>() and QFETCH(Poll) carry the value in a QVariant, so the type has to be
// known to Qt's meta-type system. The macro belongs at global scope, outside the corvane
// namespace, and ahead of the first use.
Q_DECLARE_METATYPE(corvane::Poll)

using namespace corvane;
using namespace corvane::sim;

namespace {

// Data rows carry the edition as plain text, which also serves as the first part of the row name.
// A name other than "chinese" selects English, so the text in a row has to match exactly.
const Edition *editionOf(const QString &name)
{
    return name == QLatin1String("chinese") ? &chinese() : &english();
}

// The lines the program wrote on standard error while err lives, others' left out.
QStringList linesOf(StderrCapture &err, const char *program)
{
    QStringList own;
    // The match is on the program name followed by a colon and a space, and that prefix is cut
    // off. Callers can therefore compare the rest directly with the text shown in the window.
    const QString prefix = QLatin1String(program) + QStringLiteral(": ");
    for (const QString &l : err.text().split(QLatin1Char('\n'))) {
        if (l.startsWith(prefix))
            own << l.mid(prefix.size());
    }
    return own;
}

// A time of day printed between two moments of the test, to the second.
bool timeBetween(const QString &hhmmss, const QTime &from, const QTime &to)
{
    // The printed time has lost its milliseconds, so from is cut down to its full second before
    // comparing. With from at 12:01:02.700 and a print of 12:01:02, the plain comparison would
    // fail, while 12:01:02.000 passes. The upper end needs no such step, since cutting off
    // milliseconds can only make the printed time earlier. Text that does not parse gives an
    // invalid time and fails. QTime has no date, so both moments must lie on the same day.
    const QTime t = QTime::fromString(hhmmss, QStringLiteral("HH:mm:ss"));
    return t.isValid() && t >= from.addMSecs(-from.msec()) && t <= to;
}

// Builds a judged poll without a serial line. The expected length of 21 fits a reply to a read of
// 8 registers: address, function and byte count (3), 16 data bytes and 2 CRC bytes. Rows whose
// message quotes something else, such as reply timing or a wrong address, set those fields on the
// returned copy.
Poll pollOf(const QByteArray &request, modbus::Cause cause)
{
    Poll p;
    p.request = request;
    p.check.cause = cause;
    p.check.expected = 21;
    return p;
}

} // namespace

// QObject has to be the first base, because moc requires it. QtTest finds the private slots
// through the meta-object, and runs a slot X once for each row that X_data adds. SimulatedWindow
// supplies the shared fixture: the module m_sim, the window m_w and the directory m_dir.
class TestContext : public QObject, public SimulatedWindow
{
    Q_OBJECT
private slots:
    // QtTest calls init and cleanup around each data row, but looks for them among the slots of
    // this class. The fixture's functions of the same name therefore need these forwarders.
    void init() { SimulatedWindow::init(); }
    void cleanup()
    {
        SimulatedWindow::cleanup();
        // The environment belongs to the whole process, so a port variable set by one row would
        // still be there for the next. The loop starts at 2 and leaves CORVANE_COM1 alone.
        for (int n = 2; n <= kLastPort; ++n)
            qunsetenv(qPrintable(QStringLiteral("CORVANE_COM%1").arg(n)));
    }
    void causeLines_data();
    void causeLines();
    void windowCauseLines_data();
    void windowCauseLines();
    void failureRun_data();
    void failureRun();
    void hintQuotesThePort_data();
    void hintQuotesThePort();
    void hintAfterThree_data();
    void hintAfterThree();
    void linkEvents_data();
    void linkEvents();
    void readingAgeText_data();
    void readingAgeText();
    void readingsTellTheirAge_data();
    void readingsTellTheirAge();
    void writeOnceLines_data();
    void writeOnceLines();
    void writeOnceInWindow_data();
    void writeOnceInWindow();

private:
    QString description() const;
};

// What a screen reader is told of the status box, and its tooltip, which must agree.
QString TestContext::description() const
{
    TextBox *box = m_w->controls().Message_Show;
    // The interface may be null, which leaves spoken as a null string. Qt treats that as equal to
    // an empty tooltip, so the method then returns an empty text rather than the marker.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(box);
    const QString spoken = a ? a->text(QAccessible::Description) : QString();
    // When the two texts differ, the caller gets a marker in place of either one. It matches no
    // expected line, so a comparison fails and its message names the reason.
    return spoken == box->toolTip() ? spoken : QStringLiteral("<tooltip differs>");
}

// Calls the wording function directly, with no window or serial line, so timings such as 205 ms
// can be exact numbers. Each entry of the table becomes two test rows, one for each edition.
void TestContext::causeLines_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<Poll>("poll");
    QTest::addColumn<int>("comNumber");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("line");

    using modbus::Cause;
    // A Modbus RTU request spelled out: address 01, function 03, start register 0000, count 0008,
    // then the CRC. The "address 1" in the expected lines has to come from its first byte.
    const QByteArray read1 = QByteArray::fromHex("010300000008440C");
    const QByteArray read7 = meter::readRequest(7);
    // The new address 12 is the value written, while the request itself goes to broadcast address
    // 0. That is why the echo row expects "address 0" and not 12.
    const QByteArray write12 = meter::writeAddressRequest(12);
    Poll good = pollOf(read1, Cause::Good);
    good.firstByte = 5;
    good.lastByte = 27;
    // The cause stays NoReply, as it was judged at the 160 ms check. The late byte count and time
    // recorded afterwards are what turn the line from "No reply" into "Late reply".
    Poll late = pollOf(read1, Cause::NoReply);
    late.lateBytes = 21;
    late.lateAfter = 205;
    Poll incomplete = pollOf(read1, Cause::Incomplete);
    // Only the number of bytes matters here, so the content is filler. The 20 comes from the size
    // of the reply, and the 21 beside it from the expected length set in pollOf.
    incomplete.reply = QByteArray(20, '\1');
    Poll otherAddress = pollOf(read1, Cause::WrongAddress);
    // The meaning of check.value depends on the cause: here it is the address that answered, in
    // the next two polls the function code and the exception code.
    otherAddress.check.value = 2;
    Poll otherFunction = pollOf(read1, Cause::WrongFunction);
    otherFunction.check.value = 0x04;
    Poll exception = pollOf(read1, Cause::Exception);
    exception.check.value = 0x02;
    Poll length = pollOf(read1, Cause::WrongLength);
    length.reply = QByteArray(23, '\1');

    const QString ttyS0 = QStringLiteral("/dev/ttyS0");
    // The com and device fields cover three ways to name a port. COM number and device together
    // give "COM1 (/dev/ttyS0)", number 0 leaves just the device, and an empty device leaves just
    // "COM5". The last row has "%2" inside its device path: if the texts were filled in by one
    // arg() call after another, a later call would take it for a placeholder and spoil the path.
    const struct {
        const char *name;
        Poll poll;
        int com;
        QString device;
        int baud;
        const char *en, *zh;
    } rows[] = {
        {"no reply", pollOf(read1, Cause::NoReply), 1, ttyS0, 9600,
         "No reply from address 1 at 9600 baud on COM1 (/dev/ttyS0) within 160 ms",
         "无应答：地址 1，9600 波特，COM1（/dev/ttyS0），等待 160 毫秒"},
        {"good", good, 1, ttyS0, 9600,
         "Reply in 5 ms (first byte), 27 ms (last byte) from address 1 at 9600 baud on COM1 "
         "(/dev/ttyS0)",
         "应答用时 5 毫秒（首字节），27 毫秒（末字节）；地址 1，9600 波特，COM1（/dev/ttyS0）"},
        {"late", late, 1, ttyS0, 9600,
         "Late reply: 21 bytes after 205 ms from address 1 at 9600 baud on COM1 (/dev/ttyS0), "
         "too late for the check at 160 ms",
         "应答过晚：205 毫秒后才收到 21 字节，晚于 160 毫秒时的检查；地址 1，9600 波特，"
         "COM1（/dev/ttyS0）"},
        {"incomplete", incomplete, 1, ttyS0, 9600,
         "Incomplete reply: 20 of 21 bytes from address 1 at 9600 baud on COM1 (/dev/ttyS0) "
         "within 160 ms",
         "应答不完整：收到 20 字节，应为 21 字节，等待 160 毫秒；地址 1，9600 波特，"
         "COM1（/dev/ttyS0）"},
        {"crc", pollOf(read1, Cause::BadCrc), 1, ttyS0, 9600,
         "CRC error in the reply from address 1 at 9600 baud on COM1 (/dev/ttyS0)",
         "CRC 校验错误：地址 1，9600 波特，COM1（/dev/ttyS0）"},
        {"other address", otherAddress, 1, ttyS0, 9600,
         "Reply from address 2 to a request to address 1 at 9600 baud on COM1 (/dev/ttyS0)",
         "应答来自地址 2；请求发往地址 1，9600 波特，COM1（/dev/ttyS0）"},
        {"other function", otherFunction, 1, ttyS0, 9600,
         "Reply to function 0x04 from address 1 at 9600 baud on COM1 (/dev/ttyS0)",
         "应答的功能码为 0x04；地址 1，9600 波特，COM1（/dev/ttyS0）"},
        {"exception", exception, 1, ttyS0, 9600,
         "Exception 02: Illegal data address, from address 1 at 9600 baud on COM1 (/dev/ttyS0)",
         "异常 02：非法数据地址；地址 1，9600 波特，COM1（/dev/ttyS0）"},
        {"length", length, 1, ttyS0, 9600,
         "Unexpected length: 23 bytes from address 1 at 9600 baud on COM1 (/dev/ttyS0)",
         "应答长度不符：23 字节；地址 1，9600 波特，COM1（/dev/ttyS0）"},
        {"echo", pollOf(write12, Cause::EchoDiffers), 1, ttyS0, 9600,
         "Echo differs from the request to address 0 at 9600 baud on COM1 (/dev/ttyS0)",
         "回显与请求不一致；地址 0，9600 波特，COM1（/dev/ttyS0）"},
        {"echo mismatch", pollOf(read1, Cause::EchoMismatch), 1, ttyS0, 9600,
         "The adapter's echo does not match the request; the request went to address 1 at 9600 "
         "baud on COM1 (/dev/ttyS0)",
         "转换器的回显与请求不符；地址 1，9600 波特，COM1（/dev/ttyS0）"},
        {"stopped", pollOf(read1, Cause::Stopped), 1, ttyS0, 9600,
         "Stopped by the program before the reply from address 1 at 9600 baud on COM1 "
         "(/dev/ttyS0) was checked",
         "已停止：程序在检查应答之前结束了请求；地址 1，9600 波特，COM1（/dev/ttyS0）"},
        // What was asked comes from the request and the line, never a fixed text.
        {"address 7, 4800 baud, COM3", pollOf(read7, Cause::NoReply), 3,
         QStringLiteral("/dev/ttyUSB0"), 4800,
         "No reply from address 7 at 4800 baud on COM3 (/dev/ttyUSB0) within 160 ms",
         "无应答：地址 7，4800 波特，COM3（/dev/ttyUSB0），等待 160 毫秒"},
        {"a device without a number", pollOf(read7, Cause::BadCrc), 0,
         QStringLiteral("/dev/ttyACM0"), 115200,
         "CRC error in the reply from address 7 at 115200 baud on /dev/ttyACM0",
         "CRC 校验错误：地址 7，115200 波特，/dev/ttyACM0"},
        {"a number without a device", pollOf(read1, Cause::NoReply), 5, QString(), 9600,
         "No reply from address 1 at 9600 baud on COM5 within 160 ms",
         "无应答：地址 1，9600 波特，COM5，等待 160 毫秒"},
        {"a device named %1", pollOf(read1, Cause::NoReply), 2, QStringLiteral("/tmp/a%2b"), 9600,
         "No reply from address 1 at 9600 baud on COM2 (/tmp/a%2b) within 160 ms",
         "无应答：地址 1，9600 波特，COM2（/tmp/a%2b），等待 160 毫秒"},
    };
    // The edition goes first in the row name, so a single case can be picked on the command line,
    // for example causeLines:english/crc. The table holds UTF-8 literals, hence fromUtf8 for both
    // languages.
    for (const auto &r : rows) {
        QTest::addRow("english/%s", r.name)
            << &english() << r.poll << r.com << r.device << r.baud << QString::fromUtf8(r.en);
        QTest::addRow("chinese/%s", r.name)
            << &chinese() << r.poll << r.com << r.device << r.baud << QString::fromUtf8(r.zh);
    }
}

void TestContext::causeLines()
{
    QFETCH(const Edition *, edition);
    QFETCH(Poll, poll);
    QFETCH(int, comNumber);
    QFETCH(QString, device);
    QFETCH(int, baud);
    QFETCH(QString, line);
    QCOMPARE(causeLine(poll, RequestContext{comNumber, device, baud}, edition->text), line);
}

// The expected lines are regular expressions, since the reply times vary between runs. ASCII
// brackets are escaped, while the full-width brackets of the Chinese lines have no special meaning
// in a pattern and stand as they are.
void TestContext::windowCauseLines_data()
{
    QTest::addColumn<QString>("edition");
    // Mode travels as an int, which needs no meta-type registration, and is cast back in the test.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("line"); // a pattern; {dev}: the module's device
    const struct {
        const char *name;
        Mode mode;
        int port, baud, address;
        const char *en, *zh;
    } rows[] = {
        {"silent", Mode::Silent, 1, 9600, 1,
         "No reply from address 1 at 9600 baud on COM1 \\({dev}\\) within 160 ms",
         "无应答：地址 1，9600 波特，COM1（{dev}），等待 160 毫秒"},
        {"silent, COM3 at 4800, address 7", Mode::Silent, 3, 4800, 7,
         "No reply from address 7 at 4800 baud on COM3 \\({dev}\\) within 160 ms",
         "无应答：地址 7，4800 波特，COM3（{dev}），等待 160 毫秒"},
        {"good, COM2 at 115200, address 12", Mode::Normal, 2, 115200, 12,
         "Reply in \\d+ ms \\(first byte\\), \\d+ ms \\(last byte\\) from address 12 at 115200 "
         "baud on COM2 \\({dev}\\)",
         "应答用时 \\d+ 毫秒（首字节），\\d+ 毫秒（末字节）；地址 12，115200 波特，COM2（{dev}）"},
        {"crc", Mode::BadCrc, 1, 9600, 1,
         "CRC error in the reply from address 1 at 9600 baud on COM1 \\({dev}\\)",
         "CRC 校验错误：地址 1，9600 波特，COM1（{dev}）"},
        {"exception", Mode::Exception, 1, 4800, 1,
         "Exception 02: Illegal data address, from address 1 at 4800 baud on COM1 \\({dev}\\)",
         "异常 02：非法数据地址；地址 1，4800 波特，COM1（{dev}）"},
    };
    for (const auto &r : rows) {
        for (const char *e : {"english", "chinese"}) {
            QTest::addRow("%s/%s", e, r.name)
                << QString::fromLatin1(e) << int(r.mode) << r.port << r.baud << r.address
                << QString::fromUtf8(*e == 'e' ? r.en : r.zh);
        }
    }
}

// The window hands the cause its port, device, baud rate and the address polled.
void TestContext::windowCauseLines()
{
    QFETCH(QString, edition);
    QFETCH(int, mode);
    QFETCH(int, port);
    QFETCH(int, baud);
    QFETCH(int, address);
    QFETCH(QString, line);
    // The settings have to be in place before open(). The first line is the port number and the
    // second the baud rate.
    m_dir->writeSettings(QByteArray::number(port) + "\r\n" + QByteArray::number(baud) + "\r\n");
    // The order matters when port is 1: the variable is cleared first and then set again by the
    // next call. For another port, COM1 stays unset, so a window that ignored its settings could
    // not reach the module by accident.
    qunsetenv("CORVANE_COM1");
    qputenv(qPrintable(QStringLiteral("CORVANE_COM%1").arg(port)), m_sim->device().toLocal8Bit());
    // The simulated line and module must agree with what the window will use. In the row for
    // address 7 at 4800 baud, both are set here, and the address is also typed into the window
    // below.
    m_sim->line.baud = baud;
    m_sim->core().address = quint8(address);
    m_sim->core().mode = Mode(mode);
    open(*editionOf(edition));
    m_w->controls().Combo_Addr[2]->setEditText(QString::number(address));
    // The spy is created before the click, so that it is already connected when polling starts.
    QSignalSpy checked(&m_w->acquisition(), &Acquisition::checked);
    m_w->controls().Command_OK3->click();
    QVERIFY(checked.wait(1000));
    // A second click on the same button stops polling, so the description read next still belongs
    // to the check just awaited.
    m_w->controls().Command_OK3->click();
    // The cause is the first line of the description and other lines may follow it, so the rest is
    // cut off before matching.
    const QString first = description().section(QLatin1Char('\n'), 0, 0);
    // The device path is escaped because it may hold characters that mean something in a pattern,
    // such as a dot. The anchors make the whole line count, so extra text at either end fails the
    // row.
    const QString pattern =
        QLatin1Char('^') +
        line.replace(QStringLiteral("{dev}"), QRegularExpression::escape(m_sim->device())) +
        QLatin1Char('$');
    QVERIFY2(QRegularExpression(pattern).match(first).hasMatch(), qPrintable(first));
}

// Each letter of causes is one poll, and lengths holds the run length expected after it. In
// "nngnn" the counts go 1, 2, then 0 at the good reply, then 1, 2 again. "ncn" reaches 3, as
// missing replies and CRC errors count towards the same run, while an exception or an incomplete
// reply sets it to 0.
void TestContext::failureRun_data()
{
    QTest::addColumn<QString>("causes"); // n no reply, c crc, g good, e exception, i incomplete
    QTest::addColumn<QList<int>>("lengths");
    QTest::newRow("no replies") << "nnnn" << QList<int>{1, 2, 3, 4};
    QTest::newRow("crc errors") << "ccc" << QList<int>{1, 2, 3};
    QTest::newRow("mixed") << "ncn" << QList<int>{1, 2, 3};
    QTest::newRow("broken by a good reply") << "nngnn" << QList<int>{1, 2, 0, 1, 2};
    QTest::newRow("broken by an exception") << "nnen" << QList<int>{1, 2, 0, 1};
    QTest::newRow("other causes") << "eii" << QList<int>{0, 0, 0};
}

void TestContext::failureRun()
{
    QFETCH(QString, causes);
    QFETCH(QList<int>, lengths);
    const QMap<QChar, modbus::Cause> byLetter{{'n', modbus::Cause::NoReply},
                                              {'c', modbus::Cause::BadCrc},
                                              {'g', modbus::Cause::Good},
                                              {'e', modbus::Cause::Exception},
                                              {'i', modbus::Cause::Incomplete}};
    FailureRun run;
    QList<int> seen;
    for (QChar c : causes) {
        // The length is noted after each poll and not just at the end. "nnen" and a lone "n" both
        // finish at 1, so the final value alone would not show that the exception broke the run.
        run.record(pollOf(meter::readRequest(1), byLetter.value(c)));
        seen << run.length;
    }
    QCOMPARE(seen, lengths);
    const RequestContext where{1, QStringLiteral("/dev/ttyUSB0"), 9600};
    // Three is the threshold: a run of 2 yields an empty string. The check with 4 shows that the
    // count in the text is the one passed in and not a fixed 3.
    QCOMPARE(hintLine(2, where, english().text), QString());
    QCOMPARE(hintLine(3, where, english().text),
             QStringLiteral("3 polls in a row failed: check the baud rate, the slave address and "
                            "the wiring, or find the module with: corvane scan --port "
                            "/dev/ttyUSB0"));
    QCOMPARE(hintLine(4, where, chinese().text),
             QStringLiteral("连续 4 次请求失败：请检查波特率、模块地址和接线，或用以下命令查找"
                            "模块：corvane scan --port /dev/ttyUSB0"));
}

// The rows sit on both sides of the quoting rule. Letters, digits, slashes, dots, colons, hyphens
// and underscores stay bare, while blanks, dollar signs, semicolons, tildes, square brackets and
// letters outside ASCII bring quotes around the whole word. The last row has a COM number as well,
// and the command must still name the device.
void TestContext::hintQuotesThePort_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("comNumber");
    QTest::addColumn<QString>("word"); // as Python's shlex.quote writes it
    QTest::newRow("a by-id name") << "/dev/serial/by-id/usb-1a86_USB2.0-Serial-if00-port0" << 0
                                  << "/dev/serial/by-id/usb-1a86_USB2.0-Serial-if00-port0";
    QTest::newRow("a blank") << "/tmp/my port" << 0 << "'/tmp/my port'";
    // A single quote cannot be escaped inside single quotes in the shell. The word is therefore
    // closed after /tmp/o, the quote is added within double quotes, and a new single-quoted part
    // holds brien. The shell joins the three parts into one argument.
    QTest::newRow("a quote") << "/tmp/o'brien" << 0 << "'/tmp/o'\"'\"'brien'";
    QTest::newRow("a dollar") << "/dev/tty$X" << 0 << "'/dev/tty$X'";
    QTest::newRow("a semicolon") << "a;b" << 0 << "'a;b'";
    QTest::newRow("a tilde first") << "~/tty" << 0 << "'~/tty'";
    QTest::newRow("brackets of an IPv6 host")
        << "rfc2217://[::1]:2217" << 0 << "'rfc2217://[::1]:2217'";
    QTest::newRow("a serial server") << "tcp://192.168.1.20:4001" << 0 << "tcp://192.168.1.20:4001";
    QTest::newRow("letters outside ASCII") << "/dev/串口" << 0 << "'/dev/串口'";
    QTest::newRow("COM3 with a blank in its device") << "/tmp/my port" << 3 << "'/tmp/my port'";
}

// The scan the hint names is a command to type: a port path the shell would split or
// expand is quoted, in both editions, in the tool and in the window's description.
void TestContext::hintQuotesThePort()
{
    QFETCH(QString, device);
    QFETCH(int, comNumber);
    QFETCH(QString, word);
    const RequestContext where{comNumber, device, 9600};
    for (const Edition *e : {&english(), &chinese()}) {
        const QString hint = hintLine(3, where, e->text);
        // Comparing the end of the hint also proves that nothing follows the word. A closing full
        // stop, for example, would become part of the path when the command is copied.
        QVERIFY2(hint.endsWith(QStringLiteral("corvane scan --port ") + word), qPrintable(hint));
    }
}

// The flag tells whether the hint may appear at all. The modes marked false include failures too:
// a module that answers with an exception, from another address or with too few bytes is not sent
// to the scan.
void TestContext::hintAfterThree_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("hint");
    const struct {
        const char *name;
        Mode mode;
        bool hint;
    } rows[] = {
        {"silent", Mode::Silent, true},
        {"crc error", Mode::BadCrc, true},
        {"exception", Mode::Exception, false},
        {"other address", Mode::OtherAddress, false},
        {"20 bytes", Mode::Short20, false},
        {"good", Mode::Normal, false},
        // Judged "no reply" at the check, then late: not the run the hint is for.
        {"late", Mode::Late, false},
    };
    for (const auto &r : rows) {
        for (const char *e : {"english", "chinese"})
            QTest::addRow("%s/%s", e, r.name) << QString::fromLatin1(e) << int(r.mode) << r.hint;
    }
}

// The status box's description after each of four polls: the hint from the third on.
void TestContext::hintAfterThree()
{
    QFETCH(QString, edition);
    QFETCH(int, mode);
    QFETCH(bool, hint);
    const Edition &e = *editionOf(edition);
    m_sim->core().mode = Mode(mode);
    open(e);
    QStringList seen;
    // Qt runs directly connected slots in the order of connection. Connecting after open() lets
    // slots the window attached by then run first, so the description read here already includes
    // the current poll.
    connect(&m_w->acquisition(), &Acquisition::checked, this, [&] {
        // Polling goes on until the second click. Without this limit a fifth check could arrive
        // between two looks of the QTRY macro, which would then never see a size of exactly 4.
        if (seen.size() < 4)
            seen << description();
    });
    m_w->controls().Command_OK3->click();
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 4, 3000);
    m_w->controls().Command_OK3->click();

    // The marker is the part of the hint that does not depend on the count. It serves to show that
    // no hint is present, whatever number it might carry.
    const QString marker = &e == &english() ? QStringLiteral(" polls in a row failed: ")
                                            : QStringLiteral("次请求失败：");
    for (int i = 0; i < 4; ++i) {
        const QStringList lines = seen[i].split(QLatin1Char('\n'));
        // The index starts at 0 and the run at 1, so seen[2] must say "3 polls in a row failed".
        // The text is written out here rather than taken from hintLine, so that a fault there
        // cannot hide itself.
        const QString expected =
            &e == &english()
                ? QStringLiteral("%1 polls in a row failed: check the baud rate, the slave "
                                 "address and the wiring, or find the module with: corvane scan "
                                 "--port %2")
                      .arg(i + 1)
                      .arg(m_sim->device())
                : QStringLiteral("连续 %1 次请求失败：请检查波特率、模块地址和接线，或用以下命令"
                                 "查找模块：corvane scan --port %2")
                      .arg(i + 1)
                      .arg(m_sim->device());
        // The first two descriptions must be free of the hint even in a mode that earns it. In the
        // other modes all four must be.
        const bool shown = i >= 2 && hint;
        // Comparing with shown tests both directions: the line is there when due and missing when
        // not.
        QVERIFY2(lines.contains(expected) == shown, qPrintable(seen[i]));
        // The window's baud rate is set in its com.txt alone: where, with its path.
        const QString file = QDir::current().absoluteFilePath(QStringLiteral("com.txt"));
        const QString baudWhere =
            &e == &english()
                ? QStringLiteral("The baud rate, 9600, is line 2 of %1: change it there with the "
                                 "window closed, then start the program again.")
                      .arg(file)
                : QStringLiteral("波特率（9600）在 %1 的第 2 行：请关闭窗口后在那里修改，"
                                 "再重新启动程序。")
                      .arg(file);
        QVERIFY2(lines.contains(baudWhere) == shown, qPrintable(seen[i]));
        // A hint with a wrong count would slip past the exact comparison above, because the
        // expected line would rightly be absent. Looking for the marker catches it.
        if (!shown)
            QVERIFY2(!seen[i].contains(marker), qPrintable(seen[i]));
    }
}

// Three ways to have no line: it is lost while in use, its device does not exist, or another
// holder has it open. An empty box text stands for the lost line, which shows no message box of
// its own at that moment.
void TestContext::linkEvents_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("event"); // lost, missing, busy
    QTest::addColumn<QString>("box");   // the message box it shows; empty: none
    QTest::addColumn<QString>("line");  // {dev}: the device, {time}, {pid}
    for (const char *e : {"english", "chinese"}) {
        const bool en = *e == 'e';
        QTest::addRow("%s/device lost", e)
            << QString::fromLatin1(e) << "lost" << QString()
            << (en ? QStringLiteral("COM1 ({dev}) went away at {time}")
                   : QStringLiteral("COM1（{dev}）于 {time} 断开：设备已拔出"));
        QTest::addRow("%s/device missing", e)
            << QString::fromLatin1(e) << "missing"
            << (en ? QStringLiteral("A serial port does not exist！")
                   : QStringLiteral("串口不存在！"))
            << (en ? QStringLiteral("Connect to COM1 ({dev}) refused at {time}: no such device")
                   : QStringLiteral("{time} 打开 COM1（{dev}）失败：设备不存在"));
        QTest::addRow("%s/device busy", e)
            << QString::fromLatin1(e) << "busy"
            << (en ? QStringLiteral("A serial port has been opened！")
                   : QStringLiteral("串口已打开！"))
            << (en ? QStringLiteral("Connect to COM1 ({dev}) refused at {time}: busy, locked by "
                                    "PID {pid}")
                   : QStringLiteral("{time} 打开 COM1（{dev}）失败：正被占用，由进程 {pid} 锁定"));
    }
}

// A lost line or a refused Connect is in the status box's description and the port's
// tooltip from the moment it happens, and on standard error once; the boxes stay as they were.
void TestContext::linkEvents()
{
    QFETCH(QString, edition);
    QFETCH(QString, event);
    QFETCH(QString, box);
    QFETCH(QString, line);
    const Edition &e = *editionOf(edition);
    QString device = m_sim->device();
    // The path lies in the test's own directory and nothing is created there, so opening it has to
    // fail. The variable is set before the window opens.
    if (event == QLatin1String("missing")) {
        device = m_dir->path(QStringLiteral("ttyGone"));
        qputenv("CORVANE_COM1", device.toLocal8Bit());
    }
    // The port object is made for every event but opened just for "busy". It has to stay in scope
    // until the end, since it keeps the device locked during the first Connect.
    QSerialPort holder(device);
    if (event == QLatin1String("busy"))
        QVERIFY(holder.open(QIODevice::ReadWrite));
    // The lock is held by this very process, so the PID in the message is the test's own. {time}
    // stays in the text for now, as it is not known until the event has happened.
    line.replace(QStringLiteral("{dev}"), device)
        .replace(QStringLiteral("{pid}"), QString::number(QCoreApplication::applicationPid()));

    // With false the window opens without connecting, because this test presses Connect itself.
    open(e, false);
    const Controls &c = m_w->controls();
    if (event == QLatin1String("lost")) {
        // A line can only be lost while it is in use. The test therefore connects, starts polling
        // and waits for a normal reply before it pulls the plug.
        c.Command1->click();
        QVERIFY(m_w->line().isOpen());
        c.Command_OK3->click();
        QTRY_COMPARE(status(), e.text.dataNormal.str());
    }

    // What the description and the tooltip said while the message box was up.
    QStringList boxes;
    QString duringBox, tooltipDuringBox;
    QTimer answer;
    answer.setInterval(5);
    // A message box runs its own event loop and keeps click() from returning until it is closed.
    // This timer fires inside that loop, notes what the window says and presses the button, so it
    // must be running before Connect is pressed. Otherwise the test would hang.
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *b = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!b || !b->isVisible())
            return;
        // The texts are taken once, at the first box and before it is dismissed. They prove that
        // the description and the tooltip are already up to date while the user reads the box.
        // Each box's text is still recorded, so an unexpected second one fails the comparison
        // later.
        if (boxes.isEmpty()) {
            duringBox = description();
            tooltipDuringBox = c.Combo1->itemData(0, Qt::ToolTipRole).toString();
        }
        boxes << b->text();
        b->buttons().first()->click();
    });
    answer.start();

    // The capture starts after the setup, so that what it collects belongs to the event alone.
    StderrCapture err;
    const QTime before = QTime::currentTime();
    if (event == QLatin1String("lost")) {
        m_sim->unplug();
        // The window notices the unplugged device on its own, some time later, hence the retrying
        // comparison. A refused Connect is over once click() returns, so a plain comparison is
        // enough in the other branch.
        QTRY_COMPARE(c.Command1->text(), e.text.connect.str());
    } else {
        c.Command1->click();
        QCOMPARE(c.Command1->text(), e.text.connect.str());
    }
    const QTime after = QTime::currentTime();

    const QString first = description().section(QLatin1Char('\n'), 0, 0);
    // The whole line is escaped first and the time placeholder replaced afterwards. The other way
    // round, the digits group would be escaped too and match nothing but its own text. Escaping
    // turns {time} into \{time\}, which is why that form is looked for.
    const QRegularExpression shape(
        QLatin1Char('^') +
        QRegularExpression::escape(line).replace(QStringLiteral("\\{time\\}"),
                                                 QStringLiteral("(\\d\\d:\\d\\d:\\d\\d)")) +
        QLatin1Char('$'));
    const QRegularExpressionMatch m = shape.match(first);
    QVERIFY2(m.hasMatch(), qPrintable(first));
    QVERIFY2(timeBetween(m.captured(1), before, after), qPrintable(m.captured(1)));
    // From here on the line is compared with its actual time filled in. The tooltip, the list and,
    // for a lost line, standard error must carry the same second, not each a time of their own.
    const QString said = m.captured(0);

    // The port's entry, and the list's own tooltip and description, say so too.
    const QStringList tooltip =
        c.Combo1->itemData(0, Qt::ToolTipRole).toString().split(QLatin1Char('\n'));
    QCOMPARE(tooltip.last(), said);
    QVERIFY(c.Combo1->toolTip().split(QLatin1Char('\n')).contains(said));
    QVERIFY(c.Combo1->accessibleDescription().split(QLatin1Char('\n')).contains(said));

    const QStringList own = linesOf(err, e.program);
    // The capture was read before the box about opening the port appears, so the loss has been
    // reported once by then. The last check shows that this box does not push the loss off the
    // first line of the description.
    if (event == QLatin1String("lost")) {
        QCOMPARE(own, QStringList{said});
        // The next tick stops polling with its box; the loss stays in the description.
        QTRY_COMPARE(boxes, QStringList{e.text.openPortFirst.str()});
        QCOMPARE(description().section(QLatin1Char('\n'), 0, 0), said);
        return;
    }
    QCOMPARE(own.size(), 1);
    QCOMPARE(boxes, QStringList{box});
    QCOMPARE(duringBox.section(QLatin1Char('\n'), 0, 0), said);
    QCOMPARE(tooltipDuringBox.section(QLatin1Char('\n'), -1), said);
    // The refusal is told in the description and the tooltips, while the status box's own text
    // remains empty.
    QCOMPARE(status(), QString());

    // A Connect that opens the port takes the refusal away again.
    if (event == QLatin1String("missing"))
        return;
    // Closing the holder releases the lock, so the same click that was refused before now
    // succeeds. The missing device has no such way back, and its rows end above.
    holder.close();
    c.Command1->click();
    QVERIFY(m_w->line().isOpen());
    QVERIFY2(!description().contains(said), qPrintable(description()));
    QVERIFY(!c.Combo1->itemData(0, Qt::ToolTipRole).toString().contains(said));
    QVERIFY(!c.Combo1->toolTip().contains(said));
}

// The rows sit around the changes of unit. 119 s is still given in seconds, 125 s becomes 125 / 60
// = 2 whole minutes, and 3 * 3600 + 59 s is still 3 h, so the remainder is dropped. A negative age
// counts as 0 s. The second line is left out at 0 failed polls, and English uses the singular at
// 1.
void TestContext::readingAgeText_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<int>("age"); // seconds
    QTest::addColumn<int>("badSince");
    QTest::addColumn<QString>("text");
    const struct {
        const char *name;
        int age, bad;
        const char *en, *zh;
    } rows[] = {
        {"just now", 0, 0, "From the reply at 12:01:02, 0 s ago",
         "读数来自 12:01:02 收到的应答（0 秒前）"},
        {"37 s, later polls bad", 37, 111,
         "From the reply at 12:01:02, 37 s ago\n111 later polls had no good reply",
         "读数来自 12:01:02 收到的应答（37 秒前）\n此后 111 次请求没有正常应答"},
        {"one later poll bad", 1, 1,
         "From the reply at 12:01:02, 1 s ago\n1 later poll had no good reply",
         "读数来自 12:01:02 收到的应答（1 秒前）\n此后 1 次请求没有正常应答"},
        {"119 s", 119, 0, "From the reply at 12:01:02, 119 s ago",
         "读数来自 12:01:02 收到的应答（119 秒前）"},
        {"2 min", 125, 0, "From the reply at 12:01:02, 2 min ago",
         "读数来自 12:01:02 收到的应答（2 分钟前）"},
        {"3 h", 3 * 3600 + 59, 0, "From the reply at 12:01:02, 3 h ago",
         "读数来自 12:01:02 收到的应答（3 小时前）"},
        {"clock set back", -30, 0, "From the reply at 12:01:02, 0 s ago",
         "读数来自 12:01:02 收到的应答（0 秒前）"},
    };
    for (const auto &r : rows) {
        QTest::addRow("english/%s", r.name)
            << &english() << r.age << r.bad << QString::fromUtf8(r.en);
        QTest::addRow("chinese/%s", r.name)
            << &chinese() << r.age << r.bad << QString::fromUtf8(r.zh);
    }
}

void TestContext::readingAgeText()
{
    QFETCH(const Edition *, edition);
    QFETCH(int, age);
    QFETCH(int, badSince);
    QFETCH(QString, text);
    // The moment is made in local time and passed on as UTC. The expected 12:01:02 therefore
    // appears in whatever time zone the test runs, and shows that the text converts back to local
    // time.
    const QDateTime at = QDateTime(QDate(2026, 3, 4), QTime(12, 1, 2), Qt::LocalTime).toUTC();
    QCOMPARE(readingAge(at, at.addSecs(age), badSince, edition->text), text);
}

// The pattern in from has two groups, the time and the age in seconds, which the test reads back.
// The text in bad is no pattern: its %1 is filled with the count and the result compared exactly.
void TestContext::readingsTellTheirAge_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("from"); // %1: time, %2: seconds
    QTest::addColumn<QString>("bad");  // %1: polls
    QTest::newRow("english") << "english" << QStringList{"V", "I", "T"}
                             << "From the reply at (\\d\\d:\\d\\d:\\d\\d), (\\d+) s ago"
                             << "%1 later polls had no good reply";
    QTest::newRow("chinese") << "chinese" << QStringList{"电 压", "电 流", "温 度"}
                             << "读数来自 (\\d\\d:\\d\\d:\\d\\d) 收到的应答（(\\d+) 秒前）"
                             << "此后 %1 次请求没有正常应答";
}

// Good polls, then bad ones: the readings stay, and tell the mouse which reply they are
// from, how long ago, and how many polls failed since; nothing is made before it asks.
void TestContext::readingsTellTheirAge()
{
    QFETCH(QString, edition);
    QFETCH(QStringList, words);
    QFETCH(QString, from);
    QFETCH(QString, bad);
    // The test is about texts made on demand by the mouse. It requires that no accessibility
    // client is active, since such a client could ask for them earlier.
    QVERIFY(!QAccessible::isActive());
    open(*editionOf(edition));
    const Controls &c = m_w->controls();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(c.AI_SHOW[i]->accessibleDescription(), words[i]);

    QTime lastGood;
    int badChecks = 0;
    // The test keeps its own account of the polls, to hold against what the window reports. The
    // number of bad checks must match the tooltip exactly, while the time of the good reply just
    // has to fall into a range.
    connect(&m_w->acquisition(), &Acquisition::checked, this, [&](const Poll &p) {
        if (p.check.good())
            lastGood = QTime::currentTime();
        else
            ++badChecks;
    });
    c.Command_OK3->click();
    QTRY_VERIFY(lastGood.isValid());
    // More good replies may arrive between this moment and the switch to silence, so the reply
    // behind the readings is not necessarily this one. It is the lower end of the range, and
    // goodTo below is the upper one.
    const QTime goodFrom = lastGood;
    const QStringList shown = displays();
    m_sim->core().mode = Mode::Silent;
    QTRY_VERIFY(badChecks >= 3);
    c.Command_OK3->click();
    // The click may leave a check pending. Waiting for its timer to stop ensures that badChecks no
    // longer changes before it is compared.
    QTRY_VERIFY(!m_w->acquisition().checkTimer().isActive());
    const QTime goodTo = QTime::currentTime();
    QCOMPARE(displays(), shown);
    // The polls are over and the tooltip is still empty, so it has not been built along the way.
    QVERIFY(c.AI_SHOW[0]->toolTip().isEmpty());

    for (int i = 0; i < 3; ++i) {
        QLabel *display = c.AI_SHOW[i];
        // Sending the event directly replaces hovering with the mouse and its delay. sendEvent
        // returns after the label has handled it, so the tooltip can be read at once.
        QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), display->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(display, &tip);
        const QStringList lines = display->toolTip().split(QLatin1Char('\n'));
        QCOMPARE(display->accessibleDescription(), display->toolTip());
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], words[i]);
        const QRegularExpressionMatch m =
            QRegularExpression(QLatin1Char('^') + from + QLatin1Char('$')).match(lines[1]);
        QVERIFY2(m.hasMatch(), qPrintable(lines[1]));
        QVERIFY2(timeBetween(m.captured(1), goodFrom, goodTo), qPrintable(m.captured(1)));
        const int age = m.captured(2).toInt();
        const QTime at = QTime::fromString(m.captured(1), QStringLiteral("HH:mm:ss"));
        // The printed time is cut to the second and the clock may move on between the two
        // readings, so the age may be off by one second.
        QVERIFY2(qAbs(age - at.secsTo(QTime::currentTime())) <= 1, qPrintable(lines[1]));
        QCOMPARE(lines[2], bad.arg(badChecks));
        // The tip is hidden before the next label is asked, so each one starts without a tip on
        // the screen.
        QToolTip::hideText();
    }
}

// The first and the last line are the same for all three outcomes, and the middle one depends on
// the cause. Silence is worded as the expected result of a broadcast, and an answer that differs
// from the request as no confirmation.
void TestContext::writeOnceLines_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("lines");
    const struct {
        const char *name;
        modbus::Cause cause;
        const char *en, *zh;
    } rows[] = {
        {"echo", modbus::Cause::Good,
         "Sent: slave address 12 to every module on the line (broadcast address 0)\n"
         "The module answered with the echo of the request: it has taken address 12.\n"
         "Next: set Slave ID under Analog acquisition to 12 and press Start.",
         "已发送：让线路上的每个模块改用地址 12（广播地址 0）\n"
         "模块回显了该请求：已改用地址 12。\n"
         "下一步：把“模拟量采集”中的“模块地址”设为 12，再按“采集”。"},
        {"silent", modbus::Cause::NoReply,
         "Sent: slave address 12 to every module on the line (broadcast address 0)\n"
         "A module that keeps to the Modbus standard does not answer a broadcast: no reply is "
         "expected, and the module may well have taken address 12.\n"
         "Next: set Slave ID under Analog acquisition to 12 and press Start.",
         "已发送：让线路上的每个模块改用地址 12（广播地址 0）\n"
         "遵守 Modbus 标准的模块不应答广播：无应答是正常的，模块很可能已改用地址 12。\n"
         "下一步：把“模拟量采集”中的“模块地址”设为 12，再按“采集”。"},
        {"another answer", modbus::Cause::EchoDiffers,
         "Sent: slave address 12 to every module on the line (broadcast address 0)\n"
         "This answer does not confirm the change: the module may not have taken address 12.\n"
         "Next: set Slave ID under Analog acquisition to 12 and press Start.",
         "已发送：让线路上的每个模块改用地址 12（广播地址 0）\n"
         "这个应答不能证实地址已更改：模块可能没有改用地址 12。\n"
         "下一步：把“模拟量采集”中的“模块地址”设为 12，再按“采集”。"},
    };
    for (const auto &r : rows) {
        QTest::addRow("english/%s", r.name)
            << &english() << int(r.cause) << QString::fromUtf8(r.en);
        QTest::addRow("chinese/%s", r.name)
            << &chinese() << int(r.cause) << QString::fromUtf8(r.zh);
    }
}

void TestContext::writeOnceLines()
{
    QFETCH(const Edition *, edition);
    QFETCH(int, cause);
    QFETCH(QString, lines);
    // The number 12 in the expected lines has nowhere to come from but the request, where it is
    // the value to be written.
    const Poll p = pollOf(meter::writeAddressRequest(12), modbus::Cause(cause));
    // The qualifier is needed: inside the class, the plain name would find this test slot, which
    // hides the function of the same name.
    QCOMPARE(corvane::writeOnceLines(p, edition->text), lines);
}

// The lines are listed in the order in which they must appear. With an echo, the cause and the
// received bytes come first. In silence, the explanation comes before the note that nothing
// arrived, and no last good reply is given because there has been none.
void TestContext::writeOnceInWindow_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QStringList>("lines"); // patterns; {dev}: the device
    const QString sentEn = QStringLiteral(
        "Sent: slave address 12 to every module on the line \\(broadcast address 0\\)");
    const QString sentZh = QStringLiteral("已发送：让线路上的每个模块改用地址 12（广播地址 0）");
    const QString nextEn =
        QStringLiteral("Next: set Slave ID under Analog acquisition to 12 and press Start\\.");
    const QString nextZh =
        QStringLiteral("下一步：把“模拟量采集”中的“模块地址”设为 12，再按“采集”。");
    // The echo repeats the request byte for byte: broadcast address 00, function 06 (write a
    // single register), register 0000, value 000C, which is 12, and two CRC bytes.
    const QString echo = QStringLiteral("00 06 00 00 00 0C 88 1E");
    QTest::newRow("english/echoing module")
        << "english" << true
        << QStringList{"Reply in \\d+ ms \\(first byte\\), \\d+ ms \\(last byte\\) from address 0 "
                       "at 9600 baud on COM1 \\({dev}\\)",
                       "Received: " + echo,
                       sentEn,
                       "The module answered with the echo of the request: it has taken address "
                       "12\\.",
                       nextEn,
                       "Requests since Connect: 1; good 1",
                       "Last good reply: \\d\\d:\\d\\d:\\d\\d\\.\\d{3}"};
    QTest::newRow("english/silent module")
        << "english" << false
        << QStringList{sentEn,
                       "A module that keeps to the Modbus standard does not answer a broadcast: "
                       "no reply is expected, and the module may well have taken address 12\\.",
                       "Nothing came within 160 ms of the request to address 0 at 9600 baud on "
                       "COM1 \\({dev}\\)\\.",
                       nextEn, "Requests since Connect: 1; good 0, no reply 1"};
    QTest::newRow("chinese/echoing module")
        << "chinese" << true
        << QStringList{"应答用时 \\d+ 毫秒（首字节），\\d+ 毫秒（末字节）；地址 0，9600 波特，"
                       "COM1（{dev}）",
                       "收到：" + echo,
                       sentZh,
                       "模块回显了该请求：已改用地址 12。",
                       nextZh,
                       "打开串口以来请求 1 次；正常 1",
                       "上次正常应答：\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"};
    QTest::newRow("chinese/silent module")
        << "chinese" << false
        << QStringList{sentZh,
                       "遵守 Modbus 标准的模块不应答广播：无应答是正常的，模块很可能已改用地址 "
                       "12。",
                       "发往地址 0 的请求（9600 波特，COM1（{dev}））在 160 毫秒内无应答。", nextZh,
                       "打开串口以来请求 1 次；正常 0，无应答 1"};
}

// Write Once to the simulated module: the status box keeps its two texts, its description
// tells what was sent, what the answer or the silence means, and what to do next.
void TestContext::writeOnceInWindow()
{
    QFETCH(QString, edition);
    QFETCH(bool, echo);
    QFETCH(QStringList, lines);
    const Edition &e = *editionOf(edition);
    // This decides whether the module echoes a broadcast. It acts on the request in both cases, as
    // the address check below shows.
    m_sim->core().answerBroadcast = echo;
    open(e);
    m_w->controls().Combo_Addr[0]->setEditText(QStringLiteral("12"));
    m_w->controls().Command_OK1->click();
    QTRY_VERIFY(!status().isEmpty());
    // A silent module leaves the error text in the status box even though the address has been
    // changed. This is the case in which the description has to explain that silence is expected.
    QCOMPARE(status(), (echo ? e.text.dataNormal : e.text.dataError).str());
    QCOMPARE(int(m_sim->core().address), 12);
    const QStringList seen = description().split(QLatin1Char('\n'));
    // The number of lines is compared first. A surplus line would otherwise go unnoticed, and a
    // missing one would make the index below run past the end.
    QCOMPARE(seen.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        // replace() changes the string it is called on, so it works on a copy of the list entry.
        const QString pattern =
            QLatin1Char('^') +
            QString(lines[i]).replace(QStringLiteral("{dev}"),
                                      QRegularExpression::escape(m_sim->device())) +
            QLatin1Char('$');
        QVERIFY2(QRegularExpression(pattern).match(seen[i]).hasMatch(), qPrintable(seen[i]));
    }
}

// Creates the application object that widgets need and then runs the slots. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestContext)
#include "tst_context.moc"
