#include "linepanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace corvane::monitor {

namespace {

constexpr int kLongestWait = 3600000; // ms
const Parity kParities[] = {Parity::None, Parity::Odd, Parity::Even};

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

LinePanel::LinePanel(const MonitorTexts &texts, QWidget *parent)
    : QGroupBox(text(texts.line), parent), m_texts(texts)
{
    setLayout(new QFormLayout);
    QStringList ports;
    for (int n = 1; n <= kLastPort; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    m_port = combo("port", ports, true);
    addRow(texts.port, m_port);
    m_baud =
        combo("baud", {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}, true);
    addRow(texts.baud, m_baud);
    const Texts &w = texts.words;
    m_parity = combo("parity", {w.parityNone.str(), w.parityOdd.str(), w.parityEven.str()}, false);
    addRow(texts.parity, m_parity);
    m_stop = combo("stop", {"1", "2"}, false);
    addRow(texts.stopBits, m_stop);
    const auto box = [this](const char *name, const char *label) {
        auto *b = new QCheckBox(text(label), this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QCheckBox::toggled, this, &LinePanel::edited);
        static_cast<QFormLayout *>(layout())->addRow(b);
        return b;
    };
    m_echo = box("echo", texts.echo);
    m_rs485 = box("rs485", texts.rs485);
    m_reconnect = box("reconnect", texts.reconnect);
    const auto spin = [this](const char *name, const char *label, int low) {
        auto *s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(low, kLongestWait);
        connect(s, &QSpinBox::valueChanged, this, &LinePanel::edited);
        addRow(label, s);
        return s;
    };
    m_timeout = spin("timeout", texts.timeout, 1);
    m_interval = spin("interval", texts.interval, 0);
    m_addresses = new QLineEdit(this);
    m_addresses->setObjectName(QStringLiteral("addresses"));
    connect(m_addresses, &QLineEdit::textEdited, this, &LinePanel::edited);
    addRow(texts.addresses, m_addresses);
}

QComboBox *LinePanel::combo(const char *name, const QStringList &items, bool editable)
{
    auto *c = new QComboBox(this);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    c->setEditable(editable);
    c->setInsertPolicy(QComboBox::NoInsert);
    connect(c, &QComboBox::currentTextChanged, this, &LinePanel::edited);
    return c;
}

// The label names the field for a screen reader, and its mnemonic reaches it.
void LinePanel::addRow(const char *label, QWidget *field)
{
    auto *l = new QLabel(text(label), this);
    l->setBuddy(field);
    field->setAccessibleName(text(label));
    static_cast<QFormLayout *>(layout())->addRow(l, field);
}

void LinePanel::describePorts(const PortMap &ports)
{
    const Texts &t = m_texts.words;
    const PortWords words{t.portDevice.str(),       t.portDescription.str(),
                          t.portManufacturer.str(), t.portSerialNumber.str(),
                          t.portNothing.str(),      t.portNetwork.str()};
    for (int i = 0; i < m_port->count() && i < kLastPort; ++i)
        m_port->setItemData(i, ports.describe(i + 1, words), Qt::ToolTipRole);
}

LineSetup LinePanel::setup() const
{
    LineSetup s;
    s.port = m_port->currentText().trimmed();
    s.baud = parseBaud(m_baud->currentText()).value_or(s.baud);
    s.parity = kParities[std::max(0, m_parity->currentIndex())];
    s.stopBits = m_stop->currentIndex() == 1 ? StopBits::Two : StopBits::One;
    s.echo = m_echo->isChecked();
    s.rs485 = m_rs485->isChecked();
    s.reconnect = m_reconnect->isChecked();
    s.timeout = std::chrono::milliseconds(m_timeout->value());
    s.interval = std::chrono::milliseconds(m_interval->value());
    s.addresses = m_addresses->text().trimmed();
    return s;
}

void LinePanel::setSetup(const LineSetup &s)
{
    const QSignalBlocker blocks[] = {
        QSignalBlocker(m_port),      QSignalBlocker(m_baud),    QSignalBlocker(m_parity),
        QSignalBlocker(m_stop),      QSignalBlocker(m_echo),    QSignalBlocker(m_rs485),
        QSignalBlocker(m_reconnect), QSignalBlocker(m_timeout), QSignalBlocker(m_interval)};
    // A path is no entry of the list: none is current, or a tooltip set on it would put
    // the entry's text back.
    m_port->setCurrentIndex(m_port->findText(s.port));
    m_port->setEditText(s.port);
    m_baud->setCurrentText(QString::number(s.baud));
    m_parity->setCurrentIndex(int(std::find(std::begin(kParities), std::end(kParities), s.parity) -
                                  std::begin(kParities)));
    m_stop->setCurrentIndex(s.stopBits == StopBits::Two ? 1 : 0);
    m_echo->setChecked(s.echo);
    m_rs485->setChecked(s.rs485);
    m_reconnect->setChecked(s.reconnect);
    m_timeout->setValue(int(s.timeout.count()));
    m_interval->setValue(int(s.interval.count()));
    m_addresses->setText(s.addresses);
}

} // namespace corvane::monitor
