// The command-line tool's words: in the system's language or --language's, the advice for
// each cause, a scan through an echoing adapter, the messages that say the next step, and
// the input it refuses.
#include "cli/clitexts.h"
#include "cli/port.h"
#include "modbus/addresslist.h"
#include "ptyfixture.h"
#include "sim/bus.h"
#include "sim/simulatedmodule.h"

#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace corvane::sim;

namespace {

// Both paths come from the build as string literals, which QStringLiteral needs, so the tests
// start the built programs and look up nothing in PATH.
const QString kProgram = QStringLiteral(CORVANE_CLI);
const QString kSimulator = QStringLiteral(CORVANE_SIM);

// What run() brings back. The -1 stays when run() stops early, so a child that did not start
// cannot pass for one that ended with status 0.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

// Most tests here start the real program as a child process and compare its exit status and its
// two output streams with a table row. The module it talks to is simulated in this process, behind
// the device path that onModule() adds or that replaces DEVICE in a row. A test sets the module's
// faults first, then calls run(), then checks the texts. builtInPort() differs: it calls the
// tool's function directly, with no child and no port.
class TestCliWords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void language_data();
    void language();
    void advice_data();
    void advice();
    void windowBaud_data();
    void windowBaud();
    void echo_data();
    void echo();
    void nextStep_data();
    void nextStep();
    void builtInPort_data();
    void builtInPort();
    void input_data();
    void input();

private:
    // The tool with these words; lang for LANG, with LC_ALL and LC_MESSAGES unset.
    void run(const QStringList &words, const QString &lang, Result &r, int timeoutMs = 30000,
             const QString &program = kProgram);
    // The list is taken by value, so appending the port leaves the caller's words as they were.
    QStringList onModule(QStringList words) const
    {
        return words << QStringLiteral("--port") << m_sim->device();
    }

    // The child's working folder. windowBaud() puts a com.txt into it, and whatever the child
    // writes there goes away with it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Made anew for each row, so a mode, an echo or a bus set by one row does not reach the next.
    std::unique_ptr<SimulatedModule> m_sim;
};

// QtTest calls this before each row of a table, not once for each function.
void TestCliWords::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_sim = std::make_unique<SimulatedModule>();
    QVERIFY(m_sim->isValid());
    // With drifting off the registers keep the values set below, which the tables expect in print:
    // 1234 as 12.34V, 150 as 1.50A and 25 as 25℃.
    m_sim->core().drifting = false;
    m_sim->core().setRegister(0, 1234);
    m_sim->core().setRegister(1, 150);
    m_sim->core().setRegister(2, 25);
}

// Runs after each row, a failed one too. The module goes before the folder, in the reverse order
// of init().
void TestCliWords::cleanup()
{
    m_sim.reset();
    m_dir.reset();
}

// The result goes out through r because QVERIFY returns with no value and so needs a void
// function. A failed check here leaves run() alone, not the test that called it: each caller must
// ask QTest::currentTestFailed() before it looks at r.
void TestCliWords::run(const QStringList &words, const QString &lang, Result &r, int timeoutMs,
                       const QString &program)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LC_MESSAGES, which outranks LANG, and LANGUAGE can outrank them for
    // messages. With one of them left over from the tester's shell, the row's lang might not
    // decide the language.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    // CORVANE_COM1 to CORVANE_COM9 from the tester's shell must not reach the child, or results
    // could differ from one machine to another.
    for (int n = 1; n <= 9; ++n)
        env.remove(QStringLiteral("CORVANE_COM%1").arg(n));
    // An empty lang leaves LANG unset, which is not the same as setting it to an empty string.
    if (!lang.isEmpty())
        env.insert(QStringLiteral("LANG"), lang);
    // A path inside the temporary folder that nothing here creates, so the tester's own
    // configuration under XDG_CONFIG_HOME stays out of the result.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("no-config")));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir->path());
    // The modifier runs in the child, after the fork and before the program is loaded, so it has
    // to be set before start().
    p.setChildProcessModifier(inheritNothing);
    // The spy's wait() runs an event loop, which QProcess::waitForFinished() does not. This
    // thread's timers and notifiers need that loop while the child runs: the unplugging in
    // nextStep(), for one, is a timer that would otherwise not fire.
    QSignalSpy finished(&p, &QProcess::finished);
    p.start(program, words);
    QVERIFY(p.waitForStarted());
    // At the time limit this returns from run(), and the destructor of p kills a child that still
    // runs, so a hanging program does not outlive its row.
    QVERIFY(finished.wait(timeoutMs));
    r.exitCode = p.exitCode();
    // Read after the end, so the texts are complete. They are decoded as UTF-8 because the
    // expected ones hold Chinese and the ℃ sign.
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
}

