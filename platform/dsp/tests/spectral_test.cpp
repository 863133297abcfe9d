// Statistics, windows and the FFT of the signal-processing layer, against
// their definitions computed here the slow way.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "varnik/dsp/dsp.h"

namespace dsp = varnik::dsp;

namespace {

// Feeds short inputs to the library through raw pointers and lengths and compares the results with
// hand-computed values or with slowDft, a plain double sum. Functions that can refuse input return
// false, so good input is checked by its numbers and bad lengths or buffers by that result. The
// complex transform is first held against slowDft and then serves as the reference for the
// real-input one.
TEST(Stats, DeviationIsUnbiasedAndNeedsTwoSamples) {
    const std::vector<double> x = {1, 2, 3, 4};
    double v = -1;
    ASSERT_TRUE(dsp::stdDev(x.data(), x.size(), &v));
    // The mean is 2.5, so the squared deviations add up to 2.25 + 0.25 + 0.25 + 2.25 = 5, divided
    // by n - 1 = 3.
    EXPECT_DOUBLE_EQ(v, std::sqrt(5.0 / 3.0));
    v = -1;
    EXPECT_FALSE(dsp::stdDev(x.data(), 1, &v));
    EXPECT_FALSE(dsp::stdDev(x.data(), 0, &v));
    // A refused call must leave its output alone, so the -1 set before both calls is still there.
    EXPECT_EQ(v, -1);
    double m = 0;
    EXPECT_FALSE(dsp::mean(x.data(), 0, &m));
    ASSERT_TRUE(dsp::mean(x.data(), 4, &m));
    EXPECT_DOUBLE_EQ(m, 2.5);
    double lo = 0, hi = 0;
    ASSERT_TRUE(dsp::min(x.data(), 4, &lo) && dsp::max(x.data(), 4, &hi));
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 4);
    EXPECT_DOUBLE_EQ(dsp::normL2(x.data(), 4), std::sqrt(30.0));
    EXPECT_DOUBLE_EQ(dsp::dotProd(x.data(), x.data(), 4), 30.0);
}

TEST(Windows, PublishedSymmetricDefinitions) {
    struct Case {
        const char* name;
        bool (*window)(double*, std::size_t);
        std::vector<double> five;
    };
    // With five points the cosine is 0 up to rounding, so a is -0.5 and the expected window comes
    // to 0, 0, 1, 0, 0: the end is 0.25 - 0.5 + 0.25, its neighbour 0.25 - 0.25.
    const double a = -0.5 / (1 + std::cos(2 * M_PI / 4));
    const std::vector<Case> cases = {
        {"hann", dsp::winHann, {0, 0.5, 1, 0.5, 0}},
        {"hamming", dsp::winHamming, {0.08, 0.54, 1, 0.54, 0.08}},
        {"bartlett", dsp::winBartlett, {0, 0.5, 1, 0.5, 0}},
        {"blackman std", dsp::winBlackmanStd, {0, 0.34, 1, 0.34, 0}},
        {"blackman opt",
         dsp::winBlackmanOpt,
         {(a + 1) / 2 - 0.5 - a / 2, (a + 1) / 2 + a / 2, (a + 1) / 2 + 0.5 - a / 2, (a + 1) / 2 + a / 2,
          (a + 1) / 2 - 0.5 - a / 2}},
    };
    for (const Case& c : cases) {
        // Samples of 1 make the result the bare window coefficients.
        std::vector<double> w(5, 1.0);
        ASSERT_TRUE(c.window(w.data(), 5)) << c.name;
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_NEAR(w[k], c.five[k], 1e-12) << c.name << " " << k;
        std::vector<double> two(2, 3.0);
        EXPECT_FALSE(c.window(two.data(), 2)) << c.name;
        EXPECT_EQ(two, std::vector<double>(2, 3.0)) << c.name;
    }
    // An even length is symmetric too: the middle two samples are equal.
    std::vector<double> w(6, 1.0);
    // Over six points the slope is 2 / 5 per sample: w[2] = 4 / 5 and w[3] = 2 - 6 / 5, both 0.8.
    dsp::winBartlett(w.data(), 6);
    EXPECT_DOUBLE_EQ(w[2], w[3]);
    EXPECT_DOUBLE_EQ(w[2], 0.8);
}

