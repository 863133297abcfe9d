#include "spline.h"

#include <cstring>
#include <type_traits>

#include "varnik/dsp/vector.h"

namespace scrivel {

namespace {

// y[i] - y[j] as a float; integer samples are subtracted in 64 bits so that
// values near the ends of the int32 range do not overflow.
inline float difference(const float* y, uint32_t i, uint32_t j) {
    return y[i] - y[j];
}
inline float difference(const int32_t* y, uint32_t i, uint32_t j) {
    return static_cast<float>(static_cast<int64_t>(y[i]) - static_cast<int64_t>(y[j]));
}

// The loops without a carried value run four lanes at a time: each lane
// rounds as the scalar operation does, so the values are the same.
using Lanes = float __attribute__((vector_size(16)));
constexpr uint32_t kLanes = 4;

inline Lanes load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, Lanes v) {
    std::memcpy(p, &v, sizeof v);
}

// q[i] = (y[i] - y[i - 1]) / h[i] for 0 < i < n, with dy as scratch.
template <typename T> void quotients(const T* y, const float* h, float* dy, float* q, uint32_t n) {
    for (uint32_t i = 1; i < n; ++i)
        dy[i] = difference(y, i, i - 1);
    uint32_t i = 1;
    for (; i + kLanes <= n; i += kLanes)
        store(q + i, load(dy + i) / load(h + i));
    for (; i < n; ++i)
        q[i] = dy[i] / h[i];
}

// f[i] = 6 (q[i + 1] - q[i]) for 0 < i < n - 1.
void rightSides(const float* q, float* f, uint32_t n) {
    uint32_t i = 1;
    for (; i + kLanes + 1 <= n; i += kLanes)
        store(f + i, 6.0f * (load(q + i + 1) - load(q + i)));
    for (; i + 1 < n; ++i)
        f[i] = 6.0f * (q[i + 1] - q[i]);
}

// The third derivatives into d and the first ones into b for 0 < i < n.
void slopes(const float* c, const float* h, const float* q, float* d, float* b, uint32_t n) {
    uint32_t i = 1;
    for (; i + kLanes <= n; i += kLanes) {
        const Lanes ci = load(c + i), cp = load(c + i - 1), hi = load(h + i);
        store(d + i, (ci - cp) / hi);
        store(b + i, hi * (2.0f * ci + cp) / 6.0f + load(q + i));
    }
    for (; i < n; ++i) {
        d[i] = (c[i] - c[i - 1]) / h[i];
        b[i] = h[i] * (2.0f * c[i] + c[i - 1]) / 6.0f + q[i];
    }
}

} // namespace

template <typename T> CSplineInterpolation<T>::~CSplineInterpolation() {
    m_Knots.release();
    m_Beta.release();
    m_Alpha.release();
}

template <typename T> bool CSplineInterpolation<T>::SetMethod(int32_t method) {
    if (method == kMethodSpline) {
        this->m_Method = method;
        this->m_Ready = true;
        return true;
    }
    return this->m_Ready;
}

// Steps, pivots and alpha of the sweep for the abscissas x, unless they are
// those of the previous build.
template <typename T> bool CSplineInterpolation<T>::prepareGrid(const float* x, uint32_t n) {
    if (m_GridReady && m_Grid.size() == n && std::memcmp(m_Grid.data(), x, n * sizeof(float)) == 0)
        return true;
    m_GridReady = false;
    if (!m_Grid.resize(n) || !m_Step.resize(n) || !m_Pivot.resize(n)) return false;
    std::memcpy(m_Grid.data(), x, n * sizeof(float));
    float* step = m_Step.data();
    float* z = m_Pivot.data();
    float* alpha = m_Alpha.data();
    step[0] = 0.0f;
    for (uint32_t i = 1; i < n; ++i)
        step[i] = x[i] - x[i - 1];
    alpha[0] = 0.0f;
    z[0] = z[n - 1] = 0.0f;
    for (uint32_t i = 1; i + 1 < n; ++i) {
        z[i] = step[i] * alpha[i - 1] + 2.0f * (step[i] + step[i + 1]);
        alpha[i] = -step[i + 1] / z[i];
    }
    m_Increasing = true;
    for (uint32_t i = 1; i < n; ++i)
        m_Increasing = m_Increasing && x[i - 1] <= x[i];
    m_GridReady = true;
    return true;
}

