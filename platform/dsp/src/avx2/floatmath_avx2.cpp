// AVX2 kernels of the single-precision block functions. This file is built
// with -mavx2 -mfma and includes no C++ library header, so no inline function
// of its compiled for AVX2 can stand in for the plain copy elsewhere in the
// library. Tails shorter than eight lanes go through a padded local block.
#include <immintrin.h>

#include "../floatmath_kernels.h"

// The eight-lane logf of glibc's vector math library, under its x86 vector ABI name: d for AVX2, N
// for no mask, 8 lanes, v for one vector argument. It is declared by hand and needs C linkage, or
// the linker would look for a mangled name.
extern "C" __m256 _ZGVdN8v_logf(__m256);
extern "C" __m256 _ZGVdN8v_expf(__m256);

namespace varnik_dsp_avx2 {

namespace {

// The loops below pass op as a template constant, so once this is inlined the switch folds away
// and only one instruction is left per call.
inline __m256 apply(Binary op, __m256 a, __m256 b) {
    switch (op) {
    case Binary::Add:
        return _mm256_add_ps(a, b);
    case Binary::Sub:
        return _mm256_sub_ps(a, b);
    case Binary::Mul:
        return _mm256_mul_ps(a, b);
    case Binary::Div:
        return _mm256_div_ps(a, b);
    }
    // Reached only by a value outside the enumerators; the first operand then passes through.
    return a;
}

// Sqr and Sqrt are single instructions, while Ln and Exp call the vector math library, whose last
// bits may differ from std::log and std::exp in the plain loops of floatmath.cpp.
inline __m256 apply(Unary op, __m256 x) {
    switch (op) {
    case Unary::Sqr:
        return _mm256_mul_ps(x, x);
    case Unary::Sqrt:
        return _mm256_sqrt_ps(x);
    case Unary::Ln:
        return _ZGVdN8v_logf(x);
    case Unary::Exp:
        return _ZGVdN8v_expf(x);
    }
    return x;
}

// Fills all eight lanes, but tests i < n before it reads, so src is never touched past its end.
// The spare lanes get 1, which every operation here takes as an ordinary operand: no logarithm of
// 0 and no 0 / 0. With n = 3 the block is src[0], src[1], src[2] and five ones.
inline void copyIn(const float* src, std::size_t n, float* block) {
    for (std::size_t i = 0; i < 8; ++i)
        block[i] = i < n ? src[i] : 1.0f;
}

// Copies back only the n lanes that hold real elements, so the results of the padding never reach
// dst.
inline void copyOut(const float* block, std::size_t n, float* dst) {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = block[i];
}

// Works in steps of 32, then 8, then one padded block: n = 45 takes one round of 32, one of 8 and
// a tail of 5. Each step loads its operands before it stores, so dst may be the same block as a or
// b; a block shifted by a few elements would read results already written.
template <Binary op> void binaryLoop(const float* a, const float* b, float* dst, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256 r0 = apply(op, _mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
        const __m256 r1 = apply(op, _mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8));
        const __m256 r2 = apply(op, _mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16));
        const __m256 r3 = apply(op, _mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24));
        _mm256_storeu_ps(dst + i, r0);
        _mm256_storeu_ps(dst + i + 8, r1);
        _mm256_storeu_ps(dst + i + 16, r2);
        _mm256_storeu_ps(dst + i + 24, r3);
    }
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(dst + i, apply(op, _mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
    // Between 1 and 7 elements are left. Loading eight lanes straight from a + i would read past
    // the end of the block, and storing eight would overwrite what follows dst.
    if (i < n) {
        alignas(32) float x[8], y[8];
        copyIn(a + i, n - i, x);
        copyIn(b + i, n - i, y);
        // The aligned load and store fault on an address that isn't a multiple of 32, hence the
        // alignas on the local blocks.
        _mm256_store_ps(x, apply(op, _mm256_load_ps(x), _mm256_load_ps(y)));
        copyOut(x, n - i, dst + i);
    }
}

// The same stepping as binaryLoop with the constant spread over all lanes. Div really divides by c
// instead of multiplying by 1 / c, which would round twice and could differ from the plain loop.
template <Binary op> void binaryCLoop(const float* src, float c, float* dst, std::size_t n) {
    const __m256 k = _mm256_set1_ps(c);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256 r0 = apply(op, _mm256_loadu_ps(src + i), k);
        const __m256 r1 = apply(op, _mm256_loadu_ps(src + i + 8), k);
        const __m256 r2 = apply(op, _mm256_loadu_ps(src + i + 16), k);
        const __m256 r3 = apply(op, _mm256_loadu_ps(src + i + 24), k);
        _mm256_storeu_ps(dst + i, r0);
        _mm256_storeu_ps(dst + i + 8, r1);
        _mm256_storeu_ps(dst + i + 16, r2);
        _mm256_storeu_ps(dst + i + 24, r3);
    }
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(dst + i, apply(op, _mm256_loadu_ps(src + i), k));
    if (i < n) {
        alignas(32) float x[8];
        copyIn(src + i, n - i, x);
        _mm256_store_ps(x, apply(op, _mm256_load_ps(x), k));
        copyOut(x, n - i, dst + i);
    }
}

