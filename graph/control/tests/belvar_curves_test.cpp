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
#include <string>

using namespace varnik::com;

namespace {

// Samples with this value count as missing in these tests. Converted to float it is the most
// negative finite one, so a sample painted from doubles and one painted from floats end up alike.
constexpr double kMissing = -3.4028235e38;

// Fixture that loads samples through the control's properties and then sets the grid's geometry by
// hand, so the records and batches can be read with no window. A failed ASSERT in load, layout or
// set leaves only that helper; the test itself runs on.
struct Curves : Control {
    // Number curves of Size points, sample i of curve c from f(c, i); the Y
    // window -2..2; a grid of `width` columns from column 40, rows 20..219.
    void load(int curves, int points, const std::function<double(int, int)>& f, int width = 400) {
        ASSERT_EQ(put(8, Variant(int32_t(curves))), S_OK);
        ASSERT_EQ(put(7, Variant(int32_t(points))), S_OK);
        ASSERT_EQ(put(12, Variant(double(points - 1))), S_OK);
        ASSERT_EQ(put(15, Variant(-2.0)), S_OK);
        // The window is given as its lowest value and its height, not as two ends: -2 with a
        // height of 4 gives -2..2.
        ASSERT_EQ(put(16, Variant(4.0)), S_OK);
        std::vector<double> v(static_cast<std::size_t>(points));
        for (int c = 0; c < curves; ++c) {
            for (int i = 0; i < points; ++i)
                v[std::size_t(i)] = f(c, i);
            // Property 18 chooses the curve that the per-curve calls after it act on, so it has to
            // come before each PaintDouble.
            ASSERT_EQ(put(18, Variant(int32_t(c))), S_OK);
            ASSERT_EQ(ctl->PaintDouble(v.data()), 0);
        }
        ASSERT_EQ(put(18, Variant(int32_t(0))), S_OK);
        layout(width);
    }
    void layout(int width) {
        // The geometry goes straight into the engine's settings, so both calls below must follow:
        // the first shares the visible points out to columns, the second fits the Y window to the
        // new height. A test that changes the axis type or the visible indices by hand calls
        // layout again for the same reason.
        Struct_belvar& s = ctl->engine().m_Settings;
        s.left_x = 40;
        s.width_x = width;
        s.top_y = 20;
        s.height_y = 200;
        ASSERT_TRUE(ctl->engine().LayoutFrame());
        ASSERT_TRUE(ctl->engine().UpdateScaleY());
    }
    // Per curve: property id, value (through Ind).
    void set(int curve, DispId id, int32_t value) {
        // The curve stays selected afterwards, so a later per-curve property put without its own
        // 18 goes to this curve.
        ASSERT_EQ(put(18, Variant(int32_t(curve))), S_OK);
        ASSERT_EQ(put(id, Variant(value)), S_OK);
    }
    const std::vector<PixelRecord>& records(int curve) {
        // BatchCurve runs first because it brings the records up to date when the data or the
        // geometry changed. The result refers to the control's own vector, so a later rebuild of
        // the same curve shows through a reference kept from here.
        ctl->BatchCurve(curve, false);
        return ctl->Curves().Records()[std::size_t(curve)];
    }
    // Gives INT32_MIN for a sample that has no row, such as a missing one; otherwise the row is
    // not clamped and may lie outside the grid.
    int32_t row(int curve, int32_t point) { return ctl->SampleRow(curve, point); }
    int top() const { return ctl->engine().m_Settings.top_y; }
    // The last row inside the grid, inclusive: 20 + 200 - 1 = 219.
    int bottom() const { return ctl->engine().m_Settings.top_y + ctl->engine().m_Settings.height_y - 1; }
};

// Counts primitives, not vertices: one strip of 50 points counts once.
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
    // An empty span is inverted, with y1 at the largest and y2 at the smallest integer. The first
    // real row then replaces both through a plain minimum and maximum, with no special first step.
    EXPECT_EQ(fresh.y1, INT32_MAX);
    EXPECT_EQ(fresh.y2, INT32_MIN);
    EXPECT_EQ(fresh.top, INT32_MIN);
    EXPECT_EQ(fresh.bottom, INT32_MIN);
    // The grid rows are 10..100 here. Clamping comes before the middle is taken: -500..5000
    // becomes 10..100 with the middle 55, where the raw rows would give 2250. The single flag is
    // set when both clamped rows are the same, and also when there is no data at all.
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
    // A fixed seed repeats the same noise on each run, so a column reported as failing can be
    // found again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-3, 3);
    std::vector<double> data(20000);
    // With about 50 samples to a column, the missing run 5001..5199 spans roughly four columns and
    // so empties at least one. The noise changes every 1500 samples between a fifth of its size,
    // well inside the window, and the full -3..3, which leaves -2..2 and makes rows clamp.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] =
            (i % 97 == 0 || (i > 5000 && i < 5200)) ? kMissing : noise(rng) * (i % 3000 < 1500 ? 0.2 : 1);
    struct Mode {
        const char* name;
        int32_t typeLine, typeY, hideZeros;
    } modes[] = {{"line", 1, 0, 0}, {"step", 0, 0, 0}, {"log Y", 1, 1, 0}, {"hidden zeros", 1, 0, -1}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        ctl->engine().m_HideZeros = int16_t(m.hideZeros);
        // A zero at every 400th sample gives the hidden zeros and the logarithmic axis something
        // to leave out. None falls into the missing run, since 4800 and 5200 both lie outside it.
        load(1, int(data.size()), [&](int, int i) { return i % 400 == 0 ? 0.0 : data[std::size_t(i)]; });
        set(0, 9, m.typeLine);
        // The axis type stands both in the engine and in its settings, and both are written. The
        // layout after them is needed because load has already laid the grid out with the axis of
        // the mode before.
        ctl->engine().m_TypeYAxis = m.typeY;
        ctl->engine().m_Settings.type_y_axis = m.typeY;
        layout(400);
        ASSERT_FALSE(ctl->engine().m_OnePointPerColumn);
        // Lines and steps divide the samples among the columns differently, so each has its own
        // table. The expected rows must be gathered with the table that the drawn style uses.
        const auto& table = m.typeLine ? ctl->engine().m_LineColumns : ctl->engine().m_StepEdges;
        const std::vector<PixelRecord>& rec = records(0);
        // There is one record more than there are columns; the extra one at the end stays invalid
        // and closes the list.
        ASSERT_EQ(rec.size(), std::size_t(ctl->engine().m_ColumnCount) + 1);
        // Runs through the samples from the left visible index. The tables hold only how many
        // samples each column has, so a column's first sample is found by adding up the counts
        // before it.
        int32_t at = ctl->engine().m_Settings.indexViewX_left;
        int invalid = 0;
        for (int32_t k = 0; k < ctl->engine().m_ColumnCount; ++k) {
            int32_t lo = INT32_MAX, hi = INT32_MIN;
            for (int32_t j = 0; j < table[std::size_t(k)].count; ++j) {
                const int32_t r = row(0, at + j);
                if (r == INT32_MIN) continue;
                lo = std::min(lo, r);
                hi = std::max(hi, r);
            }
            at += table[std::size_t(k)].count;
            const PixelRecord& p = rec[std::size_t(k)];
            // The minimum was never lowered, so no sample of this column had a row and its record
            // must be invalid.
            if (lo == INT32_MAX) {
                EXPECT_FALSE(p.valid) << k;
                ++invalid;
                continue;
            }
            ASSERT_TRUE(p.valid) << k;
            // y1 and y2 keep the true rows, even outside the grid; only top and bottom are clamped
            // to it. Both pairs are checked, since a clamp made too early would still give the
            // right top and bottom.
            EXPECT_EQ(p.y1, lo) << k;
            EXPECT_EQ(p.y2, hi) << k;
            EXPECT_EQ(p.top, std::clamp(lo, top(), bottom())) << k;
            EXPECT_EQ(p.bottom, std::clamp(hi, top(), bottom())) << k;
        }
        EXPECT_GE(invalid, 1); // the run of missing samples empties a column
        EXPECT_FALSE(rec.back().valid) << "the terminator";
    }
}

