#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "spline.h"

namespace {

using scrivel::CSplineInterpolation;

// A natural cubic spline in double precision, solved independently (second
// derivatives by the Thomas algorithm, then the textbook segment formula).
double referenceSpline(const std::vector<double>& x, const std::vector<double>& y, double v) {
    const std::size_t n = x.size();
    std::vector<double> m(n, 0.0), a(n), b(n), c(n), r(n);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        a[i] = x[i] - x[i - 1];
        b[i] = 2.0 * (x[i + 1] - x[i - 1]);
        c[i] = x[i + 1] - x[i];
        r[i] = 6.0 * ((y[i + 1] - y[i]) / c[i] - (y[i] - y[i - 1]) / a[i]);
    }
    for (std::size_t i = 2; i + 1 < n; ++i) {
        const double w = a[i] / b[i - 1];
        b[i] -= w * c[i - 1];
        r[i] -= w * r[i - 1];
    }
    for (std::size_t i = n - 2; i >= 1; --i)
        m[i] = (r[i] - c[i] * m[i + 1]) / b[i];
    std::size_t s = 1;
    while (s + 1 < n && v > x[s])
        ++s;
    const double h = x[s] - x[s - 1];
    const double t1 = x[s] - v, t0 = v - x[s - 1];
    return m[s - 1] * t1 * t1 * t1 / (6 * h) + m[s] * t0 * t0 * t0 / (6 * h) +
           (y[s - 1] / h - m[s - 1] * h / 6) * t1 + (y[s] / h - m[s] * h / 6) * t0;
}

TEST(Spline, NotReadyOrTooFewPointsFails) {
    CSplineInterpolation<float> s;
    const float x[] = {0.0f, 1.0f}, y[] = {1.0f, 2.0f}, xo[] = {0.5f};
    float yo[1] = {};
    EXPECT_FALSE(s.Interpolate(x, y, 2, xo, yo, 1));
    EXPECT_FALSE(s.SetMethod(2));
    EXPECT_TRUE(s.SetMethod(1));
    EXPECT_TRUE(s.SetMethod(2)); // another method keeps the ready flag
    EXPECT_FALSE(s.Interpolate(x, y, 1, xo, yo, 1));
    EXPECT_TRUE(s.Interpolate(x, y, 2, xo, yo, 1));
    EXPECT_FLOAT_EQ(yo[0], 1.5f);
    EXPECT_EQ(CSplineInterpolation<float>().Evaluate(3.0f), 0.0f);
}

TEST(Spline, TwoKnotsGiveTheLineThroughThemExtended) {
    CSplineInterpolation<float> s;
    const float x[] = {1.0f, 3.0f}, y[] = {2.0f, 6.0f};
    ASSERT_TRUE(s.Build(x, y, 2));
    for (float v : {-1.0f, 0.0f, 1.0f, 2.0f, 2.5f, 3.0f, 5.0f, 10.0f})
        EXPECT_NEAR(s.Evaluate(v), 2.0f * v, 1e-5f) << v;
}

TEST(Spline, LinearDataStaysLinear) {
    std::vector<float> x(200), y(200), xo(397), yo(397);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<float>(i) * 0.5f;
        y[i] = 3.0f * x[i] - 7.0f;
    }
    for (std::size_t k = 0; k < xo.size(); ++k)
        xo[k] = -2.0f + static_cast<float>(k) * 0.26f;
    CSplineInterpolation<float> s;
    s.SetMethod(1);
    ASSERT_TRUE(s.Interpolate(x.data(), y.data(), 200, xo.data(), yo.data(), 397));
    for (std::size_t k = 0; k < xo.size(); ++k)
        ASSERT_NEAR(yo[k], 3.0f * xo[k] - 7.0f, 2e-3f) << xo[k];
}

