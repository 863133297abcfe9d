// The simulated signal sources and the oscilloscope's sweep plan: see signal.h.
#include "signal.h"

#include <algorithm>
#include <cmath>

namespace varnik::sim::signal {

namespace {

double unitShape(const Wave& w, double x) {
    switch (w.shape) {
    case kSquare:
        return x < std::clamp(w.duty, 0.0, 1.0) ? 1.0 : -1.0;
    case kTriangle:
        return x < 0.5 ? -1.0 + 4.0 * x : 3.0 - 4.0 * x;
    default:
        return std::sin(2 * M_PI * x);
    }
}

} // namespace

double value(const Wave& w, double t) {
    double x = w.hz * t;
    x -= std::floor(x);
    return w.offset + w.amplitude * unitShape(w, x);
}

std::optional<double> crossing(const Wave& w, double level, bool falling) {
    if (!(w.hz > 0) || !std::isfinite(w.hz)) return std::nullopt;
    const double period = 1.0 / w.hz;
    constexpr int kSteps = 8192;
    auto beyond = [&](double v) { return falling ? v <= level : v >= level; };
    double prev = value(w, -period / kSteps);
    for (int k = 0; k < kSteps; ++k) {
        const double t = period * k / kSteps;
        const double v = value(w, t);
        if (!beyond(prev) && beyond(v)) {
            // Between t - step and t the wave passes the level: halve the interval.
            double a = t - period / kSteps, b = t;
            for (int i = 0; i < 60 && b - a > 1e-15 * period; ++i) {
                const double m = 0.5 * (a + b);
                (beyond(value(w, m)) ? b : a) = m;
            }
            return b < 0 ? b + period : b;
        }
        prev = v;
    }
    return std::nullopt;
}

int16_t clip(double counts) {
    if (!(counts == counts)) return 0;
    return int16_t(std::lround(std::clamp(counts, -32768.0, 32767.0)));
}

std::vector<float> noiseTable(uint32_t seed, std::size_t length) {
    std::vector<float> t(length);
    uint64_t s = 0x9E3779B97F4A7C15ull ^ seed;
    auto next = [&] { // xorshift64*, uniform in [0, 1)
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return double((s * 0x2545F4914F6CDD1Dull) >> 11) / double(uint64_t(1) << 53);
    };
    // Twelve uniform values less six: mean 0, standard deviation 1.
    for (auto& v : t) {
        double sum = 0;
        for (int i = 0; i < 12; ++i)
            sum += next();
        v = float(sum - 6.0);
    }
    return t;
}

Sweep planSweep(double requested, double baseHz, uint32_t rateDivider) {
    Sweep p;
    if (!(baseHz > 0) || !std::isfinite(baseHz)) baseHz = 100'000'000.0;
    if (!(requested > 0) || !std::isfinite(requested)) requested = 0.01;
    const uint32_t asked = std::clamp<uint32_t>(rateDivider, kMinRateDivider, 65535);
    const uint32_t fastest = std::min(asked, kAutoRateDivider); // the fastest clock it picks itself
    const double perCycle = requested * baseHz / kCycle;        // cycles of the sweep at divider 1
    uint32_t r = asked;
    if (perCycle / asked > kMaxDivider) {
        // Too long for the ring at this clock: the clock slows down.
        r = uint32_t(std::min(65535.0, std::ceil(perCycle / kMaxDivider)));
    } else if (perCycle / asked < 1) {
        // Shorter than a cycle: the clock speeds up until one cycle covers it.
        r = std::clamp<uint32_t>(uint32_t(std::ceil(perCycle)), fastest, asked);
    }
    p.rate = r;
    const double f = baseHz / r;
    const double cycles = requested * f / kCycle;
    if (cycles < 1 - 1e-3 && r == fastest) {
        // Shorter than a cycle even at the fastest clock: one cycle in
        // equivalent time, its points closer than the converter's period,
        // gathered over repeats.
        p.divider = 1;
        p.keep = uint16_t(kCycle);
        p.interval = requested / kCycle;
        p.duration = float(requested);
        return p;
    }
    // Real time: whole cycles at the converter's rate, the last one complete
    // (a duration read back, rounded to a float, and asked again gives the
    // same sweep).
    // Clamped while still a double: a sweep the clock cannot slow down to
    // (any duration a record may hold) would not fit an int.
    p.divider = int32_t(std::clamp(std::ceil(cycles - 1e-3), 1.0, double(kMaxDivider)));
    p.keep = uint16_t(kCycle);
    p.interval = 1.0 / f;
    p.duration = float(double(p.divider) * kCycle / f);
    return p;
}

} // namespace varnik::sim::signal
