/*
 * Checks the status and the output of the three formulas. Rows of a table go to the double
 * overload and then, narrowed, to the float one, with an expected point for each. The distance and
 * magnitude tests make one argument unusable at a time, then compare a good result with a value
 * worked out separately.
 */
#include "calvix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace {

struct PointCase {
    double x;
    int32_t point;
    int32_t status;
    int32_t floatPoint; // the float overload widens its argument, so 0.01f lies below 0.01
};

std::ostream& operator<<(std::ostream& os, const PointCase& c) {
    return os << c.x;
}

class Msk64 : public ::testing::TestWithParam<PointCase> {};

TEST_P(Msk64, BothOverloads) {
    const PointCase& c = GetParam();
    // 99 lies outside 0 to 12, so a call that does not write its output fails the check.
    int32_t point = 99;
    EXPECT_EQ(kmkPointMSK64(c.x, point), c.status) << c.x;
    EXPECT_EQ(point, c.point) << c.x;
    point = 99;
    EXPECT_EQ(kmkPointMSK64(static_cast<float>(c.x), point), c.status) << c.x;
    EXPECT_EQ(point, c.floatPoint) << c.x << "f";
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Narrowing can cross a bound: 0.075f is about 0.075000003, above the upper bound of point 3, so
// the float overload gives 4, while 0.02f lies just below 0.02 and stays at 1.
INSTANTIATE_TEST_SUITE_P(Scale, Msk64,
                         ::testing::Values(PointCase{0, 0, 0, 0}, PointCase{0.009, 0, 0, 0},
                                           PointCase{0.01, 1, 0, 0}, PointCase{0.02, 1, 0, 1},
                                           PointCase{0.0200001, 2, 0, 2}, PointCase{0.075, 3, 0, 4},
                                           PointCase{0.3, 5, 0, 6}, PointCase{9.6, 10, 0, 11},
                                           PointCase{19.2, 11, 0, 12}, PointCase{19.3, 12, 0, 12},
                                           PointCase{1e9, 12, 0, 12}, PointCase{-0.1, 0, -2, 0},
                                           PointCase{kNaN, 0, -2, 0}));

TEST(Calvix, Distance) {
    double d = 0;
    EXPECT_EQ(kmkDistance(1, 8, 1, d), kmkErrorArgument);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(kmkDistance(0, 8, 2, d), kmkErrorArgument);
    EXPECT_EQ(kmkDistance(1, 0, 2, d), kmkErrorArgument);
    // 2 * 6 / (1.5 - 1) = 12 / 0.5 = 24.
    EXPECT_EQ(kmkDistance(2, 6, 1.5, d), kmkOk);
    EXPECT_DOUBLE_EQ(d, 24);
}

TEST(Calvix, MagnitudeRefusesNonPositiveArguments) {
    const double valid[5] = {2, 3, 200, 1.5, 0.7};
    for (int i = 0; i < 5; ++i) {
        double a[5];
        std::copy(valid, valid + 5, a);
        // One argument is spoiled per pass: a2, the divisor, with 0 and the others with -1.
        a[i] = i == 1 ? 0 : -1;
        double m = 0;
        EXPECT_EQ(kmkMagnitude(a[0], a[1], a[2], a[3], a[4], 1, m), kmkErrorArgument) << "a" << i + 1;
        EXPECT_EQ(m, -1);
    }
    double m = 0;
    EXPECT_EQ(kmkMagnitude(2, 3, 200, 1.5, 0.7, -4, m), kmkOk); // a6 may be negative
    EXPECT_NEAR(m, std::log10(200 / 111.135) * 1.5 + std::log10(2000 / 3.0) + 0.7 - 4, 1e-12);
}

} // namespace
