/*
 * Checks how the engine maps X values to pixels and columns and Y values to rows, and how it
 * finds, limits and exchanges the visible window. The tests build an engine with the fixture,
 * write its fields directly and then call the step under test. LayoutFrame goes from the view's
 * indices and the X coordinates to the pixel of each point, and from there to the columns that the
 * checks read. The expected numbers rest on a plot that spans pixels 17 to 1017 and rows 16 to 515
 * unless a test changes it.
 */
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace graphengine;
using enginetest::makeEngine;
using enginetest::setCurve;

namespace {

// Half a step of 5 on each side makes the visible range -5..15, so 1000 pixels hold 20 units, 50
// pixels to the unit.
TEST(Scales, TwoPointsWithAStepCurveGetHalfAStepOfMargin) {
    auto e = makeEngine(2, 1, 0, 10);
    EXPECT_EQ(e->m_StepX, 10);
    EXPECT_EQ(e->m_XCoords[0], 0);
    EXPECT_EQ(e->m_XCoords[1], 10);
    e->m_Settings.type_line[0] = 0;
    ASSERT_TRUE(e->LayoutFrame());
    EXPECT_TRUE(e->m_HasStepGraphs);
    EXPECT_NEAR(e->PixelToX(17), -5, 1e-9);
    EXPECT_NEAR(e->PixelToX(1017), 15, 1e-9);
    // The column edges: the slot of each point, closed by the last one's right edge.
    ASSERT_EQ(e->m_StepEdges.size(), 3u);
    // Point 0 owns -5..5, which is pixels 17 to 517, and point 1 owns 5..15. The closing entry has
    // count 0 because no point belongs to it.
    EXPECT_EQ(e->m_StepEdges[0], (ColumnRun{17, 1}));
    EXPECT_EQ(e->m_StepEdges[1], (ColumnRun{517, 1}));
    EXPECT_EQ(e->m_StepEdges[2], (ColumnRun{1017, 0}));
}

// A logarithmic axis has no place for -5, so the left margin moves by one whole step, while the
// right one stays at 100 + 5. m_HasStepGraphs is set by hand because UpdateScaleX is called here
// without LayoutFrame.
TEST(Scales, LogXLeftMarginMovesRightByWholeSteps) {
    auto e = makeEngine(11, 1, 0, 100); // step 10: the margin point -5 becomes 5
    e->m_TypeXAxis = 1;
    e->m_HasStepGraphs = true;
    bool changed = false;
    ASSERT_TRUE(e->UpdateScaleX(changed));
    EXPECT_TRUE(changed);
    EXPECT_NEAR(e->PixelToX(17), 5, 1e-9);
    EXPECT_NEAR(e->PixelToX(1017), 105, 1e-9);
    // With unchanged inputs the call still succeeds but reports no change: the return value and
    // the flag are separate answers.
    ASSERT_TRUE(e->UpdateScaleX(changed));
    EXPECT_FALSE(changed);
}

TEST(Scales, LogSpacedPointsAreEvenAndSearchedByRatio) {
    auto e = makeEngine(31);
    e->m_AltCoords = 1;
    // Neighbours differ by the factor 1000^(1/30), about 1.259. The range ends set below have to
    // match these coordinates before the step and the ratio are computed anew.
    for (int i = 0; i < 31; ++i)
        e->m_XCoords[i] = 20 * std::pow(1000.0, i / 30.0);
    e->m_Xfirst = 20;
    e->m_Xend = 20000;
    e->UpdateStepX();
    e->UpdateRatioX();
    ASSERT_TRUE(e->LayoutFrame());
    // 31 points leave 30 gaps of about 33.3 pixels; whole pixels cannot hit that exactly, hence
    // the tolerance of 1.
    for (int i = 1; i < 31; ++i)
        EXPECT_NEAR(e->m_PointPx[i] - e->m_PointPx[i - 1], 999.0 / 30, 1) << i;
    // python3: bisect on the logarithms, then the nearer neighbour.
    const struct {
        double x;
        int32_t k;
    } cases[] = {{25, 1}, {100, 7}, {333, 12}, {1000, 17}, {5000, 24}, {19000, 30}};
    // For 333 the position is ln(333 / 20) / ln(1.259) = 12.2, so point 12 is the nearest.
    for (const auto& c : cases)
        EXPECT_EQ(e->NearestIndex(c.x), c.k) << c.x;
    // Against the brute-force nearest in log distance.
    for (double x = 21; x < 19990; x *= 1.07) {
        int best = 0;
        for (int k = 1; k < 31; ++k)
            if (std::fabs(std::log(x / e->m_XCoords[k])) < std::fabs(std::log(x / e->m_XCoords[best])))
                best = k;
        EXPECT_EQ(e->NearestIndex(x), best) << x;
    }
}

// The return value tells where x lies: 1 before the first point, 2 at the last one, 0 in between.
// The outputs receive the X and the index of the chosen point, so 41.6 gives 42 in both.
TEST(Scales, NearestIndexResults) {
    auto e = makeEngine(101); // X = 0, 1, ..., 100
    double v = 0;
    int32_t k = -7;
    EXPECT_EQ(e->NearestIndexLinear(-3, v, k), 1);
    EXPECT_EQ(k, 0);
    EXPECT_EQ(e->NearestIndexLinear(100, v, k), 2);
    EXPECT_EQ(k, 100);
    EXPECT_EQ(e->NearestIndexLinear(41.6, v, k), 0);
    EXPECT_EQ(k, 42);
    EXPECT_EQ(v, 42);
    e->m_XCoords.ReSize(50, false); // not Size values: the outputs stay
    // Set to a value that is no index, so that the check below shows that neither failed search
    // wrote to it.
    k = -7;
    EXPECT_EQ(e->NearestIndexLinear(41.6, v, k), kNearestFailed);
    EXPECT_EQ(e->NearestIndexLog(41.6, v, k), kNearestFailed);
    EXPECT_EQ(k, -7);
    EXPECT_EQ(e->NearestIndex(41.6), -1);
}

TEST(Scales, SentinelsAndMapping) {
    auto e = makeEngine(101);
    ASSERT_TRUE(e->LayoutFrame());
    EXPECT_EQ(e->XToPixel(std::nan("")), kNotDrawn);
    EXPECT_EQ(e->XToPixel(0), 17);
    EXPECT_EQ(e->XToPixel(100), 1017);
    // -1 has no logarithm, so the mapping answers with a sentinel instead of a pixel. The linear
    // type is put back before the next layout.
    e->m_TypeXAxis = 1;
    EXPECT_EQ(e->XToPixel(-1), kOutside);
    e->m_TypeXAxis = 0;
    // Points outside the view are marked, columns count the visible ones.
    e->m_LeftIndex = 10;
    e->m_RightIndex = 20;
    // Points 10..20 now fill the 1000 pixels, 100 apart, so each has a column of its own.
    ASSERT_TRUE(e->LayoutFrame());
    EXPECT_EQ(e->m_PointPx[9], kOutside);
    EXPECT_EQ(e->m_PointPx[21], kOutside);
    EXPECT_EQ(e->m_PointPx[10], 17);
    EXPECT_EQ(e->m_PointPx[20], 1017);
    EXPECT_EQ(e->m_ColumnCount, 11);
    EXPECT_TRUE(e->m_OnePointPerColumn);
    EXPECT_EQ(e->m_LineColumns.size(), 11u);
}

// A width of 100 gives 101 pixel columns, both ends included, with about 50 points in each. The
// sum of the counts shows that no visible point is lost or counted twice.
TEST(Scales, ManyPointsShareColumns) {
    auto e = makeEngine(5000);
    e->m_Settings.width_x = 100;
    ASSERT_TRUE(e->LayoutFrame());
    EXPECT_FALSE(e->m_OnePointPerColumn);
    int32_t total = 0;
    for (const auto& c : e->m_LineColumns)
        total += c.count;
    EXPECT_EQ(total, 5000);
    EXPECT_EQ(e->m_ColumnCount, 101);
}

TEST(Scales, LayoutRecomputesOnlyWhatChanged) {
    auto e = makeEngine(101);
    ASSERT_TRUE(e->LayoutFrame());
    ASSERT_EQ(e->m_LineColumns.size(), 101u);
    e->m_LineColumns[50].pixel = 12345; // stands until the inputs change
    ASSERT_TRUE(e->LayoutFrame());
    EXPECT_EQ(e->m_LineColumns[50].pixel, 12345);
    // Announces new X data, which forces the columns to be rebuilt. The coordinates are in fact
    // the same, so column 50 returns to 17 + 50 * 10 = 517.
    e->MarkXChanged();
    ASSERT_TRUE(e->LayoutFrame());
    EXPECT_EQ(e->m_LineColumns[50].pixel, 517);
    EXPECT_EQ(e->m_PointPx[50], 517);
    e->m_LineColumns[50].pixel = 12345;
    // A new width needs no announcement, the layout notices it: 17 + 50 * 5 = 267.
    e->m_Settings.width_x = 500;
    ASSERT_TRUE(e->LayoutFrame());
    EXPECT_EQ(e->m_LineColumns[50].pixel, 267);
    EXPECT_EQ(e->m_PointPx[50], 267);
}

TEST(Scales, YMappingAndZeroHeightWindow) {
    auto e = makeEngine(10);
    Struct_belvar& s = e->m_Settings;
    s.math_min_y = 0;
    s.math_width_y = 2;
    ASSERT_TRUE(e->UpdateScaleY());
    EXPECT_EQ(e->YToRow(0, 0), 515); // bottom row
    EXPECT_EQ(e->YToRow(2, 0), 16);  // top row
    EXPECT_NEAR(e->RowToY(16), 2, 1e-12);
    EXPECT_EQ(e->YToRow(std::nan(""), 0), kNotDrawn);
    EXPECT_EQ(e->YToRow(-FLT_MAX, 0), kNotDrawn);
    EXPECT_EQ(e->YToRowFloat(1.0f, 0), static_cast<int32_t>(1.0 * e->m_ScaleY + e->m_OffsetY + 0.5));
    e->m_HideZeros = 1;
    EXPECT_EQ(e->YToRow(0, 0), kNotDrawn);
    // Loading with hidden zeros keeps a zero as the smallest normal float of
    // its sign: neither is drawn, a value just above it is.
    EXPECT_EQ(e->YToRow(FLT_MIN, 0), kNotDrawn);
    EXPECT_EQ(e->YToRow(-FLT_MIN, 0), kNotDrawn);
    EXPECT_NE(e->YToRow(2 * double(FLT_MIN), 0), kNotDrawn);
    // A height of zero, below zero, infinite or NaN gives no usable scale, so the update must fail
    // and leave the last good mapping in place.
    const double scale = e->m_ScaleY, offset = e->m_OffsetY;
    for (double h : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        s.math_width_y = h;
        EXPECT_FALSE(e->IsYWindowValid()) << h;
        EXPECT_FALSE(e->UpdateScaleY()) << h;
        EXPECT_EQ(e->m_ScaleY, scale);
        EXPECT_EQ(e->m_OffsetY, offset);
    }
    // A curve on value axis 2 with its coefficients.
    s.graph_axis[1] = 2;
    s.axis[2].Multiplicative = 2;
    s.axis[2].Additive = 0.5f;
    s.math_width_y = 2;
    e->m_HideZeros = 0;
    ASSERT_TRUE(e->UpdateScaleY());
    // 0.75 * 2 + 0.5 = 2, so curve 1 lands on the row where curve 0 shows 2.
    EXPECT_EQ(e->YToRow(0.75, 1), e->YToRow(2, 0));
}

// A constant curve has no height of its own, so the window opens by a tenth of the value's size to
// each side: 5 gives 4.5..5.5 and -10 gives -11..-9. A tenth of zero would be no height at all, so
// zero gets 1 each way.
TEST(Scales, AutoScaleY) {
    struct Case {
        float value;
        double lo, height;
    } cases[] = {{5, 4.5, 1}, {0, -1, 2}, {-10, -11, 2}};
    for (const auto& c : cases) {
        auto e = makeEngine(20);
        setCurve(*e, 0, c.value);
        e->AutoScaleY();
        EXPECT_NEAR(e->m_Settings.math_min_y, c.lo, 1e-6) << c.value;
        EXPECT_NEAR(e->m_Settings.math_width_y, c.height, 1e-6) << c.value;
        EXPECT_NEAR(e->m_Mathly, c.lo, 1e-6);
    }
    auto e = makeEngine(20); // all samples missing: nothing changes
    e->m_Settings.math_min_y = 3;
    e->m_Settings.math_width_y = 7;
    e->AutoScaleY();
    EXPECT_EQ(e->m_Settings.math_min_y, 3);
    EXPECT_EQ(e->m_Settings.math_width_y, 7);
    // A ramp 0..10 widens by a tenth each way.
    for (int i = 0; i < 20; ++i)
        e->m_Samples[i] = i < 10 ? float(i) : 10.0f;
    e->AutoScaleY();
    EXPECT_NEAR(e->m_Settings.math_min_y, -1, 1e-6);
    EXPECT_NEAR(e->m_Settings.math_width_y, 12, 1e-6);
}

TEST(Scales, AutoScaleYPerAxis) {
    auto e = makeEngine(10, 2);
    Struct_belvar& s = e->m_Settings;
    setCurve(*e, 0, 100);
    e->m_Samples[0] = 0;
    setCurve(*e, 1, 3);
    // Samples lie curve after curve, ten for each, so index 10 is the first sample of curve 1.
    e->m_Samples[10] = 1;
    s.graph_axis[1] = 1;
    s.axis[1].Side = 1;
    e->UpdateAxisUse();
    ASSERT_TRUE(s.axis[1].UseAxis);
    e->AutoScaleY();
    // max0 / max1 = 33.3: the nice factor below it is 25.
    EXPECT_FLOAT_EQ(s.axis[1].Multiplicative, 25);
    // Times 25, curve 1 runs over 25..75 and stays inside the 0..100 of curve 0. That range
    // widened by a tenth each way is -10..110.
    EXPECT_NEAR(s.math_min_y, -10, 1e-6);
    EXPECT_NEAR(s.math_width_y, 120, 1e-6);
}

TEST(Scales, AutoScaleYPerAxisInDecades) {
    auto e = makeEngine(10, 2);
    Struct_belvar& s = e->m_Settings;
    e->m_TypeYAxis = 1;
    for (int i = 0; i < 10; ++i) {
        e->m_Samples[i] = i < 5 ? 10.0f : 100.0f;   // decades 1..2
        e->m_Samples[10 + i] = i < 5 ? 1e5f : 1e6f; // decades 5..6
    }
    s.graph_axis[1] = 1;
    s.axis[1].Side = 1;
    e->UpdateAxisUse();
    e->AutoScaleY();
    // In decades the curves are brought together by a shift of the middles of their ranges, so the
    // factor stays 1.
    EXPECT_FLOAT_EQ(s.axis[1].Multiplicative, 1);
    EXPECT_FLOAT_EQ(s.axis[1].Additive, -4); // 1.5 - 5.5 decades
    // The same four decades as a plain factor, 10^4.
    EXPECT_NEAR(e->m_AxisRanges[1].offsetFactor, 1e4, 1e-6);
    // After the shift both curves cover decades 1..2, and the window adds 0.1 on each side.
    // m_Mathly holds the bottom as a value, not as a decade.
    EXPECT_NEAR(s.math_min_y, 0.9, 1e-6);
    EXPECT_NEAR(s.math_width_y, 1.2, 1e-6);
    EXPECT_NEAR(e->m_Mathly, std::pow(10.0, 0.9), 1e-9);
}

// For type 1 the window is in decades and is kept within -40..40; for type 0 it is kept within the
// float range. A height that fits is kept and the window slides: 39 + 10 passes 40, so the bottom
// moves to 30. Only the height of 100 is cut, to the full 80.
TEST(Scales, LimitYWindow) {
    struct Case {
        int type;
        double lo, h, wantLo, wantH;
    } cases[] = {
        {1, 0, 100, -40, 80},
        {1, 39, 10, 30, 10},
        {1, -60, 10, -40, 10},
        {0, -1e39, 1, -3.4028234663852886e38, 1},
        {0, 3.4e38, 1e37, 3.4028234663852886e38 - 1e37, 1e37},
    };
    for (const auto& c : cases) {
        auto e = makeEngine(10);
        e->m_TypeYAxis = c.type;
        e->m_Settings.math_min_y = c.lo;
        e->m_Settings.math_width_y = c.h;
        e->LimitYWindow();
        EXPECT_DOUBLE_EQ(e->m_Settings.math_min_y, c.wantLo) << c.lo;
        EXPECT_DOUBLE_EQ(e->m_Settings.math_width_y, c.wantH) << c.lo;
    }
}

TEST(Scales, ApplyYLimits) {
    struct Case {
        double lo, h, wantLo, wantH;
        bool minimal;
    } cases[] = {{5, 15, -5, 15, false},
                 {-20, 5, -10, 5, false},
                 {-15, 30, -10, 20, false},
                 {0, 2, 0, 2, false},
                 {1, 1e-9, 1, 1e-6, true}};
    for (const auto& c : cases) {
        auto e = makeEngine(10);
        Struct_belvar& s = e->m_Settings;
        s.upor_down = -10;
        s.upor_up = 10;
        s.math_min_y = c.lo;
        s.math_width_y = c.h;
        e->ApplyYLimits();
        EXPECT_DOUBLE_EQ(s.math_min_y, c.wantLo) << c.lo;
        EXPECT_DOUBLE_EQ(s.math_width_y, c.wantH) << c.lo;
        EXPECT_EQ(e->m_YAtMinHeight, c.minimal) << c.lo;
    }
}

TEST(Scales, ViewExchangeWithTheBlock) {
    auto e = makeEngine(100);
    Struct_belvar b;
    b.size = 100;
    b.x_first = 0;
    b.x_end = 100;
    b.indexViewX_left = 10;
    b.indexViewX_rigth = 20;
    ASSERT_TRUE(e->LoadView(b));
    EXPECT_EQ(e->m_LeftIndex, 10);
    EXPECT_EQ(e->m_RightIndex, 20);
    b.type_struct = 2018; // another version shows every point
    ASSERT_TRUE(e->LoadView(b));
    EXPECT_EQ(e->m_LeftIndex, 0);
    EXPECT_EQ(e->m_RightIndex, 99);
    b.type_struct = kBelvarTypeStruct;
    // A view of a single point is replaced by the whole range. LoadView still succeeds and writes
    // the corrected ends back into the caller's block.
    b.indexViewX_left = 50;
    b.indexViewX_rigth = 50;
    ASSERT_TRUE(e->LoadView(b));
    EXPECT_EQ(b.indexViewX_left, 0);
    EXPECT_EQ(b.indexViewX_rigth, 99);
    b.sizeofgrid = 1;
    EXPECT_FALSE(e->LoadView(b));
    e->m_LeftIndex = 5;
    e->m_RightIndex = 6;
    e->m_AltCoords = 1;
    // m_AltCoords 1 travels in the block as type_x_axis 2.
    e->StoreView(b);
    EXPECT_EQ(b.type_x_axis, 2);
    EXPECT_EQ(b.indexViewX_left, 5);
    b.sizeofgrid = kBelvarBlockSize;
    EXPECT_TRUE(GraphEngine::IsViewBlockValid(&b));
    // The indices of 100 points end at 99, so this right end is one too far.
    b.indexViewX_rigth = 100;
    EXPECT_FALSE(GraphEngine::IsViewBlockValid(&b));
    EXPECT_FALSE(GraphEngine::IsViewBlockValid(nullptr));
}

// A view holds at least two points. At 99 the right end cannot grow, so the left one steps back to
// 98; at 0 the right end moves up to 1. m_Px is brought into the view as well, from 3 to 98.
TEST(Scales, NormalizeView) {
    auto e = makeEngine(100);
    e->m_LeftIndex = 99;
    e->m_RightIndex = 99;
    e->m_Px = 3;
    ASSERT_TRUE(e->NormalizeView());
    EXPECT_EQ(e->m_LeftIndex, 98);
    EXPECT_EQ(e->m_Px, 98);
    e->m_LeftIndex = 0;
    e->m_RightIndex = 0;
    ASSERT_TRUE(e->NormalizeView());
    EXPECT_EQ(e->m_RightIndex, 1);
    e->m_LeftIndex = -4;
    e->m_RightIndex = 400;
    e->m_TypeXAxis = 1; // log X: the first point (0) is left out
    ASSERT_TRUE(e->NormalizeView());
    EXPECT_EQ(e->m_LeftIndex, 1);
    EXPECT_EQ(e->m_RightIndex, 99);
}

TEST(Scales, FailedNumberGrowthKeepsEveryCurve) {
    auto e = makeEngine(10, 2);
    setCurve(*e, 1, 7);
    // Makes the growth to 5 curves run out of memory. The hook is set by a free function and would
    // outlast this test, so it is removed before the checks.
    SetSmartArrayAllocator([](std::size_t) -> void* { return nullptr; });
    e->ChangeNumber(5);
    SetSmartArrayAllocator(nullptr);
    EXPECT_EQ(e->m_Settings.number, 2);
    EXPECT_EQ(e->m_Number, 2);
    EXPECT_EQ(e->m_Samples.Size(), 20);
    EXPECT_EQ(e->m_Samples[15], 7);
    e->ChangeNumber(3);
    EXPECT_EQ(e->m_Settings.number, 3);
    // Index 15 lies in curve 1 and keeps its 7; index 25 lies in the new curve 2, whose samples
    // start as missing.
    EXPECT_EQ(e->m_Samples[15], 7);
    EXPECT_TRUE(std::isnan(e->m_Samples[25]));
}

} // namespace

