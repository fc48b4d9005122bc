/*
 * Keeps the window's controls, caption pairs and keyboard order as constant tables and scales
 * stored geometry to pixels. The tables refer to controls by name alone, so a renamed control must
 * change in each table that lists it and in the edition overrides that target it. windowControls()
 * lays the edition's overrides over a copy of the main table, still in twips; twipsToPixels() then
 * scales such values for a given dpi.
 */
#include "layout.h"

#include <cmath>
#include <cstring>

namespace corvane {

namespace {

constexpr FontSpec kDefault{};
constexpr FontSpec kFrame{10.5, true};
constexpr FontSpec kLabel{10.5, false};
constexpr FontSpec kDisplay{14.25, false};

const std::vector<ControlSpec> &mainTable()
{
    // Each container stands before the controls inside it, so creating them in this order finds
    // every parent already made; keep that when adding rows. Positions add up through the
    // containers: Label8 at 180, 600 lies in Picture1 at 3240, 480 in Frame7 at 2640, 120, so at
    // 6060, 1200 in the window.
    static const std::vector<ControlSpec> table{
        {"Frame1", Kind::Frame, nullptr, {120, 120, 2175, 4455}, &Texts::frame1, kFrame},
        {"Label1", Kind::Label, "Frame1", {120, 480, 420, 210}, &Texts::label1, kLabel},
        {"Combo1", Kind::Combo, "Frame1", {1080, 480, 975, 300}, nullptr, kDefault},
        {"Label2", Kind::Label, "Frame1", {120, 1080, 420, 210}, &Texts::label2, kLabel},
        {"Combo2", Kind::Combo, "Frame1", {1080, 1080, 975, 300}, nullptr, kDefault, true},
        {"Label3", Kind::Label, "Frame1", {120, 1680, 630, 210}, &Texts::label3, kLabel},
        {"Combo3", Kind::Combo, "Frame1", {1080, 1680, 975, 300}, nullptr, kDefault, true},
        {"Label4", Kind::Label, "Frame1", {120, 2280, 735, 210}, &Texts::label4, kLabel},
        {"Combo4", Kind::Combo, "Frame1", {1080, 2280, 975, 300}, nullptr, kDefault, true},
        {"Label5", Kind::Label, "Frame1", {120, 2880, 840, 210}, &Texts::label5, kLabel},
        {"Combo5", Kind::Combo, "Frame1", {1080, 2880, 975, 300}, nullptr, kDefault, true},
        {"Shape1", Kind::Shape, "Frame1", {240, 3670, 255, 375}, nullptr, kDefault},
        {"Command1", Kind::Button, "Frame1", {840, 3600, 1215, 495}, &Texts::connect, {9, true}},
        {"Frame7", Kind::Frame, nullptr, {2640, 120, 4575, 2775}, &Texts::frame7, kFrame},
        {"Label17(0)", Kind::Label, "Frame7", {120, 480, 945, 210}, &Texts::label17_0, kLabel},
        {"Combo_Addr(2)", Kind::Combo, "Frame7", {1200, 480, 1335, 300}, nullptr, kDefault},
        {"Label18(0)", Kind::Label, "Frame7", {840, 1080, 210, 210}, &Texts::label18_0, kLabel},
        {"AI_SHOW(0)", Kind::Display, "Frame7", {1200, 960, 1335, 375}, nullptr, kDisplay},
        {"Label18(1)", Kind::Label, "Frame7", {840, 1650, 210, 210}, &Texts::label18_1, kLabel},
        {"AI_SHOW(1)", Kind::Display, "Frame7", {1200, 1560, 1335, 375}, nullptr, kDisplay},
        {"Label18(2)", Kind::Label, "Frame7", {840, 2280, 210, 210}, &Texts::label18_2, kLabel},
        {"AI_SHOW(2)", Kind::Display, "Frame7", {1200, 2160, 1335, 375}, nullptr, kDisplay},
        {"Picture1", Kind::Picture, "Frame7", {3240, 480, 1095, 1215}, nullptr, kDefault},
        {"Label8", Kind::FixedLabel, "Picture1", {180, 600, 735, 255}, &Texts::label8, kLabel},
        {"Command_OK3", Kind::Button, "Frame7", {2880, 1800, 1455, 735}, &Texts::start, {15, true}},
        {"Frame2", Kind::Frame, nullptr, {2640, 3000, 4575, 1215}, &Texts::frame2, kFrame},
        {"Label6", Kind::Label, "Frame2", {240, 645, 945, 210}, &Texts::label6, kLabel},
        {"Combo_Addr(0)", Kind::Combo, "Frame2", {1200, 600, 1335, 300}, nullptr, kDefault},
        {"Command_OK1",
         Kind::Button,
         "Frame2",
         {2880, 360, 1455, 735},
         &Texts::writeOnce,
         {14.25, true}},
        {"Label9", Kind::Link, nullptr, {2760, 4320, 4815, 375}, nullptr, {12, false}},
        {"Label13(0)", Kind::Label, nullptr, {450, 4920, 525, 210}, &Texts::label13_0, kLabel},
        {"Text1(0)", Kind::TextBox, nullptr, {1080, 4800, 2295, 375}, nullptr, kDefault},
        {"Label7", Kind::Label, nullptr, {4320, 4920, 840, 210}, &Texts::label7, kLabel},
        {"Message_Show", Kind::TextBox, nullptr, {5280, 4800, 2055, 375}, nullptr, kLabel},
        {"Label14", Kind::Label, nullptr, {120, 6000, 840, 210}, &Texts::label14, kLabel},
        {"Text2", Kind::TextBox, nullptr, {1080, 5520, 6255, 735}, nullptr, kDefault},
    };
    return table;
}

} // namespace

// Returns a fresh vector, so one edition's overrides never reach the shared table. Overrides apply
// in turn: the later of two for the same control wins, and one whose name matches nothing has no
// effect.
std::vector<ControlSpec> windowControls(const Edition &edition)
{
    std::vector<ControlSpec> controls = mainTable();
    for (const GeometryOverride &o : edition.overrides) {
        for (ControlSpec &c : controls) {
            // Compares the characters, since equal names may be stored at different addresses;
            // neither name may be null.
            if (std::strcmp(c.name, o.control) != 0)
                continue;
            c.geometry = o.geometry;
            // Without a font of its own the override moves or resizes the control and the font
            // stays as it was.
            if (o.font)
                c.font = *o.font;
        }
    }
    return controls;
}

int twipsToPixels(int twips, qreal dpi)
{
    // Rounds to the nearest pixel, halves away from zero: at 96 dpi 15 twips make a pixel, so 375
    // gives 25; at 120 dpi 210 gives 17.5, hence 18.
    return int(std::lround(twips * dpi / kTwipsPerInch));
}

QRect twipsToPixels(const Twips &t, qreal dpi)
{
    // Each value is rounded on its own, so a far edge can differ by a pixel from its rounded
    // twips: at 120 dpi top 645 and height 210 give 54 + 18 = 72, while 855 alone gives 71.
    return {twipsToPixels(t.left, dpi), twipsToPixels(t.top, dpi), twipsToPixels(t.width, dpi),
            twipsToPixels(t.height, dpi)};
}

const std::vector<LabelPair> &labelPairs()
{
    static const std::vector<LabelPair> pairs{
        {"Label1", "Combo1"},         {"Label2", "Combo2"},         {"Label3", "Combo3"},
        {"Label4", "Combo4"},         {"Label5", "Combo5"},         {"Label17(0)", "Combo_Addr(2)"},
        {"Label6", "Combo_Addr(0)"},  {"Label13(0)", "Text1(0)"},   {"Label14", "Text2"},
        {"Label7", "Message_Show"},   {"Label18(0)", "AI_SHOW(0)"}, {"Label18(1)", "AI_SHOW(1)"},
        {"Label18(2)", "AI_SHOW(2)"},
    };
    return pairs;
}

const std::vector<const char *> &focusOrder()
{
    // Runs through Frame2, Frame7 and Frame1, unlike the creation order, so it can't be derived
    // from the main table.
    static const std::vector<const char *> order{
        "Command_OK1", "Combo_Addr(0)", "Command_OK3",  "Combo_Addr(2)", "Command1",
        "Combo5",      "Combo4",        "Combo3",       "Combo2",        "Combo1",
        "Text1(0)",    "Text2",         "Message_Show", "Picture1",
    };
    return order;
}

} // namespace corvane
