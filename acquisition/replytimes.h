// The reply times of one address: least, median, 99th percentile and most, over a read of
// any length in bounded memory.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

struct ReplyTimeFigures {
    double minMs = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double maxMs = 0;
    qint64 count = 0;
};

class ReplyTimes
{
public:
    // Beyond this many, a uniform sample of them is kept (the median and the 99th
    // percentile come from it; the least, the most and the count stay exact).
    static constexpr std::size_t kKept = 8192;

    void add(double ms);
    std::optional<ReplyTimeFigures> figures() const;
    qint64 count() const { return m_count; }

private:
    std::vector<float> m_kept;
    double m_min = 0;
    double m_max = 0;
    qint64 m_count = 0;
    std::uint64_t m_random = 0x9e3779b97f4a7c15ULL;
};

} // namespace corvane
