#pragma once

#include "app/controls.h"
#include "link/connection.h"
#include "link/mscomm.h"
#include "modbus/modbus.h"

namespace corvane {

// The polling cycle and the slave address change, with the two window-level texts.
class Acquisition : public QObject
{
    Q_OBJECT
public:
    Acquisition(QWidget *window, const Controls &controls, MSComm &comm,
                const Connection &connection, const Edition &edition);

    void Command_OK3_Click();
    void Timer2_Timer();
    void MSComm1_OnComm();
    void Timer1_Timer();
    void Command_OK1_Click();
    void Parse_Reply();

    const QString &sendText() const { return Send_Str; }
    const QString &recvText() const { return Recv_Str; }
    // What the last reply check found, for diagnosis.
    modbus::ReplyCheck lastCheck() const { return m_lastCheck; }

private:
    void clearTexts(bool sendBoxToo);
    void send(const QByteArray &request);
    QString text(const char *Texts::*entry) const { return fromUtf8(m_edition.text.*entry); }

    QWidget *m_window;
    const Controls &c;
    MSComm &MSComm1;
    const Connection &m_connection;
    const Edition &m_edition;
    QString Send_Str;
    QString Recv_Str;
    modbus::ReplyCheck m_lastCheck{modbus::ReplyStatus::NothingReceived};
};

} // namespace corvane
