// Another program's hold on the device: UUCP lock files, flock(2), what stands in a lock's
// place, and what Connect says of them.
#include "app/frmmain.h"
#include "link/accesshint.h"
#include "link/shellword.h"
#include "link/devicelocks.h"
#include "portfixture.h"

#include <QAccessible>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <sys/stat.h>
#include <thread>

using namespace corvane;

// What file descriptors of this process lead to path.
static int descriptorsOn(const QString &path)
{
    // Reads the links under /proc/self/fd and counts those whose target is exactly path. The
    // comparison is of text, so path must be the kernel's own name for the file, such as
    // /dev/pts/4; a symbolic link to it would count as nothing. A file opened twice counts twice.
    int n = 0;
    // QDir::System is needed for a terminal: without it the listing leaves out entries that lead
    // to devices and FIFOs.
    const QFileInfoList fds =
        QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &fd : fds)
        n += fd.symLinkTarget() == path;
    return n;
}

// Lets go of a reader of this process that waits on a FIFO or a terminal, and tells whether
// there was one: a reader there would wait for good.
class Unblocker
{
public:
    // The thread runs as soon as it is constructed. Members are initialised in the order they are
    // declared, so the descriptor count is taken, and both flags are set, before run() can look at
    // them. Descriptors the caller already holds on the terminal go into that count and are not
    // taken for a reader.
    Unblocker(const QString &fifo, int terminalMaster, const QString &terminal)
        : m_fifo(QFile::encodeName(fifo)), m_master(terminalMaster), m_terminal(terminal),
          m_terminalFds(terminal.isEmpty() ? 0 : descriptorsOn(terminal)),
          m_thread([this] { run(); })
    {}
    // Joins the thread when a failing check leaves the test early: destroying a std::thread that
    // is still joinable ends the program.
    ~Unblocker() { stop(); }
    // Whether something read the FIFO or the terminal.
    bool stop()
    {
        // The flag ends the loop in run() within about one pass, and after the join no more
        // readers are noticed. A second call, such as the destructor's, finds nothing to join and
        // gives the same answer.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_found;
    }

private:
    void run()
    {
        // With neither a FIFO nor a terminal to watch, the loop just sleeps until it is stopped.
        while (!m_stop) {
            // A writer can open a FIFO without waiting only while it has a reader.
            const int fd =
                m_fifo.isEmpty() ? -1 : ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK);
            // Without a reader this open fails at once with ENXIO. With one it succeeds, which
            // lets go of a reader blocked in open, and the close that follows gives a blocked read
            // its end of file.
            if (fd >= 0) {
                m_found = true;
                ::close(fd);
            }
            // One descriptor more than at the start means that this process has opened the
            // terminal since.
            if (!m_terminal.isEmpty() && descriptorsOn(m_terminal) > m_terminalFds) {
                m_found = true;
                // What is written to the master is the terminal's input, and a line end completes
                // a read that waits for a whole line.
                const ssize_t n = ::write(m_master, "\n", 1);
                Q_UNUSED(n);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The members up to m_terminalFds are const, so the thread reads them without a lock.
    const QByteArray m_fifo;
    const int m_master;
    const QString m_terminal;
    const int m_terminalFds;
    // The two flags are what the threads share while both run: the test sets m_stop and the thread
    // reads it, the thread sets m_found and the test reads it.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_found{false};
    // Must stay the last member, since run() uses the ones above from its first moment.
    std::thread m_thread;
};

// Runs Connect in a window on a pseudo-terminal while something else holds the device or occupies
// its lock's place, then compares the message box, the error number and the detail. Qt Test calls
// init() and cleanup() around each data row, so a row starts with a fresh fixture. Tests that use
// the real /var/lock skip when it cannot be written; those that need odd content there point the
// program at a scratch folder instead.
class TestLocks : public PortTest
{
    Q_OBJECT
private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }
    void lockNames_data();
    void lockNames();
    void lockNamesMatchQSerialPort();
    void lockFilePids_data();
    void lockFilePids();
    void othersLock_data();
    void othersLock();
    void lockFileThatIsNoLock_data();
    void lockFileThatIsNoLock();
    void lockFileWithoutPid_data();
    void lockFileWithoutPid();
    void lockFileWithoutPidCli_data();
    void lockFileWithoutPidCli();
    void shellWords_data();
    void shellWords();
    void holdsFlockWhileOpen();
    void missingDeviceIgnoresLocks();
};

void TestLocks::lockNames_data()
{
    // The expected names follow one rule: a leading /dev/ goes, the slashes that remain become
    // underscores, and LCK.. comes first. So /dev/pts/3 gives pts/3 and then LCK..pts_3, while
    // /tmp/a/tty, outside /dev, keeps its first slash as an underscore.
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("name");
    QTest::newRow("USB adapter") << "/dev/ttyUSB0"
                                 << "LCK..ttyUSB0";
    QTest::newRow("pty") << "/dev/pts/3"
                         << "LCK..pts_3";
    QTest::newRow("by-id link") << "/dev/serial/by-id/usb-x"
                                << "LCK..serial_by-id_usb-x";
    QTest::newRow("bare name") << "ttyS1"
                               << "LCK..ttyS1";
    QTest::newRow("outside /dev") << "/tmp/a/tty"
                                  << "LCK.._tmp_a_tty";
}

void TestLocks::lockNames()
{
    QFETCH(QString, device);
    QTEST(uucpLockName(device), "name");
}

void TestLocks::lockNamesMatchQSerialPort()
{
    // Checks the program's lock names against Qt's own: QSerialPort makes its lock file on open,
    // and that file must be where lockFile() looks for it. If the two differed, the program would
    // miss the locks of other Qt programs.
    if (!lockDirectoryUsable())
        QSKIP("/var/lock is not writable here");
    const QString link = m_dir->path(QStringLiteral("tty"));
    QVERIFY(QFile::link(m_pty->path(), link));
    // One device under two names: the lock goes by the path as it was given, not by what a link
    // leads to.
    for (const QString &device : {m_pty->path(), link}) {
        QFile::remove(lockFile(device)); // stale if there: the pty is ours
        QSerialPort port(device);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        QVERIFY2(QFile::exists(lockFile(device)), qPrintable(lockFile(device)));
        port.close();
        // Closing must take the lock file away, or the second name would be tried with the first
        // one's lock still there.
        QVERIFY(!QFile::exists(lockFile(device)));
    }
}

void TestLocks::lockFilePids_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("pid");
    // The binary form is the number's four bytes in the order this machine keeps them, so the rows
    // hold on either byte order.
    const qint32 binary = 1234;
    const qint32 negative = -7;
    // The UUCP text form: the number padded with blanks to ten characters, here six blanks and
    // four digits, then a line end.
    QTest::newRow("ten characters") << QByteArray("      1234\n") << qint64(1234);
    // This is the largest value a signed 32-bit number holds, and it still counts as a PID.
    QTest::newRow("ten digits") << QByteArray("2147483647\n") << qint64(2147483647);
    QTest::newRow("no padding") << QByteArray("98765\n") << qint64(98765);
    QTest::newRow("no newline") << QByteArray("   42") << qint64(42);
    // QLockFile writes further lines after the PID; the first line alone gives the number.
    QTest::newRow("QLockFile") << QByteArray("4321\nprog\nhost\n") << qint64(4321);
    QTest::newRow("binary") << QByteArray(reinterpret_cast<const char *>(&binary), 4)
                            << qint64(1234);
    QTest::newRow("binary negative")
        << QByteArray(reinterpret_cast<const char *>(&negative), 4) << qint64(0);
    // As long as a binary PID, four bytes, yet it must be read as text: 123, not the number those
    // bytes would form.
    QTest::newRow("four text bytes") << QByteArray("123\n") << qint64(123);
    // From here on 0 stands for content that names no process.
    QTest::newRow("empty") << QByteArray() << qint64(0);
    QTest::newRow("zero") << QByteArray("         0\n") << qint64(0);
    QTest::newRow("negative") << QByteArray("       -12\n") << qint64(0);
    QTest::newRow("words") << QByteArray("locked\n") << qint64(0);
    // This is 2 to the power of 32, one digit count with the largest accepted PID, so the length
    // alone does not rule it out; the value does.
    QTest::newRow("too large") << QByteArray("4294967296\n") << qint64(0);
    QTest::newRow("eleven digits") << QByteArray("12345678901\n") << qint64(0);
    // A number followed by other text on its line is refused whole rather than read as 12.
    QTest::newRow("digits then text") << QByteArray("12ab\n") << qint64(0);
}