// Help, a cause line, the summary and an error, in LANG's language or --language's.
void TestCliWords::language_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("words"); // DEVICE: the module's
    // Passed as a number and turned back into a Mode by the test. The rows with 0 do not name
    // DEVICE, so for them the module's mode has no effect.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a part of standard output
    QTest::addColumn<QString>("err"); // a part of standard error

    const QStringList help{"--help"};
    QTest::newRow("help, LANG zh")
        << "zh_CN.UTF-8" << help << 0 << 0 << "\n命令：\n  scan         查找模块："
        << "";
    QTest::newRow("help, LANG C") << "C.UTF-8" << help << 0 << 0
                                  << "\nCommands:\n  scan         Find"
                                  << "";
    // The option wins over LANG even where it follows --help.
    QTest::newRow("help, --language en")
        << "zh_CN.UTF-8" << QStringList{"--help", "--language", "en"} << 0 << 0 << "\nCommands:\n"
        << "";
    // The form with an equals sign, between a command and its --help.
    QTest::newRow("command help, --language=zh")
        << "C.UTF-8" << QStringList{"read", "--language=zh", "--help"} << 0 << 0
        << "选项：\n  -h, --help"
        << "";
    // One poll, so the summary has a single count to show. When that poll fails, the rows below
    // expect status 1; refused input and a port that cannot be opened give 2.
    const QStringList once{"read", "--count", "1", "--port", "DEVICE"};
    // The cause belongs to standard output and the summary to standard error, so each is looked
    // for in its own stream.
    QTest::newRow("cause and summary, LANG zh")
        << "zh_CN.UTF-8" << once << int(Mode::Silent) << 1
        << "  无应答：地址 1，9600 波特，DEVICE，等待 160 毫秒\n"
        << "corvane: 请求 1 次：无应答 1\n";
    // Here --language stands before the command and in the next row after it; both places must
    // work.
    QTest::newRow("cause and summary, --language zh")
        << "C.UTF-8" << (QStringList{"--language", "zh"} + once) << int(Mode::BadCrc) << 1
        << "  CRC 校验错误：地址 1，9600 波特，DEVICE\n"
        << "corvane: 请求 1 次：CRC 错误 1\n";
    QTest::newRow("cause and summary, --language en")
        << "zh_CN.UTF-8" << (once + QStringList{"--language", "en"}) << int(Mode::Silent) << 1
        << "  No reply from address 1 at 9600 baud on DEVICE within 160 ms\n"
        << "corvane: 1 request: 1 no-reply\n";
    // The upper limit in the message, 2147483647, is the largest 32-bit signed int. The usage line
    // must follow in the same language.
    QTest::newRow("error, LANG zh")
        << "zh_CN.UTF-8" << QStringList{"read", "--count", "x"} << 0 << 2 << ""
        << "corvane: --count：“x”不是 1 到 2147483647 的整数。\n用法：corvane read ";
    QTest::newRow("unknown option, LANG zh")
        << "zh_CN.UTF-8" << QStringList{"scan", "--frobnicate"} << 0 << 2 << ""
        << "corvane: 未知选项“frobnicate”。\n";
    QTest::newRow("error, --language en")
        << "zh_CN.UTF-8" << QStringList{"read", "--language", "en", "--count", "x"} << 0 << 2 << ""
        << "corvane: --count: 'x' is not a whole number from 1 to 2147483647.\nUsage: corvane "
           "read ";
    // The reason for a failed open must be translated too, not just the tool's own sentences.
    QTest::newRow("a system reason, LANG zh")
        << "zh_CN.UTF-8" << QStringList{"read", "--port", "/dev/corvane-test-none"} << 0 << 2 << ""
        << "corvane: /dev/corvane-test-none：设备不存在";
    // A language that is refused cannot be used for its own error, so the message comes in LANG's
    // language, here English.
    QTest::newRow("a language it does not have")
        << "C.UTF-8" << QStringList{"--language", "fr", "--help"} << 0 << 2 << ""
        << "corvane: --language: 'fr' is not en or zh.\n";
}

