// Runs independent pieces of work of one frame on several threads: the
// curves' reductions and the per-point passes over index ranges. The
// caller's thread takes pieces too and returns when all are done.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace graphengine {

// The threads a frame uses at most (the caller's included).
inline unsigned FrameThreads() {
    static const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return n;
}

// Calls work(i) once for every i in [0, count), in any order, on up to
// FrameThreads() threads. A thread that cannot be started leaves its share
// to the others.
inline void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& work) {
    const std::size_t threads = std::min<std::size_t>(FrameThreads(), count);
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;)
            work(i);
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (std::thread& t : pool)
        t.join();
}

// Splits [first, end) into about `pieces` ranges of at least `minimum`
// indices and calls work(from, to) for each, in parallel.
inline void ParallelRanges(int64_t first, int64_t end, int64_t minimum,
                           const std::function<void(int64_t, int64_t)>& work) {
    const int64_t n = end - first;
    if (n <= 0) return;
    const int64_t pieces =
        std::clamp<int64_t>(n / std::max<int64_t>(minimum, 1), 1, int64_t(FrameThreads()) * 4);
    const int64_t size = (n + pieces - 1) / pieces;
    ParallelFor(std::size_t(pieces), [&](std::size_t k) {
        const int64_t a = first + int64_t(k) * size, b = std::min(end, a + size);
        if (a < b) work(a, b);
    });
}

} // namespace graphengine
