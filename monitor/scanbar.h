// What a scan tries, its Scan and Stop button and its progress.
#pragma once

#include "modbus/linesettings.h"
#include "monitor/monitortexts.h"

#include <QWidget>
#include <optional>
#include <vector>

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace corvane::monitor {

class ScanBar : public QWidget
{
    Q_OBJECT
public:
    ScanBar(const MonitorTexts &texts, QWidget *parent = nullptr);

    // The addresses and each baud at each parity, with the stop bits given; none when a
    // field is not understood.
    std::optional<std::vector<int>> addresses() const;
    std::optional<std::vector<LineSettings>> formats(StopBits stopBits) const;
    void setFields(const QString &range, const QString &bauds, const QString &parities);
    void setScanning(bool on);
    void setProgress(int done, int total);
    QPushButton *button() const { return m_button; }
    QProgressBar *progress() const { return m_progress; }

signals:
    void clicked();

private:
    QLineEdit *field(const char *name, const char *label, const QString &value);

    const MonitorTexts &m_texts;
    QLineEdit *m_range = nullptr;
    QLineEdit *m_bauds = nullptr;
    QLineEdit *m_parities = nullptr;
    QPushButton *m_button = nullptr;
    QProgressBar *m_progress = nullptr;
};

} // namespace corvane::monitor
