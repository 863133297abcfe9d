// The curve drawing without a display: the per-column reduction against the
// rows of every sample, the records' gaps and clamps, what each style sends
// (strips, segments, bars, stipples, widths), when the records are rebuilt,
// the rift bands and the colour-line spans.
#include "belvar_fixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace varnik::com;

namespace {

constexpr double kMissing = -3.4028235e38;

struct Curves : Control {
    // Number curves of Size points, sample i of curve c from f(c, i); the Y
    // window -2..2; a grid of `width` columns from column 40, rows 20..219.
    void load(int curves, int points, const std::function<double(int, int)>& f, int width = 400) {
        ASSERT_EQ(put(8, Variant(int32_t(curves))), S_OK);
        ASSERT_EQ(put(7, Variant(int32_t(points))), S_OK);
        ASSERT_EQ(put(12, Variant(double(points - 1))), S_OK);
        ASSERT_EQ(put(15, Variant(-2.0)), S_OK);
        ASSERT_EQ(put(16, Variant(4.0)), S_OK);
        std::vector<double> v(static_cast<std::size_t>(points));
        for (int c = 0; c < curves; ++c) {
            for (int i = 0; i < points; ++i)
                v[std::size_t(i)] = f(c, i);
            ASSERT_EQ(put(18, Variant(int32_t(c))), S_OK);
            ASSERT_EQ(ctl->PaintDouble(v.data()), 0);
        }
        ASSERT_EQ(put(18, Variant(int32_t(0))), S_OK);
        layout(width);
    }
    void layout(int width) {
        Struct_belvar& s = ctl->m_Settings;
        s.left_x = 40;
        s.width_x = width;
        s.top_y = 20;
        s.height_y = 200;
        ASSERT_TRUE(ctl->LayoutFrame());
        ASSERT_TRUE(ctl->UpdateScaleY());
    }
    // Per curve: property id, value (through Ind).
    void set(int curve, DispId id, int32_t value) {
        ASSERT_EQ(put(18, Variant(int32_t(curve))), S_OK);
        ASSERT_EQ(put(id, Variant(value)), S_OK);
    }
    const std::vector<PixelRecord>& records(int curve) {
        ctl->BatchCurve(curve, false);
        return ctl->m_PixelRecords[std::size_t(curve)];
    }
    int32_t row(int curve, int32_t point) { return ctl->SampleRow(curve, point); }
    int top() const { return ctl->m_Settings.top_y; }
    int bottom() const { return ctl->m_Settings.top_y + ctl->m_Settings.height_y - 1; }
};

std::size_t countPrims(const CurveBatch& b, uint32_t mode) {
    std::size_t n = 0;
    for (const CurvePrimitive& p : b.prims)
        n += p.mode == mode;
    return n;
}

TEST(PixelRecords, NewRecordAndNormalisation) {
    const PixelRecord fresh;
    EXPECT_EQ(fresh.single, 0);
    EXPECT_EQ(fresh.valid, 0);
    EXPECT_EQ(fresh.middle, INT32_MIN);
    EXPECT_EQ(fresh.y1, INT32_MAX);
    EXPECT_EQ(fresh.y2, INT32_MIN);
    EXPECT_EQ(fresh.top, INT32_MIN);
    EXPECT_EQ(fresh.bottom, INT32_MIN);
    struct Case {
        int32_t y1, y2;
        uint8_t valid, single;
        int32_t top, bottom, middle;
    } cases[] = {
        {INT32_MAX, INT32_MIN, 0, 1, INT32_MIN, INT32_MIN, INT32_MIN}, // unset and no row: no data
        {INT32_MIN, INT32_MIN, 0, 1, INT32_MIN, INT32_MIN, INT32_MIN},
        {50, INT32_MIN, 1, 1, 50, 50, 50}, // one row takes the other
        {INT32_MAX, 60, 1, 1, 60, 60, 60}, // an unset y1 is no row
        {30, 70, 1, 0, 30, 70, 50},
        {-500, 5000, 1, 0, 10, 100, 55},   // clamped into the grid
        {-500, -400, 1, 1, 10, 10, 10},    // above the window: the top row
        {4000, 5000, 1, 1, 100, 100, 100}, // below: the bottom row
    };
    for (const Case& c : cases) {
        PixelRecord r;
        r.y1 = c.y1;
        r.y2 = c.y2;
        NormalizeSpan(r, 10, 100);
        EXPECT_EQ(r.valid, c.valid) << c.y1 << "," << c.y2;
        EXPECT_EQ(r.single, c.single) << c.y1 << "," << c.y2;
        EXPECT_EQ(r.top, c.top) << c.y1 << "," << c.y2;
        EXPECT_EQ(r.bottom, c.bottom) << c.y1 << "," << c.y2;
        EXPECT_EQ(r.middle, c.middle) << c.y1 << "," << c.y2;
    }
}

// Each column's record holds the smallest and the largest row of its
// drawable samples, as mapping every sample would give.
TEST_F(Curves, ColumnReductionKeepsEachColumnsExtremeRows) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-3, 3);
    std::vector<double> data(20000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] =
            (i % 97 == 0 || (i > 5000 && i < 5200)) ? kMissing : noise(rng) * (i % 3000 < 1500 ? 0.2 : 1);
    struct Mode {
        const char* name;
        int32_t typeLine, typeY, hideZeros;
    } modes[] = {{"line", 1, 0, 0}, {"step", 0, 0, 0}, {"log Y", 1, 1, 0}, {"hidden zeros", 1, 0, -1}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        ctl->m_HideZeros = int16_t(m.hideZeros);
        load(1, int(data.size()), [&](int, int i) { return i % 400 == 0 ? 0.0 : data[std::size_t(i)]; });
        set(0, 9, m.typeLine);
        ctl->m_TypeYAxis = m.typeY;
        ctl->m_Settings.type_y_axis = m.typeY;
        layout(400);
        ASSERT_FALSE(ctl->m_OnePointPerColumn);
        const auto& table = m.typeLine ? ctl->m_LineColumns : ctl->m_StepEdges;
        const std::vector<PixelRecord>& rec = records(0);
        ASSERT_EQ(rec.size(), std::size_t(ctl->m_ColumnCount) + 1);
        int32_t at = ctl->m_Settings.indexViewX_left;
        int invalid = 0;
        for (int32_t k = 0; k < ctl->m_ColumnCount; ++k) {
            int32_t lo = INT32_MAX, hi = INT32_MIN;
            for (int32_t j = 0; j < table[std::size_t(k)].count; ++j) {
                const int32_t r = row(0, at + j);
                if (r == INT32_MIN) continue;
                lo = std::min(lo, r);
                hi = std::max(hi, r);
            }
            at += table[std::size_t(k)].count;
            const PixelRecord& p = rec[std::size_t(k)];
            if (lo == INT32_MAX) {
                EXPECT_FALSE(p.valid) << k;
                ++invalid;
                continue;
            }
            ASSERT_TRUE(p.valid) << k;
            EXPECT_EQ(p.y1, lo) << k;
            EXPECT_EQ(p.y2, hi) << k;
            EXPECT_EQ(p.top, std::clamp(lo, top(), bottom())) << k;
            EXPECT_EQ(p.bottom, std::clamp(hi, top(), bottom())) << k;
        }
        EXPECT_GE(invalid, 1); // the run of missing samples empties a column
        EXPECT_FALSE(rec.back().valid) << "the terminator";
    }
}

