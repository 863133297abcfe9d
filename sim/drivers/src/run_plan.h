// What a run of a started ADC plays: the tones and waves read from the
// node's settings by the starting request, and for a sweep board the sweeps
// and the trigger its record asks at the start. The producer thread gets
// them as values and reads neither the settings nor the record for them.
#pragma once

#include <cstdint>
#include <optional>

#include "node.h"
#include "signal.h"
#include "varnik/quorin/adc_info.h"

namespace varnik::sim::drivers {

// What a run plays, read from the settings by the starting request, so the
// producer thread itself never reaches the settings store.
struct Tones {
    double hz[2];
    double amplitude; // counts: the tones of the boards without sweeps, and the
                      // oscilloscope's when "Amplitude" is set
    bool amplitudeSet;
    bool freeRunning;
    signal::Wave wave[2]; // the sweep boards' channels: amplitude, offset and noise in volts
};

Tones readTones(const Node& n);

// What a run of a sweep board plays, from its record at the start.
struct SweepRun {
    signal::Sweep sweep;
    signal::Wave wave[2];        // in counts
    std::optional<double> start; // the signal's time at the start of every sweep; none: free running
};

// The sweeps of a run and its waves in counts, by each channel's gain factor.
SweepRun planRun(const _ADC_INFO_EXT& r, const Tones& tones, const double gain[2]);

} // namespace varnik::sim::drivers
