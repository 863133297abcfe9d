// The smallest and the largest drawable sample of any index range of a
// curve at a cost bounded by the levels of a summary, not by the length of
// the range: the curve's samples are cut into blocks of 64, each block keeps
// its drawable minimum and maximum, each 64 blocks form a block of the next
// level, and so on. A range is answered from whole blocks of the highest
// level that fits plus at most 63 entries at each end of every level below
// it (and of the samples themselves), so a grid column costs at most about
// 2 x 63 x (levels + 1) comparisons, whatever the number of points in it.
//
// The answer equals a pass over every sample of the range (min and max are
// exact). Which samples are drawable is the filter's: finite and strictly
// inside the float range, positive on a logarithmic Y axis, not a hidden
// zero; a block without a drawable sample keeps +inf and -inf, so "no data"
// in a range comes out as lo > hi.
//
// The summary keeps no pointer to the samples beyond the identity it was
// built for (address, length, filter); the owner passes the samples to each
// call and tells it which range was replaced (Update), which costs the
// replaced samples plus their blocks' parents.
#pragma once

#include <cstdint>
#include <vector>

namespace graphengine {

// Which samples the row mapping draws.
struct SampleFilter {
    bool log = false;
    bool hideZeros = false;
    bool operator==(const SampleFilter&) const = default;
    bool drawable(float v) const;
};

// The smallest and the largest drawable value of n samples, 8 lanes at a
// time where the CPU has them; false when none is drawable.
bool DrawableExtremes(const float* v, int64_t n, const SampleFilter& filter, float& lo, float& hi);

class SampleSummary {
public:
    static constexpr int kShift = 6;
    static constexpr int64_t kFan = int64_t(1) << kShift;

    // Builds the levels over n samples, the first level's blocks on several
    // threads when `threads` is set. False, with the summary left empty,
    // when the memory is refused.
    bool Build(const float* v, int64_t n, const SampleFilter& filter, bool threads);
    // The samples [from, to) were replaced (same address and length).
    void Update(const float* v, int64_t from, int64_t to);
    // Whether it was built for these samples under this filter.
    bool Matches(const float* v, int64_t n, const SampleFilter& filter) const {
        return m_Built && v == m_Data && n == m_Count && filter == m_Filter;
    }
    void Clear();
    // The drawable extremes of samples [from, to); false when none is drawable.
    bool Extremes(const float* v, int64_t from, int64_t to, float& lo, float& hi) const;
    int Levels() const { return int(m_Lo.size()); }

private:
    void buildLevel(std::size_t level, int64_t from, int64_t to);
    const float* m_Data = nullptr;
    int64_t m_Count = 0;
    SampleFilter m_Filter;
    bool m_Built = false;
    // Level l: entry i covers samples [i << (kShift (l + 1)), ...).
    std::vector<std::vector<float>> m_Lo, m_Hi;
};

} // namespace graphengine