namespace {

// The columns as one pass over every visible point finds them: a column
// per pixel, points going back join the open column.
struct Scanned {
    std::vector<graphengine::ColumnRun> lines;
    int32_t count = 0;
    bool onePerColumn = true;
};
// Pixels 17, 17, 18, 16, 19 give the columns {17, 2}, {18, 2}, {19, 1}: the 16 lies behind the
// open column 18 and is counted there. With no visible point the list is empty and onePerColumn
// stays true.
Scanned scanColumns(const graphengine::GraphEngine& e) {
    Scanned out;
    const graphengine::PointPixels& P = e.m_PointPx;
    bool open = false;
    int32_t cur = 0, n = 0;
    // The range comes from the settings block, while the tests set m_LeftIndex and m_RightIndex,
    // so LayoutFrame has to run first to pass the view on.
    for (int32_t i = e.m_Settings.indexViewX_left; i <= e.m_Settings.indexViewX_rigth; ++i) {
        if (P[i] == graphengine::kOutside) continue;
        if (open && P[i] <= cur) {
            ++n;
            continue;
        }
        if (open) out.lines.push_back({cur, n});
        open = true;
        cur = P[i];
        n = 1;
    }
    if (open) out.lines.push_back({cur, n});
    out.count = int32_t(out.lines.size());
    for (const auto& c : out.lines)
        out.onePerColumn = out.onePerColumn && c.count == 1;
    return out;
}

} // namespace

