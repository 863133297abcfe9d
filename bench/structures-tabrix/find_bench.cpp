// Locating both ends of an interval in a large hour file by the time search,
// against the time `cat` needs to read the file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "impl.h"
#include "venmor/KytHeader.h"

using Clock = std::chrono::steady_clock;

// Runs `cat FILE` with its output to /dev/null, from an argument vector (no shell);
// returns its exit status, or -1.
static int Cat(const std::string& path) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int main(int argc, char** argv) {
    uint64_t mb = 1024;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--mb") mb = std::strtoull(argv[i + 1], nullptr, 10);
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

    auto t0 = Clock::now();
    int rc = Cat(path);
    double catTime = std::chrono::duration<double>(Clock::now() - t0).count();

    std::mt19937_64 rng(3);
    const int searches = 200;
    f = std::fopen(path.c_str(), "rb");
    t0 = Clock::now();
    for (int i = 0; i < searches; ++i) {
        uint64_t a = 1000000 + rng() % structures, b = a + rng() % 3600;
        // As the part search runs them: the start towards earlier equals, the end towards later ones.
        auto lo = tabrix::FindTimeOffset(f, 0, size, a, 0, tabrix::TimeBias::First);
        auto hi = tabrix::FindTimeOffset(f, 0, size, b, 0, tabrix::TimeBias::Last);
        if (!lo.found || !hi.found) std::fprintf(stderr, "search failed\n");
    }
    double findTime = std::chrono::duration<double>(Clock::now() - t0).count() / searches;
    std::fclose(f);
    std::remove(path.c_str());
    double ratio = findTime / catTime;
    std::printf("tabrix_find %llu MiB: both ends %.3f ms, cat %.1f ms (rc %d), ratio %.4f%% (needs below 1%%): %s\n",
                static_cast<unsigned long long>(mb), findTime * 1e3, catTime * 1e3, rc, ratio * 100,
                ratio < 0.01 ? "meets it" : "BELOW it");
    return 0;
}
