// The graph page's scroll arithmetic over a table of scroll actions: data
// that fits the control and data longer than it, the clamp at both ends, the
// thumb on large data, the end taken from the control, and ranges that
// cannot be divided by.
#include "GraphScroll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using Action = GraphScrollStep::Action;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum : uint32_t {
    kLineLeft = 0,
    kLineRight = 1,
    kPageLeft = 2,
    kPageRight = 3,
    kThumbPosition = 4,
    kThumbTrack = 5,
    kLeftEnd = 6,
    kRightEnd = 7,
    kEndScroll = 8,
    kOtherCode = 9,
};

GraphPageRange rangeOf(double first, double end, int32_t count, double step) {
    GraphPageRange r;
    r.m_xFirst = first;
    r.m_xEnd = end;
    r.m_pointCount = count;
    r.m_xStep = step;
    return r;
}

struct MoveCase {
    std::string name;
    GraphPageRange range;
    GraphScrollInput in;
    // Expected.
    double left;
    double width;
    double dataFirst;
    int32_t scrollPos;
    int32_t fraction;
    double xend;
};

// Data that fits the control: 1,000 points of step 1 over [0, 1000], the
// control showing [100, 300).
const GraphPageRange kSmall = rangeOf(0, 1000, 1000, 1);
GraphScrollInput small(uint32_t code, uint32_t pos = 0, double end = 1000, double width = 200) {
    return {code, pos, 1000, 0, end, 100, width};
}

// Data longer than the control: 2^20 points of step 1 (the fractions come
// out exact), the control holding 500,000 of them from 262,144 and showing
// 1,000 points from 300,000.
const GraphPageRange kLarge = rangeOf(0, 1048576, 1048576, 1);
GraphScrollInput large(uint32_t code, uint32_t pos = 0) {
    return {code, pos, 500000, 262144, 762143, 300000, 1000};
}

std::vector<MoveCase> moveCases() {
    return {
        // Below 500,000 points only the visible window moves; the data start
        // stays, so r is 0 and the bar jumps to 0 unless the thumb moved.
        {"small line left", kSmall, small(kLineLeft), 80, 200, 0, 0, 0, 1000},
        {"small line right", kSmall, small(kLineRight), 120, 200, 0, 0, 0, 1000},
        {"small page left clamped to first", kSmall, small(kPageLeft), 0, 200, 0, 0, 0, 1000},
        {"small page right", kSmall, small(kPageRight), 300, 200, 0, 0, 0, 1000},
        {"small thumb position", kSmall, small(kThumbPosition, 5000), 500, 200, 0, 5000, 0, 1000},
        {"small thumb track clamped to end", kSmall, small(kThumbTrack, 9500), 800, 200, 0, 9500, 0, 1000},
        {"small left end", kSmall, small(kLeftEnd), 0, 200, 0, 0, 0, 1000},
        {"small right end", kSmall, small(kRightEnd, 0, 999), 799, 200, 0, 0, 0, 1000},
        // B - W = 850.4 lies past E - P = 1000 - 150 (the window snapped to 150 points).
        {"small right end clamped", kSmall, small(kRightEnd, 0, 1000, 149.6), 850, 150, 0, 0, 0, 1000},
        {"small other code", kSmall, small(kOtherCode), 100, 200, 0, 0, 0, 1000},
        // From 500,000 points the data start moves with the window, and the
        // control gets at most 500,000 points from it.
        {"large line left", kLarge, large(kLineLeft), 299900, 1000, 262044, 2499, 249904, 762044},
        {"large line right", kLarge, large(kLineRight), 300100, 1000, 262244, 2500, 250095, 762244},
        {"large page left", kLarge, large(kPageLeft), 299000, 1000, 261144, 2490, 249046, 761144},
        {"large page right", kLarge, large(kPageRight), 301000, 1000, 263144, 2509, 250953, 763144},
        {"large thumb track posts its fraction", kLarge, large(kThumbTrack, 5000), 524288, 1000, 524288, 5000,
         500000, 1024288},
        {"large thumb position at the end", kLarge, large(kThumbPosition, 9999), 1047576, 1000, 1048471, 9999,
         999899, 1048576},
        {"large left end", kLarge, large(kLeftEnd), 262144, 1000, 262144, 2500, 250000, 762144},
        {"large right end", kLarge, large(kRightEnd), 761143, 1000, 262144, 2500, 250000, 762144},
        {"large other code", kLarge, large(kOtherCode), 300000, 1000, 262144, 2500, 250000, 762144},
        // A date axis ends at its last date: the end the control would get
        // reaches it, so the control ends there and not a step beyond.
        {"end reaching the range's end",
         rangeOf(0, 999, 1000, 1),
         {kLineRight, 0, 1000, 0, 999, 100, 200},
         120,
         200,
         0,
         0,
         0,
         999},
    };
}

TEST(GraphScroll, EveryCodeBelowAndAboveTheControlsCapacity) {
    for (const MoveCase& c : moveCases()) {
        SCOPED_TRACE(c.name);
        const GraphScrollStep s = GraphScrollFor(c.range, c.in, 1234);
        ASSERT_EQ(s.action, Action::kMove);
        EXPECT_DOUBLE_EQ(s.left, c.left);
        EXPECT_DOUBLE_EQ(s.width, c.width);
        EXPECT_DOUBLE_EQ(s.dataFirst, c.dataFirst);
        EXPECT_EQ(s.scrollPos, c.scrollPos);
        EXPECT_EQ(s.fraction, c.fraction);
        EXPECT_DOUBLE_EQ(s.xfirst, c.range.m_xFirst);
        EXPECT_DOUBLE_EQ(s.xend, c.xend);
    }
}

