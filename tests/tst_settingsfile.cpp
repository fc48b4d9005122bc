// The settings file com.txt: read at start-up, written at closing, and what the window shows of it.
#include "app/frmmain.h"
#include "app/signals.h"
#include "helpers.h"
#include "link/safefile.h"
#include "link/settingsfile.h"
#include "ptyfixture.h"

#include <QProcess>
#include <QtTest>
#include <csignal>
#include <grp.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace corvane;

namespace {

// These tests run the main window against a com.txt in a folder of their own and check both
// directions: the bytes on disk become combo box texts and a port index, and closing the window
// turns these back into bytes. Most work on a frmmain inside the test process. Where signals,
// another user or a blocked start matter, Program starts the built executable, and the test waits
// for its signal handlers before going on. FileSizeLimit and the replaceable sync calls make write
// failures and the order of disk operations visible. The usual sequence is to prepare the folder,
// construct the window, optionally choose a port, close, and compare the file.
constexpr uid_t kOtherUser = 65534; // nobody

// Decides whether cases that give files away with chown or lchown can run, and whether Program
// must switch to another user for folder permissions to have an effect.
bool isRoot()
{
    return ::geteuid() == 0;
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// A field of /proc/PID/status.
QByteArray procStatus(qint64 pid, const QByteArray &field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines)
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed();
    return {};
}

// The program installs its handlers for the end signals once its window is up.
bool catchesEndSignals(qint64 pid)
{
    const quint64 caught = procStatus(pid, "SigCgt").toULongLong(nullptr, 16);
    // Signal n is bit n - 1 of the mask: SIGTERM (15) gives 0x4000, SIGINT (2) gives 0x2 and
    // SIGHUP (1) gives 0x1, so 0x4003 must be present in full. Other caught signals do not matter.
    const quint64 wanted =
        (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1)) | (1ull << (SIGINT - 1));
    return (caught & wanted) == wanted;
}

// The built English program, started in a folder.
class Program
{
public:
    // Starts the program at once but does not wait for it, so callers poll windowUp() before they
    // send anything. A failed copy only warns here; the start then fails and windowUp() stays
    // false until the caller's timeout.
    explicit Program(const QString &dir, bool asOtherUser = false)
    {
        QString program = QStringLiteral(CORVANE_PROGRAM_E);
        if (asOtherUser) {
            // The build folder may be closed to other users: they run a copy.
            const QString copy = m_binDir.filePath(QStringLiteral("ormel_e"));
            if (!QFile::copy(program, copy) ||
                ::chmod(QFile::encodeName(m_binDir.path()).constData(), 0755) != 0 ||
                ::chmod(QFile::encodeName(copy).constData(), 0755) != 0)
                qWarning("cannot make a copy of the program for another user");
            program = copy;
        }
        m_process.setProgram(program);
        m_process.setWorkingDirectory(dir);
        // Error output joins standard output, so output() can show both when a test fails.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        if (asOtherUser)
            m_process.setChildProcessModifier([] {
                // This runs in the child between fork and exec. The user id has to go last,
                // because once root is given up the process may no longer change its groups. On
                // failure _exit ends the child without running the exit handlers it inherited from
                // the test process, and the program is not started with the wrong rights.
                if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 ||
                    ::setuid(kOtherUser) != 0)
                    ::_exit(127);
            });
        m_process.start();
    }
    // A test macro that fails returns early from the test, possibly with the program still
    // running. Killing it and waiting here keeps it from outliving its working folder.
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    qint64 pid() const { return m_process.processId(); }
    // The state is checked first because processId() is 0 when nothing runs, and there is then no
    // status to look up.
    bool windowUp() const
    {
        return m_process.state() == QProcess::Running && catchesEndSignals(pid());
    }
    // Call this only while the process runs, as after windowUp() has returned true: with a pid of
    // 0, kill would address the whole process group of the test.
    bool signal(int sig) { return ::kill(pid_t(pid()), sig) == 0; }
    // An end by the signal's default action counts as a crash exit, so this holds only if the
    // program caught the signal and left with code 0 within 20 seconds.
    bool finishedNormally()
    {
        return m_process.waitForFinished(20000) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }
    QByteArray output() { return m_process.readAll(); }

private:
    // Declared before the process and so destroyed after it: the copy of the program stays in
    // place until the process is gone.
    QTemporaryDir m_binDir;
    QProcess m_process;
};

// Lets the calls within one scope write files of at most `limit` bytes.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        struct sigaction ignore {
        };
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write fails with an error that the code under test can handle.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_oldAction);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Only the soft limit goes down. The hard limit keeps its value, since an unprivileged
        // process could not raise it again in the destructor.
        rlimit lower = m_old;
        lower.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::sigaction(SIGXFSZ, &m_oldAction, nullptr);
    }

private:
    rlimit m_old{};
    struct sigaction m_oldAction {
    };
};

} // namespace

