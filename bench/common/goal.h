// One way for every benchmark to state its goal, so scripts/bench can gather
// the figures into one table and fail the run when a goal is missed.
//
// A benchmark prints one line per goal:
//     goal: <benchmark> | <reference> | <ratio> | <goal> | met
// (or "MISSED" in the last column) and exits 1 when any goal was missed. With
// VARNIK_BENCH_REPORT_ONLY=1 in the environment (CI's brief run on a shared,
// noisy machine) it still prints the line but exits 0. VARNIK_BENCH_SLOWDOWN
// (a factor, default 1) multiplies the measured side, so the failing path of
// scripts/bench can be shown without making the code slower.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace varnik::bench {

enum class Better { Lower, Higher };

// The factor VARNIK_BENCH_SLOWDOWN asks for (1 when unset or unreadable).
inline double slowdown() {
    const char* s = std::getenv("VARNIK_BENCH_SLOWDOWN");
    if (!s || !*s) return 1.0;
    char* end = nullptr;
    const double f = std::strtod(s, &end);
    return (end && *end == '\0' && f > 0.0) ? f : 1.0;
}

inline bool reportOnly() {
    const char* s = std::getenv("VARNIK_BENCH_REPORT_ONLY");
    return s && *s && std::string(s) != "0";
}

// Collects the goals of one benchmark program and gives its exit status.
class Goals {
public:
    explicit Goals(std::string benchmark) : benchmark_(std::move(benchmark)) {}

    // ratio is ours / reference for times (Better::Lower) or ours / reference
    // for rates (Better::Higher); limit is the bound the ratio must keep.
    // The slow-down factor is applied here, to the ratio the goal judges.
    bool check(const std::string& reference, double ratio, Better better, double limit) {
        const double f = slowdown();
        ratio = better == Better::Lower ? ratio * f : ratio / f;
        const bool met = better == Better::Lower ? ratio <= limit : ratio >= limit;
        std::printf("goal: %s | %s | %.3f | %s %.3g | %s\n", benchmark_.c_str(), reference.c_str(), ratio,
                    better == Better::Lower ? "<=" : ">=", limit, met ? "met" : "MISSED");
        std::fflush(stdout);
        missed_ = missed_ || !met;
        return met;
    }

    bool missed() const { return missed_; }

    // The program's exit status: 1 when a goal was missed, unless only
    // reporting was asked for.
    int status() const { return missed_ && !reportOnly() ? 1 : 0; }

private:
    std::string benchmark_;
    bool missed_ = false;
};

} // namespace varnik::bench
