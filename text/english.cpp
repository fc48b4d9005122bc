#include "edition.h"

namespace corvane {

const Edition &english()
{
    using namespace std::chrono_literals;
    static const Edition e{
        "ormel_e",
        {
            "Modbus debugging software(V I T)  ",
            "Connection Setup",
            "Analog acquisition",
            "Set slave ID",
            "Port",
            "Baud",
            "Parity",
            "Dat bit",
            "Stop bit",
            "Slave ID:",
            "Slave ID:",
            "V:",
            "I:",
            "T:",
            "Send:",
            "Receive:",
            "Message:",
            "Nimbrel",
            "Connect",
            "Disconnect",
            "Start",
            "Stop",
            "Write Once",
            "None",
            "Odd",
            "Even",
            "A serial port does not exist\uFF01",
            "A serial port has been opened\uFF01",
            "Other errors\uFF01",
            "Please open the serial port\uFF01",
            "Parameter error!",
            "Module address is not set\uFF01",
            "Data is normal\uFF01",
            "Data error\uFF01",
        },
        333ms,
        {21, 24, 63, 66},
        {21, 63, 66},
        {},
    };
    return e;
}

} // namespace corvane