TEST_F(Curves, RecordsOfColumnsSharedOutToThreadsAreTheOnePassRecords) {
    // Noise with missing samples at block-like borders, samples beyond the
    // Y window both ways, zeros, and a second curve for the fills from the
    // curve before.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> noise(-3, 3);
    const int points = 60000;
    std::vector<double> data(points);
    // Missing samples stand on both sides of each multiple of 4096, for example at 4095 and 4096,
    // and every 333rd sample elsewhere is zero.
    for (int i = 0; i < points; ++i)
        data[std::size_t(i)] = (i % 4096 == 0 || i % 4096 == 4095) ? kMissing
                               : i % 333 == 0                      ? 0.0
                                                                   : noise(rng);
    // fill goes to property 38 and grf to property 10. With a fill, grf chooses its base: 0 the
    // grid bottom, 1 the zero row, 2 the curve before.
    struct Style {
        const char* name;
        int32_t typeLine, fill, grf, typeY, hideZeros;
    } const styles[] = {
        {"steps", 0, 0, 0, 0, 0},
        {"line", 1, 0, 0, 0, 0},
        {"dashed", 2, 0, 0, 0, 0},
        {"filled steps", 0, 1, 0, 0, 0},
        {"filled line, zero", 1, 1, 1, 0, 0},
        {"filled from the curve before", 1, 1, 2, 0, 0},
        {"log Y", 1, 0, 0, 1, 0},
        {"hidden zeros", 1, 0, 0, 0, -1},
    };
    // The windows cover both ways of drawing: 60000 points on 400 columns put about 150 into each,
    // while 10 or 201 points leave more columns than points.
    struct Window {
        const char* name;
        int32_t left, right, width;
    } const windows[] = {
        {"whole", 0, points - 1, 400},
        {"one point moved", 1, points - 2, 400},
        {"1 % moved", 600, points - 1, 400},
        {"zoomed to 10 columns", 30000, 30009, 400},
        {"fewer points than columns", 100, 300, 400},
    };
    for (const Style& st : styles)
        for (const Window& w : windows) {
            SCOPED_TRACE(std::string(st.name) + ", " + w.name);
            ctl->engine().m_HideZeros = int16_t(st.hideZeros);
            load(
                2, points, [&](int c, int i) { return data[std::size_t(i)] * (c ? 0.5 : 1); }, w.width);
            for (int c = 0; c < 2; ++c) {
                set(c, 9, st.typeLine);
                set(c, 38, st.fill);
                set(c, 10, st.grf);
            }
            ctl->engine().m_TypeYAxis = st.typeY;
            ctl->engine().m_Settings.type_y_axis = st.typeY;
            // The view is narrowed by writing the visible indices directly, after load; the layout
            // below then shares out only the points from left to right.
            ctl->engine().m_LeftIndex = w.left;
            ctl->engine().m_RightIndex = w.right;
            layout(w.width);
            std::vector<PixelRecord> one[2];
            // RebuildCurveRecords is called directly, so the work is done whether or not the
            // control sees a change. The result is copied because the next rebuild writes into the
            // same vector.
            for (int c = 0; c < 2; ++c) {
                ctl->RebuildCurveRecords(c);
                one[c] = ctl->Curves().Records()[std::size_t(c)];
            }
            // With the threshold at 0 even the window of ten points is shared out, which gives the
            // threads ranges with very few columns.
            ctl->Curves().SetSplitRecords(true);
            ctl->Curves().SetSplitFrom(0);
            for (int c = 0; c < 2; ++c) {
                // Emptied first, so that records left over from the reference cannot pass as the
                // result of the shared rebuild.
                ctl->Curves().Records()[std::size_t(c)].clear();
                ctl->RebuildCurveRecords(c);
                const std::vector<PixelRecord>& shared = ctl->Curves().Records()[std::size_t(c)];
                ASSERT_EQ(shared.size(), one[c].size());
                for (std::size_t k = 0; k < shared.size(); ++k) {
                    const PixelRecord &a = shared[k], &b = one[c][k];
                    ASSERT_TRUE(a.valid == b.valid && a.single == b.single && a.y1 == b.y1 && a.y2 == b.y2 &&
                                a.top == b.top && a.bottom == b.bottom && a.middle == b.middle)
                        << "curve " << c << " column " << k;
                }
            }
            // Sharing out is switched off again before the next turn, whose first rebuild has to
            // be the undivided reference.
            ctl->Curves().SetSplitRecords(false);
            ctl->Curves().SetSplitFrom(2000000);
        }
}

