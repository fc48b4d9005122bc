#include "acquisition.h"

#include "app/messagebox.h"

#include <QLocale>
#include <QThread>

namespace corvane {

namespace {

constexpr int kMaxReceivedBytes = 1024; // the receive buffer's size
constexpr auto kWritePause = std::chrono::milliseconds(100);

// Redrawing a text box costs more than anything else a poll does: skip the ones that stay.
void show(TextBox *box, const QString &text)
{
    if (box->toPlainText() != text)
        box->setPlainText(text);
}

} // namespace

Acquisition::Acquisition(QWidget *window, const Controls &controls, MSComm &comm,
                         const Connection &connection, const Edition &edition)
    : m_window(window), c(controls), MSComm1(comm), m_connection(connection), m_edition(edition)
{
    c.Timer1->setSingleShot(true);
    connect(c.Command_OK3, &QPushButton::clicked, this, &Acquisition::Command_OK3_Click);
    connect(c.Command_OK1, &QPushButton::clicked, this, &Acquisition::Command_OK1_Click);
    connect(c.Timer2, &QTimer::timeout, this, &Acquisition::Timer2_Timer);
    connect(c.Timer1, &QTimer::timeout, this, &Acquisition::Timer1_Timer);
    connect(&MSComm1, &MSComm::OnComm, this, &Acquisition::MSComm1_OnComm);
}

void Acquisition::Command_OK3_Click()
{
    const QString caption = c.Command_OK3->text();
    if (caption == text(&Texts::start)) {
        c.Timer2->start();
        c.Command_OK3->setText(text(&Texts::stop));
    } else if (caption == text(&Texts::stop)) {
        c.Timer2->stop();
        c.Command_OK3->setText(text(&Texts::start));
    }
}

void Acquisition::clearTexts(bool sendBoxToo)
{
    show(c.Message_Show, QString());
    Send_Str.clear();
    Recv_Str.clear();
    if (sendBoxToo)
        show(c.Text1_0, QString());
    show(c.Text2, QString());
}

void Acquisition::send(const QByteArray &request)
{
    modbus::Append_Hex(Send_Str, request);
    show(c.Text1_0, Send_Str);
    MSComm1.Output(request);
}

void Acquisition::Timer2_Timer()
{
    // The send box is refilled before anything else can run, unless the tick is refused.
    clearTexts(false);
    const char *Texts::*refusal = nullptr;
    const std::optional<quint8> address = modbus::parseAddress(c.Combo_Addr[2]->currentText());
    if (!m_connection.connected())
        refusal = &Texts::openPortFirst;
    else if (!address)
        refusal = &Texts::addressNotSet;
    if (refusal) {
        show(c.Text1_0, QString());
        c.Timer2->stop();
        c.Command_OK3->setText(text(&Texts::start));
        showMessage(m_window, text(refusal));
        return;
    }
    send(modbus::readRequest(*address));
    if (!c.Timer1->isActive())
        c.Timer1->start();
}

void Acquisition::MSComm1_OnComm()
{
    if (MSComm1.CommEvent() != MSComm::comEvReceive)
        return;
    const QByteArray bytes = MSComm1.Input();
    const int room = kMaxReceivedBytes - int(Recv_Str.size() / 3);
    if (room > 0)
        modbus::Append_Hex(Recv_Str, bytes.left(room));
}

void Acquisition::Timer1_Timer()
{
    m_lastCheck = modbus::checkReply(Send_Str, Recv_Str, m_edition.checkLengths);
    if (m_lastCheck.good()) {
        show(c.Text2, Recv_Str);
        Parse_Reply();
        show(c.Message_Show, text(&Texts::dataNormal));
    } else {
        show(c.Message_Show, text(&Texts::dataError));
    }
    c.Timer1->stop();
}

void Acquisition::Parse_Reply()
{
    if (c.Command_OK3->text() != text(&Texts::stop))
        return;
    const modbus::Readings r =
        modbus::decodeReply(Recv_Str, m_edition.decodeLengths, QLocale::system().decimalPoint());
    const std::optional<QString> readings[] = {r.voltage, r.current, r.temperature};
    for (int i = 0; i < 3; ++i) {
        if (readings[i])
            c.AI_SHOW[i]->setText(*readings[i]);
    }
}

void Acquisition::Command_OK1_Click()
{
    clearTexts(true);
    if (!m_connection.connected()) {
        showMessage(m_window, text(&Texts::openPortFirst));
        return;
    }
    const std::optional<quint8> address = modbus::parseAddress(c.Combo_Addr[0]->currentText());
    if (!address) {
        showMessage(m_window, text(&Texts::parameterError));
        return;
    }
    send(modbus::writeAddressRequest(*address));
    QThread::msleep(kWritePause.count()); // the module takes this long to apply the address
    if (!c.Timer1->isActive())
        c.Timer1->start();
}

} // namespace corvane
