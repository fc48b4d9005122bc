#pragma once

#include "acquisition/acquisition.h"
#include "app/controls.h"
#include "link/connection.h"
#include "link/module1.h"
#include "link/mscomm.h"
#include "link/portmap.h"
#include "text/edition.h"

#include <QWidget>

namespace corvane {

class frmmain : public QWidget
{
    Q_OBJECT
public:
    // dpi 0: the screen's logical resolution.
    explicit frmmain(const Edition &edition, qreal dpi = 0, QWidget *parent = nullptr);
    ~frmmain() override;

    const Edition &edition() const { return m_edition; }
    const Controls &controls() const { return c; }
    const Module1 &module1() const { return m_shared; }
    const MSComm &comm() const { return MSComm1; }
    const Acquisition &acquisition() const { return m_acquisition; }
    const PortMap &portMap() const { return m_ports; }
    void showCentred();

    static QString vendorUrl();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void Form_QueryUnload();
    void Label9_Click();
    void Timer3_Timer();
    QString text(const char *Texts::*entry) const;
    void refreshPorts();

    const Edition &m_edition;
    const qreal m_dpi;
    Controls c;
    Module1 m_shared;
    PortMap m_ports;
    MSComm MSComm1;
    Connection m_connection;
    Acquisition m_acquisition;
};

} // namespace corvane