// Stops at the first difference and describes it in where, which stays untouched when the records
// are equal. The text gives only y1 and y2, so two equal ranges in a message mean that another
// field differs, such as valid or top.
bool sameRecords(const std::vector<PixelRecord>& a, const std::vector<PixelRecord>& b, std::string& where) {
    if (a.size() != b.size()) {
        where = "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        const PixelRecord &p = a[k], &q = b[k];
        if (!(p.valid == q.valid && p.single == q.single && p.y1 == q.y1 && p.y2 == q.y2 && p.top == q.top &&
              p.bottom == q.bottom && p.middle == q.middle)) {
            where = "column " + std::to_string(k) + ": " + std::to_string(p.y1) + ".." +
                    std::to_string(p.y2) + " against " + std::to_string(q.y1) + ".." + std::to_string(q.y2);
            return false;
        }
    }
    return true;
}

// The records a curve's summary gives equal the one-pass reduction's over
// every sample, for every style and fill, on windows a user makes, with
// missing samples at the summary's block borders (single samples, a whole
// block of 64 and one of 4096), samples far outside the Y window (clamped
// rows), zeros, negative values, infinities and the float range's ends.
TEST_F(Curves, SummaryRecordsAreTheOnePassRecords) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> noise(-3, 3);
    const int points = 300000;
    std::vector<double> data(points);
    for (int i = 0; i < points; ++i) {
        // The position in a block of 64. The first and the last sample of each block start as
        // missing, along with the block 4480..4543 and the range 81920..86015; the lines after
        // that may still overwrite some of them.
        const int b = i % 64;
        double v = noise(rng) * (i % 7000 < 3500 ? 0.3 : 1.0);
        if (b == 0 || b == 63 || (i >= 64 * 70 && i < 64 * 71) || (i >= 4096 * 20 && i < 4096 * 21))
            v = kMissing;
        // From here on a later line wins over an earlier one. Sample 0 meets all the conditions:
        // it goes from missing to 0, -40, infinity and NaN, and ends as FLT_MAX.
        if (i % 997 == 0) v = 0.0;
        if (i % 1409 == 0) v = i % 2 ? 40.0 : -40.0; // far outside the window -2..2
        if (i % 50021 == 0) v = INFINITY;
        if (i % 60013 == 0) v = NAN;
        if (i % 70001 == 0) v = double(FLT_MAX);
        data[std::size_t(i)] = v;
    }
    struct Style {
        const char* name;
        int32_t typeLine, fill, grf, typeY, hideZeros;
    } const styles[] = {
        {"steps", 0, 0, 0, 0, 0},
        {"line", 1, 0, 0, 0, 0},
        {"dashed", 2, 0, 0, 0, 0},
        {"long dashes", 3, 0, 0, 0, 0},
        {"dash-dot", 4, 0, 0, 0, 0},
        {"filled steps", 0, 1, 0, 0, 0},
        {"filled line to the bottom", 1, 1, 0, 0, 0},
        {"filled line to zero", 1, 1, 1, 0, 0},
        {"filled from the curve before", 1, 1, 2, 0, 0},
        {"filled steps from the curve before", 0, 1, 2, 0, 0},
        {"logarithmic Y", 1, 0, 0, 1, 0},
        {"logarithmic Y, steps", 0, 0, 0, 1, 0},
        {"hidden zeros", 1, 0, 0, 0, -1},
        {"hidden zeros on a logarithmic Y", 1, 0, 0, 1, -1},
    };
    // 300000 points on 10 columns give 30000 to a column, and on 20 columns about 15000, so a
    // column holds several whole blocks of 4096. The windows that start at 1 or 3 begin inside a
    // block, where the summary alone cannot give the column's rows.
    struct Window {
        const char* name;
        int32_t left, right, width;
    } const windows[] = {
        {"whole", 0, points - 1, 400},
        {"one point moved", 1, points - 1, 400},
        {"1 % moved", points / 100, points - 1, 400},
        {"zoom step", points / 20, points - 1 - points / 20, 400},
        {"a grid of 10 columns", 0, points - 1, 10},
        {"columns wider than a block of 4096", 3, points - 5, 20},
        {"zoomed to 10 points", 150000, 150009, 400},
        {"fewer points than columns", 4000, 4300, 400},
        {"over the missing blocks", 64 * 60, 4096 * 22, 400},
    };
    for (const Style& st : styles) {
        SCOPED_TRACE(st.name);
        ctl->engine().m_HideZeros = int16_t(st.hideZeros);
        // The samples are loaded once for each style. The windows below change only the visible
        // indices and the layout, as scrolling and zooming do.
        load(2, points, [&](int c, int i) { return data[std::size_t(i)] * (c ? 0.5 : 1) + (c ? 0.25 : 0); });
        for (int c = 0; c < 2; ++c) {
            set(c, 9, st.typeLine);
            set(c, 38, st.fill);
            set(c, 10, st.grf);
        }
        ctl->engine().m_TypeYAxis = st.typeY;
        ctl->engine().m_Settings.type_y_axis = st.typeY;
        for (const Window& w : windows) {
            SCOPED_TRACE(w.name);
            ctl->engine().m_LeftIndex = w.left;
            ctl->engine().m_RightIndex = w.right;
            layout(w.width);
            std::vector<PixelRecord> one[2];
            // The reference is made with the summaries off, so it comes from the samples
            // themselves.
            ctl->engine().m_UseSummaries = false;
            for (int c = 0; c < 2; ++c) {
                ctl->RebuildCurveRecords(c);
                one[c] = ctl->Curves().Records()[std::size_t(c)];
            }
            // The summary's records, its build and the columns shared out
            // to threads.
            ctl->engine().m_UseSummaries = true;
            ctl->Curves().SetSplitRecords(true);
            ctl->Curves().SetSplitFrom(0);
            for (int c = 0; c < 2; ++c) {
                ctl->Curves().Records()[std::size_t(c)].clear();
                ctl->RebuildCurveRecords(c);
                std::string where;
                // An EXPECT, so one failing window does not hide the results of the other windows
                // and styles.
                EXPECT_TRUE(sameRecords(ctl->Curves().Records()[std::size_t(c)], one[c], where))
                    << "curve " << c << ", " << where;
            }
            ctl->Curves().SetSplitRecords(false);
            ctl->Curves().SetSplitFrom(2000000);
        }
    }
}

