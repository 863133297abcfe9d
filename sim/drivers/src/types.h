// The simulated boards by type: what each type's record, channels and gain
// table look like, and the signal its channels play unless the settings say
// otherwise. One row per type: every other part of the simulated drivers
// reaches a type's traits through its row.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "signal.h"

namespace varnik::sim::drivers {

// A gain list of a board: the factor its amplifier gives for each code.
struct Gains {
    const uint16_t* codes;
    const double* factors;
    int count;
};

// The signal a channel plays unless the settings say otherwise (frequency,
// and for a sweep board the wave, its peak level and offset in millivolts,
// the square's duty in percent and the noise in millivolts).
struct ChannelDefaults {
    uint32_t hz;
    uint32_t shape;
    int32_t levelMv, offsetMv;
    uint32_t duty, noiseMv;
};
inline constexpr ChannelDefaults kTones[2] = {{1000, signal::kSine, 0, 0, 50, 0},
                                              {7000, signal::kSine, 0, 0, 50, 0}};

// What a simulated board of each type looks like.
struct SimType {
    int32_t type;
    bool older;          // request numbering of the first board generation
    uint32_t recordSize; // the record its driver exchanges
    uint32_t identity;
    const char* name;
    uint16_t channels;
    uint16_t bits;
    Gains gains;
    bool sweeps; // records triggered sweeps of the duration its record asks (the oscilloscope)
    const ChannelDefaults* signal = kTones;
};

// The factor of a gain code; a code the board does not know leaves the signal as it is.
double gainFactor(const SimType& t, uint16_t code);
const SimType* simTypeOf(int32_t type);
const SimType* simTypeOfClass(std::string_view cls);
// Every simulated type, in the order the enumeration lists them.
std::span<const SimType> simTypes();

} // namespace varnik::sim::drivers
