/*
 * Ticks and the performance counter share one CLOCK_MONOTONIC reading in nanoseconds, so setting
 * the wall clock doesn't move them.
 */
#include "varnik/os/clock.h"

#include <ctime>
#include <thread>

namespace varnik::os {

static uint64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}

uint64_t tickCount64() {
    return monotonicNs() / 1'000'000u;
}
uint32_t tickCount() {
    // Wraps to 0 every 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(tickCount64());
}
int64_t perfCounter() {
    return static_cast<int64_t>(monotonicNs());
}
void sleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace varnik::os