// QtTest runs the private slots in the order declared and calls a slot with the suffix _data
// first, to fill the rows for its namesake. Tests that need files make their own WorkDir, so they
// do not depend on what an earlier test left.
class TestSettingsFile : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this by its name after each test function and each row of data. The windows
    // therefore live on the stack or in a unique_ptr, so that they are gone by then, even after a
    // failed check.
    void cleanup() { verifyNoTopLevelWidgets(); }
    void load_data();
    void load();
    void fixedStartTexts_data();
    void fixedStartTexts();
    void writeBack_data();
    void writeBack();
    void baudBytesFollowTheText_data();
    void baudBytesFollowTheText();
    void missingFileIsNeverCreated();
    void unreadableFileIsLeftAlone();
    void sparseLongLine1();
    void specialFileCountsAsMissing_data();
    void specialFileCountsAsMissing();
    void links_data();
    void links();
    void syncedBeforeRename();
    void failedWriteKeepsFile_data();
    void failedWriteKeepsFile();
    void keepsModeAndOwner_data();
    void keepsModeAndOwner();
    void endSignalsCloseTheWindow_data();
    void endSignalsCloseTheWindow();
    void fifoDoesNotHoldUpStartUp();
    void folderNotWritableFileWrittenInPlace();
    void quitClosesTheWindowOnce();
};

void TestSettingsFile::load_data()
{
    // QByteArray("") is empty but not null and so stands for an existing file of no bytes.
    QTest::addColumn<QByteArray>("contents"); // a null array: no file at all
    QTest::addColumn<QString>("portText");
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<QString>("baud");

    QTest::newRow("COM5 4800") << QByteArray("5\r\n4800\r\n") << "COM5" << 4 << "4800";
    // The port text shows what the file said even when no entry fits. An index of -1 goes with
    // chosenPort() 0, so 0 in the file and no selection mean the same.
    QTest::newRow("0 selects none") << QByteArray("0\r\n9600\r\n") << "COM0" << -1 << "9600";
    QTest::newRow("LF line ends") << QByteArray("3\n115200\n") << "COM3" << 2 << "115200";
    QTest::newRow("CR line ends") << QByteArray("3\r115200\r") << "COM3" << 2 << "115200";
    QTest::newRow("CR, no final line end") << QByteArray("4\r4800") << "COM4" << 3 << "4800";
    QTest::newRow("CR LF is one line end")
        << QByteArray("6\r\n4800\r\n7\r\n") << "COM6" << 5 << "4800";
    QTest::newRow("LF then CR are two") << QByteArray("6\n\r4800\r\n") << "COM6" << 5 << "";
    QTest::newRow("no final line end") << QByteArray("9\r\n4800") << "COM9" << 8 << "4800";
    QTest::newRow("unknown baud kept") << QByteArray("2\r\n19200\r\n") << "COM2" << 1 << "19200";
    QTest::newRow("third line ignored")
        << QByteArray("4\r\n9600\r\n7\r\n") << "COM4" << 3 << "9600";
    QTest::newRow("blanks and tail") << QByteArray(" 6abc\r\n4800\r\n") << "COM6" << 5 << "4800";
    // The entry at n - 1, rounded half to even.
    QTest::newRow("0.5 selects COM1") << QByteArray("0.5\r\n9600\r\n") << "COM1" << 0 << "9600";
    // Subtracting 1 comes before rounding, and ties go to the even index: 1.5 gives 0.5 and index
    // 0, 2.5 gives 1.5 and index 2, 3.5 gives 2.5 and index 2. Rounding the port number itself
    // would give other ports, for example 2 for 1.5.
    QTest::newRow("1.5 selects COM1") << QByteArray("1.5\r\n9600\r\n") << "COM1" << 0 << "9600";
    QTest::newRow("2.5 selects COM3") << QByteArray("2.5\r\n9600\r\n") << "COM3" << 2 << "9600";
    QTest::newRow("3.5 selects COM3") << QByteArray("3.5\r\n9600\r\n") << "COM3" << 2 << "9600";
    QTest::newRow("4.5 selects COM5") << QByteArray("4.5\r\n9600\r\n") << "COM5" << 4 << "9600";
    // 8.5 rounds to the even index 8, the last entry. 9.6 gives 8.6, which rounds to 9 and is past
    // the end, so 9.5 is accepted while 9.6 is not.
    QTest::newRow("9.5 selects COM9") << QByteArray("9.5\r\n9600\r\n") << "COM9" << 8 << "9600";
    QTest::newRow("2.6 selects COM3") << QByteArray("2.6\r\n9600\r\n") << "COM3" << 2 << "9600";
    // 0.4 - 1 is -0.6 and rounds to -1, while 0.5 - 1 is -0.5 and rounds to 0. The lowest number
    // that selects an entry is therefore 0.5.
    QTest::newRow("0.4 selects none") << QByteArray("0.4\r\n9600\r\n") << "COM0.4" << -1 << "9600";
    QTest::newRow("9.6 is above 9") << QByteArray("9.6\r\n9600\r\n") << "COM9.6" << -1 << "9600";
    QTest::newRow("-0.5 selects none")
        << QByteArray("-0.5\r\n9600\r\n") << "COM-0.5" << -1 << "9600";
    QTest::newRow("above 9") << QByteArray("12\r\n9600\r\n") << "COM12" << -1 << "9600";
    QTest::newRow("negative") << QByteArray("-1\r\n9600\r\n") << "COM-1" << -1 << "9600";
    QTest::newRow("no number") << QByteArray("x\r\n9600\r\n") << "COMx" << -1 << "9600";
    QTest::newRow("plus sign") << QByteArray("+3\r\n9600\r\n") << "COM3" << 2 << "9600";
    QTest::newRow("leading zero") << QByteArray("03\r\n9600\r\n") << "COM3" << 2 << "9600";
    QTest::newRow("blank after") << QByteArray("3 \r\n9600\r\n") << "COM3" << 2 << "9600";
    QTest::newRow("letters after") << QByteArray("3x\r\n9600\r\n") << "COM3" << 2 << "9600";
    QTest::newRow("tab before") << QByteArray("\t3\r\n9600\r\n") << "COM3" << 2 << "9600";
    // Reading the number stops at the first character that cannot continue it, and an exponent is
    // not part of it: 1e2 is 1 followed by a tail, not 100.
    QTest::newRow("exponent ignored") << QByteArray("1e2\r\n9600\r\n") << "COM1" << 0 << "9600";
    QTest::newRow("point and no digit after")
        << QByteArray("3.\r\n9600\r\n") << "COM3" << 2 << "9600";
    QTest::newRow("point first") << QByteArray(".5\r\n9600\r\n") << "COM1" << 0 << "9600";
    QTest::newRow("sign alone") << QByteArray("+\r\n9600\r\n") << "COM+" << -1 << "9600";
    // Only ordinary blanks and tabs are skipped in these rows. A no-break space is text, so no
    // number is found and the whole line appears after COM. The literal is split because the
    // hexadecimal escape would otherwise take in the 3.
    QTest::newRow("no-break space before") << QByteArray("\xC2\xA0"
                                                         "3\r\n9600\r\n")
                                           << QString::fromUtf8("COM\xC2\xA0"
                                                                "3")
                                           << -1 << "9600";
    QTest::newRow("two signs") << QByteArray("+-3\r\n9600\r\n") << "COM+-3" << -1 << "9600";
    QTest::newRow("sign after blanks")
        << QByteArray("  -0.4\r\n9600\r\n") << "COM  -0.4" << -1 << "9600";
    QTest::newRow("empty line 1") << QByteArray("\r\n4800\r\n") << "COM" << -1 << "4800";
    // The number does not fit in 32 bits. It must count as above 9 and not wrap round to some
    // valid port.
    QTest::newRow("huge number") << QByteArray("99999999999\r\n9600\r\n") << "COM99999999999" << -1
                                 << "9600";
    QTest::newRow("line 2 missing") << QByteArray("7\r\n") << "COM7" << 6 << "9600";
    QTest::newRow("empty file") << QByteArray("") << "COM1" << 0 << "9600";
    QTest::newRow("missing file") << QByteArray() << "COM1" << 0 << "9600";
    QTest::newRow("line 1 over 1 KiB")
        << (QByteArray("8") + QByteArray(1500, 'x') + "\r\n4800\r\n") << "COM8" << 7 << "4800";
    QTest::newRow("line 1 of 200000 bytes")
        << (QByteArray("8") + QByteArray(200000, 'x') + "\r\n4800\r\n") << "COM8" << 7 << "4800";
    QTest::newRow("line 1 of 5 MiB, CR")
        << (QByteArray("2") + QByteArray(5 << 20, ' ') + "\r115200\r") << "COM2" << 1 << "115200";
    QTest::newRow("long line cut")
        << (QByteArray("8") + QByteArray(400, '7') + "\r\n4800\r\n")
        << (QStringLiteral("COM8") + QString(255, QLatin1Char('7'))) << -1 << "4800";
    QTest::newRow("line 2 of 300 bytes whole")
        << (QByteArray("3\r\n") + QByteArray(300, '9') + "\r\n") << "COM3" << 2
        << QString(300, QLatin1Char('9'));
    QTest::newRow("long line 2 cut") << (QByteArray("3\r\n") + QByteArray(70000, '9') + "\r\n")
                                     << "COM3" << 2 << QString(kMaxLine2, QLatin1Char('9'));
}