TEST(GraphScroll, EndOfScrollingKeepsThePositionAndChangesNothingElse) {
    for (const GraphPageRange& r : {kSmall, kLarge, rangeOf(5, 5, 10, 1)}) {
        const GraphScrollStep s = GraphScrollFor(r, {kEndScroll, 0, 1000, 0, 1000, 100, 200}, 4321);
        EXPECT_EQ(s.action, Action::kEndScroll);
        EXPECT_EQ(s.scrollPos, 4321);
    }
}

TEST(GraphScroll, ScrollingOverARangeThatCannotBeDividedChangesNothing) {
    struct Case {
        std::string name;
        GraphPageRange range;
        GraphScrollInput in;
    };
    const GraphScrollInput ok = small(kThumbTrack, 5000);
    const Case cases[] = {
        {"zero-width range", rangeOf(5, 5, 1000, 1), ok},
        {"end before first", rangeOf(10, 5, 1000, 1), ok},
        {"no document shown", rangeOf(-1, -1, 0, 0), ok},
        {"step 0", rangeOf(0, 1000, 1000, 0), ok},
        {"negative step", rangeOf(0, 1000, 1000, -1), ok},
        {"step not a number", rangeOf(0, 1000, 1000, kNaN), ok},
        {"infinite end", rangeOf(0, kInf, 1000, 1), ok},
        {"first not a number", rangeOf(kNaN, 1000, 1000, 1), ok},
        {"span overflowing", rangeOf(-1.7e308, 1.7e308, 1000, 1), ok},
        {"control's width not a number", kSmall, {kLineRight, 0, 1000, 0, 1000, 100, kNaN}},
        {"control's left infinite", kSmall, {kLineRight, 0, 1000, 0, 1000, kInf, 200}},
        {"control's data start not a number", kLarge, {kLineRight, 0, 500000, kNaN, 762143, 300000, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t code : {kLineLeft, kLineRight, kPageLeft, kPageRight, kThumbPosition, kThumbTrack,
                              kLeftEnd, kRightEnd, kOtherCode}) {
            GraphScrollInput in = c.in;
            in.code = code;
            const GraphScrollStep s = GraphScrollFor(c.range, in, 77);
            EXPECT_EQ(s.action, Action::kNothing) << "code " << code;
            EXPECT_EQ(s.scrollPos, 77);
        }
    }
}

TEST(GraphScroll, ExtremeWindowsSaturateInsteadOfOverflowing) {
    // A step so small that the window holds more points than an int counts.
    const GraphScrollStep s =
        GraphScrollFor(rangeOf(0, 1, 1000, 1e-300), {kLineRight, 0, 1000, 0, 1, 0, 1}, 0);
    ASSERT_EQ(s.action, Action::kMove);
    EXPECT_TRUE(std::isfinite(s.width));
    EXPECT_TRUE(std::isfinite(s.left));
    EXPECT_TRUE(std::isfinite(s.xend));
}

TEST(GraphScrollBar, PositionAndPageFromTheVisibleWindow) {
    struct Case {
        std::string name;
        double first, end, left, width;
        GraphScrollBar bar;
    };
    const Case cases[] = {
        {"window inside", 0, 1000, 100, 200, {0, 10000, 2000, 1000}},
        {"truncated", 0, 3, 1, 1, {0, 10000, 3333, 3333}},
        {"whole range", 0, 1000, 0, 1000, {0, 10000, 10000, 0}},
        {"zero-width range", 5, 5, 5, 0, {0, 10000, 10000, 0}},
        {"end before first", 10, 5, 6, 1, {0, 10000, 10000, 0}},
        {"range not a number", kNaN, 5, 1, 1, {0, 10000, 10000, 0}},
        {"infinite end", 0, kInf, 1, 1, {0, 10000, 10000, 0}},
        {"left not a number", 0, 1000, kNaN, 100, {0, 10000, 10000, 0}},
        {"width infinite", 0, 1000, 0, kInf, {0, 10000, 10000, 0}},
        // A window far outside a tiny range saturates the position.
        {"window far right", 0, 1e-300, 1, 1e-300, {0, 10000, 10000, std::numeric_limits<int32_t>::max()}},
        {"window far left", 0, 1e-300, -1, 1e-300, {0, 10000, 10000, std::numeric_limits<int32_t>::min()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GraphScrollBarFor(c.first, c.end, c.left, c.width), c.bar);
    }
}

TEST(GraphScrollBar, EndComesFromTheControlUntilADocumentIsShown) {
    GraphPageRange none; // as constructed: first and end -1
    EXPECT_DOUBLE_EQ(GraphScrollEnd(none, 499), 499);
    EXPECT_EQ(GraphScrollBarFor(none.m_xFirst, GraphScrollEnd(none, 499), 49, 125),
              (GraphScrollBar{0, 10000, 2500, 1000}));
    const GraphPageRange shown = rangeOf(0, 1000, 1000, 1);
    EXPECT_DOUBLE_EQ(GraphScrollEnd(shown, 499), 1000);
}

TEST(GraphTruncate, TruncatesTowardZeroAndSaturates) {
    EXPECT_EQ(GraphTruncate(2.9), 2);
    EXPECT_EQ(GraphTruncate(-2.9), -2);
    EXPECT_EQ(GraphTruncate(3e9), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(GraphTruncate(-3e9), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(GraphTruncate(kInf), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(GraphTruncate(-kInf), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(GraphTruncate(kNaN), 0);
    EXPECT_EQ(GraphTruncate(kNaN, -5), -5);
}

} // namespace
