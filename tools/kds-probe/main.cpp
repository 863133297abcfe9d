// kds-probe N: opens type-20 device N through the device library, maps its
// ADC buffer and prints, once a second, the write position and the run
// state from the device's record; the open is retried for --wait S seconds
// (default 3). It stops after --seconds S (default: runs
// until interrupted) and exits 1 when the device cannot be opened or mapped.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "varnik/quorin/quorin.h"

namespace {
volatile std::sig_atomic_t stopping = 0;

int usage() {
    std::fprintf(stderr, "usage: kds-probe DEVICE [--seconds S] [--wait S]\n");
    return 2;
}
bool parse(const char* text, long* out) {
    char* end = nullptr;
    *out = std::strtol(text, &end, 10);
    return end != text && *end == 0 && *out >= 0;
}
} // namespace

int main(int argc, char** argv) {
    long device = -1, seconds = 0, wait = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            if (!parse(argv[++i], &seconds)) return usage();
        } else if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc) {
            if (!parse(argv[++i], &wait)) return usage();
        } else if (device < 0 && parse(argv[i], &device)) {
        } else {
            return usage();
        }
    }
    if (device < 0 || device > 136) return usage();
    std::signal(SIGINT, [](int) { stopping = 1; });
    std::signal(SIGTERM, [](int) { stopping = 1; });
    const int32_t n = int32_t(device);
    // The device library learns of the server's devices a moment after its
    // first call: the open is tried for a few seconds.
    int32_t r = AdcOpen(20, n);
    for (long tries = 0; r != 0 && tries < wait * 10 && !stopping; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r = AdcOpen(20, n);
    }
    if (r != 0) {
        std::fprintf(stderr, "kds-probe: device %d cannot be opened (0x%X)\n", n, unsigned(r));
        return 1;
    }
    int16_t* ring = nullptr;
    int32_t size = 0;
    r = KGetBufferADC(20, n, &ring, &size);
    if (r != 0 || !ring) {
        std::fprintf(stderr, "kds-probe: the ADC buffer of device %d cannot be mapped (%d)\n", n, r);
        AdcClose(20, n);
        return 1;
    }
    std::printf("device %d buffer %p size %d\n", n, static_cast<void*>(ring), size);
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!stopping && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
        _ADC_INFO_EXT rec{};
        r = KGetDataExt(20, n, &rec);
        if (r == 0)
            std::printf("position %u running %d\n", rec.PointerADC, int(rec.Start));
        else
            std::printf("no record (%d)\n", r);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    AdcClose(20, n);
    return 0;
}
