// A device the user may not open: the hint names the group that may, a new login, or no
// group at all. Each case runs as another user, through setpriv, on a pseudo-terminal this
// test gives the owner and mode of the case: the command-line tool, and this test's own
// "inner" case, which connects the window of each edition.
#include "app/frmmain.h"
#include "helpers.h"
#include "link/accesshint.h"
#include "ptyfixture.h"

#include <QAccessible>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

const QString kCli = QStringLiteral(CORVANE_CLI);
const QString kSetpriv = QStringLiteral("setpriv");
const char *const kDeviceVariable = "CORVANE_ACCESS_DEVICE";
const char *const kHintVariable = "CORVANE_ACCESS_HINT";
const char *const kHintZhVariable = "CORVANE_ACCESS_HINT_ZH";
const QString kOpens = QStringLiteral("<opens>"); // the hint of a case the device is open to

struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

Ran runAs(const QStringList &setpriv, const QString &program, const QStringList &arguments,
          const QProcessEnvironment &env, const QString &folder)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(kSetpriv, setpriv + QStringList{QStringLiteral("--"), program} + arguments);
    Ran r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

int run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

// A user of the test's own, listed in dialout in the group database: as after
// `usermod -aG dialout`. Removed with the object.
class ThrowawayUser
{
public:
    ThrowawayUser() : m_name(QStringLiteral("corvane-t%1").arg(QCoreApplication::applicationPid()))
    {
        // Another program may hold the lock of /etc/passwd for a moment.
        for (int attempt = 0; attempt < 20 && !m_made; ++attempt) {
            m_made = run(QStringLiteral("useradd"),
                         {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                          "--groups", "dialout", m_name}) == 0;
            if (!m_made)
                QThread::msleep(250);
        }
    }
    ~ThrowawayUser()
    {
        if (!m_made)
            return;
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (run(QStringLiteral("userdel"), {m_name}) == 0)
                break;
            QThread::msleep(250);
        }
        // useradd made a group of the same name, unless the system keeps one for all.
        if (::getgrnam(m_name.toLocal8Bit().constData()))
            run(QStringLiteral("groupdel"), {m_name});
    }
    ThrowawayUser(const ThrowawayUser &) = delete;
    ThrowawayUser &operator=(const ThrowawayUser &) = delete;

    bool made() const { return m_made; }
    QString name() const { return m_name; }
    gid_t gid() const
    {
        const passwd *pw = ::getpwnam(m_name.toLocal8Bit().constData());
        return pw ? pw->pw_gid : gid_t(-1);
    }

private:
    QString m_name;
    bool m_made = false;
};

} // namespace

class TestAccess : public QObject
{
    Q_OBJECT
private slots:
    void hints_data();
    void hints();
    // Run by hints() as the other user; skipped otherwise.
    void inner();
    void commandWords_data();
    void commandWords();
};

void TestAccess::commandWords_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("command"); // the words as Python's shlex.quote writes them
    QTest::newRow("plain names") << "alice"
                                 << "dialout"
                                 << "sudo usermod -aG dialout alice";
    QTest::newRow("a domain user of winbind") << "EXAMPLE\\alice"
                                              << "dialout"
                                              << "sudo usermod -aG dialout 'EXAMPLE\\alice'";
    QTest::newRow("a machine account") << "host$"
                                       << "dialout"
                                       << "sudo usermod -aG dialout 'host$'";
    QTest::newRow("a group with a blank") << "alice"
                                          << "serial users"
                                          << "sudo usermod -aG 'serial users' alice";
}

// The hint's command is one to type: a name the shell would change is quoted.
void TestAccess::commandWords()
{
    QFETCH(QString, user);
    QFETCH(QString, group);
    QFETCH(QString, command);
    GroupStanding standing;
    standing.user = user;
    standing.group = group;
    const QString hint = permissionHint(0660, QStringLiteral("root"), standing);
    QVERIFY2(hint.contains(QStringLiteral(": ") + command + QStringLiteral(", then log out")),
             qPrintable(hint));
}

void TestAccess::hints_data()
{
    QTest::addColumn<QString>("group"); // the device's, its owner root
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("throwaway"); // a user in dialout by the group database, else nobody
    QTest::addColumn<QString>("groups"); // the process's own, for setpriv; empty: none
    QTest::addColumn<QString>("hint");   // after "Permission denied"; USER
    QTest::addColumn<QString>("hintZh"); // the Chinese edition's, after 没有权限

    QTest::newRow("root:root 0600: no group may")
        << "root" << 0600 << false << QString() << " (only its owner root may use it)"
        << "（只有其所有者 root 能使用该设备）";
    QTest::newRow("root:dialout 0660, a user outside dialout")
        << "dialout" << 0660 << false << QString()
        << " (add yourself to group dialout: sudo usermod -aG dialout USER, then log out and in)"
        << "（请把自己加入 dialout 组：sudo usermod -aG dialout USER，然后注销并重新登录）";
    QTest::newRow("root:dialout 0660, in dialout since this session began")
        << "dialout" << 0660 << true << QString()
        << " (USER is in group dialout, but this session predates the group change: log out "
           "and in)"
        << "（USER 已在 dialout 组中，但本次登录早于加入该组：请注销并重新登录）";
    QTest::newRow("root:dialout 0660, the session has dialout")
        << "dialout" << 0660 << true << "dialout" << kOpens << kOpens;
}

