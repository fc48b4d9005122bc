#include "app/frmmain.h"
#include "app/widgets.h"
#include "helpers.h"
#include "link/portmap.h"
#include "link/serialline.h"
#include "ptyfixture.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace corvane;

static double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// What file descriptors of this process lead to path.
static int descriptorsOn(const QString &path)
{
    int n = 0;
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
    Unblocker(const QString &fifo, int terminalMaster, const QString &terminal)
        : m_fifo(QFile::encodeName(fifo)), m_master(terminalMaster), m_terminal(terminal),
          m_terminalFds(terminal.isEmpty() ? 0 : descriptorsOn(terminal)),
          m_thread([this] { run(); })
    {}
    ~Unblocker() { stop(); }
    // Whether something read the FIFO or the terminal.
    bool stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_found;
    }

private:
    void run()
    {
        while (!m_stop) {
            // A writer can open a FIFO without waiting only while it has a reader.
            const int fd =
                m_fifo.isEmpty() ? -1 : ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                m_found = true;
                ::close(fd);
            }
            if (!m_terminal.isEmpty() && descriptorsOn(m_terminal) > m_terminalFds) {
                m_found = true;
                const ssize_t n = ::write(m_master, "\n", 1);
                Q_UNUSED(n);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    const QByteArray m_fifo;
    const int m_master;
    const QString m_terminal;
    const int m_terminalFds;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_found{false};
    std::thread m_thread;
};

class TestLink : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void portDevices_data();
    void portDevices();
    void lineSettings_data();
    void lineSettings();
    void baudTextWithBlanks_data();
    void baudTextWithBlanks();
    void lockNames_data();
    void lockNames();
    void lockNamesMatchQSerialPort();
    void lockFilePids_data();
    void lockFilePids();
    void othersLock_data();
    void othersLock();
    void lockFileThatIsNoLock_data();
    void lockFileThatIsNoLock();
    void holdsFlockWhileOpen();
    void openErrorDetail_data();
    void openErrorDetail();
    void missingDeviceIgnoresLocks();
    void spuriousReadError();
    void openErrorNumbers_data();
    void openErrorNumbers();
    void componentBytesBothWays();
    void componentGathersTricklingReply_data();
    void componentGathersTricklingReply();
    void componentLosesDevice();
    void probe_data();
    void probe();
    void connectHandsOverSettings();
    void chineseCaptionsDriveConnect();
    void portList();
    void typedPortIsChosen_data();
    void typedPortIsChosen();
    void typingCompletesNothing_data();
    void typingCompletesNothing();
    void openFailsAfterProbe();
    void deviceLost();

private:
    std::unique_ptr<frmmain> window(const Edition &e = english());
    void click(QPushButton *b) { b->click(); }
    void choose(int index);
    bool lockDirectoryUsable() const;
    QString lockFile(const QString &device) const;
    // recent: written now rather than an hour ago
    void writeLockFile(const QString &device, const QByteArray &content, bool recent = false);
    qint64 startSleeper();
    qint64 deadPid();
    qint64 holdFlock(const QString &device);

    std::vector<std::unique_ptr<QProcess>> m_children;
    QStringList m_lockFiles;
    std::unique_ptr<WorkDir> m_dir;
    std::unique_ptr<Pty> m_pty;
    frmmain *m_window = nullptr;
};

void TestLink::init()
{
    m_dir = std::make_unique<WorkDir>();
    m_dir->writeSettings("3\r\n9600\r\n");
    m_pty = std::make_unique<Pty>();
    for (int n = 1; n <= 9; ++n)
        qputenv(qPrintable(QStringLiteral("CORVANE_COM%1").arg(n)),
                QByteArray("/nonexistent/tty") + QByteArray::number(n));
    qputenv("CORVANE_COM3", m_pty->path().toLocal8Bit());
}

void TestLink::cleanup()
{
    for (const std::unique_ptr<QProcess> &p : m_children) {
        p->closeWriteChannel();
        p->kill();
        p->waitForFinished();
    }
    m_children.clear();
    for (const QString &f : std::as_const(m_lockFiles))
        QFile::remove(f);
    m_lockFiles.clear();
    m_pty.reset();
    m_dir.reset();
    verifyNoTopLevelWidgets();
}

std::unique_ptr<frmmain> TestLink::window(const Edition &e)
{
    auto w = std::make_unique<frmmain>(e);
    m_window = w.get();
    return w;
}