// Many curves: the frame rebuilds them on several threads, each from its
// summary, and new samples of one curve reach its summary.
TEST_F(Curves, SummariesOfManyCurvesFollowNewSamples) {
    const int curves = 16, points = 40000;
    const auto f = [](int c, int i) {
        // A spike reaches at least 9 - 1.5 = 7.5, far above the window's top of 2, so losing one
        // changes the highest row of its column. Adding c moves the spikes to other samples in
        // each curve, so records mixed up between curves would show.
        return std::sin(i * 0.001 * (c + 1)) * 1.5 + ((i + c) % 211 == 0 ? 9 : 0);
    };
    load(curves, points, f);
    const auto frame = [&] {
        // Each curve is marked as having new data, otherwise DrawCurves would keep the records of
        // the frame before and the two ways would not both be computed.
        for (int c = 0; c < curves; ++c)
            ctl->engine().m_NewData[std::size_t(c)] = 1;
        ctl->DrawCurves();
        std::vector<std::vector<PixelRecord>> out;
        for (int c = 0; c < curves; ++c)
            out.push_back(ctl->Curves().Records()[std::size_t(c)]);
        return out;
    };
    // One frame without summaries; the switch is turned on again before returning, so that the
    // next call of frame uses them.
    const auto reference = [&] {
        ctl->engine().m_UseSummaries = false;
        auto r = frame();
        ctl->engine().m_UseSummaries = true;
        return r;
    };
    const auto compare = [&](const char* when) {
        const auto want = reference();
        const auto got = frame();
        for (int c = 0; c < curves; ++c) {
            std::string where;
            EXPECT_TRUE(sameRecords(got[std::size_t(c)], want[std::size_t(c)], where))
                << when << ", curve " << c << ", " << where;
        }
    };
    compare("first frame");
    // A new Paint of curve 3 with a spike in the middle.
    std::vector<float> v(points);
    for (int i = 0; i < points; ++i)
        v[std::size_t(i)] = float(f(3, i));
    // At -1.9 this sample lies below the sine's lowest value of -1.5 and sets the lowest row of
    // its column. A summary kept from the old samples would miss it.
    v[20000] = -1.9f;
    ASSERT_EQ(put(18, Variant(int32_t(3))), S_OK);
    ASSERT_EQ(ctl->Paint(v.data()), 0);
    compare("after a Paint");
    // A cleared curve has no data in any column.
    ASSERT_EQ(put(18, Variant(int32_t(5))), S_OK);
    ASSERT_EQ(ctl->ClearGraph(1), 0);
    compare("after a clear");
    // The comparison alone would also pass if both ways still drew the old samples, so the cleared
    // curve's records are checked by themselves.
    const auto cleared = frame();
    for (const PixelRecord& p : cleared[5])
        EXPECT_FALSE(p.valid);
    // No sample changes here, only the view. 777 is 12 * 64 + 9, so the first column starts inside
    // a block, and the summaries must still give the right rows for columns divided anew.
    ctl->engine().m_LeftIndex = 777;
    ctl->engine().m_RightIndex = points - 333;
    layout(400);
    compare("after a scroll");
}

TEST_F(Curves, MissingSamplesMakeGapsInEachMode) {
    // 50 points on 400 columns are drawn point by point, 5000 by columns. One missing sample cuts
    // a solid line or steps into two strips, while a dashed line runs on as one.
    struct Case {
        const char* name;
        int points;
        int missingFrom, missingTo; // [from, to)
        int32_t typeLine;
        std::size_t strips; // line strips sent
    } cases[] = {
        {"all missing, per point", 50, 0, 50, 1, 0},  {"all missing, columns", 5000, 0, 5000, 1, 0},
        {"one missing, per point", 50, 25, 26, 1, 2}, {"dashed bridges the gap", 50, 25, 26, 2, 1},
        {"steps, per point", 50, 25, 26, 0, 2},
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
        // By columns a line is sent as separate segments and not as strips, so having no strips
        // proves nothing there; the batch must have no vertices either.
        if (c.strips == 0) {
            EXPECT_EQ(b.vertices(), 0u);
        }
    }
}

