// Why something of the link failed: a port that could not be opened, a mode it refused, a
// file not read or written. One type for every failure of the link, its text made here.
#pragma once

#include <QString>
#include <utility>
#include <variant>

namespace corvane {

struct LinkError {
    enum class Reason {
        NoSuchPort, // the number names no device, or the device is not there
        Busy,       // held by this program or another
        Other,      // refused, settings not taken, or anything else
    };
    Reason reason = Reason::Other;
    int port = 0;   // the COM number tried, 0 for none
    QString device; // the device it names, or the file; empty when it names none
    QString why;    // the system's words, such as "busy, locked by PID 1234"

    // "/dev/ttyUSB0: busy, locked by PID 1234"; "COM0: no such port" without a device.
    QString detail() const;
    // With the COM number in front: "COM3 /dev/ttyUSB0: busy, locked by PID 1234".
    QString text() const;
};

// A value, or the LinkError that says why there is none.
template <typename T> class LinkResult
{
public:
    LinkResult(T value) : m_result(std::move(value)) {}
    LinkResult(LinkError error) : m_result(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_result); }
    const T &value() const { return std::get<T>(m_result); }
    const LinkError &error() const { return std::get<LinkError>(m_result); }

private:
    std::variant<T, LinkError> m_result;
};

} // namespace corvane
