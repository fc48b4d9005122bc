// Before the window: a display or a clear word instead of Qt's abort, a runtime folder of
// the user's own, and what the program prints itself in its edition's language.
#include "app/display.h"
#include "app/summary.h"
#include "link/runtimefolder.h"
#include "text/edition.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

using Variables = QMap<QString, QString>;

// The folder comes from the build as a macro and is joined to the slash by string literal
// concatenation, so CORVANE_PROGRAM_DIR must expand to a quoted literal; a variable or an unquoted
// path would not compile.
QString programPath(const QString &name)
{
    return QStringLiteral(CORVANE_PROGRAM_DIR "/") + name;
}

// Only these variables: as `env -i` starts a program.
QProcessEnvironment bare(const Variables &variables)
{
    QProcessEnvironment env;
    for (auto it = variables.begin(); it != variables.end(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

// The program installs its handlers for the end signals once its window is up.
bool windowUp(const QProcess &p)
{
    // The state is checked along with the open because a process that has ended has no status file
    // to read. Both cases give false, so a caller that polls simply asks again until its own time
    // runs out.
    QFile status(QStringLiteral("/proc/%1/status").arg(p.processId()));
    if (p.state() != QProcess::Running || !status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            // SigCgt is a hexadecimal mask of the signals that have a handler, with signal n at
            // bit n - 1. SIGTERM is 15 on Linux, so bit 14 is tested: a mask of 0000000000004000
            // gives true, and 0000000000000002, where only SIGINT is caught, gives false. The 7 is
            // the length of "SigCgt:", and trimmed() drops the tab after it.
            const quint64 caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
            return caught & (1ull << (SIGTERM - 1));
        }
    }
    return false;
}

QString userName()
{
    // The effective user is asked for, the same one privateFolder() compares owners with. A user
    // without a passwd entry is named by the number instead, so the result is not empty.
    const passwd *user = ::getpwuid(::geteuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(::geteuid());
}

// lstat() does not follow a link, so a link to a private folder fails here although its target
// would pass. The mask 07777 takes in the setuid, setgid and sticky bits too: 0700 passes, while
// 0755 and 01700 do not.
bool privateFolder(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// A Qt message handler is a plain function pointer and can carry no state of its own, so what it
// gathers goes into this global. It keeps its content between data rows and has to be cleared
// before each use.
QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Warnings and anything more severe are kept. Nothing is passed on to the former handler, so
    // messages that arrive while this one is installed are not printed.
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
}

// The position in perCause is the numeric value of modbus::Cause, so {1196, 4} sets cause 0 to
// 1196 and cause 1 to 4. The number of requests is taken as given and not summed from the list;
// each row has to make the two agree.
Counters counters(int requests, const QList<int> &perCause, const QDateTime &lastGood = {})
{
    Counters c;
    c.requests = requests;
    for (int i = 0; i < perCause.size(); ++i) {
        // A zero only holds a place in the list. It makes no entry in outcomes, so the summary is
        // tested with causes that are absent, not with causes counted as 0.
        if (perCause[i] > 0)
            c.outcomes[modbus::Cause(i)] = perCause[i];
    }
    c.lastGood = lastGood;
    return c;
}

} // namespace

// Three of the tests call the program's functions directly: hasDisplay(), provideRuntimeFolder()
// and runSummary(). The other three start the built programs ormel_e and ormel_c and judge them by
// exit code and output, so those programs must be built before this test runs.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds the rows by name: displayFromEnvironment_data() fills the table, then
    // displayFromEnvironment() runs once for each row. Renaming one of a pair without the other
    // breaks the link.
    void displayFromEnvironment_data();
    void displayFromEnvironment();
    void withoutDisplay_data();
    void withoutDisplay();
    void runtimeFolder_data();
    void runtimeFolder();
    void bareEnvironmentStartsQuietly_data();
    void bareEnvironmentStartsQuietly();
    void ownMessages_data();
    void ownMessages();
    void endOfRunSummary_data();
    void endOfRunSummary();
};

void TestStartup::displayFromEnvironment_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("usable");

    // An empty list stands for a start without options; the test itself puts in the program name.
    const QStringList none;
    QTest::newRow("nothing set") << none << ""
                                 << ""
                                 << "" << false;
    QTest::newRow("DISPLAY") << none << ":0"
                             << ""
                             << "" << true;
    QTest::newRow("WAYLAND_DISPLAY") << none << ""
                                     << "wayland-0"
                                     << "" << true;
    QTest::newRow("offscreen") << none << ""
                               << ""
                               << "offscreen" << true;
    QTest::newRow("offscreen with options") << none << ""
                                            << ""
                                            << "offscreen:fontengine=freetype" << true;
    QTest::newRow("minimal") << none << ""
                             << ""
                             << "minimal" << true;
    QTest::newRow("vnc") << none << ""
                         << ""
                         << "vnc:size=800x600" << true;
    // A named platform is judged by its own variable: xcb needs DISPLAY, and a Wayland display
    // does not make up for it. The row for wayland with only DISPLAY set is the reverse case.
    QTest::newRow("xcb without DISPLAY") << none << ""
                                         << "wayland-0"
                                         << "xcb" << false;
    QTest::newRow("xcb with DISPLAY") << none << ":0"
                                      << ""
                                      << "xcb" << true;
    QTest::newRow("wayland without WAYLAND_DISPLAY") << none << ":0"
                                                     << ""
                                                     << "wayland" << false;
    QTest::newRow("wayland-egl") << none << ""
                                 << "wayland-0"
                                 << "wayland-egl" << true;
    // In a list separated by semicolons one usable platform is enough. Here wayland has no display
    // but xcb has :0, so the answer is true; the next row takes :0 away and the answer turns
    // false.
    QTest::newRow("wayland;xcb with DISPLAY") << none << ":0"
                                              << ""
                                              << "wayland;xcb" << true;
    QTest::newRow("wayland;xcb with neither") << none << ""
                                              << ""
                                              << "wayland;xcb" << false;
    QTest::newRow("-platform offscreen, nothing set")
        << QStringList{"ormel_e", "-platform", "offscreen"} << ""
        << ""
        << "" << true;
    QTest::newRow("--platform minimal, nothing set")
        << QStringList{"ormel_e", "--platform", "minimal"} << ""
        << ""
        << "" << true;
    // The option outranks the variable. Offscreen alone would be usable, but xcb is asked for and
    // there is no DISPLAY, so the expected answer is false.
    QTest::newRow("-platform xcb over QT_QPA_PLATFORM=offscreen")
        << QStringList{"ormel_e", "-platform", "xcb"} << ""
        << ""
        << "offscreen" << false;
    // The value of -display counts as DISPLAY would, both for a named xcb and, in the next row,
    // with no platform named.
    QTest::newRow("-display for xcb") << QStringList{"ormel_e", "-display", ":1"} << ""
                                      << ""
                                      << "xcb" << true;
    QTest::newRow("-display alone") << QStringList{"ormel_e", "-display", ":1"} << ""
                                    << ""
                                    << "" << true;
    // The option is the last argument, so there is no value to read after it. It must count as not
    // given, without reading past the end of the list.
    QTest::newRow("-platform without its value") << QStringList{"ormel_e", "-platform"} << ""
                                                 << ""
                                                 << "" << false;
    // The first argument is the program's name and is not an option, even when it looks like one.
    // The "offscreen" after it is then an ordinary argument.
    QTest::newRow("the program named -platform") << QStringList{"-platform", "offscreen"} << ""
                                                 << ""
                                                 << "" << false;
}

