/*
 * Checks CKytTimeSpan, a signed duration held as seconds rounded down plus nanoseconds that count
 * upward from there, so -1.25 s is {-2, 750'000'000}. Much of the work is in tables: a struct
 * holds input and expected pair, a TEST_P body runs one row, and PrintTo gives GoogleTest a
 * readable form of it. Conversions and Abs saturate at the int64_t limits, while addition wraps.
 * Rounding rows with non-negative input also run on CKytTime, which has to give the same pair.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "venmor/KytTime.h"

namespace {

// An expected value in floor form: s may be negative, and ns is added to it.
struct Pair {
    int64_t s;
    uint32_t ns;
};

void expectSpan(const CKytTimeSpan& v, Pair p) {
    EXPECT_EQ(v.GetSeconds(), p.s);
    EXPECT_EQ(v.GetNanoseconds(), p.ns);
}

struct FromDouble {
    double x;
    Pair expected;
};
// GoogleTest finds PrintTo through the parameter's type, so it has to stay in the same namespace
// as that type.
void PrintTo(const FromDouble& c, std::ostream* os) {
    *os << c.x;
}

class SpanFromDouble : public ::testing::TestWithParam<FromDouble> {};

TEST_P(SpanFromDouble, FloorsSecondsAndTruncatesTheFraction) {
    const auto& c = GetParam();
    expectSpan(CKytTimeSpan(c.x), c.expected);
    // The target starts at {7, 7}, so an assignment that left either part untouched would show.
    CKytTimeSpan assigned(int64_t(7), 7);
    assigned = c.x;
    expectSpan(assigned, c.expected);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// The double nearest to 2.3 lies slightly below it, so truncating the fraction gives 299'999'999.
// For -0.5 the floor is -1 and the remainder 0.5. NaN becomes zero, and values beyond int64_t stop
// at its limits with zero nanoseconds. The last row, -2^63, is exactly INT64_MIN.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpanFromDouble,
    ::testing::Values(FromDouble{-1.25, {-2, 750'000'000}}, FromDouble{0.0, {0, 0}}, FromDouble{-0.0, {0, 0}},
                      FromDouble{2.3, {2, 299'999'999}}, FromDouble{-0.5, {-1, 500'000'000}},
                      FromDouble{std::nan(""), {0, 0}}, FromDouble{1e30, {INT64_MAX, 0}},
                      FromDouble{-1e30, {INT64_MIN, 0}}, FromDouble{kInf, {INT64_MAX, 0}},
                      FromDouble{-kInf, {INT64_MIN, 0}}, FromDouble{-9223372036854775808.0, {INT64_MIN, 0}}));

TEST(SpanConstruction, RoundTripsThroughDouble) {
    // -2 + 0.75 is exact in binary, so plain equality is enough.
    EXPECT_EQ(double(CKytTimeSpan(-1.25)), -1.25);
}

TEST(SpanConstruction, FloatIsWidenedFirst) {
    expectSpan(CKytTimeSpan(0.75f), {0, 750'000'000});
}

// 3'000'000'000 doesn't fit a signed 32-bit integer, so a detour through int would change it.
// Unsigned values above INT64_MAX saturate. The ULONG_MAX check relies on a 64-bit unsigned long,
// since a 32-bit maximum would fit and be kept as it is.
TEST(SpanConstruction, EveryIntegerLiteralTypeIsUnambiguous) {
    expectSpan(CKytTimeSpan(-5), {-5, 0});
    expectSpan(CKytTimeSpan(3'000'000'000u), {3'000'000'000, 0});
    expectSpan(CKytTimeSpan(-5L), {-5, 0});
    expectSpan(CKytTimeSpan(-5LL), {-5, 0});
    expectSpan(CKytTimeSpan(5UL), {5, 0});
    expectSpan(CKytTimeSpan(5ULL), {5, 0});
    expectSpan(CKytTimeSpan(short(-3)), {-3, 0});
    expectSpan(CKytTimeSpan(ULLONG_MAX), {INT64_MAX, 0});
    expectSpan(CKytTimeSpan(int64_t(4), 9u), {4, 9});
    CKytTimeSpan a;
    a = 3'000'000'000u;
    expectSpan(a, {3'000'000'000, 0});
    a = -2L;
    expectSpan(a, {-2, 0});
    a = ULONG_MAX;
    expectSpan(a, {INT64_MAX, 0});
}

TEST(SpanConstruction, ReservedWordRules) {
    // The reserved word lies at offset 12; constructors clear it, assignments keep it.
    struct Raw {
        int64_t s;
        uint32_t ns, reserved;
    };
    alignas(CKytTimeSpan) unsigned char bytes[sizeof(CKytTimeSpan)];
    // Raw mirrors the layout of the span, which lets memcpy plant 0xABCD in the reserved word and
    // read it back later.
    Raw raw{1, 2, 0xABCD};
    std::memcpy(bytes, &raw, sizeof raw);
    auto* span = reinterpret_cast<CKytTimeSpan*>(bytes);
    *span = CKytTimeSpan(int64_t(5), 6);
    *span += SpanOneSecond;
    std::memcpy(&raw, bytes, sizeof raw);
    EXPECT_EQ(raw.reserved, 0xABCDu);
    EXPECT_EQ(raw.s, 6);
    const CKytTimeSpan copy(*span);
    std::memcpy(&raw, &copy, sizeof raw);
    EXPECT_EQ(raw.reserved, 0u);
    // Equality ignores the reserved word: it is 0 in copy and still 0xABCD in *span.
    EXPECT_TRUE(copy == *span);
}

// One calculation a op b. The test body takes any op other than '+' as subtraction.
struct Arith {
    Pair a, b;
    char op;
    Pair expected;
};
void PrintTo(const Arith& c, std::ostream* os) {
    *os << c.a.s << "s" << c.a.ns << c.op << c.b.s << "s" << c.b.ns;
}

class SpanArithmetic : public ::testing::TestWithParam<Arith> {};

TEST_P(SpanArithmetic, CarriesAndBorrowsOneSecond) {
    const auto& c = GetParam();
    const CKytTimeSpan a(c.a.s, c.a.ns), b(c.b.s, c.b.ns);
    expectSpan(c.op == '+' ? a + b : a - b, c.expected);
    // The compound operators have to give the same pair as the binary ones.
    CKytTimeSpan inPlace = a;
    if (c.op == '+')
        inPlace += b;
    else
        inPlace -= b;
    expectSpan(inPlace, c.expected);
}

// In 3.2 - 1.7 the nanoseconds fall short, so a second is borrowed: 1'200'000'000 - 700'000'000 =
// 500'000'000 and 3 - 1 - 1 = 1. In -1.5 + 1.5 the two halves make a full second, which carries -1
// up to 0. The last row wraps from INT64_MAX to INT64_MIN instead of saturating.
INSTANTIATE_TEST_SUITE_P(Cases, SpanArithmetic,
                         ::testing::Values(Arith{{3, 200'000'000}, {1, 700'000'000}, '-', {1, 500'000'000}},
                                           Arith{{0, 0}, {0, 1}, '-', {-1, 999'999'999}},
                                           Arith{{1, 600'000'000}, {2, 700'000'000}, '+', {4, 300'000'000}},
                                           Arith{{-2, 500'000'000}, {1, 500'000'000}, '+', {0, 0}},
                                           Arith{{INT64_MAX, 0}, {1, 0}, '+', {INT64_MIN, 0}}));

TEST(SpanCompare, FloorBasedPairsCompareSecondsFirst) {
    // These are -1.5 s and -1 s. Because nanoseconds only ever add to the seconds, comparing
    // seconds first also orders negative values.
    const CKytTimeSpan a(int64_t(-2), 500'000'000), b(int64_t(-1), 0);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(b >= a);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(CKytTimeSpan(-1.5) == a);
}

TEST(SpanTests, ZeroAndTenths) {
    EXPECT_TRUE(SpanZero.IsZero());
    EXPECT_TRUE(SpanTenthSecond.IsNotZero());
    EXPECT_TRUE(SpanOneSecond.IsEqualIntegerNumSec());
    // The tenths test accepts 0.1 s but not 0.2 s or zero.
    EXPECT_TRUE(SpanTenthSecond.IsEqualIntegerNumTenthsSec());
    EXPECT_FALSE(CKytTimeSpan(int64_t(0), 200'000'000).IsEqualIntegerNumTenthsSec());
    EXPECT_FALSE(SpanZero.IsEqualIntegerNumTenthsSec());
}

TEST(SpanQuotients, DividesTheValueInSeconds) {
    const CKytTimeSpan day(int64_t(86'400), 0);
    EXPECT_DOUBLE_EQ(day.GetDays(), 1.0);
    EXPECT_DOUBLE_EQ(day.GetHours(), 24.0);
    EXPECT_DOUBLE_EQ(day.GetMinutes(), 1440.0);
    // A month counts as 30 days, 2'592'000 seconds, and a year as 365.25 days, 31'557'600 seconds.
    EXPECT_DOUBLE_EQ(CKytTimeSpan(int64_t(2'592'000), 0).GetMonths(), 1.0);
    EXPECT_DOUBLE_EQ(CKytTimeSpan(int64_t(31'557'600), 0).GetYears(), 1.0);
}

struct AbsCase {
    Pair in, expected;
};
void PrintTo(const AbsCase& c, std::ostream* os) {
    *os << c.in.s << "s" << c.in.ns;
}

class SpanAbs : public ::testing::TestWithParam<AbsCase> {};

TEST_P(SpanAbs, IsExactIntegerNegation) {
    CKytTimeSpan v(GetParam().in.s, GetParam().in.ns);
    v.Abs();
    expectSpan(v, GetParam().expected);
}

// A negative value with nanoseconds turns into {-s - 1, 1'000'000'000 - ns}: {-1, 700'000'000} is
// -0.3 s and gives {0, 300'000'000}. The row near 10^12 seconds needs integer arithmetic, as a
// double of that size can't resolve one nanosecond. INT64_MIN has no positive counterpart and
// gives INT64_MAX.
INSTANTIATE_TEST_SUITE_P(Cases, SpanAbs,
                         ::testing::Values(AbsCase{{-2, 500'000'000}, {1, 500'000'000}},
                                           AbsCase{{-1, 700'000'000}, {0, 300'000'000}},
                                           AbsCase{{-3, 0}, {3, 0}}, AbsCase{{4, 1}, {4, 1}},
                                           AbsCase{{-1'000'000'000'000, 1}, {999'999'999'999, 999'999'999}},
                                           AbsCase{{INT64_MIN, 0}, {INT64_MAX, 0}}));

struct RoundCase {
    const char* name;
    // The rounding method this row calls, so one test body serves them all.
    void (CKytTimeSpan::*round)();
    Pair in, expected;
};
void PrintTo(const RoundCase& c, std::ostream* os) {
    *os << c.name;
}

class SpanRounding : public ::testing::TestWithParam<RoundCase> {};

TEST_P(SpanRounding, WorksOnTheFloorBasedPair) {
    const auto& c = GetParam();
    CKytTimeSpan v(c.in.s, c.in.ns);
    (v.*c.round)();
    expectSpan(v, c.expected);
    // CKytTime shares the rules for non-negative values.
    if (c.in.s >= 0) {
        CKytTime t(uint64_t(c.in.s), c.in.ns);
        // Pairs each span method with its CKytTime namesake. A rounding method used in a
        // non-negative row needs an entry here, otherwise t stays unrounded.
        static const std::pair<void (CKytTimeSpan::*)(), void (CKytTime::*)()> twins[] = {
            {&CKytTimeSpan::RoundSeconds, &CKytTime::RoundSeconds},
            {&CKytTimeSpan::RoundSecondsUp, &CKytTime::RoundSecondsUp},
            {&CKytTimeSpan::RoundSecondsDown, &CKytTime::RoundSecondsDown},
            {&CKytTimeSpan::RoundTenthsSeconds, &CKytTime::RoundTenthsSeconds},
            {&CKytTimeSpan::RoundTenthsSecondsUp, &CKytTime::RoundTenthsSecondsUp},
            {&CKytTimeSpan::RoundTenthsSecondsDown, &CKytTime::RoundTenthsSecondsDown},
            {&CKytTimeSpan::RoundMilliSeconds, &CKytTime::RoundMilliSeconds},
            {&CKytTimeSpan::RoundMicroSeconds, &CKytTime::RoundMicroSeconds}};
        for (const auto& [spanRound, timeRound] : twins)
            if (spanRound == c.round) (t.*timeRound)();
        EXPECT_EQ(int64_t(t.GetSeconds()), c.expected.s);
        EXPECT_EQ(t.GetNanoseconds(), c.expected.ns);
    }
}

// Ties round toward the larger value, also below zero: {-2, 500'000'000} is -1.5 s and becomes -1
// s. Rounding up moves on for a single excess nanosecond, and a part that reaches a full second
// carries, as 999.6 ms does. The names become test names, so they must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpanRounding,
    ::testing::Values(
        RoundCase{"TenthsUpAt95", &CKytTimeSpan::RoundTenthsSeconds, {0, 950'000'000}, {1, 0}},
        RoundCase{"TenthsDownAt94", &CKytTimeSpan::RoundTenthsSeconds, {0, 940'000'000}, {0, 900'000'000}},
        RoundCase{"TenthsExact", &CKytTimeSpan::RoundTenthsSeconds, {0, 900'000'000}, {0, 900'000'000}},
        RoundCase{"TenthsUpAlways", &CKytTimeSpan::RoundTenthsSecondsUp, {0, 100'000'001}, {0, 200'000'000}},
        RoundCase{"TenthsUpCarry", &CKytTimeSpan::RoundTenthsSecondsUp, {2, 900'000'001}, {3, 0}},
        RoundCase{"TenthsDown", &CKytTimeSpan::RoundTenthsSecondsDown, {2, 999'999'999}, {2, 900'000'000}},
        RoundCase{"MilliCarry", &CKytTimeSpan::RoundMilliSeconds, {0, 999'600'000}, {1, 0}},
        RoundCase{"MilliHalfUp", &CKytTimeSpan::RoundMilliSeconds, {0, 1'500'000}, {0, 2'000'000}},
        RoundCase{"MicroCarry", &CKytTimeSpan::RoundMicroSeconds, {0, 999'999'500}, {1, 0}},
        RoundCase{"MicroDown", &CKytTimeSpan::RoundMicroSeconds, {0, 1'499}, {0, 1'000}},
        RoundCase{"SecondsTieUpNegative", &CKytTimeSpan::RoundSeconds, {-2, 500'000'000}, {-1, 0}},
        RoundCase{"SecondsDownBelowHalf", &CKytTimeSpan::RoundSeconds, {5, 499'999'999}, {5, 0}},
        RoundCase{"SecondsUp", &CKytTimeSpan::RoundSecondsUp, {-2, 1}, {-1, 0}},
        RoundCase{"SecondsUpExact", &CKytTimeSpan::RoundSecondsUp, {7, 0}, {7, 0}},
        RoundCase{"SecondsDown", &CKytTimeSpan::RoundSecondsDown, {-2, 999'999'999}, {-2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
