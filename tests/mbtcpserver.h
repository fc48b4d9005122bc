// A Modbus TCP gateway played by the test on 127.0.0.1 at a port the system picks, with the
// simulated module behind it: it answers as a gateway should, or misbehaves on purpose.
#pragma once

#include "modbus/mbap.h"
#include "sim/module.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

class MbtcpServer : public QObject
{
public:
    enum class Act {
        Normal,
        PreviousReply, // each request answered at once with the reply to the one before
        NeverSentId,   // the reply carries an id no request had
        Protocol1,     // the reply's protocol id is 1
        LengthLong,    // the header says one byte more than the reply carries
        LengthShort,   // the header says one byte less
        Pieces,        // the reply in three pieces, the first ending inside the header
        Closes,        // the connection closed at the first request
        Rtu,           // the bytes a raw serial server would pass on: RTU, no header
        Silent,        // nothing
    };

    explicit MbtcpServer(Act act, std::chrono::milliseconds delay = {}) : m_act(act), m_delay(delay)
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen");
        m_module.drifting = false;
        connect(&m_server, &QTcpServer::newConnection, this, &MbtcpServer::accept);
    }

    QString url(const QString &scheme = QStringLiteral("mbtcp")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_server.serverPort());
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections = 0;
    int requests = 0;            // heard on all connections
    QList<quint8> units;         // the unit id of each request
    QList<quint16> transactions; // and its transaction id
    QByteArray heard;            // everything the clients sent

private:
    void accept()
    {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            m_client.reset(s);
            s->setParent(nullptr);
            ++connections;
            m_data.clear();
            m_previous.clear();
            connect(s, &QTcpSocket::readyRead, this, &MbtcpServer::read);
        }
    }

    void read()
    {
        const QByteArray bytes = m_client->readAll();
        heard += bytes;
        m_data += bytes;
        using namespace corvane::modbus::mbap;
        while (const std::optional<Taken> t = frameAt(m_data)) {
            if (t->frame.partial())
                return;
            m_data.remove(0, t->bytes);
            ++requests;
            units << t->frame.unit;
            transactions << t->frame.transaction;
            answer(t->frame);
        }
    }

    // The module's RTU reply as a Modbus TCP frame: its address, PDU and CRC taken off.
    QByteArray replyTo(const corvane::modbus::mbap::Frame &request)
    {
        m_module.address = request.unit;
        const QByteArray rtu = m_module.handle(
            corvane::modbus::withCrc(char(request.unit) + request.pdu, quint8(request.pdu.size())));
        if (rtu.isEmpty())
            return {};
        return corvane::modbus::mbap::fromRtu(rtu, request.transaction);
    }

    void answer(const corvane::modbus::mbap::Frame &request)
    {
        if (m_act == Act::Closes) {
            m_client->disconnectFromHost();
            return;
        }
        if (m_act == Act::Silent)
            return;
        if (m_act == Act::Rtu) {
            m_module.address = request.unit;
            send(m_module.handle(corvane::modbus::withCrc(char(request.unit) + request.pdu,
                                                          quint8(request.pdu.size()))));
            return;
        }
        QByteArray reply = replyTo(request);
        if (m_act == Act::PreviousReply) {
            reply = m_previous.isEmpty() ? QByteArray() : replyTo(m_previousFrame);
            m_previous = reply.isEmpty() ? QByteArray("x") : reply;
            m_previousFrame = request;
            if (reply.isEmpty())
                return;
        }
        alter(reply);
        if (m_act == Act::Pieces) {
            send(reply.left(5));
            QTimer::singleShot(20, this, [this, r = reply] { send(r.mid(5, 6)); });
            QTimer::singleShot(40, this, [this, r = reply] { send(r.mid(11)); });
            return;
        }
        if (m_delay.count() > 0)
            QTimer::singleShot(m_delay, this, [this, reply] { send(reply); });
        else
            send(reply);
    }

    void alter(QByteArray &reply) const
    {
        auto setWord = [&](int at, quint16 w) {
            reply[at] = char(w >> 8);
            reply[at + 1] = char(w & 0xFF);
        };
        const quint16 length = quint16(quint8(reply[4]) << 8 | quint8(reply[5]));
        switch (m_act) {
        case Act::NeverSentId:
            setWord(0, quint16(quint8(reply[0]) << 8 | quint8(reply[1])) + 0x4000);
            break;
        case Act::Protocol1:
            setWord(2, 1);
            break;
        case Act::LengthLong:
            setWord(4, length + 1);
            break;
        case Act::LengthShort:
            setWord(4, length - 1);
            break;
        default:
            break;
        }
    }

    void send(const QByteArray &bytes)
    {
        if (!m_client || bytes.isEmpty())
            return;
        m_client->write(bytes);
        m_client->flush();
    }

    const Act m_act;
    const std::chrono::milliseconds m_delay;
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_client;
    corvane::sim::ModuleCore m_module;
    QByteArray m_data;
    QByteArray m_previous;
    corvane::modbus::mbap::Frame m_previousFrame;
};