void TestCliWords::language()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, words);
    QFETCH(int, mode);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    m_sim->core().mode = Mode(mode);
    // Replaces the word wherever it stands in the list. The device path is known only once init()
    // has made the module, so the table cannot hold it.
    words.replaceInStrings(QStringLiteral("DEVICE"), m_sim->device());
    // Never the default COM1, the machine's own port.
    if (!words.contains(QStringLiteral("--port")) && !words.contains(QStringLiteral("--help")))
        words << QStringLiteral("--port") << QStringLiteral("/dev/corvane-test-none");
    Result r;
    run(words, lang, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, exitCode);
    // Just out needs this: no err text in this table names DEVICE.
    out.replace(QStringLiteral("DEVICE"), m_sim->device());
    // An empty expected part is contained in every text, so a row with "" checks nothing of that
    // stream.
    QVERIFY2(r.out.contains(out), qPrintable(r.out));
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
}

// After three bad polls in a row at an address, what to check for its causes: on a bus, a
// line for each address with such a run.
void TestCliWords::advice_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("addresses"); // read's --address; one: the module's own
    QTest::addColumn<QString>("modes");     // the bus's, as the simulator's --mode
    QTest::addColumn<QStringList>("hints"); // DEVICE: the port, as the shell reads it
    // Shared by two rows, so the advice for CRC errors must read the same for a lone address and
    // on a bus.
    const QString crc = "check that A and B are not swapped, the ground between the adapter and "
                        "the module, that no second master talks on the line, and the baud "
                        "rate; the address does not matter here, and a scan will not help";
    const QString silent = "check the baud rate, the slave address and the wiring, or find the "
                           "module with: corvane scan --port DEVICE";
    // With a single address the line does not begin with "address 1:"; the bus rows below do have
    // such a beginning.
    QTest::newRow("CRC errors") << "C.UTF-8"
                                << "1"
                                << "bad-crc" << QStringList{"3 polls in a row failed: " + crc};
    // Addresses 1 to 6 are polled, and 3 and 5 fail in different ways. The good replies in between
    // must not break a run, since runs are counted for each address by itself.
    QTest::newRow("a bus, two faults")
        << "C.UTF-8"
        << "1-6"
        << "3=silent,5=bad-crc"
        << QStringList{"address 3: 3 polls in a row failed: " + silent,
                       "address 5: 3 polls in a row failed: " + crc};
    QTest::newRow("a bus, in Chinese")
        << "zh_CN.UTF-8"
        << "1-6"
        << "3=silent,5=bad-crc"
        << QStringList{"地址 3：连续 3 次请求失败：请检查波特率、模块地址和接线，或用以下命令查找"
                       "模块：corvane scan --port DEVICE",
                       "地址 5：连续 3 次请求失败：请检查 A、B 线是否接反，转换器与模块之间的地线，"
                       "线路上是否有第二个主站，以及波特率；这与地址无关，扫描也没有帮助"};
    // No fault, so the empty list demands that no advice at all is given.
    QTest::newRow("a bus, all well") << "C.UTF-8"
                                     << "1-6"
                                     << "normal" << QStringList{};
}

void TestCliWords::advice()
{
    QFETCH(QString, lang);
    QFETCH(QString, addresses);
    QFETCH(QString, modes);
    QFETCH(QStringList, hints);
    const std::optional<ModeList> list = parseModeList(modes);
    QVERIFY(list);
    const auto all = corvane::modbus::parseAddressList(addresses, 1, 247);
    QVERIFY(all);
    // The module holds a plain pointer to this local bus, so the bus must live until run() has
    // returned. Requests are served while run() waits.
    ModuleBus bus(*all);
    bus.setModes(*list);
    m_sim->bus = &bus;
    Result r;
    // Three polls for each address: 1-6 gives a count of 18. A failing address thus reaches its
    // third bad poll in the last round, enough for one line of advice. Interval 0 leaves out the
    // pause between polls.
    run(onModule({"read", "--address", addresses, "--interval", "0", "--count",
                  QString::number(3 * all->size())}),
        lang, r);
    if (QTest::currentTestFailed())
        return;
    QStringList said;
    // Keeps the advice lines alone, found by a phrase of either language, and cuts off the leading
    // "corvane: ". The summary and other lines are passed over.
    for (const QString &line : r.err.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("polls in a row")) ||
            line.contains(QStringLiteral("连续")))
            said << line.mid(int(qstrlen("corvane: ")));
    }
    hints.replaceInStrings(QStringLiteral("DEVICE"), m_sim->device());
    // Whole lists are compared, so a missing line, an extra one or a changed order fails.
    QCOMPARE(said, hints);
}