void TestAccess::hints()
{
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(bool, throwaway);
    QFETCH(QString, groups);
    QFETCH(QString, hint);
    QFETCH(QString, hintZh);
    if (::geteuid() != 0)
        QSKIP("hands the device to another user: needs root");
    if (QStandardPaths::findExecutable(kSetpriv).isEmpty())
        QSKIP("no setpriv");

    std::unique_ptr<ThrowawayUser> user;
    QString name = QStringLiteral("nobody");
    QString gid = QStringLiteral("nogroup");
    if (throwaway) {
        user = std::make_unique<ThrowawayUser>();
        QVERIFY2(user->made(), "useradd failed");
        name = user->name();
        gid = QString::number(user->gid());
    }
    hint.replace(QStringLiteral("USER"), name);
    hintZh.replace(QStringLiteral("USER"), name);

    Pty line;
    const struct group *g = ::getgrnam(group.toLocal8Bit().constData());
    QVERIFY(g);
    const QByteArray device = line.path().toLocal8Bit();
    QCOMPARE(::chown(device.constData(), 0, g->gr_gid), 0);
    QCOMPARE(::chmod(device.constData(), mode_t(mode)), 0);

    QTemporaryDir folder; // the other user's working folder and home
    QVERIFY(folder.isValid());
    QCOMPARE(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
    QFile settings(folder.filePath(QStringLiteral("com.txt")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("1\r\n9600\r\n");
    settings.close();

    QStringList setpriv{QStringLiteral("--reuid=") + name, QStringLiteral("--regid=") + gid};
    setpriv << (groups.isEmpty() ? QStringLiteral("--clear-groups")
                                 : QStringLiteral("--groups=") + groups);
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), folder.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.path());
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CORVANE_COM1"), line.path());
    env.insert(QString::fromLatin1(kDeviceVariable), line.path());
    env.insert(QString::fromLatin1(kHintVariable), hint);
    env.insert(QString::fromLatin1(kHintZhVariable), hintZh);

    // The command-line tool's message.
    const Ran cli =
        runAs(setpriv, kCli, {"read", "--count", "1", "--port", line.path()}, env, folder.path());
    if (hint == kOpens) {
        QCOMPARE(cli.exitCode, 1); // open, and nothing answers on the line
        QVERIFY2(!cli.err.contains(QStringLiteral("Permission")), qPrintable(cli.err));
    } else {
        QCOMPARE(cli.exitCode, 2);
        QCOMPARE(cli.err,
                 QStringLiteral("corvane: %1: Permission denied%2\n").arg(line.path(), hint));
    }

    // The window's: the descriptions, checked inside, and standard error.
    const Ran window =
        runAs(setpriv, QCoreApplication::applicationFilePath(), {"inner"}, env, folder.path());
    QVERIFY2(window.exitCode == 0, qPrintable(window.out + window.err));
    QVERIFY2(window.out.contains(QStringLiteral("PASS   : TestAccess::inner()")),
             qPrintable(window.out));
    const QString saidEn =
        QStringLiteral("ormel_e: COM1 %1: Permission denied%2\n").arg(line.path(), hint);
    const QString saidZh =
        QStringLiteral("ormel_c: COM1 %1：没有权限%2\n").arg(line.path(), hintZh);
    for (const QString &said : {saidEn, saidZh})
        QVERIFY2(window.err.contains(said) == (hint != kOpens), qPrintable(window.err));
}

// As the other user: Connect on COM1 in each edition; the reason with its hint in the
// status box's description and in the port's tooltip.
void TestAccess::inner()
{
    const QString device = qEnvironmentVariable(kDeviceVariable);
    const QString hint = qEnvironmentVariable(kHintVariable);
    const QString hintZh = qEnvironmentVariable(kHintZhVariable);
    if (device.isEmpty())
        QSKIP("run by hints() as another user");
    for (const Edition *edition : {&english(), &chinese()}) {
        MessageBoxWatcher boxes;
        auto w = std::make_unique<frmmain>(*edition);
        const Controls &c = w->controls();
        c.Command1->click();
        if (hint == kOpens) {
            QVERIFY(w->line().isOpen());
            continue;
        }
        QVERIFY(!w->line().isOpen());
        QTRY_COMPARE(boxes.texts(), QStringList{edition->text.otherErrors.str()});
        const bool en = edition == &english();
        const QString reason =
            en ? QStringLiteral("Permission denied") + hint : QStringLiteral("没有权限") + hintZh;
        TextBox *box = c.Message_Show;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(box);
        const QString described = a ? a->text(QAccessible::Description) : QString();
        QVERIFY2(described.section(QLatin1Char('\n'), 0, 0).endsWith(reason),
                 qPrintable(described));
        QCOMPARE(box->toolTip(), described);
        const QString tooltip = c.Combo1->itemData(0, Qt::ToolTipRole).toString();
        QVERIFY2(tooltip.section(QLatin1Char('\n'), -1).endsWith(reason), qPrintable(tooltip));
        const QString colon = en ? QStringLiteral(": ") : QStringLiteral("：");
        QVERIFY2(c.Combo1->accessibleDescription().contains(device + colon + reason),
                 qPrintable(c.Combo1->accessibleDescription()));
        w.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QTEST_MAIN(TestAccess)
#include "tst_access.moc"
