/*
 * Checks the formulas through one table that gives each a uniform call, working arguments, the
 * positions whose sign is checked and a set that zeroes the divisor. The general tests loop over
 * that table for the status codes and the value left in the result, so a new row is covered by
 * them at once. The remaining tests call single formulas directly and compare numbers.
 */
#include "tenvar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Args = std::vector<double>;
using Call = std::function<int32_t(const Args&, double*)>;

// One table row. An empty list opts the formula out of the tests that need it, as for the
// temperature tension, which checks no signs and has no divisor.
struct Formula {
    std::string name;
    Call call;
    Args valid;               // arguments that compute
    // Counted from 0, so index 0 is the parameter a1; the failure message adds 1 to match the
    // header.
    std::vector<int> checked; // indices that must not be negative
    Args zeroDivisor;         // non-negative arguments that make the divisor 0 (empty: none)
};

// The argument order in each row must follow the C signature, because the lambdas unpack the
// vector by position without checking its length.
std::vector<Formula> formulas() {
    return {
        {"PressureInSection",
         [](const Args& a, double* r) {
             // For the zero divisor row a4 and a7 are both 1, so the span a7 - a4 vanishes.
             return kksPressureInSection(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], r);
         },
         {850, 3, 2, 1, 4, 5, 7, 6, 9},
         {0, 1, 3, 5, 6, 8},
         {850, 3, 2, 1, 4, 5, 1, 6, 9}},
        {"TemperatureInSection",
         [](const Args& a, double* r) { return kksTemperatureInSection(a[0], a[1], a[2], a[3], a[4], r); },
         {2, 1, 10, 5, 20},
         {0, 1, 3},
         {2, 3, 10, 3, 20}},
        {"SeismoValueInSection",
         [](const Args& a, double* r) { return kksSeismoValueInSection(a[0], a[1], a[2], a[3], r); },
         {1, 2, 3, 4},
         {0, 1, 2, 3},
         {1, 0, 3, 0}},
        {"AxialTensionOnPressure",
         [](const Args& a, double* r) { return kksAxialTensionOnPressure(a[0], a[1], a[2], a[3], r); },
         {0.3, 5, 0.01, 1.2},
         {1, 2},
         {0.3, 5, 0, 1.2}},
        {"AxialTensionOnTemperature",
         [](const Args& a, double* r) { return kksAxialTensionOnTemperature(a[0], a[1], a[2], a[3], r); },
         {20, 5, 1.2e-5, 2.1e5},
         {},
         {}},
        {"AxialTensionOnBending",
         [](const Args& a, double* r) { return kksAxialTensionOnBending(a[0], a[1], a[2], r); },
         {500, 2.1e5, 0.7},
         {0, 1},
         {0, 2.1e5, 0.7}},
        {"AxialTensionOnSeismo",
         [](const Args& a, double* r) { return kksAxialTensionOnSeismo(a[0], a[1], a[2], a[3], r); },
         {2.1e5, 0.3, 2, 1500},
         {0, 2, 3},
         {2.1e5, 0.3, 2, 0}},
        {"SummaryAxialTension",
         [](const Args& a, double* r) { return kksSummaryAxialTension(a[0], a[1], a[2], a[3], r); },
         {3, 1, 2, 4},
         {2, 3},
         {}},
        {"RingTensionOnPressure",
         [](const Args& a, double* r) { return kksRingTensionOnPressure(a[0], a[1], a[2], r); },
         {5, 1.2, 0.01},
         {1, 2},
         {5, 1.2, 0}},
        {"Tension", [](const Args& a, double* r) { return kksTension(a[0], a[1], r); }, {1, 1}, {0, 1}, {}},
    };
}

TEST(Tenvar, NullResultIsRefusedByEveryFormula) {
    for (const Formula& f : formulas())
        EXPECT_EQ(f.call(f.valid, nullptr), kksErrorNull) << f.name;
}

