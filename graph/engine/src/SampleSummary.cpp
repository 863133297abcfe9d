// The per-curve summary of drawable extremes over blocks of samples, and the
// vectorised pass over samples it and the one-pass reduction share.
#include "graphengine/SampleSummary.h"
#include "graphengine/Parallel.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace graphengine {

bool SampleFilter::drawable(float v) const {
    if (!(v > -FLT_MAX && v < FLT_MAX)) return false;
    if (log && !(v > 0)) return false;
    if (hideZeros && std::fabs(v) <= FLT_MIN) return false;
    return true;
}

namespace {

// The smallest and the largest of n samples, NaN left out (a NaN operand
// makes min and max answer their second, the accumulator), 8 or 4 lanes at
// a time; lo > hi when all are NaN. The infinities and the float range's
// ends are kept: the caller looks again when one of them came out.
__attribute__((target("avx"))) void rangeAvx(const float* v, int64_t n, float& lo, float& hi) {
    __m256 a0 = _mm256_set1_ps(INFINITY), a1 = a0, b0 = _mm256_set1_ps(-INFINITY), b1 = b0;
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 x0 = _mm256_loadu_ps(v + i), x1 = _mm256_loadu_ps(v + i + 8);
        a0 = _mm256_min_ps(x0, a0);
        a1 = _mm256_min_ps(x1, a1);
        b0 = _mm256_max_ps(x0, b0);
        b1 = _mm256_max_ps(x1, b1);
    }
    alignas(32) float la[8], hb[8];
    _mm256_store_ps(la, _mm256_min_ps(a0, a1));
    _mm256_store_ps(hb, _mm256_max_ps(b0, b1));
    float l = la[0], h = hb[0];
    for (int k = 1; k < 8; ++k) {
        l = std::min(l, la[k]);
        h = std::max(h, hb[k]);
    }
    for (; i < n; ++i) {
        const float x = v[i];
        l = x < l ? x : l;
        h = x > h ? x : h;
    }
    lo = l;
    hi = h;
}

void rangeSse(const float* v, int64_t n, float& lo, float& hi) {
    __m128 a0 = _mm_set1_ps(INFINITY), a1 = a0, b0 = _mm_set1_ps(-INFINITY), b1 = b0;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128 x0 = _mm_loadu_ps(v + i), x1 = _mm_loadu_ps(v + i + 4);
        a0 = _mm_min_ps(x0, a0);
        a1 = _mm_min_ps(x1, a1);
        b0 = _mm_max_ps(x0, b0);
        b1 = _mm_max_ps(x1, b1);
    }
    alignas(16) float la[4], hb[4];
    _mm_store_ps(la, _mm_min_ps(a0, a1));
    _mm_store_ps(hb, _mm_max_ps(b0, b1));
    float l = la[0], h = hb[0];
    for (int k = 1; k < 4; ++k) {
        l = std::min(l, la[k]);
        h = std::max(h, hb[k]);
    }
    for (; i < n; ++i) {
        const float x = v[i];
        l = x < l ? x : l;
        h = x > h ? x : h;
    }
    lo = l;
    hi = h;
}

const bool kHaveAvx = __builtin_cpu_supports("avx");