template <Unary op> void unaryLoop(const float* src, float* dst, std::size_t n) {
    std::size_t i = 0;
    // Two blocks a step, so the vector math library's latency overlaps.
    for (; i + 16 <= n; i += 16) {
        // Both blocks are loaded before either result is stored; src and dst may be the same
        // block.
        const __m256 x0 = _mm256_loadu_ps(src + i), x1 = _mm256_loadu_ps(src + i + 8);
        _mm256_storeu_ps(dst + i, apply(op, x0));
        _mm256_storeu_ps(dst + i + 8, apply(op, x1));
    }
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(dst + i, apply(op, _mm256_loadu_ps(src + i)));
    if (i < n) {
        alignas(32) float x[8];
        copyIn(src + i, n - i, x);
        _mm256_store_ps(x, apply(op, _mm256_load_ps(x)));
        copyOut(x, n - i, dst + i);
    }
}

// Halves the candidates three times: eight lanes to four, to two, to one. For 5 3 8 1 | 9 2 7 4
// the halves give 5 2 7 1, folding the upper pair onto the lower gives 5 1, and the last step
// gives 1.
inline float lowest(__m256 v) {
    __m128 m = _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_min_ps(m, _mm_movehl_ps(m, m));
    m = _mm_min_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
}

// The same folding with the maximum: 5 3 8 1 | 9 2 7 4 becomes 9 3 8 4, then 9 4, then 9.
inline float highest(__m256 v) {
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
}

// Adds the upper half to the lower, then the two lanes left: 1 2 3 4 becomes 4 6, then 10.
inline double total(__m256d v) {
    __m128d s = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    s = _mm_add_sd(s, _mm_unpackhi_pd(s, s));
    return _mm_cvtsd_f64(s);
}

// The compiler builtin spares this file the <limits> header.
constexpr float kInfinity = __builtin_inff();

} // namespace

// Picks the instantiation once per call, which keeps the choice of operation out of the loop.
void binary(Binary op, const float* a, const float* b, float* dst, std::size_t n) noexcept {
    switch (op) {
    case Binary::Add:
        binaryLoop<Binary::Add>(a, b, dst, n);
        break;
    case Binary::Sub:
        binaryLoop<Binary::Sub>(a, b, dst, n);
        break;
    case Binary::Mul:
        binaryLoop<Binary::Mul>(a, b, dst, n);
        break;
    case Binary::Div:
        binaryLoop<Binary::Div>(a, b, dst, n);
        break;
    }
}

