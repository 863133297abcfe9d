/*
 * Runs one table of inputs through both the double and the float overload of the rounding, then
 * tries the int limits in double alone and the scaling in each precision.
 */
#include "pendrel.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>

namespace {

struct RoundCase {
    double x;
    int expected;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter as its x
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const RoundCase& c) {
    return os << c.x;
}

class PendrelRound : public ::testing::TestWithParam<RoundCase> {};

TEST_P(PendrelRound, BothPrecisions) {
    EXPECT_EQ(kmRoundToInt(GetParam().x), GetParam().expected) << GetParam().x;
    // The cast picks the float overload, so a table value must still round the same way once
    // narrowed.
    EXPECT_EQ(kmRoundToInt(static_cast<float>(GetParam().x)), GetParam().expected) << GetParam().x << "f";
}

INSTANTIATE_TEST_SUITE_P(Cases, PendrelRound,
                         ::testing::Values(RoundCase{2.5, 3}, RoundCase{-2.5, -3}, RoundCase{2.4999, 2},
                                           RoundCase{-0.5, -1}, RoundCase{0.49, 0}, RoundCase{0, 0},
                                           RoundCase{3e9, INT_MIN}, RoundCase{-3e9, INT_MIN},
                                           RoundCase{std::numeric_limits<double>::quiet_NaN(), INT_MIN},
                                           RoundCase{std::numeric_limits<double>::infinity(), INT_MIN}));

TEST(Pendrel, RoundsAtTheEdgesOfInt) {
    EXPECT_EQ(kmRoundToInt(2147483646.6), 2147483647);
    // Adding 0.5 gives exactly 2^31, which fails the range test; 2147483646.6 above becomes
    // 2147483647.1 and truncates to the largest int.
    EXPECT_EQ(kmRoundToInt(2147483647.5), INT_MIN);
    EXPECT_EQ(kmRoundToInt(-2147483648.0), INT_MIN);
    EXPECT_EQ(kmRoundToInt(-2147483647.2), -2147483647);
}

TEST(Pendrel, ConvertData) {
    EXPECT_DOUBLE_EQ(kmConvertData(3, 0.5), 1.5);
    EXPECT_FLOAT_EQ(kmConvertData(3, 0.5f), 1.5f);
    // float precision stays float: 16777217 is not a float
    EXPECT_EQ(kmConvertData(16777217, 1.0f), 16777216.0f);
}

} // namespace
