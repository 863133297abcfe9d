// The grid's geometry and label texts without a display: the Y ticks, the
// X grid walk of each X kind, the tick and label texts, the borders the
// value axes ask for, and what a frame's value labels leave in the slots.
#include "belvar_axes.h"
#include "belvar_fixture.h"
#include "varnik/ui/test_events.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace varnik::com;

namespace {

Struct_belvar yWindow(double lo, double width, int32_t type) {
    Struct_belvar s;
    SetDefaultGridSettings(&s);
    s.top_y = 20;
    s.height_y = 400;
    s.math_min_y = lo;
    s.math_width_y = width;
    s.type_y_axis = type;
    return s;
}

std::vector<double> values(const YTickLayout& l, bool majors) {
    std::vector<double> v;
    for (const YTick& t : l.ticks)
        if (bool(t.major) == majors) v.push_back(t.value);
    return v;
}

} // namespace

TEST(YTicks, LinearAndLogarithmicRules) {
    struct Case {
        const char* label;
        double lo, width;
        int32_t type, limit;
        uint32_t majors, minors;
    } cases[] = {
        // 8 majors; the tenths (63) are too many for 40, the fifths (28) fit.
        {"0..7, 40 ticks", 0, 7, 0, 40, 8, 28},
        {"0..7, room for all", 0, 7, 0, 1000, 8, 63},
        {"0..7, 12 ticks: halves", 0, 7, 0, 15, 8, 7},
        {"0..7, 8 ticks: majors only", 0, 7, 0, 8, 8, 0},
        {"0..100: the ends only", 0, 100, 0, 2, 2, 0},
        // The decade at the top edge is no tick; 24 minors in three decades.
        {"log 0..3", 0, 3, 1, 1000, 3, 24},
        {"log 0..3, 10 ticks: factors 2 and 5", 0, 3, 1, 10, 3, 6},
        {"log 0..3, 8 ticks: decades only", 0, 3, 1, 8, 3, 0},
    };
    for (const Case& c : cases) {
        const YTickLayout l = ComputeYTicks(yWindow(c.lo, c.width, c.type), c.limit, 12);
        EXPECT_EQ(l.majors, c.majors) << c.label;
        EXPECT_EQ(l.minors, c.minors) << c.label;
        EXPECT_TRUE(std::is_sorted(l.ticks.begin(), l.ticks.end(), [](const YTick& a, const YTick& b) {
            return a.value < b.value;
        })) << c.label;
    }
    const YTickLayout hundred = ComputeYTicks(yWindow(0, 100, 0), 2, 12);
    EXPECT_EQ(values(hundred, true), (std::vector<double>{0, 100}));
    // The rows: the bottom of the window on the grid's last row, the top on
    // its second.
    EXPECT_EQ(hundred.ticks.front().row, 20 + 400 - 1);
    EXPECT_EQ(hundred.ticks.back().row, 21);
    const YTickLayout decades = ComputeYTicks(yWindow(0, 3, 1), 8, 12);
    EXPECT_EQ(values(decades, true), (std::vector<double>{0, 1, 2}));
    for (const YTick& t : decades.ticks)
        EXPECT_EQ(t.label, 1);
}

TEST(YTicks, ThePartBelowTheLowestMajorGetsItsMinors) {
    // 14.6 .. 26.2 has one major (20); the units below it are ticks and
    // labels as much as those above.
    const YTickLayout l = ComputeYTicks(yWindow(14.6, 11.6, 0), 1000, 12);
    EXPECT_EQ(values(l, true), (std::vector<double>{20}));
    std::vector<double> minors = values(l, false);
    for (double& v : minors)
        v = std::round(v * 1000) / 1000;
    EXPECT_EQ(minors, (std::vector<double>{15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26}));
    for (const YTick& t : l.ticks)
        EXPECT_EQ(t.label, 1) << t.value;
    // A minor that would fall on the grid's last row, under the lowest
    // major, is left out: the window's bottom edge is drawn there.
    const YTickLayout edge = ComputeYTicks(yWindow(-0.1, 1.2, 0), 1000, 12);
    for (const YTick& t : edge.ticks)
        EXPECT_LT(t.row, 20 + 400 - 1) << t.value;
    EXPECT_GT(edge.minors, 0u);
}

