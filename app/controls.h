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
