// The simulated boards' signal sources and the oscilloscope board's sweep.
//
// A channel's source is a wave (sine, square with a duty cycle, triangle)
// with a DC offset and added noise, in converter counts. The oscilloscope
// board (type 13) records sweeps: from the duration the program asks at
// +372 and the clock divider in `Rate` it plans how many 126-sample cycles a
// sweep takes and the rate it samples at, and it writes each sweep so that
// the trigger source crosses the trigger level at the same point of every
// sweep, as a triggered instrument does. Everything here is pure: the
// producer thread calls it with values read under the node's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace varnik::sim::signal {

enum Shape : uint32_t { kSine = 0, kSquare = 1, kTriangle = 2 };

struct Wave {
    uint32_t shape = kSine;
    double hz = 1000;
    double amplitude = 0; // counts, peak
    double offset = 0;    // counts
    double duty = 0.5;    // square: the part of a period at the high level
    double noise = 0;     // counts, standard deviation
};

// The wave without its noise at time t (seconds).
double value(const Wave& w, double t);

// The first time in [0, 1/hz) at which the wave crosses `level` on the edge
// (rising: from below to at or above), found to a few picoseconds; none when
// the wave never crosses it.
std::optional<double> crossing(const Wave& w, double level, bool falling);

// Sample of a signed 16-bit converter: rounded and clipped at full scale.
int16_t clip(double counts);

// Repeatable noise of unit standard deviation (a sum of uniform values),
// a table of `length` values for a seed.
std::vector<float> noiseTable(uint32_t seed, std::size_t length);

// The oscilloscope board's sweep for a requested duration. A sweep is
// `divider` cycles of 126 samples per channel, `keep` of each cycle
// belonging to the sweep; `duration` is what the sweep really covers.
struct Sweep {
    int32_t divider = 1;
    uint16_t keep = 126;
    float duration = 0;
    uint32_t rate = 100; // the clock divider used: the converter runs at base / rate
    double interval = 0; // seconds between the sweep's points
};
inline constexpr int32_t kCycle = 126;
// The longest sweep: 4096 cycles, whose block of two channels still fits the
// program's ring of 1 Mi samples.
inline constexpr int32_t kMaxDivider = 4096;
// The fastest clock the board picks by itself for a short sweep (5 MHz from
// 100 MHz); the program may ask a faster one through `Rate`.
inline constexpr uint32_t kAutoRateDivider = 20;
// The converter's top rate is half the base clock.
inline constexpr uint32_t kMinRateDivider = 2;

Sweep planSweep(double requested, double baseHz, uint32_t rateDivider);

} // namespace varnik::sim::signal