TEST(YTicks, ATickNearZeroIsExactlyZero) {
    // -0.3 + 3 x 0.1 is not 0 in doubles; the tick is. (The summed steps
    // put both ends a hair outside the window, so they get no tick.)
    const YTickLayout l = ComputeYTicks(yWindow(-0.3, 0.6, 0), 1000, 12);
    const std::vector<double> majors = values(l, true);
    ASSERT_EQ(majors.size(), 5u);
    EXPECT_EQ(majors[2], 0.0);
    for (const YTick& t : l.ticks)
        EXPECT_TRUE(t.value == 0 || std::fabs(t.value) > 1e-6) << t.value;
}

TEST(YTicks, NothingForAWindowThatCannotBeDrawn) {
    EXPECT_TRUE(ComputeYTicks(yWindow(NAN, 1, 0), 100, 12).ticks.empty());
    EXPECT_TRUE(ComputeYTicks(yWindow(0, 0, 0), 100, 12).ticks.empty());
    EXPECT_TRUE(ComputeYTicks(yWindow(0, INFINITY, 1), 100, 12).ticks.empty());
}

TEST(LabelTexts, TicksExplicitXAndValues) {
    const struct {
        double v;
        const char16_t* tick;
    } ticks[] = {{12.5, u"12.5"}, {1234.5, u"1235"}, {5, u"5"}, {0.000123, u"0.000123"}, {-2.5, u"-2.5"}};
    for (const auto& t : ticks)
        EXPECT_EQ(FormatTickValue(t.v), t.tick) << t.v;
    EXPECT_EQ(FormatExplicitXValue(1000), u"1k");
    EXPECT_EQ(FormatExplicitXValue(1250), u"1.25k");
    EXPECT_EQ(FormatExplicitXValue(999.5), u"999.5");
    EXPECT_EQ(ValueLabelText(2.5, true, ValueLabelKind::Tick), u"2.5");
    EXPECT_EQ(ValueLabelText(1e39, false, ValueLabelKind::Tick), u"***");
    EXPECT_EQ(ValueLabelText(NAN, true, ValueLabelKind::Tick), u"");
    // A boundary of an order beyond 5 in two digits.
    EXPECT_EQ(ValueLabelText(123456789.0, true, ValueLabelKind::Top), u"1.2e8");
}

TEST_F(Control, ValueLabelsOutOfTheFloatRange) {
    bool inRange = true;
    EXPECT_EQ(AxisLabelValue(ctl->engine(), 0, 1e39, inRange), 1e39);
    EXPECT_FALSE(inRange);
    EXPECT_EQ(ValueLabelText(AxisLabelValue(ctl->engine(), 0, 1e39, inRange), inRange, ValueLabelKind::Tick),
              u"***");
    ctl->engine().m_Settings.type_y_axis = 1;
    AxisLabelValue(ctl->engine(), 0, 38, inRange);
    EXPECT_FALSE(inRange);
    EXPECT_EQ(AxisLabelValue(ctl->engine(), 0, 2, inRange), 100);
    EXPECT_TRUE(inRange);
}

TEST(ValueAxes, BordersFromTheLabelWidths) {
    Struct_belvar s;
    SetDefaultGridSettings(&s);
    for (AxisRecord& a : s.axis)
        a.UseAxis = 0;
    s.axis[0].UseAxis = 1; // side 0 alone
    s.axis[0].band_width = 40;
    s.left_x = 10;
    s.right_x = 30;
    EXPECT_TRUE(LayoutValueAxes(s, 500, 0, true));
    EXPECT_EQ(s.left_x, 48);
    EXPECT_EQ(s.right_x, 0);
    EXPECT_EQ(s.width_x, 500 - 48);
    EXPECT_FALSE(LayoutValueAxes(s, 500, 0, true)); // nothing changes the second time
    // A narrow label area is widened to 22: the left border at least 30.
    s.axis[0].band_width = 5;
    LayoutValueAxes(s, 500, 0, false);
    EXPECT_EQ(s.left_x, 30);
    EXPECT_EQ(s.width_x, 500 - 30 - 2); // the sunken edge takes its room
    // A host's left border wider than the labels wins.
    LayoutValueAxes(s, 500, 60, true);
    EXPECT_EQ(s.left_x, 60);
    // No axis in use on the left: 22.
    s.axis[0].UseAxis = 0;
    LayoutValueAxes(s, 500, 0, true);
    EXPECT_EQ(s.left_x, 22);
}

