// A serial line that a server on the network offers: raw TCP, or Telnet with the COM port
// option that sets the line settings.
#pragma once

#include "link/deviceline.h"
#include "link/networkaddress.h"
#include "link/telnet.h"
#include "modbus/linesettings.h"

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <map>

class QTcpSocket;

namespace corvane {

using namespace std::chrono_literals;

// The COM port commands that give a server the line settings, each with its value.
std::vector<std::pair<telnet::ComPort, quint32>> comPortSettings(const LineSettings &s);

// A serial line that a server on the network offers (a serial device server, ser2net):
// raw TCP, or Telnet with the COM port option. It connects without blocking and then
// carries bytes as a serial line does.
class NetworkLine : public DeviceLine
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kConnectLimit = 3s;
    // For the server's answers to the COM port option and the line settings.
    static constexpr std::chrono::milliseconds kSettingsLimit = 2s;
    // A server busy with another client accepts and closes at once; one that stays
    // connected this long is taken to be ours, and is sent nothing before.
    static constexpr std::chrono::milliseconds kSettleTime = 100ms;
    // What may wait to be sent: a request is 8 bytes, the answers to a greeting a few dozen.
    // A server that stops reading is left once more waits.
    static constexpr qint64 kLongestWriteQueue = 65536;
    // A server may gather what the line brings until it pauses, and pass it on then: ser2net
    // waits up to 20 ms after a character.
    static constexpr std::chrono::milliseconds kGathering = 20ms;
    // How long after a reply of bytes has begun such a server may hand its first byte over:
    // its time on the wire at these settings and the server's gathering.
    static qint64 gatheringNs(int bytes, const LineSettings &settings);

    explicit NetworkLine(QObject *parent = nullptr);
    ~NetworkLine() override;

    LineKind kind() const override { return LineKind::SerialServer; }
    // device: tcp://HOST:PORT or rfc2217://HOST:PORT. Refused at once: another address, and
    // RS-485 mode, as the server drives the line's direction.
    bool open(const QString &device, const LineSettings &settings) override;
    // Closes what is open, then starts connecting with these line settings (which only
    // RFC 2217 hands to the server); opened() or openFailed() tells how it went: NoSuchPort
    // for a host that is not found or a refused connect, Busy for a server that closed at
    // once, Other else.
    void open(const NetworkAddress &address, const LineSettings &settings);
    // Ends a connection, or a connect in progress, without a signal.
    void close() override;
    // The open line takes other settings: through RFC 2217 on the same connection, as a
    // client may at any time; opened() or openFailed() again tells how it went. A raw line
    // takes them at once: the server keeps its own.
    bool changeSettings(const LineSettings &settings) override;
    bool opening() const override { return m_stage != Stage::Closed && m_stage != Stage::Open; }

    bool isOpen() const override { return m_stage == Stage::Open; }
    // The bytes leave in one segment, at least the silent interval after the last ones.
    bool write(const QByteArray &bytes) override;
    QByteArray take() override;
    // RFC 2217 sets the server's line; a raw server keeps its own, which may be any.
    Pace answerPace() const override;
    QByteArray takeAll() override;
    qint64 handOverDelayNs(int replyBytes) const override;
    qint64 sendDelayNs() const override;
    // A raw line whose reply is a Modbus TCP frame is a gateway that translates.
    Framing framing() const override;

protected:
    // A line whose far end frames requests itself, as a Modbus TCP gateway does, needs no
    // silent interval between them: they go as they are written.
    void setPaced(bool paced) { m_paced = paced; }

private:
    enum class Stage { Closed, Connecting, Negotiating, Settling, Open };

    bool telnet() const { return m_address.protocol == NetworkAddress::Protocol::Rfc2217; }
    void onConnected();
    void onReadyRead();
    void onClosed();
    void onError();
    void onTimeout();
    void takeTelnet(const QByteArray &bytes);
    void handleEvents(const std::vector<telnet::Event> &events);
    bool sendSettings();
    bool writeToSocket(const QByteArray &bytes);
    void checkSettings();
    void received(const QByteArray &data);
    void keepEarly(const QByteArray &bytes);
    void settled();
    bool send(const QByteArray &wire, qsizetype bytes);
    void sendWaiting();
    void becomeOpen();
    void failOpen(LinkError::Reason reason, const QString &why);
    void failOpen(LinkError error);
    void failConnect(LinkError::Reason reason);
    void drop(const QString &why);
    QString serverWords() const;
    qint64 nowNs() const { return m_clock.nsecsElapsed(); }

    NetworkAddress m_address;
    Stage m_stage = Stage::Closed;
    QTcpSocket *m_socket = nullptr;
    QTimer m_timer{this};     // the limit of the stage
    QTimer m_sendTimer{this}; // the silent interval before waiting bytes go
    QTimer m_settle{this};    // RFC 2217: nothing is sent before it has run out
    bool m_holding = false;
    QByteArray m_held; // what is to be sent once it has
    QElapsedTimer m_clock;
    telnet::Decoder m_decoder;
    telnet::Negotiation m_negotiation{{}, {}};
    std::map<telnet::ComPort, quint32> m_asked, m_confirmed;
    bool m_settingsSent = false;
    QByteArray m_early; // what the server sent before the line was open
    QByteArray m_input;
    bool m_takingAll = false; // what comes in meanwhile is taken, not signalled
    QByteArray m_waiting;     // bytes held for the silent interval, as they go on the wire
    qint64 m_quietAt = 0;     // when the silent interval after the last bytes is over
    qint64 m_waitingBytes = 0;
    bool m_paced = true;
    QByteArray m_request; // the last bytes written
    QByteArray m_reply;   // the first of those received since
};

} // namespace corvane