void TestSettingsFile::load()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, portText);
    QFETCH(int, portIndex);
    QFETCH(QString, baud);

    WorkDir dir;
    if (!contents.isNull())
        dir.writeSettings(contents);
    // Both editions read the same file and must agree, since the expected texts do not depend on
    // the language. The first window is destroyed without being closed before the second one is
    // built.
    for (const Edition *edition : {&english(), &chinese()}) {
        frmmain w(*edition);
        const Controls &c = w.controls();
        QCOMPARE(c.Combo1->currentText(), portText);
        QCOMPARE(c.Combo1->currentIndex(), portIndex);
        // Ports count from 1 and list entries from 0, so entry 4 is port 5 and no selection, -1,
        // is port 0.
        QCOMPARE(w.connection().chosenPort(), portIndex + 1);
        QCOMPARE(c.Combo2->currentText(), baud);
    }
}

void TestSettingsFile::fixedStartTexts_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<QString>("parity");
    // The row holds only the address of the edition, which is used after this function has
    // returned, so english() must give a reference to an object that lives on.
    QTest::newRow("english") << &english() << "None";
    QTest::newRow("chinese") << &chinese() << "无校验";
}

void TestSettingsFile::fixedStartTexts()
{
    QFETCH(const Edition *, edition);
    QFETCH(QString, parity);
    WorkDir dir;
    dir.writeSettings("5\r\n4800\r\n");
    frmmain w(*edition);
    const Controls &c = w.controls();
    QCOMPARE(c.Combo3->currentText(), parity);
    QCOMPARE(c.Combo4->currentText(), QStringLiteral("8"));
    QCOMPARE(c.Combo5->currentText(), QStringLiteral("1"));
    // Entry i holds the address i + 1, which makes entry 253 the last address, 254.
    for (int element : {0, 2}) {
        QComboBox *list = c.Combo_Addr[element];
        QCOMPARE(list->count(), 254);
        QCOMPARE(list->itemText(0), QStringLiteral("1"));
        QCOMPARE(list->itemText(253), QStringLiteral("254"));
        QCOMPARE(list->currentText(), QStringLiteral("1"));
    }
    // Loading COM5 only preselects it: no port is opened until something asks for it.
    QCOMPARE(w.connection().openPort(), 0);
    QVERIFY(!w.line().isOpen());
}

