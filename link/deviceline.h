// A line of one kind that opens the device a port names, a serial device or a serial server:
// what the COM number's line asks of either.
#pragma once

#include "link/adapteroptions.h"
#include "link/devicewatch.h"
#include "link/line.h"
#include "link/linekind.h"
#include "link/linkerror.h"
#include "modbus/linesettings.h"

#include <optional>

namespace corvane {

class DeviceLine : public Line
{
    Q_OBJECT
public:
    // What one write may hand over.
    static constexpr int kLongestWrite = 1024;

    using Line::Line;

    virtual LineKind kind() const = 0;
    // Opens device, as a port map names it, with settings; false with lastError() set. A
    // line on the network opens after open() has returned: opened() or openFailed() tells
    // how it went, opening() that it is under way.
    virtual bool open(const QString &device, const LineSettings &settings) = 0;
    // Ends the line, or an open under way, without a signal.
    virtual void close() = 0;
    virtual bool opening() const { return false; }
    // The open line takes other settings without closing: opened() or openFailed() tells
    // how it went. False for a line that cannot, to be opened again.
    virtual bool changeSettings(const LineSettings &settings)
    {
        Q_UNUSED(settings);
        return false;
    }

    // The kernel's RS-485 mode while open, with these delays; none: the port as it is. A
    // line whose direction another drives refuses to open with it.
    void setRs485(const std::optional<Rs485Delays> &delays) { m_rs485 = delays; }
    // The device while open or opening, as its errors name it; empty else.
    const QString &openDevice() const { return m_path; }
    const LineSettings &settings() const { return m_settings; }
    // Why the last open failed; empty after one that worked.
    const std::optional<LinkError> &lastError() const { return m_error; }
    // Why the line was left when deviceLost() came; empty when the device went of itself.
    const std::optional<LinkError> &lossReason() const { return m_loss; }
    // The serial device the last open that worked opened, kept after it closes, so that a
    // name that leads to another device when it comes back can be told; empty for a server.
    const DeviceIdentity &openedDevice() const { return m_opened; }

    qint32 baudRate() const override { return isOpen() ? m_settings.baud : 0; }
    int bitsPerCharacter() const override { return m_settings.bitsPerByte(); }

signals:
    void opened();
    void openFailed(); // lastError() says why
    // The device went away while open, or was left; the line is closed already.
    void deviceLost();

protected:
    bool fail(const LinkError &error);
    bool fail(LinkError::Reason reason, const QString &device, const QString &why);
    // Closes the line and says it is lost; why: what it was left for, empty when the device
    // went away of itself.
    void lose(const QString &why = {});

    LineSettings m_settings;
    std::optional<Rs485Delays> m_rs485;
    QString m_path;
    std::optional<LinkError> m_error;
    std::optional<LinkError> m_loss;
    DeviceIdentity m_opened;
};

} // namespace corvane