// A module found at a baud rate the window's com.txt does not say: where to set it.
void TestCliWords::windowBaud_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("baud");        // the module's
    QTest::addColumn<QByteArray>("file"); // the working folder's com.txt; empty: none
    QTest::addColumn<QString>("err");     // PATH: the com.txt
    QTest::newRow("another rate") << "C.UTF-8" << 4800 << QByteArray("1\r\n9600\r\n")
                                  << "corvane: for the window: set line 2 of PATH to 4800 (it "
                                     "says 9600), with the window closed\n";
    // Without a file the hint still says 9600, the rate the window would start with.
    QTest::newRow("no file: the window's 9600")
        << "C.UTF-8" << 115200 << QByteArray()
        << "corvane: for the window: set line 2 of PATH to 115200 (it "
           "says 9600), with the window closed\n";
    // The rates agree, so nothing is to be said: the test compares the whole of standard error
    // with the empty text.
    QTest::newRow("the same rate") << "C.UTF-8" << 4800 << QByteArray("2\r\n4800\r\n") << "";
    // This file ends its lines with a bare line feed, the others with a carriage return too; both
    // must be read.
    QTest::newRow("in Chinese") << "zh_CN.UTF-8" << 4800 << QByteArray("1\n9600\n")
                                << "corvane: 窗口程序的波特率在 PATH 的第 2 行（现在是 9600）："
                                   "请在关闭窗口后把它改为 4800\n";
}

void TestCliWords::windowBaud()
{
    QFETCH(QString, lang);
    QFETCH(int, baud);
    QFETCH(QByteArray, file);
    QFETCH(QString, err);
    // Sets the line's rate on the module's side. The scan tries 9600, 4800 and 115200, so it has
    // to go past at least one wrong rate before the module is found.
    m_sim->line.baud = baud;
    const QString path = m_dir->filePath(QStringLiteral("com.txt"));
    // The block also closes the file: QFile writes out its buffer when f is destroyed, which must
    // happen before the child reads com.txt.
    if (!file.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    Result r;
    run(onModule({"scan", "--address", "1", "--baud", "9600,4800,115200"}), lang, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString(err).replace(QStringLiteral("PATH"), path));
}

// An adapter that echoes what it sends: said once, at the first echo; a scan goes on through
// it and finds the module behind it.
void TestCliWords::echo_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // the whole of standard output, or for read a part
    QTest::addColumn<QString>("said"); // the one line of standard error about the echo
    // The module is at address 3, yet the message names address 1: the scan's first request brings
    // the first echo. The four addresses without a module must add nothing to standard output.
    QTest::newRow("scan")
        << "C.UTF-8" << QStringList{"scan", "--address", "1-5", "--baud", "9600"} << 0
        << "address 3 at 9600 baud: 12.34V 1.50A 25℃\n"
        << "corvane: Echo of the request: the adapter repeats what it sends; the request went to "
           "address 1 at 9600 baud on DEVICE; scanning on with the echo taken off; run again "
           "with --echo, or give the port the word echo in ports.txt";
    QTest::newRow("scan, in Chinese")
        << "zh_CN.UTF-8" << QStringList{"scan", "--address", "1-5", "--baud", "9600"} << 0
        << "地址 3，9600 波特：12.34V 1.50A 25℃\n"
        << "corvane: 请求的回显：转换器重复了它发出的数据；地址 1，9600 波特，DEVICE；去掉回显后"
           "继续扫描；请加 --echo 重新运行，或在 ports.txt 中给该串口加上 echo";
    // Unlike scan, read does not take the echo off by itself: its three polls all fail, hence
    // status 1, while the advice to use --echo comes once.
    QTest::newRow("read")
        << "C.UTF-8" << QStringList{"read", "--address", "3", "--count", "3", "--interval", "0"}
        << 1
        << "Echo of the request: the adapter repeats what it sends; the request went to "
           "address 3 at 9600 baud on DEVICE\n"
        << "corvane: Echo of the request: the adapter repeats what it sends; run again with "
           "--echo, or give the port the word echo in ports.txt";
}