void TestLocks::lockFilePids()
{
    QFETCH(QByteArray, content);
    QTEST(lockFilePid(content), "pid");
}

void TestLocks::othersLock_data()
{
    // The words of holder steer othersLock(): "stale" picks a dead process, "recent" a freshly
    // written file, and "binary" at the end the four-byte form.
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("busy");
    QTest::newRow("UUCP text, live") << "text" << true;
    QTest::newRow("UUCP binary, live") << "binary" << true;
    // The lock stands under the pty's own name while the window is given a link to it, so looking
    // under the given name alone would miss it.
    QTest::newRow("UUCP lock of the link target") << "target" << true;
    QTest::newRow("flock") << "flock" << true;
    QTest::newRow("UUCP text, stale") << "stale text" << false;
    QTest::newRow("UUCP binary, stale") << "stale binary" << false;
    // QLockFile takes a young file it cannot read for a live lock: only the program's own
    // look at the PID removes the binary one.
    QTest::newRow("UUCP text, stale, written seconds ago") << "recent stale text" << false;
    QTest::newRow("UUCP binary, stale, written seconds ago") << "recent stale binary" << false;
    // A lock that carries this process's own PID is no other program's, so Connect goes through.
    QTest::newRow("UUCP text, our own PID") << "own" << false;
}