void TestStartup::displayFromEnvironment()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, platform);
    QFETCH(bool, usable);
    if (arguments.isEmpty())
        arguments << QStringLiteral("ormel_e");
    // The three strings in braces go in by position and have the same type, so a changed order
    // would still compile and only show as failing rows.
    QCOMPARE(hasDisplay(arguments, {display, wayland, platform}), usable);
}

void TestStartup::withoutDisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<Variables>("variables");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");

    const QString english = QStringLiteral("ormel_e: no display: use corvane for reading without "
                                           "a window\n");
    const QString chinese = QStringLiteral("ormel_c: 没有图形显示：无窗口读取请使用 corvane\n");
    const Variables none;
    const Variables xcb{{"QT_QPA_PLATFORM", "xcb"}};
    // This platform would start without a display. The row that uses it adds -platform xcb, so the
    // refusal there can only come from the option winning over the variable.
    const Variables offscreen{{"QT_QPA_PLATFORM", "offscreen"}};
    QTest::newRow("ormel_e, bare") << "ormel_e" << none << QStringList{} << 2 << english;
    QTest::newRow("ormel_c, bare") << "ormel_c" << none << QStringList{} << 2 << chinese;
    QTest::newRow("ormel_e, xcb") << "ormel_e" << xcb << QStringList{} << 2 << english;
    QTest::newRow("ormel_c, -platform xcb")
        << "ormel_c" << offscreen << QStringList{"-platform", "xcb"} << 2 << chinese;
    // The log's name is relative, and the test starts the program in an empty temporary folder. A
    // log opened before the display check would therefore be found there as t.csv.
    QTest::newRow("ormel_e, a log is not begun")
        << "ormel_e" << none << QStringList{"--log", "t.csv"} << 2 << english;
    QTest::newRow("ormel_c, a log is not begun")
        << "ormel_c" << none << QStringList{"--log", "t.csv"} << 2 << chinese;
    // What needs no window still works.
    for (const char *program : {"ormel_e", "ormel_c"}) {
        // Two programs with three options make six rows. Each expects exit code 0 and nothing on
        // standard error, although there is no display.
        for (const char *option : {"--help", "--version", "--list-ports"})
            QTest::addRow("%s %s, bare", program, option)
                << program << none << QStringList{QString::fromLatin1(option)} << 0 << "";
    }
}

