// Ticks of a time axis at round instants of the clock, and their labels.
#pragma once

#include "plot/decimation.h"

#include <QString>
#include <QTimeZone>
#include <vector>

namespace corvane::plot {

// A tick and its label: the time of day (milliseconds only when the step is under a
// second; nothing when it is a day or more), and the date on the first tick and where a
// day begins.
struct Tick {
    qint64 ms;
    QString time;
    QString date; // empty when the tick is on the day of the one before
    bool operator==(const Tick &) const = default;
};

// The finest of 10, 20, 50 ms ... 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min, 1, 2, 3,
// 6, 12 h, 1, 2, 5, 10 ... days that puts at most `most` ticks on a span of that length.
qint64 tickStep(qint64 span, int most);

// The ticks within span (both ends included) at whole steps of the zone's clock: a time
// of day that is a multiple of the step, or a midnight for a step of days.
std::vector<Tick> ticksAt(TimeSpan span, qint64 step, const QTimeZone &zone);
// Those of tickStep(span.length(), most).
std::vector<Tick> timeTicks(TimeSpan span, int most, const QTimeZone &zone);

// The first to the last time of span, the date once when both are on one day:
// "2026-12-25 10:15:02" and "10:16:40", or both with their dates, put into `between` (%1, %2).
QString spanText(TimeSpan span, const QTimeZone &zone, const QString &between);

} // namespace corvane::plot
