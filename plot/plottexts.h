// The plot's own words, in English and in Chinese.
#pragma once

#include "modbus/modbus.h"
#include "text/edition.h"
#include "text/language.h"

#include <QColor>
#include <QString>
#include <optional>

namespace corvane::plot {

// The languages are those of every program outside the window (text/language.h).
using corvane::Language;
using corvane::languageNamed;
using corvane::systemLanguage;

// The plot's own words; the causes are the edition's counter words.
struct PlotTexts {
    const char *windowTitle; // %1: the log's file name
    const char *voltage;
    const char *current;
    const char *temperature;
    const char *strip;
    const char *between;    // %1 to %2: the first and the last time of the log
    const char *rows;       // %1: the strip's rows from the top, with their counts
    const char *away;       // %1: how many times
    const char *unreadable; // %1: how many lines, %2: the first one's number, %3: why
    const Texts &words;
};
const PlotTexts &plotTexts(Language language);

// The colour of a cause's marks.
QColor causeColour(modbus::Cause cause);
QColor awayColour();

} // namespace corvane::plot
