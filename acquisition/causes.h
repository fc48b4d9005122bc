// Each cause of a bad reply as one row: its word in the traffic log, its colour in the plot,
// whether it points at the line, and how its edition's words are filled from the poll. The
// words themselves are each edition's (CauseWords in text/edition.h).
#pragma once

#include "acquisition/acquisition.h"
#include "text/edition.h"

#include <span>

namespace corvane {

struct CauseRow {
    modbus::Cause cause;
    const char *keyword; // the traffic log's word, the same in every edition
    quint32 colour;      // its marks in the plot, 0xRRGGBB
    // A run of these says more of the line (baud, address, wiring) than of the module: what
    // to check, and the scan to find it, come after kHintRun of them.
    bool pointsAtLine;
    // The edition's text for it, filled from the poll; null: the text as it stands.
    QString (*text)(const Poll &poll, const CauseWords &own, const Texts &words);
    // What to do is told at the first one, not after a run: its advice holds for them all.
    bool adviceAtOnce = false;
};

// Every cause, in the order of modbus::Cause, which is the order the counters list them in.
std::span<const CauseRow> causeRows();
const CauseRow &causeRow(modbus::Cause cause);

// Why a poll came out as it did, in the edition's words: the first line of its description.
QString causeText(const Poll &poll, const Texts &words);

// The traffic log's word for the outcome: good, no-reply, late, incomplete, crc, address,
// function, exception-NN, length, echo, adapter-echo, echo-mismatch, stopped, mbap-id,
// mbap-protocol, mbap-length, mbtcp-reply, rtu-reply.
QString outcomeKeyword(const Poll &poll);
// The cause an outcome word names (exception-NN gives Exception), if any.
std::optional<modbus::Cause> causeFromKeyword(QStringView word);

} // namespace corvane