bool TestLink::lockDirectoryUsable() const
{
    const QFileInfo dir(QStringLiteral("/var/lock"));
    return dir.isDir() && dir.isWritable();
}

QString TestLink::lockFile(const QString &device) const
{
    return QStringLiteral("/var/lock/") + uucpLockName(device);
}

void TestLink::writeLockFile(const QString &device, const QByteArray &content, bool recent)
{
    // Our pty's number is ours alone while it lives: a lock already there is stale.
    const QString path = lockFile(device);
    QFile::remove(path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    m_lockFiles << path;
    QCOMPARE(f.write(content), content.size());
    QVERIFY(f.flush());
    if (recent)
        return;
    // Taken an hour ago: QLockFile trusts no file younger than 30 s that it cannot read.
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                          QFileDevice::FileModificationTime));
}

// A live process of the test's own, ended in cleanup.
qint64 TestLink::startSleeper()
{
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral("sleep"), {QStringLiteral("60")});
    if (!p->waitForStarted())
        return 0;
    const qint64 pid = p->processId();
    m_children.push_back(std::move(p));
    return pid;
}

qint64 TestLink::deadPid()
{
    QProcess p;
    p.start(QStringLiteral("true"));
    if (!p.waitForStarted())
        return 0;
    const qint64 pid = p.processId();
    p.waitForFinished();
    return pid;
}

// Another program that holds an flock on the device until cleanup; its PID.
qint64 TestLink::holdFlock(const QString &device)
{
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral("flock"),
             {QStringLiteral("-x"), QStringLiteral("-o"), device, QStringLiteral("sh"),
              QStringLiteral("-c"), QStringLiteral("echo locked; exec cat")});
    if (!p->waitForStarted())
        return 0;
    QProcess *raw = p.get();
    m_children.push_back(std::move(p));
    QByteArray out;
    while (!out.contains("locked") && raw->waitForReadyRead(5000))
        out += raw->readAllStandardOutput();
    return out.contains("locked") ? raw->processId() : 0;
}

void TestLink::choose(int index)
{
    QComboBox *list = m_window->controls().Combo1;
    list->setCurrentIndex(index);
    emit list->activated(index);
}

void TestLink::portDevices_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("env"); // what CORVANE_COMn holds; null: unset
    QTest::addColumn<QString>("device");
    QTest::newRow("COM1 default") << 1 << QByteArray() << "/dev/ttyS0";
    QTest::newRow("COM9 default") << 9 << QByteArray() << "/dev/ttyS8";
    QTest::newRow("COM1 mapped") << 1 << QByteArray("/dev/ttyUSB0") << "/dev/ttyUSB0";
    QTest::newRow("empty mapping") << 4 << QByteArray("") << "/dev/ttyS3";
    QTest::newRow("port 0") << 0 << QByteArray() << "";
    QTest::newRow("port 10") << 10 << QByteArray("/dev/ttyUSB1") << "";
    QTest::newRow("negative") << -1 << QByteArray() << "";
}

void TestLink::portDevices()
{
    QFETCH(int, port);
    QFETCH(QByteArray, env);
    QFETCH(QString, device);
    const QByteArray name = "CORVANE_COM" + QByteArray::number(port);
    if (env.isNull())
        qunsetenv(name);
    else
        qputenv(name, env);
    QCOMPARE(portDevice(port), device);
}

void TestLink::lineSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("9600,N,8,1") << "9600,N,8,1" << true << 9600 << int(Parity::None) << 8 << 1;
    QTest::newRow("115200,E,7,2") << "115200,E,7,2" << true << 115200 << int(Parity::Even) << 7
                                  << 2;
    QTest::newRow("4800,O,5,1") << "4800,O,5,1" << true << 4800 << int(Parity::Odd) << 5 << 1;
    // Blanks around a field, as a settings file may leave after the baud text.
    QTest::newRow("trailing blank baud")
        << "9600 ,N,8,1" << true << 9600 << int(Parity::None) << 8 << 1;
    QTest::newRow("leading blank baud")
        << " 9600,N,8,1" << true << 9600 << int(Parity::None) << 8 << 1;
    QTest::newRow("tabs and blanks everywhere")
        << "\t19200 , E ,7 , 2\t" << true << 19200 << int(Parity::Even) << 7 << 2;
    QTest::newRow("trailing blank stop bits")
        << "4800,O,5,1 " << true << 4800 << int(Parity::Odd) << 5 << 1;
    const char *bad[] = {
        "",           "9600",         "abc,N,8,1",   "0,N,8,1",     "-9600,N,8,1", "9600,n,8,1",
        "9600,X,8,1", "9600,N,9,1",   "9600,N,4,1",  "9600,N,8,3",  "9 600,N,8,1", " ,N,8,1",
        "9600, ,8,1", "9600,N,8 8,1", "9600,N,8,1,", "9600,N,88,1", "+9600,N,8,1"};
    for (const char *b : bad)
        QTest::addRow("bad '%s'", b) << b << false << 0 << 0 << 0 << 0;
}

