// The frame's helper threads: every index of a job is done exactly once,
// whether the job runs on the helpers, inside another job, or while another
// thread's job holds them.
#include "graphengine/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using graphengine::ParallelFor;
using graphengine::ParallelRanges;

std::vector<int> countsOf(std::size_t n, int rounds) {
    std::vector<std::atomic<int>> seen(n);
    for (int r = 0; r < rounds; ++r)
        ParallelFor(n, [&](std::size_t i) { seen[i].fetch_add(1, std::memory_order_relaxed); });
    std::vector<int> out;
    for (auto& s : seen)
        out.push_back(s.load());
    return out;
}

TEST(FrameThreads, EveryIndexOnceInEveryWayAJobRuns) {
    struct Case {
        const char* name;
        std::size_t count;
    } const cases[] = {{"nothing", 0}, {"one", 1}, {"fewer than the threads", 3}, {"many", 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(countsOf(c.count, 20), std::vector<int>(c.count, 20));
    }
    // A job inside a job runs on its caller's thread.
    std::vector<std::atomic<int>> inner(64 * 64);
    ParallelFor(
        64, [&](std::size_t i) { ParallelFor(64, [&](std::size_t j) { inner[i * 64 + j].fetch_add(1); }); });
    for (std::size_t k = 0; k < inner.size(); ++k)
        ASSERT_EQ(inner[k].load(), 1) << k;
    // Two threads asking at once: one gets the helpers, the other runs alone.
    std::vector<int> a, b;
    std::thread other([&] { a = countsOf(5000, 50); });
    b = countsOf(5000, 50);
    other.join();
    EXPECT_EQ(a, std::vector<int>(5000, 50));
    EXPECT_EQ(b, std::vector<int>(5000, 50));
}

TEST(FrameThreads, RangesCoverTheSpanOnce) {
    struct Case {
        int64_t first, end, minimum;
    } const cases[] = {{0, 0, 1}, {5, 6, 1}, {0, 1000, 7}, {-50, 100000, 1 << 12}, {3, 100, 1000}};
    for (const Case& c : cases) {
        const int64_t n = c.end - c.first;
        std::vector<std::atomic<int>> seen(std::size_t(std::max<int64_t>(n, 0)));
        ParallelRanges(c.first, c.end, c.minimum, [&](int64_t a, int64_t b) {
            for (int64_t i = a; i < b; ++i)
                seen[std::size_t(i - c.first)].fetch_add(1);
        });
        for (std::size_t k = 0; k < seen.size(); ++k)
            ASSERT_EQ(seen[k].load(), 1) << c.first << ".." << c.end << " at " << k;
    }
}

} // namespace