TEST(Spline, AgreesWithAnIndependentNaturalSpline) {
    const std::vector<double> xd{0.0, 0.7, 1.5, 2.0, 3.1, 4.0, 5.5, 6.0};
    std::vector<double> yd;
    for (double v : xd)
        yd.push_back(std::sin(v) + 0.1 * v * v);
    std::vector<float> x(xd.begin(), xd.end()), y(yd.begin(), yd.end());
    CSplineInterpolation<float> s;
    ASSERT_TRUE(s.Build(x.data(), y.data(), static_cast<uint32_t>(x.size())));
    EXPECT_EQ(s.Knots()[0].c, 0.0f);
    EXPECT_EQ(s.Knots()[x.size() - 1].c, 0.0f);
    for (double v = 0.0; v <= 6.0; v += 0.05)
        ASSERT_NEAR(s.Evaluate(static_cast<float>(v)), referenceSpline(xd, yd, v), 2e-5) << v;
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_FLOAT_EQ(s.Evaluate(x[i]), y[i]);
}

TEST(Spline, IntegerSamplesNearTheLimitsDoNotOverflow) {
    const int32_t lo = std::numeric_limits<int32_t>::min() + 1, hi = std::numeric_limits<int32_t>::max();
    const float x[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    const int32_t yi[] = {lo, hi, lo, hi, lo};
    const float yf[] = {float(lo), float(hi), float(lo), float(hi), float(lo)};
    CSplineInterpolation<int32_t> si;
    CSplineInterpolation<float> sf;
    ASSERT_TRUE(si.Build(x, yi, 5));
    ASSERT_TRUE(sf.Build(x, yf, 5));
    for (float v = 0.0f; v <= 4.0f; v += 0.125f)
        ASSERT_NEAR(si.Evaluate(v), sf.Evaluate(v), 2048.0f) << v;
}

TEST(Spline, IntegerResultsTruncateTowardsZeroAndSaturate) {
    CSplineInterpolation<int32_t> s;
    s.SetMethod(1);
    const float x[] = {0.0f, 1.0f};
    const int32_t up[] = {0, 10}, down[] = {0, -10};
    const float xo[] = {0.25f, 0.99f};
    int32_t yo[2] = {};
    ASSERT_TRUE(s.Interpolate(x, up, 2, xo, yo, 2));
    EXPECT_EQ(yo[0], 2);
    EXPECT_EQ(yo[1], 9);
    ASSERT_TRUE(s.Interpolate(x, down, 2, xo, yo, 2));
    EXPECT_EQ(yo[0], -2);
    EXPECT_EQ(yo[1], -9);

    // The natural spline overshoots between the two outer knots, and the end
    // cubics, extended far, leave the range: both saturate.
    const int32_t top = std::numeric_limits<int32_t>::max();
    const int32_t bottom = std::numeric_limits<int32_t>::min();
    const float x4[] = {0.0f, 1.0f, 2.0f, 3.0f};
    const int32_t high[] = {0, top, top, 0}, low[] = {0, -top, -top, 0};
    const float at[] = {1.5f, 10.0f, -10.0f};
    int32_t out[3] = {};
    ASSERT_TRUE(s.Interpolate(x4, high, 4, at, out, 3));
    EXPECT_EQ(out[0], top);
    EXPECT_EQ(out[1], top);
    EXPECT_EQ(out[2], top);
    ASSERT_TRUE(s.Interpolate(x4, low, 4, at, out, 3));
    EXPECT_EQ(out[0], bottom);
    EXPECT_EQ(out[1], bottom);
    EXPECT_EQ(out[2], bottom);
}

TEST(Spline, ReusedObjectRebuildsForEachTrace) {
    CSplineInterpolation<float> s;
    s.SetMethod(1);
    std::vector<float> x(1000), y(1000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(i), y[i] = 5.0f;
    const float xo[] = {10.5f};
    float yo[1];
    ASSERT_TRUE(s.Interpolate(x.data(), y.data(), 1000, xo, yo, 1));
    EXPECT_FLOAT_EQ(yo[0], 5.0f);
    const float x2[] = {0.0f, 20.0f}, y2[] = {0.0f, 20.0f};
    ASSERT_TRUE(s.Interpolate(x2, y2, 2, xo, yo, 1));
    EXPECT_FLOAT_EQ(yo[0], 10.5f);
    EXPECT_EQ(s.KnotCount(), 2u);
}

} // namespace
