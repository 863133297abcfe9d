// Descriptions of derived channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "pallix.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Builds the source record for these tests. The unit is copied without a length check, so it must
// leave at least one zero behind it in the field; the longest used here has 197 characters.
_CHANNEL_STRUCT source(const char16_t* unit, double f, double max, double min, double res, double ref = 1) {
    _CHANNEL_STRUCT c;
    std::memset(&c, 0x5A, sizeof c); // opaque bytes must travel unchanged
    c.size = sizeof c;
    // The two texts are cleared after the 0x5A fill, otherwise they would have no terminator
    // behind the copied characters.
    std::memset(c.name, 0, sizeof c.name);
    std::memset(c.unit, 0, sizeof c.unit);
    std::u16string n = u"source";
    std::memcpy(c.name, n.data(), n.size() * 2);
    std::u16string u = unit;
    std::memcpy(c.unit, u.data(), u.size() * 2);
    c.frequency = f;
    c.sensitivity = 0.1;
    c.reference = ref;
    c.level = 2;
    c.max = max;
    c.min = min;
    c.resolution = res;
    return c;
}

std::u16string unitOf(const _CHANNEL_STRUCT& c) {
    return std::u16string(c.unit);
}

// The limits are divided by different angular frequencies. max uses the lowest, 2π · 1000 / 500000
// = 0.012566, which gives 795.77. min and the resolution use half the sampling rate, π · 1000 =
// 3141.6, which gives -0.0031831 and 3.1831e-7. The range is therefore not symmetric although the
// source is.
TEST(Transform, IntegralKeepsTheExpectedRangeFactors) {
    const _CHANNEL_STRUCT in = source(u"м/с²", 1000, 10, -10, 0.001);
    _CHANNEL_STRUCT out;
    ASSERT_EQ(kvTransformChannel(kvChannelIntegral, 1, 0, 1, nullptr, nullptr, &out, &in), kvOk);
    EXPECT_NEAR(out.max, 10 / (2 * kPi * 1000 / 500000), 1e-9);
    EXPECT_NEAR(out.max, 795.77, 0.01);
    EXPECT_NEAR(out.min, -0.0031831, 1e-7);
    EXPECT_NEAR(out.resolution, 3.1831e-7, 1e-11);
    // The seconds are only appended to the text; the unit is not simplified to м/с as
    // kvGetUnitDstForInt1 would do before scaling.
    EXPECT_EQ(unitOf(out), u"м/с²•с");
    EXPECT_EQ(std::u16string(out.name), u"source");
    EXPECT_EQ(std::memcmp(out.reserved1, in.reserved1, sizeof in.reserved1), 0);
    EXPECT_EQ(std::memcmp(out.reserved2, in.reserved2, sizeof in.reserved2), 0);
}

// The mirror image of the integral: max is multiplied by π · 1000 and min by 2π · 1000 / 500000,
// so 10 becomes about 31416 and -10 about -0.126.
TEST(Transform, DerivativeAndName) {
    const _CHANNEL_STRUCT in = source(u"м/с²", 1000, 10, -10, 0.001);
    _CHANNEL_STRUCT out;
    ASSERT_EQ(kvTransformChannel(kvChannelDerivative, 1, 0, 1, u"jerk", nullptr, &out, &in), kvOk);
    EXPECT_DOUBLE_EQ(out.max, 10 * kPi * 1000);
    EXPECT_DOUBLE_EQ(out.min, -10 * 2 * kPi * 1000 / 500000);
    EXPECT_EQ(unitOf(out), u"м/с²/с");
    EXPECT_EQ(std::u16string(out.name), u"jerk");
}