// Sums x[j] times a unit phasor for each bin, unscaled; sign -1 is the forward direction. Taking j
// * k modulo n keeps the angle within one turn, so large products lose no precision: for n = 8, j
// = 3, k = 5 the phase index is 7, not 15.
std::vector<dsp::Complex64> slowDft(const std::vector<dsp::Complex64>& x, int sign) {
    const std::size_t n = x.size();
    std::vector<dsp::Complex64> y(n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            y[k] += x[j] * std::polar(1.0, sign * 2 * M_PI * double(j * k % n) / double(n));
    return y;
}

TEST(Fft, ForwardUnscaledInverseDividedInAndOutOfPlaceOnAnyAlignment) {
    for (std::size_t n : {1u, 2u, 8u, 64u, 1024u}) {
        std::vector<dsp::Complex64> x(n + 1);
        for (std::size_t j = 0; j < n; ++j)
            x[j + 1] = {std::sin(0.3 * double(j)) + 0.1, std::cos(0.7 * double(j))};
        std::vector<dsp::Complex64> in(x.begin() + 1, x.end());
        const auto want = slowDft(in, -1);
        // An odd offset into the vector gives a block off FFTW's alignment.
        for (dsp::Complex64* src : {in.data(), x.data() + 1}) {
            std::vector<dsp::Complex64> out(n);
            ASSERT_TRUE(dsp::fftForward(src, out.data(), n)) << n;
            // The tolerance grows with n because rounding errors add up over n terms.
            for (std::size_t k = 0; k < n; ++k)
                EXPECT_NEAR(std::abs(out[k] - want[k]), 0, 1e-9 * double(n)) << n;
        }
        std::vector<dsp::Complex64> y = in;
        ASSERT_TRUE(dsp::fftForward(y.data(), y.data(), n));
        // Without the division by n in the inverse, the round trip would return n times the input.
        ASSERT_TRUE(dsp::fftInverse(y.data(), y.data(), n));
        for (std::size_t k = 0; k < n; ++k)
            EXPECT_NEAR(std::abs(y[k] - in[k]), 0, 1e-12) << n;
    }
    std::vector<dsp::Complex64> z(12);
    // Twelve is not a power of two and is refused, though the buffer is large enough.
    EXPECT_FALSE(dsp::fftForward(z.data(), z.data(), 12));
    EXPECT_FALSE(dsp::fftForwardReal(nullptr, z.data(), 8));
    EXPECT_FALSE(dsp::fftForwardReal(reinterpret_cast<double*>(z.data()), z.data(), 8)); // overlapping
    EXPECT_FALSE(dsp::fftForward(z.data(), z.data(), 0));
    std::vector<double> p(2);
    const std::vector<dsp::Complex64> c = {{3, 4}, {-1, 0}};
    // Power is the squared magnitude with no root or scaling: 3 + 4i gives 9 + 16 = 25.
    dsp::powerSpectr(c.data(), p.data(), 2);
    EXPECT_EQ(p, (std::vector<double>{25, 1}));
}

// The real-input transform gives the first n / 2 + 1 bins of the complex
// one, on FFTW's alignment and off it, and leaves its samples as they were.
TEST(Fft, RealInputGivesTheComplexTransformsLowerHalf) {
    for (std::size_t n : {1u, 2u, 8u, 64u, 4096u}) {
        std::vector<double> x(n + 1);
        for (std::size_t j = 0; j < n; ++j)
            x[j + 1] = std::sin(0.3 * double(j)) + 0.25 * std::cos(1.7 * double(j)) + 0.1;
        const std::vector<double> in(x.begin() + 1, x.end());
        std::vector<dsp::Complex64> c(n);
        for (std::size_t j = 0; j < n; ++j)
            c[j] = in[j];
        std::vector<dsp::Complex64> want(n);
        ASSERT_TRUE(dsp::fftForward(c.data(), want.data(), n));
        // The cast gives both list elements one type, which the braced list needs to be deduced.
        for (const double* src : {in.data(), static_cast<const double*>(x.data() + 1)}) {
            // Sized for exactly the bins returned: 5 for n = 8, and 1 for n = 1.
            std::vector<dsp::Complex64> out(n / 2 + 1);
            ASSERT_TRUE(dsp::fftForwardReal(src, out.data(), n)) << n;
            for (std::size_t k = 0; k <= n / 2; ++k)
                EXPECT_NEAR(std::abs(out[k] - want[k]), 0, 1e-12 * double(n)) << n << " bin " << k;
            EXPECT_TRUE(std::equal(in.begin(), in.end(), src)) << n;
        }
    }
    std::vector<dsp::Complex64> out(8);
    std::vector<double> twelve(12);
    EXPECT_FALSE(dsp::fftForwardReal(twelve.data(), out.data(), 12));
}

} // namespace