void TestLocks::othersLock()
{
    QFETCH(QString, holder);
    QFETCH(bool, busy);
    if (!lockDirectoryUsable())
        QSKIP("/var/lock is not writable here");
    // The name the window is given, which the detail must repeat; in the "target" row it is the
    // link rather than the pty.
    QString device = m_pty->path();
    if (holder == QLatin1String("target")) {
        device = m_dir->path(QStringLiteral("tty"));
        QVERIFY(QFile::link(m_pty->path(), device));
        qputenv("CORVANE_COM3", device.toLocal8Bit());
    }
    qint64 pid = 0;
    // Stays empty in the flock row, where no lock file is written and so none is compared at the
    // end.
    QByteArray content;
    if (holder == QLatin1String("flock")) {
        pid = holdFlock(m_pty->path());
    } else {
        // "stale text" gets the PID of a process that has ended, "own" this program's, and "text",
        // "binary" and "target" that of a process started to stay alive.
        pid = holder.contains(QLatin1String("stale")) ? deadPid()
              : holder == QLatin1String("own")        ? QCoreApplication::applicationPid()
                                                      : startSleeper();
        // PID 1234 becomes its four raw bytes in the binary rows, and six blanks, 1234 and a line
        // end in the others.
        const qint32 pid32 = qint32(pid);
        content = holder.endsWith(QLatin1String("binary"))
                      ? QByteArray(reinterpret_cast<const char *>(&pid32), 4)
                      : QByteArray::number(pid).rightJustified(10, ' ') + '\n';
        writeLockFile(m_pty->path(), content, holder.startsWith(QLatin1String("recent")));
    }
    // The detail is compared with this number further down, so a helper that failed to give one
    // must stop the test here.
    QVERIFY(pid > 0);

    auto w = window();
    const Controls &c = w->controls();
    // Made before the click, so that it is in place for whatever box the click brings up.
    MessageBoxWatcher boxes;
    click(c.Command1);
    if (busy) {
        // A held device: Connect reports it as already open, stays on "Connect", and keeps error
        // 8005 with a detail that names the holder's PID.
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("A serial port has been opened！")});
        QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
        QVERIFY(!w->line().isOpen());
        QVERIFY(w->line().lastError());
        QCOMPARE(frmmain::errorNumber(*w->line().lastError()), 8005);
        QCOMPARE(w->line().lastError()->detail(),
                 device + QStringLiteral(": busy, locked by PID %1").arg(pid));
        if (!content.isEmpty()) {
            QFile f(lockFile(m_pty->path()));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content); // the other program's lock is left alone
        }
        return;
    }
    // A stale lock or our own: Connect opens the line without a word.
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(c.Command1->text(), QStringLiteral("Disconnect"));
    QVERIFY(w->line().isOpen());
    QVERIFY(!w->line().lastError());
    click(c.Command1);
    QVERIFY(!w->line().isOpen());
    // After Disconnect no lock file is left, neither the stale one found there nor the one made
    // for this connection.
    QVERIFY(!QFile::exists(lockFile(m_pty->path())));
}

