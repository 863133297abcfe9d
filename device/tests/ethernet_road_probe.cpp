// The acquisition road of a family A device over Ethernet, as a program on
// the device library runs it: KnetOpen, KOpen, KSetBufferSizeADC,
// KGetBufferADC, then per run KGetData for the start position, KStartADC,
// polling the record's write position and copying the new words out of the
// ring, KStopADC; at the end KRemBufferADC, KClose and KnetClose.
//
//   ethernet_road_probe --port P [--address A] [--index N] [--seconds S]
//                       [--runs K] [--least WORDS] [--ring WORDS] [--refusals]
//                       --out FILE
//
// A run lasts S seconds, and longer until it has read --least words. The
// words of run k go to FILE.k. The record's SamplesADC (the words the
// host moved since the start) checks each poll: a reader more than a ring
// behind is an overrun and fails the run; a start position that was not the
// host's (the host restarts its write position at every start) is taken
// from SamplesADC instead and counted as "realigned". One line per run:
// "run K words N realigned R"; exit status 0 only when every call answered
// 0 and no run overran. --refusals adds, after the runs, the calls the
// device must refuse, one line "refusal NAME = CODE" each.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "varnik/quorin/quorin.h"

namespace {

constexpr int32_t kType = 14;
constexpr auto kPoll = std::chrono::milliseconds(20);

std::string option(int argc, char** argv, const char* name, const char* fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

int fail(const char* what, int32_t status) {
    std::fprintf(stderr, "ethernet_road_probe: %s: 0x%X\n", what, unsigned(status));
    return 1;
}

// One refused call: "refusal NAME CODE".
void refusal(const char* name, int32_t status) {
    std::printf("refusal %s = 0x%X\n", name, unsigned(status));
}

struct Run {
    uint64_t words = 0;
    uint32_t realigned = 0;
    bool overrun = false;
};

// Follows the ring from read position r for `seconds`, and on until it has
// `least` words (at most half a minute more); the words go to `out`.
int32_t follow(int32_t index, const uint16_t* ring, uint32_t n, uint32_t r, double seconds, uint64_t least,
               std::ofstream& out, Run& run) {
    _ADC_INFO_EXT rec{};
    std::vector<uint16_t> chunk;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const auto latest = end + std::chrono::seconds(30);
    for (auto now = std::chrono::steady_clock::now(); (now < end || run.words < least) && now < latest;
         now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_for(kPoll);
        if (int32_t st = KGetDataExt(kType, index, &rec); st != 0) return st;
        const uint32_t w = rec.PointerADC % n;
        const uint64_t fresh = rec.SamplesADC - run.words; // what the host wrote since the last poll
        if (rec.SamplesADC < run.words || fresh >= n) {
            run.overrun = true;
            return 0;
        }
        if ((uint64_t(w) + n - r) % n != fresh) {
            // The reader's position is not where the host's words of this run end.
            r = uint32_t((uint64_t(w) + n - fresh % n) % n);
            ++run.realigned;
        }
        chunk.resize(fresh);
        const uint32_t first = uint32_t(std::min<uint64_t>(fresh, n - r));
        if (first > 0) std::memcpy(chunk.data(), ring + r, size_t(first) * 2);
        if (fresh > first) std::memcpy(chunk.data() + first, ring, size_t(fresh - first) * 2);
        // The host may have written on while we copied: the copy holds only
        // when the oldest copied word is still within one ring of the newest.
        if (int32_t st = KGetDataExt(kType, index, &rec); st != 0) return st;
        if (rec.SamplesADC - run.words > n) {
            run.overrun = true;
            return 0;
        }
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size() * 2));
        run.words += fresh;
        r = w;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string address = option(argc, argv, "--address", "127.0.0.1");
    const uint32_t port = uint32_t(std::strtoul(option(argc, argv, "--port", "0").c_str(), nullptr, 0));
    const int32_t index = int32_t(std::strtol(option(argc, argv, "--index", "0").c_str(), nullptr, 0));
    const double seconds = std::atof(option(argc, argv, "--seconds", "2").c_str());
    const int runs = std::atoi(option(argc, argv, "--runs", "1").c_str());
    const uint32_t wanted =
        uint32_t(std::strtoul(option(argc, argv, "--ring", "1048576").c_str(), nullptr, 0));
    const std::string out = option(argc, argv, "--out", "");
    const uint64_t least = std::strtoull(option(argc, argv, "--least", "0").c_str(), nullptr, 0);
    bool refusals = false;
    for (int i = 1; i < argc; ++i)
        refusals = refusals || std::strcmp(argv[i], "--refusals") == 0;
    if (port == 0 || out.empty() || !(seconds > 0) || runs < 1) {
        std::fprintf(stderr, "usage: ethernet_road_probe --port P [--address A] [--index N] [--seconds S] "
                             "[--runs K] [--least WORDS] [--ring WORDS] [--refusals] --out FILE\n");
        return 2;
    }
    int32_t st;
    if ((st = KnetOpen(kType, index, 3000, 3000, address.c_str(), port)) != 0) return fail("KnetOpen", st);
    if ((st = KOpen(kType, index)) != 0) return fail("KOpen", st);
    if ((st = KSetBufferSizeADC(kType, index, wanted)) != 0) return fail("KSetBufferSizeADC", st);
    int16_t* ring = nullptr;
    int32_t size = 0;
    if ((st = KGetBufferADC(kType, index, &ring, &size)) != 0) return fail("KGetBufferADC", st);
    if (!ring || size <= 0) return fail("KGetBufferADC gave no ring", size);
    std::printf("ring address 0x%llX size %d\n", static_cast<unsigned long long>(uintptr_t(ring)), size);
    bool overrun = false;
    for (int k = 0; k < runs && st == 0; ++k) {
        _ADC_INFO info{};
        if ((st = KGetData(kType, index, &info)) != 0) return fail("KGetData", st);
        std::ofstream file(out + "." + std::to_string(k), std::ios::binary | std::ios::trunc);
        if (!file) return fail(("cannot write " + out).c_str(), 0);
        if ((st = KStartADC(kType, index)) != 0) return fail("KStartADC", st);
        Run run;
        st = follow(index, reinterpret_cast<const uint16_t*>(ring), uint32_t(size),
                    info.PointerADC % uint32_t(size), seconds, least, file, run);
        const int32_t stopped = KStopADC(kType, index);
        if (st != 0) return fail("KGetDataExt", st);
        if (stopped != 0) return fail("KStopADC", stopped);
        file.close();
        if (!file) return fail(("cannot write " + out).c_str(), 0);
        std::printf("run %d words %llu realigned %u%s\n", k, static_cast<unsigned long long>(run.words),
                    run.realigned, run.overrun ? " overrun" : "");
        std::fflush(stdout);
        overrun = overrun || run.overrun;
    }
    if (refusals) {
        refusal("size below two deliveries", KSetBufferSizeADC(kType, index, 1));
        refusal("size above the ring", KSetBufferSizeADC(kType, index, uint32_t(size) + 1));
        refusal("index -1", KSetBufferSizeADC(kType, -1, wanted));
        if ((st = KStartADC(kType, index)) != 0) return fail("KStartADC", st);
        refusal("second start", KStartADC(kType, index));
        if ((st = KStopADC(kType, index)) != 0) return fail("KStopADC", st);
    }
    if ((st = KRemBufferADC(kType, index, &ring)) != 0) return fail("KRemBufferADC", st);
    if ((st = KClose(kType, index)) != 0) return fail("KClose", st);
    if ((st = KnetClose(kType, index, 3000)) != 0) return fail("KnetClose", st);
    if (refusals) {
        int16_t* after = nullptr;
        int32_t n = -1;
        refusal("map after close", KGetBufferADC(kType, index, &after, &n));
        if (after || n != 0) return fail("a refused map left outputs", n);
    }
    if (overrun) return fail("overrun: the host got more than a ring ahead", 0);
    return 0;
}
