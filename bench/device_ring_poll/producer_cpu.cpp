// The simulated oscilloscope's producer at the board's top rate: two channels
// at 50 MHz for two seconds through the acquisition road (record, ring of
// 0.4 s, start), the reader only following the position. The producer's
// processor time is this process's minus the main thread's, against the wall
// time of the run (one core). Goal: at most a quarter of a core, without an
// overflow.
//
//   sim_producer_cpu [SECONDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "goal.h"
#include "varnik/os/clock.h"
#include "varnik/quorin/quorin.h"

namespace {

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double wallSeconds() {
    return cpuSeconds(CLOCK_MONOTONIC);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(0.2, std::atof(argv[1])) : 2.0;
    const double rate = 50'000'000.0;
    const uint32_t ring = uint32_t(0.4 * rate * 2);
    int16_t* samples = nullptr;
    int32_t size = 0;
    _ADC_INFO info{};
    int32_t r = KOpen(13, 0);
    if (r == 0) r = KSetBufferSizeADC(13, 0, ring);
    if (r == 0) r = KGetBufferADC(13, 0, &samples, &size);
    if (r == 0) r = KGetData(13, 0, &info);
    if (r == 0) {
        info.Channel = 3;
        info.Rate = uint32_t(100'000'000.0 / rate);
        r = KPutInfo(13, 0, &info);
    }
    if (r == 0) r = KGetInfo(13, 0, &info);
    if (r != 0 || info.FreqADC != rate) {
        std::fprintf(stderr, "sim_producer_cpu: the simulated oscilloscope did not take 50 MHz (0x%X)\n", r);
        return 1;
    }
    uint32_t last = 0;
    KGetPointerADC(13, 0, &last);
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double t0 = wallSeconds();
    r = KStartADC(13, 0);
    uint64_t moved = 0;
    while (r == 0 && wallSeconds() - t0 < seconds) {
        varnik::os::sleepMs(100);
        uint32_t w = 0;
        KGetPointerADC(13, 0, &w);
        moved += (uint64_t(w) + uint64_t(size) - last) % uint64_t(size);
        last = w;
    }
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    const double wall = wallSeconds() - t0;
    const int32_t record = KGetData(13, 0, &info);
    KStopADC(13, 0);
    if (samples) KRemBufferADC(13, 0, &samples);
    KClose(13, 0);
    if (r != 0 || record == 0x900) {
        std::fprintf(stderr, "sim_producer_cpu: %s\n",
                     r != 0 ? "the start failed" : "the producer fell behind (Overflow)");
        return 1;
    }
    std::printf("simulated oscilloscope, 2 channels at 50 MHz: %.0f M samples in %.2f s, producer %.3f s of "
                "processor time\n",
                double(moved) / 1e6, wall, cpu);
    varnik::bench::Goals goals("sim_producer_cpu");
    goals.check("one core (producer time / wall time)", cpu / wall, varnik::bench::Better::Lower, 0.25);
    return goals.status();
}
