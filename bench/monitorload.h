// The monitor window in the benchmark's own process: 100,000 exchanges held, and the
// redraws and the longest hold of its event loop while it reads a fast bus.
#pragma once

#include <QString>

namespace corvane::bench {

// The rows of the monitor's table for these figures.
QString loadRows();

} // namespace corvane::bench
