// Natural cubic spline resampling of 20,000 traces of 2,000 samples to 1,000
// samples over the same span against scipy's CubicSpline(bc_type='natural')
// over the same traces along one axis.
#include <cmath>
#include <random>

#include "bench_common.h"
#include "spline.h"

using namespace scrivel_bench;

int main(int argc, char** argv) {
    const bool small = quick(argc, argv);
    const std::size_t traces = small ? 500 : 20'000, d = 2000, n = 1000;
    Scratch scratch;
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> y(traces * d), out(traces * n), x(d), xNew(n);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = std::sin(0.01f * float(i % d) * float(1 + i / d % 5)) + noise(rng);
    // The abscissas of a 1000 µs to 2000 µs resampling: both grids over the same span.
    const float h = 1000.0f * float(d);
    for (std::size_t i = 0; i < d; ++i)
        x[i] = float(i) * h / float(d);
    for (std::size_t k = 0; k < n; ++k)
        xNew[k] = float(k) * h / float(n);

    scrivel::CSplineInterpolation<float> spline;
    spline.SetMethod(1);
    const double ours = bestOf(small ? 1 : 3, [&] {
        for (std::size_t t = 0; t < traces; ++t)
            if (!spline.Interpolate(x.data(), y.data() + t * d, uint32_t(d), xNew.data(), out.data() + t * n,
                                    uint32_t(n)))
                std::abort();
    });

    writeRaw(scratch.path / "traces.f32", y.data(), y.size());
    const auto reference = pythonSeconds(R"(
import sys, time, numpy as np
from scipy.interpolate import CubicSpline
d, n = 2000, 1000
y = np.fromfile(sys.argv[1], '<f4').reshape(-1, d)
h = np.float32(1000.0) * np.float32(d)
x = np.arange(d, dtype=np.float32) * h / np.float32(d)
xn = np.arange(n, dtype=np.float32) * h / np.float32(n)
t = time.perf_counter()
r = CubicSpline(x, y, axis=1, bc_type='natural')(xn)
print(time.perf_counter() - t)
)",
                                         {(scratch.path / "traces.f32").string()});
    char what[128];
    std::snprintf(what, sizeof what, "spline resampling, %zu traces of %zu samples to %zu", traces, d, n);
    report(what, ours, reference, "scipy CubicSpline", 1.5);
    return 0;
}
