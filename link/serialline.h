// A serial device through QSerialPort, with its line settings and the modes QSerialPort does
// not set: bytes both ways without blocking, bytesArrived whenever bytes come.
#pragma once

#include "link/deviceline.h"
#include "link/devicelocks.h"
#include "link/finetimer.h"
#include "link/rs485.h"

#include <QSerialPort>
#include <optional>

namespace corvane {

class SerialLine : public DeviceLine
{
    Q_OBJECT
public:
    // What the port reads ahead: what one write may hand over.
    static constexpr int kBufferSize = kLongestWrite;

    explicit SerialLine(QObject *parent = nullptr);
    ~SerialLine() override;

    LineKind kind() const override { return LineKind::SerialDevice; }
    // device: a path, or a name in /dev; discards what waits. Not even a lock is taken for
    // a device that is not there; one that another program holds is busy.
    bool open(const QString &device, const LineSettings &settings) override;
    void close() override;
    // What sets the port's modes beyond QSerialPort's: the system's ioctl unless a test's.
    void setIoctl(Ioctl ioctl);

    bool isOpen() const override { return m_serial.isOpen(); }
    bool write(const QByteArray &bytes) override;
    QByteArray take() override;
    // A tty with hardware behind it; not a pseudo-terminal or console, nor a USB modem or
    // radio link, which carry bytes at their own speed whatever the baud.
    bool pacedAtBaud() const override;
    // By the device's major number; hasDevice: the system names hardware behind it.
    static bool pacesAtBaud(quint32 major, bool hasDevice);
    // After the first bytes of an expected reply, the rest is read once the time it takes
    // on the wire has passed: one wake-up for it rather than one per byte.
    void expectReply(int bytes) override;
    QByteArray takeAll() override;
    qint64 bytesWaiting() const override;
    bool holding() const { return m_hold.isActive(); }

    // Why an open that failed with e failed; mayAccess: the user may use the device at all.
    static LinkError::Reason openFailure(QSerialPort::SerialPortError e, bool mayAccess);

private:
    bool takeLocks(const QString &path);
    bool applySettings(const QString &path);
    bool openFailed(const QString &path);
    std::optional<LinkError> applyAdapterModes();
    bool deviceGone() const;
    void onReadyRead();
    void onError(QSerialPort::SerialPortError e);
    void endHold();

    QSerialPort m_serial{this}; // a child, so that its errors can be watched
    DeviceLock m_lock;
    int m_expected = 0;                  // bytes of the reply awaited
    int m_taken = 0;                     // of those, handed over
    FineTimer m_hold{this};              // a millisecond is 11 characters at 115200 baud
    bool m_takingAll = false;            // what comes in meanwhile is taken, not signalled
    mutable std::optional<bool> m_paced; // looked up once an opening, not once a request
    Ioctl m_ioctl = systemIoctl;
    Rs485Mode m_rs485Mode;
};

} // namespace corvane
