// The counters of a run, for standard error at the end (runSummary: acquisition/diagnosis.h).
#pragma once

#include "acquisition/acquisition.h"
#include "acquisition/diagnosis.h"
#include "text/edition.h"

namespace corvane {

// The counters of one more connection added to those of the run so far: the window counts
// anew at each Connect, the run's end counts them all.
void addCounters(Counters &run, const Counters &connection);

} // namespace corvane