void TestCliWords::echo()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, words);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, said);
    m_sim->echo = true;
    m_sim->core().address = 3;
    Result r;
    run(onModule(words), lang, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, exitCode);
    out.replace(QStringLiteral("DEVICE"), m_sim->device());
    // For scan the whole output must match, so an echo cannot be listed as a module. For read the
    // cause must appear once for each of the three polls.
    if (words.first() == QLatin1String("scan"))
        QCOMPARE(r.out, out);
    else
        QCOMPARE(r.out.count(out), 3);
    said.replace(QStringLiteral("DEVICE"), m_sim->device());
    const QStringList err = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // QStringList::count() counts entries equal to the whole line, so a longer or altered message
    // is not counted.
    QCOMPARE(err.count(said), 1);
    // Nothing else of the echo: the cause lines are standard output's, the counters follow.
    QCOMPARE(err.size(), words.first() == QLatin1String("scan") ? 1 : 2);
}

// Messages that say the next step: which adapters there are, which program holds the port,
// --reconnect, readings a short reply did not hold, what scan --all found.
void TestCliWords::nextStep_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("words"); // DEVICE: the module's
    QTest::addColumn<QString>("fault");     // none, held, unplugged, short, bus
    QTest::addColumn<QString>("out");       // a part of standard output
    QTest::addColumn<QString>("err");       // a part of standard error
    QTest::newRow("no such device")
        << "C.UTF-8" << QStringList{"read", "--port", "/dev/corvane-test-none"} << "none"
        << ""
        << "corvane: /dev/corvane-test-none: no such device; the adapters plugged in: ls -l "
           "/dev/serial/by-id/\n";
    // The holder is this test itself, hence its own PID and program name in the message. In the
    // text, arg() fills %1 and leaves DEVICE for the test to replace.
    QTest::newRow("held by another program")
        << "C.UTF-8" << QStringList{"read", "--port", "DEVICE"} << "held"
        << ""
        << QStringLiteral("corvane: DEVICE: busy, locked by PID %1; that is tst_cliwords\n")
               .arg(QCoreApplication::applicationPid());
    QTest::newRow("held, in Chinese")
        << "zh_CN.UTF-8" << QStringList{"scan", "--port", "DEVICE"} << "held"
        << ""
        << QStringLiteral("corvane: DEVICE：正被占用，由进程 %1 锁定；该进程是 tst_cliwords\n")
               .arg(QCoreApplication::applicationPid());
    // No --count is given, so the lost device is what has to end the program, well within the time
    // limit of run().
    QTest::newRow("went away while reading")
        << "C.UTF-8" << QStringList{"read", "--port", "DEVICE", "--interval", "100"} << "unplugged"
        << ""
        << "the device went away; corvane read --reconnect waits for it to come back and goes on\n";
    // The reply holds the voltage but not the other two readings; the output must name what is
    // missing instead of showing values for it.
    QTest::newRow("a short reply")
        << "C.UTF-8" << QStringList{"read", "--port", "DEVICE", "--count", "1"} << "short"
        << "  12.34V (current and temperature not in the reply)\n"
        << "";
    QTest::newRow("a short reply, in Chinese")
        << "zh_CN.UTF-8" << QStringList{"read", "--port", "DEVICE", "--count", "1"} << "short"
        << "  12.34V （应答中没有电流和温度）\n"
        << "";
    // Five addresses at one rate make the 5 requests of the summary. Finding address 4 shows that
    // the scan did not stop at address 2.
    QTest::newRow("scan --all") << "C.UTF-8" << QStringList{"scan", "--port", "DEVICE", "--address",
                                                            "1-5",  "--baud", "9600",   "--all"}
                                << "bus"
                                << "address 4 at 9600 baud: "
                                << "corvane: scan --all: 2 modules found in 5 requests: address 2 "
                                   "at 9600 baud, address 4 at "
                                   "9600 baud\n";
}

