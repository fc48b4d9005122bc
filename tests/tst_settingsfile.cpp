#include "app/frmmain.h"
#include "helpers.h"
#include "link/settingsfile.h"

#include <QtTest>
#include <memory>

using namespace corvane;

class TestSettingsFile : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { verifyNoTopLevelWidgets(); }
    void load_data();
    void load();
    void fixedStartTexts_data();
    void fixedStartTexts();
    void writeBack_data();
    void writeBack();
    void missingFileIsNeverCreated();
    void unreadableFileIsLeftAlone();
};

void TestSettingsFile::load_data()
{
    QTest::addColumn<QByteArray>("contents"); // a null array: no file at all
    QTest::addColumn<QString>("portText");
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<QString>("baud");

    QTest::newRow("COM5 4800") << QByteArray("5\r\n4800\r\n") << "COM5" << 4 << "4800";
    QTest::newRow("0 selects none") << QByteArray("0\r\n9600\r\n") << "COM0" << -1 << "9600";
    QTest::newRow("LF line ends") << QByteArray("3\n115200\n") << "COM3" << 2 << "115200";
    QTest::newRow("no final line end") << QByteArray("9\r\n4800") << "COM9" << 8 << "4800";
    QTest::newRow("unknown baud kept") << QByteArray("2\r\n19200\r\n") << "COM2" << 1 << "19200";
    QTest::newRow("third line ignored")
        << QByteArray("4\r\n9600\r\n7\r\n") << "COM4" << 3 << "9600";
    QTest::newRow("blanks and tail") << QByteArray(" 6abc\r\n4800\r\n") << "COM6" << 5 << "4800";
    QTest::newRow("half to even down") << QByteArray("2.5\r\n9600\r\n") << "COM2" << 1 << "9600";
    QTest::newRow("half to even up") << QByteArray("3.5\r\n9600\r\n") << "COM4" << 3 << "9600";
    QTest::newRow("above 9") << QByteArray("12\r\n9600\r\n") << "COM12" << -1 << "9600";
    QTest::newRow("negative") << QByteArray("-1\r\n9600\r\n") << "COM-1" << -1 << "9600";
    QTest::newRow("no number") << QByteArray("x\r\n9600\r\n") << "COMx" << -1 << "9600";
    QTest::newRow("empty line 1") << QByteArray("\r\n4800\r\n") << "COM" << -1 << "4800";
    QTest::newRow("huge number") << QByteArray("99999999999\r\n9600\r\n") << "COM99999999999" << -1
                                 << "9600";
    QTest::newRow("line 2 missing") << QByteArray("7\r\n") << "COM7" << 6 << "9600";
    QTest::newRow("empty file") << QByteArray("") << "COM1" << 0 << "9600";
    QTest::newRow("missing file") << QByteArray() << "COM1" << 0 << "9600";
    QTest::newRow("huge first line")
        << (QByteArray("8") + QByteArray(200000, 'x') + "\r\n4800\r\n") << "COM1" << 0 << "9600";
    QTest::newRow("long line cut")
        << (QByteArray("8") + QByteArray(400, '7') + "\r\n4800\r\n")
        << (QStringLiteral("COM8") + QString(255, QLatin1Char('7'))) << -1 << "4800";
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
    for (const Edition *edition : {&english(), &chinese()}) {
        frmmain w(*edition);
        const Controls &c = w.controls();
        QCOMPARE(c.Combo1->currentText(), portText);
        QCOMPARE(c.Combo1->currentIndex(), portIndex);
        QCOMPARE(w.connection().Com_Port(), qint16(portIndex + 1));
        QCOMPARE(c.Combo2->currentText(), baud);
    }
}

void TestSettingsFile::fixedStartTexts_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<QString>("parity");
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
    for (int element : {0, 2}) {
        QComboBox *list = c.Combo_Addr[element];
        QCOMPARE(list->count(), 254);
        QCOMPARE(list->itemText(0), QStringLiteral("1"));
        QCOMPARE(list->itemText(253), QStringLiteral("254"));
        QCOMPARE(list->currentText(), QStringLiteral("1"));
    }
    QCOMPARE(w.connection().Port_Flag(), qint16(0));
    QVERIFY(!w.comm().PortOpen());
}

void TestSettingsFile::writeBack_data()
{
    QTest::addColumn<QByteArray>("before");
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
    QTest::newRow("empty file") << QByteArray("") << -2 << QByteArray("1\r\n9600\r\n");
    QTest::newRow("out of range") << QByteArray("12\r\n9600\r\n") << -2
                                  << QByteArray("0\r\n9600\r\n");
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
    QVERIFY(w->close());
    QCOMPARE(dir.readSettings(), after);
}

void TestSettingsFile::missingFileIsNeverCreated()
{
    WorkDir dir;
    {
        frmmain w(chinese());
        w.show();
        w.close();
    }
    QVERIFY(!QFile::exists(dir.path()));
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
    QVERIFY(QFileInfo(dir.path()).isDir());
}

QTEST_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