// In the column mode a column without any drawable sample gets no bar, and
// no join reaches over it.
TEST_F(Curves, ColumnModeGapHasNoSegments) {
    // With about 12 samples to a column, 100 missing ones leave several columns in a row without
    // data.
    load(1, 5000, [](int, int i) { return i >= 2000 && i < 2100 ? kMissing : std::sin(i * 0.01); });
    ASSERT_FALSE(ctl->engine().m_OnePointPerColumn);
    // The pixels of the first and the last missing sample. The columns at these two pixels may
    // also hold drawable neighbours, so the checks below keep clear only what lies strictly
    // between them.
    const int32_t from = ctl->engine().m_PointPx[2000], to = ctl->engine().m_PointPx[2099];
    const CurveBatch& b = ctl->BatchCurve(0, false);
    ASSERT_EQ(b.prims.size(), 1u);
    EXPECT_EQ(b.prims[0].mode, kPrimLines);
    int before = 0, after = 0;
    for (std::size_t v = 0; v < b.vertices(); v += 2) {
        // xy holds x and y in turn and a segment takes two vertices, so x stands at 2v for the
        // start and at 2v + 2 for the end.
        const float x0 = b.xy[2 * v], x1 = b.xy[2 * v + 2];
        EXPECT_FALSE(x0 > from && x0 < to) << x0;
        EXPECT_FALSE(x0 < from + 1 && x1 > to - 1) << "a segment over the gap";
        // Segments wholly before and wholly after the gap are counted, because an empty batch
        // would pass the two checks above.
        before += x1 <= from;
        after += x0 >= to;
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}

TEST_F(Curves, PerPointGapLeavesOutThePointAndDashedBridgesIt) {
    load(1, 50, [](int, int i) { return i == 25 ? kMissing : 0.5; });
    const CurveBatch& line = ctl->BatchCurve(0, false);
    ASSERT_EQ(line.prims.size(), 2u);
    // Points 0..24 make the first strip and 26..49 the second, so 25 and 24 with the missing point
    // in neither.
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
    // The pattern is read from its lowest bit and each bit lasts factor pixels. 0x0F0F with factor
    // 1 gives 4 on and 4 off; 0x00FF with factor 2 gives 16 on and 16 off; 0x31FF with factor 2
    // gives 18 on, 6 off, 4 on and 4 off.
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

TEST(Stipple, DashesAreThePixelsTheStipplePatternKeeps) {
    // A strip of 40 pixels right, then 24 down: the counter runs on across
    // the corner; 0x0F0F with factor 1 keeps 4 pixels of every 8.
    const float strip[] = {0, 0, 40, 0, 40, 24};
    // Four floats come back for each dash: x and y of its start, then of its end. The corner at 40
    // falls on a multiple of 8, so no dash bends around it and each stays one straight piece.
    const std::vector<float> d = StippledSegments(strip, 3, 1, 0x0F0F);
    ASSERT_EQ(d.size() % 4, 0u);
    std::vector<std::pair<float, float>> along; // start and end of each dash along the strip
    // The strip starts at 0,0 and goes only right and down, so x + y is the distance along it: the
    // point 40,8 lies 48 pixels from the start.
    for (std::size_t k = 0; k < d.size(); k += 4)
        along.push_back({d[k] + d[k + 1], d[k + 2] + d[k + 3]});
    const std::vector<std::pair<float, float>> expected{{0, 4},   {8, 12},  {16, 20}, {24, 28},
                                                        {32, 36}, {40, 44}, {48, 52}, {56, 60}};
    EXPECT_EQ(along, expected);
    // Factor 2 doubles every run; a zero-length segment counts nothing.
    const float dot[] = {0, 0, 0, 0, 16, 0};
    // The eight low bits last two pixels each, so the first 16 pixels are kept. That is the whole
    // second segment, and it comes back as one dash from 0 to 16.
    const std::vector<float> f = StippledSegments(dot, 3, 2, 0x00FF);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[2], 16);
    // One vertex makes no segment, so even a pattern that keeps each pixel gives nothing; below, a
    // pattern without set bits gives nothing on a full strip.
    EXPECT_TRUE(StippledSegments(strip, 1, 1, 0xFFFF).empty());
    EXPECT_TRUE(StippledSegments(strip, 3, 1, 0).empty());
}

TEST_F(Curves, LineWidthsWithManyCurvesAndTheChosenOne) {
    // A width of 3 is drawn as 3 with 10 curves but as 2 with 11, while a width of 1 stays 1 and 0
    // is raised to 1. The chosen curve, asked for with true, comes out one wider than the same
    // curve not chosen.
    struct Case {
        int curves;
        int32_t width;
        float drawn, chosen;
    } cases[] = {{11, 1, 1, 2}, {11, 3, 2, 3}, {10, 3, 3, 4}, {1, 0, 1, 2}};
    for (const Case& c : cases) {
        load(c.curves, 50, [](int k, int i) { return std::sin(i * 0.1 + k); });
        for (int k = 0; k < c.curves; ++k)
            ctl->engine().m_Settings.line_width[k] = c.width;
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
    const auto& e = ctl->engine().m_StepEdges;
    // A precondition: the edges must stand far enough apart for a bar to give up a pixel on each
    // side and still have a width.
    ASSERT_GT(e[1].pixel - e[0].pixel, 5);
    EXPECT_EQ(bars.xy[0], float(e[0].pixel + 1)); // a bar stops short of its edges
    EXPECT_EQ(bars.xy[2], float(e[1].pixel - 1));
    EXPECT_EQ(bars.prims[1].colour, 0x1A1A1Au);
    // The fill reaches the grid bottom.
    EXPECT_EQ(ctl->Curves().Records()[0][0].bottom, top() + 200 - 2);

    // Only the axis flag changes, without a new layout, so the edges in e keep their pixels and
    // the batch alone decides whether the bars touch.
    ctl->engine().m_Settings.type_x_axis = 1;
    const CurveBatch& touching = ctl->BatchCurve(0, false);
    EXPECT_EQ(countPrims(touching, kPrimLineLoop), 0u);
    EXPECT_EQ(touching.xy[0], float(e[0].pixel));
    EXPECT_EQ(touching.xy[2], float(e[1].pixel));
}

TEST_F(Curves, SamplesBeyondTheWindowAreClampedToTheEdgeRows) {
    // 50 and -50 lie far outside the window -2..2. Such samples count as data and not as gaps, so
    // their records stay valid at row 20 and row 219.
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
    // Base 0 ends the fill at 20 + 200 - 2 = 218, one row above the grid's last. Base 1 ends it 99
    // rows higher at 119, because zero lies in the middle of -2..2.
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
    // Curve 1 at 1.0 lies above curve 0 at -1.0, so the fill goes down from its own row and stops
    // one row short of the earlier curve's, which leaves that line uncovered.
    EXPECT_EQ(r[10].top, row(1, 10));
    EXPECT_EQ(r[10].bottom, row(0, 10) - 1);
}

// The last column of a curve filled from the curve before reads the
// earlier curve at the column's last point, never past the visible range.
TEST_F(Curves, FillFromTheCurveBeforeAtTheLastVisiblePoint) {
    // The earlier curve climbs at 50 rows per unit, so its row tells where a view ends: 0.4995 at
    // point 2999 and 0.9995 at point 3999 are about 25 rows apart.
    load(2, 4000, [](int k, int i) { return k == 0 ? -1.0 + i * 0.0005 : 1.5; });
    set(1, 38, 1);
    set(1, 10, 2);
    ASSERT_FALSE(ctl->engine().m_OnePointPerColumn);
    const std::vector<PixelRecord>& r = records(1);
    const int32_t last = ctl->engine().m_ColumnCount - 1;
    EXPECT_EQ(r[std::size_t(last)].y2, row(0, 3999));
    // The view starts at point 0, so the first column's last point is its count less one.
    EXPECT_EQ(r[0].y2, row(0, ctl->engine().m_LineColumns[0].count - 1));
    // Narrow the view: the last column stops at the right visible index.
    ASSERT_EQ(ctl->SetIndexX_lr(0, 2999), 0);
    layout(400);
    const std::vector<PixelRecord>& n = records(1);
    EXPECT_EQ(n[std::size_t(ctl->engine().m_ColumnCount - 1)].y2, row(0, 2999));
}

TEST_F(Curves, LineColumnsCostAtMostTwoVerticesEach) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> noise(-1, 1);
    // About 167 samples to a column, with a level that jumps between -1 and 1 every 20000 samples,
    // or about every 120 columns.
    load(
        1, 200000, [&](int, int i) { return noise(rng) * 0.5 + ((i / 20000) % 2 ? 1 : -1); }, 1200);
    const CurveBatch& b = ctl->BatchCurve(0, false);
    // The limit depends on the columns and not on the samples: at most two vertices for each of up
    // to 1200 columns, however many points are loaded. The lower limit below guards against a
    // batch that drops much of the curve.
    EXPECT_LE(b.vertices(), std::size_t(2 * ctl->engine().m_ColumnCount));
    EXPECT_GT(b.vertices(), std::size_t(ctl->engine().m_ColumnCount));
}

TEST_F(Curves, RecordsAreRebuiltForNewDataOrANewGeometryOnly) {
    load(1, 5000, [](int, int) { return 0.0; });
    const int32_t before = records(0)[0].top;
    // Samples changed behind the control's back, through the address it
    // hands out: the kept records draw.
    float* samples = ctl->GetPointerToFloatData();
    ASSERT_NE(samples, nullptr);
    // Writing through the pointer sets no mark for new data, so the control cannot know that this
    // sample changed.
    samples[0] = 1.5f;
    EXPECT_EQ(records(0)[0].top, before);
    // The mark makes the next BatchCurve rebuild the records, and the rebuild takes it back, as
    // the check for 0 below shows.
    ctl->engine().m_NewData[0] = 1;
    // Rows count downwards, so the higher value 1.5 must give a smaller row than 0 did.
    EXPECT_LT(records(0)[0].top, before);
    EXPECT_EQ(ctl->engine().m_NewData[0], 0);
    // A taller grid maps the same samples to other rows.
    ctl->engine().m_Settings.height_y = 100;
    // No mark is set this time; the change of height and scale alone must be enough for a rebuild.
    ASSERT_TRUE(ctl->engine().UpdateScaleY());
    EXPECT_NE(records(0)[5].top, before);
    // Each sample except the first is still 0, so sample 100 has the same row as whatever samples
    // column 5 holds.
    EXPECT_EQ(records(0)[5].top, row(0, 100));
}

TEST_F(Curves, RiftBands) {
    load(1, 101, [](int, int i) { return i * 0.01; });
    const Struct_belvar& s = ctl->engine().m_Settings;
    // X runs from 0 to 100. A width of -1 means that the band must be as wide as the pixels
    // between start and stop, with no minimum applied.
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
        // DrawRift only stores the band's limits and its minimum; RiftXBand works out the pixels
        // and returns false when there is nothing to draw.
        ctl->DrawRift(ctl->m_RiftX, c.start, c.stop, c.min);
        int32_t l = 0, r = 0;
        EXPECT_EQ(ctl->RiftXBand(l, r), c.drawn) << c.name;
        if (!c.drawn) continue;
        if (c.width >= 0)
            EXPECT_EQ(r - l, c.width) << c.name;
        else
            EXPECT_EQ(r - l, ctl->engine().XToPixel(c.stop) - ctl->engine().XToPixel(c.start)) << c.name;
        EXPECT_GE(l, s.left_x);
        EXPECT_LE(r, s.left_x + s.width_x);
    }
    ctl->DrawRift(ctl->m_RiftY, 0, 0, 7);
    int32_t a = 0, b = 0;
    EXPECT_FALSE(ctl->RiftYBand(a, b));
    // Any start below stop counts, however close: 1e-9 is far less than a row and is widened to
    // the minimum of 7, while the equal limits above gave no band.
    ctl->DrawRift(ctl->m_RiftY, 0, 1e-9, 7);
    ASSERT_TRUE(ctl->RiftYBand(a, b));
    EXPECT_EQ(b - a, 7);
    // Limits beyond the Y window are cut to the grid. The lower end is exclusive: 20 + 200 = 220,
    // one past the last row.
    ctl->DrawRift(ctl->m_RiftY, -100, 100, 0);
    ASSERT_TRUE(ctl->RiftYBand(a, b));
    EXPECT_EQ(a, s.top_y);
    EXPECT_EQ(b, s.top_y + s.height_y);
}