TEST_F(Curves, MissingSamplesMakeGapsInEachMode) {
    struct Case {
        const char* name;
        int points;
        int missingFrom, missingTo; // [from, to)
        int32_t typeLine;
        std::size_t strips; // line strips sent
    } cases[] = {
        {"all missing, per point", 50, 0, 50, 1, 0},  {"all missing, columns", 5000, 0, 5000, 1, 0},
        {"one missing, per point", 50, 25, 26, 1, 2}, {"a run missing, columns", 5000, 2000, 2100, 1, 2},
        {"dashed bridges the gap", 50, 25, 26, 2, 1}, {"steps, per point", 50, 25, 26, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(1, c.points, [&](int, int i) {
            return i >= c.missingFrom && i < c.missingTo ? kMissing : std::sin(i * 0.1);
        });
        set(0, 9, c.typeLine);
        layout(400);
        const CurveBatch& b = ctl->BatchCurve(0, false);
        EXPECT_EQ(countPrims(b, kPrimLineStrip), c.strips);
        if (c.strips == 0) {
            EXPECT_EQ(b.vertices(), 0u);
        }
    }
}

TEST_F(Curves, PerPointGapLeavesOutThePointAndDashedBridgesIt) {
    load(1, 50, [](int, int i) { return i == 25 ? kMissing : 0.5; });
    const CurveBatch& line = ctl->BatchCurve(0, false);
    ASSERT_EQ(line.prims.size(), 2u);
    EXPECT_EQ(line.prims[0].count, 25u);
    EXPECT_EQ(line.prims[1].count, 24u);
    set(0, 9, 2);
    layout(400);
    const CurveBatch& dashed = ctl->BatchCurve(0, false);
    ASSERT_EQ(dashed.prims.size(), 1u);
    EXPECT_EQ(dashed.prims[0].count, 49u); // one straight line over the gap
    EXPECT_TRUE(dashed.stipple);
    EXPECT_EQ(dashed.stippleFactor, 1);
    EXPECT_EQ(dashed.stipplePattern, 0x0F0F);
}

TEST_F(Curves, StipplesOfTheDashedStyles) {
    struct Case {
        int32_t type, factor;
        uint16_t pattern;
    } cases[] = {{2, 1, 0x0F0F}, {3, 2, 0x00FF}, {4, 2, 0x31FF}};
    load(1, 50, [](int, int i) { return std::sin(i * 0.1); });
    for (const Case& c : cases) {
        set(0, 9, c.type);
        const CurveBatch& b = ctl->BatchCurve(0, false);
        EXPECT_TRUE(b.stipple) << c.type;
        EXPECT_EQ(b.stippleFactor, c.factor) << c.type;
        EXPECT_EQ(b.stipplePattern, c.pattern) << c.type;
    }
}

TEST_F(Curves, LineWidthsWithManyCurvesAndTheChosenOne) {
    struct Case {
        int curves;
        int32_t width;
        float drawn, chosen;
    } cases[] = {{11, 1, 1, 2}, {11, 3, 2, 3}, {10, 3, 3, 4}, {1, 0, 1, 2}};
    for (const Case& c : cases) {
        load(c.curves, 50, [](int k, int i) { return std::sin(i * 0.1 + k); });
        for (int k = 0; k < c.curves; ++k)
            ctl->m_Settings.line_width[k] = c.width;
        ctl->DrawCurves(); // counts the visible curves
        const CurveBatch& b = ctl->BatchCurve(0, false);
        ASSERT_FALSE(b.prims.empty());
        EXPECT_EQ(b.prims[0].width, c.drawn) << c.curves << " x " << c.width;
        EXPECT_EQ(ctl->BatchCurve(0, true).prims[0].width, c.chosen) << c.curves << " x " << c.width;
    }
}

TEST_F(Curves, FilledStepBarsOnALinearXAndTouchingColumnsOnALogX) {
    load(1, 20, [](int, int i) { return 0.1 * i - 1; });
    set(0, 9, 0);
    set(0, 38, 1);
    layout(400);
    const CurveBatch& bars = ctl->BatchCurve(0, false);
    ASSERT_EQ(countPrims(bars, kPrimQuads), 1u);
    EXPECT_EQ(countPrims(bars, kPrimLineLoop), 20u); // a dark outline per bar
    EXPECT_EQ(countPrims(bars, kPrimPoints), 1u);
    const auto& e = ctl->m_StepEdges;
    ASSERT_GT(e[1].pixel - e[0].pixel, 5);
    EXPECT_EQ(bars.xy[0], float(e[0].pixel + 1)); // a bar stops short of its edges
    EXPECT_EQ(bars.xy[2], float(e[1].pixel - 1));
    EXPECT_EQ(bars.prims[1].colour, 0x1A1A1Au);
    // The fill reaches the grid bottom.
    EXPECT_EQ(ctl->m_PixelRecords[0][0].bottom, top() + 200 - 2);

    ctl->m_Settings.type_x_axis = 1;
    const CurveBatch& touching = ctl->BatchCurve(0, false);
    EXPECT_EQ(countPrims(touching, kPrimLineLoop), 0u);
    EXPECT_EQ(touching.xy[0], float(e[0].pixel));
    EXPECT_EQ(touching.xy[2], float(e[1].pixel));
}

TEST_F(Curves, SamplesBeyondTheWindowAreClampedToTheEdgeRows) {
    load(1, 3, [](int, int i) { return i == 0 ? 50.0 : (i == 1 ? -50.0 : 0.0); });
    const std::vector<PixelRecord>& r = records(0);
    EXPECT_TRUE(r[0].valid);
    EXPECT_EQ(r[0].middle, top());
    EXPECT_TRUE(r[1].valid);
    EXPECT_EQ(r[1].middle, bottom());
}

TEST_F(Curves, FillBasesOfTheGridBottomTheZeroRowAndTheCurveBefore) {
    load(2, 50, [](int k, int) { return k == 0 ? -1.0 : 1.0; });
    set(1, 38, 1);
    struct Case {
        int32_t grf;
        int32_t bottom;
    } cases[] = {{0, 20 + 200 - 2}, {1, 20 + 200 - 2 - 99}};
    for (const Case& c : cases) {
        set(1, 10, c.grf);
        const std::vector<PixelRecord>& r = records(1);
        EXPECT_EQ(r[10].bottom, c.bottom) << c.grf;
    }
    // From the curve before: the records between the two curves.
    set(1, 10, 2);
    records(0);
    const std::vector<PixelRecord>& r = records(1);
    EXPECT_EQ(r[10].top, row(1, 10));
    EXPECT_EQ(r[10].bottom, row(0, 10) - 1);
}

// The last column of a curve filled from the curve before reads the
// earlier curve at the column's last point, never past the visible range.
TEST_F(Curves, FillFromTheCurveBeforeAtTheLastVisiblePoint) {
    load(2, 4000, [](int k, int i) { return k == 0 ? -1.0 + i * 0.0005 : 1.5; });
    set(1, 38, 1);
    set(1, 10, 2);
    ASSERT_FALSE(ctl->m_OnePointPerColumn);
    const std::vector<PixelRecord>& r = records(1);
    const int32_t last = ctl->m_ColumnCount - 1;
    EXPECT_EQ(r[std::size_t(last)].y2, row(0, 3999));
    EXPECT_EQ(r[0].y2, row(0, ctl->m_LineColumns[0].count - 1));
    // Narrow the view: the last column stops at the right visible index.
    ASSERT_EQ(ctl->SetIndexX_lr(0, 2999), 0);
    layout(400);
    const std::vector<PixelRecord>& n = records(1);
    EXPECT_EQ(n[std::size_t(ctl->m_ColumnCount - 1)].y2, row(0, 2999));
}

TEST_F(Curves, LineColumnsCostAtMostTwoVerticesEach) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> noise(-1, 1);
    load(
        1, 200000, [&](int, int i) { return noise(rng) * 0.5 + ((i / 20000) % 2 ? 1 : -1); }, 1200);
    const CurveBatch& b = ctl->BatchCurve(0, false);
    EXPECT_LE(b.vertices(), std::size_t(2 * ctl->m_ColumnCount));
    EXPECT_GT(b.vertices(), std::size_t(ctl->m_ColumnCount));
}

