// A serial server that misbehaves on purpose, played by the test on 127.0.0.1 at a port the
// system picks, raw or with RFC 2217: it answers each request with the reply to the one
// before, or begins a subnegotiation it never ends, or floods option offers and stops
// reading.
#pragma once

#include "link/telnet.h"
#include "sim/module.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

class HostileServer : public QObject
{
public:
    enum class Act {
        PreviousReply,    // each request answered at once with the reply to the one before
        EndlessSub,       // IAC SB COM-PORT, never ended; each reply after it as usual
        EndlessSubStream, // the same, with bytes after it without end
        FloodWill,        // IAC WILL without end, and nothing read any more
    };
    // When the act begins: at once on accepting, at the client's first bytes, or at the
    // first request, once the line is open. A reply's register 0 counts the requests heard
    // before its own.
    enum class From { Accept, FirstBytes, FirstRequest };

    HostileServer(bool rfc2217, Act act, From from = From::FirstRequest)
        : m_rfc2217(rfc2217), m_act(act), m_from(from)
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen");
        m_module.drifting = false;
        connect(&m_server, &QTcpServer::newConnection, this, &HostileServer::accept);
    }

    QString url() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"))
            .arg(m_server.serverPort());
    }
    quint16 port() const { return m_server.serverPort(); }
    // The connections accepted, and whether the last one was closed by the client.
    int connections = 0;
    bool clientGone = false;
    int requests = 0; // heard on the last connection
    qint64 sent = 0;  // bytes of the act sent
    bool acting = false;

private:
    void accept()
    {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            m_client.reset(s);
            s->setParent(nullptr);
            ++connections;
            clientGone = false;
            requests = 0;
            acting = false;
            m_decoder = {};
            m_data.clear();
            m_previous.clear();
            connect(s, &QTcpSocket::readyRead, this, &HostileServer::read);
            connect(s, &QTcpSocket::disconnected, this, [this] { clientGone = true; });
            connect(s, &QTcpSocket::bytesWritten, this, &HostileServer::keepActing);
            if (m_rfc2217)
                s->write(corvane::telnet::command(corvane::telnet::kDo,
                                                  corvane::telnet::kComPortOption));
            if (m_from == From::Accept)
                begin();
        }
    }

    void read()
    {
        if (!m_client || (acting && m_act == Act::FloodWill))
            return;
        if (m_from == From::FirstBytes && !acting) {
            begin();
            if (m_act == Act::FloodWill)
                return;
        }
        const QByteArray bytes = m_client->readAll();
        if (!m_rfc2217) {
            take(bytes);
            return;
        }
        const corvane::telnet::Decoder::Result r = m_decoder.decode(bytes);
        for (const corvane::telnet::Event &e : r.events)
            confirm(e);
        take(r.data);
    }

    // Every COM port command confirmed with the value asked.
    void confirm(const corvane::telnet::Event &e)
    {
        if (e.kind != corvane::telnet::Event::Kind::Subnegotiation ||
            e.option != corvane::telnet::kComPortOption || e.payload.isEmpty())
            return;
        QByteArray payload = e.payload;
        payload[0] = char(quint8(payload[0]) + corvane::telnet::kServerOffset);
        send(corvane::telnet::subnegotiation(corvane::telnet::kComPortOption, payload));
    }

    void take(const QByteArray &data)
    {
        m_data += data;
        while (m_data.size() >= kRequest) {
            const QByteArray request = m_data.left(kRequest);
            m_data.remove(0, kRequest);
            ++requests;
            if (m_from == From::FirstRequest && !acting)
                begin();
            answer(request);
        }
    }

    void answer(const QByteArray &request)
    {
        switch (m_act) {
        case Act::PreviousReply:
            if (!m_previous.isEmpty())
                sendData(replyTo(m_previous, requests - 2));
            m_previous = request;
            break;
        case Act::EndlessSub:
            sendData(replyTo(request, requests - 1));
            break;
        case Act::EndlessSubStream:
        case Act::FloodWill:
            break;
        }
    }

    QByteArray replyTo(const QByteArray &request, int count)
    {
        m_module.address = quint8(request[0]);
        m_module.setRegister(0, quint16(count));
        return m_module.handle(request);
    }

    void begin()
    {
        acting = true;
        switch (m_act) {
        case Act::PreviousReply:
            break;
        case Act::EndlessSub:
        case Act::EndlessSubStream:
            // The start of a COM port answer, and never its end.
            m_client->write(QByteArray::fromHex("FFFA2C65"));
            keepActing();
            break;
        case Act::FloodWill:
            // Nothing more is read: the system's receive buffer fills, then the client's.
            m_client->setReadBufferSize(1);
            m_client->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            keepActing();
            break;
        }
    }

    // More of the act whenever what was written has gone.
    void keepActing()
    {
        if (!m_client || !acting || m_client->bytesToWrite() > kChunk)
            return;
        QByteArray chunk;
        if (m_act == Act::FloodWill) {
            for (int i = 0; i < kChunk / 3; ++i)
                chunk += corvane::telnet::command(corvane::telnet::kWill, kTerminalType);
        } else if (m_act == Act::EndlessSubStream) {
            chunk = QByteArray(kChunk, '\x07');
        } else {
            return;
        }
        sent += chunk.size();
        m_client->write(chunk);
    }

    void sendData(const QByteArray &data)
    {
        send(m_rfc2217 ? corvane::telnet::escape(data) : data);
    }
    void send(const QByteArray &bytes)
    {
        if (!m_client)
            return;
        m_client->write(bytes);
        m_client->flush();
    }

    static constexpr int kRequest = 8;
    static constexpr int kChunk = 16384;
    static constexpr quint8 kTerminalType = 24;
    const bool m_rfc2217;
    const Act m_act;
    const From m_from;
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_client;
    corvane::telnet::Decoder m_decoder;
    QByteArray m_data;
    QByteArray m_previous;
    corvane::sim::ModuleCore m_module;
};