void TestSettingsFile::writeBack_data()
{
    QTest::addColumn<QByteArray>("before");
    // -1 is taken as a choice here, as it clears the selection, so leaving the entry alone needs a
    // value of its own.
    QTest::addColumn<int>("choose"); // entry chosen before closing; -2: leave as loaded
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("COM3 9600") << QByteArray("3\r\n9600\r\n") << -2
                               << QByteArray("\x33\x0D\x0A\x39\x36\x30\x30\x0D\x0A");
    QTest::newRow("COM9 115200") << QByteArray("1\r\n115200\r\n") << 8
                                 << QByteArray("9\r\n115200\r\n");
    QTest::newRow("none selected")
        << QByteArray("5\r\n4800\r\n") << -1 << QByteArray("0\r\n4800\r\n");
    QTest::newRow("LF and extra lines")
        << QByteArray("2\n19200\nmore\n") << -2 << QByteArray("2\r\n19200\r\n");
    QTest::newRow("CR line ends") << QByteArray("6\r4800\r") << -2 << QByteArray("6\r\n4800\r\n");
    QTest::newRow("empty file") << QByteArray("") << -2 << QByteArray("1\r\n9600\r\n");
    QTest::newRow("out of range") << QByteArray("12\r\n9600\r\n") << -2
                                  << QByteArray("0\r\n9600\r\n");
    QTest::newRow("2.5 is COM3") << QByteArray("2.5\r\n4800\r\n") << -2
                                 << QByteArray("3\r\n4800\r\n");
    QTest::newRow("long line 1 keeps the baud")
        << (QByteArray("4") + QByteArray(3000, 'x') + "\r\n4800\r\n") << -2
        << QByteArray("4\r\n4800\r\n");
    // The byte E9 followed by 0 is not valid UTF-8. It must come back as the same byte and not as
    // the encoding of whatever character was shown for it.
    QTest::newRow("ANSI byte in the baud") << QByteArray("5\r\n96\xE9"
                                                         "00\r\n")
                                           << -2
                                           << QByteArray("5\r\n96\xE9"
                                                         "00\r\n");
    // The limit falls between the two bytes of é, so only C3 is kept. This lone byte is written
    // back as it was read, which shows that the cut counts bytes and that the result is not
    // encoded anew from the text.
    QTest::newRow("cut UTF-8 sequence")
        << (QByteArray("5\r\n") + QByteArray(kMaxLine2 - 1, '1') + "\xC3\xA9\r\n") << 1
        << (QByteArray("2\r\n") + QByteArray(kMaxLine2 - 1, '1') + "\xC3\r\n");
    QTest::newRow("line 2 of 300 bytes written back whole")
        << (QByteArray("5\r\n") + QByteArray(300, '1') + "\r\n") << 1
        << (QByteArray("2\r\n") + QByteArray(300, '1') + "\r\n");
    QTest::newRow("line 2 of 40000 bytes written back whole")
        << (QByteArray("5\r\n") + QByteArray(40000, '1') + "\r\n") << -2
        << (QByteArray("5\r\n") + QByteArray(40000, '1') + "\r\n");
    QTest::newRow("UTF-8 baud") << QByteArray("7\r\n9600 é\r\n") << -2
                                << QByteArray("7\r\n9600 é\r\n");
    // What could not be read as text is not replaced by what the program made of it.
    const QByteArray utf16("3\0\r\0\n\0"
                           "9\0"
                           "6\0"
                           "0\0"
                           "0\0\r\0\n\0",
                           18);
    // Here even a chosen port must not reach the file: whole files in an encoding that was not
    // understood stay byte for byte. The array gets an explicit length because a constructor from
    // a plain string would stop at the first NUL, and its literal is split so that no octal escape
    // takes in the digit after it.
    QTest::newRow("UTF-16 with a mark")
        << QByteArray("\xFF\xFE") + utf16 << -2 << QByteArray("\xFF\xFE") + utf16;
    QTest::newRow("UTF-16 with a mark, COM9 chosen")
        << QByteArray("\xFF\xFE") + utf16 << 8 << QByteArray("\xFF\xFE") + utf16;
    QTest::newRow("UTF-16 without a mark") << utf16 << 8 << utf16;
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF"
                                              "3\r\n9600\r\n")
                                << 8
                                << QByteArray("\xEF\xBB\xBF"
                                              "3\r\n9600\r\n");
    QTest::newRow("NUL in line 1")
        << QByteArray("3\0x\r\n9600\r\n", 10) << 8 << QByteArray("3\0x\r\n9600\r\n", 10);
    // A tab does not make the file unreadable as text, so it is rewritten in the normal form, with
    // the tab gone.
    QTest::newRow("tab in line 1 is text")
        << QByteArray("\t3\r\n9600\r\n") << -2 << QByteArray("3\r\n9600\r\n");
}

