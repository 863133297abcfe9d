// The reader's side of a sample ring against memcpy: with the simulated
// oscilloscope free-running, one poll loop (KGetPointerADC, then the new
// samples since the last poll) hands every other poll's fresh samples to the
// reader (a wrap-aware copy split into two channel arrays) and the others to
// a plain wrap-aware memcpy into a buffer of one poll, so both copy bytes the
// producer has just written, in the same loop on the same machine. Prints
// samples per second of each side's busy time (the pointer call included in
// both), their ratio in the best of five rounds (goal: at least 0.9) and the
// cost of one KGetPointerADC.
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
        // The best of a few rounds, as the machine is shared.
        for (int round = 0; round < 5; ++round) {
            uint64_t readerMoved = 0, copyMoved = 0;
            Clock::duration readerBusy{}, copyBusy{};
            bool readerTurn = true;
            while (readerMoved < total || copyMoved < total) {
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
                    if (readerTurn) {
                        readPos = varnik::quorin::ringSplit2(ring, uint32_t(size), readPos, n / 2, a.data(),
                                                             b.data());
                    } else {
                        const uint32_t first = std::min(n, uint32_t(size) - readPos);
                        std::memcpy(dst.data(), ring + readPos, size_t(first) * 2);
                        std::memcpy(dst.data() + first, ring, size_t(n - first) * 2);
                        readPos = (readPos + n) % uint32_t(size);
                    }
                    left -= n;
                }
                const auto spent = Clock::now() - t0;
                if (readerTurn) {
                    readerBusy += spent;
                    readerMoved += avail;
                } else {
                    copyBusy += spent;
                    copyMoved += avail;
                }
                readerTurn = !readerTurn;
            }
            const double reader = double(readerMoved) / seconds(readerBusy);
            const double copy = double(copyMoved) / seconds(copyBusy);
            if (reader / copy > (memcpyRate > 0 ? readerRate / memcpyRate : 0)) {
                readerRate = reader;
                memcpyRate = copy;
            }
            moved += readerMoved + copyMoved;
        }
        KStopADC(13, 0);
        std::printf("samples moved        %llu in 5 rounds (polls of at least %u samples)\n",
                    (unsigned long long)moved, poll);
        std::printf("reader               %.1f M samples/s (best round)\n", readerRate / 1e6);
        std::printf("memcpy               %.1f M samples/s (same round, same fresh samples)\n",
                    memcpyRate / 1e6);
        std::printf("ratio reader/memcpy  %.2f\n", readerRate / memcpyRate);
        std::printf("KGetPointerADC       %.2f us per call\n",
                    seconds(pointerTime) / double(pointerCalls) * 1e6);
        goals.check("memcpy of the same fresh bytes in the same poll loop (throughput)",
                    readerRate / memcpyRate, varnik::bench::Better::Higher, 0.9);
        rc = goals.status();
    }
    if (ring) KRemBufferADC(13, 0, &ring);
    KClose(13, 0);
    varnik::os::settings::deleteValue(varnik::os::Root::Machine, key, "FreeRunning");
    return rc;
}