void binaryC(Binary op, const float* src, float c, float* dst, std::size_t n) noexcept {
    switch (op) {
    case Binary::Add:
        binaryCLoop<Binary::Add>(src, c, dst, n);
        break;
    case Binary::Sub:
        binaryCLoop<Binary::Sub>(src, c, dst, n);
        break;
    case Binary::Mul:
        binaryCLoop<Binary::Mul>(src, c, dst, n);
        break;
    case Binary::Div:
        binaryCLoop<Binary::Div>(src, c, dst, n);
        break;
    }
}

void unary(Unary op, const float* src, float* dst, std::size_t n) noexcept {
    switch (op) {
    case Unary::Sqr:
        unaryLoop<Unary::Sqr>(src, dst, n);
        break;
    case Unary::Sqrt:
        unaryLoop<Unary::Sqrt>(src, dst, n);
        break;
    case Unary::Ln:
        unaryLoop<Unary::Ln>(src, dst, n);
        break;
    case Unary::Exp:
        unaryLoop<Unary::Exp>(src, dst, n);
        break;
    }
}

// _mm256_min_ps(x, acc) answers acc when x is NaN, so NaN lanes never enter
// the accumulators, which start at the far infinity. Only when that
// infinity is the answer does a second look tell whether any element was a
// number at all.
template <bool lowestWanted> bool extreme(const float* src, std::size_t n, float* out) {
    const __m256 start = _mm256_set1_ps(lowestWanted ? kInfinity : -kInfinity);
    __m256 acc0 = start, acc1 = start, acc2 = start, acc3 = start;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        // A template constant, so each instantiation keeps just one of the branches.
        if (lowestWanted) {
            // The accumulator must stay the second operand. Swapped, a NaN element would replace
            // it, and the next step would then replace the NaN with its own element, losing the
            // minimum found so far.
            acc0 = _mm256_min_ps(_mm256_loadu_ps(src + i), acc0);
            acc1 = _mm256_min_ps(_mm256_loadu_ps(src + i + 8), acc1);
            acc2 = _mm256_min_ps(_mm256_loadu_ps(src + i + 16), acc2);
            acc3 = _mm256_min_ps(_mm256_loadu_ps(src + i + 24), acc3);
        } else {
            acc0 = _mm256_max_ps(_mm256_loadu_ps(src + i), acc0);
            acc1 = _mm256_max_ps(_mm256_loadu_ps(src + i + 8), acc1);
            acc2 = _mm256_max_ps(_mm256_loadu_ps(src + i + 16), acc2);
            acc3 = _mm256_max_ps(_mm256_loadu_ps(src + i + 24), acc3);
        }
    }
    float v;
    // Below 32 elements the accumulators still hold the starting infinity, and the loop after this
    // does all the work.
    if (lowestWanted)
        v = lowest(_mm256_min_ps(_mm256_min_ps(acc0, acc1), _mm256_min_ps(acc2, acc3)));
    else
        v = highest(_mm256_max_ps(_mm256_max_ps(acc0, acc1), _mm256_max_ps(acc2, acc3)));
    // Takes the last 31 elements at most. A comparison with NaN is false, so NaN is skipped here
    // too.
    for (; i < n; ++i)
        if (lowestWanted ? src[i] < v : src[i] > v) v = src[i];
    // The infinity may be a real element or just the untouched start. For the minimum, {NaN, +inf}
    // answers true with +inf, while {NaN, NaN} and an empty block answer false and leave out
    // alone.
    if (v == (lowestWanted ? kInfinity : -kInfinity)) {
        bool any = false;
        // Only NaN differs from itself; the search stops at the first number.
        for (std::size_t j = 0; j < n && !any; ++j)
            any = src[j] == src[j];
        if (!any) return false;
    }
    *out = v;
    return true;
}

bool min(const float* src, std::size_t n, float* out) noexcept {
    return extreme<true>(src, n, out);
}

