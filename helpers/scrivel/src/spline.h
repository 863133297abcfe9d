// Natural cubic spline interpolation of sampled traces, the resampler of the
// SEG-Y transforms. CSplineInterpolation<T> takes knots at increasing
// abscissas with values of type T (float samples or 32-bit integer samples),
// solves for the second derivatives with both ends at zero by the tridiagonal
// sweep, and evaluates the piecewise cubic at any abscissa, extending the end
// cubics beyond the first and last knot. Its working storage lives in aligned
// buffers that grow as needed and are reused while the object lives.
//
// What depends on the abscissas alone (their steps, the sweep's pivots and
// alpha) is kept from one trace to the next while the abscissas stay the
// same, and abscissas to evaluate that come in increasing order find their
// knot by walking on from the previous one; both give exactly the values of
// the plain sweep and bisection.
#pragma once

#include <cstdint>

#include "varnik/dsp/memory.h"

namespace scrivel {

// The cubic that ends at a knot: value a, first, second and third derivative
// coefficients b, c, d, and the knot's abscissa x.
struct SplineKnot {
    float a;
    float b;
    float c;
    float d;
    float x;
};
static_assert(sizeof(SplineKnot) == 20);

template <typename T> class CCustomInterpolation {
public:
    virtual ~CCustomInterpolation() = default;
    virtual bool SetMethod(int32_t method) = 0;
    // Evaluates the interpolant through (x[i], y[i]), i < n, at xOut[k], k < m.
    virtual bool Interpolate(const float* x, const T* y, uint32_t n, const float* xOut, T* yOut,
                             uint32_t m) = 0;

protected:
    bool m_Ready = false;
    int32_t m_Method = 0;
};

template <typename T> class CSplineInterpolation final : public CCustomInterpolation<T> {
public:
    static constexpr int32_t kMethodSpline = 1;

    CSplineInterpolation() = default;
    ~CSplineInterpolation() override;

    // Method 1 (spline) makes the object ready; any other leaves it as it is.
    // Gives whether the object is ready.
    bool SetMethod(int32_t method) override;
    // False when not ready or when the spline can't be built; integer results
    // are truncated towards zero and saturate at the limits of int32.
    bool Interpolate(const float* x, const T* y, uint32_t n, const float* xOut, T* yOut, uint32_t m) override;

    // Computes the knots; false for fewer than 2 points or when storage can't be had.
    bool Build(const float* x, const T* y, uint32_t n);
    // The spline at v; 0 before a successful Build.
    float Evaluate(float v) const;

    const SplineKnot* Knots() const { return m_Knots.data(); }
    uint32_t KnotCount() const { return static_cast<uint32_t>(m_Knots.size()); }

private:
    // The knot of the cubic that serves v: 1 up to the first knot, n - 1 from
    // the last, else the hi of the bisection. `hint` is the knot of the
    // previous abscissa, or 0.
    uint32_t knotFor(float v, uint32_t hint) const;
    bool prepareGrid(const float* x, uint32_t n);

    varnik::dsp::AlignedBuffer<float> m_Alpha;
    varnik::dsp::AlignedBuffer<float> m_Beta;
    varnik::dsp::AlignedBuffer<SplineKnot> m_Knots;
    // The abscissas the grid below was made for, and from them: the steps
    // x[i] - x[i - 1], the pivots z of the sweep; the scratch of one trace.
    varnik::dsp::AlignedBuffer<float> m_Grid;
    varnik::dsp::AlignedBuffer<float> m_Step;
    varnik::dsp::AlignedBuffer<float> m_Pivot;
    varnik::dsp::AlignedBuffer<float> m_Work;
    bool m_GridReady = false;
    bool m_Increasing = false; // the abscissas never decrease: a walk finds the bisection's knot
};

extern template class CSplineInterpolation<float>;
extern template class CSplineInterpolation<int32_t>;

} // namespace scrivel