void TestSettingsFile::writeBack()
{
    QFETCH(QByteArray, before);
    QFETCH(int, choose);
    QFETCH(QByteArray, after);

    WorkDir dir;
    dir.writeSettings(before);
    auto w = std::make_unique<frmmain>(english());
    if (choose != -2)
        w->controls().Combo1->setCurrentIndex(choose);
    w->show();
    // The file is compared while the window object still exists, so it is the closing that must
    // have written it, not the destructor.
    QVERIFY(w->close());
    QCOMPARE(dir.readSettings(), after);
}

void TestSettingsFile::baudBytesFollowTheText_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("read"); // a null array: line 2 missing
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("as read") << "4800" << QByteArray("4800") << QByteArray("4800");
    // The stored bytes win as long as the shown text is what they decode to. With UTF-8 as the
    // local encoding, E9 decodes to a replacement character, and encoding that again would give
    // three other bytes.
    QTest::newRow("not UTF-8, kept")
        << QString::fromLocal8Bit("\xE9") << QByteArray("\xE9") << QByteArray("\xE9");
    // Once the text differs from what was read, the stored bytes no longer count and the shown
    // text is encoded.
    QTest::newRow("not UTF-8, text changed")
        << "9600" << QByteArray("96\xE9") << QByteArray("9600");
    QTest::newRow("text changed") << "19200" << QByteArray("4800") << QByteArray("19200");
    QTest::newRow("nothing read") << "9600" << QByteArray() << QByteArray("9600");
    QTest::newRow("empty line read") << "" << QByteArray("") << QByteArray("");
}

void TestSettingsFile::baudBytesFollowTheText()
{
    QFETCH(QString, shown);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, written);
    const std::optional<QByteArray> stored =
        read.isNull() ? std::nullopt : std::optional<QByteArray>(read);
    QCOMPARE(baudBytes(shown, stored), written);
}

void TestSettingsFile::missingFileIsNeverCreated()
{
    WorkDir dir;
    {
        frmmain w(chinese());
        w.show();
        w.close();
    }
    // Checking the whole folder as well catches a temporary file left behind under another name.
    QVERIFY(!QFile::exists(dir.path()));
    QCOMPARE(QDir(dir.path(QString()))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList());
}

void TestSettingsFile::unreadableFileIsLeftAlone()
{
    // A folder in the file's place can be neither read nor written, even by root.
    WorkDir dir;
    QVERIFY(QDir(dir.path(QString())).mkdir(QStringLiteral("com.txt")));
    frmmain w(english());
    QCOMPARE(w.controls().Combo1->currentText(), QStringLiteral("COM1"));
    w.show();
    QVERIFY(w.close());
    // Closing has to succeed although nothing could be saved, and the folder must not have been
    // replaced by a file.
    QVERIFY(QFileInfo(dir.path()).isDir());
}

void TestSettingsFile::sparseLongLine1()
{
    // Terabytes of line 1 that are a hole in the file: skipped, not read.
    constexpr off_t kHole = off_t(4) << 40;
    WorkDir dir;
    dir.writeSettings("5");
    const QByteArray tail("\r\n4800\r\n");
    const int fd = ::open(native(dir.path()).constData(), O_WRONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const ssize_t n = ::pwrite(fd, tail.constData(), size_t(tail.size()), kHole);
    ::close(fd);
    // The count is checked only after the descriptor is closed, so that a failure does not leak
    // it. The write also fails on a file system that does not allow files of this size.
    QCOMPARE(n, ssize_t(tail.size()));
    frmmain w(english());
    QCOMPARE(w.controls().Combo1->currentIndex(), 4);
    QCOMPARE(w.controls().Combo2->currentText(), QStringLiteral("4800"));
}

void TestSettingsFile::specialFileCountsAsMissing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("link to a FIFO") << "fifo" << true;
    QTest::newRow("link to a terminal") << "terminal" << true;
    QTest::newRow("link to a folder") << "folder" << true;
}

