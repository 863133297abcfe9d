// The plotter's formats and points without a window.
#include "plot_model.h"

#include <gtest/gtest.h>

#include <cmath>

using varnik::sim::PlotModel;
using varnik::sim::ReadoutFormat;

// One row of the table: set must answer own, and apply must then turn value into shown.
struct FormatCase {
    const char* format;
    double value;
    const char* shown;
    bool own; // the format's conversion is used (not the default)
};

TEST(ReadoutFormat, OneFloatingConversionTheRestLiteral) {
    // A width or precision of 101 is not cut down to 100: the whole conversion stays text and the
    // next one takes the value. The last four rows show that the literal text is dropped with the
    // default, leaving the bare "4".
    const FormatCase cases[] = {
        {"%n %s = %.3f", 1.5, "%n %s = 1.500", true},
        {"Time = %.3f s", 2.25, "Time = 2.250 s", true},
        {"%8.9g", 0.5, "     0.5", true},
        {"U = %lf V", 1, "U = 1.000000 V", true},
        {"100%% of %.1f", 3, "100% of 3.0", true},
        {"%.1f and %.2f", 1, "1.0 and %.2f", true},
        {"%d then %e", 1, "%d then 1.000000e+00", true},
        {"%*.*f %f", 2, "%*.*f 2.000000", true},
        {"%101f %g", 2, "%101f 2", true},
        {"%.101f %g", 2, "%.101f 2", true},
        {"%-+8.2f|", -1, "-1.00   |", true},
        {"Имя = %.2f мВ", 1.25, "Имя = 1.25 мВ", true},
        {"no conversion", 4, "4", false},
        {"%s %n %p", 4, "4", false},
        {"%", 4, "4", false},
        {"", 4, "4", false},
    };
    for (const FormatCase& c : cases) {
        ReadoutFormat f;
        EXPECT_EQ(f.set(c.format), c.own) << c.format;
        EXPECT_EQ(f.apply(c.value), c.shown) << c.format;
    }
}

// 1e308 has 309 digits before the point, so with the point and 100 decimals it needs 410
// characters. That is past the small buffer in apply and forces the second print; the brackets
// show that nothing at either end was lost.
TEST(ReadoutFormat, TheWidestConversionDoesNotOverflow) {
    ReadoutFormat f;
    ASSERT_TRUE(f.set("[%100.100f]"));
    const std::string s = f.apply(1e308);
    EXPECT_GT(s.size(), 400u);
    EXPECT_EQ(s.front(), '[');
    EXPECT_EQ(s.back(), ']');
}

TEST(PlotModel, TakesAsManyAsTheCountAndCopiesThem) {
    PlotModel m;
    float x[] = {0, 1, 2, 3}, y[] = {0, 1, 4, 9};
    // One less than the arrays hold, so the fourth pair must stay out.
    ASSERT_TRUE(m.setPointCount(3));
    EXPECT_EQ(m.take(x, y), 3);
    // Changed between take and publish, which shows that the copy is made in take and not when the
    // points are published.
    x[1] = 100;
    y[1] = -100;
    EXPECT_EQ(m.publish(), 3);
    EXPECT_EQ(m.xs(), (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(m.ys(), (std::vector<float>{0, 1, 4}));
}

// Each refusal must leave the earlier points in place, which the last publish confirms by still
// answering 3.
TEST(PlotModel, RefusedTakesLeaveThePointsAlone) {
    PlotModel m;
    float x[] = {0, 1, 2}, y[] = {0, 1, 4};
    ASSERT_TRUE(m.setPointCount(3));
    ASSERT_EQ(m.take(x, y), 3);
    m.publish();
    EXPECT_EQ(m.take(nullptr, y), -1);
    EXPECT_EQ(m.take(x, nullptr), -1);
    ASSERT_TRUE(m.setPointCount(0));
    EXPECT_EQ(m.take(x, y), -1);
    // A negative count is accepted here and refused by take. Only a count above the maximum is
    // refused at once, and then the -4 stays.
    ASSERT_TRUE(m.setPointCount(-4));
    EXPECT_EQ(m.take(x, y), -1);
    EXPECT_FALSE(m.setPointCount(PlotModel::kMaxPoints + 1));
    EXPECT_EQ(m.pointCount(), -4);
    EXPECT_EQ(m.publish(), 3) << "the points taken before stay";
}

TEST(PlotModel, CursorMovesOnlyOntoDrawnPoints) {
    PlotModel m;
    EXPECT_EQ(m.cursor(), -1);
    // Without points even position 0 is outside; with three points 0 to 2 are accepted, and a
    // refused move keeps the cursor at 2.
    EXPECT_EQ(m.setCursor(0), -1);
    float x[] = {0.5f, 1.5f, 2.5f}, y[] = {0, 1, 4};
    m.setPointCount(3);
    m.take(x, y);
    m.publish();
    EXPECT_EQ(m.setCursor(2), 2);
    EXPECT_EQ(m.cursor(), 2);
    EXPECT_FLOAT_EQ(m.cursorX(), 2.5f);
    EXPECT_EQ(m.setCursor(3), -1);
    EXPECT_EQ(m.setCursor(-1), -1);
    EXPECT_EQ(m.cursor(), 2);
    m.xFormat.set("X = %.1f");
    m.yFormat.set("Y = %.0f");
    // The X and Y texts are joined by three spaces, each through its own format.
    EXPECT_EQ(m.readout(), "X = 2.5   Y = 4");
}

TEST(PlotModel, ExtentSkipsMissingValuesAndWidensAFlatOne) {
    PlotModel m;
    // The point with the missing X is skipped as a pair, so its Y of 50 must not stretch the
    // range. That leaves Y flat at 2, widened by half a unit on each side to 1.5 and 2.5.
    float x[] = {1, NAN, 3}, y[] = {2, 50, 2};
    m.setPointCount(3);
    m.take(x, y);
    m.publish();
    double x0, x1, y0, y1;
    m.extent(x0, x1, y0, y1);
    EXPECT_EQ(x0, 1);
    EXPECT_EQ(x1, 3);
    EXPECT_EQ(y0, 1.5);
    EXPECT_EQ(y1, 2.5);
}
