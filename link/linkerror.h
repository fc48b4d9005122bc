// Why a port could not be opened: one type for every failure of the link, its text made here.
#pragma once

#include <QString>

namespace corvane {

struct LinkError {
    enum class Reason {
        NoSuchPort, // the number names no device, or the device is not there
        Busy,       // held by this program or another
        Other,      // refused, settings not taken, or anything else
    };
    Reason reason = Reason::Other;
    int port = 0;   // the COM number tried, 0 for none
    QString device; // the device it names; empty when it names none
    QString why;    // the system's words, such as "busy, locked by PID 1234"

    // "/dev/ttyUSB0: busy, locked by PID 1234"; "COM0: no such port" without a device.
    QString detail() const;
    // With the COM number in front: "COM3 /dev/ttyUSB0: busy, locked by PID 1234".
    QString text() const;
};

} // namespace corvane
