#include "connection.h"

#include "app/messagebox.h"
#include "app/widgets.h"

namespace corvane {

namespace {
constexpr int kBufferSize = 1024;
const QColor kConnected(0, 255, 0);
const QColor kNotConnected(0, 0, 0);
} // namespace

Connection::Connection(QWidget *window, const Controls &controls, MSComm &comm, Module1 &shared,
                       const Edition &edition)
    : m_window(window), c(controls), MSComm1(comm), m(shared), m_edition(edition)
{
    connect(c.Command1, &QPushButton::clicked, this, &Connection::Command1_Click);
    connect(c.Combo1, &QComboBox::activated, this, &Connection::Combo1_Click);
    connect(&MSComm1, &MSComm::deviceLost, this, [this] {
        if (connected())
            Disconnect();
    });
}

bool Connection::connected() const
{
    return c.Command1->text() == text(&Texts::disconnect);
}

void Connection::Command1_Click()
{
    if (connected())
        Disconnect();
    else
        Connect();
}

void Connection::Connect()
{
    const qint16 p = qint16(c.Combo1->currentIndex() + 1);
    if (!Check_Port(p))
        return;
    c.Command1->setText(text(&Texts::disconnect));
    c.Shape1->setFillColor(kConnected);
    const QString parity = c.Combo3->currentText();
    if (parity == text(&Texts::parityNone))
        m.Parity_Char = QStringLiteral("N");
    else if (parity == text(&Texts::parityOdd))
        m.Parity_Char = QStringLiteral("O");
    else if (parity == text(&Texts::parityEven))
        m.Parity_Char = QStringLiteral("E");
    m.Com_Settings = c.Combo2->currentText() + QLatin1Char(',') + m.Parity_Char + QLatin1Char(',') +
                     c.Combo4->currentText() + QLatin1Char(',') + c.Combo5->currentText();
    if (!Open_Port(p)) {
        // Never show a connected state over a closed port.
        Disconnect();
        showMessage(m_window, text(&Texts::otherErrors));
        return;
    }
    m.Port_Flag = p;
}

void Connection::Disconnect()
{
    MSComm1.setPortOpen(false);
    c.Command1->setText(text(&Texts::connect));
    c.Shape1->setFillColor(kNotConnected);
    m.Port_Flag = 0;
}

bool Connection::Check_Port(qint16 port)
{
    if (MSComm1.setCommPort(port) && MSComm1.setPortOpen(true) && MSComm1.setPortOpen(false))
        return true;
    switch (MSComm1.lastError()) {
    case MSComm::comPortInvalid:
        showMessage(m_window, text(&Texts::portMissing));
        break;
    case MSComm::comPortAlreadyOpen:
        showMessage(m_window, text(&Texts::portOpened));
        break;
    default:
        showMessage(m_window, text(&Texts::otherErrors));
        break;
    }
    return false;
}

bool Connection::Open_Port(qint16 port)
{
    if (!MSComm1.setCommPort(port))
        return false;
    MSComm1.setOutBufferSize(kBufferSize);
    MSComm1.setInBufferSize(kBufferSize);
    MSComm1.setInputMode(MSComm::comInputModeBinary);
    MSComm1.setInputLen(0);
    MSComm1.setInBufferCount(0);
    MSComm1.setSThreshold(1);
    MSComm1.setRThreshold(1);
    MSComm1.setSettings(m.Com_Settings);
    return MSComm1.setPortOpen(true);
}

void Connection::Combo1_Click()
{
    const qint16 n = qint16(c.Combo1->currentIndex() + 1);
    if (n == m.Com_Port)
        return;
    if (m.Port_Flag != 0)
        Disconnect();
    m.Com_Port = n;
}

} // namespace corvane
