// Locating both ends of an interval in a large hour file by the time search,
// against the time `cat` needs to read the file (from the page cache, as the
// search reads it). Goal: under 1 % of it, at any size (scripts/bench runs it
// at 64 MiB, as CI does, and at 1 GiB).
//
//   tabrix_find [--mb N] [--searches N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "goal.h"
#include "impl.h"
#include "varnik/os/process.h"
#include "venmor/KytHeader.h"

using Clock = std::chrono::steady_clock;

// Runs /bin/cat FILE with its output to /dev/null, from an argument vector (no shell);
// returns its exit status, or -1.
static int Cat(const std::string& path) {
    std::error_code ec;
    varnik::os::SpawnOptions options;
    options.output = varnik::os::StreamMode::Null;
    varnik::os::Child child = varnik::os::spawn({"/bin/cat", path}, ec, options);
    if (ec) return -1;
    const int status = varnik::os::waitChild(child);
    varnik::os::closeChild(child);
    return status;
}

int main(int argc, char** argv) {
    uint64_t mb = 1024;
    int searches = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--mb") mb = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::string(argv[i]) == "--searches") searches = std::max(1, std::atoi(argv[i + 1]));
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp ? tmp : "/tmp") + "/tabrix-find-" + std::to_string(getpid()) + ".klbd";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::vector<uint64_t> words(128);
    auto* h = reinterpret_cast<KytHeader*>(words.data());
    uint64_t structures = mb * 1024 * 1024 / 1024;
    std::vector<uint8_t> chunk;
    for (uint64_t i = 0; i < structures; ++i) {
        ktOpenStructure(h, 5, 1024);
        h->seconds = 1000000 + i;
        ktCloseStructure(h);
        auto* b = reinterpret_cast<uint8_t*>(h);
        chunk.insert(chunk.end(), b, b + 1024);
        if (chunk.size() >= (8u << 20)) {
            std::fwrite(chunk.data(), 1, chunk.size(), f);
            chunk.clear();
        }
    }
    std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
    uint64_t size = structures * 1024;

    // The best of a few rounds on each side, taken in turns, as the machine is shared.
    double catTime = 1e300, findTime = 1e300;
    int rc = 0;
    bool failed = false;
    f = std::fopen(path.c_str(), "rb");
    for (int round = 0; round < 7 && f && rc == 0; ++round) {
        auto t0 = Clock::now();
        rc = Cat(path);
        catTime = std::min(catTime, std::chrono::duration<double>(Clock::now() - t0).count());
        std::mt19937_64 rng(3);
        t0 = Clock::now();
        for (int i = 0; i < searches; ++i) {
            uint64_t a = 1000000 + rng() % structures, b = a + rng() % 3600;
            // As the part search runs them: the start towards earlier equals, the end towards later ones.
            tabrix::TimeSearchSteps steps; // the end's search reuses the steps it shares with the start's
            auto lo = tabrix::FindTimeOffset(f, 0, size, a, 0, tabrix::TimeBias::First, &steps);
            auto hi = tabrix::FindTimeOffset(f, 0, size, b, 0, tabrix::TimeBias::Last, &steps);
            // Each end brackets its structure, give or take the neighbour the search compared last.
            const uint64_t startOfA = (a - 1000000) * 1024,
                           endOfB = std::min(b - 1000000 + 1, structures) * 1024;
            failed = failed || !lo.found || !hi.found || lo.first > startOfA || lo.first + 1024 < startOfA ||
                     hi.second < endOfB || hi.second > std::min(endOfB + 1024, size);
        }
        findTime = std::min(findTime, std::chrono::duration<double>(Clock::now() - t0).count() / searches);
    }
    if (f) std::fclose(f);
    std::remove(path.c_str());
    if (rc != 0 || !f || failed) {
        std::fprintf(stderr, "tabrix_find: %s\n",
                     rc != 0 ? "/bin/cat failed" : "a search found the wrong place");
        return 1;
    }
    std::printf("tabrix_find %llu MiB: both ends %.3f ms, /bin/cat %.2f ms, %.3f %%\n",
                static_cast<unsigned long long>(mb), findTime * 1e3, catTime * 1e3, findTime / catTime * 100);
    varnik::bench::Goals goals("tabrix_find " + std::to_string(mb) + " MiB");
    goals.check("/bin/cat of the file, in %", findTime / catTime * 100, varnik::bench::Better::Lower, 1.0);
    return goals.status();
}