TEST(Tenvar, ValidArgumentsCompute) {
    for (const Formula& f : formulas()) {
        // Starting from NaN makes the finite check fail if a formula reports success without
        // writing.
        double r = NAN;
        EXPECT_EQ(f.call(f.valid, &r), kksOk) << f.name;
        EXPECT_TRUE(std::isfinite(r)) << f.name;
    }
}

TEST(Tenvar, NegativeCheckedArgumentGivesMinus28AndZero) {
    for (const Formula& f : formulas()) {
        for (int i : f.checked) {
            // A fresh copy for each index keeps exactly one argument negative, so a missing check
            // cannot hide behind another.
            Args a = f.valid;
            a[i] = -1;
            // 42 is a marker: finding 0 afterwards shows that the refusal itself cleared the
            // result.
            double r = 42;
            EXPECT_EQ(f.call(a, &r), kksErrorNegative) << f.name << " argument " << i + 1;
            EXPECT_EQ(r, 0) << f.name;
        }
    }
}

TEST(Tenvar, ZeroDivisorGivesMinus26AndZero) {
    for (const Formula& f : formulas()) {
        if (f.zeroDivisor.empty()) continue;
        double r = 42;
        EXPECT_EQ(f.call(f.zeroDivisor, &r), kksErrorZeroDivisor) << f.name;
        EXPECT_EQ(r, 0) << f.name;
    }
}

TEST(Tenvar, NegativeArgumentIsReportedBeforeAZeroDivisor) {
    for (const Formula& f : formulas()) {
        if (f.zeroDivisor.empty() || f.checked.empty()) continue;
        Args a = f.zeroDivisor;
        // In the ring tension row this makes a2 = -1 while a3 stays 0, so both refusals apply and
        // the sign must win.
        a[f.checked.front()] = -1;
        double r = 42;
        EXPECT_EQ(f.call(a, &r), kksErrorNegative) << f.name;
        EXPECT_EQ(r, 0) << f.name;
    }
}

TEST(Tenvar, PressureWithLevelBelowZeroStillComputes) {
    double r = 0;
    // The third argument, the level -5, is the only negative one; the result is about 6.4139.
    EXPECT_EQ(kksPressureInSection(850, 3, -5, 1, 4, 5, 7, 6, 9, &r), kksOk);
    double expected =
        ((6 - 4) * 850 * 9.80665e-6 + 9) * (3 - 1) / 6.0 + 5 * (7 - 3) / 6.0 - (-5 - 4) * 850 * 9.80665e-6;
    EXPECT_DOUBLE_EQ(r, expected);
}

TEST(Tenvar, TemperatureAtTheMeasuringPoints) {
    double r = 0;
    // At an end point one weight is 1 and the other 0, so the measured value must come back; the
    // assertion stops the test before comparing a value that was refused.
    ASSERT_EQ(kksTemperatureInSection(1, 1, 10, 5, 20, &r), kksOk);
    EXPECT_DOUBLE_EQ(r, 10);
    ASSERT_EQ(kksTemperatureInSection(5, 1, 10, 5, 20, &r), kksOk);
    EXPECT_DOUBLE_EQ(r, 20);
}

TEST(Tenvar, TemperatureTensionAcceptsNegativeArguments) {
    double r = 0;
    EXPECT_EQ(kksAxialTensionOnTemperature(-1, -2, -3, 4, &r), kksOk);
    // The difference is 1 and the product -12, so the result is -12.
    EXPECT_DOUBLE_EQ(r, (-1 - -2) * (-3 * 4));
}

TEST(Tenvar, KnownValues) {
    double r = 0;
    ASSERT_EQ(kksSummaryAxialTension(3, 1, 2, 4, &r), kksOk);
    // The four sign combinations give magnitudes 8, 0, 4 and 4.
    EXPECT_DOUBLE_EQ(r, 8);
    ASSERT_EQ(kksTension(1, 1, &r), kksOk);
    // The two roots are 1 and the square root of 3, and the larger is returned.
    EXPECT_DOUBLE_EQ(r, std::sqrt(3.0));
}

} // namespace