// The drawable extremes of whole blocks of 64 samples under the plain
// filter, block by block: two accumulators per side (a NaN operand leaves
// the accumulator), then the lanes; a block holding a value the plain
// filter leaves out besides NaN (an infinity, the float range's ends) is
// read again with the filter. A block without a drawable sample gets +inf
// and -inf.
__attribute__((target("avx"))) void plainBlocksAvx(const float* v, int64_t first, int64_t end, float* L,
                                                   float* H) {
    const SampleFilter plain{};
    for (int64_t b = first; b < end; ++b) {
        const float* x = v + (b << SampleSummary::kShift);
        __m256 a0 = _mm256_set1_ps(INFINITY), a1 = a0, h0 = _mm256_set1_ps(-INFINITY), h1 = h0;
        for (int k = 0; k < 64; k += 16) {
            const __m256 x0 = _mm256_loadu_ps(x + k), x1 = _mm256_loadu_ps(x + k + 8);
            a0 = _mm256_min_ps(x0, a0);
            a1 = _mm256_min_ps(x1, a1);
            h0 = _mm256_max_ps(x0, h0);
            h1 = _mm256_max_ps(x1, h1);
        }
        __m256 a = _mm256_min_ps(a0, a1), h = _mm256_max_ps(h0, h1);
        // Across the lanes (none is NaN: the accumulators never take one).
        a = _mm256_min_ps(a, _mm256_permute2f128_ps(a, a, 1));
        h = _mm256_max_ps(h, _mm256_permute2f128_ps(h, h, 1));
        a = _mm256_min_ps(a, _mm256_permute_ps(a, 0x4E));
        h = _mm256_max_ps(h, _mm256_permute_ps(h, 0x4E));
        a = _mm256_min_ps(a, _mm256_permute_ps(a, 0xB1));
        h = _mm256_max_ps(h, _mm256_permute_ps(h, 0xB1));
        float lo = _mm256_cvtss_f32(a), hi = _mm256_cvtss_f32(h);
        if (!(lo > -FLT_MAX && hi < FLT_MAX)) {
            lo = INFINITY;
            hi = -INFINITY;
            for (int k = 0; k < 64; ++k)
                if (plain.drawable(x[k])) {
                    lo = std::min(lo, x[k]);
                    hi = std::max(hi, x[k]);
                }
        }
        L[b] = lo;
        H[b] = hi;
    }
}

int64_t roundUp(int64_t v) {
    return (v + SampleSummary::kFan - 1) & ~(SampleSummary::kFan - 1);
}
int64_t roundDown(int64_t v) {
    return v & ~(SampleSummary::kFan - 1);
}

} // namespace

bool DrawableExtremes(const float* v, int64_t n, const SampleFilter& ok, float& lo, float& hi) {
    if (!v || n <= 0) return false;
    float a = INFINITY, b = -INFINITY;
    bool plain = !ok.log && !ok.hideZeros;
    if (plain) {
        if (kHaveAvx)
            rangeAvx(v, n, a, b);
        else
            rangeSse(v, n, a, b);
        // A cleared sample (-FLT_MAX), an infinity or the float range's top
        // is not drawn: such a range is read again sample by sample.
        plain = a > -FLT_MAX && b < FLT_MAX;
    }
    if (!plain) {
        a = INFINITY;
        b = -INFINITY;
        for (int64_t i = 0; i < n; ++i) {
            const float x = v[i];
            if (!ok.drawable(x)) continue;
            a = std::min(a, x);
            b = std::max(b, x);
        }
    }
    if (!(a <= b)) return false;
    lo = a;
    hi = b;
    return true;
}

void SampleSummary::Clear() {
    m_Lo.clear();
    m_Hi.clear();
    m_Data = nullptr;
    m_Count = 0;
    m_Built = false;
}

void SampleSummary::buildLevel(std::size_t level, int64_t from, int64_t to) {
    std::vector<float>& L = m_Lo[level];
    std::vector<float>& H = m_Hi[level];
    if (level == 0) {
        // Whole blocks under the plain filter take the vector path.
        if (kHaveAvx && m_Filter == SampleFilter{}) {
            const int64_t whole = std::min(to, m_Count >> kShift);
            if (from < whole) plainBlocksAvx(m_Data, from, whole, L.data(), H.data());
            from = std::max(from, whole);
        }
        for (int64_t i = from; i < to; ++i) {
            const int64_t a = i << kShift, n = std::min(kFan, m_Count - a);
            float lo = INFINITY, hi = -INFINITY;
            if (!DrawableExtremes(m_Data + a, n, m_Filter, lo, hi)) {
                lo = INFINITY;
                hi = -INFINITY;
            }
            L[std::size_t(i)] = lo;
            H[std::size_t(i)] = hi;
        }
        return;
    }
    const std::vector<float>& PL = m_Lo[level - 1];
    const std::vector<float>& PH = m_Hi[level - 1];
    const int64_t below = int64_t(PL.size());
    for (int64_t i = from; i < to; ++i) {
        const int64_t a = i << kShift, e = std::min(a + kFan, below);
        float lo = INFINITY, hi = -INFINITY;
        for (int64_t j = a; j < e; ++j) {
            lo = std::min(lo, PL[std::size_t(j)]);
            hi = std::max(hi, PH[std::size_t(j)]);
        }
        L[std::size_t(i)] = lo;
        H[std::size_t(i)] = hi;
    }
}

