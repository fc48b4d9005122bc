// The command-line tool's words: in the system's language or --language's, the advice for
// each cause, a scan through an echoing adapter, the messages that say the next step, and
// the input it refuses.
#include "sim/bus.h"
#include "sim/simulatedmodule.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace corvane::sim;

namespace {

const QString kProgram = QStringLiteral(CORVANE_CLI);

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class TestCliWords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void language_data();
    void language();

private:
    // The tool with these words; lang for LANG, with LC_ALL and LC_MESSAGES unset.
    void run(const QStringList &words, const QString &lang, Result &r, int timeoutMs = 30000);
    QStringList onModule(QStringList words) const
    {
        return words << QStringLiteral("--port") << m_sim->device();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimulatedModule> m_sim;
};

void TestCliWords::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_sim = std::make_unique<SimulatedModule>();
    QVERIFY(m_sim->isValid());
    m_sim->core().drifting = false;
    m_sim->core().setRegister(0, 1234);
    m_sim->core().setRegister(1, 150);
    m_sim->core().setRegister(2, 25);
}

void TestCliWords::cleanup()
{
    m_sim.reset();
    m_dir.reset();
}

void TestCliWords::run(const QStringList &words, const QString &lang, Result &r, int timeoutMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    for (int n = 1; n <= 9; ++n)
        env.remove(QStringLiteral("CORVANE_COM%1").arg(n));
    if (!lang.isEmpty())
        env.insert(QStringLiteral("LANG"), lang);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("no-config")));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir->path());
    QSignalSpy finished(&p, &QProcess::finished);
    p.start(kProgram, words);
    QVERIFY(p.waitForStarted());
    QVERIFY(finished.wait(timeoutMs));
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
}

// Help, a cause line, the summary and an error, in LANG's language or --language's.
void TestCliWords::language_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("words"); // DEVICE: the module's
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
    QTest::newRow("help, --language en")
        << "zh_CN.UTF-8" << QStringList{"--help", "--language", "en"} << 0 << 0 << "\nCommands:\n"
        << "";
    QTest::newRow("command help, --language=zh")
        << "C.UTF-8" << QStringList{"read", "--language=zh", "--help"} << 0 << 0
        << "选项：\n  -h, --help"
        << "";
    const QStringList once{"read", "--count", "1", "--port", "DEVICE"};
    QTest::newRow("cause and summary, LANG zh")
        << "zh_CN.UTF-8" << once << int(Mode::Silent) << 1
        << "  无应答：地址 1，9600 波特，DEVICE，等待 160 毫秒\n"
        << "corvane: 请求 1 次：无应答 1\n";
    QTest::newRow("cause and summary, --language zh")
        << "C.UTF-8" << (QStringList{"--language", "zh"} + once) << int(Mode::BadCrc) << 1
        << "  CRC 校验错误：地址 1，9600 波特，DEVICE\n"
        << "corvane: 请求 1 次：CRC 错误 1\n";
    QTest::newRow("cause and summary, --language en")
        << "zh_CN.UTF-8"
        << (once + QStringList{"--language", "en"})
        << int(Mode::Silent) << 1
        << "  No reply from address 1 at 9600 baud on DEVICE within 160 ms\n"
        << "corvane: 1 request: 1 no-reply\n";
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
    words.replaceInStrings(QStringLiteral("DEVICE"), m_sim->device());
    Result r;
    run(words, lang, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.exitCode, exitCode);
    out.replace(QStringLiteral("DEVICE"), m_sim->device());
    QVERIFY2(r.out.contains(out), qPrintable(r.out));
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestCliWords)
#include "tst_cliwords.moc"
