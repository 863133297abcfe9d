// Time text speed: CKytTime::ConvertToString with the picture
// "dd.MM.yyyy HH:mm:ss" at a resolution of 1 ms, against strftime plus
// snprintf of the same fields in the same run. Graph axes and cursors format
// thousands of labels per redraw, so the picture path should stay within four
// times the C library's.
//
//   bench_time_text [ITERATIONS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "goal.h"
#include "venmor/KytTime.h"

namespace {

volatile unsigned sink;

template <typename F> double nsPerCall(long iterations, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i)
        f(i);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / double(iterations);
}

} // namespace

int main(int argc, char** argv) {
    const long iterations = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    if (iterations <= 0) return 2;
    const uint64_t base = 1'709'634'030; // 2024-03-05 10:20:30 UTC
    char16_t out[64];
    char text[64];

    // The reference gets its fields ready made: only the formatting is timed.
    constexpr long kSpread = 100'000;
    std::vector<std::tm> fields(kSpread);
    for (long i = 0; i < kSpread; ++i) {
        const time_t s = time_t(base + uint64_t(i));
        gmtime_r(&s, &fields[std::size_t(i)]);
    }

    double ours = 0, reference = 0;
    for (int round = 0; round < 3; ++round) { // the best of three evens out a noisy machine
        const double o = nsPerCall(iterations, [&](long i) {
            const CKytTime t(base + uint64_t(i % kSpread), uint32_t(i * 7'919 % 1'000'000'000));
            t.ConvertToString(out, 64, 0.001, u"dd.MM.yyyy HH:mm:ss", false);
            sink = out[18];
        });
        const double r = nsPerCall(iterations, [&](long i) {
            const std::tm& tm = fields[std::size_t(i % kSpread)];
            const std::size_t n = std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &tm);
            std::snprintf(text + n, sizeof text - n, ".%03u",
                          unsigned(i * 7'919 % 1'000'000'000 / 1'000'000));
            sink = unsigned(text[18]);
        });
        if (round == 0 || o < ours) ours = o;
        if (round == 0 || r < reference) reference = r;
    }
    std::printf("ConvertToString picture dd.MM.yyyy HH:mm:ss, 1 ms: %8.1f ns/call\n", ours);
    std::printf("strftime + snprintf of the same fields:         %8.1f ns/call\n", reference);
    varnik::bench::Goals goals("bench_time_text");
    goals.check("strftime + snprintf", ours / reference, varnik::bench::Better::Lower, 4.0);
    return goals.status();
}