void TestLink::lineSettings()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    const std::optional<LineSettings> s = parseLineSettings(text);
    QCOMPARE(s.has_value(), ok);
    if (!s)
        return;
    QTEST(int(s->baud), "baud");
    QTEST(int(s->parity), "parity");
    QTEST(int(s->dataBits), "dataBits");
    QTEST(int(s->stopBits), "stopBits");
}

void TestLink::baudTextWithBlanks_data()
{
    QTest::addColumn<QByteArray>("baud");
    QTest::newRow("trailing blank") << QByteArray("9600 ");
    QTest::newRow("leading blank") << QByteArray(" 9600");
    QTest::newRow("blank and tab") << QByteArray(" 4800\t");
}

void TestLink::baudTextWithBlanks()
{
    QFETCH(QByteArray, baud);
    m_dir->writeSettings("3\r\n" + baud + "\r\n");
    auto w = window();
    const Controls &c = w->controls();
    MessageBoxWatcher boxes;
    click(c.Command1);
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(c.Command1->text(), QStringLiteral("Disconnect"));
    QVERIFY(w->line().isOpen());
    QCOMPARE(w->connection().openPort(), 3);
    // The list shows the text as it stands; the line gets the number.
    QCOMPARE(c.Combo2->currentText(), QString::fromLatin1(baud));
    QCOMPARE(w->line().settings().baud, QString::fromLatin1(baud).trimmed().toInt());
}

void TestLink::lockNames_data()
{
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

void TestLink::lockNames()
{
    QFETCH(QString, device);
    QTEST(uucpLockName(device), "name");
}

void TestLink::lockNamesMatchQSerialPort()
{
    if (!lockDirectoryUsable())
        QSKIP("/var/lock is not writable here");
    const QString link = m_dir->path(QStringLiteral("tty"));
    QVERIFY(QFile::link(m_pty->path(), link));
    for (const QString &device : {m_pty->path(), link}) {
        QFile::remove(lockFile(device)); // stale if there: the pty is ours
        QSerialPort port(device);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        QVERIFY2(QFile::exists(lockFile(device)), qPrintable(lockFile(device)));
        port.close();
        QVERIFY(!QFile::exists(lockFile(device)));
    }
}

void TestLink::lockFilePids_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("pid");
    const qint32 binary = 1234;
    const qint32 negative = -7;
    QTest::newRow("ten characters") << QByteArray("      1234\n") << qint64(1234);
    QTest::newRow("ten digits") << QByteArray("2147483647\n") << qint64(2147483647);
    QTest::newRow("no padding") << QByteArray("98765\n") << qint64(98765);
    QTest::newRow("no newline") << QByteArray("   42") << qint64(42);
    QTest::newRow("QLockFile") << QByteArray("4321\nprog\nhost\n") << qint64(4321);
    QTest::newRow("binary") << QByteArray(reinterpret_cast<const char *>(&binary), 4)
                            << qint64(1234);
    QTest::newRow("binary negative")
        << QByteArray(reinterpret_cast<const char *>(&negative), 4) << qint64(0);
    QTest::newRow("four text bytes") << QByteArray("123\n") << qint64(123);
    QTest::newRow("empty") << QByteArray() << qint64(0);
    QTest::newRow("zero") << QByteArray("         0\n") << qint64(0);
    QTest::newRow("negative") << QByteArray("       -12\n") << qint64(0);
    QTest::newRow("words") << QByteArray("locked\n") << qint64(0);
    QTest::newRow("too large") << QByteArray("4294967296\n") << qint64(0);
    QTest::newRow("eleven digits") << QByteArray("12345678901\n") << qint64(0);
    QTest::newRow("digits then text") << QByteArray("12ab\n") << qint64(0);
}

void TestLink::lockFilePids()
{
    QFETCH(QByteArray, content);
    QTEST(lockFilePid(content), "pid");
}