TEST(LabelSlots, PlacedWithoutOverlap) {
    std::vector<XTick> ticks{{1, 1, 0, 0, 100, 100}, {0, 1, 1, 0, 110, 200}, {0, 1, 0, 0, 140, 300}};
    std::vector<LabelSlot> slots(ticks.size());
    const auto measure = [](const std::u16string& t) { return TextExtent{int32_t(t.size()) * 8, 10}; };
    PlaceLabelSlot(slots, ticks, 0, 1000, 10, 0, measure); // "100": 88..112, then to 122
    EXPECT_TRUE(slots[0].shown);
    EXPECT_EQ(slots[0].x0, 88);
    EXPECT_EQ(slots[0].x1, 122);
    PlaceLabelSlot(slots, ticks, 0, 1000, 10, 1, measure); // 98..122 overlaps
    EXPECT_FALSE(slots[1].shown);
    PlaceLabelSlot(slots, ticks, 0, 1000, 10, 2, measure); // 128..152 fits
    EXPECT_TRUE(slots[2].shown);
    EXPECT_TRUE(SlotFits(slots, 2));
    PlaceLabelSlot(slots, ticks, 0, 150, 10, 2, measure); // beyond the right limit
    EXPECT_FALSE(slots[2].shown && slots[2].x1 > 150 + 10);
}

namespace {

// The X grid of a control with a grid of `width` pixels from column 40.
XGridLayout gridOf(CBelvarCtrl& c, int32_t width) {
    Struct_belvar& s = c.engine().m_Settings;
    s.left_x = 40;
    s.width_x = width;
    c.engine().LayoutFrame();
    return ComputeXGrid(c.engine());
}

std::vector<double> tickValues(const XGridLayout& g) {
    std::vector<double> v;
    for (const XTick& t : g.ticks)
        v.push_back(t.value);
    return v;
}

} // namespace

TEST_F(Control, XGridOfALinearAxis) {
    ASSERT_EQ(put(7, Variant(int32_t(101))), S_OK);
    ASSERT_EQ(put(11, Variant(0.0)), S_OK);
    ASSERT_EQ(put(12, Variant(1.0)), S_OK);
    XGridLayout g = gridOf(*ctl, 500);
    // Ten lines wanted: steps of 0.1; the edges get no line.
    const std::vector<double> v = tickValues(g);
    ASSERT_EQ(v.size(), 9u);
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_NEAR(v[i], 0.1 * double(i + 1), 1e-12);
    EXPECT_EQ(g.slots[0], -1);
    for (std::size_t i = 1; i <= 9; ++i)
        EXPECT_EQ(g.slots[i], g.ticks[i - 1].pixel) << i;
    for (std::size_t i = 10; i < g.slots.size(); ++i)
        EXPECT_EQ(g.slots[i], -1) << i;
    EXPECT_EQ(g.leftValue, 0);
    EXPECT_EQ(g.rightValue, 1);
    EXPECT_EQ(g.ticks[4].pixel, ctl->engine().XToPixel(0.5));

    ASSERT_EQ(put(12, Variant(7.0)), S_OK);
    g = gridOf(*ctl, 200);
    EXPECT_EQ(tickValues(g), (std::vector<double>{2, 4, 6}));
}

