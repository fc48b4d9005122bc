// The kind's line is made anew only when the kind changes; the one it replaces goes once
// the signal it may be in has returned.
#include "portline.h"

#include "mbtcpline.h"
#include "networkline.h"
#include "portmap.h"
#include "serialline.h"

namespace corvane {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a LineKind is added. A kind left out would fall through to the serial line at the end.
std::unique_ptr<DeviceLine> lineFor(const QString &device)
{
    switch (lineKind(device)) {
    case LineKind::SerialDevice:
        break;
    case LineKind::SerialServer:
        return std::make_unique<NetworkLine>();
    case LineKind::ModbusGateway:
        return std::make_unique<MbtcpLine>();
    }
    return std::make_unique<SerialLine>();
}

PortLine::PortLine(QObject *parent) : Line(parent) {}

PortLine::~PortLine()
{
    // The device line is a child, deleted only by the QObject base's destructor, when this class's
    // members are already gone. Closing here happens while they still exist.
    close();
}

QString PortLine::device(int port) const
{
    if (port < 1 || port > kLastPort)
        return {};
    return m_portMap ? m_portMap->device(port) : portDevice(port);
}

QString PortLine::portName() const
{
    return m_portMap ? m_portMap->entry(m_port).name : device();
}

bool PortLine::opensLater(int port) const
{
    return !isDeviceFile(lineKind(device(port)));
}

bool PortLine::fail(LinkError error)
{
    // Stamps m_port on errors built here and on those copied from the device line alike. The false
    // is for callers to return directly.
    error.port = m_port;
    m_error = error;
    return false;
}

DeviceLine &PortLine::lineOf(const QString &device)
{
    // A line of the same kind is used again with its connections, so each signal is connected once
    // per line and not once per open.
    if (m_line && m_line->kind() == lineKind(device))
        return *m_line;
    if (m_line) {
        // Disconnected first, the old line can still emit until the event loop deletes it without
        // touching m_error or m_loss here. Without a parent, its end rests with deleteLater()
        // alone.
        m_line->disconnect(this);
        m_line->setParent(nullptr);
        m_line->deleteLater();
    }
    m_line = lineFor(device).release();
    m_line->setParent(this);
    connect(m_line, &Line::bytesArrived, this, &Line::bytesArrived);
    connect(m_line, &DeviceLine::opened, this, [this] {
        m_error.reset();
        emit opened();
    });
    // The error is stored before the signal goes on, so a slot on openFailed() already finds it in
    // lastError().
    connect(m_line, &DeviceLine::openFailed, this, [this] {
        fail(*m_line->lastError());
        emit openFailed();
    });
    connect(m_line, &DeviceLine::deviceLost, this, [this] {
        m_loss = m_line->lossReason();
        if (m_loss)
            m_loss->port = m_port;
        emit deviceLost();
    });
    return *m_line;
}

bool PortLine::open(int port, const LineSettings &settings)
{
    // Either test being true means m_line is set, so openDevice() can be called. m_port is not
    // changed yet: with port 3 open, open(5) fails with an error that names port 3.
    if (isOpen() || opening())
        return fail(LinkError{LinkError::Reason::Busy, 0, m_line->openDevice(),
                              QStringLiteral("already open")});
    // Recorded before anything can fail, so port() and settings() tell of the last try, not the
    // last success.
    m_port = port;
    m_settings = settings;
    m_loss.reset();
    const QString name = device();
    if (name.isEmpty())
        return fail(
            LinkError{LinkError::Reason::NoSuchPort, 0, {}, QStringLiteral("no such port")});
    DeviceLine &line = lineOf(name);
    // Handed over at each open: setRs485() only stores the delays, so a change made while the port
    // is open waits for the next one.
    line.setRs485(m_rs485);
    if (!line.open(name, settings))
        return fail(*line.lastError());
    m_error.reset();
    return true;
}

bool PortLine::probe(int port)
{
    if (!open(port, m_settings))
        return false;
    close();
    return true;
}

void PortLine::close()
{
    if (m_line)
        m_line->close();
}

bool PortLine::changeSettings(const LineSettings &settings)
{
    if (!m_line || !m_line->changeSettings(settings))
        return false;
    // Stored only once the line has accepted them; after a refusal settings() still gives the
    // earlier ones.
    m_settings = settings;
    return true;
}

DeviceIdentity PortLine::openedDevice() const
{
    return m_line ? m_line->openedDevice() : DeviceIdentity{};
}

bool PortLine::write(const QByteArray &bytes)
{
    // The size is tested first, so a write that is too long is refused whole and none of it
    // reaches the line.
    return bytes.size() <= DeviceLine::kLongestWrite && m_line && m_line->write(bytes);
}

QByteArray PortLine::take()
{
    return m_line ? m_line->take() : QByteArray();
}

Line::Pace PortLine::answerPace() const
{
    return isOpen() ? m_line->answerPace() : Line::answerPace();
}

void PortLine::expectReply(int bytes)
{
    if (m_line)
        m_line->expectReply(bytes);
}

QByteArray PortLine::takeAll()
{
    return m_line ? m_line->takeAll() : QByteArray();
}

qint64 PortLine::handOverDelayNs(int replyBytes) const
{
    return m_line ? m_line->handOverDelayNs(replyBytes) : 0;
}

qint64 PortLine::sendDelayNs() const
{
    return m_line ? m_line->sendDelayNs() : 0;
}

qint64 PortLine::bytesWaiting() const
{
    // -1 tells that no line has been made yet, which a count of bytes cannot be.
    return m_line ? m_line->bytesWaiting() : -1;
}

} // namespace corvane