void TestSettingsFile::specialFileCountsAsMissing()
{
    QFETCH(QString, kind);
    QFETCH(bool, throughLink);
    const QByteArray data("5\r\n4800\r\n");

    WorkDir dir;
    // Without a link the special file takes the name com.txt itself; with one it lies beside it
    // and com.txt points to it.
    const QString target = throughLink ? dir.path(QStringLiteral("elsewhere")) : dir.path();
    Pty pty;
    int fifo = -1;
    if (kind == QLatin1String("fifo")) {
        // The test holds the other end, with a file's worth waiting in it.
        QCOMPARE(::mkfifo(native(target).constData(), 0600), 0);
        // On Linux, opening a FIFO for both reading and writing does not wait for a partner, and
        // the open descriptor keeps the waiting bytes alive. O_NONBLOCK lets the later read return
        // at once should the FIFO be empty.
        fifo = ::open(native(target).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(fifo >= 0);
        QCOMPARE(::write(fifo, data.constData(), size_t(data.size())), ssize_t(data.size()));
    } else if (kind == QLatin1String("terminal")) {
        // A read returns what is waiting and then nothing, rather than waiting for more.
        const int fd = ::open(native(pty.path()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        termios tio{};
        bool set = ::tcgetattr(fd, &tio) == 0;
        tio.c_cc[VMIN] = 0;
        set = set && ::tcsetattr(fd, TCSANOW, &tio) == 0;
        ::close(fd);
        QVERIFY(set);
        pty.write(data);
        // The data waiting in the terminal would select COM5 and 4800 if it were read, so the COM1
        // and 9600 expected below prove that it was not used.
        QVERIFY(QFile::link(pty.path(), target));
    } else {
        QVERIFY(QDir().mkdir(target));
    }
    if (throughLink)
        QVERIFY(QFile::link(target, dir.path()));

    {
        frmmain w(english());
        QCOMPARE(w.controls().Combo1->currentText(), QStringLiteral("COM1"));
        QCOMPARE(w.controls().Combo2->currentText(), QStringLiteral("9600"));
        w.show();
        QVERIFY(w.close());
    }
    if (fifo >= 0) {
        // Nothing read from it and nothing written to it.
        char buf[64];
        const ssize_t n = ::read(fifo, buf, sizeof buf);
        ::close(fifo);
        // The buffer is larger than the nine bytes put in, so bytes added by the program would
        // show up as well as bytes taken out. A failed read returns -1 and is compared as an empty
        // array.
        QCOMPARE(QByteArray(buf, int(std::max<ssize_t>(n, 0))), data);
    }
    QCOMPARE(pty.read(), QByteArray());
    // A save that renamed a new file over com.txt would have turned the link into a regular file.
    QCOMPARE(QFileInfo(dir.path()).isSymLink(), throughLink);
}

void TestSettingsFile::links_data()
{
    // The links from com.txt to the file: m mine, o another user's; all but the first lie in
    // the file's folder and name the next one relative to it, the last absolute when asked.
    QTest::addColumn<QString>("links");
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<bool>("followed");

    QTest::newRow("mine") << "m" << false << true << true;
    QTest::newRow("mine, absolute") << "m" << true << true << true;
    QTest::newRow("mine to mine") << "mm" << false << true << true;
    QTest::newRow("three of mine, absolute") << "mmm" << true << true << true;
    // A link of one's own that leads nowhere counts as a missing file, and closing must not create
    // the target.
    QTest::newRow("mine, to no file") << "m" << false << false << false;
    QTest::newRow("another user's") << "o" << false << true << false;
    QTest::newRow("another user's, absolute") << "o" << true << true << false;
    // One link of another user anywhere in the chain is enough: the window starts with its
    // defaults and the file at the end stays unchanged.
    QTest::newRow("mine to another user's") << "mo" << false << true << false;
}

void TestSettingsFile::links()
{
    QFETCH(QString, links);
    QFETCH(bool, absolute);
    QFETCH(bool, fileExists);
    QFETCH(bool, followed);
    if (links.contains(QLatin1Char('o')) && !isRoot())
        QSKIP("giving a link to another user needs root");

    WorkDir dir;
    const QByteArray before("5\r\n4800\r\n");
    QVERIFY(QDir().mkdir(dir.path(QStringLiteral("data"))));
    const QString file = dir.path(QStringLiteral("data/settings.txt"));
    if (fileExists) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    // paths[i] is where link i lies, and targets[i] the text it holds. For "mmm" with an absolute
    // end, com.txt holds data/link1, link1 holds link2, and link2 holds the full path of
    // settings.txt.
    QStringList paths{dir.path()};
    QStringList targets;
    for (int i = 1; i < links.size(); ++i)
        paths << dir.path(QStringLiteral("data/link%1").arg(i));
    for (int i = 0; i < links.size(); ++i) {
        const bool last = i + 1 == links.size();
        const QString next = last ? file : paths.at(i + 1);
        QString target = QFileInfo(next).fileName();
        if (last && absolute)
            target = next;
        else if (i == 0)
            target = QStringLiteral("data/") + target;
        targets << target;
        QCOMPARE(::symlink(native(target).constData(), native(paths.at(i)).constData()), 0);
        if (links.at(i) == QLatin1Char('o'))
            QCOMPARE(::lchown(native(paths.at(i)).constData(), kOtherUser, kOtherUser), 0);
    }

    {
        frmmain w(english());
        const Controls &c = w.controls();
        QCOMPARE(c.Combo1->currentIndex(), followed ? 4 : 0);
        QCOMPARE(c.Combo2->currentText(), followed ? QStringLiteral("4800") : "9600");
        // Choosing COM9 makes the new contents differ from the old in either case, so a write to a
        // file that should not be followed cannot go unnoticed.
        c.Combo1->setCurrentIndex(8);
        w.show();
        QVERIFY(w.close());
    }
    QFile f(file);
    QCOMPARE(f.exists(), fileExists);
    if (fileExists) {
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), followed ? QByteArray("9\r\n4800\r\n") : before);
    }
    // The links themselves stay as they were.
    for (int i = 0; i < links.size(); ++i) {
        QVERIFY(QFileInfo(paths.at(i)).isSymLink());
        char buf[4096];
        // readlink adds no final NUL, so its return value is the length. A failure gives -1 and
        // becomes an empty text that matches none of the targets.
        const ssize_t n = ::readlink(native(paths.at(i)).constData(), buf, sizeof buf);
        QCOMPARE(QFile::decodeName(QByteArray(buf, int(std::max<ssize_t>(n, 0)))), targets.at(i));
    }
    // Nothing left beside them.
    const auto entries = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                      QDir::System);
    };
    // The top folder holds com.txt and data. The second folder holds the links after the first,
    // plus the file if there is one: "mmm" gives 2 + 1 = 3. QDir::System is needed for links to
    // nowhere to be listed.
    QCOMPARE(entries(dir.path(QString())).size(), 2);
    QCOMPARE(entries(dir.path(QStringLiteral("data"))).size(), int(links.size()) - 1 + fileExists);
}