TEST_F(Control, XGridOfALogarithmicAxis) {
    ASSERT_EQ(put(7, Variant(int32_t(1000))), S_OK);
    ASSERT_EQ(put(11, Variant(20.0)), S_OK);
    ASSERT_EQ(put(12, Variant(20000.0)), S_OK);
    ASSERT_EQ(put(36, Variant(int32_t(1))), S_OK); // TypeXAxis
    ASSERT_EQ(ctl->engine().m_TypeXAxis, 1);
    const XGridLayout g = gridOf(*ctl, 600);
    std::vector<double> decades, minors;
    for (const XTick& t : g.ticks)
        (t.major ? decades : minors).push_back(t.value);
    EXPECT_EQ(decades, (std::vector<double>{100, 1000, 10000}));
    ASSERT_FALSE(minors.empty());
    EXPECT_EQ(minors.front(), 30); // 20 is the left edge
    const auto classOf = [&](double v) {
        for (const XTick& t : g.ticks)
            if (t.value == v) return int(t.minorClass);
        return -1;
    };
    EXPECT_EQ(classOf(200), 1);
    EXPECT_EQ(classOf(300), 0);
    EXPECT_EQ(classOf(700), 2);
    int wide = 0;
    for (const XGridLine& l : g.lines)
        wide += l.width == 2;
    EXPECT_EQ(wide, 3);
    for (int32_t px : g.slots)
        EXPECT_EQ(px, -1); // the slots are the linear axis's
}

TEST_F(Control, XGridOfExplicitPoints) {
    ASSERT_EQ(put(7, Variant(int32_t(101))), S_OK);
    ASSERT_EQ(put(48, Variant(int32_t(1))), S_OK); // AltCoords: explicit
    std::vector<double> x(101);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 100 * std::pow(1.01, double(i)); // a ratio of 1.01
    ASSERT_EQ(call(109, {Variant(static_cast<const void*>(x.data()))}), S_OK);
    XGridLayout g = gridOf(*ctl, 600);
    // Every fourth point (100 / 25) and the last; the edges get no line.
    EXPECT_EQ(g.lines.size(), 24u);
    EXPECT_TRUE(g.ticks.empty());
}

TEST_F(Control, ValueLabelsLeaveTheirTextsInTheSlots) {
    // Two controls in one process leave the same slots as one alone.
    CBelvarCtrl* other = new CBelvarCtrl();
    other->initNew();
    const auto frame = [](CBelvarCtrl& c) {
        Struct_belvar& s = c.engine().m_Settings;
        s.left_x = 40;
        s.top_y = 20;
        s.width_x = 400;
        s.height_y = 300;
        s.math_min_y = 0;
        s.math_width_y = 7;
        s.fon_color = 0xFFFFFF;
        c.LayoutYTicks();
        c.DrawValueAxes(CRect(0, 0, 500, 400));
    };
    frame(*other);
    frame(*ctl);
    frame(*ctl);
    const auto text = [](const CBelvarCtrl& c, int k) {
        return std::u16string(reinterpret_cast<const char16_t*>(c.m_DrawPointsInfo.y.slots[k].reserved));
    };
    ASSERT_GT(ctl->m_YTicks.size(), 7u);
    for (int k = 0; k < kDrawSlots; ++k) {
        EXPECT_EQ(ctl->m_DrawPointsInfo.y.slots[k].pixel, other->m_DrawPointsInfo.y.slots[k].pixel) << k;
        EXPECT_EQ(text(*ctl, k), text(*other, k)) << k;
    }
    // Each labelled tick's text in its own slot.
    for (std::size_t k = 0; k < ctl->m_YTicks.size(); ++k) {
        if (ctl->m_YTicks[k].major) {
            EXPECT_EQ(text(*ctl, int(k)), FormatTickValue(ctl->m_YTicks[k].value)) << k;
        }
    }
    other->release();
}

