// corvane listen's own words, in English and in Chinese: one table each, to fold into the
// tool's tables of texts.
#pragma once

#include "text/edition.h"

namespace corvane::cli {

struct ListenTexts {
    const char *readCoils;      // %1-%2: the first and last bit, %3: their values
    const char *readInputs;     // the same, of discrete inputs
    const char *readHolding;    // %1-%2: the first and last register, %3: their values
    const char *readInput;      // the same, of input registers
    const char *writeCoil;      // %1: the coil, %2: on or off
    const char *writeRegister;  // %1: the register, %2: the value
    const char *writeCoils;     // %1-%2: the first and last coil
    const char *writeRegisters; // %1-%2: the first and last register
    const char *on;
    const char *off;
    const char *address;      // %1: the address, before what it did
    const char *broadcast;    // before what a broadcast asked
    const char *secondMaster; // after a request that another master's cut off
    const char *collision;    // after a request whose reply collided
    const char *unasked;      // %1: the address of a reply whose request was not heard
    const char *noise;        // %1: how many bytes, %2: their hex
    const char *noiseOne;     // %1: the byte's hex
    const char *listening;    // %1: the device, %2: the baud, %3: the character format
    const char *tally;     // %1 frames, %2 exchanges, %3 noise bytes, %4 runs, %5 second, %6 coll.
    const char *searching; // %1: the device
    // %1 baud %2 format, after %3 s: %4 frames, %5% of %6 bytes in them
    const char *settled;
    const char *rs485Refused;
    const char *echoRefused;
    const Texts &words; // the causes, in the edition's words
};

// Chinese when the system's language is, English otherwise.
const ListenTexts &listenTexts();
const ListenTexts &englishListenTexts();
const ListenTexts &chineseListenTexts();

} // namespace corvane::cli