// As from a console, a service or `env -i`: the message at once, not Qt's abort.
void TestStartup::withoutDisplay()
{
    QFETCH(QString, program);
    QFETCH(Variables, variables);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QTemporaryDir dir;
    QProcess p;
    p.setProcessEnvironment(bare(variables));
    p.setWorkingDirectory(dir.path());
    p.start(programPath(program), arguments);
    // The limit keeps a program that hangs from holding up the whole run. When a check fails the
    // function returns, and the destructor of QProcess kills a child that is still running.
    QVERIFY(p.waitForFinished(10000));
    // This comes before the exit code because an abort ends the process by a signal, and the exit
    // code means something only after a normal exit.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    // The whole of standard error is compared, so one extra warning from Qt before or after the
    // message fails the row.
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()), err);
    if (exitCode == 0)
        QVERIFY(!p.readAllStandardOutput().isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

void TestStartup::runtimeFolder_data()
{
    QTest::addColumn<QString>("before"); // what lies at TMPDIR/runtime-USER
    QTest::addColumn<bool>("set");       // XDG_RUNTIME_DIR names a folder already
    QTest::addColumn<bool>("qtsOwn");    // the folder given is TMPDIR/runtime-USER

    QTest::newRow("unset, nothing there") << "" << false << true;
    QTest::newRow("unset, its own folder there") << "folder 0700" << false << true;
    // The folder belongs to the user but has mode 0755. The same folder is expected back, and the
    // test then finds it at 0700, so its mode has to be tightened rather than another folder
    // chosen.
    QTest::newRow("unset, open to others") << "folder 0755" << false << true;
    // The link points to a folder that is private itself, and is still not to be accepted. In this
    // row and the next two another folder has to be made.
    QTest::newRow("unset, a link to a folder") << "link" << false << false;
    QTest::newRow("unset, a file") << "file" << false << false;
    QTest::newRow("unset, another user's folder") << "other's" << false << false;
    // Here "empty" says nothing about the folder: it makes XDG_RUNTIME_DIR an empty string, which
    // must be treated like an unset one.
    QTest::newRow("empty, nothing there") << "empty" << false << true;
    QTest::newRow("set") << "" << true << false;
}

// The folder is private, XDG_RUNTIME_DIR names it, and Qt takes it without a word.
void TestStartup::runtimeFolder()
{
    QFETCH(QString, before);
    QFETCH(bool, set);
    QFETCH(bool, qtsOwn);
    if (before == QLatin1String("other's") && ::geteuid() != 0)
        QSKIP("only root can give a folder to another user");
    QTemporaryDir tmp;
    const QString own = tmp.filePath(QStringLiteral("runtime-") + userName());
    const QByteArray ownPath = QFile::encodeName(own);
    const QString given = tmp.filePath(QStringLiteral("given"));
    if (before.startsWith(QLatin1String("folder"))) {
        QCOMPARE(::mkdir(ownPath.constData(), 0700), 0);
        // mkdir() has its mode cut by the umask, while chmod() sets it exactly, so the row begins
        // with the mode it names whatever umask the test runs under.
        QCOMPARE(::chmod(ownPath.constData(), before.endsWith(QLatin1String("0755")) ? 0755 : 0700),
                 0);
    } else if (before == QLatin1String("link")) {
        QVERIFY(QDir().mkdir(given));
        QCOMPARE(::chmod(QFile::encodeName(given).constData(), 0700), 0);
        QVERIFY(QFile::link(given, own));
    } else if (before == QLatin1String("file")) {
        QFile f(own);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (before == QLatin1String("other's")) {
        QCOMPARE(::mkdir(ownPath.constData(), 0700), 0);
        // Only root gets this far, so any owner other than root makes the folder a stranger's. The
        // mode stays 0700, which leaves the owner as the one thing wrong with it.
        QCOMPARE(::chown(ownPath.constData(), 65534, 65534), 0);
    }
    if (set) {
        QVERIFY(QDir().mkdir(given));
        QCOMPARE(::chmod(QFile::encodeName(given).constData(), 0700), 0);
    }

    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    // qgetenv() returns an empty array both for an unset variable and for an empty one, so whether
    // it was set has to be remembered separately to restore it properly.
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    if (set)
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(given));
    else if (before == QLatin1String("empty"))
        qputenv("XDG_RUNTIME_DIR", "");
    else
        qunsetenv("XDG_RUNTIME_DIR");
    // Everything from here to the restored environment only gathers results. A failing QCOMPARE
    // returns from the function at once, and would leave later rows with a TMPDIR that has been
    // deleted and with the wrong message handler, so the checks wait until both are back.
    const QString folder = provideRuntimeFolder();
    const QString named = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Cleared here, the list holds only what Qt says while it looks up the runtime folder, and
    // nothing from an earlier row.
    g_warnings.clear();
    const QtMessageHandler old = qInstallMessageHandler(collectWarnings);
    // Qt reads XDG_RUNTIME_DIR anew in this call and warns when it is unset or when the folder has
    // the wrong owner or mode. It has to come after provideRuntimeFolder(), whose result it
    // judges.
    const QString qts = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    qInstallMessageHandler(old);
    qputenv("TMPDIR", oldTmp);
    if (hadRuntime)
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
    else
        qunsetenv("XDG_RUNTIME_DIR");

    // The returned path, the variable and Qt's own answer must be one and the same folder. The
    // checks below then say which folder that has to be.
    QCOMPARE(named, folder);
    QCOMPARE(qts, folder);
    QCOMPARE(g_warnings, QStringList{});
    QVERIFY2(privateFolder(folder), qPrintable(folder));
    // Three outcomes: a folder already named is kept, TMPDIR/runtime-USER is used when it can be,
    // and otherwise a new one is made. For the new one only the beginning of its name is compared.
    if (set)
        QCOMPARE(folder, given);
    else if (qtsOwn)
        QCOMPARE(folder, own);
    else
        QVERIFY2(folder.startsWith(tmp.filePath(QStringLiteral("corvane-runtime-"))),
                 qPrintable(folder));
    // Refusing the link must not mean replacing it: it has to be there still, as a link.
    if (before == QLatin1String("link"))
        QVERIFY(QFileInfo(own).isSymLink());
}

void TestStartup::bareEnvironmentStartsQuietly_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("ormel_e") << "ormel_e";
    QTest::newRow("ormel_c") << "ormel_c";
}

