// The window's controls as stored: geometry in twips, texts and fonts, which field each
// caption names, and the keyboard order.
#pragma once

#include "text/edition.h"

#include <QRect>
#include <vector>

namespace corvane {

enum class Kind { Frame, Label, FixedLabel, Combo, Button, Shape, Display, Picture, TextBox, Link };

// One control of the window as stored: geometry in twips, relative to its container.
struct ControlSpec {
    const char *name;
    Kind kind;
    const char *container; // nullptr: the window itself
    Twips geometry;
    Text Texts::*text; // nullptr: no text of its own
    FontSpec font;
    bool disabled = false;
};

constexpr int kClientWidthTwips = 7455;
constexpr int kClientHeightTwips = 6450;
constexpr int kTwipsPerInch = 1440;

// The window's controls in creation order, with the edition's overrides applied.
std::vector<ControlSpec> windowControls(const Edition &edition);

int twipsToPixels(int twips, qreal dpi);
QRect twipsToPixels(const Twips &t, qreal dpi);

// A caption and the field it names, for the accessibility relation.
struct LabelPair {
    const char *label;
    const char *field;
};
const std::vector<LabelPair> &labelPairs();

// The keyboard order, first to last.
const std::vector<const char *> &focusOrder();

} // namespace corvane
