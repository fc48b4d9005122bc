// The line's settings as the monitor shows them: the port (the COM list with its
// tooltips, or a device path, tcp://, rfc2217://), baud, parity, stop bits, the adapter's
// echo and RS-485 direction, reconnect, time-out, interval and the addresses read.
#pragma once

#include "link/portmap.h"
#include "monitor/linesetup.h"
#include "monitor/monitortexts.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace corvane::monitor {

class LinePanel : public QGroupBox
{
    Q_OBJECT
public:
    LinePanel(const MonitorTexts &texts, QWidget *parent = nullptr);

    LineSetup setup() const;
    void setSetup(const LineSetup &setup);
    // The COM list's tooltips, from the port map as it now stands.
    void describePorts(const PortMap &ports);
    QLineEdit *addressField() const { return m_addresses; }

signals:
    // Any setting changed by the user.
    void edited();

private:
    QComboBox *combo(const char *name, const QStringList &items, bool editable);
    void addRow(const char *label, QWidget *field);

    const MonitorTexts &m_texts;
    QComboBox *m_port = nullptr;
    QComboBox *m_baud = nullptr;
    QComboBox *m_parity = nullptr;
    QComboBox *m_stop = nullptr;
    QCheckBox *m_echo = nullptr;
    QCheckBox *m_rs485 = nullptr;
    QCheckBox *m_reconnect = nullptr;
    QSpinBox *m_timeout = nullptr;
    QSpinBox *m_interval = nullptr;
    QLineEdit *m_addresses = nullptr;
};

} // namespace corvane::monitor
