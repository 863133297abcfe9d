// knet-cli stream FAMILY N [--seconds S] [--out FILE] [--start] [--words W]
//                         [--check counter16|counter32] [--address A --port P]
//                         [--dac-sine PERIOD [--dac-ring FILE]]
//
// Follows the ADC ring of device N as any client process does: opens the
// device (as a guest of the family's host, or as its host at A:P), maps the
// ring with the Buffer export, and copies every word between the last
// position it read and the host's, which the host publishes in the ring's
// header; between deliveries it sleeps on that header. When the host got
// more than a ring ahead, the words it wrote over are counted as lost and the
// reading goes on from the oldest word still there. With --start it starts
// the ADC itself and stops it at the end; it stops after S seconds (default
// 5) or W words. --check verifies on the fly that the words form the
// simulator's counter (16-bit words, or 32-bit samples whose counter sits
// above the low byte), taken up again after words were lost. --dac-sine fills
// the DAC ring with a sine of that period in words (amplitude 10000), writes
// the ring to the --dac-ring file, and plays it on the DAC until the end. One
// line "stream N = RESULT words=W samples=S mismatches=M faults=F seconds=T
// mbps=R lost=L from=A to=B" at the end (A and B: the host's totals at the
// first word and after the last word taken or lost); the exit status is 0
// only when no word was lost and the check found no gap and no repeat.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "varnik/knet/ring_header.h"
#include "varnik/os/clock.h"
#include "varnik/quorin/adc_info.h"

namespace {

using RecordFn = int32_t (*)(uint32_t, uint32_t, void*);
using OpenFn = int32_t (*)(uint32_t, uint32_t, uint32_t, const char*, uint32_t);
using LimitFn = int32_t (*)(uint32_t, uint32_t);

// Counts the places where a value is not the one before plus 1 (modulo the
// counter's width). Whole runs are checked at a time so that the reader keeps
// up with an unpaced stream.
struct Checker {
    int kind = 0; // 0 none, 1 counter16, 2 counter32
    bool primed = false;
    uint32_t last = 0;
    uint64_t faults = 0;
    uint64_t firstFaultAt = 0;
    uint64_t seen = 0;
    uint16_t low = 0; // the low word of a 32-bit sample whose high word is still to come
    bool haveLow = false;

    // Words were lost: the counter is taken up again at the next word.
    void restart() {
        primed = false;
        haveLow = false;
    }
    void value(uint32_t v, uint32_t mask) {
        if (primed && v != ((last + 1) & mask) && faults++ == 0) firstFaultAt = seen;
        primed = true;
        last = v;
        ++seen;
    }
    template <typename T> void run(const T* v, std::size_t n, int shift, uint32_t mask) {
        if (n == 0) return;
        value(uint32_t(v[0]) >> shift, mask);
        uint32_t bad = 0; // a run is at most a ring
        for (std::size_t i = 1; i < n; ++i)
            bad += ((((uint32_t(v[i]) >> shift) - (uint32_t(v[i - 1]) >> shift)) & mask) != 1) ? 1u : 0u;
        if (bad && faults == 0) {
            for (std::size_t i = 1; i < n; ++i)
                if ((((uint32_t(v[i]) >> shift) - (uint32_t(v[i - 1]) >> shift)) & mask) != 1) {
                    firstFaultAt = seen + i - 1;
                    break;
                }
        }
        faults += bad;
        seen += n - 1;
        last = uint32_t(v[n - 1]) >> shift;
    }
    void words(const uint16_t* w, std::size_t n) {
        if (kind == 1) {
            run(w, n, 0, 0xFFFF);
            return;
        }
        if (kind != 2 || n == 0) return;
        if (haveLow) {
            value(((uint32_t(w[0]) << 16) | low) >> 8, 0xFFFFFF);
            haveLow = false;
            ++w;
            --n;
        }
        const std::size_t whole = n / 2;
        if (reinterpret_cast<uintptr_t>(w) % 4 == 0) {
            run(reinterpret_cast<const uint32_t*>(w), whole, 8, 0xFFFFFF);
        } else {
            for (std::size_t i = 0; i < whole; ++i)
                value(((uint32_t(w[2 * i + 1]) << 16) | w[2 * i]) >> 8, 0xFFFFFF);
        }
        if (n % 2) {
            low = w[n - 1];
            haveLow = true;
        }
    }
};

// The host writes a whole delivery (at most 64 blocks of 504 words) into the
// ring before it publishes its position: a word is only safe to read while
// the published total plus one delivery stays within a ring of it.
constexpr uint64_t kInFlight = 64 * 504;
// The words copied out of the ring at a time, and how often a sleeping
// follower looks whether its host still serves it.
constexpr std::size_t kChunk = 1 << 18;
constexpr int32_t kStatusEveryMs = 50;

int fail(const std::string& why) {
    std::fprintf(stderr, "knet-cli: %s\n", why.c_str());
    return 1;
}

} // namespace

