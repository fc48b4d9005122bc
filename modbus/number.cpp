#include "number.h"

namespace corvane::modbus {

namespace {

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    // The range from '\t' to '\r' is the codes 9 to 13: tab, LF, VT, FF and CR.
    return u == ' ' || (u >= '\t' && u <= '\r');
}

QStringView withoutBlanks(QStringView t, Blanks blanks)
{
    switch (blanks) {
    case Blanks::None:
        break;
    case Blanks::Around:
        return t.trimmed();
    case Blanks::AsciiAround:
        while (!t.isEmpty() && isAsciiSpace(t.front()))
            t = t.sliced(1);
        while (!t.isEmpty() && isAsciiSpace(t.back()))
            t.chop(1);
        break;
    case Blanks::SpacesBefore:
        while (!t.isEmpty() && (t.front() == QLatin1Char(' ') || t.front() == QLatin1Char('\t')))
            t = t.sliced(1);
        break;
    }
    return t;
}

} // namespace

std::optional<double> readNumber(QStringView text, const NumberRule &rule)
{
    const QStringView t = withoutBlanks(text, rule.blanks);
    qsizetype end = 0;
    if (rule.sign && end < t.size() && (t[end] == QLatin1Char('+') || t[end] == QLatin1Char('-')))
        ++end;
    int digits = 0;
    const auto takeDigits = [&] {
        for (; end < t.size() && isDigit(t[end]); ++end)
            ++digits;
    };
    takeDigits();
    if (rule.fraction && end < t.size() && t[end] == QLatin1Char('.')) {
        ++end;
        takeDigits();
    }
    if (end < t.size() && !rule.leading)
        return std::nullopt;
    // Digits on both sides of the point count: 12.50 has four.
    if (rule.mostDigits > 0 && digits > rule.mostDigits)
        return std::nullopt;
    if (digits == 0 && !rule.leading)
        return std::nullopt;
    bool ok = true;
    // What is left is a plain decimal number, which toDouble() reads as written, "3." too.
    const double value = digits == 0 ? 0.0 : t.first(end).toDouble(&ok);
    // The range also holds for the 0 that stands for a text without a number: with leading set and
    // low above 0, such a text is refused.
    if (!(ok || rule.leading) || !(value >= rule.low && value <= rule.high))
        return std::nullopt;
    return value;
}

} // namespace corvane::modbus
