#include "modulepanel.h"

#include "modbus/meter.h"
#include "plot/plotwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace corvane::monitor {

namespace {

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QLabel *wrapped(const char *name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    l->setFocusPolicy(Qt::StrongFocus); // read by keyboard and by a screen reader
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

ModulePanel::ModulePanel(const MonitorTexts &texts, Language language, QWidget *parent)
    : QGroupBox(text(texts.noneSelected), parent), m_texts(texts), m_language(language)
{
    auto *layout = new QVBoxLayout(this);
    m_cause = wrapped("causeLine", this);
    m_advice = wrapped("advice", this);
    layout->addWidget(m_cause);
    layout->addWidget(m_advice);
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(text(texts.newAddress), this);
    m_newAddress = new QSpinBox(this);
    m_newAddress->setObjectName(QStringLiteral("newAddress"));
    m_newAddress->setRange(1, meter::kHighestAddress);
    m_newAddress->setAccessibleName(text(texts.newAddress));
    label->setBuddy(m_newAddress);
    m_change = new QPushButton(text(texts.changeAddress), this);
    m_change->setObjectName(QStringLiteral("changeAddress"));
    m_broadcast = new QPushButton(text(texts.broadcast), this);
    m_broadcast->setObjectName(QStringLiteral("broadcast"));
    m_broadcast->setVisible(false);
    for (QWidget *w : std::initializer_list<QWidget *>{label, m_newAddress, m_change, m_broadcast})
        row->addWidget(w);
    row->addStretch();
    layout->addLayout(row);
    m_chartPlace = new QVBoxLayout;
    layout->addLayout(m_chartPlace, 1);
    connect(m_change, &QPushButton::clicked, this,
            [this] { emit changeAddress(m_address, m_newAddress->value()); });
    connect(m_broadcast, &QPushButton::clicked, this,
            [this] { emit broadcastAddress(m_newAddress->value()); });
    show(nullptr, {}, nullptr);
}

void ModulePanel::show(const ModuleStats *stats, const RequestContext &where,
                       const plot::LogReader *log, const QString &timesNote)
{
    const int address = stats ? stats->address : 0;
    setTitle(address ? text(m_texts.selected).arg(address) : text(m_texts.noneSelected));
    m_change->setEnabled(address != 0);
    const Texts &words = m_texts.words;
    if (stats && stats->last) {
        const Poll &p = *stats->last;
        m_cause->setText(corvane::causeLine(p, where, words));
        // The description begins with the cause line, shown above it.
        QString more = contextDescription(p, stats->counters, where, stats->failingRun, words);
        if (more.startsWith(m_cause->text() + QLatin1Char('\n')))
            more.remove(0, m_cause->text().size() + 1);
        if (!timesNote.isEmpty() && (stats->replyTimes.count() > 0 || p.lastByte))
            more += QLatin1Char('\n') + timesNote;
        m_advice->setText(more);
    } else {
        m_cause->setText(address ? text(m_texts.stateNone) : QString());
        m_advice->clear();
    }
    m_cause->setAccessibleName(m_cause->text());
    m_advice->setAccessibleName(m_advice->text());
    if (address != m_address || log != m_log)
        placeChart(log);
    else if (m_chart && log && log->changes() != m_drawn)
        m_chart->refresh();
    m_drawn = log ? log->changes() : 0;
    m_address = address;
}

// The plot's widget draws one log from its start: a new one for another module.
void ModulePanel::placeChart(const plot::LogReader *log)
{
    delete m_chart;
    m_chart = nullptr;
    m_log = log;
    if (!log)
        return;
    m_chart = new plot::PlotWidget(*log, m_language, this);
    m_chart->setObjectName(QStringLiteral("chart"));
    m_chart->setMinimumHeight(240);
    // As wide as the splitter gives it: the table beside it comes first.
    m_chart->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    m_chartPlace->addWidget(m_chart);
    m_chart->refresh();
}

void ModulePanel::setBroadcastOffered(bool offered)
{
    m_broadcast->setVisible(offered);
}

QString ModulePanel::causeLine() const
{
    return m_cause->text();
}

QString ModulePanel::advice() const
{
    return m_advice->text();
}

} // namespace corvane::monitor