// Started with nothing but a platform that needs no display: no word about XDG_RUNTIME_DIR.
void TestStartup::bareEnvironmentStartsQuietly()
{
    QFETCH(QString, program);
    QTemporaryDir tmp;
    QProcess p;
    // TMPDIR points into the test's own folder so that the program makes its runtime folder there,
    // where the last check looks for it, and not in the system's shared one.
    p.setProcessEnvironment(bare({{"QT_QPA_PLATFORM", "offscreen"}, {"TMPDIR", tmp.path()}}));
    p.setWorkingDirectory(tmp.path());
    // Both streams go into one, so a single read finds the warning whichever stream it was written
    // to.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programPath(program), {});
    // SIGTERM before the handler is in place would kill the process by default and give CrashExit
    // instead of a normal end. The macro keeps handling events between its tries, so p.state()
    // also notices a program that has ended early.
    QTRY_VERIFY_WITH_TIMEOUT(windowUp(p), 10000);
    QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
    QVERIFY(p.waitForFinished(10000));
    const QString output = QString::fromUtf8(p.readAll());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(!output.contains(QLatin1String("XDG_RUNTIME_DIR")), qPrintable(output));
    // A quiet start is not enough: the folder must also have been made, be private, and remain
    // after the program has ended.
    QVERIFY(privateFolder(tmp.filePath(QStringLiteral("runtime-") + userName())));
}