void TestLink::othersLock_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("busy");
    QTest::newRow("UUCP text, live") << "text" << true;
    QTest::newRow("UUCP binary, live") << "binary" << true;
    QTest::newRow("UUCP lock of the link target") << "target" << true;
    QTest::newRow("flock") << "flock" << true;
    QTest::newRow("UUCP text, stale") << "stale text" << false;
    QTest::newRow("UUCP binary, stale") << "stale binary" << false;
    // QLockFile takes a young file it cannot read for a live lock: only the program's own
    // look at the PID removes the binary one.
    QTest::newRow("UUCP text, stale, written seconds ago") << "recent stale text" << false;
    QTest::newRow("UUCP binary, stale, written seconds ago") << "recent stale binary" << false;
    QTest::newRow("UUCP text, our own PID") << "own" << false;
}

void TestLink::othersLock()
{
    QFETCH(QString, holder);
    QFETCH(bool, busy);
    if (!lockDirectoryUsable())
        QSKIP("/var/lock is not writable here");
    QString device = m_pty->path();
    if (holder == QLatin1String("target")) {
        device = m_dir->path(QStringLiteral("tty"));
        QVERIFY(QFile::link(m_pty->path(), device));
        qputenv("CORVANE_COM3", device.toLocal8Bit());
    }
    qint64 pid = 0;
    QByteArray content;
    if (holder == QLatin1String("flock")) {
        pid = holdFlock(m_pty->path());
    } else {
        pid = holder.contains(QLatin1String("stale")) ? deadPid()
              : holder == QLatin1String("own")        ? QCoreApplication::applicationPid()
                                                      : startSleeper();
        const qint32 pid32 = qint32(pid);
        content = holder.endsWith(QLatin1String("binary"))
                      ? QByteArray(reinterpret_cast<const char *>(&pid32), 4)
                      : QByteArray::number(pid).rightJustified(10, ' ') + '\n';
        writeLockFile(m_pty->path(), content, holder.startsWith(QLatin1String("recent")));
    }
    QVERIFY(pid > 0);

    auto w = window();
    const Controls &c = w->controls();
    MessageBoxWatcher boxes;
    click(c.Command1);
    if (busy) {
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
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(c.Command1->text(), QStringLiteral("Disconnect"));
    QVERIFY(w->line().isOpen());
    QVERIFY(!w->line().lastError());
    click(c.Command1);
    QVERIFY(!w->line().isOpen());
    QVERIFY(!QFile::exists(lockFile(m_pty->path())));
}

void TestLink::lockFileThatIsNoLock_data()
{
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
void TestLink::lockFileThatIsNoLock()
{
    QFETCH(QString, kind);
    QFETCH(QString, what);
    QTemporaryDir locks;
    setLockDirectory(locks.path());
    const auto restore = qScopeGuard([] { setLockDirectory({}); });
    const QString lock = locks.filePath(uucpLockName(m_pty->path()));
    const QString other = locks.filePath(QStringLiteral("other"));
    int master = -1, slave = -1;
    char name[128] = {};
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    const auto closeTerminal = qScopeGuard([&] {
        ::close(master);
        ::close(slave);
    });
    QString fifo, tty;
    if (kind == QLatin1String("fifo") || kind == QLatin1String("link to fifo")) {
        fifo = kind == QLatin1String("fifo") ? lock : other;
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    } else if (kind == QLatin1String("link to terminal")) {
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
        QVERIFY(f.resize(qint64(1) << 40));
    }
    if (kind.startsWith(QLatin1String("link")))
        QVERIFY(QFile::link(tty.isEmpty() ? other : tty, lock));

    auto w = window();
    const Controls &c = w->controls();
    MessageBoxWatcher boxes;
    Unblocker unblocker(fifo, master, tty);
    click(c.Command1);
    QVERIFY2(!unblocker.stop(), "Connect waited on what is in the lock's place");
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("A serial port has been opened！")});
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QVERIFY(!w->line().isOpen());
    QVERIFY(w->line().lastError());
    QCOMPARE(frmmain::errorNumber(*w->line().lastError()), 8005);
    QCOMPARE(w->line().lastError()->detail(),
             m_pty->path() + QStringLiteral(": busy: %1 is %2, not a lock file").arg(lock, what));
    QVERIFY(QFileInfo(lock).isSymLink() || QFileInfo::exists(lock)); // left where it is
}

