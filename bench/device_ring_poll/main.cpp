// The reader's side of a sample ring against memcpy: with the simulated
// oscilloscope free-running, the reader loop (KGetPointerADC, a wrap-aware
// copy of the new frames split into two channel arrays) moves N samples; the
// same bytes are copied with memcpy in the same run, in turns over five
// rounds. Prints samples per second of the reader's busy time, the ratio of
// the best rounds to memcpy (goal: at least 0.5) and the cost of one
// KGetPointerADC.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "goal.h"
#include "varnik/os/settings.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/quorin/quorin.h"
#include "varnik/quorin/ring.h"

namespace {
using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
} // namespace

int main(int argc, char** argv) {
    uint64_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 0) : (64ull << 20); // samples to move
    uint32_t poll = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 0)) : (64u << 10);
    const uint32_t ringSize = 8u << 20;
    const std::string key =
        "SOFTWARE/KYT/Varnik/SimDevices/" + std::string(varnik::quorin::interfaceClassOf(13));
    varnik::os::settings::setDword(varnik::os::Root::Machine, key, "FreeRunning", 1);

    int rc = 1;
    varnik::bench::Goals goals("ring_poll");
    int16_t* ring = nullptr;
    int32_t size = 0;
    if (KOpen(13, 0) != 0 || KSetBufferSizeADC(13, 0, ringSize) != 0 ||
        KGetBufferADC(13, 0, &ring, &size) != 0) {
        std::fprintf(stderr, "the simulated oscilloscope did not open\n");
    } else {
        // The channel arrays hold one poll, as the memcpy reference's buffer does:
        // a poll that found more is split in chunks of one poll.
        std::vector<int16_t> a(size_t(poll) / 2 + 1), b(size_t(poll) / 2 + 1);
        uint32_t readPos = 0;
        KGetPointerADC(13, 0, &readPos);
        KStartADC(13, 0);
        uint64_t moved = 0, pointerCalls = 0;
        Clock::duration pointerTime{};
        std::vector<int16_t> dst(static_cast<size_t>(poll) * 2);
        double readerRate = 0, memcpyRate = 0;
        // The best of a few rounds on each side, taken in turns, as the machine is shared.
        for (int round = 0; round < 5; ++round) {
            uint64_t roundMoved = 0;
            Clock::duration busy{};
            while (roundMoved < total) {
                auto t0 = Clock::now();
                uint32_t w = 0;
                KGetPointerADC(13, 0, &w);
                auto t1 = Clock::now();
                pointerTime += t1 - t0;
                ++pointerCalls;
                uint32_t avail = varnik::quorin::ringAvailable(readPos, w, uint32_t(size)) & ~1u;
                if (avail < poll) continue; // a poll takes at least `poll` samples
                for (uint32_t left = avail; left > 0;) {
                    uint32_t n = std::min(left, std::max(2u, poll & ~1u));
                    readPos =
                        varnik::quorin::ringSplit2(ring, uint32_t(size), readPos, n / 2, a.data(), b.data());
                    left -= n;
                }
                busy += Clock::now() - t0;
                roundMoved += avail;
            }
            // memcpy of the same bytes, in chunks of one poll, from the same ring into a buffer of one
            // poll, while the board still runs: both loops share the machine with the producer.
            uint64_t copied = 0;
            uint32_t from = 0;
            auto m0 = Clock::now();
            while (copied < roundMoved) {
                uint32_t n = uint32_t(std::min<uint64_t>(
                    {roundMoved - copied, uint64_t(poll), uint64_t(uint32_t(size) - from)}));
                std::memcpy(dst.data(), ring + from, size_t(n) * 2);
                copied += n;
                from = (from + n) % uint32_t(size);
            }
            memcpyRate = std::max(memcpyRate, double(copied) / seconds(Clock::now() - m0));
            readerRate = std::max(readerRate, double(roundMoved) / seconds(busy));
            moved += roundMoved;
        }
        KStopADC(13, 0);
        std::printf("samples moved        %llu in 5 rounds (polls of at least %u samples)\n",
                    (unsigned long long)moved, poll);
        std::printf("reader               %.1f M samples/s (best round)\n", readerRate / 1e6);
        std::printf("memcpy               %.1f M samples/s (best round)\n", memcpyRate / 1e6);
        std::printf("ratio reader/memcpy  %.2f\n", readerRate / memcpyRate);
        std::printf("KGetPointerADC       %.2f us per call\n",
                    seconds(pointerTime) / double(pointerCalls) * 1e6);
        goals.check("memcpy of the same bytes (throughput)", readerRate / memcpyRate,
                    varnik::bench::Better::Higher, 0.5);
        rc = goals.status();
    }
    if (ring) KRemBufferADC(13, 0, &ring);
    KClose(13, 0);
    varnik::os::settings::deleteValue(varnik::os::Root::Machine, key, "FreeRunning");
    return rc;
}
