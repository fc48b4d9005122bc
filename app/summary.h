// The counters on one line in the edition's words, for standard error at the end.
#pragma once

#include "acquisition/acquisition.h"
#include "text/edition.h"

namespace corvane {

// The counters on one line, in the edition's words, for standard error when the program
// ends, such as "1200 requests: 1196 good, 4 no-reply; last good reply
// 2026-12-22T10:15:02.123+01:00".
QString runSummary(const Counters &counters, const Texts &words);

// The counters of one more connection added to those of the run so far: the window counts
// anew at each Connect, the run's end counts them all.
void addCounters(Counters &run, const Counters &connection);

} // namespace corvane
