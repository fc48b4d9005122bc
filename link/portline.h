// The line a COM number opens: the port map's device for the number, opened as a line of the
// kind its name gives (a serial device, a serial server on the network), with the line
// settings and adapter modes of the last open.
#pragma once

#include "link/deviceline.h"

#include <memory>
#include <optional>

namespace corvane {

class PortMap;

// A closed line of the kind device names, which opens it: the one place a kind's class is
// chosen.
std::unique_ptr<DeviceLine> lineFor(const QString &device);

class PortLine : public Line
{
    Q_OBJECT
public:
    explicit PortLine(QObject *parent = nullptr);
    ~PortLine() override;

    // Where a COM number is looked up; null: portDevice().
    void setPortMap(const PortMap *map) { m_portMap = map; }
    // The device port names; empty for a number that names none.
    QString device(int port) const;
    // The device of the port opened, or last tried.
    QString device() const { return device(m_port); }
    // The port opened, or last tried.
    int port() const { return m_port; }
    // The name the port map has for the port's device, such as its by-id name: what to look
    // for when it goes away.
    QString portName() const;
    // Whether port's device opens after open() has returned: a probe and the open are one.
    bool opensLater(int port) const;

    // Opens port with settings, discarding what waits; false with lastError() set. Fails as
    // busy while a port is open. A device on the network opens after open() has returned:
    // opened() or openFailed() tells how it went, opening() that it is under way.
    bool open(int port, const LineSettings &settings);
    bool opening() const { return m_line && m_line->opening(); }
    // Opens port with the settings of the last open and closes it again.
    bool probe(int port);
    void close();
    // The open line takes other settings on the same connection, as a serial server's does:
    // opened() or openFailed() tells how it went. False for a device, to be opened again.
    bool changeSettings(const LineSettings &settings);
    // Why the last open failed; empty after one that worked.
    const std::optional<LinkError> &lastError() const { return m_error; }
    // Why the line was left when deviceLost() came for a server that broke a bound; empty
    // when the device went away of itself.
    const std::optional<LinkError> &lossReason() const { return m_loss; }
    // The serial device the last open that worked opened, kept after it closes.
    DeviceIdentity openedDevice() const;
    // The settings of the last open.
    const LineSettings &settings() const { return m_settings; }
    // The kernel's RS-485 mode while open, with these delays; none: the port as it is.
    void setRs485(const std::optional<Rs485Delays> &delays) { m_rs485 = delays; }
    std::optional<Rs485Delays> rs485() const { return m_rs485; }

    bool isOpen() const override { return m_line && m_line->isOpen(); }
    // At most DeviceLine::kLongestWrite bytes at once.
    bool write(const QByteArray &bytes) override;
    QByteArray take() override;
    qint32 baudRate() const override { return isOpen() ? m_line->baudRate() : 0; }
    int bitsPerCharacter() const override { return m_settings.bitsPerByte(); }
    bool pacedAtBaud() const override { return m_line && m_line->pacedAtBaud(); }
    Pace answerPace() const override;
    void expectReply(int bytes) override;
    QByteArray takeAll() override;
    qint64 handOverDelayNs(int replyBytes) const override;
    qint64 sendDelayNs() const override;
    qint64 bytesWaiting() const override;
    Framing framing() const override { return m_line ? m_line->framing() : Framing{}; }

signals:
    // The device went away while open; the port is closed already.
    void deviceLost();
    void opened();
    void openFailed(); // lastError() says why

private:
    bool fail(LinkError error);
    DeviceLine &lineOf(const QString &device);

    DeviceLine *m_line = nullptr; // a child, of the kind of the last device opened
    const PortMap *m_portMap = nullptr;
    int m_port = 1;
    LineSettings m_settings;
    std::optional<Rs485Delays> m_rs485;
    std::optional<LinkError> m_error;
    std::optional<LinkError> m_loss;
};

} // namespace corvane