void TestLocks::lockFileThatIsNoLock_data()
{
    // For the three links the words are the same whatever they lead to: the link itself is
    // refused, even when a well-formed lock of a live process stands behind it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("what"); // as the detail names it
    QTest::newRow("FIFO") << "fifo"
                          << "a FIFO";
    QTest::newRow("link to a FIFO") << "link to fifo"
                                    << "a symbolic link";
    QTest::newRow("link to a terminal") << "link to terminal"
                                        << "a symbolic link";
    QTest::newRow("link to a lock of a live process") << "link to lock"
                                                      << "a symbolic link";
    QTest::newRow("folder") << "folder"
                            << "a folder";
    QTest::newRow("a terabyte with no line end") << "sparse"
                                                 << "a file of more than 4096 bytes";
}

// Any user may put something in the lock folder: Connect must neither wait on it for good
// nor take it for a lock it can ignore.
void TestLocks::lockFileThatIsNoLock()
{
    QFETCH(QString, kind);
    QFETCH(QString, what);
    QTemporaryDir locks;
    setLockDirectory(locks.path());
    // Runs on each way out, the early return of a failing check included. Declared after the
    // QTemporaryDir, it runs before that folder is deleted.
    const auto restore = qScopeGuard([] { setLockDirectory({}); });
    const QString lock = locks.filePath(uucpLockName(m_pty->path()));
    const QString other = locks.filePath(QStringLiteral("other"));
    int master = -1, slave = -1;
    char name[128] = {};
    // A second terminal, apart from the fixture's pty, for the link to lead to. It is opened for
    // the other kinds too, since Unblocker takes its master end in any case.
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    const auto closeTerminal = qScopeGuard([&] {
        ::close(master);
        ::close(slave);
    });
    QString fifo, tty;
    // The FIFO stands in the lock's place itself, or beside it under "other" with the link made
    // further down.
    if (kind == QLatin1String("fifo") || kind == QLatin1String("link to fifo")) {
        fifo = kind == QLatin1String("fifo") ? lock : other;
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    } else if (kind == QLatin1String("link to terminal")) {
        // Set for this kind alone, so that Unblocker watches the terminal in no other row.
        tty = QString::fromLocal8Bit(name);
    } else if (kind == QLatin1String("link to lock")) {
        const qint64 pid = startSleeper();
        QVERIFY(pid > 0);
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(pid).rightJustified(10, ' ') + '\n');
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(lock));
    } else {
        QFile f(lock);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 1 << 40 is 1099511627776 bytes. Growing the file writes no data, and reading it to a
        // line end would mean going through a terabyte of zeros.
        QVERIFY(f.resize(qint64(1) << 40));
    }
    // The link leads to the terminal when there is one, otherwise to the FIFO or the lock file
    // made above.
    if (kind.startsWith(QLatin1String("link")))
        QVERIFY(QFile::link(tty.isEmpty() ? other : tty, lock));

    auto w = window();
    const Controls &c = w->controls();
    MessageBoxWatcher boxes;
    // Started before the click, so that its first count holds the slave end opened here and not
    // what Connect may open. Being declared after the guard that closes the terminal, it is
    // destroyed first, and its thread never writes to a closed master.
    Unblocker unblocker(fifo, master, tty);
    click(c.Command1);
    // Stopped before the other checks. True means that something opened the FIFO for reading or
    // the terminal during the click; without the Unblocker the test might hang here rather than
    // fail.
    QVERIFY2(!unblocker.stop(), "Connect waited on what is in the lock's place");
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("A serial port has been opened！")});
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QVERIFY(!w->line().isOpen());
    QVERIFY(w->line().lastError());
    QCOMPARE(frmmain::errorNumber(*w->line().lastError()), 8005);
    QCOMPARE(w->line().lastError()->detail(),
             m_pty->path() + QStringLiteral(": busy: %1 is %2, not a lock file").arg(lock, what));
    // exists() follows a link, so the link itself is asked for first.
    QVERIFY(QFileInfo(lock).isSymLink() || QFileInfo::exists(lock)); // left where it is
}