bool max(const float* src, std::size_t n, float* out) noexcept {
    return extreme<false>(src, n, out);
}

// Each conversion turns four doubles into four floats, rounding by the current mode; a finite
// value too large for float becomes an infinity in the vector loop.
void narrow(const double* src, float* dst, std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128 r0 = _mm256_cvtpd_ps(_mm256_loadu_pd(src + i));
        const __m128 r1 = _mm256_cvtpd_ps(_mm256_loadu_pd(src + i + 4));
        const __m128 r2 = _mm256_cvtpd_ps(_mm256_loadu_pd(src + i + 8));
        const __m128 r3 = _mm256_cvtpd_ps(_mm256_loadu_pd(src + i + 12));
        // _mm256_set_m128 takes the upper half first, so r1 before r0 keeps the elements in order.
        _mm256_storeu_ps(dst + i, _mm256_set_m128(r1, r0));
        _mm256_storeu_ps(dst + i + 8, _mm256_set_m128(r3, r2));
    }
    for (; i < n; ++i)
        dst[i] = static_cast<float>(src[i]);
}

// Splits each eight-lane block into halves, as four doubles fill a register. The result is exact,
// since every float is also a double.
void widen(const float* src, double* dst, std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 x0 = _mm256_loadu_ps(src + i), x1 = _mm256_loadu_ps(src + i + 8);
        _mm256_storeu_pd(dst + i, _mm256_cvtps_pd(_mm256_castps256_ps128(x0)));
        _mm256_storeu_pd(dst + i + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(x0, 1)));
        _mm256_storeu_pd(dst + i + 8, _mm256_cvtps_pd(_mm256_castps256_ps128(x1)));
        _mm256_storeu_pd(dst + i + 12, _mm256_cvtps_pd(_mm256_extractf128_ps(x1, 1)));
    }
    for (; i < n; ++i)
        dst[i] = static_cast<double>(src[i]);
}

// Adds in double, where small terms survive: 16777216 + 1 stays 16777216 in float but gives
// 16777217 here. The sixteen partial sums add in another order than a plain loop, so the last bits
// can differ from it.
double sum(const float* src, std::size_t n) noexcept {
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 x0 = _mm256_loadu_ps(src + i), x1 = _mm256_loadu_ps(src + i + 8);
        s0 = _mm256_add_pd(s0, _mm256_cvtps_pd(_mm256_castps256_ps128(x0)));
        s1 = _mm256_add_pd(s1, _mm256_cvtps_pd(_mm256_extractf128_ps(x0, 1)));
        s2 = _mm256_add_pd(s2, _mm256_cvtps_pd(_mm256_castps256_ps128(x1)));
        s3 = _mm256_add_pd(s3, _mm256_cvtps_pd(_mm256_extractf128_ps(x1, 1)));
    }
    double s = total(_mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)));
    for (; i < n; ++i)
        s += static_cast<double>(src[i]);
    return s;
}

// For 1 2 3 4 and m = 2.5 the result is 2.25 + 0.25 + 0.25 + 2.25 = 5. An empty block gives 0.
double squaredDeviations(const float* src, std::size_t n, double m) noexcept {
    const __m256d c = _mm256_set1_pd(m);
    __m256d s0 = _mm256_setzero_pd(), s1 = s0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(src + i);
        // The elements are widened before m is subtracted, so the difference isn't rounded to
        // float.
        const __m256d d0 = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), c);
        const __m256d d1 = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), c);
        // The fused multiply-add rounds once per step, not once for the square and again for the
        // sum.
        s0 = _mm256_fmadd_pd(d0, d0, s0);
        s1 = _mm256_fmadd_pd(d1, d1, s1);
    }
    double s = total(_mm256_add_pd(s0, s1));
    for (; i < n; ++i) {
        const double d = static_cast<double>(src[i]) - m;
        s += d * d;
    }
    return s;
}

} // namespace varnik_dsp_avx2
