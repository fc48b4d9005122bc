// Why something of the link failed: a port that could not be opened, a mode it refused, a
// file not read or written. One type for every failure of the link, its text made here.
#pragma once

#include "link/accesshint.h"
#include "link/networkaddress.h"

#include <QString>
#include <utility>
#include <variant>

namespace corvane {

// The system's reasons a technician meets most, told apart so that an edition can word
// them (acquisition/linkwords.h); a LinkError's why holds them in English all the same.
struct SystemReason {
    enum class Kind {
        Other,            // why alone says it
        NoSuchDevice,     // the device is not there
        PermissionDenied, // the system refused it: hint says what to do
        Busy,             // another program holds it: pid, 0 when not known
        Refused,          // a serial server refused the connection: server
        HostNotFound,     // a serial server's name is not known: server
        NoConnection,     // a serial server did not answer within seconds: server
    };
    Kind kind = Kind::Other;
    qint64 pid = 0;
    AccessHint hint;
    NetworkAddress server;
    int seconds = 0;
};

struct LinkError {
    enum class Reason {
        NoSuchPort, // the number names no device, or the device is not there
        Busy,       // held by this program or another
        Other,      // refused, settings not taken, or anything else
    };
    Reason reason = Reason::Other;
    int port = 0;        // the COM number tried, 0 for none
    QString device;      // the device it names, or the file; empty when it names none
    QString why;         // the system's words, such as "busy, locked by PID 1234"
    SystemReason said{}; // the reason why gives, where it is one told apart

    // "/dev/ttyUSB0: busy, locked by PID 1234"; "COM0: no such port" without a device.
    QString detail() const;
    // With the COM number in front: "COM3 /dev/ttyUSB0: busy, locked by PID 1234".
    QString text() const;
};

// The errors of the reasons told apart, their why in English.
LinkError noSuchDevice(const QString &device);
LinkError busyDevice(const QString &device, qint64 pid);
LinkError permissionDenied(const QString &device, const QString &systemWords,
                           const AccessHint &hint);
// A serial server that cannot be reached: the kind Refused, HostNotFound or Other, where
// systemWords (Qt's) give the reason.
LinkError unreachable(LinkError::Reason reason, SystemReason::Kind kind,
                      const NetworkAddress &server, const QString &systemWords);
LinkError noConnection(LinkError::Reason reason, const NetworkAddress &server, int seconds);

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