// What a file descriptor names, as the system shows it.
static QString fdPath(int fd)
{
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}

// A crash right after the rename must not leave an empty file in the old one's place.
void TestSettingsFile::syncedBeforeRename()
{
    WorkDir dir;
    dir.writeSettings("3\r\n4800\r\n");
    QStringList steps;
    // The replacements note each call and then make the real one, so the save runs through and its
    // result can be checked too.
    const FileSyncCalls calls{[&](int fd) {
                                  steps << QStringLiteral("sync ") + fdPath(fd);
                                  return ::fsync(fd);
                              },
                              [&](const char *from, const char *to) {
                                  steps << QStringLiteral("rename %1 %2")
                                               .arg(QFile::decodeName(from), QFile::decodeName(to));
                                  return ::rename(from, to);
                              }};
    setFileSyncCalls(&calls);
    // Declared after the calls and the list they write to, so it takes the pointer back before
    // either is destroyed, also when a check fails and returns early.
    const auto restore = qScopeGuard([] { setFileSyncCalls(nullptr); });
    {
        frmmain w(english());
        w.controls().Combo1->setCurrentIndex(8);
        w.show();
        QVERIFY(w.close());
    }
    QCOMPARE(dir.readSettings(), QByteArray("9\r\n4800\r\n"));
    QCOMPARE(steps.size(), 3);
    QVERIFY2(steps[0].startsWith(QStringLiteral("sync ")), qPrintable(steps.join('\n')));
    // What follows the five characters of "sync " is the path of the temporary file. It must lie
    // in the same folder as com.txt, since rename cannot move a file to another file system.
    const QString temp = steps[0].mid(5);
    QCOMPARE(QFileInfo(temp).absolutePath(), QFileInfo(dir.path()).absolutePath());
    QCOMPARE(steps[1], QStringLiteral("rename %1 com.txt").arg(QFileInfo(temp).fileName()));
    // The folder holds the new name once it is on the disk too.
    QCOMPARE(steps[2], QStringLiteral("sync ") + QFileInfo(dir.path()).absolutePath());
}

void TestSettingsFile::failedWriteKeepsFile_data()
{
    QTest::addColumn<int>("limit"); // bytes a file may hold while closing
    // The new contents are nine bytes, so these limits stop the write at the first byte, in the
    // middle, and just before the end.
    QTest::newRow("nothing can be written") << 0;
    QTest::newRow("part can be written") << 5;
    QTest::newRow("all but the last byte") << 8;
}

void TestSettingsFile::failedWriteKeepsFile()
{
    QFETCH(int, limit);
    WorkDir dir;
    const QByteArray before("3\r\n4800\r\n");
    dir.writeSettings(before);
    auto w = std::make_unique<frmmain>(english());
    w->controls().Combo1->setCurrentIndex(8); // "9\r\n4800\r\n", nine bytes
    w->show();
    bool closed = false;
    {
        FileSizeLimit fileSize{rlim_t(limit)};
        // The result is kept and checked after the scope, since the limit would also hit a test
        // report written to a file.
        closed = w->close();
    }
    QVERIFY(closed);
    QCOMPARE(dir.readSettings(), before);
    // The unfinished temporary file must be gone too, so com.txt is the only entry left.
    QCOMPARE(QDir(dir.path(QString()))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("com.txt")});
}

void TestSettingsFile::keepsModeAndOwner_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::newRow("0600") << 0600 << false;
    QTest::newRow("0640") << 0640 << false;
    // With the common umask 022 a newly made file could not get this mode from its creation alone:
    // 0664 would become 0644. The mode has to be set on it explicitly.
    QTest::newRow("0664") << 0664 << false;
    QTest::newRow("0606") << 0606 << false;
    QTest::newRow("another user's 0644") << 0644 << true;
    QTest::newRow("another user's 0600") << 0600 << true;
}

void TestSettingsFile::keepsModeAndOwner()
{
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    if (otherOwner && !isRoot())
        QSKIP("giving a file to another user needs root");
    WorkDir dir;
    dir.writeSettings("3\r\n4800\r\n");
    const QByteArray path = native(dir.path());
    QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
    if (otherOwner)
        QCOMPARE(::chown(path.constData(), kOtherUser, kOtherUser), 0);
    struct stat before;
    QCOMPARE(::stat(path.constData(), &before), 0);
    {
        frmmain w(english());
        w.controls().Combo1->setCurrentIndex(8);
        w.show();
        QVERIFY(w.close());
    }
    QCOMPARE(dir.readSettings(), QByteArray("9\r\n4800\r\n"));
    struct stat after;
    QCOMPARE(::stat(path.constData(), &after), 0);
    // The mask leaves the permission bits and drops the file type that st_mode also holds.
    QCOMPARE(after.st_mode & 07777, mode_t(mode));
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
}