void TestStartup::ownMessages_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("first");  // the first line on standard error
    QTest::addColumn<QString>("second"); // the line after it, empty when none

    const QString usageE = QStringLiteral("Usage: ormel_e [options]");
    const QString usageC = QStringLiteral("用法：ormel_c [选项]");
    QTest::newRow("ormel_c, unknown option")
        << "ormel_c" << QStringList{"--bogus"} << "ormel_c: 未知选项“bogus”。" << usageC;
    QTest::newRow("ormel_c, two unknown options")
        << "ormel_c" << QStringList{"--a", "--b"} << "ormel_c: 未知选项：a，b。" << usageC;
    QTest::newRow("ormel_c, missing value")
        << "ormel_c" << QStringList{"--log"} << "ormel_c: “--log”后缺少值。" << usageC;
    QTest::newRow("ormel_c, unexpected value") << "ormel_c" << QStringList{"--list-ports=1"}
                                               << "ormel_c: “--list-ports”后不应有值。" << usageC;
    QTest::newRow("ormel_c, argument")
        << "ormel_c" << QStringList{"file"} << "ormel_c: 多余的参数“file”。" << usageC;
    // The number before the equals sign must be from 1 to 9, so 10 is just past the upper end. The
    // message repeats the option and its value together as they were typed.
    QTest::newRow("ormel_c, --com 10")
        << "ormel_c" << QStringList{"--com", "10=/dev/x"}
        << "ormel_c: “--com 10=/dev/x”不是 N=DEVICE 的形式（N 为 1 到 9）。" << usageC;
    // The parent folder does not exist, so opening fails even for root. This is not a mistake in
    // the command line, and no usage text follows; the reason after the path is the system's and
    // stays English in both editions.
    QTest::newRow("ormel_c, log")
        << "ormel_c" << QStringList{"--log", "/nonexistent/folder/t.csv"}
        << "ormel_c: 无法打开通信日志：/nonexistent/folder/t.csv: No such file or directory"
        << "";
    QTest::newRow("ormel_e, two unknown options")
        << "ormel_e" << QStringList{"--a", "--b"} << "ormel_e: Unknown options: a, b." << usageE;
    QTest::newRow("ormel_e, unexpected value")
        << "ormel_e" << QStringList{"--list-ports=1"}
        << "ormel_e: Unexpected value after '--list-ports'." << usageE;
    QTest::newRow("ormel_e, log")
        << "ormel_e" << QStringList{"--log", "/nonexistent/folder/t.csv"}
        << "ormel_e: cannot open the log: /nonexistent/folder/t.csv: No such file or directory"
        << "";
}

// What the program prints itself is in its edition's language, help included.
void TestStartup::ownMessages()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QProcess p;
    // The offscreen platform keeps the message about a missing display from coming first. That one
    // also ends with code 2, so the exit code alone could not tell the two apart.
    p.setProcessEnvironment(bare({{"QT_QPA_PLATFORM", "offscreen"}}));
    p.start(programPath(program), arguments);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    const QStringList err = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'));
    // value() gives an empty string past the end of the list. A message of one line ending in a
    // newline splits into the message and an empty string, so an empty second column matches with
    // or without that newline.
    QCOMPARE(err.value(0), first);
    QCOMPARE(err.value(1), second);
    // Rows with an empty second line print no help, so there is nothing to look for in them. In
    // the others the translated heading and one option line must be present, and then no line may
    // contain "Print" or be the English heading.
    if (program == QLatin1String("ormel_c") && !second.isEmpty()) {
        QVERIFY(err.contains(QStringLiteral("选项：")));
        QVERIFY(err.contains(QStringLiteral("  -h, --help        显示本帮助，然后退出。")));
        for (const QString &line : err)
            QVERIFY2(!line.contains(QLatin1String("Print")) && line != QLatin1String("Options:"),
                     qPrintable(line));
    }
}

