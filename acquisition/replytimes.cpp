#include "replytimes.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// The value at fraction p of the sorted times, by the nearest rank.
double rank(const std::vector<float> &sorted, double p)
{
    const auto index = std::size_t(std::ceil(p * double(sorted.size()))) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

} // namespace

void ReplyTimes::add(double ms)
{
    m_min = m_count == 0 ? ms : std::min(m_min, ms);
    m_max = m_count == 0 ? ms : std::max(m_max, ms);
    ++m_count;
    if (m_kept.size() < kKept) {
        m_kept.push_back(float(ms));
        return;
    }
    // Reservoir sampling: the n-th time replaces a kept one with probability kKept / n.
    m_random = m_random * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto slot = (m_random >> 11) % std::uint64_t(m_count);
    if (slot < kKept)
        m_kept[slot] = float(ms);
}

std::optional<ReplyTimeFigures> ReplyTimes::figures() const
{
    if (m_count == 0)
        return std::nullopt;
    std::vector<float> sorted = m_kept;
    std::sort(sorted.begin(), sorted.end());
    return ReplyTimeFigures{m_min, rank(sorted, 0.5), rank(sorted, 0.99), m_max, m_count};
}

} // namespace corvane