bool SampleSummary::Build(const float* v, int64_t n, const SampleFilter& filter, bool threads) {
    m_Built = false;
    if (!v || n <= 0) {
        Clear();
        return false;
    }
    // The levels of a summary of as many samples are kept: new samples of a
    // curve of the same length fill them again without new memory.
    if (n != m_Count) {
        Clear();
        try {
            for (int64_t count = (n + kFan - 1) >> kShift;; count = (count + kFan - 1) >> kShift) {
                m_Lo.emplace_back(std::size_t(count));
                m_Hi.emplace_back(std::size_t(count));
                if (count <= 1) break;
            }
        } catch (const std::bad_alloc&) {
            Clear();
            return false;
        }
    }
    m_Data = v;
    m_Count = n;
    m_Filter = filter;
    const int64_t blocks = int64_t(m_Lo[0].size());
    if (threads)
        ParallelRanges(0, blocks, 4096, [this](int64_t a, int64_t b) { buildLevel(0, a, b); });
    else
        buildLevel(0, 0, blocks);
    for (std::size_t l = 1; l < m_Lo.size(); ++l)
        buildLevel(l, 0, int64_t(m_Lo[l].size()));
    m_Built = true;
    return true;
}

void SampleSummary::Update(const float* v, int64_t from, int64_t to) {
    if (!m_Built || v != m_Data) return;
    from = std::max<int64_t>(from, 0);
    to = std::min(to, m_Count);
    if (from >= to) return;
    int64_t a = from >> kShift, e = ((to - 1) >> kShift) + 1;
    for (std::size_t l = 0; l < m_Lo.size(); ++l) {
        buildLevel(l, a, e);
        a >>= kShift;
        e = ((e - 1) >> kShift) + 1;
    }
}

bool SampleSummary::Extremes(const float* v, int64_t from, int64_t to, float& lo, float& hi) const {
    from = std::max<int64_t>(from, 0);
    to = std::min(to, m_Count);
    if (!m_Built || v != m_Data || from >= to) return false;
    float a = INFINITY, b = -INFINITY;
    const auto scan = [&](int level, int64_t f, int64_t t) {
        if (f >= t) return;
        if (level < 0) {
            float l = 0, h = 0;
            if (DrawableExtremes(v + f, t - f, m_Filter, l, h)) {
                a = std::min(a, l);
                b = std::max(b, h);
            }
            return;
        }
        const float* L = m_Lo[std::size_t(level)].data();
        const float* H = m_Hi[std::size_t(level)].data();
        for (int64_t i = f; i < t; ++i) {
            a = std::min(a, L[i]);
            b = std::max(b, H[i]);
        }
    };
    // Level -1 is the samples themselves; each step up keeps the ends that
    // do not fill a block and goes on with the whole blocks between them.
    int level = -1;
    int64_t f = from, t = to;
    for (;;) {
        const int64_t fu = roundUp(f), td = roundDown(t);
        if (level + 1 >= Levels() || fu >= td) {
            scan(level, f, t);
            break;
        }
        scan(level, f, fu);
        scan(level, td, t);
        f = fu >> kShift;
        t = td >> kShift;
        ++level;
    }
    if (!(a <= b)) return false;
    lo = a;
    hi = b;
    return true;
}

} // namespace graphengine
