// The window programs' options: the parser, and --help, -v and an unknown option, which
// need no display.
#include "app/options.h"
#include "helpers.h"
#include "text/edition.h"

#include <QProcess>
#include <QtTest>

using namespace corvane;

// Tests the options at two levels. options() calls parseOptions in this process and looks at every
// field of the result, for one program name. program() starts the built program of each edition in
// an environment from withoutDisplay() and looks at its exit code and output. Both compare only
// the first line of the error text and then look for the usage line separately when the code is 2.
class TestOptions : public QObject
{
    Q_OBJECT
private slots:
    void options_data();
    void options();
    void program_data();
    void program();
};

void TestOptions::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode"); // -1: the program goes on
    QTest::addColumn<bool>("listPorts");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // the first line

    const QStringList none;
    QTest::newRow("nothing") << none << -1 << false << none << ""
                             << "";
    QTest::newRow("list ports") << QStringList{"--list-ports"} << -1 << true << none << ""
                                << "";
    // A repeated number replaces the earlier device, so 3 ends up as ttyACM0. In "4=/dev/a=b" only
    // the first equals sign separates, and the device keeps the second.
    QTest::newRow("com twice and again")
        << QStringList{"--com", "3=/dev/ttyUSB0", "--com=4=/dev/a=b", "--com", "3=/dev/ttyACM0"}
        << -1 << false << QStringList{"3=/dev/ttyACM0", "4=/dev/a=b"} << ""
        << "";
    // Options meant for Qt must neither be reported as unknown nor leave "offscreen" behind as an
    // unexpected argument.
    QTest::newRow("Qt's own options")
        << QStringList{"-platform", "offscreen", "-reverse"} << -1 << false << none << ""
        << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << false << none
                             << "ormel_e " CORVANE_VERSION "\n"
                             << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << false << none << ""
                                    << "ormel_e: Unknown option 'bogus'.";
    QTest::newRow("missing value") << QStringList{"--com"} << 2 << false << none << ""
                                   << "ormel_e: Missing value after '--com'.";
    // 10 is the first number above the range 1 to 9. The next row has a valid number but an empty
    // device, and both give the same message with the text as typed.
    QTest::newRow("number 10") << QStringList{"--com", "10=/dev/x"} << 2 << false << none << ""
                               << "ormel_e: '--com 10=/dev/x' is not N=DEVICE with N from 1 to 9.";
    QTest::newRow("no device") << QStringList{"--com", "1="} << 2 << false << none << ""
                               << "ormel_e: '--com 1=' is not N=DEVICE with N from 1 to 9.";
    QTest::newRow("argument") << QStringList{"file"} << 2 << false << none << ""
                              << "ormel_e: Unexpected argument 'file'.";
}

void TestOptions::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, listPorts);
    QFETCH(QStringList, ports);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // The parser takes the list as a program receives it, with its own path first. Without this
    // the first option would stand in that place.
    arguments.prepend(QStringLiteral("/usr/bin/ormel_e"));
    const Options o = parseOptions(arguments, QStringLiteral("ormel_e"));
    // An unset exit code means that the program goes on. -1 stands for that in the table.
    QCOMPARE(o.exitCode.value_or(-1), exitCode);
    QCOMPARE(o.listPorts, listPorts);
    QCOMPARE(o.ports, portChoices(ports));
    QCOMPARE(o.out, out);
    // The error text has more lines after the message. The check for code 2 below covers the usage
    // line among them.
    QCOMPARE(o.err.section(QLatin1Char('\n'), 0, 0), err);
    if (exitCode == 2)
        QVERIFY(o.err.contains(QStringLiteral("\nUsage: ormel_e [options]\n")));
}

// --help and --version need no display either.
void TestOptions::program_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // the first line
    QTest::addColumn<QString>("err"); // the first line
    for (const Edition *e : editions()) {
        const QString name = QString::fromLatin1(e->program);
        const QString program = QStringLiteral(CORVANE_PROGRAM_DIR "/") + name;
        // The usage text has a placeholder for the program name, filled in here as the program
        // does it. The exit code is 0, so the text belongs on standard output.
        QTest::addRow("%s --help", qPrintable(name))
            << program << QStringList{"--help"} << 0 << e->text.usage.str().arg(name) << "";
        QTest::addRow("%s -v", qPrintable(name))
            << program << QStringList{"-v"} << 0 << name + " " CORVANE_VERSION << "";
        QTest::addRow("%s --bogus", qPrintable(name))
            << program << QStringList{"--bogus"} << 2 << ""
            << name + ": " + e->text.optionUnknown.str().arg(QLatin1String("bogus"));
    }
}

void TestOptions::program()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess p;
    p.setProcessEnvironment(withoutDisplay());
    p.start(program, arguments);
    QVERIFY(p.waitForFinished(20000));
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0),
             out);
    const QString errText = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(errText.section(QLatin1Char('\n'), 0, 0), err);
    if (exitCode == 2) {
        const QString name = QFileInfo(program).fileName();
        // The name comes from the table, which took it from editions(), so the lookup finds its
        // edition.
        const QString usage = editionByProgram(name)->text.usage.str().arg(name);
        // The line breaks on both sides make sure that the usage is a line of its own after the
        // message, not a part of another one.
        QVERIFY(errText.contains(QLatin1Char('\n') + usage + QLatin1Char('\n')));
    }
}

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