TEST(Scales, ColumnBordersBySearchAreTheOnePassColumns) {
    struct Case {
        const char* name;
        int32_t points, left, right;
        int32_t typeX;
    } const cases[] = {
        {"whole", 600000, 0, 599999, 0},
        {"one point moved", 600000, 1, 540001, 0},
        {"1 % moved", 600000, 6000, 546000, 0},
        {"zoomed to 10 columns", 600000, 300000, 300009, 0},
        {"fewer points than columns", 300, 0, 299, 0},
        {"logarithmic X", 400001, 0, 400000, 1},
        {"logarithmic X, zoomed", 400001, 1000, 2000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // X starts at 1, so the logarithmic cases have no zero to leave out.
        auto e = makeEngine(c.points, 1, 1, 1000);
        ASSERT_EQ(e->m_PointPx.Size(), c.points);
        e->m_TypeXAxis = c.typeX;
        e->m_LeftIndex = c.left;
        e->m_RightIndex = c.right;
        ASSERT_TRUE(e->LayoutFrame());
        const Scanned want = scanColumns(*e);
        EXPECT_EQ(e->m_ColumnCount, want.count);
        EXPECT_EQ(e->m_LineColumns, want.lines);
        EXPECT_EQ(e->m_OnePointPerColumn, want.onePerColumn);
    }
    // Pixels that go back (a time column not in order) take the pass.
    auto e = makeEngine(2000, 1, 1, 1000);
    e->m_AltCoords = 2;
    // Point 1500 now carries the small X of point 100 and falls left of point 1499. The assert
    // below makes sure that the swap reached the pixels before the columns are compared.
    std::swap(e->m_XCoords[100], e->m_XCoords[1500]);
    e->MarkXChanged();
    ASSERT_TRUE(e->LayoutFrame());
    ASSERT_LT(e->m_PointPx[1500], e->m_PointPx[1499]);
    const Scanned want = scanColumns(*e);
    EXPECT_EQ(e->m_ColumnCount, want.count);
    EXPECT_EQ(e->m_LineColumns, want.lines);
}
