// Why a poll came out as it did, and the counters: in the edition's words, and in words
// that stay the same in every edition.
#pragma once

#include "acquisition/causes.h"

namespace corvane {

// The cause, the bytes received when any came, and the counters.
QString pollDescription(const Poll &poll, const Counters &counters, const Texts &words);
QString countersText(const Counters &counters, const Texts &words);

// The counter's word for a cause in the edition's words, with its count, and without it.
QString causeCount(modbus::Cause cause, int count, const Texts &words);
QString causeWord(modbus::Cause cause, const Texts &words);

// The counters on one line in the traffic log's words, the same in every edition.
QString countersSummary(const Counters &counters);
// The counters on one line, in the edition's words, for standard error when a program
// ends, such as "1200 requests: 1196 good, 4 no-reply; last good reply
// 2026-12-22T10:15:02.123+01:00".
QString runSummary(const Counters &counters, const Texts &words);

} // namespace corvane