TEST(Transform, DecibelSourceIsLeftAloneExceptBySpectralDensity) {
    for (const char16_t* db : {u"дБ", u"dB"}) {
        const _CHANNEL_STRUCT in = source(db, 1000, 10, -10, 0.001);
        // For these five types a decibel source comes back with status kvOk and nothing but the
        // name changed. The plain amplitude density further down is not in the list and does
        // extend the unit.
        for (TypeTransformChannel t : {kvChannelDerivative, kvChannelIntegral, kvChannelDecibel,
                                       kvChannelAmplitudeDensityDb, kvChannelPowerDensityDb}) {
            _CHANNEL_STRUCT out;
            ASSERT_EQ(kvTransformChannel(t, 1, 4, 1, u"renamed", nullptr, &out, &in), kvOk) << t;
            _CHANNEL_STRUCT expected = in;
            // The whole field is cleared because the comparison is bytewise and covers what lies
            // behind the text. The 14 below is 7 characters of 2 bytes.
            std::memset(expected.name, 0, sizeof expected.name);
            std::memcpy(expected.name, u"renamed", 14);
            EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0) << t;
        }
        _CHANNEL_STRUCT out;
        ASSERT_EQ(kvTransformChannel(kvChannelAmplitudeDensity, 1, 4, 1, nullptr, nullptr, &out, &in), kvOk);
        EXPECT_EQ(unitOf(out), std::u16string(db) + u"/Гц^0.5");
    }
}

// max is 20 · log10(20) = 26.02, taken from the larger magnitude, here that of min. min is the
// level of the resolution, 20 · log10(0.01) = -40. The resolution becomes 0.1 and the frequency
// falls from 1000 to 1.
TEST(Transform, Decibel) {
    const _CHANNEL_STRUCT in = source(u"В", 1000, 10, -20, 0.01);
    _CHANNEL_STRUCT out;
    ASSERT_EQ(kvTransformChannel(kvChannelDecibel, 1, 0, 1, nullptr, nullptr, &out, &in), kvOk);
    EXPECT_NEAR(out.max, 26.0206, 1e-4);
    EXPECT_DOUBLE_EQ(out.min, -40);
    EXPECT_DOUBLE_EQ(out.resolution, 0.1);
    EXPECT_DOUBLE_EQ(out.reference, 1);
    EXPECT_DOUBLE_EQ(out.frequency, 1);
    EXPECT_EQ(unitOf(out), u"дБ");
}

// With a = 1, b = 4 and F = 100 the factor r is 0.5. max is 2 · 0.5 · 2 = 2 and the resolution
// 0.01² / sqrt(1 · 4 · 100) = 5e-6. The reference is r times the source's, 0.5. The old unit goes
// into brackets so that the square covers all of it.
TEST(Transform, PowerSpectralDensity) {
    const _CHANNEL_STRUCT in = source(u"В", 100, 2, -1, 0.01);
    _CHANNEL_STRUCT out;
    ASSERT_EQ(kvTransformChannel(kvChannelPowerDensity, 1, 4, 1, nullptr, nullptr, &out, &in), kvOk);
    EXPECT_DOUBLE_EQ(out.max, 2);
    EXPECT_DOUBLE_EQ(out.min, 0);
    EXPECT_DOUBLE_EQ(out.resolution, 0.000005);
    EXPECT_DOUBLE_EQ(out.reference, 0.5);
    EXPECT_DOUBLE_EQ(in.reference, 1);
    EXPECT_EQ(unitOf(out), u"(В)^2/Гц");
}

