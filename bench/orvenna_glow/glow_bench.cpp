// The digital afterglow of one channel: what one sweep costs (raster, hit
// history, intensities, palette colours and the resample to the field),
// against numpy summing a uint8 history of 100 slots of 400 x 300 pixels over
// its slot axis, the sum a plain update would do every sweep. Goal: at most
// 0.25 of numpy's time. python3 is started from an argument vector.
#include "afterglow_image.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kPython = "/usr/bin/python3";
// Prints the median seconds of `repeats` calls of h.sum(axis=0).
constexpr const char* kNumpy = R"(import sys, time
import numpy as np
repeats = int(sys.argv[1])
h = np.random.default_rng(1).integers(0, 16, size=(100, 120000), dtype=np.uint8)
h.sum(axis=0)
times = []
for _ in range(repeats):
    t = time.perf_counter()
    s = h.sum(axis=0)
    times.append(time.perf_counter() - t)
times.sort()
print(times[len(times) // 2])
)";

double numpySeconds(int repeats) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const std::string count = std::to_string(repeats);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(kPython, kPython, "-c", kNumpy, count.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtod(out.c_str(), nullptr);
}

// A sine sweep of 10,000 points whose phase moves with the sweep number.
std::vector<double> sweep(int s) {
    constexpr int n = 10000;
    std::vector<double> xy(2 * n);
    double x = 0;
    for (int k = 0; k < n; ++k) {
        xy[2 * k] = x;
        xy[2 * k + 1] = 0.5 + 0.4 * std::sin(6.283185307179586 * (3.0 * k / n + s * 0.01));
        x += 1.0 / (n - 1);
    }
    return xy;
}

// Median seconds per sweep on a picture shown at w x h.
double glowSeconds(int w, int h, int sweeps) {
    orvenna::AfterglowImage img;
    img.SetScreenSize(w, h);
    img.setColor({0.0f, 1.0f, 0.0f, orvenna::ChannelTrace::kGlowAlpha});
    img.setDigital(true);
    std::vector<std::vector<double>> traces;
    for (int s = 0; s < 16; ++s)
        traces.push_back(sweep(s));
    for (int s = 0; s < 100; ++s) // past the palette build and a few slot turns
        img.AddTrace(traces[static_cast<std::size_t>(s) % traces.size()], 10000);
    std::vector<double> times;
    for (int s = 0; s < sweeps; ++s) {
        const auto t0 = std::chrono::steady_clock::now();
        img.AddTrace(traces[static_cast<std::size_t>(s) % traces.size()], 10000);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int sweeps = 2000, repeats = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--sweeps")
            sweeps = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--numpy-repeats")
            repeats = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: orvenna_glow_bench [--sweeps N] [--numpy-repeats N]\n");
            return 2;
        }
    }
    const double numpy = numpySeconds(repeats);
    if (numpy <= 0) {
        std::fprintf(stderr, "orvenna_glow_bench: %s with numpy did not answer\n", kPython);
        return 1;
    }
    std::printf("numpy uint8 (100, 120000).sum(axis=0): %.3f ms (median of %d)\n", numpy * 1e3, repeats);
    struct Field {
        int w, h;
        const char* what;
    } fields[] = {{400, 300, "field 400 x 300 (resample is a copy)"},
                  {640, 480, "field 640 x 480 (nearest resize)"}};
    for (const Field& f : fields) {
        const double t = glowSeconds(f.w, f.h, sweeps);
        const double ratio = t / numpy;
        std::printf("digital afterglow, one sweep of 10000 points, %s: %.3f ms (median of %d), ratio %.3f "
                    "(goal <= 0.25: %s)\n",
                    f.what, t * 1e3, sweeps, ratio, ratio <= 0.25 ? "met" : "NOT met");
    }
    return 0;
}
