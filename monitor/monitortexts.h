// The monitor's own words, in English and in Chinese; the causes' words are the edition's.
#pragma once

#include "plot/plottexts.h"

namespace corvane::monitor {

using plot::Language;
using plot::systemLanguage;

struct MonitorTexts {
    const char *windowTitle;
    // The line.
    const char *line, *port, *baud, *parity, *stopBits, *echo, *rs485, *reconnect, *timeout,
        *interval, *addresses;
    // The buttons.
    const char *start, *stop, *saveLog, *hold;
    // The table's columns beyond the causes.
    const char *address, *voltage, *current, *temperature, *age, *requests, *good, *minMs,
        *medianMs, *p99Ms, *maxMs, *lastCause, *state;
    const char *stateGood, *stateFailing, *stateNone;
    // The traffic view's columns.
    const char *time, *request, *echoed, *reply, *cause, *replyMs;
    const char *allAddresses, *allCauses, *addressFilter, *causeFilter;
    const char *traffic, *modules;
    // The status bar: %1 the device, %2 the baud.
    const char *reading, *stopped, *openFailed, *adapterGone, *adapterBack;
    const char *logSaved, *logNotSaved, *settingsNotSaved;
    const char *badAddresses; // %1 the text
    // Scan: the button, its fields, the progress (%v of %m), what it found (%1 how many).
    const char *scan, *scanRange, *scanBauds, *scanParities, *scanProgress, *scanFound, *badScan;
    // The selected module: %1 its address; the address change, %1 from, %2 to.
    const char *selected, *noneSelected, *chartNone, *newAddress, *changeAddress, *broadcast,
        *broadcastConfirm, *broadcastRefused, *addressSent, *addressConfirmed, *addressNotConfirmed;
    // The report: its title, the headings of its parts, yes and no for the settings.
    const char *saveReport, *reportTitle, *reportDate, *reportVersion, *reportNote, *note, *yes,
        *no, *reportSaved, *reportNotSaved;
    // Listen mode: the button, the status bar (%1 the device, %2 the baud), why RS-485
    // direction control is refused.
    const char *listen, *listening, *rs485Refused;
    const Texts &words;
};

const MonitorTexts &monitorTexts(Language language);

} // namespace corvane::monitor
