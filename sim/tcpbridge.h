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

protected:
    // The scheme url() begins with.
    virtual QString scheme() const { return QStringLiteral("tcp"); }
    // What the client sent, and what came from the module: passed on unchanged here.
    virtual void fromClient(const QByteArray &bytes) { toDevice(bytes); }
    virtual void fromDevice(const QByteArray &bytes) { toClient(bytes); }
    // A client has come, or gone.
    virtual void clientChanged() {}
    void toDevice(const QByteArray &bytes);
    void toClient(const QByteArray &bytes);

private:
    void onNewConnection();
    void readClient();
    void readDevice();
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