template <typename T> bool CSplineInterpolation<T>::Build(const float* x, const T* y, uint32_t n) {
    if (n < 2) return false;
    if (!m_Knots.resize(n) || !m_Alpha.resize(n - 1) || !m_Beta.resize(n - 1) ||
        !m_Work.resize(5 * static_cast<std::size_t>(n)))
        return false;
    if (!prepareGrid(x, n)) return false;
    SplineKnot* k = m_Knots.data();
    const float* alpha = m_Alpha.data();
    float* beta = m_Beta.data();
    const float* h = m_Step.data();
    const float* z = m_Pivot.data();
    // Scratch in columns, so the independent divisions run side by side:
    // the quotients dy / h, the right sides f, the second derivatives c, and
    // at the end the first and third derivatives.
    float* q = m_Work.data();
    float* f = q + n;
    float* c = f + n;
    float* dy = c + n;
    float* b = dy + n;
    quotients(y, h, dy, q, n);
    rightSides(q, f, n);
    beta[0] = 0.0f;
    for (uint32_t i = 1; i + 1 < n; ++i)
        beta[i] = (f[i] - h[i] * beta[i - 1]) / z[i];
    c[0] = c[n - 1] = 0.0f;
    for (uint32_t i = n - 2; i >= 1; --i)
        c[i] = alpha[i] * c[i + 1] + beta[i];
    float* d = f; // f is used up
    slopes(c, h, q, d, b, n);
    for (uint32_t i = 0; i < n; ++i) {
        k[i].x = x[i];
        k[i].a = static_cast<float>(y[i]);
        k[i].c = c[i];
    }
    for (uint32_t i = 1; i < n; ++i) {
        k[i].b = b[i];
        k[i].d = d[i];
    }
    k[0].b = k[0].d = 0.0f;
    return true;
}

template <typename T> uint32_t CSplineInterpolation<T>::knotFor(float v, uint32_t hint) const {
    const uint32_t n = KnotCount();
    const SplineKnot* k = m_Knots.data();
    if (n == 1 || v <= k[0].x) return n == 1 ? 0 : 1;
    if (v >= k[n - 1].x) return n - 1;
    // Between two knots whose abscissas never decrease there is one hi with
    // x[hi - 1] < v <= x[hi]: the one the bisection ends at.
    if (m_Increasing && hint >= 1 && hint < n && k[hint - 1].x < v) {
        while (k[hint].x < v)
            ++hint;
        return hint;
    }
    uint32_t lo = 0, hi = n - 1;
    while (lo + 1 < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (v <= k[mid].x)
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

template <typename T> float CSplineInterpolation<T>::Evaluate(float v) const {
    if (KnotCount() == 0) return 0.0f;
    const SplineKnot& s = m_Knots.data()[knotFor(v, 0)];
    const float dx = v - s.x;
    return ((dx * s.d / 6.0f + s.c * 0.5f) * dx + s.b) * dx + s.a;
}

template <typename T>
bool CSplineInterpolation<T>::Interpolate(const float* x, const T* y, uint32_t n, const float* xOut, T* yOut,
                                          uint32_t m) {
    if (!this->m_Ready || !Build(x, y, n)) return false;
    const SplineKnot* k = m_Knots.data();
    uint32_t hint = 0;
    for (uint32_t i = 0; i < m; ++i) {
        const float v = xOut[i];
        hint = knotFor(v, hint);
        const SplineKnot& s = k[hint];
        const float dx = v - s.x;
        const float value = ((dx * s.d / 6.0f + s.c * 0.5f) * dx + s.b) * dx + s.a;
        if constexpr (std::is_same_v<T, float>)
            yOut[i] = value;
        else
            varnik::dsp::convert(&value, yOut + i, 1);
    }
    return true;
}

template class CSplineInterpolation<float>;
template class CSplineInterpolation<int32_t>;

} // namespace scrivel
