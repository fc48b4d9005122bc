#pragma once

#include <chrono>
#include <optional>
#include <vector>

namespace corvane {

// A font the control asks for; points == 0 means the window's default font.
struct FontSpec {
    double points = 0;
    bool bold = false;
};

struct Twips {
    int left, top, width, height;
};

struct GeometryOverride {
    const char *control;
    Twips geometry;
    std::optional<FontSpec> font; // empty: the font of the main table
};

// Every text the window shows, UTF-8.
struct Texts {
    const char *windowTitle;
    const char *frame1, *frame7, *frame2;
    const char *label1, *label2, *label3, *label4, *label5;
    const char *label17_0, *label6;
    const char *label18_0, *label18_1, *label18_2;
    const char *label13_0, *label14, *label7, *label8;
    const char *connect, *disconnect;
    const char *start, *stop;
    const char *writeOnce;
    const char *parityNone, *parityOdd, *parityEven;
    const char *portMissing, *portOpened, *otherErrors;
    const char *openPortFirst, *parameterError, *addressNotSet;
    const char *dataNormal, *dataError;
};

struct Edition {
    const char *program;
    Texts text;
    std::chrono::milliseconds pollInterval;
    std::vector<int> checkLengths;  // accepted lengths of the receive text, in characters
    std::vector<int> decodeLengths; // lengths the decoder takes, in characters
    std::vector<GeometryOverride> overrides;
    // Qt's own translation to load (qtbase_LANGUAGE.qm); null: Qt's built-in English.
    const char *qtLanguage = nullptr;
};

const Edition &english();
const Edition &chinese();

} // namespace corvane