void TestCliWords::nextStep()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, words);
    QFETCH(QString, fault);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // Opened in the "held" row alone. It must be declared in this scope, not inside the if, so
    // that the port stays locked while run() waits.
    QSerialPort holder(m_sim->device());
    if (fault == QLatin1String("held"))
        QVERIFY(holder.open(QIODevice::ReadWrite));
    if (fault == QLatin1String("unplugged")) {
        // Acts at the second request exactly, after one normal poll. The module falls silent
        // first, and the zero timer puts off unplug() until the event loop runs again, so the
        // device is not taken away in the middle of the module's own signal.
        connect(m_sim.get(), &SimulatedModule::requestReceived, m_sim.get(), [this] {
            if (m_sim->requests().size() != 2)
                return;
            m_sim->core().mode = Mode::Silent;
            QTimer::singleShot(0, m_sim.get(), [this] { m_sim->unplug(); });
        });
    }
    if (fault == QLatin1String("short"))
        m_sim->core().mode = Mode::Short7;
    ModuleBus bus({2, 4});
    // Attached for the one row that scans a bus; in the other rows the single module answers. The
    // bus is declared outside the if to outlive run().
    if (fault == QLatin1String("bus"))
        m_sim->bus = &bus;
    words.replaceInStrings(QStringLiteral("DEVICE"), m_sim->device());
    Result r;
    run(words, lang, r);
    if (QTest::currentTestFailed())
        return;
    err.replace(QStringLiteral("DEVICE"), m_sim->device());
    QVERIFY2(r.out.contains(out), qPrintable(r.out));
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
}

// Nothing answered on a COM number that opened the machine's own port: said, by its name
// alone (no built-in port is opened here).
void TestCliWords::builtInPort_data()
{
    QTest::addColumn<int>("com");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("words");
    // On this path COM numbers count from 1 and ttyS devices from 0: COM1 is ttyS0 and, below,
    // COM3 is ttyS2.
    QTest::newRow("COM1, the built-in port")
        << 1 << "/dev/ttyS0"
        << "; COM1 is the machine's built-in port /dev/ttyS0, not a USB adapter: give the "
           "adapter with --port, such as --port /dev/ttyUSB0 (corvane --list-ports tells which "
           "device each COM number opens)";
    QTest::newRow("COM3, the built-in port")
        << 3 << "/dev/ttyS2"
        << "; COM3 is the machine's built-in port /dev/ttyS2, not a USB adapter: give the "
           "adapter with --port, such as --port /dev/ttyUSB0 (corvane --list-ports tells which "
           "device each COM number opens)";
    // This row and the next show that both conditions are needed: a COM number, and a built-in
    // device behind it. With either one lacking the words are empty.
    QTest::newRow("COM1 mapped to an adapter") << 1 << "/dev/ttyUSB0"
                                               << "";
    QTest::newRow("a path given") << 0 << "/dev/ttyS0"
                                  << "";
}

void TestCliWords::builtInPort()
{
    QFETCH(int, com);
    QFETCH(QString, device);
    QFETCH(QString, words);
    // The function runs in this process, where run() has not cleaned the environment, so the
    // language has to be set by hand.
    corvane::cli::useLanguage(corvane::Language::English);
    QCOMPARE(corvane::cli::builtInWords({com, device, 9600}), words);
}

