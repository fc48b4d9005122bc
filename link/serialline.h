// The line a COM number opens, a serial device or a serial server on the network, with its
// line settings: bytes both ways without blocking, bytesArrived whenever bytes come.
#pragma once

#include "link/adapteroptions.h"
#include "link/devicelocks.h"
#include "link/devicewatch.h"
#include "link/finetimer.h"
#include "link/line.h"
#include "link/linkerror.h"
#include "link/rs485.h"
#include "modbus/linesettings.h"

#include <QSerialPort>
#include <QTimer>
#include <optional>

namespace corvane {

class NetworkLine;
class PortMap;

class SerialLine : public Line
{
    Q_OBJECT
public:
    // What one write may hand over, and what the port reads ahead.
    static constexpr int kBufferSize = 1024;

    explicit SerialLine(QObject *parent = nullptr);
    ~SerialLine() override;

    // Where a COM number is looked up; null: portDevice().
    void setPortMap(const PortMap *map) { m_portMap = map; }
    // The device port names; empty for a number that names none.
    QString device(int port) const;
    // The device of the port opened, or last tried.
    QString device() const { return device(m_port); }

    // Opens port with settings, discarding what waits; false with lastError() set. Fails as
    // busy while a port is open. A device on the network (tcp://, rfc2217://) opens after
    // open() has returned: opened() or openFailed() tells how it went, opening() that it is
    // under way.
    bool open(int port, const LineSettings &settings);
    bool opening() const;
    // Opens port with the settings of the last open and closes it again.
    bool probe(int port);
    void close();
    // Why the last open failed; empty after one that worked.
    const std::optional<LinkError> &lastError() const { return m_error; }
    // The serial device the last open that worked opened, kept after it closes: that a
    // name leads to another device when it comes back can be told.
    const DeviceIdentity &openedDevice() const { return m_opened; }
    // On a serial server, the open line takes other settings on the same connection:
    // opened() or openFailed() tells how it went. False for a device, to be opened again.
    bool changeSettings(const LineSettings &settings);
    // Why the line was left when deviceLost() came for a server that broke a bound;
    // empty when the device went away of itself.
    const std::optional<LinkError> &lossReason() const { return m_loss; }
    // The settings of the last open.
    const LineSettings &settings() const { return m_settings; }
    // The kernel's RS-485 mode while open, with these delays; none: the port as it is.
    void setRs485(const std::optional<Rs485Delays> &delays) { m_rs485 = delays; }
    std::optional<Rs485Delays> rs485() const { return m_rs485; }
    // What sets the port's modes beyond QSerialPort's: the system's ioctl unless a test's.
    void setIoctl(Ioctl ioctl);

    bool isOpen() const override;
    bool write(const QByteArray &bytes) override;
    QByteArray take() override;
    qint32 baudRate() const override { return isOpen() ? m_settings.baud : 0; }
    int bitsPerCharacter() const override { return m_settings.bitsPerByte(); }
    // A tty with hardware behind it; not a pseudo-terminal or console, nor a USB modem or
    // radio link, which carry bytes at their own speed whatever the baud.
    bool pacedAtBaud() const override;
    Pace answerPace() const override;
    // By the device's major number; hasDevice: the system names hardware behind it.
    static bool pacesAtBaud(quint32 major, bool hasDevice);
    // After the first bytes of an expected reply, the rest is read once the time it takes
    // on the wire has passed: one wake-up for it rather than one per byte.
    void expectReply(int bytes) override;
    QByteArray takeAll() override;
    qint64 handOverDelayNs(int replyBytes) const override;
    qint64 sendDelayNs() const override;
    qint64 bytesWaiting() const override;
    bool holding() const { return m_hold.isActive(); }

    // Why an open that failed with e failed; mayAccess: the user may use the device at all.
    static LinkError::Reason openFailure(QSerialPort::SerialPortError e, bool mayAccess);

signals:
    // The device went away while open; the port is closed already.
    void deviceLost();
    void opened();
    void openFailed(); // lastError() says why

private:
    bool fail(LinkError::Reason reason, const QString &device, const QString &why);
    bool openDevice(const QString &path);
    QString applyAdapterModes();
    bool openNetwork();
    void watchNetwork();
    bool deviceGone() const;
    void onReadyRead();
    void onError(QSerialPort::SerialPortError e);
    void endHold();

    QSerialPort m_serial{this}; // a child, so that its errors can be watched
    NetworkLine *m_network;     // a child, used for a device on the network
    const PortMap *m_portMap = nullptr;
    int m_port = 1;
    LineSettings m_settings;
    std::optional<LinkError> m_error;
    std::optional<LinkError> m_loss;
    QString m_path; // the device while open
    DeviceIdentity m_opened;
    DeviceLock m_lock;
    int m_expected = 0;                  // bytes of the reply awaited
    int m_taken = 0;                     // of those, handed over
    FineTimer m_hold{this};              // a millisecond is 11 characters at 115200 baud
    bool m_takingAll = false;            // what comes in meanwhile is taken, not signalled
    mutable std::optional<bool> m_paced; // looked up once an opening, not once a request
    std::optional<Rs485Delays> m_rs485;
    Ioctl m_ioctl = systemIoctl;
    Rs485Mode m_rs485Mode;
};

} // namespace corvane
