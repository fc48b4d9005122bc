#pragma once

#include <QString>
#include <QtGlobal>

namespace corvane {

// The connection's shared variables; they live as long as the window.
struct Module1 {
    qint16 Com_Port = 0;  // entry last chosen in the port list, COM1 is 1, none 0
    qint16 Port_Flag = 0; // port opened by Connect, 0 while none is
    QString Parity_Char;
    QString Com_Settings;
};

} // namespace corvane