// Input refused with the next step: a rate the line cannot be set to, a near option, the
// same address limits in every program; the simulator's --version and status 2.
void TestCliWords::input_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("program"); // corvane or corvane_sim
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // the first line of standard error, or of output
    const QString usual = "1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200";
    QTest::newRow("a baud rate the line cannot take")
        << "C.UTF-8"
        << "corvane" << QStringList{"read", "--baud", "9601"} << 2
        << "corvane: --baud: 9601 is not a rate a serial line can be set to; the usual ones: " +
               usual + ".";
    // One good rate and one bad: the message must name the bad one, not the whole list.
    QTest::newRow("one of scan's rates")
        << "C.UTF-8"
        << "corvane" << QStringList{"scan", "--baud", "9600,96000"} << 2
        << "corvane: --baud: 96000 is not a rate a serial line can be set to; the usual ones: " +
               usual + ".";
    // The Chinese sentence ends with its own full stop, so the list of rates is kept without one.
    QTest::newRow("a baud rate, in Chinese")
        << "zh_CN.UTF-8"
        << "corvane" << QStringList{"set-address", "5", "--baud", "9601"} << 2
        << "corvane: --baud：串口不能设为 9601 波特；常用的波特率：" + usual + "。";
    QTest::newRow("a mistyped option")
        << "C.UTF-8"
        << "corvane" << QStringList{"read", "--adress", "3"} << 2
        << "corvane: Unknown option 'adress'. Did you mean --address?";
    QTest::newRow("another mistyped option")
        << "C.UTF-8"
        << "corvane" << QStringList{"set-address", "5", "--bud", "4800"} << 2
        << "corvane: Unknown option 'bud'. Did you mean --baud?";
    QTest::newRow("a mistyped option, in Chinese")
        << "zh_CN.UTF-8"
        << "corvane" << QStringList{"scan", "--adress", "3"} << 2
        << "corvane: 未知选项“adress”。是不是想用 --address？";
    // The whole first line is compared, so this row also proves that no suggestion follows when no
    // option is near.
    QTest::newRow("nothing near") << "C.UTF-8"
                                  << "corvane" << QStringList{"read", "--frobnicate"} << 2
                                  << "corvane: Unknown option 'frobnicate'.";
    // 1 to 254 everywhere, as the window's Write Once gives them; scan's default 1 to 247.
    QTest::newRow("read, address 255")
        << "C.UTF-8"
        << "corvane" << QStringList{"read", "--address", "255"} << 2
        << "corvane: --address: '255' is not an address from 1 to 254.";
    QTest::newRow("scan, address 255")
        << "C.UTF-8"
        << "corvane" << QStringList{"scan", "--address", "250-255"} << 2
        << "corvane: --address: '250-255' is not FROM-TO or one address, with 1 <= FROM <= TO "
           "<= 254.";
    // NEW is an argument by position, so the message gives its name without dashes.
    QTest::newRow("set-address 255") << "C.UTF-8"
                                     << "corvane" << QStringList{"set-address", "255"} << 2
                                     << "corvane: NEW: '255' is not an address from 1 to 254.";
    QTest::newRow("the simulator, address 255")
        << "C.UTF-8"
        << "corvane_sim" << QStringList{"--address", "255"} << 2
        << "corvane_sim: --address 255: give an address from 1 to 254, or a list of them such as "
           "1,3,7-12";
    // The one row with status 0, for which the test reads standard output instead of standard
    // error.
    QTest::newRow("the simulator's version")
        << "C.UTF-8"
        << "corvane_sim" << QStringList{"--version"} << 0 << "corvane_sim " CORVANE_VERSION;
    QTest::newRow("the simulator, an unknown option")
        << "C.UTF-8"
        << "corvane_sim" << QStringList{"--frobnicate"} << 2
        << "corvane_sim: Unknown option 'frobnicate'.";
}

void TestCliWords::input()
{
    QFETCH(QString, lang);
    QFETCH(QString, program);
    QFETCH(QStringList, words);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    // Never the default COM1, the machine's own port, should a value be taken after all.
    if (program == QLatin1String("corvane"))
        words << QStringLiteral("--port") << QStringLiteral("/dev/corvane-test-none");
    Result r;
    // The table holds short names because the full paths differ from one build to another. The
    // time limit is written out just to reach the parameter after it.
    run(words, lang, r, 30000, program == QLatin1String("corvane_sim") ? kSimulator : kProgram);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, exitCode);
    const QString &text = exitCode == 0 ? r.out : r.err;
    // Takes the text before the first line feed, so usage lines that follow an error do not
    // matter, but the first line must match to the letter.
    QCOMPARE(text.section(QLatin1Char('\n'), 0, 0), said);
}

// Makes a QCoreApplication: no display is needed, and there is still the event loop that run()
// waits in.
QTEST_GUILESS_MAIN(TestCliWords)
#include "tst_cliwords.moc"
