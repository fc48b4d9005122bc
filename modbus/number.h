// Decimal numbers in the texts the program takes: one reader, with each caller's rule.
#pragma once

#include <QStringView>
#include <optional>

namespace corvane::modbus {

// What may stand around the number.
enum class Blanks {
    None,
    Around,      // any white space before and after, as QString::trimmed() takes it off
    AsciiAround, // space, tab, CR, LF, VT and FF before and after, as QString::toInt() allows
    SpacesBefore // spaces and tabs before
};

// How one caller takes a number. Only the digits 0 to 9 count; an error is told in the
// caller's own words, so this says only whether the text is a number by its rule.
struct NumberRule {
    double low = 0;
    double high = 0;
    Blanks blanks = Blanks::Around;
    bool sign = false;     // a + or - before the digits
    int mostDigits = 0;    // 0: any number of them, leading zeros among them
    bool fraction = false; // a point, and digits after it
    // The number the text begins with, what follows it ignored, and 0 when it begins with
    // none, as Basic's Val() reads: com.txt's first line.
    bool leading = false;
};

// The number, when the text is one by the rule and it lies from low to high.
std::optional<double> readNumber(QStringView text, const NumberRule &rule);

// The same for a whole number, as the type it is kept in.
template <typename T> std::optional<T> readWhole(QStringView text, NumberRule rule)
{
    rule.fraction = false;
    const std::optional<double> n = readNumber(text, rule);
    return n ? std::optional<T>(T(*n)) : std::nullopt;
}

} // namespace corvane::modbus
