// Why a poll came out as it did, and the counters: in the edition's words, and in words
// that stay the same in every edition.
#pragma once

#include "acquisition/acquisition.h"
#include "text/edition.h"

namespace corvane {

// Why a poll came out as it did, in the edition's words: the first line of its description.
QString causeText(const Poll &poll, const Texts &words);
// The cause, the bytes received when any came, and the counters.
QString pollDescription(const Poll &poll, const Counters &counters, const Texts &words);
QString countersText(const Counters &counters, const Texts &words);

// A word for the outcome that stays the same whatever the edition: good, no-reply, late,
// incomplete, crc, address, function, exception-NN, length, echo, adapter-echo,
// echo-mismatch, stopped.
QString outcomeKeyword(const Poll &poll);
// The cause an outcome word names (exception-NN gives Exception), if any.
std::optional<modbus::Cause> causeFromKeyword(QStringView word);
// The counter's word for a cause in the edition's words, with its count, and without it.
QString causeCount(modbus::Cause cause, int count, const Texts &words);
QString causeWord(modbus::Cause cause, const Texts &words);

// The counters on one line, in those words.
QString countersSummary(const Counters &counters);

} // namespace corvane
