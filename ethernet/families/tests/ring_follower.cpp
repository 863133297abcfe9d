// A follower of a family A device's ADC ring through the device library, as
// a measurement program runs one beside others: KnetOpen, KOpen,
// KGetBufferADC, then it polls the record's write position (KGetDataExt) and
// copies the new words out of the ring until the time is up. A follower that
// fell more than a ring behind (stopped, or starved of the processor) counts
// the words the host wrote over as lost and reads on from the oldest word
// still there.
//
//   ring_follower --port P [--seconds S] [--until-eof] --out FILE
//
// With --until-eof it also ends once its standard input is closed.
// Prints "following size=N" once the ring is mapped, and at the end
// "follower words=W lost=L from=A to=B unready=U" (A and B: the host's
// totals at the first word and after the last word read or lost; U the polls
// that found the device not ready). Exit status 0 when every call answered 0
// (a record read may fail for less than 5 s).
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "varnik/quorin/quorin.h"

namespace {

constexpr int32_t kType = 14;
constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr auto kUnreadyLimit = std::chrono::seconds(5);
// The host writes a whole delivery (at most 64 blocks of 504 words) into the
// ring before it publishes its position: a word is only safe to read while
// the published total plus one delivery stays within a ring of it.
constexpr uint64_t kInFlight = 64 * 504;

std::string option(int argc, char** argv, const char* name, const char* fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

// True once the standard input has reached its end (never blocks).
bool inputEnded() {
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char c;
    return (p.revents & (POLLIN | POLLHUP)) && read(0, &c, 1) == 0;
}

int fail(const char* what, int32_t status) {
    std::fprintf(stderr, "ring_follower: %s: 0x%X\n", what, unsigned(status));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const uint32_t port = uint32_t(std::strtoul(option(argc, argv, "--port", "0").c_str(), nullptr, 0));
    const double seconds = std::atof(option(argc, argv, "--seconds", "5").c_str());
    const std::string outPath = option(argc, argv, "--out", "");
    bool untilEof = false;
    for (int i = 1; i < argc; ++i)
        untilEof = untilEof || std::strcmp(argv[i], "--until-eof") == 0;
    if (port == 0 || outPath.empty() || !(seconds > 0)) {
        std::fprintf(stderr, "usage: ring_follower --port P [--seconds S] [--until-eof] --out FILE\n");
        return 2;
    }
    int32_t st;
    if ((st = KnetOpen(kType, 0, 3000, 3000, "127.0.0.1", port)) != 0) return fail("KnetOpen", st);
    if ((st = KOpen(kType, 0)) != 0) return fail("KOpen", st);
    int16_t* mapped = nullptr;
    int32_t size = 0;
    if ((st = KGetBufferADC(kType, 0, &mapped, &size)) != 0) return fail("KGetBufferADC", st);
    if (!mapped || size <= 0) return fail("KGetBufferADC gave no ring", size);
    const auto* ring = reinterpret_cast<const uint16_t*>(mapped);
    const uint64_t n = uint64_t(size);
    FILE* out = std::fopen(outPath.c_str(), "wb");
    if (!out) return fail("cannot write the output", 0);
    _ADC_INFO_EXT rec{};
    if ((st = KGetDataExt(kType, 0, &rec)) != 0) return fail("KGetDataExt", st);
    const uint64_t base = rec.SamplesADC; // the host's total when reading began
    uint64_t taken = 0, lost = 0;         // relative to base
    std::printf("following size=%d\n", size);
    std::fflush(stdout);
    std::vector<uint16_t> chunk;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // A link the host resumes reports the device not ready for a moment: a
    // program polls on, and gives up only when that lasts.
    auto unreadySince = std::chrono::steady_clock::time_point{};
    uint32_t unready = 0;
    auto read = [&] {
        st = KGetDataExt(kType, 0, &rec);
        const auto t = std::chrono::steady_clock::now();
        if (st == 0) {
            unreadySince = {};
            return true;
        }
        ++unready;
        if (unreadySince == std::chrono::steady_clock::time_point{}) unreadySince = t;
        return false;
    };
    while (std::chrono::steady_clock::now() < end && !(untilEof && inputEnded())) {
        std::this_thread::sleep_for(kPoll);
        if (!read()) {
            if (std::chrono::steady_clock::now() - unreadySince > kUnreadyLimit) break;
            continue;
        }
        const uint64_t done = taken + lost;
        if (rec.SamplesADC < base + done) {
            st = -1; // the stream began again: not what this follower follows
            break;
        }
        uint64_t ahead = rec.SamplesADC - base - done;
        if (ahead == 0) continue;
        if (ahead + kInFlight > n) {
            // More than a ring behind: what the host wrote over is lost, counted.
            const uint64_t skip = ahead + kInFlight - n;
            lost += skip;
            ahead -= skip;
        }
        // Where the words after `done` lie: they end at the write position.
        const uint64_t from = taken + lost;
        const uint32_t at = uint32_t((uint64_t(rec.PointerADC % n) + n - ahead % n) % n);
        chunk.resize(ahead);
        const uint64_t first = std::min<uint64_t>(ahead, n - at);
        std::memcpy(chunk.data(), ring + at, first * 2);
        std::memcpy(chunk.data() + first, ring, (ahead - first) * 2);
        // The words copied are good only where the host was still within a
        // ring of them after the copy; those it may have passed are lost too.
        if (!read()) continue; // taken again, and checked, at the next poll
        const uint64_t reach = rec.SamplesADC - base + kInFlight;
        const uint64_t bad = reach > from + n ? std::min<uint64_t>(ahead, reach - from - n) : 0;
        lost += bad;
        const std::size_t good = std::size_t(ahead - bad);
        if (good && std::fwrite(chunk.data() + bad, 2, good, out) != good) {
            std::fclose(out);
            return fail("cannot write the output", 0);
        }
        taken += good;
    }
    if (std::fclose(out) != 0) return fail("cannot write the output", 0);
    std::printf("follower words=%llu lost=%llu from=%llu to=%llu unready=%u\n",
                static_cast<unsigned long long>(taken), static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(base), static_cast<unsigned long long>(base + taken + lost),
                unready);
    std::fflush(stdout);
    KRemBufferADC(kType, 0, &mapped);
    KClose(kType, 0);
    KnetClose(kType, 0, 3000);
    return st == 0 ? 0 : fail("KGetDataExt", st);
}
