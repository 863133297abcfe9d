// Clocks: a millisecond tick count (GetTickCount) and a high-resolution
// counter with its frequency (QueryPerformanceCounter/Frequency).
#pragma once

#include <cstdint>

namespace varnik::os {

uint32_t tickCount();   // ms since an arbitrary start, wraps after 49.7 days
uint64_t tickCount64(); // the same without wrapping
int64_t perfCounter();  // ns, CLOCK_MONOTONIC
inline constexpr int64_t perfFrequency() {
    return 1'000'000'000;
}
void sleepMs(uint32_t ms);

} // namespace varnik::os
