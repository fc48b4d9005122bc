// The window's controls, created from the window description, and the one place that says
// where each name of the window description lives now.
//
// Controls, timers and the serial component:
//   every control, the labels too          a child of the window, its name its object name
//   the frames, lists, buttons, Shape1,    Controls below, by the same names
//   AI_SHOW, Picture1, Label9, the boxes,
//   Timer3
//   Text1(0)                               Controls::Text1_0
//   Timer2, the poll tick                  Acquisition::pollTimer(), named "pollTimer"
//   Timer1, the reply check                FixedCheck's timer (acquisition/fixedcheck.h),
//                                          Acquisition::checkTimer(), named "checkTimer"
//   MSComm1                                frmmain::MSComm1, a PortLine (link/portline.h)
//   MSComm1.PortOpen = true / false        PortLine::open(port, settings) / close()
//   MSComm1.PortOpen, read                 Line::isOpen()
//   MSComm1.Output / MSComm1.Input         Line::write() / Line::take()
//   MSComm1.Settings, Com_Settings         LineSettings (modbus/linesettings.h); its text,
//                                          "9600,N,8,1", lineSettingsText()
//   OnComm, CommEvent 2 (comEvReceive)     the signal Line::bytesArrived; the line has no
//                                          other event
//   error 8002 / 8005 / 8010               LinkError::Reason NoSuchPort / Busy / Other
//                                          (link/linkerror.h); the numbers: frmmain::errorNumber()
// Handlers, all in frmmain; what each hands the work to:
//   Form_Load, Form_QueryUnload            the settings file, link/settingsfile.h
//   Command1_Click                         Connection::open(port, settings) or close()
//   Combo1_Click                           Connection::choose(port)
//   Command_OK3_Click                      Acquisition::togglePolling()
//   Command_OK1_Click                      Acquisition::writeAddress(text)
//   Timer2_Timer                           Acquisition::tick()
//   Timer1_Timer                           FixedCheck::check(), by Acquisition::check()
//   MSComm1_OnComm                         PollCycle's handler of Line::bytesArrived
//   Timer3_Timer, Label9_Click             frmmain itself
// Procedures and shared variables:
//   Check_Port / Open_Port                 PortLine::probe(port) / open(port, settings)
//   Parse_Reply                            meter::decode() (modbus/meter.h)
//   Add_CRC, Append_Hex                    modbus::withCrc(), modbus::appendHex()
//   Send_Str / Recv_Str                    PollCycle::sent() / received()
//   Com_Port / Port_Flag                   Connection::chosenPort() / openPort()
//   Parity_Char                            Parity (modbus/linesettings.h)
//   Sleep                                  Clock::pause() (acquisition/clock.h)
#pragma once

#include "app/textbox.h"
#include "text/edition.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <array>

namespace corvane {

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kColourInterval = 1000ms;

class Shape;
class LinkLabel;

// Typed handles on the window's controls, named as the window description names them.
struct Controls {
    QGroupBox *Frame1, *Frame7, *Frame2;
    QComboBox *Combo1, *Combo2, *Combo3, *Combo4, *Combo5;
    std::array<QComboBox *, 3> Combo_Addr{}; // elements 0 and 2 exist
    QPushButton *Command1, *Command_OK3, *Command_OK1;
    Shape *Shape1;
    std::array<QLabel *, 3> AI_SHOW{};
    QLabel *Picture1;
    LinkLabel *Label9;
    TextBox *Text1_0, *Text2, *Message_Show;
    QTimer *Timer3;
};

// Creates every control on window from the window description, sized for dpi.
Controls buildControls(QWidget *window, const Edition &edition, qreal dpi,
                       const QString &vendorUrl);

} // namespace corvane
