// The simulated module's line offered on a TCP port, as a serial server offers one.
#pragma once

#include "module.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <memory>

class QSocketNotifier;
class QTcpSocket;

namespace corvane::sim {

// The module's line offered on a TCP port, as a serial server offers a line in raw mode:
// one client at a time, every byte passed through unchanged, at the module's own line
// settings. A second client is accepted and closed at once, as a busy server does.
class TcpBridge : public QObject
{
    Q_OBJECT
public:
    // device: the module's pseudo-terminal; line: the settings it is opened at.
    TcpBridge(QString device, const LineSettings &line, QObject *parent = nullptr);
    ~TcpBridge() override;

    // port 0: one the system picks.
    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const { return m_error; }
    // tcp://ADDRESS:PORT, an IPv6 address in brackets.
    QString url() const;

private:
    void onNewConnection();
    void fromClient();
    void fromDevice();
    void dropClient();
    bool openDevice();

    QString m_device;
    LineSettings m_line;
    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QString m_error;
};

} // namespace corvane::sim