void TestSettingsFile::endSignalsCloseTheWindow_data()
{
    QTest::addColumn<int>("sig");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // A rewritten line 1 shows that closing wrote the file.
    QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("5.0\r\n4800\r\n")
                             << QByteArray("5\r\n4800\r\n");
    QTest::newRow("SIGHUP") << int(SIGHUP) << QByteArray("5.0\r\n4800\r\n")
                            << QByteArray("5\r\n4800\r\n");
    QTest::newRow("SIGINT") << int(SIGINT) << QByteArray("5.0\r\n4800\r\n")
                            << QByteArray("5\r\n4800\r\n");
    QTest::newRow("SIGTERM, as it was")
        << int(SIGTERM) << QByteArray("5\r\n4800\r\n") << QByteArray("5\r\n4800\r\n");
    QTest::newRow("SIGHUP, ANSI baud") << int(SIGHUP)
                                       << QByteArray("2.5\n96\xE9"
                                                     "0\n")
                                       << QByteArray("3\r\n96\xE9"
                                                     "0\r\n");
    QTest::newRow("SIGINT, CR lines")
        << int(SIGINT) << QByteArray("09\r115200\r") << QByteArray("9\r\n115200\r\n");
}

void TestSettingsFile::endSignalsCloseTheWindow()
{
    QFETCH(int, sig);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    WorkDir dir;
    dir.writeSettings(before);
    Program program(dir.path(QString()));
    // A signal sent before the handlers are installed would end the program by its default action,
    // and the file would not be saved.
    QTRY_VERIFY_WITH_TIMEOUT(program.windowUp(), 10000);
    QVERIFY(program.signal(sig));
    QVERIFY2(program.finishedNormally(), program.output().constData());
    QCOMPARE(dir.readSettings(), after);
}

void TestSettingsFile::fifoDoesNotHoldUpStartUp()
{
    // No one writes to it: opening it for reading would wait for ever.
    WorkDir dir;
    QCOMPARE(::mkfifo(native(dir.path()).constData(), 0600), 0);
    Program program(dir.path(QString()));
    // If the start hung on the FIFO, the handlers would not appear and this would fail after ten
    // seconds, with the destructor of Program ending the process.
    QTRY_VERIFY_WITH_TIMEOUT(program.windowUp(), 10000);
    QVERIFY(program.signal(SIGTERM));
    QVERIFY2(program.finishedNormally(), program.output().constData());
    struct stat st;
    // lstat looks at the name itself without following a link, so this shows that the FIFO is
    // still there and was not replaced by a saved file.
    QCOMPARE(::lstat(native(dir.path()).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

void TestSettingsFile::folderNotWritableFileWrittenInPlace()
{
    // No new file can be made beside it, so it is written where it is.
    WorkDir dir;
    dir.writeSettings("4.0\r\n4800\r\n");
    const QByteArray folder = native(dir.path(QString()));
    const QByteArray file = native(dir.path());
    // The file has to be writable for the other user although its folder is not; with mode 0555
    // the folder can be entered and listed, but no entry can be added or renamed.
    QCOMPARE(::chmod(file.constData(), 0666), 0);
    QCOMPARE(::chmod(folder.constData(), 0555), 0);
    struct stat before;
    QCOMPARE(::stat(file.constData(), &before), 0);
    {
        // Root may write to any folder: the program runs as another user then.
        Program program(dir.path(QString()), isRoot());
        QTRY_VERIFY_WITH_TIMEOUT(program.windowUp(), 10000);
        // Makes sure the user was really changed, as root would pass the folder's permissions and
        // the test would prove nothing.
        if (isRoot())
            QVERIFY(procStatus(program.pid(), "Uid").startsWith(QByteArray::number(kOtherUser)));
        QVERIFY(program.signal(SIGTERM));
        QVERIFY2(program.finishedNormally(), program.output().constData());
    }
    // The folder needs its write permission back before its contents can be removed at the end of
    // the test.
    QCOMPARE(::chmod(folder.constData(), 0700), 0);
    QCOMPARE(dir.readSettings(), QByteArray("4\r\n4800\r\n"));
    struct stat after;
    QCOMPARE(::stat(file.constData(), &after), 0);
    // The same inode number shows that the old file was written to; a rename would have put a new
    // inode under the name.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_mode, before.st_mode);
}

void TestSettingsFile::quitClosesTheWindowOnce()
{
    // The end of the desktop session quits the application with the window still open.
    WorkDir dir;
    dir.writeSettings("5.0\r\n4800\r\n");
    frmmain w(english());
    w.show();
    closeWindowOnSessionEnd(&w);
    // The timer fires once the event loop runs. Calling exit before exec() would have no effect,
    // and the loop would not end.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QVERIFY(!w.isVisible());
    QCOMPARE(dir.readSettings(), QByteArray("5\r\n4800\r\n"));

    // The window is closed by now, so a second end of the event loop must not save again: the 7.0
    // would otherwise be overwritten with the window's COM5.
    dir.writeSettings("7.0\r\n4800\r\n");
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QCOMPARE(dir.readSettings(), QByteArray("7.0\r\n4800\r\n"));
}

QTEST_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