TEST_F(Control, TheGridRectangleEventOnlyForAChange) {
    varnik::ui::EventLines sink;
    sink.ctl = ctl;
    uint32_t cookie = 0;
    ctl->connectionPoint().advise(&sink, &cookie);
    Struct_belvar& s = ctl->engine().m_Settings;
    s.math_min_y = 0;
    s.math_width_y = 1;
    ctl->LayoutYTicks(); // the first frame never fires
    ctl->LayoutYTicks();
    EXPECT_TRUE(sink.lines.empty());
    s.height_y -= 10;
    ctl->LayoutYTicks();
    s.left_x += 3;
    ctl->LayoutYTicks();
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"MakeEvent_ChangeRect 0 1", "MakeEvent_ChangeRect 1 0"}));
    ctl->connectionPoint().unadvise(cookie);
}

TEST(RoundTicks, CalendarStepsFallOnTheClocksRoundValues) {
    struct Step {
        double minimum, multipleOf, step;
    } const steps[] = {
        {0.4, 0, 1},       {3, 0, 5},          {11, 0, 15},         {31, 0, 60},          {61, 0, 120},
        {700, 0, 900},     {2000, 0, 3600},    {3601, 0, 7200},     {8000, 0, 10800},     {30000, 0, 43200},
        {50000, 0, 86400}, {90000, 0, 172800}, {300000, 0, 604800}, {700000, 0, 1209600}, {11, 10, 30},
        {400, 600, 600},   {700, 600, 1800},   {50, 120, 120},
    };
    for (const Step& s : steps)
        EXPECT_EQ(CalendarStep(s.minimum, s.multipleOf), s.step) << s.minimum << " " << s.multipleOf;

    // From 04:18:45 to 14:37:30 of a day in steps of two hours: 06:00 to 14:00.
    const double day = 46000, first = day + (4 * 3600 + 18 * 60 + 45) / 86400.0,
                 last = day + (14 * 3600 + 37 * 60 + 30) / 86400.0;
    const std::vector<double> t = CalendarTicks(first, last, 7200);
    ASSERT_EQ(t.size(), 5u);
    for (std::size_t k = 0; k < t.size(); ++k)
        EXPECT_NEAR((t[k] - day) * 24, 6 + 2.0 * k, 1e-9) << k;
    // Days fall on midnights; an end on a tick is one.
    const std::vector<double> d = CalendarTicks(day, day + 3.5, 86400);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_DOUBLE_EQ(d.front(), day);
    EXPECT_DOUBLE_EQ(d.back(), day + 3);
    EXPECT_TRUE(CalendarTicks(day, day, 60).empty());
    EXPECT_TRUE(CalendarTicks(day, day + 1, 0).empty());
}

TEST(RoundTicks, ExplicitXLabelsSitOnDecadesAndTheirTwosAndFives) {
    // Points from 1.481 rising by a ratio: none of them on a round value.
    std::vector<double> x;
    std::vector<int32_t> px;
    for (int i = 0; i < 60; ++i) {
        x.push_back(1.481 * std::pow(10.0, i / 20.0));
        px.push_back(100 + 10 * i);
    }
    const auto pixelAt = [&px](int32_t i) { return px[std::size_t(i)]; };
    const std::vector<XTick> ticks = RoundExplicitXTicks(x.data(), pixelAt, 0, 59);
    std::vector<double> values;
    for (const XTick& t : ticks)
        values.push_back(t.value);
    EXPECT_EQ(values, (std::vector<double>{2, 5, 10, 20, 50, 100, 200, 500, 1000}));
    for (const XTick& t : ticks) {
        // On the logarithmic scale of the points: 200 pixels a decade.
        const double expected = 100 + 200 * std::log10(t.value / 1.481);
        EXPECT_NEAR(t.pixel, expected, 1.0) << t.value;
        EXPECT_EQ(t.major != 0, t.value == 10 || t.value == 100 || t.value == 1000) << t.value;
    }
    // X values that are not positive and rising have no round ticks.
    x[10] = x[9];
    EXPECT_TRUE(RoundExplicitXTicks(x.data(), pixelAt, 0, 59).empty());
    x[10] = -1;
    EXPECT_TRUE(RoundExplicitXTicks(x.data(), pixelAt, 0, 59).empty());
}