void TestLink::holdsFlockWhileOpen()
{
    if (::geteuid() != 0)
        QSKIP("QSerialPort's TIOCEXCL keeps other users from opening the device at all");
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

void TestLink::openErrorDetail_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("holdHere"); // another QSerialPort of this process has the device
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("detail"); // %1: the device, %2: this process's PID
    QTest::newRow("good") << 3 << false << 0 << "";
    QTest::newRow("missing device") << 5 << false << 8002 << "/nonexistent/tty5: no such device";
    QTest::newRow("held here") << 3 << true << 8005 << "%1: busy, locked by PID %2";
}

void TestLink::openErrorDetail()
{
    QFETCH(int, port);
    QFETCH(bool, holdHere);
    QFETCH(int, error);
    QFETCH(QString, detail);
    QSerialPort other(m_pty->path());
    if (holdHere)
        QVERIFY(other.open(QIODevice::ReadWrite));
    SerialLine comm;
    // A failed open before leaves its detail until the next open.
    QVERIFY(!comm.open(0, {}));
    QCOMPARE(comm.lastError()->detail(), QStringLiteral("COM0: no such port"));
    QCOMPARE(comm.open(port, {}), error == 0);
    QCOMPARE(comm.lastError() ? frmmain::errorNumber(*comm.lastError()) : 0, error);
    QCOMPARE(
        comm.lastError() ? comm.lastError()->detail() : QString(),
        detail.replace(QStringLiteral("%1"), comm.device())
            .replace(QStringLiteral("%2"), QString::number(QCoreApplication::applicationPid())));
}

// Parallel opens of one missing path used to find each other's lock and give
// "Other errors！".
void TestLink::missingDeviceIgnoresLocks()
{
    if (!lockDirectoryUsable())
        QSKIP("/var/lock is not writable here");
    const QString gone = m_dir->path(QStringLiteral("gone"));
    const qint64 pid = startSleeper();
    QVERIFY(pid > 0);
    writeLockFile(gone, QByteArray::number(pid) + "\nother\n" +
                            QSysInfo::machineHostName().toUtf8() + "\n");
    qputenv("CORVANE_COM3", gone.toLocal8Bit());
    auto w = window();
    MessageBoxWatcher boxes;
    click(w->controls().Command1);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("A serial port does not exist！")});
    QCOMPARE(w->line().lastError()->detail(), gone + QStringLiteral(": no such device"));
}