// The spectral densities on one source (F 100, max 2, min -1, res 0.01, R 2)
// with a = 1 and the bandwidth b = 4, so r = 1 / sqrt(b) = 0.5.
TEST(Transform, SpectralDensities) {
    struct Row {
        TypeTransformChannel type;
        double max, min, res, reference, frequency;
        const char16_t* unit;
    };
    // In the decibel rows min is the level of the smallest step: 0.0005 is 0.01 / 20, the
    // resolution of the first row, and 5e-6 is the squared one. The reported resolution is 0.01
    // for both.
    const Row rows[] = {
        {kvChannelAmplitudeDensity, 1, 0, 0.0005, 1, 100, u"В/Гц^0.5"},
        // ref = r * R = 1: max from the larger of |r min| and |r max|.
        {kvChannelAmplitudeDensityDb, 20 * std::log10(1.0), 20 * std::log10(0.0005), 0.01, 1, 100, u"дБ"},
        // M = 2: max = M r M = 2, res = res² / sqrt(a b F) = 5e-6, R = r R = 1.
        {kvChannelPowerDensityDb, 10 * std::log10(2.0), 10 * std::log10(5e-6), 0.01, 1, 100, u"дБ"},
    };
    // The source reference is 2 here, so r · R comes out as 1 and would differ if the reference
    // were passed through unscaled.
    const _CHANNEL_STRUCT in = source(u"В", 100, 2, -1, 0.01, 2);
    for (const Row& r : rows) {
        _CHANNEL_STRUCT out;
        ASSERT_EQ(kvTransformChannel(r.type, 1, 4, 1, nullptr, nullptr, &out, &in), kvOk) << r.type;
        EXPECT_NEAR(out.max, r.max, 1e-12) << r.type;
        EXPECT_NEAR(out.min, r.min, 1e-12) << r.type;
        EXPECT_NEAR(out.resolution, r.res, 1e-15) << r.type;
        EXPECT_DOUBLE_EQ(out.reference, r.reference) << r.type;
        EXPECT_DOUBLE_EQ(out.frequency, r.frequency) << r.type;
        EXPECT_EQ(unitOf(out), r.unit) << r.type;
    }
}

// The output frequency is one value per averaging time, 1 / 0.5 = 2. The resolution is divided by
// 2 for the mean and by 2.83 for the RMS. The RMS limit is that of a sine with amplitude 2, about
// 1.414, and its lower limit is 0.
TEST(Transform, MeanAndRms) {
    const _CHANNEL_STRUCT in = source(u"В", 100, 2, -1, 0.01);
    _CHANNEL_STRUCT out;
    ASSERT_EQ(kvTransformChannel(kvChannelMean, 0.5, 0, 8, nullptr, nullptr, &out, &in), kvOk);
    EXPECT_DOUBLE_EQ(out.frequency, 2);
    EXPECT_DOUBLE_EQ(out.resolution, 0.01 / 2);
    ASSERT_EQ(kvTransformChannel(kvChannelRms, 0.5, 0, 8, nullptr, nullptr, &out, &in), kvOk);
    EXPECT_DOUBLE_EQ(out.max, 2 * 0.7071067811865476);
    EXPECT_DOUBLE_EQ(out.min, 0);
    EXPECT_DOUBLE_EQ(out.resolution, 0.01 / (2 * 1.4142135623730951));
}

// Linear applies 2x + 1 to the limits, the reference (1 to 3) and the level (2 to 5). The offset
// has no part in the resolution, which only doubles, and the sensitivity is divided by the factor,
// 0.1 to 0.05.
TEST(Transform, LinearAndScale) {
    _CHANNEL_STRUCT in = source(u"В", 100, 5, -5, 0.01);
    _CHANNEL_STRUCT out;
    ASSERT_EQ(kvTransformChannel(kvChannelLinear, 2, 1, 1, nullptr, u"мВ", &out, &in), kvOk);
    EXPECT_DOUBLE_EQ(out.max, 11);
    EXPECT_DOUBLE_EQ(out.min, -9);
    EXPECT_DOUBLE_EQ(out.reference, 3);
    EXPECT_DOUBLE_EQ(out.level, 5);
    EXPECT_DOUBLE_EQ(out.resolution, 0.02);
    EXPECT_DOUBLE_EQ(out.sensitivity, 0.05);
    EXPECT_EQ(unitOf(out), u"мВ");
    // Scale gets the same offset of 1 but ignores it: 5 gives 10, not 11. A null unit keeps the
    // source's text.
    ASSERT_EQ(kvTransformChannel(kvChannelScale, 2, 1, 1, nullptr, nullptr, &out, &in), kvOk);
    EXPECT_DOUBLE_EQ(out.max, 10);
    EXPECT_DOUBLE_EQ(out.reference, 2);
    EXPECT_EQ(unitOf(out), u"В");
}

// a and count are arguments of the call; reference and resolution go into the source record.
struct ErrorCase {
    TypeTransformChannel type;
    double a;
    uint64_t count;
    double reference;
    double resolution;
    int32_t status;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) {
    return os << c.type << "_" << c.status;
}

