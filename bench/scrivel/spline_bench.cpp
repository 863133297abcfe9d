// Natural cubic spline resampling of 20,000 traces of 2,000 samples to 1,000
// samples over the same span, as the SEG-Y frequency change does it trace by
// trace, against a plain natural-spline loop in double precision over the
// same traces (the tridiagonal sweep, then each new abscissa evaluated on
// its interval, walking forward). Both results are compared. Goal: at most
// 1.0 of the loop's time. With --quick the traces are few and the goal is
// only reported.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "goal.h"
#include "spline.h"

namespace {

// The plain loop: second derivatives by the tridiagonal sweep, in double.
struct PlainSpline {
    std::vector<double> h, alpha, beta, m;

    void resample(const float* x, const float* y, std::size_t d, const float* xNew, float* out,
                  std::size_t n) {
        h.resize(d);
        alpha.resize(d);
        beta.resize(d);
        m.resize(d);
        for (std::size_t i = 1; i < d; ++i)
            h[i] = double(x[i]) - x[i - 1];
        alpha[0] = beta[0] = 0.0;
        for (std::size_t i = 1; i + 1 < d; ++i) {
            const double z = h[i] * alpha[i - 1] + 2.0 * (h[i] + h[i + 1]);
            const double f = 6.0 * ((double(y[i + 1]) - y[i]) / h[i + 1] - (double(y[i]) - y[i - 1]) / h[i]);
            alpha[i] = -h[i + 1] / z;
            beta[i] = (f - h[i] * beta[i - 1]) / z;
        }
        m[0] = m[d - 1] = 0.0;
        for (std::size_t i = d - 2; i >= 1; --i)
            m[i] = alpha[i] * m[i + 1] + beta[i];
        std::size_t i = 1;
        for (std::size_t k = 0; k < n; ++k) {
            const double v = xNew[k];
            while (i + 1 < d && v > x[i])
                ++i;
            // The cubic on [x[i-1], x[i]] from the end values and second derivatives.
            const double a = x[i] - v, b = v - x[i - 1], hi = h[i];
            out[k] = float((m[i - 1] * a * a * a + m[i] * b * b * b) / (6.0 * hi) +
                           (y[i - 1] / hi - m[i - 1] * hi / 6.0) * a + (y[i] / hi - m[i] * hi / 6.0) * b);
        }
    }
};

template <typename F> double bestOf(int runs, F f) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const auto t = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    bool small = false;
    for (int i = 1; i < argc; ++i)
        small = small || std::strcmp(argv[i], "--quick") == 0;
    const std::size_t traces = small ? 500 : 20'000, d = 2000, n = 1000;
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> y(traces * d), out(traces * n), plain(traces * n), x(d), xNew(n);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = std::sin(0.01f * float(i % d) * float(1 + i / d % 5)) + noise(rng);
    // The abscissas of a 1000 µs to 2000 µs resampling: both grids over the same span.
    const float h = 1000.0f * float(d);
    for (std::size_t i = 0; i < d; ++i)
        x[i] = float(i) * h / float(d);
    for (std::size_t k = 0; k < n; ++k)
        xNew[k] = float(k) * h / float(n);

    const int runs = small ? 1 : 5;
    double ours = 1e300, reference = 1e300;
    scrivel::CSplineInterpolation<float> spline;
    spline.SetMethod(1);
    PlainSpline loop;
    for (int r = 0; r < runs; ++r) { // interleaved, best of each
        ours = std::min(ours, bestOf(1, [&] {
                            for (std::size_t t = 0; t < traces; ++t)
                                if (!spline.Interpolate(x.data(), y.data() + t * d, uint32_t(d), xNew.data(),
                                                        out.data() + t * n, uint32_t(n)))
                                    std::abort();
                        }));
        reference = std::min(reference, bestOf(1, [&] {
                                 for (std::size_t t = 0; t < traces; ++t)
                                     loop.resample(x.data(), y.data() + t * d, d, xNew.data(),
                                                   plain.data() + t * n, n);
                             }));
    }
    double worst = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, double(std::fabs(out[i] - plain[i])));
    std::printf("spline resampling, %zu traces of %zu samples to %zu: ours %.3f s, plain double loop %.3f s "
                "(best of %d); largest difference %.2g\n",
                traces, d, n, ours, reference, runs, worst);
    if (!(worst < 1e-2)) {
        std::fprintf(stderr, "scrivel_spline_bench: the results differ from the plain loop's\n");
        return 1;
    }
    varnik::bench::Goals goals("scrivel_spline");
    goals.check("plain natural-spline loop in C++ (double, per trace)", ours / reference,
                varnik::bench::Better::Lower, 1.0);
    return goals.status();
}
