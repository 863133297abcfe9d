// The conversion record: destinations of the eight transform types, automatic
// prefixes, the realisation exports and the joined result text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "pallix.h"

namespace {

std::u16string local(const STRUCT_UNIT_INFO& i) {
    return std::u16string(i.nameLocal);
}
std::u16string international(const STRUCT_UNIT_INFO& i) {
    return std::u16string(i.nameInternational);
}

// Each test gets a fresh fixture with a cleared record. The record carries state from one value()
// call to the next, so the order of calls within a test matters.
class Convert : public ::testing::Test {
protected:
    Convert() { std::memset(&c, 0, sizeof c); }
    // Leaves the switch flag and the scale of the latest call in the fixture, where the tests read
    // them right after the returned value.
    float value(float x) {
        EXPECT_EQ(kvTransformValue(x, &y, &switched, &scale, &c), kvOk);
        return y;
    }
    STRUCT_UNIT_CONVERT c;
    float y = 0;
    // Starts at a value that is neither 0 nor 1, so a call that fails to write the flag is
    // noticed.
    uint8_t switched = 9;
    double scale = 0;
};

TEST_F(Convert, SourceWithAutomaticPrefixes) {
    // The destination starts as the source itself, hence k 1 and b 0. V admits no c or d, so the
    // neighbours of milli are the bare unit and micro, each three powers away.
    ASSERT_EQ(kvInitTransformUnits(kvUnitSourceAuto, u"мВ", nullptr, &c), kvOk);
    EXPECT_EQ(local(c.destination), u"мВ");
    EXPECT_EQ(c.destination.power, -3);
    EXPECT_DOUBLE_EQ(c.k, 1);
    EXPECT_DOUBLE_EQ(c.b, 0);
    EXPECT_EQ(c.destination.flags, kvUnitPrefixes | kvUnitHasLarger | kvUnitHasSmaller | kvUnitAuto);
    EXPECT_EQ(c.thresholdUpper, 300);
    EXPECT_EQ(c.powerLarger, 0);
    EXPECT_EQ(c.thresholdLower, 0.2);
    EXPECT_EQ(c.powerSmaller, -6);
    EXPECT_EQ(c.prefixStep, 1);
}

// One conversion with its expected outcome. For a refused conversion the local name, k and b
// describe the state the record is left in.
struct DestinationCase {
    TypeTransformUnit type;
    const char16_t* source;
    const char16_t* destination;
    int32_t status;
    const char16_t* local;
    double k;
    double b;
};

// GoogleTest prints a parameter through this operator when a case fails.
std::ostream& operator<<(std::ostream& os, const DestinationCase& d) {
    return os << d.type << "_" << d.status;
}

class ConvertDestination : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(ConvertDestination, KAndB) {
    const DestinationCase& d = GetParam();
    STRUCT_UNIT_CONVERT c;
    std::memset(&c, 0, sizeof c);
    EXPECT_EQ(kvInitTransformUnits(d.type, d.source, d.destination, &c), d.status);
    EXPECT_EQ(local(c.destination), d.local);
    // The tolerance for k is relative, as the expected values go down to 1e-6; b is compared
    // absolutely because it is often 0.
    EXPECT_NEAR(c.k, d.k, 1e-12 * std::fabs(d.k));
    EXPECT_NEAR(c.b, d.b, 1e-9);
    // The odd transform types are the automatic ones. The flag is expected even when the
    // destination was refused.
    EXPECT_EQ((c.destination.flags & kvUnitAuto) != 0, (d.type & 1) != 0);
}

// The factor is the source factor divided by the destination factor: "мВ" to "кВ" gives 0.001 /
// 1000. The offset is the difference of the offsets divided by the destination factor: for °C to
// °F, (273.15 - 255.3722) / 0.5556 = 32. Refused destinations keep the source unit with k 1 and b
// 0, and an unknown source keeps its own text as the name.
INSTANTIATE_TEST_SUITE_P(
    Types, ConvertDestination,
    ::testing::Values(DestinationCase{kvUnitSi, u"мм", nullptr, 0, u"м", 0.001, 0},
                      DestinationCase{kvUnitDefault, u"K", nullptr, 0, u"°С", 1, -273.15},
                      DestinationCase{kvUnitNamed, u"°C", u"°F", 0, u"°Ф", 1.8, 32},
                      DestinationCase{kvUnitNamed, u"м", u"кг", kvErrorArgument, u"м", 1, 0},
                      DestinationCase{kvUnitNamed, u"м", nullptr, kvErrorNull, u"м", 1, 0},
                      DestinationCase{kvUnitNamedAuto, u"м", nullptr, kvErrorNull, u"м", 1, 0},
                      DestinationCase{kvUnitNamedAuto, u"мВ", u"кВ", 0, u"кВ", 0.000001, 0},
                      DestinationCase{kvUnitNamed, u"ks", u"min", 0, u"мин", 1000.0 / 60, 0},
                      DestinationCase{kvUnitNamed, u"K", u"k°C", kvErrorArgument, u"К", 1, 0},
                      DestinationCase{kvUnitDefaultAuto, u"Pa", nullptr, 0, u"атм", 1 / 98066.5, 0},
                      DestinationCase{kvUnitSource, u"furlong", nullptr, kvErrorArgument, u"furlong", 1, 0}));

TEST_F(Convert, NamedDestinationWithPrefix) {
    ASSERT_EQ(kvInitTransformUnits(kvUnitNamedAuto, u"мВ", u"кВ", &c), kvOk);
    EXPECT_EQ(c.destination.power, 3);
    // The destination's factor leads to the SI unit, not to the source, so it is 1000 here while k
    // is 1e-6.
    EXPECT_DOUBLE_EQ(c.destination.factor, 1000);
    EXPECT_EQ(international(c.destination), u"kV");
}

TEST_F(Convert, SwitchAt450MillivoltsAndLaterValuesInVolts) {
    ASSERT_EQ(kvInitTransformUnits(kvUnitSourceAuto, u"мВ", nullptr, &c), kvOk);
    EXPECT_FLOAT_EQ(value(250), 250);
    EXPECT_EQ(switched, 0);
    // 450 reaches the upper threshold of 300, so this very value already comes out in volts.
    EXPECT_FLOAT_EQ(value(450), 0.45f);
    EXPECT_EQ(switched, 1);
    // The scale is the factor of this one switch, and prefixStep is the ratio of the new prefix to
    // the old: 10^0 / 10^-3 = 1000.
    EXPECT_DOUBLE_EQ(scale, 0.001);
    EXPECT_DOUBLE_EQ(c.prefixStep, 1000);
    EXPECT_EQ(local(c.destination), u"В");
    EXPECT_EQ(international(c.destination), u"V");
    EXPECT_TRUE(c.destination.flags & kvUnitSwitched);
    // The destination moved into volts: later millivolt inputs come out in volts.
    EXPECT_FLOAT_EQ(value(900), 0.9f);
    EXPECT_EQ(switched, 0);
    EXPECT_DOUBLE_EQ(c.k, 0.001);
    EXPECT_EQ(c.thresholdUpper, 300); // next: kV
    EXPECT_EQ(c.powerLarger, 3);
    EXPECT_EQ(c.thresholdLower, 0.2);
    EXPECT_EQ(c.powerSmaller, -3);
}

TEST_F(Convert, NegativeValuesSwitchByMagnitude) {
    ASSERT_EQ(kvInitTransformUnits(kvUnitSourceAuto, u"мВ", nullptr, &c), kvOk);
    EXPECT_FLOAT_EQ(value(-250), -250);
    EXPECT_EQ(switched, 0);
    // The sign survives the switch; only the comparison with the threshold uses the magnitude.
    EXPECT_FLOAT_EQ(value(-450), -0.45f);
    EXPECT_EQ(switched, 1);
    EXPECT_EQ(local(c.destination), u"В");
}

TEST_F(Convert, SmallValuesSwitchDown) {
    ASSERT_EQ(kvInitTransformUnits(kvUnitSourceAuto, u"cm", nullptr, &c), kvOk);
    // Neighbours one power away have closer thresholds, 7 and 0.6, than those three powers away,
    // 300 and 0.2.
    EXPECT_EQ(c.thresholdUpper, 7);   // dm
    EXPECT_EQ(c.thresholdLower, 0.6); // mm
    // 0.5 cm is below 0.6 and becomes 5 mm, so the scale of a downward switch is above one.
    EXPECT_FLOAT_EQ(value(0.5f), 5);
    EXPECT_EQ(local(c.destination), u"мм");
    EXPECT_DOUBLE_EQ(scale, 10);
}

// The power and threshold of a side count only if its flag is true; the test skips them otherwise.
struct RangeCase {
    const char* name;
    const char16_t* source;
    bool larger;
    int powerLarger;
    double upper;
    bool smaller;
    int powerSmaller;
    double lower;
};

std::ostream& operator<<(std::ostream& os, const RangeCase& r) {
    return os << r.name;
}

class AutoRange : public ::testing::TestWithParam<RangeCase> {};

// The neighbours are the admitted prefixes (and the bare unit) next in power;
// the thresholds follow the distance to them.
TEST_P(AutoRange, NeighboursAndThresholds) {
    const RangeCase& r = GetParam();
    STRUCT_UNIT_CONVERT c;
    std::memset(&c, 0, sizeof c);
    ASSERT_EQ(kvInitTransformUnits(kvUnitSourceAuto, r.source, nullptr, &c), kvOk);
    EXPECT_TRUE(c.destination.flags & kvUnitPrefixes);
    EXPECT_EQ((c.destination.flags & kvUnitHasLarger) != 0, r.larger);
    EXPECT_EQ((c.destination.flags & kvUnitHasSmaller) != 0, r.smaller);
    if (r.larger) {
        EXPECT_EQ(c.powerLarger, r.powerLarger);
        EXPECT_EQ(c.thresholdUpper, r.upper);
    }
    if (r.smaller) {
        EXPECT_EQ(c.powerSmaller, r.powerSmaller);
        EXPECT_EQ(c.thresholdLower, r.lower);
    }
}

// The missing neighbours come from the ends of the prefix list and from the unit masks. Seconds
// admit nothing above one, so "ks" has no larger neighbour and goes straight down to the bare
// unit. N stops at M. Metres admit c and d but not da or h, so "dm" has neighbours one power away
// while "km" goes down to the bare unit.
INSTANTIATE_TEST_SUITE_P(Units, AutoRange,
                         ::testing::Values(RangeCase{"teravolt", u"TV", false, 0, 0, true, 9, 0.2},
                                           RangeCase{"picovolt", u"pV", true, -9, 300, false, 0, 0},
                                           RangeCase{"volt", u"V", true, 3, 300, true, -3, 0.2},
                                           RangeCase{"millimetre", u"мм", true, -2, 7, true, -6, 0.2},
                                           RangeCase{"decimetre", u"dm", true, 0, 7, true, -2, 0.6},
                                           RangeCase{"kilometre", u"km", true, 6, 300, true, 0, 0.2},
                                           RangeCase{"kilosecond", u"ks", false, 0, 0, true, 0, 0.2},
                                           RangeCase{"meganewton", u"МН", false, 0, 0, true, 3, 0.2}));

TEST_F(Convert, UpperThresholdIsReachedAtItsValue) {
    ASSERT_EQ(kvInitTransformUnits(kvUnitSourceAuto, u"мВ", nullptr, &c), kvOk);
    // Just below the threshold the value stays in millivolts; at exactly 300 it switches, so the
    // comparison includes the limit.
    EXPECT_FLOAT_EQ(value(299.99f), 299.99f);
    EXPECT_EQ(switched, 0);
    EXPECT_FLOAT_EQ(value(300), 0.3f);
    EXPECT_EQ(switched, 1);
}

TEST_F(Convert, RecordWithoutAUnitOfTheTablesIsRefused) {
    // The record is the caller's: indices past the tables give -2, not a read past them.
    std::memset(&c, 0xFF, sizeof c);
    const STRUCT_UNIT_CONVERT before = c;
    EXPECT_EQ(kvChangeUnit(kvUnitSi, nullptr, &c), kvErrorArgument);
    // The refusal must come before the first write, so the whole record is compared byte by byte.
    EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
    ASSERT_EQ(kvInitTransformUnits(kvUnitSourceAuto, u"мВ", nullptr, &c), kvOk);
    // The table has 29 units, numbered 0 to 28, which makes 29 the first index past its end.
    c.destination.unit = 29;
    EXPECT_EQ(kvTransformValue(450, &y, &switched, &scale, &c), kvErrorArgument);
    // On refusal the input is passed through unconverted, and the flag is set to 0 rather than
    // left alone.
    EXPECT_FLOAT_EQ(y, 450);
    EXPECT_EQ(switched, 0);
    EXPECT_EQ(local(c.destination), u"мВ");
}

TEST_F(Convert, UnitWithoutPrefixesNeverSwitches) {
    ASSERT_EQ(kvInitTransformUnits(kvUnitSourceAuto, u"атм", nullptr, &c), kvOk);
    EXPECT_EQ(c.destination.flags, kvUnitAuto);
    // The values lie far outside the thresholds used for other units, so a switch would show if
    // the unit had any neighbour.
    for (float x : {0.0f, 1e-9f, 1e9f, -1e9f}) {
        value(x);
        EXPECT_EQ(switched, 0);
    }
    EXPECT_EQ(local(c.destination), u"атм");
}

TEST_F(Convert, ChangeUnitAndNulls) {
    ASSERT_EQ(kvInitTransformUnits(kvUnitSource, u"мм", nullptr, &c), kvOk);
    ASSERT_EQ(kvChangeUnit(kvUnitNamed, u"km", &c), kvOk);
    // Changing the destination keeps the source, so k is again counted from millimetres: 0.001 /
    // 1000.
    EXPECT_DOUBLE_EQ(c.k, 1e-6);
    EXPECT_EQ(kvChangeUnit(kvUnitNamed, u"km", nullptr), kvErrorNull);
    EXPECT_EQ(kvInitTransformUnits(kvUnitSource, nullptr, nullptr, &c), kvErrorNull);
    EXPECT_EQ(kvTransformValue(1, nullptr, &switched, &scale, &c), kvErrorNull);
}

// A channel in millivolts that the realisation accepts: resolution and reference are both
// positive. Tests spoil single fields of it to provoke a refusal.
_CHANNEL_STRUCT channel() {
    _CHANNEL_STRUCT ch;
    std::memset(&ch, 0, sizeof ch);
    ch.size = sizeof ch;
    // Two characters of two bytes each; the terminator is there because the structure was cleared.
    std::memcpy(ch.unit, u"мВ", 4);
    ch.max = 1000;
    ch.min = -1000;
    ch.resolution = 0.1;
    ch.reference = 1;
    ch.sensitivity = 2;
    ch.frequency = 100;
    return ch;
}

TEST_F(Convert, RealizationMovesTheChannel) {
    ASSERT_EQ(kvInitTransformUnits(kvUnitSi, u"мВ", nullptr, &c), kvOk);
    _CHANNEL_STRUCT ch = channel();
    STRUCT_VIEW_RESALT view;
    std::memset(&view, 0, sizeof view);
    ASSERT_EQ(kvRealizationUnit(&c, &ch, &view), kvOk);
    // With k 0.001 the range and the resolution are multiplied by k, while the sensitivity, a
    // value per unit, is divided by it: 2 / 0.001 = 2000.
    EXPECT_DOUBLE_EQ(ch.max, 1);
    EXPECT_DOUBLE_EQ(ch.resolution, 0.0001);
    EXPECT_DOUBLE_EQ(ch.sensitivity, 2000);
    EXPECT_EQ(std::u16string(ch.unit), u"В");
    EXPECT_TRUE(view.flags & kvViewValid);

    STRUCT_UNIT_CONVERT zero = c;
    // A k of 0 would leave the sensitivity without a value; the call has to refuse it before
    // touching the channel or the display.
    zero.k = 0;
    const _CHANNEL_STRUCT before = ch;
    const STRUCT_VIEW_RESALT viewBefore = view;
    EXPECT_EQ(kvRealizationUnit(&zero, &ch, &view), kvErrorArgument);
    EXPECT_EQ(std::memcmp(&ch, &before, sizeof ch), 0);
    EXPECT_EQ(std::memcmp(&view, &viewBefore, sizeof view), 0);
}

TEST_F(Convert, RefusedChannelKeepsItsUnitAndDisplay) {
    // A channel the transform refuses stays as it was, unit text included.
    ASSERT_EQ(kvInitTransformUnits(kvUnitSi, u"мВ", nullptr, &c), kvOk);
    struct Bad {
        double reference, resolution;
        int32_t status;
    };
    for (Bad bad : {Bad{1, 0, kvErrorZero}, Bad{-1, 0.1, kvErrorNegative}}) {
        _CHANNEL_STRUCT ch = channel();
        ch.reference = bad.reference;
        ch.resolution = bad.resolution;
        STRUCT_VIEW_RESALT view;
        // A non-zero fill makes any write visible, even one that only clears a field.
        std::memset(&view, 0x11, sizeof view);
        const _CHANNEL_STRUCT before = ch;
        const STRUCT_VIEW_RESALT viewBefore = view;
        EXPECT_EQ(kvRealizationUnit(&c, &ch, &view), bad.status);
        EXPECT_EQ(std::memcmp(&ch, &before, sizeof ch), 0);
        EXPECT_EQ(std::memcmp(&view, &viewBefore, sizeof view), 0);
        // A step of 0 would already be refused with kvErrorArgument; setting one lets the call get
        // as far as the channel checks.
        c.prefixStep = 1000;
        EXPECT_EQ(kvRealizationPreUnit(&c, &ch, &view), bad.status);
        EXPECT_EQ(std::memcmp(&ch, &before, sizeof ch), 0);
        EXPECT_EQ(std::memcmp(&view, &viewBefore, sizeof view), 0);
    }
}

TEST_F(Convert, PreRealizationNeedsAStep) {
    // On a cleared record, types 2 to 5 leave the prefix step 0 until a switch.
    ASSERT_EQ(kvInitTransformUnits(kvUnitSiAuto, u"мВ", nullptr, &c), kvOk);
    EXPECT_EQ(c.prefixStep, 0);
    _CHANNEL_STRUCT ch = channel();
    STRUCT_VIEW_RESALT view;
    std::memset(&view, 0, sizeof view);
    EXPECT_EQ(kvRealizationPreUnit(&c, &ch, &view), kvErrorArgument);
    value(450000); // 450 V: to kV
    ASSERT_EQ(switched, 1);
    ASSERT_EQ(kvRealizationPreUnit(&c, &ch, &view), kvOk);
    // Only the latest step is applied: 1000 / 1000 = 1. The full k from millivolts to kilovolts
    // would give 0.001. The call is therefore meant for a channel that already follows the earlier
    // destination.
    EXPECT_DOUBLE_EQ(ch.max, 1);
    EXPECT_EQ(std::u16string(ch.unit), u"кВ");
    EXPECT_EQ(view.column, 4);
}

// Prepares just the two inputs of the joined text, the formatted number and the local unit name.
// The rest of both records stays zero.
class CopyString : public ::testing::Test {
protected:
    CopyString() {
        std::memset(&c, 0, sizeof c);
        std::memset(&view, 0, sizeof view);
        // Twelve bytes are the six characters without a terminator, which the cleared field
        // supplies.
        std::memcpy(view.text, u" 5.235", 12);
    }
    void unit(const char16_t* u) {
        // Clearing first removes the rest of a longer earlier name and provides the terminator
        // that the copy below omits.
        std::memset(c.destination.nameLocal, 0, sizeof c.destination.nameLocal);
        std::memcpy(c.destination.nameLocal, u, std::char_traits<char16_t>::length(u) * 2);
    }
    STRUCT_UNIT_CONVERT c;
    STRUCT_VIEW_RESALT view;
    char16_t buffer[40];
};

TEST_F(CopyString, SpaceRules) {
    unit(u"°");
    ASSERT_EQ(kvCopyStringResult(buffer, 40, &c, &view), kvOk);
    EXPECT_EQ(std::u16string(buffer), u" 5.235°");
    unit(u"\u2032");
    ASSERT_EQ(kvCopyStringResult(buffer, 40, &c, &view), kvOk);
    EXPECT_EQ(std::u16string(buffer), u" 5.235\u2032");
    unit(u"\u2033");
    // Eight is the exact fit: six characters of the number, the sign and the terminator.
    ASSERT_EQ(kvCopyStringResult(buffer, 8, &c, &view), kvOk);
    EXPECT_EQ(std::u16string(buffer), u" 5.235\u2033");
    unit(u"°С"); // only the sign alone goes without a space
    ASSERT_EQ(kvCopyStringResult(buffer, 40, &c, &view), kvOk);
    EXPECT_EQ(std::u16string(buffer), u" 5.235 °С");
    unit(u"мВ");
    // Here the space counts as well: 6 + 1 + 2 + 1 = 10.
    ASSERT_EQ(kvCopyStringResult(buffer, 10, &c, &view), kvOk);
    EXPECT_EQ(std::u16string(buffer), u" 5.235 мВ");
    // The marker shows that a buffer too small is emptied and does not keep its old text.
    buffer[0] = u'x';
    EXPECT_EQ(kvCopyStringResult(buffer, 8, &c, &view), kvErrorSmall);
    EXPECT_EQ(buffer[0], 0);
    unit(u"");
    ASSERT_EQ(kvCopyStringResult(buffer, 40, &c, &view), kvOk);
    // An empty unit name still gets the space, so the result ends in one.
    EXPECT_EQ(std::u16string(buffer), u" 5.235 ");
    EXPECT_EQ(kvCopyStringResult(nullptr, 40, &c, &view), kvErrorNull);
    EXPECT_EQ(kvCopyStringResult(buffer, 40, &c, nullptr), kvErrorNull);
}

} // namespace
