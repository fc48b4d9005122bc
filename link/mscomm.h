#pragma once

#include "link/adapteroptions.h"
#include "link/finetimer.h"
#include "link/line.h"
#include "link/rs485.h"

#include <QSerialPort>
#include <QTimer>
#include <optional>

namespace corvane {

class NetworkLine;
class PortMap;

// Line settings as the component takes them: "baud,parity,data,stop", e.g. "9600,N,8,1".
struct LineSettings {
    qint32 baud;
    QSerialPort::Parity parity;
    QSerialPort::DataBits dataBits;
    QSerialPort::StopBits stopBits;
};
// Blanks around a field are ignored.
std::optional<LineSettings> parseLineSettings(const QString &text);
std::optional<LineSettings> lineSettings(const QString &baud, const QString &parityLetter,
                                         const QString &dataBits, const QString &stopBits);

// The UUCP lock file name of a device as QSerialPort makes it: "LCK..ttyUSB0" for
// /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3.
QString uucpLockName(const QString &device);
// Where lock files are looked for; empty: /var/lock. Tests give a folder of their own.
void setLockDirectory(const QString &folder);
// The PID a lock file names: ten characters and a newline (minicom, screen, the lock
// libraries), the first line of QLockFile's form, or a 4-byte binary int; 0 for none.
qint64 lockFilePid(const QByteArray &content);

// The serial port component: a port number, settings that take effect at opening, byte
// input and output, and an OnComm event. It never blocks.
class MSComm : public Line
{
    Q_OBJECT
public:
    enum Error {
        comNoError = 0,
        comPortInvalid = 8002,     // no such port
        comPortAlreadyOpen = 8005, // held by this program or another
        comPortNotOpen = 8018,
        comOtherError = 8010,
    };

    explicit MSComm(QObject *parent = nullptr);
    ~MSComm() override;

    bool setCommPort(qint16 port);
    qint16 CommPort() const { return m_port; }
    QString device() const;
    // Where device() looks up the port number; null: portDevice().
    void setPortMap(const PortMap *map) { m_portMap = map; }
    void setOutBufferSize(int bytes) { m_outBufferSize = bytes; }
    void setInBufferSize(int bytes) { m_inBufferSize = bytes; }
    void setInputLen(int bytes) { m_inputLen = bytes; }
    void setInBufferCount(int count); // 0 discards what is waiting
    void setRThreshold(int bytes) { m_rThreshold = bytes; }
    void setSettings(const LineSettings &s) { m_settings = s; }
    LineSettings Settings() const { return m_settings; }
    // The kernel's RS-485 mode while open, with these delays; none: the port as it is.
    void setRs485(const std::optional<Rs485Delays> &delays) { m_rs485 = delays; }
    std::optional<Rs485Delays> rs485() const { return m_rs485; }
    // What sets the port's modes beyond QSerialPort's: the system's ioctl unless a test's.
    void setIoctl(Ioctl ioctl);

    // A device on the network (tcp://, rfc2217://) opens after setPortOpen(true) has
    // returned: opened() or openFailed() tells how it went, opening() that it is under way.
    bool setPortOpen(bool open);
    bool PortOpen() const override;
    bool opening() const;
    int lastError() const { return m_error; }
    // The device and the system's reason for the last failed open, such as
    // "/dev/ttyUSB0: busy, locked by PID 1234"; empty after a good one.
    QString lastErrorDetail() const { return m_detail; }

    bool Output(const QByteArray &bytes) override;
    QByteArray Input() override;
    qint32 baudRate() const override { return PortOpen() ? m_settings.baud : 0; }
    int bitsPerCharacter() const override;
    // A tty with hardware behind it; not a pseudo-terminal or console, nor a USB modem or
    // radio link, which carry bytes at their own speed whatever the baud.
    bool pacedAtBaud() const override;
    // By the device's major number; hasDevice: the system names hardware behind it.
    static bool pacesAtBaud(quint32 major, bool hasDevice);
    // After the first bytes of an expected reply, the rest is read once the time it takes
    // on the wire has passed: one wake-up for it rather than one per byte.
    void expectReply(int bytes) override;
    void gather() override;
    qint64 bytesWaiting() const override;
    bool holding() const { return m_hold.isActive(); }

    // Which error number an open that failed with e gives; mayAccess: the user may use
    // the device at all.
    static int openErrorNumber(QSerialPort::SerialPortError e, bool mayAccess);

signals:
    // The device went away while open; the port is closed already.
    void deviceLost();
    void opened();
    void openFailed(); // lastError() and lastErrorDetail() say why

private:
    bool fail(int error);
    bool failOpen(int error, const QString &reason);
    void closePort();
    QString applyAdapterModes();
    bool takeDeviceLock(const QString &path);
    bool deviceGone() const;
    void onReadyRead();
    void onError(QSerialPort::SerialPortError e);
    void endHold();
    void watchNetwork();
    bool openNetwork();

    QSerialPort m_serial{this}; // a child, so that its errors can be watched
    NetworkLine *m_network;     // a child, used for a device on the network
    const PortMap *m_portMap = nullptr;
    qint16 m_port = 1;
    int m_outBufferSize = 512;
    int m_inBufferSize = 1024;
    int m_inputLen = 0;
    int m_rThreshold = 0;
    LineSettings m_settings{9600, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop};
    int m_error = comNoError;
    QString m_detail;
    QString m_path;                      // the device while open
    int m_lockFd = -1;                   // holds our flock on the device while open
    int m_expected = 0;                  // bytes of the reply awaited
    int m_taken = 0;                     // of those, handed over
    FineTimer m_hold{this};              // a millisecond is 11 characters at 115200 baud
    mutable std::optional<bool> m_paced; // looked up once an opening, not once a request
    std::optional<Rs485Delays> m_rs485;
    Ioctl m_ioctl = systemIoctl;
    Rs485Mode m_rs485Mode;
};

} // namespace corvane
