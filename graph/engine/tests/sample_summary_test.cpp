// The summary of drawable extremes against a pass over every sample of the
// range: lengths around the block sizes, ranges that start and end on and
// beside block borders, each filter, and ranges replaced after the build.
#include "graphengine/SampleSummary.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using graphengine::DrawableExtremes;
using graphengine::SampleFilter;
using graphengine::SampleSummary;

// The reference: every sample of [from, to) looked at once.
bool brute(const std::vector<float>& v, int64_t from, int64_t to, const SampleFilter& f, float& lo,
           float& hi) {
    bool any = false;
    for (int64_t i = from; i < to; ++i) {
        const float x = v[std::size_t(i)];
        if (!f.drawable(x)) continue;
        lo = any ? std::min(lo, x) : x;
        hi = any ? std::max(hi, x) : x;
        any = true;
    }
    return any;
}

std::vector<float> samples(int64_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-5, 5);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        float x = u(rng);
        // The first half holds the values a block is read again for (the
        // cleared mark, infinities, the float range's top); the second half
        // only NaN among the values left out, so its blocks take the
        // vector path.
        const bool special = i < n / 2;
        if (special && (i % 64 == 0 || i % 4096 == 4095)) x = -FLT_MAX; // cleared at block borders
        if (i % 101 == 0) x = 0.0f;
        if (i % 103 == 0) x = FLT_MIN;
        if (i % 307 == 0) x = NAN;
        if (!special && i % 64 == 5) x = NAN;
        if (special && i % 401 == 0) x = INFINITY;
        if (special && i % 409 == 0) x = -INFINITY;
        if (special && i % 499 == 0) x = FLT_MAX;
        if (i >= 8192 && i < 8192 + 4096) x = -FLT_MAX; // a whole upper block without data
        if (i >= n - 200 && i < n - 100) x = NAN;       // blocks of NaN alone
        v[std::size_t(i)] = x;
    }
    return v;
}

void expectSame(const SampleSummary& s, const std::vector<float>& v, int64_t from, int64_t to,
                const SampleFilter& f) {
    float a = 0, b = 0, c = 0, d = 0;
    const bool want = brute(v, from, to, f, a, b);
    const bool got = s.Extremes(v.data(), from, to, c, d);
    ASSERT_EQ(got, want) << from << ".." << to;
    if (want) {
        EXPECT_EQ(c, a) << from << ".." << to;
        EXPECT_EQ(d, b) << from << ".." << to;
    }
}

TEST(SampleSummary, ExtremesOfAnyRangeAreThoseOfEverySample) {
    const SampleFilter filters[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    const int64_t lengths[] = {1, 2, 63, 64, 65, 4095, 4096, 4097, 300000};
    for (const int64_t n : lengths) {
        const std::vector<float> v = samples(n, unsigned(n));
        for (const SampleFilter& f : filters) {
            SCOPED_TRACE(std::to_string(n) + " samples, log " + std::to_string(f.log) + ", hidden zeros " +
                         std::to_string(f.hideZeros));
            SampleSummary s;
            ASSERT_TRUE(s.Build(v.data(), n, f, n > 100000));
            EXPECT_TRUE(s.Matches(v.data(), n, f));
            EXPECT_FALSE(s.Matches(v.data(), n, SampleFilter{!f.log, f.hideZeros}));
            // Ends on, before and after the borders of both block sizes.
            const int64_t marks[] = {0,    1,    63,   64,   65,    127,   128, 4095,
                                     4096, 4097, 8191, 8192, 12288, 12289, n};
            for (const int64_t a : marks)
                for (const int64_t b : marks)
                    if (a < b && b <= n) expectSame(s, v, a, b, f);
            std::mt19937 rng(unsigned(n) + 1);
            for (int k = 0; k < 300; ++k) {
                int64_t a = int64_t(rng() % uint64_t(n)), b = int64_t(rng() % uint64_t(n)) + 1;
                if (a >= b) std::swap(a, b);
                if (a < b) expectSame(s, v, a, b, f);
            }
            float lo = 0, hi = 0;
            EXPECT_FALSE(s.Extremes(v.data(), 5, 5, lo, hi)) << "an empty range";
        }
    }
}

TEST(SampleSummary, ReplacedRangesAreFollowed) {
    const int64_t n = 300001;
    std::vector<float> v = samples(n, 9);
    const SampleFilter f{};
    SampleSummary s;
    ASSERT_TRUE(s.Build(v.data(), n, f, false));
    struct Change {
        const char* name;
        int64_t from, to;
        float value;
    } const changes[] = {
        {"one sample, a new maximum", 150000, 150001, 100.0f},
        {"a block's border, a new minimum", 4095, 4097, -100.0f},
        {"a range over upper blocks, cleared", 8000, 30000, -FLT_MAX},
        {"the last samples", n - 3, n, 7.0f},
        {"the maximum taken away again", 150000, 150001, 0.5f},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        for (int64_t i = c.from; i < c.to; ++i)
            v[std::size_t(i)] = c.value;
        s.Update(v.data(), c.from, c.to);
        for (const auto& [a, b] : {std::pair<int64_t, int64_t>{0, n},
                                   {c.from, c.to},
                                   {std::max<int64_t>(c.from - 5000, 0), std::min(c.to + 5000, n)},
                                   {1, n - 1}})
            expectSame(s, v, a, b, f);
    }
}

TEST(SampleSummary, DrawableSamples) {
    struct Case {
        float v;
        bool plain, log, hidden;
    } const cases[] = {
        {1.5f, true, true, true},       {-1.5f, true, false, true},      {0.0f, true, false, false},
        {FLT_MIN, true, true, false}, // a hidden zero is stored as the smallest normal float
        {-FLT_MIN, true, false, false}, {-FLT_MAX, false, false, false}, // the cleared mark
        {FLT_MAX, false, false, false}, {INFINITY, false, false, false}, {NAN, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((SampleFilter{false, false}.drawable(c.v)), c.plain) << c.v;
        EXPECT_EQ((SampleFilter{true, false}.drawable(c.v)), c.log) << c.v;
        EXPECT_EQ((SampleFilter{false, true}.drawable(c.v)), c.hidden) << c.v;
        float lo = 0, hi = 0;
        EXPECT_EQ(DrawableExtremes(&c.v, 1, SampleFilter{}, lo, hi), c.plain) << c.v;
    }
}

} // namespace