void TestLink::spuriousReadError()
{
    // A second reader of the device, served before the component, takes every byte.
    const int fd =
        ::open(QFile::encodeName(m_pty->path()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    QByteArray stolen;
    auto thief = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(thief.get(), &QSocketNotifier::activated, this, [&] {
        char buf[256];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            stolen.append(buf, int(n));
    });

    SerialLine comm;
    QVERIFY(comm.open(3, {}));
    auto *serial = comm.findChild<QSerialPort *>();
    QVERIFY(serial);
    int errors = 0;
    connect(serial, &QSerialPort::errorOccurred, this, [&](QSerialPort::SerialPortError e) {
        if (e != QSerialPort::NoError)
            ++errors;
    });
    QSignalSpy lost(&comm, &SerialLine::deviceLost);
    QByteArray received;
    connect(&comm, &SerialLine::bytesArrived, this, [&] { received += comm.take(); });

    int sent = 0;
    QTimer writer;
    writer.setInterval(std::chrono::milliseconds(20));
    connect(&writer, &QTimer::timeout, this, [&] {
        m_pty->write("x");
        ++sent;
    });
    writer.start();
    const double before = cpuSeconds();
    QTRY_VERIFY_WITH_TIMEOUT(sent >= 50, 5000);
    const double used = cpuSeconds() - before;
    writer.stop();
    QVERIFY2(used < 0.2, qPrintable(QStringLiteral("%1 s of CPU in a second").arg(used)));
    QTRY_COMPARE(stolen.size() + received.size(), sent);
    QVERIFY2(errors >= 1, "the component never read a byte that was taken");
    QVERIFY2(errors <= sent,
             qPrintable(QStringLiteral("%1 errors for %2 bytes").arg(errors).arg(sent)));
    QVERIFY(comm.isOpen());
    QCOMPARE(lost.count(), 0);

    // With the other reader gone the bytes come through again.
    thief.reset();
    ::close(fd);
    received.clear();
    const QByteArray reply = QByteArray::fromHex("01031004d2009600190000000000000000000000060c");
    m_pty->write(reply);
    QTRY_COMPARE(received, reply);

    // A real loss still closes the port, once.
    m_pty->closeMaster();
    QVERIFY(lost.wait(2000));
    QVERIFY(!comm.isOpen());
    QVERIFY(!lost.wait(200));
    QCOMPARE(lost.count(), 1);
}

void TestLink::openErrorNumbers_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("mayAccess");
    QTest::addColumn<int>("number");
    QTest::newRow("missing") << int(QSerialPort::DeviceNotFoundError) << true << 8002;
    QTest::newRow("locked or busy") << int(QSerialPort::PermissionError) << true << 8005;
    QTest::newRow("refused") << int(QSerialPort::PermissionError) << false << 8010;
    QTest::newRow("open twice") << int(QSerialPort::OpenError) << true << 8005;
    QTest::newRow("unsupported") << int(QSerialPort::UnsupportedOperationError) << true << 8010;
}

void TestLink::openErrorNumbers()
{
    QFETCH(int, error);
    QFETCH(bool, mayAccess);
    QFETCH(int, number);
    QCOMPARE(frmmain::errorNumber(LinkError{
                 SerialLine::openFailure(QSerialPort::SerialPortError(error), mayAccess)}),
             number);
}

void TestLink::componentBytesBothWays()
{
    SerialLine comm;
    QVERIFY(comm.open(3, {}));
    QByteArray received;
    int arrivals = 0;
    connect(&comm, &SerialLine::bytesArrived, this, [&] {
        ++arrivals;
        received += comm.take();
    });

    const QByteArray request = QByteArray::fromHex("010300000008440c");
    QVERIFY(comm.write(request));
    QCOMPARE(m_pty->readBytes(8), request);

    const QByteArray reply = QByteArray::fromHex("01031004d2009600190000000000000000000000060c");
    m_pty->write(reply.left(5));
    QTRY_COMPARE(received, reply.left(5));
    m_pty->write(reply.mid(5, 9));
    QTRY_COMPARE(received, reply.left(14));
    m_pty->write(reply.mid(14));
    QTRY_COMPARE(received, reply);
    QVERIFY(arrivals > 0);
    comm.close();
    QVERIFY(!comm.write(request));
}

void TestLink::componentGathersTricklingReply_data()
{
    QTest::addColumn<int>("expected");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("gatherAfter"); // bytes written before gather(); -1: never
    QTest::addColumn<int>("mostEvents");
    const QByteArray reply = QByteArray::fromHex("01031004d2009600190000000000000000000000060c");
    QTest::newRow("the reply awaited") << 21 << reply << -1 << 4;
    QTest::newRow("a shorter one") << 21 << QByteArray::fromHex("018302c0f1") << -1 << 3;
    QTest::newRow("two bytes only") << 21 << QByteArray::fromHex("0183") << -1 << 2;
    QTest::newRow("cut off by the check") << 21 << reply.left(8) << 3 << 7;
    QTest::newRow("none awaited") << 0 << reply.left(6) << -1 << 6;
}

// A reply that comes a byte at a time is handed over in a few events, whole, soon after its
// last byte; what the check gathers early comes at once, and so does what comes after it.
void TestLink::componentGathersTricklingReply()
{
    QFETCH(int, expected);
    QFETCH(QByteArray, bytes);
    QFETCH(int, gatherAfter);
    QFETCH(int, mostEvents);
    SerialLine comm;
    QVERIFY(comm.open(3, {}));
    QByteArray received;
    int events = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 lastEvent = -1;
    connect(&comm, &SerialLine::bytesArrived, this, [&] {
        ++events;
        received += comm.take();
        lastEvent = clock.elapsed();
    });
    comm.expectReply(expected);

    qint64 lastWrite = -1;
    for (int i = 0; i < bytes.size(); ++i) {
        if (i == gatherAfter) {
            QTRY_COMPARE(comm.holding(), true);
            QVERIFY(received.size() < i);
            comm.gather();
            QCOMPARE(received, bytes.left(i));
        }
        m_pty->write(bytes.mid(i, 1));
        lastWrite = clock.elapsed();
        QTest::qWait(1); // about a byte's time at 9600 baud
    }
    QTRY_COMPARE(received, bytes);
    QVERIFY2(events <= mostEvents, qPrintable(QString::number(events)));
    QVERIFY(lastEvent >= lastWrite);
    QVERIFY2(lastEvent - lastWrite < 40, qPrintable(QString::number(lastEvent - lastWrite)));
    QVERIFY(!comm.holding());
}

void TestLink::componentLosesDevice()
{
    SerialLine comm;
    QVERIFY(comm.open(3, {}));
    QSignalSpy lost(&comm, &SerialLine::deviceLost);
    m_pty->closeMaster();
    QVERIFY(lost.wait(2000));
    QVERIFY(!comm.isOpen());
    const double before = cpuSeconds();
    QTest::qWait(1000);
    const double used = cpuSeconds() - before;
    QVERIFY2(used < 0.2, qPrintable(QStringLiteral("%1 s of CPU in a second").arg(used)));
    QCOMPARE(lost.count(), 1);
}

void TestLink::probe_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("holdElsewhere");
    QTest::addColumn<QString>("message"); // empty: connects
    QTest::newRow("good") << 3 << false << "";
    QTest::newRow("missing device") << 5 << false << "A serial port does not exist！";
    QTest::newRow("no entry") << 0 << false << "A serial port does not exist！";
    QTest::newRow("held by another open") << 3 << true << "A serial port has been opened！";
}