int streamCommand(const std::function<void*(const char*)>& find, int argc, char** argv) {
    // argv: knet-cli stream FAMILY N [options]
    if (argc < 4)
        return fail("stream FAMILY N [--seconds S] [--out FILE] [--start] [--words W] [--check KIND]");
    const uint32_t dev = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
    double seconds = 5;
    uint64_t wordLimit = 0;
    const char* outPath = nullptr;
    bool start = false;
    std::string address = "127.0.0.1";
    uint32_t port = 5000;
    Checker check;
    uint32_t dacPeriod = 0;
    const char* dacRingPath = nullptr;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--start") {
            start = true;
            continue;
        }
        if (!v) return fail("missing value of " + a);
        ++i;
        if (a == "--seconds")
            seconds = std::strtod(v, nullptr);
        else if (a == "--out")
            outPath = v;
        else if (a == "--words")
            wordLimit = std::strtoull(v, nullptr, 0);
        else if (a == "--address")
            address = v;
        else if (a == "--port")
            port = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
        else if (a == "--dac-sine")
            dacPeriod = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
        else if (a == "--dac-ring")
            dacRingPath = v;
        else if (a == "--check" && std::strcmp(v, "counter16") == 0)
            check.kind = 1;
        else if (a == "--check" && std::strcmp(v, "counter32") == 0)
            check.kind = 2;
        else
            return fail("unknown argument " + a + " " + v);
    }
    auto open = reinterpret_cast<OpenFn>(find("Open"));
    auto data = reinterpret_cast<RecordFn>(find("GetData"));
    auto buffer = reinterpret_cast<RecordFn>(find("Buffer"));
    auto remBuffer = reinterpret_cast<RecordFn>(find("RemBuffer"));
    auto startFn = reinterpret_cast<RecordFn>(find("Start"));
    auto stopFn = reinterpret_cast<RecordFn>(find("Stop"));
    auto close = reinterpret_cast<LimitFn>(find("Close"));
    if (!open || !data || !buffer || !remBuffer || !startFn || !stopFn || !close)
        return fail("the library lacks the stream's exports");
    FILE* out = nullptr;
    if (outPath && !(out = std::fopen(outPath, "wb"))) return fail(std::string("cannot write ") + outPath);
    if (const int32_t r = open(dev, 3000, 3000, address.c_str(), port); r != 0) {
        if (out) std::fclose(out);
        return fail("device " + std::to_string(dev) + " did not open (" + std::to_string(r) + ")");
    }
    _ADC_INFO_EXT rec{};
    rec.TypeADC = 0;
    int32_t result = buffer(dev, 0, &rec);
    const auto* ring = reinterpret_cast<const uint16_t*>(uintptr_t(rec.BufferADC));
    const uint32_t size = rec.SizeBufferADC;
    if (result != 0 || !ring || size == 0) {
        close(dev, 0);
        if (out) std::fclose(out);
        return fail("the ADC ring of device " + std::to_string(dev) + " cannot be mapped (" +
                    std::to_string(result) + ")");
    }
    // Every page of the ring mapped now, not while the host is a ring ahead.
    {
        uint64_t sum = 0;
        for (uint64_t k = 0; k < size; k += 2048)
            sum += static_cast<const volatile uint16_t*>(ring)[k];
        (void)sum;
    }
    // The host publishes its position in the ring's header; between
    // deliveries this process sleeps on it.
    auto* header = varnik::knet::ringHeaderOf(const_cast<uint16_t*>(ring), size);
    varnik::knet::RingProgress now;
    uint64_t baseSamples = 0; // the host's total when reading began
    uint32_t position = 0;
    if (varnik::knet::readRing(*header, now)) {
        baseSamples = now.samples;
        position = now.position;
    }
    // Registered, the host waits a while for this process rather than write
    // over words it has not taken: before any start, and before the line
    // that tells others it follows.
    const int readerSlot = varnik::knet::registerReader(*header, baseSamples);
    uint16_t* dac = nullptr;
    if (dacPeriod) {
        // The DAC ring gets a sine over its whole length and the DAC plays it.
        rec.TypeADC = 1;
        result = buffer(dev, 0, &rec);
        dac = reinterpret_cast<uint16_t*>(uintptr_t(rec.BufferDAC));
        const uint32_t dacSize = rec.SizeBufferDAC;
        if (result != 0 || !dac || dacSize == 0) {
            varnik::knet::releaseReader(*header, readerSlot);
            close(dev, 0);
            if (out) std::fclose(out);
            return fail("the DAC ring cannot be mapped (" + std::to_string(result) + ")");
        }
        for (uint32_t k = 0; k < dacSize; ++k)
            dac[k] = uint16_t(int16_t(std::lround(10000 * std::sin(2 * M_PI * double(k) / dacPeriod))));
        if (dacRingPath) {
            FILE* f = std::fopen(dacRingPath, "wb");
            if (!f || std::fwrite(dac, 2, dacSize, f) != dacSize || std::fclose(f) != 0) {
                varnik::knet::releaseReader(*header, readerSlot);
                return fail(std::string("cannot write ") + dacRingPath);
            }
        }
        data(dev, 0, &rec);
        rec.TypeADC = 1;
        if ((result = startFn(dev, 5000, &rec)) != 0) {
            varnik::knet::releaseReader(*header, readerSlot);
            close(dev, 0);
            return fail("the DAC did not start (" + std::to_string(result) + ")");
        }
    }
    if (start) {
        data(dev, 0, &rec);
        rec.TypeADC = 0;
        if ((result = startFn(dev, 5000, &rec)) != 0) {
            varnik::knet::releaseReader(*header, readerSlot);
            close(dev, 0);
            if (out) std::fclose(out);
            return fail("the ADC did not start (" + std::to_string(result) + ")");
        }
    }
    data(dev, 0, &rec);
    std::printf("stream %u following size=%u dac-packet=%u\n", dev, size, unsigned(rec.SizePacketDAC));
    std::fflush(stdout);
    uint64_t taken = 0;   // words read
    uint64_t dropped = 0; // words the host overwrote before this process read them
    int32_t hostLost = 0; // GetData's status once the device (or its host) went away
    std::vector<uint16_t> chunk(kChunk);
    const int64_t begin = varnik::os::perfCounter();
    const int64_t end = begin + int64_t(seconds * 1e9);
    int64_t idleSince = begin;
    int64_t lastStatus = begin;
    while (varnik::os::perfCounter() < end && (wordLimit == 0 || taken < wordLimit)) {
        const bool published = varnik::knet::readRing(*header, now);
        const uint64_t consumed = taken + dropped;
        if (published && now.samples < baseSamples + consumed) {
            // A restart of the stream: the totals begin again.
            baseSamples = now.samples;
            taken = dropped = 0;
            position = now.position;
            check.restart();
            varnik::knet::updateReader(*header, readerSlot, baseSamples);
            continue;
        }
        if (!published || now.samples == baseSamples + consumed) {
            // Nothing new: a word limit that is never reached ends after a quiet second.
            const int64_t t = varnik::os::perfCounter();
            if (wordLimit && t - idleSince > 1'000'000'000) break;
            const bool woken = varnik::knet::waitRing(*header, published ? now.sequence : 0, kStatusEveryMs);
            // A host that died publishes nothing more: its loss shows in the record.
            if (!woken || t - lastStatus > int64_t(kStatusEveryMs) * 1'000'000) {
                lastStatus = t;
                if (const int32_t r = data(dev, 0, &rec); r != 0) {
                    hostLost = r;
                    break;
                }
            }
            continue;
        }
        idleSince = varnik::os::perfCounter();
        uint64_t ahead = now.samples - baseSamples - consumed;
        if (ahead + kInFlight > size) {
            // More than a ring behind: what the host wrote over is lost, counted.
            const uint64_t skip = (ahead + kInFlight - size + 1) & ~uint64_t(1);
            dropped += skip;
            position = uint32_t((position + skip) % size);
            ahead -= std::min(skip, ahead);
            check.restart();
        }
        if (wordLimit && taken + ahead > wordLimit) ahead = wordLimit - taken;
        const uint32_t n = uint32_t(std::min<uint64_t>(ahead, chunk.size()));
        if (n == 0) continue;
        const uint32_t first = std::min(n, size - position);
        const uint32_t at = position;
        // Words going to a file are copied out first; words only checked are
        // checked where they lie (the check is taken back when some of them
        // turn out to have been written over meanwhile).
        const Checker before = check;
        if (out) {
            std::memcpy(chunk.data(), ring + at, std::size_t(first) * 2);
            std::memcpy(chunk.data() + first, ring, std::size_t(n - first) * 2);
        } else {
            check.words(ring + at, first);
            check.words(ring, n - first);
        }
        position = uint32_t((uint64_t(position) + n) % size);
        // The words are only good where the host was still within a ring of
        // them after the copy; the ones it may have passed are lost too.
        varnik::knet::RingProgress after = now;
        varnik::knet::readRing(*header, after);
        const uint64_t from = taken + dropped; // relative to baseSamples
        const uint64_t reach = after.samples - baseSamples + kInFlight;
        uint64_t bad = reach > from + size ? std::min<uint64_t>(n, reach - from - size) : 0;
        if (bad) {
            bad = std::min<uint64_t>(n, (bad + 1) & ~uint64_t(1));
            dropped += bad;
            check = before;
            check.restart();
        }
        const std::size_t count = n - bad;
        if (out) {
            const uint16_t* good = chunk.data() + bad;
            if (count && std::fwrite(good, 2, count, out) != count) {
                std::fclose(out);
                out = nullptr;
                result = 1;
                std::fprintf(stderr, "knet-cli: cannot write %s\n", outPath);
            }
            check.words(good, count);
        } else if (bad) {
            const uint32_t goodAt = uint32_t((uint64_t(at) + bad) % size);
            const uint32_t goodFirst = uint32_t(std::min<uint64_t>(count, size - goodAt));
            check.words(ring + goodAt, goodFirst);
            check.words(ring, count - goodFirst);
        }
        taken += count;
        varnik::knet::updateReader(*header, readerSlot, baseSamples + taken + dropped);
    }
    varnik::knet::releaseReader(*header, readerSlot);
    const bool overrun = dropped != 0;
    const double elapsed = double(varnik::os::perfCounter() - begin) / 1e9;
    // The mismatch count travels with the record, not with the positions: a
    // state read brings the host's record.
    auto info = reinterpret_cast<RecordFn>(find("GetInfo"));
    if (!hostLost && (!info || info(dev, 3000, &rec) != 0)) data(dev, 0, &rec);
    const uint32_t mismatches = rec.FlagMismatches;
    // The state the library reports for the device once it was lost (1: closed).
    int32_t lostState = -1;
    if (hostLost) {
        using DevFn = int32_t (*)(uint32_t);
        if (auto ready = reinterpret_cast<DevFn>(find("GetReady"))) lostState = ready(dev);
    }
    if (start) {
        rec.TypeADC = 0;
        stopFn(dev, 5000, &rec);
    }
    if (dac) {
        rec.TypeADC = 1;
        stopFn(dev, 5000, &rec);
        remBuffer(dev, 0, &rec);
    }
    rec.TypeADC = 0;
    remBuffer(dev, 0, &rec);
    close(dev, 0);
    if (out && std::fclose(out) != 0) result = 1;
    std::printf("stream %u = %d words=%llu samples=%llu mismatches=%u faults=%llu seconds=%.3f mbps=%.1f "
                "lost=%llu from=%llu to=%llu\n",
                dev,
                hostLost  ? hostLost
                : overrun ? -1
                          : result,
                static_cast<unsigned long long>(taken), static_cast<unsigned long long>(rec.SamplesADC),
                mismatches, static_cast<unsigned long long>(check.faults), elapsed,
                elapsed > 0 ? double(taken) * 2 / 1e6 / elapsed : 0.0,
                static_cast<unsigned long long>(dropped), static_cast<unsigned long long>(baseSamples),
                static_cast<unsigned long long>(baseSamples + taken + dropped));
    std::fflush(stdout);
    if (hostLost)
        return fail("the host of device " + std::to_string(dev) +
                    " was lost and the stream with it (GetData " + std::to_string(hostLost) + ", state " +
                    std::to_string(lostState) + ") after " + std::to_string(taken) + " words");
    if (overrun)
        return fail("overrun: the host got more than a ring ahead of the reader, " + std::to_string(dropped) +
                    " samples lost");
    if (check.faults)
        return fail("the counter has " + std::to_string(check.faults) + " gaps or repeats, the first after " +
                    std::to_string(check.firstFaultAt) + " values");
    if (wordLimit && taken < wordLimit)
        return fail("the stream ended before " + std::to_string(wordLimit) + " words");
    return result == 0 ? 0 : 1;
}