TEST_F(Curves, ColourLineSpansOfValidIndicesOnly) {
    load(1, 101, [](int, int) { return 0.0; });
    ASSERT_EQ(ctl->SetColorLineCount(2), 0);
    // The points are 0..100. The span 50..500 ends past the last and -1..5 starts before the
    // first; both are dropped whole and not cut to fit, which leaves 0..10 and 60..70.
    const int32_t begins[] = {0, 50, 60, -1}, ends[] = {10, 500, 70, 5};
    const uint32_t colours[] = {1, 2, 3, 4};
    ASSERT_EQ(ctl->SetColorLineSpans(0, begins, ends, colours, 4), 0);
    // A count of 0 gives the second line no spans, although the arrays hold some; its band is
    // still laid out.
    ASSERT_EQ(ctl->SetColorLineSpans(1, begins, ends, colours, 0), 0);
    ctl->LayoutColorLines(CRect(0, 0, 480, 300));
    const ColorLineRecord& line = ctl->m_ColorLines[0];
    ASSERT_EQ(line.pixelSpans.size(), 2u); // the first and the third
    EXPECT_EQ(line.pixelSpans[0].colour, 1u);
    EXPECT_EQ(line.pixelSpans[1].colour, 3u);
    EXPECT_EQ(line.pixelSpans[1].left, float(ctl->engine().XToPixel(60)));
    EXPECT_EQ(line.pixelSpans[1].right, float(ctl->engine().XToPixel(70)));
    EXPECT_TRUE(ctl->m_ColorLines[1].pixelSpans.empty());
    const Struct_belvar& s = ctl->engine().m_Settings;
    // The line keeps one pixel inside the grid on each side.
    EXPECT_EQ(line.x0, float(s.left_x + 1));
    EXPECT_EQ(line.x1, float(s.left_x + s.width_x - 1));
    // The lines follow each other every 34 pixels and each is 30 high, which leaves 4 between
    // them.
    EXPECT_EQ(ctl->m_ColorLines[1].band.top - line.band.top, 34);
    EXPECT_EQ(line.band.bottom - line.band.top, 30);
}