TEST_F(Curves, RecordsAreRebuiltForNewDataOrANewGeometryOnly) {
    load(1, 5000, [](int, int) { return 0.0; });
    const int32_t before = records(0)[0].top;
    // Samples changed behind the control's back: the kept records draw.
    ctl->m_Samples[0] = 1.5f;
    EXPECT_EQ(records(0)[0].top, before);
    ctl->m_NewData[0] = 1;
    EXPECT_LT(records(0)[0].top, before);
    EXPECT_EQ(ctl->m_NewData[0], 0);
    // A taller grid maps the same samples to other rows.
    ctl->m_Settings.height_y = 100;
    ASSERT_TRUE(ctl->UpdateScaleY());
    EXPECT_NE(records(0)[5].top, before);
    EXPECT_EQ(records(0)[5].top, row(0, 100));
}

TEST_F(Curves, RiftBands) {
    load(1, 101, [](int, int i) { return i * 0.01; });
    const Struct_belvar& s = ctl->m_Settings;
    struct Case {
        const char* name;
        double start, stop;
        int32_t min;
        bool drawn;
        int32_t width; // when drawn, right - left
    } cases[] = {
        {"zero width, minimum 5", 50, 50.0000001, 5, true, 5},
        {"wider than its minimum", 10, 20, 5, true, -1},
        {"wholly outside", 200, 300, 5, false, 0},
        {"start not below stop", 30, 30, 5, false, 0},
    };
    for (const Case& c : cases) {
        ctl->DrawRift(ctl->m_RiftX, c.start, c.stop, c.min);
        int32_t l = 0, r = 0;
        EXPECT_EQ(ctl->RiftXBand(l, r), c.drawn) << c.name;
        if (!c.drawn) continue;
        if (c.width >= 0)
            EXPECT_EQ(r - l, c.width) << c.name;
        else
            EXPECT_EQ(r - l, ctl->XToPixel(c.stop) - ctl->XToPixel(c.start)) << c.name;
        EXPECT_GE(l, s.left_x);
        EXPECT_LE(r, s.left_x + s.width_x);
    }
    ctl->DrawRift(ctl->m_RiftY, 0, 0, 7);
    int32_t a = 0, b = 0;
    EXPECT_FALSE(ctl->RiftYBand(a, b));
    ctl->DrawRift(ctl->m_RiftY, 0, 1e-9, 7);
    ASSERT_TRUE(ctl->RiftYBand(a, b));
    EXPECT_EQ(b - a, 7);
    ctl->DrawRift(ctl->m_RiftY, -100, 100, 0);
    ASSERT_TRUE(ctl->RiftYBand(a, b));
    EXPECT_EQ(a, s.top_y);
    EXPECT_EQ(b, s.top_y + s.height_y);
}

