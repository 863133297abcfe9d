// The record a simulated board starts with, and the sweep a sweep board
// (the oscilloscope) plans from what its record asks. Both write the node's
// 2048-byte record in place and touch nothing else.
#pragma once

#include <cstdint>

#include "types.h"

namespace varnik::sim::drivers {

// The ring a node starts with, in samples.
inline constexpr uint32_t kDefaultRing = 0x100000;

// A sweep board records sweeps once a program gave its inputs a range
// (+60, +64); until then it streams its tones as the other boards do, a
// plain converter for the tools that read it so.
bool inputsRanged(const uint8_t* bytes);

// Writes the sweep a sweep board records for the duration its record asks:
// the divider, the samples kept per cycle, the duration granted, and the
// clock it samples at (`Rate`, `FreqADC`).
void planSweepOf(uint8_t* bytes, int32_t fixedDivider = 0, uint16_t fixedKeep = 0);

// The record of a board of type `t` at `position` as it powers on.
void initialiseRecord(const SimType& t, uint32_t position, uint8_t* bytes);

} // namespace varnik::sim::drivers
