/*
 * Basic arithmetic and statistics over arrays of double. The element-wise functions write into the
 * caller's array, while the reductions run once from front to back with a plain accumulator. Those
 * that have no answer for an empty array return false and deliver through out; the norms and the
 * dot product return their value directly and give 0 for n = 0.
 */
#include "varnik/dsp/stats.h"

#include <cmath>
#include <cstring>

namespace varnik::dsp {

void set(double value, double* dst, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = value;
}
void copy(const double* src, double* dst, std::size_t n) noexcept {
    // memmove lets the two ranges overlap; the test on n keeps a null pointer with n = 0 away from
    // it.
    if (n) std::memmove(dst, src, n * sizeof *dst);
}
void subC(double* srcDst, double c, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        srcDst[i] -= c;
}
void mulC(double* srcDst, double c, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        srcDst[i] *= c;
}
void mul(const double* src, double* srcDst, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        srcDst[i] *= src[i];
}
void sqrtInPlace(double* srcDst, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        srcDst[i] = std::sqrt(srcDst[i]);
}

bool sum(const double* src, std::size_t n, double* out) noexcept {
    if (n == 0 || !src || !out) return false;
    double s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += src[i];
    *out = s;
    return true;
}

bool mean(const double* src, std::size_t n, double* out) noexcept {
    double s;
    if (!sum(src, n, &s)) return false;
    *out = s / double(n);
    return true;
}

// Two passes, first the mean and then the squared deviations, divided by n - 1, which is why one
// element is refused. For 2, 4, 6 the mean is 4, q is 8 and the result sqrt(8 / 2) = 2.
bool stdDev(const double* src, std::size_t n, double* out) noexcept {
    double m;
    if (n < 2 || !out || !mean(src, n, &m)) return false;
    double q = 0;
    for (std::size_t i = 0; i < n; ++i)
        q += (src[i] - m) * (src[i] - m);
    *out = std::sqrt(q / double(n - 1));
    return true;
}

bool min(const double* src, std::size_t n, double* out) noexcept {
    if (n == 0 || !src || !out) return false;
    // Comparisons with NaN are false, so a NaN in src[0] stays the answer while later ones are
    // passed over: 3, NaN, 1 gives 1.
    double v = src[0];
    for (std::size_t i = 1; i < n; ++i)
        v = src[i] < v ? src[i] : v;
    *out = v;
    return true;
}

bool max(const double* src, std::size_t n, double* out) noexcept {
    if (n == 0 || !src || !out) return false;
    double v = src[0];
    // Treats NaN as min does.
    for (std::size_t i = 1; i < n; ++i)
        v = src[i] > v ? src[i] : v;
    *out = v;
    return true;
}

double normL1(const double* src, std::size_t n) noexcept {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += std::fabs(src[i]);
    return s;
}

double normL2(const double* src, std::size_t n) noexcept {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += src[i] * src[i];
    // 3 and 4 give sqrt(9 + 16) = 5. The squares are not scaled, so elements beyond about 1e154
    // overflow to infinity.
    return std::sqrt(s);
}

double dotProd(const double* a, const double* b, std::size_t n) noexcept {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

} // namespace varnik::dsp
