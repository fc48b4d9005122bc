/*
 * Builds the report as one HTML string and prints it through a QTextDocument to a PDF held in
 * memory. The charts travel apart from the HTML: reportPdf draws each log and registers the
 * picture as chartN, and reportHtml refers to it by that name, so the two must agree. ReportInput
 * holds references to the texts, the table and the logs, which must live until the call returns.
 */
#include "report.h"

#include "plot/picture.h"
#include "plot/plotwidget.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPdfWriter>
#include <QTextDocument>

namespace corvane::monitor {

namespace {

constexpr QSize kChartSize(1400, 900);
constexpr int kChartWidth = 640; // as the page shows it

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8).toHtmlEscaped();
}

// Escapes the cells itself, so callers pass plain text; a cell already through text() would be
// escaped twice. Tag and cell go into one arg call, so a %1 typed in a cell stays as it is.
QString row(const QStringList &cells, const char *tag = "td")
{
    QString r = QStringLiteral("<tr>");
    for (const QString &c : cells)
        r += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), c.toHtmlEscaped());
    return r + QStringLiteral("</tr>");
}

QString settingsTable(const ReportInput &in)
{
    const MonitorTexts &t = in.texts;
    const LineSetup &s = in.setup;
    const Texts &w = t.words;
    const QString parity = s.parity == Parity::None  ? w.parityNone.str()
                           : s.parity == Parity::Odd ? w.parityOdd.str()
                                                     : w.parityEven.str();
    const auto yesNo = [&](bool on) { return QString::fromUtf8(on ? t.yes : t.no); };
    const auto r = [](const char *name, const QString &value) {
        return row({QString::fromUtf8(name), value});
    };
    return QStringLiteral("<table border=\"1\" cellpadding=\"3\">") +
           r(t.reportDate, QLocale::system().toString(in.when, QLocale::LongFormat)) +
           r(t.reportVersion, QStringLiteral(CORVANE_VERSION)) + r(t.port, s.port) +
           r(t.baud, QString::number(s.baud)) + r(t.parity, parity) +
           r(t.stopBits, QString::number(int(s.stopBits))) + r(t.echo, yesNo(s.echo)) +
           r(t.rs485, yesNo(s.rs485)) + r(t.reconnect, yesNo(s.reconnect)) +
           r(t.timeout, QString::number(s.timeout.count())) +
           r(t.interval, QString::number(s.interval.count())) + QStringLiteral("</table>");
}

// Every column but the causes that no address has had.
QString modulesTable(const ModuleTable &table)
{
    std::vector<int> columns;
    for (int c = 0; c < table.columnCount(); ++c) {
        // The counted causes stand side by side from Causes on. Any other column starts with any
        // set and skips the search below.
        const bool cause = c >= ModuleTable::Causes &&
                           c < ModuleTable::Causes + int(ModuleTable::countedCauses().size());
        bool any = !cause;
        // Stops at the first cell that is not "0". With no rows there is none, so the cause
        // columns all go.
        for (int r = 0; r < table.rowCount() && !any; ++r)
            any = table.cellText(r, c) != QLatin1String("0");
        // Age is left out whatever its cells hold.
        if (any && c != ModuleTable::Age)
            columns.push_back(c);
    }
    QStringList head;
    for (int c : columns)
        head << table.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QString html = QStringLiteral("<table border=\"1\" cellpadding=\"2\">") + row(head, "th");
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList cells;
        for (int c : columns)
            cells << table.cellText(r, c);
        html += row(cells);
    }
    return html + QStringLiteral("</table>");
}

} // namespace

QString reportHtml(const ReportInput &in)
{
    const MonitorTexts &t = in.texts;
    QString html = QStringLiteral("<html><body><h1>%1</h1>").arg(text(t.reportTitle)) +
                   settingsTable(in) + QStringLiteral("<h2>%1</h2>").arg(text(t.modules)) +
                   modulesTable(in.table);
    // An address with no log yet gets neither heading nor picture, though it keeps its row in the
    // table.
    for (int address : in.table.addresses()) {
        if (!in.logs.count(address))
            continue;
        html += QStringLiteral("<h3>%1</h3><p><img src=\"chart%2\" width=\"%3\"></p>")
                    .arg(QString::fromUtf8(t.selected).arg(address).toHtmlEscaped())
                    .arg(address)
                    .arg(kChartWidth);
    }
    // The note is escaped before its line ends become breaks; the other way round the breaks would
    // be printed as text.
    html += QStringLiteral("<h2>%1</h2><p>%2</p></body></html>")
                .arg(text(t.reportNote),
                     in.note.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    return html;
}

QByteArray reportPdf(const ReportInput &in)
{
    QTextDocument document;
    for (const auto &[address, log] : in.logs) {
        plot::PlotWidget chart(log, in.language);
        chart.refresh();
        // Registered before the HTML is set, so that chart5 is there when the document looks up
        // the picture of module 5.
        document.addResource(QTextDocument::ImageResource,
                             QUrl(QStringLiteral("chart%1").arg(address)),
                             plot::pictureOf(chart, kChartSize).toImage());
    }
    document.setHtml(reportHtml(in));
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    QPdfWriter writer(&bytes);
    writer.setTitle(QString::fromUtf8(in.texts.reportTitle));
    writer.setCreator(QStringLiteral("Corvane " CORVANE_VERSION));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
    document.print(&writer);
    // print ends its painter before it returns, which completes the PDF, so the buffer is whole
    // although the writer still exists.
    return bytes.data();
}

} // namespace corvane::monitor
