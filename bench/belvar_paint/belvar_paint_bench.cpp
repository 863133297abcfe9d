// The graph control's curve buffers at their largest.
//
// Memory: a control given Number 240 and Size 600,000 holds its samples
// (floats), its X values (doubles) and its point pixels (32-bit) and
// nothing more: before any sample is pushed its peak resident size stays
// below 1.15 x (those bytes + the peak of an empty control).
//
// Speed: PaintDouble of each curve of a curves x points array of doubles
// (converted to floats into the control's buffer) against python3 numpy's
// astype(numpy.float32) of an array of the same shape in the same run; each
// side the best of its runs; the goal is at most 1.2 of numpy's time.
//
//   bench_belvar_paint [--curves N] [--points N] [--runs K]
#include "belvar.h"
#include "goal.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace varnik::com;

namespace {

double peakBytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) * 1024.0;
}

const char* python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

double numpyTime(int curves, int points, int runs) {
    char script[1024];
    std::snprintf(script, sizeof script,
                  "import time, numpy as np\n"
                  "a=np.linspace(-1e3, 1e3, %d*%d).reshape(%d, %d)\n"
                  "best=1e9\n"
                  "for _ in range(%d):\n"
                  "    t=time.perf_counter()\n"
                  "    f=a.astype(np.float32)\n"
                  "    best=min(best, time.perf_counter()-t)\n"
                  "    del f\n"
                  "print(best)\n",
                  curves, points, curves, points, runs);
    const std::string command = std::string(python()) + " -c '" + script + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    double t = -1;
    if (std::fscanf(p, "%lf", &t) != 1) t = -1;
    if (pclose(p) != 0) return -1;
    return t;
}

HRESULT put(CBelvarCtrl& c, DispId id, Variant v) {
    return c.invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    int curves = 240, points = 600000, runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--curves") == 0) curves = std::clamp(std::atoi(argv[i + 1]), 1, 240);
        if (std::strcmp(argv[i], "--points") == 0) points = std::clamp(std::atoi(argv[i + 1]), 2, 600000);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }
    belvarApp().ensureStarted();
    auto* ctl = new CBelvarCtrl();
    ctl->initNew();
    const double empty = peakBytes();
    put(*ctl, 8, Variant(int32_t(curves)));
    put(*ctl, 7, Variant(int32_t(points)));
    if (ctl->engine().m_Settings.number != curves || ctl->engine().m_Settings.size != points) {
        std::fprintf(stderr, "bench_belvar_paint: the control did not take %d x %d\n", curves, points);
        return 1;
    }
    const double buffers = double(curves) * points * sizeof(float) + double(points) * sizeof(double) +
                           double(points) * sizeof(int32_t);
    const double sized = peakBytes();

    std::vector<double> host(std::size_t(curves) * std::size_t(points));
    for (std::size_t i = 0; i < host.size(); ++i)
        host[i] = -1e3 + 2e3 * double(i) / double(host.size() - 1);
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < curves; ++k) {
            put(*ctl, 18, Variant(int32_t(k)));
            if (ctl->PaintDouble(host.data() + std::size_t(k) * points) != 0) {
                std::fprintf(stderr, "bench_belvar_paint: PaintDouble of curve %d failed\n", k);
                return 1;
            }
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const float last = ctl->engine().m_Samples[curves * points - 1];
    host.clear();
    host.shrink_to_fit();
    ctl->release();
    if (last != 1e3f) {
        std::fprintf(stderr, "bench_belvar_paint: the last sample is %g, not 1000\n", double(last));
        return 1;
    }
    const double reference = numpyTime(curves, points, runs);
    if (reference <= 0) {
        std::fprintf(stderr, "bench_belvar_paint: python3 with numpy did not run\n");
        return 1;
    }
    std::printf("PaintDouble: %.1f ms, numpy astype: %.1f ms, %d x %d\n", best * 1e3, reference * 1e3, curves,
                points);
    std::printf("peak resident: empty %.1f MB, sized %.1f MB, buffers %.1f MB\n", empty / 1e6, sized / 1e6,
                buffers / 1e6);
    varnik::bench::Goals goals("belvar_paint");
    goals.check("numpy astype(float32)", best / reference, varnik::bench::Better::Lower, 1.2);
    goals.check("buffers + an empty control", sized / (buffers + empty), varnik::bench::Better::Lower, 1.15);
    return goals.status();
}