void TestLocks::lockFileWithoutPid_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("folder"); // of the lock files, in a scratch folder
    QTest::addColumn<QString>("what");   // as the detail names the file
    // The details are the same English words in both editions; the message box alone differs by
    // edition.
    const QString empty = QStringLiteral("an empty lock file, which names no program");
    const QString noNumber = QStringLiteral("a lock file that holds no process number");
    for (const Edition *e : {&english(), &chinese()}) {
        QTest::addRow("%s, empty", e->program) << e << QByteArray() << "locks" << empty;
        QTest::addRow("%s, words", e->program) << e << QByteArray("hello\n") << "locks" << noNumber;
    }
    // A zero parses as a number but names no process, so it gets the same words as text does.
    QTest::newRow("zero") << &english() << QByteArray("         0\n") << "locks" << noNumber;
    QTest::newRow("blanks") << &english() << QByteArray("   \n") << "locks" << noNumber;
    // The quote, the blank and the dollar sign each mean something to a shell, and the command
    // from the detail is run by one in the test.
    QTest::newRow("a folder name the shell must have quoted")
        << &english() << QByteArray("hello") << "it's $HOME" << noNumber;
}

// A lock file that names no process cannot be told stale: it keeps the port closed, and
// the words say what it is and how to remove it once no program uses the port.
void TestLocks::lockFileWithoutPid()
{
    QFETCH(const Edition *, edition);
    QFETCH(QByteArray, content);
    QFETCH(QString, folder);
    QFETCH(QString, what);
    QTemporaryDir scratch;
    const QString locks = scratch.filePath(folder);
    QVERIFY(QDir().mkpath(locks));
    setLockDirectory(locks);
    const auto restore = qScopeGuard([] { setLockDirectory({}); });
    const QString lock = locks + QLatin1Char('/') + uucpLockName(m_pty->path());
    QFile f(lock);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
    // Closing flushes the content; Connect would otherwise find an empty file and give the other
    // wording.
    f.close();

    auto w = window(*edition);
    const Controls &c = w->controls();
    MessageBoxWatcher boxes;
    StderrCapture err;
    click(c.Command1);
    // The command has to come last, after the final colon and blank, because the test cuts it out
    // there to run it. With the folder "it's $HOME" the path in it is quoted by shellWord(), while
    // the path after "busy:" stands as it is.
    const QString why = QStringLiteral("busy: %1 is %2; when no program uses the port, remove it: "
                                       "rm %3")
                            .arg(lock, what, shellWord(lock));
    // The whole of standard error is compared, so Connect may write this one line and nothing
    // more.
    QCOMPARE(err.text(), QString::fromLatin1(edition->program) + QStringLiteral(": COM3 ") +
                             m_pty->path() + QStringLiteral(": ") + why + QLatin1Char('\n'));
    QCOMPARE(boxes.texts(), QStringList{edition->text.portOpened.str()});
    QVERIFY(!w->line().isOpen());
    QCOMPARE(frmmain::errorNumber(*w->line().lastError()), 8005);
    // The same words must reach a screen reader, as the end of the message field's accessible
    // description.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c.Message_Show);
    QVERIFY(a);
    const QString described = a->text(QAccessible::Description);
    QVERIFY2(described.endsWith(why), qPrintable(described));
    QVERIFY(QFile::exists(lock)); // only the user removes it
    // The command as given, run by a shell, removes that file and lets Connect through.
    QCOMPARE(QProcess::execute(QStringLiteral("sh"),
                               {QStringLiteral("-c"), why.section(QStringLiteral(": "), -1)}),
             0);
    QVERIFY(!QFile::exists(lock));
    // With the file gone, the same window connects on a second click; the first failure leaves
    // nothing behind that would stop it.
    click(c.Command1);
    QVERIFY(w->line().isOpen());
}

