/*
 * Checks CSplineInterpolation against known lines and constants, against a double-precision
 * natural spline solved separately, and against a plain single-precision rewrite that must match
 * to the last bit. Tests reach the class in two ways: Build followed by Evaluate, or Interpolate,
 * which takes knots, samples and query abscissas in one call and fails until SetMethod has
 * accepted a method. Several tests keep one object across calls, because what it holds from an
 * earlier grid must not show in later results. The int32_t instances also cover wide differences,
 * truncation and saturation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "spline.h"
#include "varnik/dsp/vector.h"

namespace {

using scrivel::CSplineInterpolation;

// A natural cubic spline in double precision, solved independently (second
// derivatives by the Thomas algorithm, then the textbook segment formula).
double referenceSpline(const std::vector<double>& x, const std::vector<double>& y, double v) {
    const std::size_t n = x.size();
    // m holds the second derivatives. Its two ends stay 0.0, which is the natural end condition,
    // so only the n - 2 inner values are solved for.
    std::vector<double> m(n, 0.0), a(n), b(n), c(n), r(n);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        a[i] = x[i] - x[i - 1];
        b[i] = 2.0 * (x[i + 1] - x[i - 1]);
        c[i] = x[i + 1] - x[i];
        r[i] = 6.0 * ((y[i + 1] - y[i]) / c[i] - (y[i] - y[i - 1]) / a[i]);
    }
    // Elimination starts at row 2 because row 1 has no unknown to its left: m[0] is already known
    // to be zero.
    for (std::size_t i = 2; i + 1 < n; ++i) {
        const double w = a[i] / b[i - 1];
        b[i] -= w * c[i - 1];
        r[i] -= w * r[i - 1];
    }
    // The index is unsigned, so the loop must stop at 1. With two knots it starts at 0 and the
    // body is skipped; fewer than two would wrap n - 2 around.
    for (std::size_t i = n - 2; i >= 1; --i)
        m[i] = (r[i] - c[i] * m[i + 1]) / b[i];
    // s is the right end of the chosen segment and stays within 1..n - 1, so a v outside the knots
    // uses the nearest end cubic. A v on an inner knot takes the segment to its left: for v = x[1]
    // the loop stops at once with s = 1.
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
    // Method 2 is refused on a fresh object but accepted once method 1 has been set, so the order
    // of these three calls matters.
    EXPECT_FALSE(s.SetMethod(2));
    EXPECT_TRUE(s.SetMethod(1));
    EXPECT_TRUE(s.SetMethod(2)); // another method keeps the ready flag
    EXPECT_FALSE(s.Interpolate(x, y, 1, xo, yo, 1));
    EXPECT_TRUE(s.Interpolate(x, y, 2, xo, yo, 1));
    EXPECT_FLOAT_EQ(yo[0], 1.5f);
    // An object without knots evaluates to zero.
    EXPECT_EQ(CSplineInterpolation<float>().Evaluate(3.0f), 0.0f);
}

TEST(Spline, TwoKnotsGiveTheLineThroughThemExtended) {
    CSplineInterpolation<float> s;
    const float x[] = {1.0f, 3.0f}, y[] = {2.0f, 6.0f};
    ASSERT_TRUE(s.Build(x, y, 2));
    // With two knots both second derivatives are zero and the cubic collapses to y = 2v, also
    // outside the knots: -1 gives -2 and 10 gives 20.
    for (float v : {-1.0f, 0.0f, 1.0f, 2.0f, 2.5f, 3.0f, 5.0f, 10.0f})
        EXPECT_NEAR(s.Evaluate(v), 2.0f * v, 1e-5f) << v;
}

TEST(Spline, LinearDataStaysLinear) {
    std::vector<float> x(200), y(200), xo(397), yo(397);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<float>(i) * 0.5f;
        y[i] = 3.0f * x[i] - 7.0f;
    }
    // The queries run from -2 to about 100.96 while the knots cover 0 to 99.5, so both ends are
    // extrapolated as well.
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
    // Compared exactly, not within a tolerance: the end values of c are set to zero, not computed.
    EXPECT_EQ(s.Knots()[0].c, 0.0f);
    EXPECT_EQ(s.Knots()[x.size() - 1].c, 0.0f);
    for (double v = 0.0; v <= 6.0; v += 0.05)
        ASSERT_NEAR(s.Evaluate(static_cast<float>(v)), referenceSpline(xd, yd, v), 2e-5) << v;
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_FLOAT_EQ(s.Evaluate(x[i]), y[i]);
}

TEST(Spline, IntegerSamplesNearTheLimitsDoNotOverflow) {
    // The samples are symmetric, lo == -hi, and neighbours differ by 4294967294, which does not
    // fit in int32_t. The differences must therefore be taken in a wider type.
    const int32_t lo = std::numeric_limits<int32_t>::min() + 1, hi = std::numeric_limits<int32_t>::max();
    const float x[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    const int32_t yi[] = {lo, hi, lo, hi, lo};
    const float yf[] = {float(lo), float(hi), float(lo), float(hi), float(lo)};
    CSplineInterpolation<int32_t> si;
    CSplineInterpolation<float> sf;
    ASSERT_TRUE(si.Build(x, yi, 5));
    ASSERT_TRUE(sf.Build(x, yf, 5));
    // A step of 0.125 is exact in binary, so v lands on every knot, 4.0 included. The tolerance is
    // eight float steps at this size, since floats from 2^31 upwards are 256 apart.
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
    // The line gives 2.5 and 9.9, stored as 2 and 9. The falling line below gives -2.5, which must
    // become -2; rounding down would give -3.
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
    // By symmetry both inner second derivatives are -1.2 * top, so the curve reaches 1.15 * top at
    // 1.5. At 10 the last cubic gives about 60 * top, and at -10 the first gives 188 * top. The
    // low samples mirror this, and saturate at bottom, one below -top.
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
    // Going from 1000 knots to 2 shows whether old knots are still used: the earlier trace would
    // give 5 at 10.5, the new line gives 10.5.
    const float x2[] = {0.0f, 20.0f}, y2[] = {0.0f, 20.0f};
    ASSERT_TRUE(s.Interpolate(x2, y2, 2, xo, yo, 1));
    EXPECT_FLOAT_EQ(yo[0], 10.5f);
    EXPECT_EQ(s.KnotCount(), 2u);
}

// The sweep and the bisection written out step by step, in single precision:
// what the kept grid, the lanes and the walk must reproduce bit for bit.
template <typename T>
std::vector<scrivel::SplineKnot> plainKnots(const std::vector<float>& x, const std::vector<T>& y) {
    const uint32_t n = static_cast<uint32_t>(x.size());
    // Integer samples are subtracted as int64_t and rounded to float once. Subtracting in int32_t
    // could overflow, and converting each sample first would round twice and change the bits.
    auto dy = [&](uint32_t i, uint32_t j) {
        return static_cast<float>(static_cast<int64_t>(y[i]) - static_cast<int64_t>(y[j]));
    };
    // Float samples are subtracted directly, because going through int64_t in dy would cut off
    // their fractions.
    auto dyf = [&](uint32_t i, uint32_t j) {
        if constexpr (std::is_same_v<T, float>)
            return y[i] - y[j];
        else
            return dy(i, j);
    };
    std::vector<scrivel::SplineKnot> k(n);
    // Both vectors start at zero, and alpha[0] = beta[0] = 0 carries the end condition c[0] = 0
    // into the first step of the sweep. At least two knots are needed.
    std::vector<float> alpha(n - 1), beta(n - 1);
    for (uint32_t i = 0; i < n; ++i)
        k[i].x = x[i], k[i].a = static_cast<float>(y[i]);
    k[0].c = k[n - 1].c = 0.0f;
    // Each step expresses c[i] as alpha[i] * c[i + 1] + beta[i]. For knots 0, 1, 2 with samples 0,
    // 1, 0: z = 4, f = -12, alpha = -0.25 and beta = -3, so c[1] = -3. The order of the operations
    // is part of the expected result, since regrouping can change the last bit.
    for (uint32_t i = 1; i + 1 < n; ++i) {
        const float h1 = x[i] - x[i - 1], h2 = x[i + 1] - x[i];
        const float z = h1 * alpha[i - 1] + 2.0f * (h1 + h2);
        const float f = 6.0f * (dyf(i + 1, i) / h2 - dyf(i, i - 1) / h1);
        alpha[i] = -h2 / z;
        beta[i] = (f - h1 * beta[i - 1]) / z;
    }
    for (uint32_t i = n - 2; i >= 1; --i)
        k[i].c = alpha[i] * k[i + 1].c + beta[i];
    // Knot i carries the cubic of the segment that ends at it, with b the slope at that right end.
    // In the three-knot example k[1].b = -6 / 6 + 1 = 0, the flat top of the peak. Knot 0 ends no
    // segment, so its b and d are zero.
    for (uint32_t i = n - 1; i >= 1; --i) {
        const float h = x[i] - x[i - 1];
        k[i].d = (k[i].c - k[i - 1].c) / h;
        k[i].b = h * (2.0f * k[i].c + k[i - 1].c) / 6.0f + dyf(i, i - 1) / h;
    }
    k[0].b = k[0].d = 0.0f;
    return k;
}

float plainValue(const std::vector<scrivel::SplineKnot>& k, float v) {
    const uint32_t n = static_cast<uint32_t>(k.size());
    uint32_t use;
    if (v <= k[0].x) {
        use = 1;
    } else if (v >= k[n - 1].x) {
        use = n - 1;
    } else {
        // On a sorted grid k[lo].x < v <= k[hi].x holds throughout, so a v on an inner knot picks
        // the cubic ending there, with dx = 0. NaN fails each comparison and ends at the last
        // cubic.
        uint32_t lo = 0, hi = n - 1;
        while (lo + 1 < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            (v <= k[mid].x ? hi : lo) = mid;
        }
        use = hi;
    }
    const float dx = v - k[use].x;
    return ((dx * k[use].d / 6.0f + k[use].c * 0.5f) * dx + k[use].b) * dx + k[use].a;
}

bool sameBits(float a, float b) {
    // Comparing bytes lets a NaN match the same NaN and tells 0.0 from -0.0, neither of which ==
    // would do.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One object resamples a run of traces over grids that repeat, change and
// repeat again, at abscissas rising, falling, outside the knots and NaN:
// every knot and every value is the plain computation's, bit for bit. The
// last grid goes back and forth, where only the bisection says which cubic.
TEST(Spline, KeptGridAndWalkGiveThePlainValues) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> sample(-100.0f, 100.0f), step(0.1f, 3.0f);
    auto grid = [&](uint32_t n, bool uniform, bool repeated) {
        std::vector<float> x(n);
        for (uint32_t i = 1; i < n; ++i)
            x[i] = x[i - 1] + (uniform ? 1000.0f : step(rng));
        // The zero-width segment divides by zero, so infinities and NaNs arise here and must match
        // too.
        if (repeated && n > 6) x[5] = x[4]; // two knots at one abscissa
        return x;
    };
    // The first and sixth grids are identical, since uniform grids draw nothing from rng; other
    // grids come between them. The last one is not sorted.
    const std::vector<std::vector<float>> grids = {grid(2000, true, false),
                                                   grid(2000, false, false),
                                                   grid(37, false, true),
                                                   grid(2, true, false),
                                                   grid(5, false, false),
                                                   grid(2000, true, false),
                                                   {0.0f, 4.0f, 1.0f, 7.0f, 2.0f, 9.0f, 3.0f, 12.0f}};
    CSplineInterpolation<float> sf;
    CSplineInterpolation<int32_t> si;
    sf.SetMethod(1);
    si.SetMethod(1);
    for (std::size_t g = 0; g < grids.size(); ++g) {
        const std::vector<float>& x = grids[g];
        const uint32_t n = static_cast<uint32_t>(x.size());
        const float span = x.back();
        std::vector<float> xo;
        for (int k = 0; k < 300; ++k)
            xo.push_back(span * static_cast<float>(k) / 299.0f); // rising, onto knots and between
        for (float v : {span * 0.7f, span * 0.2f, -5.0f, span + 5.0f, std::numeric_limits<float>::quiet_NaN(),
                        span * 0.21f, span * 0.9f, x[n / 2], x[n / 2]})
            xo.push_back(v); // falling, outside, NaN, repeated
        // Three traces share each grid, so anything kept for the abscissas is reused with new
        // samples.
        for (int trace = 0; trace < 3; ++trace) {
            std::vector<float> y(n);
            std::vector<int32_t> yi(n);
            for (uint32_t i = 0; i < n; ++i) {
                y[i] = sample(rng);
                // Scaling by 2e7 gives values up to about 2e9 in size, close to the int32_t limits
                // but inside them.
                yi[i] = static_cast<int32_t>(sample(rng) * 2e7f);
            }
            std::vector<float> out(xo.size());
            std::vector<int32_t> outI(xo.size());
            ASSERT_TRUE(sf.Interpolate(x.data(), y.data(), n, xo.data(), out.data(), uint32_t(xo.size())));
            ASSERT_TRUE(si.Interpolate(x.data(), yi.data(), n, xo.data(), outI.data(), uint32_t(xo.size())));
            const auto kf = plainKnots(x, y), ki = plainKnots(x, yi);
            ASSERT_EQ(sf.KnotCount(), n);
            for (uint32_t i = 0; i < n; ++i) {
                const scrivel::SplineKnot &a = sf.Knots()[i], &b = kf[i];
                ASSERT_TRUE(sameBits(a.a, b.a) && sameBits(a.b, b.b) && sameBits(a.c, b.c) &&
                            sameBits(a.d, b.d) && sameBits(a.x, b.x))
                    << "grid " << g << " trace " << trace << " knot " << i;
                ASSERT_TRUE(sameBits(si.Knots()[i].c, ki[i].c)) << "integer, grid " << g << " knot " << i;
            }
            for (std::size_t k = 0; k < xo.size(); ++k) {
                ASSERT_TRUE(sameBits(out[k], plainValue(kf, xo[k])))
                    << "grid " << g << " trace " << trace << " at " << xo[k];
                ASSERT_TRUE(sameBits(sf.Evaluate(xo[k]), out[k]));
                int32_t expected = 0;
                const float v = plainValue(ki, xo[k]);
                // The expected integer goes through the library's own conversion, so this checks
                // the spline value and leaves rounding and NaN handling to convert.
                varnik::dsp::convert(&v, &expected, 1);
                ASSERT_EQ(outI[k], expected) << "integer, grid " << g << " at " << xo[k];
            }
        }
    }
}

} // namespace
