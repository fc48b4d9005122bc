/*
 * Holds what a scan is to try as typed text, and parses it only when addresses or formats is
 * called. The bar runs no scan itself: its button emits clicked for Scan and Stop alike, and the
 * owner reports back through setScanning and setProgress.
 */
#include "scanbar.h"

#include "modbus/addresslist.h"
#include "modbus/meter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace corvane::monitor {

ScanBar::ScanBar(const MonitorTexts &texts, QWidget *parent) : QWidget(parent), m_texts(texts)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_button = new QPushButton(QString::fromUtf8(texts.scan), this);
    m_button->setObjectName(QStringLiteral("scan"));
    connect(m_button, &QPushButton::clicked, this, &ScanBar::clicked);
    row->addWidget(m_button);
    m_range = field("scanRange", texts.scanRange, QStringLiteral("1-247"));
    m_bauds = field("scanBauds", texts.scanBauds, QStringLiteral("9600,4800,115200"));
    m_parities = field("scanParities", texts.scanParities, QStringLiteral("N"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("scanProgress"));
    m_progress->setFormat(QString::fromUtf8(texts.scanProgress));
    m_progress->setAccessibleName(QString::fromUtf8(texts.scan));
    // A new progress bar has no value and shows no text; zero makes the format appear from the
    // start.
    m_progress->setValue(0);
    row->addWidget(m_progress, 1);
}

// Appends to the row through layout(), so the constructor must have set the layout first, and the
// order of the calls is the order on screen.
QLineEdit *ScanBar::field(const char *name, const char *label, const QString &value)
{
    auto *l = new QLabel(QString::fromUtf8(label), this);
    auto *edit = new QLineEdit(value, this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setAccessibleName(QString::fromUtf8(label));
    l->setBuddy(edit);
    layout()->addWidget(l);
    layout()->addWidget(edit);
    return edit;
}

void ScanBar::setFields(const QString &range, const QString &bauds, const QString &parities)
{
    m_range->setText(range);
    m_bauds->setText(bauds);
    m_parities->setText(parities);
}

std::optional<std::vector<int>> ScanBar::addresses() const
{
    auto list = modbus::parseAddressList(m_range->text(), 1, meter::kHighestAddress);
    // A list that parses but names no address counts as not understood.
    return list && !list->empty() ? list : std::nullopt;
}

// Goes through the parities within each baud: 9600,4800 with two parities gives both at 9600, then
// both at 4800. One entry not understood rejects the whole, so a scan never runs on part of what
// was typed.
std::optional<std::vector<LineSettings>> ScanBar::formats(StopBits stopBits) const
{
    std::vector<LineSettings> formats;
    const QStringList bauds = m_bauds->text().split(QLatin1Char(','));
    const QStringList parities = m_parities->text().split(QLatin1Char(','));
    for (const QString &b : bauds) {
        const std::optional<qint32> baud = parseBaud(b);
        if (!baud)
            return std::nullopt;
        for (const QString &p : parities) {
            const std::optional<Parity> parity = parseParity(p.trimmed().toUpper());
            if (!parity)
                return std::nullopt;
            formats.push_back({*baud, *parity, 8, stopBits});
        }
    }
    return formats;
}

// The button stays enabled, as it is now the way to stop.
void ScanBar::setScanning(bool on)
{
    m_button->setText(QString::fromUtf8(on ? m_texts.stop : m_texts.scan));
    for (QLineEdit *e : {m_range, m_bauds, m_parities})
        e->setEnabled(!on);
}

void ScanBar::setProgress(int done, int total)
{
    // The maximum goes first, because the bar ignores a value above its present one: 150 of 741
    // would be lost while the maximum is still 100.
    m_progress->setMaximum(total);
    m_progress->setValue(done);
}

} // namespace corvane::monitor