void TestLink::probe()
{
    QFETCH(int, port);
    QFETCH(bool, holdElsewhere);
    QFETCH(QString, message);
    QSerialPort other(m_pty->path());
    if (holdElsewhere)
        QVERIFY(other.open(QIODevice::ReadWrite));
    auto w = window();
    const Controls &c = w->controls();
    c.Combo1->setCurrentIndex(port - 1);
    MessageBoxWatcher boxes;
    click(c.Command1);
    if (message.isEmpty()) {
        QVERIFY(boxes.seen().isEmpty());
        QCOMPARE(c.Command1->text(), QStringLiteral("Disconnect"));
        QCOMPARE(c.Shape1->fillColor(), QColor(0, 255, 0));
        QCOMPARE(w->connection().openPort(), port);
        QVERIFY(w->line().isOpen());
        click(c.Command1);
        QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
        QVERIFY(!w->line().isOpen());
        return;
    }
    QCOMPARE(boxes.texts(), QStringList{message});
    QCOMPARE(boxes.seen().first().title, QStringLiteral("Corvane"));
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QCOMPARE(c.Shape1->fillColor(), QColor(0, 0, 0));
    QCOMPARE(w->connection().openPort(), 0);
    QVERIFY(!w->line().isOpen());
}

void TestLink::connectHandsOverSettings()
{
    m_dir->writeSettings("3\r\n4800\r\n");
    auto w = window();
    click(w->controls().Command1);
    const LineSettings s = w->line().settings();
    QCOMPARE(s.baud, 4800);
    QCOMPARE(s.parity, Parity::None);
    QCOMPARE(s.dataBits, 8);
    QCOMPARE(s.stopBits, StopBits::One);
    // As the port takes them.
    const auto *serial = w->line().findChild<QSerialPort *>();
    QVERIFY(serial);
    QCOMPARE(serial->baudRate(), 4800);
    QCOMPARE(serial->parity(), QSerialPort::NoParity);
    QCOMPARE(serial->dataBits(), QSerialPort::Data8);
    QCOMPARE(serial->stopBits(), QSerialPort::OneStop);
    QVERIFY(w->line().isOpen());
    QCOMPARE(w->line().device(), m_pty->path());
    QCOMPARE(w->controls().Combo1->itemData(2, Qt::ToolTipRole).toString(),
             QStringLiteral("Device: ") + m_pty->path());
}

void TestLink::chineseCaptionsDriveConnect()
{
    auto w = window(chinese());
    const Controls &c = w->controls();
    click(c.Command1);
    QCOMPARE(c.Command1->text(), QStringLiteral("关闭串口"));
    QCOMPARE(w->line().settings().baud, 9600);
    click(c.Command1);
    QCOMPARE(c.Command1->text(), QStringLiteral("打开串口"));
    QVERIFY(!w->line().isOpen());

    c.Combo1->setCurrentIndex(5);
    MessageBoxWatcher boxes;
    click(c.Command1);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("串口不存在！")});
}

void TestLink::portList()
{
    auto w = window();
    const Controls &c = w->controls();
    click(c.Command1);
    QVERIFY(w->line().isOpen());

    choose(2); // the same entry again
    QCOMPARE(c.Command1->text(), QStringLiteral("Disconnect"));
    QVERIFY(w->line().isOpen());
    QCOMPARE(w->connection().chosenPort(), 3);

    choose(6); // another one disconnects
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QCOMPARE(c.Shape1->fillColor(), QColor(0, 0, 0));
    QVERIFY(!w->line().isOpen());
    QCOMPARE(w->connection().openPort(), 0);
    QCOMPARE(w->connection().chosenPort(), 7);

    choose(1); // while not connected only recorded
    QCOMPARE(w->connection().chosenPort(), 2);
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));

    // Connecting again probes from the start.
    choose(2);
    click(c.Command1);
    QVERIFY(w->line().isOpen());
}

