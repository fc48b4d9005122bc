// A traffic log's polls thinned to the pixel columns of a chart.
#pragma once

#include "plot/logreader.h"

#include <QPointF>
#include <optional>
#include <vector>

namespace corvane::plot {

// A stretch of time in milliseconds since 1970 UTC.
struct TimeSpan {
    qint64 from = 0, to = 0;
    qint64 length() const { return to - from; }
    bool operator==(const TimeSpan &) const = default;
};

// A span drawn over a number of pixel columns.
struct Columns {
    TimeSpan span;
    int count = 1;
    // The column a time falls in; below 0 or from count on when outside the span.
    qint64 of(qint64 ms) const;
};

enum class Quantity { Voltage, Current, Temperature };
float valueOf(const LoggedPoll &poll, Quantity q);

// The first to the last poll; empty polls give an empty span.
TimeSpan extent(const std::vector<LoggedPoll> &polls);
// Polls further apart than this mean the device was away: three typical intervals, at
// least two seconds.
qint64 awayThreshold(const std::vector<LoggedPoll> &polls);
// The stretches between two polls further apart than threshold.
std::vector<TimeSpan> awayGaps(const std::vector<LoggedPoll> &polls, qint64 threshold);

// Lines through the good readings of one quantity in the columns' span (and to the readings
// just outside it), at most the first, lowest, highest and last reading of each column. A
// line ends where a bad poll or an absence lies between two readings at least a whole
// column apart: narrower, the gap would not show.
std::vector<std::vector<QPointF>> lines(const std::vector<LoggedPoll> &polls, Quantity q,
                                        const Columns &columns, qint64 awayAfter);

// One mark for each cause in each column that holds a bad poll of that cause: no bad poll
// goes without a mark.
struct Mark {
    qint64 ms;
    modbus::Cause cause;
    quint8 exception;
};
std::vector<Mark> marks(const std::vector<LoggedPoll> &polls, const Columns &columns);

// The poll nearest to a time.
std::optional<size_t> nearest(const std::vector<LoggedPoll> &polls, qint64 ms);

} // namespace corvane::plot
