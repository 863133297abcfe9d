/*
 * Multiplies an array in place by a window function. Each public function hands its formula to
 * apply, which passes the position k and the last index m.
 */
#include "varnik/dsp/window.h"

#include <cmath>

namespace varnik::dsp {

namespace {
// Refusing n below 3 also keeps m from being 0, by which the formulas divide.
template <typename F> bool apply(double* x, std::size_t n, F w) {
    if (!x || n < 3) return false;
    const double m = double(n - 1);
    for (std::size_t k = 0; k < n; ++k)
        x[k] *= w(double(k), m);
    return true;
}
} // namespace

bool winHann(double* x, std::size_t n) noexcept {
    return apply(x, n, [](double k, double m) { return 0.5 - 0.5 * std::cos(2 * M_PI * k / m); });
}

bool winHamming(double* x, std::size_t n) noexcept {
    return apply(x, n, [](double k, double m) { return 0.54 - 0.46 * std::cos(2 * M_PI * k / m); });
}

bool winBartlett(double* x, std::size_t n) noexcept {
    // Five points give 0, 0.5, 1, 0.5, 0.
    return apply(x, n, [](double k, double m) { return k <= m / 2 ? 2 * k / m : 2 - 2 * k / m; });
}

bool winBlackman(double* x, std::size_t n, double a) noexcept {
    return apply(x, n, [a](double k, double m) {
        return (a + 1) / 2 - 0.5 * std::cos(2 * M_PI * k / m) - (a / 2) * std::cos(4 * M_PI * k / m);
    });
}

bool winBlackmanStd(double* x, std::size_t n) noexcept {
    // With a = -0.16 the terms are 0.42, 0.5 and 0.08, which cancel at k = 0.
    return winBlackman(x, n, -0.16);
}

bool winBlackmanOpt(double* x, std::size_t n) noexcept {
    // n is tested here because the coefficient is computed before apply sees it.
    if (n < 3) return false;
    return winBlackman(x, n, -0.5 / (1 + std::cos(2 * M_PI / double(n - 1))));
}

} // namespace varnik::dsp
