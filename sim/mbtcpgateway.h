// The simulated module's line behind a Modbus TCP gateway, as one on site offers it.
#pragma once

#include "modbus/mbap.h"
#include "tcpbridge.h"

#include <QTimer>
#include <chrono>
#include <deque>

namespace corvane::sim {

using namespace std::chrono_literals;

// A gateway that takes Modbus TCP requests from one client at a time and asks the module's
// line in RTU, one request at a time, in the order they came: the reply, its CRC sound,
// goes back with the request's transaction and unit id. A reply with a bad CRC is dropped
// and one that does not come is not answered, as many gateways do; so is a broadcast
// (unit 0), which the bus does not answer. The module's modes come through as they would.
class MbtcpGateway : public TcpBridge
{
    Q_OBJECT
public:
    // How long it waits for the module's reply.
    static constexpr std::chrono::milliseconds kReplyLimit = 1s;

    MbtcpGateway(QString device, const LineSettings &line, QObject *parent = nullptr);

protected:
    QString scheme() const override { return QStringLiteral("mbtcp"); }
    void fromClient(const QByteArray &bytes) override;
    void fromDevice(const QByteArray &bytes) override;
    void clientChanged() override;

private:
    void askNext();
    void answer();
    void giveUp();

    QByteArray m_in; // from the client, from the front of a frame
    std::deque<modbus::mbap::Frame> m_waiting;
    std::optional<modbus::mbap::Frame> m_asking;
    QByteArray m_reply; // from the module, for m_asking
    QTimer m_limit;
};

} // namespace corvane::sim