void TestStartup::endOfRunSummary_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<Counters>("counted");
    QTest::addColumn<QString>("line"); // up to the time of the last good reply

    // The milliseconds are given on purpose: a summary that printed whole seconds would parse to
    // another moment and fail the comparison.
    const QDateTime at =
        QDateTime::fromString(QStringLiteral("2026-12-22T09:15:02.123Z"), Qt::ISODateWithMs);
    // Each of the first ten causes has a different count, so two names exchanged in the text would
    // show. The counts add up to 55, the number of requests in the rows that use the list.
    const QList<int> everyCause{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("English, one") << &english() << counters(1, {1}, at)
                                  << "1 request: 1 good; last good reply ";
    QTest::newRow("English, some lost") << &english() << counters(1200, {1196, 4}, at)
                                        << "1200 requests: 1196 good, 4 no-reply; last good reply ";
    // The count stands at position 4, which is crc. With no last good reply the line must end
    // after the causes, without the semicolon and the words that introduce the time.
    QTest::newRow("English, none good")
        << &english() << counters(3, {0, 0, 0, 0, 3}) << "3 requests: 3 crc";
    QTest::newRow("English, every cause")
        << &english() << counters(55, everyCause)
        << "55 requests: 1 good, 2 no-reply, 3 late, 4 incomplete, 5 crc, 6 address, "
           "7 function, 8 exception, 9 length, 10 echo";
    // The poll in progress when the window closed.
    QTest::newRow("English, one stopped")
        << &english() << counters(49, {48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, at)
        << "49 requests: 48 good, 1 stopped; last good reply ";
    // Position 11 is a cause of its own with its own name, not to be confused with "echo" at
    // position 9.
    QTest::newRow("English, an echo that is not the request")
        << &english() << counters(2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2})
        << "2 requests: 2 echo-mismatch";
    QTest::newRow("Chinese, one") << &chinese() << counters(1, {1}, at)
                                  << "请求 1 次：正常 1；上次正常应答 ";
    QTest::newRow("Chinese, some lost") << &chinese() << counters(1200, {1196, 4}, at)
                                        << "请求 1200 次：正常 1196，无应答 4；上次正常应答 ";
    QTest::newRow("Chinese, none good")
        << &chinese() << counters(3, {0, 0, 0, 0, 3}) << "请求 3 次：CRC 错误 3";
    QTest::newRow("Chinese, every cause")
        << &chinese() << counters(55, everyCause)
        << "请求 55 次：正常 1，无应答 2，应答过晚 3，不完整 4，CRC 错误 5，地址不符 6，"
           "功能码不符 7，异常 8，长度不符 9，回显不符 10";
    QTest::newRow("Chinese, one stopped")
        << &chinese() << counters(85, {84, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, at)
        << "请求 85 次：正常 84，已停止 1；上次正常应答 ";
    QTest::newRow("Chinese, an echo that is not the request")
        << &chinese() << counters(2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2})
        << "请求 2 次：转换器回显不符 2";
}

// The line printed on standard error when the window closes after polling.
void TestStartup::endOfRunSummary()
{
    // A row holds only the address of the edition, which is used after the data function has
    // returned, so english() and chinese() must refer to objects that live on.
    QFETCH(const Edition *, edition);
    QFETCH(Counters, counted);
    QFETCH(QString, line);
    const QString summary = runSummary(counted, edition->text);
    QVERIFY2(summary.startsWith(line), qPrintable(summary));
    const QString time = summary.mid(line.size());
    // Equality of QDateTime is by moment, not by how it is written: 10:15:02.123+01:00 equals
    // 09:15:02.123Z. The test therefore gives the same result in any time zone, and a time without
    // its offset would fail wherever local time differs from UTC.
    if (counted.lastGood.isValid()) {
        // Local time with its offset: the same moment.
        QCOMPARE(QDateTime::fromString(time, Qt::ISODateWithMs), counted.lastGood);
    } else {
        // The line has already been matched from its start, so an empty rest means that it is
        // equal to the expected text as a whole.
        QCOMPARE(time, QString());
    }
}

// The guiless main creates a QCoreApplication, which needs no display, so this test can itself run
// where the programs it starts would refuse to.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