TEST_F(Curves, ColourLineSpansOfValidIndicesOnly) {
    load(1, 101, [](int, int) { return 0.0; });
    ASSERT_EQ(ctl->SetColorLineCount(2), 0);
    const int32_t begins[] = {0, 50, 60, -1}, ends[] = {10, 500, 70, 5};
    const uint32_t colours[] = {1, 2, 3, 4};
    ASSERT_EQ(ctl->SetColorLineSpans(0, begins, ends, colours, 4), 0);
    ASSERT_EQ(ctl->SetColorLineSpans(1, begins, ends, colours, 0), 0);
    ctl->LayoutColorLines(CRect(0, 0, 480, 300));
    const ColorLineRecord& line = ctl->m_ColorLines[0];
    ASSERT_EQ(line.pixelSpans.size(), 2u); // the first and the third
    EXPECT_EQ(line.pixelSpans[0].colour, 1u);
    EXPECT_EQ(line.pixelSpans[1].colour, 3u);
    EXPECT_EQ(line.pixelSpans[1].left, float(ctl->XToPixel(60)));
    EXPECT_EQ(line.pixelSpans[1].right, float(ctl->XToPixel(70)));
    EXPECT_TRUE(ctl->m_ColorLines[1].pixelSpans.empty());
    const Struct_belvar& s = ctl->m_Settings;
    EXPECT_EQ(line.x0, float(s.left_x + 1));
    EXPECT_EQ(line.x1, float(s.left_x + s.width_x - 1));
    EXPECT_EQ(ctl->m_ColorLines[1].band.top - line.band.top, 34);
    EXPECT_EQ(line.band.bottom - line.band.top, 30);
}

} // namespace
