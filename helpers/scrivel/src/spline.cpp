#include "spline.h"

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

template <typename T> bool CSplineInterpolation<T>::Build(const float* x, const T* y, uint32_t n) {
    if (n < 2) return false;
    if (!m_Knots.resize(n) || !m_Alpha.resize(n - 1) || !m_Beta.resize(n - 1)) return false;
    SplineKnot* k = m_Knots.data();
    float* alpha = m_Alpha.data();
    float* beta = m_Beta.data();

    for (uint32_t i = 0; i < n; ++i) {
        k[i].x = x[i];
        k[i].a = static_cast<float>(y[i]);
    }
    k[0].c = k[n - 1].c = 0.0f;
    alpha[0] = beta[0] = 0.0f;

    for (uint32_t i = 1; i + 1 < n; ++i) {
        const float h1 = x[i] - x[i - 1];
        const float h2 = x[i + 1] - x[i];
        const float z = h1 * alpha[i - 1] + 2.0f * (h1 + h2);
        const float f = 6.0f * (difference(y, i + 1, i) / h2 - difference(y, i, i - 1) / h1);
        alpha[i] = -h2 / z;
        beta[i] = (f - h1 * beta[i - 1]) / z;
    }
    for (uint32_t i = n - 2; i >= 1; --i)
        k[i].c = alpha[i] * k[i + 1].c + beta[i];
    for (uint32_t i = n - 1; i >= 1; --i) {
        const float h = x[i] - x[i - 1];
        k[i].d = (k[i].c - k[i - 1].c) / h;
        k[i].b = h * (2.0f * k[i].c + k[i - 1].c) / 6.0f + difference(y, i, i - 1) / h;
    }
    k[0].b = k[0].d = 0.0f;
    return true;
}

template <typename T> float CSplineInterpolation<T>::Evaluate(float v) const {
    const uint32_t n = KnotCount();
    if (n == 0) return 0.0f;
    const SplineKnot* k = m_Knots.data();
    uint32_t use;
    if (n == 1 || v <= k[0].x) {
        use = n == 1 ? 0 : 1;
    } else if (v >= k[n - 1].x) {
        use = n - 1;
    } else {
        uint32_t lo = 0, hi = n - 1;
        while (lo + 1 < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (v <= k[mid].x)
                hi = mid;
            else
                lo = mid;
        }
        use = hi;
    }
    const SplineKnot& s = k[use];
    const float dx = v - s.x;
    return ((dx * s.d / 6.0f + s.c * 0.5f) * dx + s.b) * dx + s.a;
}

template <typename T>
bool CSplineInterpolation<T>::Interpolate(const float* x, const T* y, uint32_t n, const float* xOut, T* yOut,
                                          uint32_t m) {
    if (!this->m_Ready || !Build(x, y, n)) return false;
    if constexpr (std::is_same_v<T, float>) {
        for (uint32_t i = 0; i < m; ++i)
            yOut[i] = Evaluate(xOut[i]);
    } else {
        for (uint32_t i = 0; i < m; ++i) {
            const float v = Evaluate(xOut[i]);
            varnik::dsp::convert(&v, yOut + i, 1);
        }
    }
    return true;
}

template class CSplineInterpolation<float>;
template class CSplineInterpolation<int32_t>;

} // namespace scrivel
