// Display texts of result values: digits from resolution and scatter, one
// step per value, alignment, the repeat bump and the fallbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "pallix.h"

namespace {

// Clears the whole record first, so the fields not set below are zero rather than stack contents.
_CHANNEL_STRUCT channel(double max, double min, double res) {
    _CHANNEL_STRUCT c;
    std::memset(&c, 0, sizeof c);
    c.size = sizeof c;
    c.max = max;
    c.min = min;
    c.resolution = res;
    c.reference = 1;
    return c;
}

std::u16string text(const STRUCT_VIEW_RESALT& v) {
    return std::u16string(v.text);
}

// Holds one channel and the view made from it. init has to come first in a test; after that each
// show feeds one value into the same view, so digits, repeat and reference carry over and the
// order of the calls matters.
class Display : public ::testing::Test {
protected:
    void init(double max, double min, double res, uint32_t count = 1, uint8_t binding = 0,
              uint8_t point = 0) {
        // The status is only stored, because some tests expect a refusal and go on using the view.
        ch = channel(max, min, res);
        status = kvInitParam(&ch, count, binding, point, &view);
    }
    std::u16string show(float x) {
        EXPECT_EQ(kvNewValue(x, &view), kvOk);
        return text(view);
    }
    _CHANNEL_STRUCT ch;
    STRUCT_VIEW_RESALT view;
    int32_t status = 0;
};

// The leading space in the text is the sign column. With 1 digit before the point and 3 after it
// for a resolution of 0.001, the value has 4 digits.
TEST_F(Display, ChannelOfTenWithResolutionOneThousandth) {
    init(10, -10, 0.001);
    ASSERT_EQ(status, kvOk);
    EXPECT_EQ(view.column, 3);
    EXPECT_FLOAT_EQ(view.resolution, 0.001f);
    EXPECT_EQ(view.flags, kvViewRestart | kvViewValid);
    EXPECT_FLOAT_EQ(view.weight, 0.5f);
    EXPECT_EQ(show(5.2347f), u" 5.235");
    EXPECT_EQ(view.digits, 4);
    EXPECT_EQ(view.leadPosition, 1);

    // With binding on, the point is moved to index 3, the value of column, which costs one more
    // space for a one-digit integer part.
    init(10, -10, 0.001, 1, 1);
    EXPECT_EQ(show(5.2347f), u"  5.235");
    // The resolution is divided by the square root of the count: 0.001 / 10 = 0.0001.
    init(10, -10, 0.001, 100);
    EXPECT_FLOAT_EQ(view.resolution, 0.0001f);
    init(10, -10, 0.001, 0); // no count: the resolution undivided
    EXPECT_FLOAT_EQ(view.resolution, 0.001f);
}

struct BadChannel {
    double max, min, res;
};

// The parameter comes in through WithParamInterface because Display already derives from
// testing::Test; TestWithParam would bring that base in a second time.
class DisplayNotDerivable : public Display, public ::testing::WithParamInterface<BadChannel> {};

// A refused channel still leaves a usable view: the restart flag is set without the valid flag,
// and values print with five significant digits and no sign column.
TEST_P(DisplayNotDerivable, FallsBackToFiveDigits) {
    init(GetParam().max, GetParam().min, GetParam().res);
    EXPECT_EQ(status, kvErrorArgument);
    EXPECT_EQ(view.flags, kvViewRestart);
    EXPECT_EQ(view.column, 0);
    EXPECT_EQ(show(3.14159265f), u"3.1416");
}

std::ostream& operator<<(std::ostream& os, const BadChannel& c) {
    return os << c.max << "_" << c.min << "_" << c.res;
}

// In turn: max below min, zero resolution, a resolution above the limit of 10, one so fine that 10
// / 1e-8 is 1e9, and a NaN limit.
INSTANTIATE_TEST_SUITE_P(Channels, DisplayNotDerivable,
                         ::testing::Values(BadChannel{-10, 10, 0.001}, BadChannel{10, -10, 0},
                                           BadChannel{10, -10, 11}, BadChannel{10, -10, 1e-8},
                                           BadChannel{std::nan(""), -10, 0.001}));

TEST_F(Display, BelowResolutionShowsZero) {
    init(10, -10, 0.001);
    EXPECT_EQ(show(0.0004f), u" 0.000");
    // Restarting makes the next value a first value again, so it is not measured against 0.0004.
    // The minus sign survives although all printed digits are zero.
    kvReStart(&view);
    EXPECT_EQ(show(-0.0004f), u"-0.000");
}

// The sign keeps the first column and the padding goes between it and the digits, so the point
// stays at index 3.
TEST_F(Display, NegativeValueTakesTheSignColumn) {
    init(10, -10, 0.001, 1, 1);
    EXPECT_EQ(show(-5.2347f), u"- 5.235");
}

TEST_F(Display, DigitsStepOneAtATimeTowardTheTarget) {
    init(1000, -1000, 0.001);
    EXPECT_EQ(show(512.3456f), u" 512.346"); // 6 digits from the resolution
    // Sets the starting point by hand to shorten the walk: the next values give 4, then 3, then
    // stay at 3 because that is the floor for them.
    view.digits = 5;
    // A scatter of about 20 makes the target 2 digits; leading digit 5 keeps at least 3.
    EXPECT_EQ(show(540.0f), u" 540.0");
    EXPECT_EQ(view.digits, 4);
    EXPECT_EQ(show(500.0f), u" 500");
    EXPECT_EQ(view.digits, 3);
    EXPECT_EQ(show(530.0f), u" 530");
    EXPECT_EQ(view.digits, 3);
    // After a restart the target is taken at once.
    kvReStart(&view);
    EXPECT_EQ(show(512.3456f), u" 512.346");
    EXPECT_EQ(view.digits, 6);
}

// The first text does not count as a repeat, so seven equal texts leave repeat at 6. The eighth is
// altered in its last digit and the count starts again.
TEST_F(Display, EighthEqualTextIsBumped) {
    init(10, -10, 0.001);
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(show(5.2347f), u" 5.235") << i;
    EXPECT_EQ(view.repeat, 6);
    EXPECT_EQ(show(5.2347f), u" 5.236");
    EXPECT_EQ(view.repeat, 0);
    // The comparison is with the bumped 5.236, so this text counts as new and repeat stays 0.
    EXPECT_EQ(show(5.2347f), u" 5.235");
    EXPECT_EQ(view.repeat, 0);
    EXPECT_EQ(show(5.2347f), u" 5.235");
    EXPECT_EQ(view.repeat, 1);
}

TEST_F(Display, BumpInExponentFormChangesTheDigitBeforeE) {
    // max below min and a zero resolution are refused, which gives the general five-digit form
    // where 1.2e10 needs an exponent. Changing the very last character instead would print
    // 1.2e+11, ten times the value.
    init(-1, 1, 0);
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(show(1.2e10f), u"1.2e+10");
    EXPECT_EQ(show(1.2e10f), u"1.3e+10");
}

// Only one digit may change, so 9 steps down to 8; stepping up would carry into 5.240.
TEST_F(Display, BumpOfNineGivesEight) {
    init(10, -10, 0.001);
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(show(5.2389f), u" 5.239");
    EXPECT_EQ(show(5.2389f), u" 5.238");
}

TEST_F(Display, IndexPoint) {
    init(10, -10, 0.001, 1, 1);
    // 31 is the highest index accepted, and a refused index leaves the stored one at 0.
    EXPECT_EQ(kvSetIndxPoint(32, &view), kvErrorArgument);
    EXPECT_EQ(view.indexPoint, 0);
    EXPECT_EQ(kvSetIndxPoint(31, &view), kvOk);
    const std::u16string t = show(5.2347f);
    EXPECT_EQ(t.size(), 31u); // padded as far as 31 characters allow
    EXPECT_EQ(t.substr(t.size() - 5), u"5.235");
    // Alignment off: neither the index point nor the column move the text.
    EXPECT_EQ(kvSetBindingPoint(0, &view), kvOk);
    EXPECT_EQ(show(5.2347f), u" 5.235");
}

TEST_F(Display, NonFiniteValues) {
    init(10, -10, 0.001);
    show(5.2347f);
    show(5.2347f);
    // Two equal texts have brought repeat to 1, so a reset by the NaN below would be noticed.
    const uint8_t repeat = view.repeat;
    const float reference = view.reference;
    EXPECT_EQ(show(std::numeric_limits<float>::quiet_NaN()), u"*****");
    EXPECT_EQ(view.repeat, repeat);
    // This also fails if the reference itself became NaN, since NaN compares unequal to
    // everything.
    EXPECT_EQ(view.reference, reference);
    EXPECT_EQ(show(std::numeric_limits<float>::infinity()), u"*****");
}

TEST_F(Display, TooLongNumberBecomesStars) {
    init(1e30, -1e30, 1e24);
    // 30 printed digits still fit behind the sign column; 31 do not.
    EXPECT_EQ(show(1e29f).size(), 31u);
    kvReStart(&view);
    // 3e30 has 31 digits and the sign column makes 32, one more than the text holds. The stars
    // fill five characters either way, a minus sign taking the place of the first.
    EXPECT_EQ(show(3e30f), u"*****");
    kvReStart(&view);
    EXPECT_EQ(show(-3e30f), u"-****");
}

// Each call passes exactly one null pointer, so the status can only come from that argument.
TEST(DisplayNulls, EveryExportRefusesNull) {
    _CHANNEL_STRUCT c = channel(10, -10, 0.001);
    STRUCT_VIEW_RESALT v;
    EXPECT_EQ(kvInitParam(nullptr, 1, 0, 0, &v), kvErrorNull);
    EXPECT_EQ(kvInitParam(&c, 1, 0, 0, nullptr), kvErrorNull);
    EXPECT_EQ(kvNewValue(1, nullptr), kvErrorNull);
    EXPECT_EQ(kvReStart(nullptr), kvErrorNull);
    EXPECT_EQ(kvSetIndxPoint(1, nullptr), kvErrorNull);
    EXPECT_EQ(kvSetBindingPoint(1, nullptr), kvErrorNull);
}

} // namespace
