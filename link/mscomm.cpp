#include "mscomm.h"

#include "portmap.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace corvane {

std::optional<LineSettings> parseLineSettings(const QString &text)
{
    const QStringList f = text.split(QLatin1Char(','));
    if (f.size() != 4)
        return std::nullopt;
    const QString &digits = f[0];
    if (digits.isEmpty() || digits.size() > 9)
        return std::nullopt;
    for (QChar ch : digits) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
    }
    const int baud = digits.toInt();
    if (baud <= 0)
        return std::nullopt;
    LineSettings s{baud, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop};
    if (f[1] == QLatin1String("N"))
        s.parity = QSerialPort::NoParity;
    else if (f[1] == QLatin1String("O"))
        s.parity = QSerialPort::OddParity;
    else if (f[1] == QLatin1String("E"))
        s.parity = QSerialPort::EvenParity;
    else
        return std::nullopt;
    if (f[2].size() != 1 || f[2][0] < QLatin1Char('5') || f[2][0] > QLatin1Char('8'))
        return std::nullopt;
    s.dataBits = QSerialPort::DataBits(f[2].toInt());
    if (f[3] == QLatin1String("1"))
        s.stopBits = QSerialPort::OneStop;
    else if (f[3] == QLatin1String("2"))
        s.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return s;
}

MSComm::MSComm(QObject *parent) : QObject(parent)
{
    connect(&m_serial, &QSerialPort::readyRead, this, &MSComm::onReadyRead);
    connect(&m_serial, &QSerialPort::bytesWritten, this, &MSComm::onBytesWritten);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &MSComm::onError);
}

MSComm::~MSComm()
{
    if (m_serial.isOpen())
        m_serial.close();
}

bool MSComm::fail(int error)
{
    m_error = error;
    return false;
}

bool MSComm::setCommPort(qint16 port)
{
    if (port < 1 || port > kLastPort)
        return fail(comPortInvalid);
    if (m_serial.isOpen())
        return fail(comPortAlreadyOpen);
    m_port = port;
    m_error = comNoError;
    return true;
}

QString MSComm::device() const
{
    return m_portMap ? m_portMap->device(m_port) : portDevice(m_port);
}

void MSComm::setInBufferCount(int count)
{
    if (count == 0 && m_serial.isOpen())
        m_serial.clear(QSerialPort::Input);
}

int MSComm::openErrorNumber(QSerialPort::SerialPortError e, bool mayAccess)
{
    switch (e) {
    case QSerialPort::DeviceNotFoundError:
        return comPortInvalid;
    case QSerialPort::OpenError:
        return comPortAlreadyOpen;
    case QSerialPort::PermissionError:
        // Qt reports a lock held elsewhere, a busy device and a refusal alike.
        return mayAccess ? comPortAlreadyOpen : comOtherError;
    default:
        return comOtherError;
    }
}

bool MSComm::setPortOpen(bool open)
{
    if (!open) {
        if (m_serial.isOpen())
            m_serial.close();
        m_error = comNoError;
        return true;
    }
    if (m_serial.isOpen())
        return fail(comPortAlreadyOpen);
    const QString path = device();
    if (path.isEmpty())
        return fail(comPortInvalid);
    const std::optional<LineSettings> s = parseLineSettings(m_settings);
    if (!s)
        return fail(comOtherError);

    m_serial.setPortName(path);
    m_serial.setReadBufferSize(m_inBufferSize);
    if (!m_serial.setBaudRate(s->baud) || !m_serial.setParity(s->parity) ||
        !m_serial.setDataBits(s->dataBits) || !m_serial.setStopBits(s->stopBits))
        return fail(comOtherError);
    if (!m_serial.open(QIODevice::ReadWrite)) {
        bool mayAccess = true;
#ifdef Q_OS_UNIX
        mayAccess = ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
#endif
        return fail(openErrorNumber(m_serial.error(), mayAccess));
    }
    m_event = 0;
    m_error = comNoError;
    return true;
}

bool MSComm::Output(const QByteArray &bytes)
{
    if (!m_serial.isOpen())
        return fail(comPortNotOpen);
    if (bytes.size() > m_outBufferSize || m_serial.write(bytes) != bytes.size())
        return fail(comOtherError);
    return true;
}

QByteArray MSComm::Input()
{
    if (!m_serial.isOpen())
        return {};
    return m_inputLen > 0 ? m_serial.read(m_inputLen) : m_serial.readAll();
}

void MSComm::onReadyRead()
{
    if (m_rThreshold <= 0)
        return;
    m_event = comEvReceive;
    emit OnComm();
}

void MSComm::onBytesWritten()
{
    if (m_sThreshold <= 0 || m_serial.bytesToWrite() >= m_sThreshold)
        return;
    m_event = comEvSend;
    emit OnComm();
}

void MSComm::onError(QSerialPort::SerialPortError e)
{
    if (e == QSerialPort::NoError)
        return;
    const bool lost = e == QSerialPort::ResourceError || e == QSerialPort::ReadError ||
                      e == QSerialPort::WriteError;
    if (!lost || !m_serial.isOpen())
        return;
    // Left open, a vanished device makes the port report errors without end.
    m_serial.close();
    emit deviceLost();
}

} // namespace corvane