void TestLocks::lockFileWithoutPidCli_data()
{
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<QString>("command");
    QTest::newRow("this user") << false << "rm";
    // /var/lock is sticky: only the file's owner or root removes it.
    QTest::newRow("another user than the file's") << true << "sudo rm";
}

// corvane says the same, and ends with status 2.
void TestLocks::lockFileWithoutPidCli()
{
    QFETCH(bool, otherUser);
    QFETCH(QString, command);
    // The tool is a process of its own, which this process's setLockDirectory() does not reach, so
    // the lock goes into the real folder.
    if (!lockDirectoryUsable())
        QSKIP("/var/lock is not writable here");
    struct stat folder {
    };
    QCOMPARE(::stat("/var/lock/", &folder), 0);
    // Root is needed to start the tool as another user, and without the sticky bit that user could
    // remove the file if the folder lets it write there.
    if (otherUser && (::geteuid() != 0 || !(folder.st_mode & S_ISVTX)))
        QSKIP("needs root, and a sticky /var/lock");
    writeLockFile(m_pty->path(), "hello\n");
    const QString lock = lockFile(m_pty->path());
    QStringList arguments{QStringLiteral("read"), QStringLiteral("--count"), QStringLiteral("1"),
                          QStringLiteral("--port"), m_pty->path()};
    QString program = QStringLiteral(CORVANE_CLI);
    if (otherUser) {
        // setpriv drops to user and group 65534 and then runs what follows the two dashes. The
        // tool's path has to go into the arguments before program is set to setpriv on the next
        // line.
        arguments = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", program} +
                    arguments;
        program = QStringLiteral("setpriv");
    }
    QProcess p;
    p.setProcessEnvironment(withoutDisplay());
    p.start(program, arguments);
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 2);
    // The place marker %2 stands twice, so the lock's path comes both in the sentence and in the
    // command, unquoted because it holds nothing a shell would change.
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardError()),
             QStringLiteral("corvane: %1: busy: %2 is a lock file that holds no process number; "
                            "when no program uses the port, remove it: %3 %2\n")
                 .arg(m_pty->path(), lock, command));
    QVERIFY(QFile::exists(lock));
}