// Spans by time start at the first point after their times, on times in
// order (found by search) and on times out of order alike.
TEST_F(Curves, ColourLineSpansByTimeStartAtTheFirstPointAfter) {
    struct Case {
        const char* name;
        bool ordered;
    } const cases[] = {{"times in order", true}, {"times out of order", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(1, 101, [](int, int) { return 0.0; });
        ctl->engine().m_AltCoords = 2;
        ctl->engine().m_Settings.alt_coords = 2;
        // One point an hour, with times in days, so point i stands at 45000 + i/24.
        for (int i = 0; i < 101; ++i)
            ctl->engine().m_XCoords[i] = 45000.0 + i / 24.0;
        // Point 30 now holds hour 80 and point 80 hour 30. For the third span the first point
        // after hour 40, and also after hour 60.2, becomes point 30, where the ordered times give
        // 41 and 61. A search that relies on order would not find it.
        if (!c.ordered) std::swap(ctl->engine().m_XCoords[30], ctl->engine().m_XCoords[80]);
        // The times were written directly into the array, so the engine has to be told before the
        // layout places the points by them.
        ctl->engine().MarkXChanged();
        layout(400);
        ASSERT_EQ(ctl->SetColorLineCount(1), 0);
        // The first span starts between two points, at 10.5, and so at point 11. The second starts
        // before all points and ends after them all. The third starts exactly on point 40, which
        // does not count as after itself.
        const double begins[] = {45000.0 + 10.5 / 24, 45000.0 - 1, 45000.0 + 40.0 / 24};
        const double ends[] = {45000.0 + 20.0 / 24, 45000.0 + 50, 45000.0 + 60.2 / 24};
        const uint32_t colours[] = {1, 2, 3};
        ASSERT_EQ(ctl->SetColorLineSpansByTime(0, begins, ends, colours, 3), 0);
        ctl->LayoutColorLines(CRect(0, 0, 480, 300));
        // The expected answer is found by walking from point 0 with a strict comparison, which
        // needs no order in the times. 0 stands for no such point.
        const auto firstAfter = [&](double t) {
            for (int i = 0; i < 101; ++i)
                if (ctl->engine().m_XCoords[i] > t) return float(ctl->engine().m_PointPx[i]);
            return 0.0f;
        };
        const ColorLineRecord& line = ctl->m_ColorLines[0];
        // Unlike a span by index that leaves the range, a span whose end has no point after it
        // keeps its place in the list, with its right end at 0.
        ASSERT_EQ(line.pixelSpans.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(line.pixelSpans[k].left, firstAfter(begins[k])) << k;
            EXPECT_EQ(line.pixelSpans[k].right, firstAfter(ends[k])) << k;
        }
        EXPECT_EQ(line.pixelSpans[1].right, 0.0f) << "no point after the end";
        EXPECT_EQ(line.pixelSpans[0].left, float(ctl->engine().m_PointPx[11]));
    }
}

// ---- the passes over the curves: where they put what they draw

TEST_F(Curves, MainCursorWheelAndQuarterSteps) {
    load(
        1, 1000, [](int, int) { return 0.0; }, 1000);
    Struct_belvar& s = ctl->engine().m_Settings;
    // One wheel notch of 120 moves the cursor by one point, and only when it follows the mouse; at
    // the ends of the visible range it stays where it is.
    ctl->Input().Mouse().SetWheel(0, 0, 0, 0, 120, 0, 0);
    EXPECT_EQ(ctl->FollowCursorIndex(10, true, 0), 11);
    EXPECT_EQ(ctl->FollowCursorIndex(10, false, 0), 10); // not following
    EXPECT_EQ(ctl->FollowCursorIndex(s.indexViewX_rigth, true, 0), s.indexViewX_rigth);
    ctl->Input().Mouse().SetWheel(0, 0, 0, 0, -120, 0, 0);
    EXPECT_EQ(ctl->FollowCursorIndex(0, true, 0), 0);
    // A press 40 pixels right: a quarter of the distance per frame.
    ctl->Input().Mouse().SetPress(0, 0, 0, 0);
    int32_t i = 100;
    // The target is a pixel and not an index. A thousand points on a thousand columns stand about
    // one pixel apart, so steps in points and in pixels are nearly the same.
    const int32_t target = ctl->engine().m_PointPx[100] + 40;
    std::vector<int32_t> steps;
    // The limit of 30 frames ends the test if the cursor stops short. Near the target a quarter of
    // the distance is less than a pixel, and the cursor still has to arrive.
    for (int frame = 0; frame < 30 && ctl->engine().m_PointPx[i] != target; ++frame) {
        const int32_t next = ctl->FollowCursorIndex(i, true, target);
        steps.push_back(ctl->engine().m_PointPx[next] - ctl->engine().m_PointPx[i]);
        i = next;
    }
    EXPECT_EQ(ctl->engine().m_PointPx[i], target);
    ASSERT_GE(steps.size(), 4u);
    // A quarter of 40 is 10, then a quarter of the remaining 30 is 7.5. The tolerance of one pixel
    // allows for rounding to whole points.
    EXPECT_NEAR(steps[0], 10, 1);
    EXPECT_NEAR(steps[1], 8, 1);
    EXPECT_LE(steps[2], steps[1]);
}

TEST_F(Curves, AdditionalCursorMarkersAndTheirVisibility) {
    load(1, 100, [](int, int i) { return i * 0.02 - 1; });
    const Struct_belvar& s = ctl->engine().m_Settings;
    const int32_t bottom = s.top_y + s.height_y;
    CursorRecord r;
    r.Visible = 1;
    r.IndexGraph = 0;
    r.PositionX = 50;
    struct Case {
        const char* name;
        int32_t shape;
        double y; // the value row is found from it
        bool drawn;
        double offset;
    } cases[] = {
        {"triangle", 0, 0.0, true, 15},
        {"cross", 1, 0.0, true, 0},
        {"circle", 2, 0.0, true, 6.5},
        {"up outline", 3, 0.0, true, 5},
        {"down outline", 4, 0.0, true, 10},
        {"triangle near the bottom", 0, -1.8, false, 0},
        {"cross near the bottom", 1, -1.8, true, 0},
    };
    for (const Case& c : cases) {
        r.Shape = c.shape;
        r.PositionY = c.y;
        CursorPlace p;
        const bool drawn = ctl->CursorMarker(r, p);
        EXPECT_EQ(drawn, c.drawn) << c.name;
        if (!drawn) continue;
        EXPECT_EQ(p.offset, c.offset) << c.name;
        EXPECT_EQ(p.x, ctl->engine().m_PointPx[50]) << c.name;
    }
    // Confirms the premise of the two cases near the bottom: the row really is closer to it than
    // the triangle's offset.
    EXPECT_LT(bottom - ctl->engine().YToRow(-1.8, 0), 15);
    // A bound cursor takes its row from the curve's sample at PositionX. PositionY still holds
    // -1.8 from the last case, so a row equal to that of sample 50, whose value is 0, can only
    // come from the curve.
    r.BindGraph = 1;
    r.Shape = 1;
    CursorPlace p;
    ASSERT_TRUE(ctl->CursorMarker(r, p));
    EXPECT_EQ(p.y, ctl->SampleRow(0, 50));
    r.PositionX = s.indexViewX_rigth + 1;
    EXPECT_FALSE(ctl->CursorMarker(r, p));
}

TEST_F(Curves, ToolTipZonesFollowTheirMarkers) {
    load(1, 100, [](int, int) { return 0.0; });
    ASSERT_TRUE(ctl->AddToolTip(u"a", 40));
    ASSERT_TRUE(ctl->AddToolTip(u"b", 40));
    ASSERT_TRUE(ctl->AddToolTip(u"c", 0)); // at the left edge: not drawn
    // Two tips at the same point share one zone and their texts are joined, so three calls leave
    // two zones.
    ASSERT_EQ(ctl->ToolTips().Zones().size(), 2u);
    EXPECT_EQ(ctl->ToolTips().Zones()[0].text, u"a; b");
    // The label is opened by hand here; PlaceToolTips then makes the zone larger than its marker's
    // square of 20 pixels.
    ctl->ToolTips().Zones()[0].shown = true;
    ctl->PlaceToolTips(true);
    const ToolTipZone& z = ctl->ToolTips().Zones()[0];
    const int32_t x = ctl->engine().m_PointPx[40];
    EXPECT_TRUE(z.drawn);
    EXPECT_EQ(z.left, x - 10);
    EXPECT_EQ(z.top, 20);
    EXPECT_GT(z.right, x + 10); // the pill widens it
    EXPECT_EQ(z.bottom, 52);
    EXPECT_FALSE(ctl->ToolTips().Zones()[1].drawn);
    // A frame that may not draw labels switches the label off.
    ctl->PlaceToolTips(false);
    // z refers to the zone in the list, so it shows what the second call changed: the label is
    // closed and the zone is back to its marker, 10 pixels to each side and rows 20 to 30.
    EXPECT_FALSE(z.shown);
    EXPECT_EQ(z.right, x + 10);
    EXPECT_EQ(z.bottom, 30);
}

TEST_F(Curves, WindowColoursAreTheControlsAtDrawTime) {
    load(1, 100, [](int, int) { return 0.0; });
    ctl->engine().m_Settings.fon_color = 0x646464;
    // The selected window gets the control's colour darkened by 0.07, while window 1 keeps the
    // plain one. The colour was changed after loading, so both must come from the settings as they
    // stand at the call.
    ctl->Windows().Select(2);
    EXPECT_EQ(ctl->WindowBackground(1), 0x646464u);
    EXPECT_EQ(ctl->WindowBackground(2), DarkenColor(0x646464, 0.07));
}

TEST_F(Curves, MarksOnALinearXOnly) {
    load(1, 101, [](int, int) { return 0.0; });
    Struct_belvar& s = ctl->engine().m_Settings;
    int32_t px = 0;
    // Marks exactly on the ends of the visible X are refused; at 50 the column is the middle of
    // the grid, 40 + 200 = 240.
    EXPECT_FALSE(ctl->MarkColumn(0, px));   // at the left visible X
    EXPECT_FALSE(ctl->MarkColumn(100, px)); // at the right one
    ASSERT_TRUE(ctl->MarkColumn(50, px));
    EXPECT_EQ(px, s.left_x + s.width_x / 2);
    // Only the flag changes, so the same mark at 50 that was just accepted is refused because of
    // the logarithmic axis alone.
    s.type_x_axis = 1;
    EXPECT_FALSE(ctl->MarkColumn(50, px));
}

TEST_F(Curves, ReadoutBubbleFlipsLeftNearTheRightEdge) {
    load(1, 100, [](int, int) { return 0.0; });
    // Text is measured as 7 pixels a character and 12 high, which needs no font and gives the same
    // bubble width on each machine.
    const auto measure = [](bool, const std::u16string& t) { return TextExtent{int32_t(t.size()) * 7, 12}; };
    ctl->BatchCurve(0, false);
    Struct_belvar& s = ctl->engine().m_Settings;
    BubblePlace p;
    s.cursor_x = s.left_x + 20;
    ASSERT_TRUE(ctl->ReadoutBubble(0, measure, p));
    EXPECT_FALSE(p.left);
    // Only 10 pixels remain to the grid's right edge, too few for the bubble, so it goes to the
    // cursor's left.
    s.cursor_x = s.left_x + s.width_x - 10;
    ASSERT_TRUE(ctl->ReadoutBubble(0, measure, p));
    EXPECT_TRUE(p.left);
    // The bubble stands 12 pixels above the curve's highest row, kept
    // inside the grid.
    EXPECT_EQ(p.yb, ctl->SampleRow(0, 0) - 12);
}

} // namespace
