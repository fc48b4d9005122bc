#pragma once

#include <QObject>
#include <QSerialPort>
#include <optional>

namespace corvane {

class PortMap;

// Line settings as the component takes them: "baud,parity,data,stop", e.g. "9600,N,8,1".
struct LineSettings {
    qint32 baud;
    QSerialPort::Parity parity;
    QSerialPort::DataBits dataBits;
    QSerialPort::StopBits stopBits;
};
std::optional<LineSettings> parseLineSettings(const QString &text);

// The serial port component: a port number, settings that take effect at opening, byte
// input and output, and an OnComm event. It never blocks.
class MSComm : public QObject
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
    enum Event { comEvSend = 1, comEvReceive = 2 };
    enum InputMode { comInputModeBinary = 1 };

    explicit MSComm(QObject *parent = nullptr);
    ~MSComm() override;

    bool setCommPort(qint16 port);
    qint16 CommPort() const { return m_port; }
    QString device() const;
    // Where device() looks up the port number; null: portDevice().
    void setPortMap(const PortMap *map) { m_portMap = map; }
    void setOutBufferSize(int bytes) { m_outBufferSize = bytes; }
    void setInBufferSize(int bytes) { m_inBufferSize = bytes; }
    void setInputMode(InputMode mode) { m_inputMode = mode; }
    void setInputLen(int bytes) { m_inputLen = bytes; }
    void setInBufferCount(int count); // 0 discards what is waiting
    void setSThreshold(int bytes) { m_sThreshold = bytes; }
    void setRThreshold(int bytes) { m_rThreshold = bytes; }
    void setSettings(const QString &text) { m_settings = text; }
    QString Settings() const { return m_settings; }

    bool setPortOpen(bool open);
    bool PortOpen() const { return m_serial.isOpen(); }
    int lastError() const { return m_error; }

    bool Output(const QByteArray &bytes);
    QByteArray Input();
    qint16 CommEvent() const { return m_event; }

    // Which error number an open that failed with e gives; mayAccess: the user may use
    // the device at all.
    static int openErrorNumber(QSerialPort::SerialPortError e, bool mayAccess);

signals:
    void OnComm();
    // The device went away while open; the port is closed already.
    void deviceLost();

private:
    bool fail(int error);
    void onReadyRead();
    void onBytesWritten();
    void onError(QSerialPort::SerialPortError e);

    QSerialPort m_serial;
    const PortMap *m_portMap = nullptr;
    qint16 m_port = 1;
    int m_outBufferSize = 512;
    int m_inBufferSize = 1024;
    InputMode m_inputMode = comInputModeBinary;
    int m_inputLen = 0;
    int m_sThreshold = 0;
    int m_rThreshold = 0;
    QString m_settings = QStringLiteral("9600,N,8,1");
    int m_error = comNoError;
    qint16 m_event = 0;
};

} // namespace corvane
