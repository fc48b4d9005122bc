/*
 * Builds the English counterpart of the record in text/chinese.cpp, once, on the first call, and
 * returns the same object afterwards. It differs in more than wording: polls are set 333 ms apart
 * instead of 250, and a reply may carry one extra byte after a sound frame. Code that handles
 * replies should therefore take both values from the edition and not assume them.
 */
#include "edition.h"

namespace corvane {

const Edition &english()
{
    using namespace std::chrono_literals;
    static const Edition e{
        .program = "ormel_e",
        .text =
            {
                .windowTitle = "Modbus debugging software(V I T)  ",
                .frame1 = "Connection Setup",
                .frame7 = "Analog acquisition",
                .frame2 = "Set slave ID",
                .label1 = "Port",
                .label2 = "Baud",
                .label3 = "Parity",
                .label4 = "Dat bit",
                .label5 = "Stop bit",
                .label17_0 = "Slave ID:",
                .label6 = "Slave ID:",
                .label18_0 = "V:",
                .label18_1 = "I:",
                .label18_2 = "T:",
                .label13_0 = "Send:",
                .label14 = "Receive:",
                .label7 = "Message:",
                .label8 = "Nimbrel",
                .connect = "Connect",
                .disconnect = "Disconnect",
                .start = "Start",
                .stop = "Stop",
                .writeOnce = "Write Once",
                .parityNone = "None",
                .parityOdd = "Odd",
                .parityEven = "Even",
                .portMissing = "A serial port does not exist\uFF01",
                .portOpened = "A serial port has been opened\uFF01",
                .otherErrors = "Other errors\uFF01",
                .openPortFirst = "Please open the serial port\uFF01",
                .parameterError = "Parameter error!",
                .addressNotSet = "Module address is not set\uFF01",
                .dataNormal = "Data is normal\uFF01",
                .dataError = "Data error\uFF01",
                .portDevice = "Device: ",
                .portDescription = "Description: ",
                .portManufacturer = "Manufacturer: ",
                .portSerialNumber = "Serial number: ",
                .portNothing = "Nothing is attached",
            },
        .pollInterval = 333ms,
        .trailingByte = true,
        .overrides = {},
    };
    return e;
}

} // namespace corvane