void TestLink::typedPortIsChosen_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("typed");
    QTest::newRow("enter") << "enter"
                           << "COM3";
    QTest::newRow("focus leaves") << "focus leaves"
                                  << "COM3";
    QTest::newRow("connect") << "connect"
                             << "COM3";
    for (const char *how : {"enter", "focus leaves", "connect"}) {
        for (const char *typed : {"com3", " COM3 ", "3", "Com 3"})
            QTest::addRow("%s, '%s'", how, typed) << how << typed;
    }
}

void TestLink::typedPortIsChosen()
{
    QFETCH(QString, how);
    QFETCH(QString, typed);
    m_dir->writeSettings("1\r\n9600\r\n");
    {
        auto w = window();
        const Controls &c = w->controls();
        QCOMPARE(c.Combo1->currentIndex(), 0);
        MessageBoxWatcher boxes;
        c.Combo1->lineEdit()->selectAll();
        QTest::keyClicks(c.Combo1->lineEdit(), typed);
        QCOMPARE(c.Combo1->currentText(), typed);
        if (how == QLatin1String("enter")) {
            QTest::keyClick(c.Combo1->lineEdit(), Qt::Key_Return);
        } else if (how == QLatin1String("focus leaves")) {
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(c.Combo1, &out);
        }
        if (how != QLatin1String("connect")) {
            QCOMPARE(c.Combo1->currentIndex(), 2);
            QCOMPARE(w->connection().chosenPort(), 3);
        }
        click(c.Command1);
        QCOMPARE(boxes.texts(), QStringList());
        QVERIFY(w->line().isOpen());
        QCOMPARE(w->line().device(), m_pty->path());
        QCOMPARE(c.Combo1->currentIndex(), 2);
        w->close();
    }
    QCOMPARE(m_dir->readSettings(), QByteArray("3\r\n9600\r\n"));
}

// No entry is completed into what is typed ("c" used to show "cOM1").
void TestLink::typingCompletesNothing_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("typed");
    QTest::newRow("port, c") << "Combo1"
                             << "c";
    QTest::newRow("port, COM") << "Combo1"
                               << "COM";
    QTest::newRow("port, 3") << "Combo1"
                             << "3";
    QTest::newRow("new address, 2") << "Combo_Addr(0)"
                                    << "2";
    QTest::newRow("acquisition address, 25") << "Combo_Addr(2)"
                                             << "25";
}

void TestLink::typingCompletesNothing()
{
    QFETCH(QString, list);
    QFETCH(QString, typed);
    auto w = window();
    auto *combo = w->findChild<QComboBox *>(list);
    QVERIFY(combo);
    // A completer completes only in the field that has the focus.
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    combo->setFocus();
    QTRY_VERIFY(combo->lineEdit()->hasFocus());
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), typed);
    QCOMPARE(combo->currentText(), typed);
    QCOMPARE(combo->lineEdit()->selectedText(), QString());
}

void TestLink::openFailsAfterProbe()
{
    m_dir->writeSettings("3\r\nfast\r\n");
    auto w = window();
    const Controls &c = w->controls();
    MessageBoxWatcher boxes;
    click(c.Command1);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Other errors！")});
    QCOMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QCOMPARE(c.Shape1->fillColor(), QColor(0, 0, 0));
    QCOMPARE(w->connection().openPort(), 0);
    QVERIFY(!w->line().isOpen());
}

void TestLink::deviceLost()
{
    auto w = window();
    const Controls &c = w->controls();
    QSignalSpy lost(&w->line(), &SerialLine::deviceLost);
    click(c.Command1);
    QVERIFY(w->line().isOpen());
    m_pty->closeMaster();
    QTRY_COMPARE(c.Command1->text(), QStringLiteral("Connect"));
    QCOMPARE(c.Shape1->fillColor(), QColor(0, 0, 0));
    QCOMPARE(w->connection().openPort(), 0);
    QVERIFY(!w->line().isOpen());

    const double before = cpuSeconds();
    QTest::qWait(1000);
    const double used = cpuSeconds() - before;
    QVERIFY2(used < 0.2, qPrintable(QStringLiteral("%1 s of CPU in a second").arg(used)));
    QCOMPARE(lost.count(), 1);
}

QTEST_MAIN(TestLink)
#include "tst_link.moc"
