#pragma once

#include "app/controls.h"
#include "link/module1.h"
#include "link/mscomm.h"

namespace corvane {

// Connect, Disconnect and the port list: the connection state is the caption of Command1.
class Connection : public QObject
{
    Q_OBJECT
public:
    Connection(QWidget *window, const Controls &controls, MSComm &comm, Module1 &shared,
               const Edition &edition);

    void Command1_Click();
    void Combo1_Click();
    bool Check_Port(qint16 port);
    bool Open_Port(qint16 port);
    void Disconnect();
    bool connected() const;

private:
    void Connect();
    QString text(const char *Texts::*entry) const { return fromUtf8(m_edition.text.*entry); }

    QWidget *m_window;
    const Controls &c;
    MSComm &MSComm1;
    Module1 &m;
    const Edition &m_edition;
};

} // namespace corvane