void TestLocks::shellWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("typed");
    // The first three rows come back unquoted, as they hold nothing that means something to a
    // shell in this place.
    QTest::newRow("plain") << "/var/lock/LCK..ttyUSB0"
                           << "/var/lock/LCK..ttyUSB0";
    QTest::newRow("by-id characters") << "/dev/serial/by-id/usb-FTDI_A1:B,C+E@F-if00"
                                      << "/dev/serial/by-id/usb-FTDI_A1:B,C+E@F-if00";
    QTest::newRow("an equals sign") << "/tmp/a=b"
                                    << "/tmp/a=b";
    QTest::newRow("a blank") << "/tmp/my locks/LCK..x"
                             << "'/tmp/my locks/LCK..x'";
    // Single quotes cannot hold a single quote, so the word closes them, adds the quote within
    // double quotes and opens them again: it's becomes 'it'"'"'s'.
    QTest::newRow("a quote") << "/tmp/it's/LCK..x"
                             << "'/tmp/it'\"'\"'s/LCK..x'";
    QTest::newRow("dollar, star, backslash") << "/tmp/$a*\\b"
                                             << "'/tmp/$a*\\b'";
    // Unquoted, a shell would put a home folder in place of a leading tilde.
    QTest::newRow("a leading tilde") << "~x"
                                     << "'~x'";
    // Without the quotes an empty word would vanish from the command line instead of being an
    // empty argument.
    QTest::newRow("empty") << ""
                           << "''";
}

// What a shell takes for the one word given, whatever it holds.
void TestLocks::shellWords()
{
    QFETCH(QString, word);
    QFETCH(QString, typed);
    // Checks the exact spelling first, then its meaning: sh prints the one word with printf %s,
    // which adds no line end, and the output must be the word that went in.
    QCOMPARE(shellWord(word), typed);
    QProcess sh;
    sh.start(QStringLiteral("sh"),
             {QStringLiteral("-c"), QStringLiteral("printf %s ") + shellWord(word)});
    QVERIFY(sh.waitForFinished(10000));
    QCOMPARE(QString::fromLocal8Bit(sh.readAllStandardOutput()), word);
}

void TestLocks::holdsFlockWhileOpen()
{
    if (::geteuid() != 0)
        QSKIP("QSerialPort's TIOCEXCL keeps other users from opening the device at all");
    // With -n, flock gives up at once with status 1 when another holds the lock; when it gets the
    // lock it runs "true" and ends with 0.
    const QStringList tryLock{QStringLiteral("-n"), QStringLiteral("-x"), m_pty->path(),
                              QStringLiteral("true")};
    auto w = window();
    click(w->controls().Command1);
    QVERIFY(w->line().isOpen());
    QCOMPARE(QProcess::execute(QStringLiteral("flock"), tryLock), 1);
    click(w->controls().Command1);
    QVERIFY(!w->line().isOpen());
    QCOMPARE(QProcess::execute(QStringLiteral("flock"), tryLock), 0);
}

// Parallel opens of one missing path used to find each other's lock and give
// "Other errors！".
void TestLocks::missingDeviceIgnoresLocks()
{
    if (!lockDirectoryUsable())
        QSKIP("/var/lock is not writable here");
    // Nothing is made at this path, yet a lock for it is written below with a live PID in it.
    const QString gone = m_dir->path(QStringLiteral("gone"));
    const qint64 pid = startSleeper();
    QVERIFY(pid > 0);
    // The layout of QLockFile: PID, program, host name. With this machine's own host name and a
    // running process the lock counts as live, so it can be passed over only because the device is
    // missing.
    writeLockFile(gone, QByteArray::number(pid) + "\nother\n" +
                            QSysInfo::machineHostName().toUtf8() + "\n");
    qputenv("CORVANE_COM3", gone.toLocal8Bit());
    auto w = window();
    MessageBoxWatcher boxes;
    click(w->controls().Command1);
    // The missing device must win over the lock: the box says that the port does not exist, not
    // that it is open.
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("A serial port does not exist！")});
    QCOMPARE(w->line().lastError()->detail(), gone + QStringLiteral(": no such device"));
}

QTEST_MAIN(TestLocks)
#include "tst_locks.moc"
