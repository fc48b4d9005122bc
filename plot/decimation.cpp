/*
 * Reduces polls sorted by time to what a number of pixel columns can show, and finds polls by
 * time. Binary search picks the polls near a span, so an unsorted list would give wrong results.
 * Columns::of() then places each of them: lines() gathers a column's readings in a ColumnPoints
 * and flushes it when the next reading falls in another column, while marks() remembers the last
 * marked column of each cause. Nothing is kept between calls.
 */
#include "decimation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane::plot {

namespace {

constexpr qint64 kLeastAway = 2000;
constexpr int kTypicalIntervals = 3;

auto firstFrom(const std::vector<LoggedPoll> &polls, qint64 ms)
{
    return std::lower_bound(polls.begin(), polls.end(), ms,
                            [](const LoggedPoll &p, qint64 t) { return p.ms < t; });
}

// The readings of one column of a line: first, lowest, highest and last.
class ColumnPoints
{
public:
    void add(qint64 ms, float v)
    {
        if (m_count++ == 0)
            m_first = m_low = m_high = m_last = {ms, v};
        m_last = {ms, v};
        if (v < m_low.v)
            m_low = {ms, v};
        if (v > m_high.v)
            m_high = {ms, v};
    }
    void flush(std::vector<QPointF> &out)
    {
        if (m_count == 0)
            return;
        // First stands at the front and last at the back, and the sort is stable, so readings of
        // the same millisecond keep that order. A column with one reading holds it four times; the
        // check below lets it out once.
        std::array<Point, 4> points{m_first, m_low, m_high, m_last};
        std::stable_sort(points.begin(), points.end(),
                         [](const Point &a, const Point &b) { return a.ms < b.ms; });
        const Point *previous = nullptr;
        for (const Point &p : points) {
            if (previous && previous->ms == p.ms && previous->v == p.v)
                continue;
            out.emplace_back(double(p.ms), double(p.v));
            previous = &p;
        }
        m_count = 0;
    }

private:
    struct Point {
        qint64 ms;
        float v;
    };
    int m_count = 0;
    Point m_first{}, m_low{}, m_high{}, m_last{};
};

} // namespace

qint64 Columns::of(qint64 ms) const
{
    // An empty span counts as one millisecond long, to avoid dividing by zero. With 1000 to 2000
    // over 100 columns, 1500 gives 50, 2000 gives 100, and 995 gives -1, where cutting off the
    // fraction would give 0.
    const qint64 length = std::max<qint64>(span.length(), 1);
    const double x = double(ms - span.from) * count / double(length);
    return qint64(std::floor(x));
}

float valueOf(const LoggedPoll &poll, Quantity q)
{
    switch (q) {
    case Quantity::Voltage:
        return poll.voltage;
    case Quantity::Current:
        return poll.current;
    case Quantity::Temperature:
        break;
    }
    return poll.temperature;
}

TimeSpan extent(const std::vector<LoggedPoll> &polls)
{
    if (polls.empty())
        return {};
    return {polls.front().ms, polls.back().ms};
}

qint64 awayThreshold(const std::vector<LoggedPoll> &polls)
{
    if (polls.size() < 2)
        return kLeastAway;
    // The median of up to a few thousand intervals spread over the log.
    std::vector<qint64> intervals;
    // 10000 polls give a step of 2 and 4999 intervals, each still between two neighbours. With two
    // polls the step is 1 and one interval is found, so the median exists.
    const size_t step = std::max<size_t>(1, polls.size() / 4096);
    for (size_t i = step; i < polls.size(); i += step)
        intervals.push_back(polls[i].ms - polls[i - 1].ms);
    std::nth_element(intervals.begin(), intervals.begin() + qsizetype(intervals.size() / 2),
                     intervals.end());
    return std::max(kLeastAway, kTypicalIntervals * intervals[intervals.size() / 2]);
}

std::vector<TimeSpan> awayGaps(const std::vector<LoggedPoll> &polls, qint64 threshold)
{
    std::vector<TimeSpan> gaps;
    for (size_t i = 1; i < polls.size(); ++i) {
        if (polls[i].ms - polls[i - 1].ms > threshold)
            gaps.push_back({polls[i - 1].ms, polls[i].ms});
    }
    return gaps;
}

std::vector<std::vector<QPointF>> lines(const std::vector<LoggedPoll> &polls, Quantity q,
                                        const Columns &columns, qint64 awayAfter)
{
    std::vector<std::vector<QPointF>> runs;
    if (polls.empty())
        return runs;
    const auto reads = [q](const LoggedPoll &p) { return p.good() && !std::isnan(valueOf(p, q)); };
    // From the last reading before the span to the first after it.
    auto begin = firstFrom(polls, columns.span.from);
    if (begin == polls.end())
        --begin;
    while (begin != polls.begin() && !reads(*begin))
        --begin;
    // One past the span, so that a poll exactly at its end is still inside.
    auto end = firstFrom(polls, columns.span.to + 1);
    while (end != polls.end() && !reads(*end))
        ++end;
    if (end != polls.end())
        ++end;

    std::vector<QPointF> run;
    ColumnPoints column;
    qint64 currentColumn = 0;
    bool broken = false; // a bad poll or an absence since the last reading
    const LoggedPoll *last = nullptr;
    for (auto it = begin; it != end; ++it) {
        if (!reads(*it)) {
            // A good poll that lacks this quantity is passed over without breaking the line.
            broken = broken || !it->good();
            continue;
        }
        const qint64 c = columns.of(it->ms);
        if (last) {
            broken = broken || it->ms - last->ms > awayAfter;
            // Readings in columns 10 and 12 leave column 11 empty and a broken line is split; in
            // 10 and 11 it goes on. The column is flushed first, so its points stay with the run
            // they end.
            if (broken && c - currentColumn >= 2) {
                column.flush(run);
                runs.push_back(std::move(run));
                run.clear();
            } else if (c != currentColumn) {
                column.flush(run);
            }
        }
        currentColumn = c;
        column.add(it->ms, valueOf(*it, q));
        broken = false;
        last = &*it;
    }
    column.flush(run);
    if (!run.empty())
        runs.push_back(std::move(run));
    return runs;
}

std::vector<Mark> marks(const std::vector<LoggedPoll> &polls, const Columns &columns)
{
    std::vector<Mark> out;
    std::array<qint64, modbus::kCauseCount> lastColumn;
    lastColumn.fill(-1);
    const auto end = firstFrom(polls, columns.span.to + 1);
    for (auto it = firstFrom(polls, columns.span.from); it != end; ++it) {
        if (it->good())
            continue;
        const qint64 c = columns.of(it->ms);
        // Times only rise, so the last column per cause is enough to find a repeat.
        qint64 &seen = lastColumn.at(size_t(it->cause));
        if (seen == c)
            continue;
        seen = c;
        out.push_back({it->ms, it->cause, it->exception});
    }
    return out;
}

std::optional<size_t> nearest(const std::vector<LoggedPoll> &polls, qint64 ms)
{
    if (polls.empty())
        return std::nullopt;
    const auto after = firstFrom(polls, ms);
    if (after == polls.end())
        return polls.size() - 1;
    if (after == polls.begin())
        return 0;
    const auto before = after - 1;
    // A tie goes to the earlier poll: 150 between 100 and 200 gives the one at 100.
    return size_t((ms - before->ms <= after->ms - ms ? before : after) - polls.begin());
}

} // namespace corvane::plot
