// The editions as text/ lists them: the programs CMake builds, each carrying its own texts.
#include "text/edition.h"

#include <QFile>
#include <QTest>

using namespace corvane;

class TestEditions : public QObject
{
    Q_OBJECT
private slots:
    void programsListed();
    void ownTextsOnly_data();
    void ownTextsOnly();
    void everyText_data();
    void everyText();
};

// CMake's list of edition programs is the one in text/, in the same order.
void TestEditions::programsListed()
{
    QFile listed(QStringLiteral(CORVANE_EDITIONS_TXT));
    QVERIFY2(listed.open(QIODevice::ReadOnly), qPrintable(listed.fileName()));
    QStringList fromText;
    for (const Edition *e : editions()) {
        fromText << QString::fromLatin1(e->program);
        QCOMPARE(editionByProgram(fromText.last()), e);
    }
    QCOMPARE(QString::fromLatin1(listed.readAll()).simplified(), fromText.join(QLatin1Char(' ')));
}

void TestEditions::ownTextsOnly_data()
{
    QTest::addColumn<const Edition *>("edition");
    for (const Edition *e : editions())
        QTest::newRow(e->program) << e;
}

// A program links its own edition's data and none of another's.
void TestEditions::ownTextsOnly()
{
    QFETCH(const Edition *, edition);
    QFile program(QStringLiteral(CORVANE_PROGRAM_DIR "/") + QLatin1String(edition->program));
    QVERIFY2(program.open(QIODevice::ReadOnly), qPrintable(program.fileName()));
    const QByteArray binary = program.readAll();
    const QByteArray own = edition->text.dataNormal.utf8;
    QVERIFY2(binary.contains(own), own.constData());
    for (const Edition *other : editions()) {
        const QByteArray theirs = other->text.dataNormal.utf8;
        if (other != edition && theirs != own)
            QVERIFY2(!binary.contains(theirs), theirs.constData());
    }
}

void TestEditions::everyText_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<int>("field");
    for (const Edition *e : editions()) {
        for (int i = 0; i < int(textFields().size()); ++i)
            QTest::addRow("%s %s", e->program, textFields()[size_t(i)].name.c_str()) << e << i;
    }
}

// Every text is there, and is UTF-8.
void TestEditions::everyText()
{
    QFETCH(const Edition *, edition);
    QFETCH(int, field);
    const Text &text = textFields()[size_t(field)].of(edition->text);
    QVERIFY(text.utf8);
    const QByteArray bytes = text.utf8;
    QVERIFY(!bytes.trimmed().isEmpty());
    QCOMPARE(text.str().toUtf8(), bytes);
    QVERIFY(!text.str().contains(QChar::ReplacementCharacter));
}

QTEST_GUILESS_MAIN(TestEditions)
#include "tst_editions.moc"