class TransformErrors : public ::testing::TestWithParam<ErrorCase> {};

// A refusal has to leave the new name unapplied: out becomes a bytewise copy of the source, and
// the in-place form leaves its record as it was.
TEST_P(TransformErrors, OutIsThePlainCopyAndInPlaceIsUnchanged) {
    const ErrorCase& c = GetParam();
    const _CHANNEL_STRUCT in = source(u"В", 100, 5, -5, c.resolution, c.reference);
    _CHANNEL_STRUCT out;
    // out starts as zeros, so equality below shows that the copy was really made despite the
    // error.
    std::memset(&out, 0, sizeof out);
    EXPECT_EQ(kvTransformChannel(c.type, c.a, 0, c.count, u"new", nullptr, &out, &in), c.status);
    EXPECT_EQ(std::memcmp(&out, &in, sizeof out), 0);
    _CHANNEL_STRUCT same = in;
    EXPECT_EQ(kvTransformChannel_I(c.type, c.a, 0, c.count, u"new", nullptr, &same), c.status);
    EXPECT_EQ(std::memcmp(&same, &in, sizeof in), 0);
}

// The refused inputs are a count of 0, a factor of 0, a type value of 12, then a negative and a
// zero value for the reference and the resolution.
INSTANTIATE_TEST_SUITE_P(Codes, TransformErrors,
                         ::testing::Values(ErrorCase{kvChannelLinear, 1, 0, 1, 0.01, kvErrorArgument},
                                           ErrorCase{kvChannelLinear, 0, 1, 1, 0.01, kvErrorArgument},
                                           ErrorCase{static_cast<TypeTransformChannel>(12), 1, 1, 1, 0.01,
                                                     kvErrorArgument},
                                           ErrorCase{kvChannelLinear, 1, 1, -1, 0.01, kvErrorNegative},
                                           ErrorCase{kvChannelLinear, 1, 1, 1, -0.01, kvErrorNegative},
                                           ErrorCase{kvChannelLinear, 1, 1, 0, 0.01, kvErrorZero},
                                           ErrorCase{kvChannelLinear, 1, 1, 1, 0, kvErrorZero}));

TEST(Transform, NullRecords) {
    _CHANNEL_STRUCT c = source(u"В", 100, 5, -5, 0.01);
    EXPECT_EQ(kvTransformChannel(kvChannelCopy, 1, 0, 1, nullptr, nullptr, nullptr, &c), kvErrorNull);
    EXPECT_EQ(kvTransformChannel(kvChannelCopy, 1, 0, 1, nullptr, nullptr, &c, nullptr), kvErrorNull);
    EXPECT_EQ(kvTransformChannel_I(kvChannelCopy, 1, 0, 1, nullptr, nullptr, nullptr), kvErrorNull);
}

// The text may fill 199 characters, and index 199 stays zero as terminator. 197 characters leave
// room for only two of the suffix /Гц^0.5, hence /Г.
TEST(Transform, GrownUnitIsCutAt199Characters) {
    std::u16string longUnit(197, u'x');
    _CHANNEL_STRUCT c = source(longUnit.c_str(), 100, 5, -5, 0.01);
    ASSERT_EQ(kvTransformChannel_I(kvChannelAmplitudeDensity, 1, 4, 1, nullptr, nullptr, &c), kvOk);
    EXPECT_EQ(unitOf(c), longUnit + u"/Г");
    EXPECT_EQ(c.unit[199], 0);
    // The unit is already full from the call before, so the added brackets and suffix must be cut
    // again. The name of 300 characters is cut to the same 199.
    ASSERT_EQ(
        kvTransformChannel_I(kvChannelPowerDensity, 1, 4, 1, std::u16string(300, u'n').c_str(), nullptr, &c),
        kvOk);
    EXPECT_EQ(unitOf(c).size(), 199u);
    EXPECT_EQ(std::u16string(c.name).size(), 199u);
    EXPECT_EQ(c.unit[199], 0);
}

} // namespace
