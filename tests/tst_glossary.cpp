// The Chinese words of docs/GLOSSARY.md hold in every Chinese text: the edition's, the
// plot's, the monitor's, the command-line tool's, the zh_CN manual pages, the README's
// Chinese lines and the menu entries.
#include "cli/clitexts.h"
#include "plot/plottexts.h"
#include "text/edition.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace corvane;

namespace {

// One piece of text to be searched, with enough of its origin to find it again from a failure
// message.
struct Source {
    QString where; // a field's name, or a file and its line number
    QString text;
};

const QRegularExpression &han()
{
    // Compiled once and shared by the calls, since it is tried on each line of the files read.
    static const QRegularExpression re(QStringLiteral("\\p{Han}"));
    return re;
}

QString readSource(const QString &relative)
{
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/") + relative);
    // Ends the whole program: a file that cannot be read would otherwise pass as one without a
    // forbidden word. The function returns a value, so the QVERIFY macros, which return nothing,
    // cannot be used here.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

void addFileLines(std::vector<Source> &all, const QString &relative)
{
    const QStringList lines = readSource(relative).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Lines without a Chinese character are left out, so English text in a mixed file such as
        // the README is not searched.
        if (lines[i].contains(han()))
            all.push_back({QStringLiteral("%1:%2").arg(relative).arg(i + 1), lines[i]});
    }
}

std::vector<Source> chineseTexts()
{
    std::vector<Source> all;
    for (const TextField &f : textFields())
        all.push_back({QString::fromStdString(f.name), f.of(chinese().text).str()});
    const plot::PlotTexts &p = plot::plotTexts(plot::Language::Chinese);
    // These fields are listed by hand, so a text added to PlotTexts has to be added here to be
    // searched.
    for (const char *text : {p.windowTitle, p.voltage, p.current, p.temperature, p.strip, p.between,
                             p.rows, p.away, p.unreadable})
        all.push_back({QStringLiteral("plot"), QString::fromUtf8(text)});
    for (const Text &text : cli::allTexts(cli::chineseCli()))
        all.push_back({QStringLiteral("corvane"), text.str()});
    const QDir man(QStringLiteral(CORVANE_SOURCE_DIR "/man/zh_CN"));
    // The folder is listed at run time, so a new manual page is included without a change here.
    for (const QString &page : man.entryList(QDir::Files))
        addFileLines(all, QStringLiteral("man/zh_CN/") + page);
    // These are read as plain files, line by line. In monitortexts.cpp that takes in Chinese words
    // in comments as well as those in the texts.
    for (const char *file :
         {"README.md", "dist/corvane-c.desktop", "dist/corvane-c.metainfo.xml.in",
          "monitor/monitortexts.cpp", "dist/corvane-monitor.desktop",
          "dist/corvane-monitor.metainfo.xml.in"})
        addFileLines(all, QString::fromLatin1(file));
    return all;
}

// The glossary's rows: the English term and the column "not", split into its expressions.
QList<QPair<QString, QString>> forbidden()
{
    QList<QPair<QString, QString>> rows;
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    for (const QString &line : readSource(QStringLiteral("docs/GLOSSARY.md")).split('\n')) {
        // A row "| a | b | c | d |" splits into six cells, the first and last of them empty, so
        // the English term is cell 1 and the column "not" is cell 3. The split comes first, so an
        // expression in the table cannot contain a bar itself.
        const QStringList cells = line.split(QLatin1Char('|'));
        if (cells.size() < 6 || cells[1].trimmed() == QLatin1String("English"))
            continue;
        // A cell may hold several expressions in backquotes, and each becomes a row of its own.
        // The line of dashes under the heading has none and adds nothing.
        for (const QRegularExpressionMatch &m : code.globalMatch(cells[3]))
            rows.append({cells[1].trimmed(), m.captured(1)});
    }
    return rows;
}

} // namespace

class TestGlossary : public QObject
{
    Q_OBJECT
private slots:
    void notUsed_data();
    void notUsed();
    void wordInPlace_data();
    void wordInPlace();
};

void TestGlossary::notUsed_data()
{
    QTest::addColumn<QString>("pattern");
    const auto rows = forbidden();
    // Guards against a glossary whose layout has changed: few or no rows would be found, and the
    // words would go unchecked.
    QVERIFY(rows.size() >= 8);
    for (const auto &[term, pattern] : rows)
        QTest::addRow("%s: %s", qPrintable(term), qPrintable(pattern)) << pattern;
}

void TestGlossary::notUsed()
{
    QFETCH(QString, pattern);
    const QRegularExpression re(pattern);
    // An invalid expression matches nothing, so without this a mistyped entry in the glossary
    // would pass.
    QVERIFY2(re.isValid(), qPrintable(re.errorString()));
    // The finds are collected before the test fails, so one run names each place where the
    // expression occurs.
    QStringList found;
    for (const Source &s : chineseTexts()) {
        if (s.text.contains(re))
            found << s.where + QStringLiteral(": ") + s.text;
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

void TestGlossary::wordInPlace_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("word");
    // The words are compared with the texts as stored, before any argument is filled in, which is
    // why one of them contains %1.
    const struct {
        const char *field, *word;
    } rows[] = {
        {"causeLate", "应答过晚"},       {"countLate", "应答过晚"},
        {"endLate", "应答过晚"},         {"causeLateOne", "应答过晚"},
        {"causeNoReply", "无应答"},      {"deviceLost", "已拔出"},
        {"adapterGone", "等待重新连接"}, {"adapterBack", "已于 %1 重新连接"},
        {"causeAdapterEcho", "转换器"},  {"countEchoMismatch", "转换器"},
        {"optionLog", "通信日志"},       {"logCannotOpen", "通信日志"},
        {"portNetwork", "串口服务器"},   {"exception0A", "网关"},
        {"causeEchoDiffers", "回显"},    {"whereGood", "波特"},
    };
    for (const auto &r : rows)
        QTest::addRow("%s", r.field) << r.field << QString::fromUtf8(r.word);
}

void TestGlossary::wordInPlace()
{
    QFETCH(QString, field);
    QFETCH(QString, word);
    for (const TextField &f : textFields()) {
        if (QString::fromStdString(f.name) == field) {
            const QString text = f.of(chinese().text).str();
            QVERIFY2(text.contains(word), qPrintable(text));
            return;
        }
    }
    // Reached when no field has the name, so that a renamed field fails its row instead of passing
    // unchecked.
    QFAIL("no such field");
}

QTEST_MAIN(TestGlossary)
#include "tst_glossary.moc"
