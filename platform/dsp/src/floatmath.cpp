/*
 * Arithmetic, conversion and statistics on blocks of floats, each with two ways to run: the
 * eight-lane kernels where the processor has AVX2 and FMA, and a plain loop elsewhere. The public
 * element-wise functions name an operation and hand it to a shared runner, which checks for an
 * empty block and chooses the way. The statistics check their arguments themselves and answer
 * false when they can't give a result. Sums and deviations are kept in double and rounded to float
 * only at the end.
 */
#include "varnik/dsp/floatmath.h"

#include <cmath>
#include <limits>

#include "floatmath_kernels.h"

namespace varnik::dsp {

namespace {

namespace k = varnik_dsp_avx2;

// The processor is asked once, at the first call, and the answer then stays fixed, so repeated
// calls within one function agree. Both features are needed because the kernels are compiled for
// both; running them without either could stop the process on an illegal instruction.
bool wide() noexcept {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

// The one-element counterpart of the kernels' apply, used by the plain loops; a value outside the
// enumerators gives back a.
float apply(k::Binary op, float a, float b) {
    switch (op) {
    case k::Binary::Add:
        return a + b;
    case k::Binary::Sub:
        return a - b;
    case k::Binary::Mul:
        return a * b;
    case k::Binary::Div:
        return a / b;
    }
    return a;
}

float apply(k::Unary op, float x) {
    switch (op) {
    case k::Unary::Sqr:
        return x * x;
    case k::Unary::Sqrt:
        return std::sqrt(x);
    case k::Unary::Ln:
        return std::log(x);
    case k::Unary::Exp:
        return std::exp(x);
    }
    return x;
}

// Element i is read before dst[i] is written, in the kernels as well as here, so dst may be the
// same block as a or b. An empty block returns before any pointer is used.
void runBinary(k::Binary op, const float* a, const float* b, float* dst, std::size_t n) noexcept {
    if (n == 0) return;
    if (wide()) return k::binary(op, a, b, dst, n);
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = apply(op, a[i], b[i]);
}

// The in-place forms below pass one block as both src and dst, which works because each element
// depends only on its own index.
void runBinaryC(k::Binary op, const float* src, float c, float* dst, std::size_t n) noexcept {
    if (n == 0) return;
    if (wide()) return k::binaryC(op, src, c, dst, n);
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = apply(op, src[i], c);
}

void runUnary(k::Unary op, const float* src, float* dst, std::size_t n) noexcept {
    if (n == 0) return;
    if (wide()) return k::unary(op, src, dst, n);
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = apply(op, src[i]);
}

// Has no check of its own: mean and stdDev reject null and too short blocks before they call it.
double total(const float* src, std::size_t n) noexcept {
    if (wide()) return k::sum(src, n);
    double s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<double>(src[i]);
    return s;
}

} // namespace

void add(const float* a, const float* b, float* dst, std::size_t n) noexcept {
    runBinary(k::Binary::Add, a, b, dst, n);
}
void sub(const float* a, const float* b, float* dst, std::size_t n) noexcept {
    runBinary(k::Binary::Sub, a, b, dst, n);
}
void mul(const float* a, const float* b, float* dst, std::size_t n) noexcept {
    runBinary(k::Binary::Mul, a, b, dst, n);
}
void div(const float* a, const float* b, float* dst, std::size_t n) noexcept {
    runBinary(k::Binary::Div, a, b, dst, n);
}

void addC(const float* src, float c, float* dst, std::size_t n) noexcept {
    runBinaryC(k::Binary::Add, src, c, dst, n);
}
void subC(const float* src, float c, float* dst, std::size_t n) noexcept {
    runBinaryC(k::Binary::Sub, src, c, dst, n);
}
void mulC(const float* src, float c, float* dst, std::size_t n) noexcept {
    runBinaryC(k::Binary::Mul, src, c, dst, n);
}
void divC(const float* src, float c, float* dst, std::size_t n) noexcept {
    runBinaryC(k::Binary::Div, src, c, dst, n);
}
void addC(float* srcDst, float c, std::size_t n) noexcept {
    runBinaryC(k::Binary::Add, srcDst, c, srcDst, n);
}
void subC(float* srcDst, float c, std::size_t n) noexcept {
    runBinaryC(k::Binary::Sub, srcDst, c, srcDst, n);
}
void divC(float* srcDst, float c, std::size_t n) noexcept {
    runBinaryC(k::Binary::Div, srcDst, c, srcDst, n);
}

void sqr(const float* src, float* dst, std::size_t n) noexcept {
    runUnary(k::Unary::Sqr, src, dst, n);
}
void sqr(float* srcDst, std::size_t n) noexcept {
    runUnary(k::Unary::Sqr, srcDst, srcDst, n);
}
void sqrt(const float* src, float* dst, std::size_t n) noexcept {
    runUnary(k::Unary::Sqrt, src, dst, n);
}
void ln(const float* src, float* dst, std::size_t n) noexcept {
    runUnary(k::Unary::Ln, src, dst, n);
}
void exp(const float* src, float* dst, std::size_t n) noexcept {
    runUnary(k::Unary::Exp, src, dst, n);
}

void convert(const double* src, float* dst, std::size_t n) noexcept {
    if (n == 0) return;
    if (wide()) return k::narrow(src, dst, n);
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = static_cast<float>(src[i]);
}

void convert(const float* src, double* dst, std::size_t n) noexcept {
    if (n == 0) return;
    if (wide()) return k::widen(src, dst, n);
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = static_cast<double>(src[i]);
}

// Skips NaN elements. False means an empty block or a null pointer; a block of nothing but NaN
// answers true with NaN as the result.
bool min(const float* src, std::size_t n, float* out) noexcept {
    if (n == 0 || !src || !out) return false;
    float v = std::numeric_limits<float>::quiet_NaN();
    // The kernel writes v only when it found a number, and its answer says whether it did.
    bool any = wide() ? k::min(src, n, &v) : false;
    // The first number is taken because any is still false, later ones only when smaller: for
    // {NaN, 3, -1}, v goes from NaN to 3 to -1.
    if (!wide())
        for (std::size_t i = 0; i < n; ++i)
            if (!std::isnan(src[i]) && (!any || src[i] < v)) v = src[i], any = true;
    *out = any ? v : std::numeric_limits<float>::quiet_NaN();
    return true;
}

// Mirrors min, with the same treatment of NaN and the same meaning of false.
bool max(const float* src, std::size_t n, float* out) noexcept {
    if (n == 0 || !src || !out) return false;
    float v = std::numeric_limits<float>::quiet_NaN();
    bool any = wide() ? k::max(src, n, &v) : false;
    if (!wide())
        for (std::size_t i = 0; i < n; ++i)
            if (!std::isnan(src[i]) && (!any || src[i] > v)) v = src[i], any = true;
    *out = any ? v : std::numeric_limits<float>::quiet_NaN();
    return true;
}

// Unlike min and max this doesn't skip NaN: one such element makes the mean NaN.
bool mean(const float* src, std::size_t n, float* out) noexcept {
    if (n == 0 || !src || !out) return false;
    *out = static_cast<float>(total(src, n) / static_cast<double>(n));
    return true;
}

// Takes two passes, one for the mean and one for the squared distances from it, divided by n - 1.
// For 1 2 3 4 the mean is 2.5, q is 5 and the result is sqrt(5 / 3), about 1.291. A single sample
// would give 0 / 0, so fewer than two are refused.
bool stdDev(const float* src, std::size_t n, float* out) noexcept {
    if (n < 2 || !src || !out) return false;
    const double m = total(src, n) / static_cast<double>(n);
    double q = 0;
    if (wide()) {
        q = k::squaredDeviations(src, n, m);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const double d = static_cast<double>(src[i]) - m;
            q += d * d;
        }
    }
    *out = static_cast<float>(std::sqrt(q / static_cast<double>(n - 1)));
    return true;
}

} // namespace varnik::dsp
