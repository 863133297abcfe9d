// The statistics table: figures over all finite values and over the visible
// points, against numpy's float32 results for the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "document/DocArrayStructure.h"
#include "stats/ColumnStatistics.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void OneColumn(DocArrayStructure& d, std::vector<double> values, double frequency = 1.0) {
    d.columnIds = {1};
    d.columns = {std::move(values)};
    d.columnNames = {"a"};
    d.columnUnits = {""};
    d.columnFormulas = {""};
    d.fileSignal.frequency = frequency;
    d.dataReady = 1;
}

// Expected figures: numpy float32 min, max, mean, sqrt(mean(x*x)), std(ddof=1)
// of the finite values, and the crossings of the mean times the rate over twice
// the count.
TEST(ColumnStatistics, MatchNumpyOverAllAndVisiblePoints) {
    struct Case {
        const char* what;
        std::vector<double> values;
        VisibleRange visible;
        double frequency;
        StatisticsRecord expected;
    };
    std::vector<double> ramp;
    for (int i = 0; i < 20; ++i)
        ramp.push_back(0.1 * i * i - 3);
    const Case cases[] = {
        {"NaN left out, three of four visible finite (s=1, e=4)",
         {1, -2, 3.5, kNaN, 4, 0.25, -1, 2},
         {1, 4},
         0.001, // below 0.01: the rate becomes 0.01
         {-2.0f, 4.0f, 1.1071428060531616f, 2.3394901752471924f, 2.2260632514953613f, 3 * 0.01f / 14, -2.0f,
          4.0f, 1.8333333730697632f, 3.278719186782837f, 3.3291642665863037f, 1 * 0.01f / 6}},
        {"three visible points, e = s + 2",
         ramp,
         {5, 7},
         100.0,
         {-3.0f, 33.099998474121094f, 9.350000381469727f, 14.704862594604492f, 11.644311904907227f,
          100.0f / 40, -0.5f, 1.899999976158142f, 0.6666666865348816f, 1.1860297918319702f,
          1.2013881206512451f, 100.0f / 6}},
        {"window past the column's end: cut at the end",
         {2, 4, 6},
         {1, 50},
         1.0,
         {2, 6, 4, 4.320493798938574f, 2, 1.0f / 6, 4, 6, 5, 5.0990195135927845f, 1.4142135623730951f,
          1.0f / 4}},
        {"one visible point: visible figures 0",
         {2, 4, 6},
         {1, 1},
         1.0,
         {2, 6, 4, 4.320493798938574f, 2, 1.0f / 6, 0, 0, 0, 0, 0, 0}},
        {"only NaN: zeros", {kNaN, kNaN}, {0, 1}, 1.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocArrayStructure d;
        OneColumn(d, c.values, c.frequency);
        std::vector<StatisticsRecord> stats(1);
        ASSERT_TRUE(ComputeColumnStatistics(d, 0, c.visible, stats));
        for (std::size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_NEAR(stats[0][k], c.expected[k], 1e-5 * (1 + std::fabs(c.expected[k]))) << "figure " << k;
    }
}

TEST(ColumnStatistics, KeepsTheRecordWhenThereIsNothingToCompute) {
    DocArrayStructure d;
    OneColumn(d, {});
    d.columnIds.push_back(2);
    d.columns.push_back({1, 2, 3});
    std::vector<StatisticsRecord> stats(1);
    stats[0].fill(7.0f);
    EXPECT_FALSE(ComputeColumnStatistics(d, 0, {0, 2}, stats)); // empty column
    EXPECT_FALSE(ComputeColumnStatistics(d, 1, {0, 2}, stats)); // no record
    EXPECT_FALSE(ComputeColumnStatistics(d, 5, {0, 2}, stats)); // no column
    EXPECT_EQ(stats[0][0], 7.0f);
    EXPECT_EQ(stats[0][11], 7.0f);
}

TEST(ColumnStatistics, RefreshSizesTheTableToTheColumns) {
    DocArrayStructure d;
    OneColumn(d, {1, 3});
    d.columnIds.push_back(2);
    d.columns.push_back({10, 20, 30});
    std::vector<StatisticsRecord> stats;
    RefreshStatistics(d, {-5, 100}, stats);
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_FLOAT_EQ(stats[0][2], 2.0f);
    EXPECT_FLOAT_EQ(stats[1][8], 20.0f); // a negative start counts from the first point
    EXPECT_FLOAT_EQ(stats[1][7], 30.0f);
    // Point indices at the ends of their type: the whole column, no overflow.
    RefreshStatistics(d, {std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()},
                      stats);
    EXPECT_FLOAT_EQ(stats[1][8], 20.0f);
}

// A document big enough to be summed on several threads gives every
// column the record it gets alone: columns of different lengths, one
// empty (its record stays as it was), NaNs among the values.
TEST(ColumnStatistics, RefreshOnThreadsMatchesEachColumnAlone) {
    DocArrayStructure d;
    OneColumn(d, {}, 250.0);
    d.columns.clear();
    d.columnIds.clear();
    for (int c = 0; c < 11; ++c) {
        std::vector<double> column(c == 4 ? 0 : 120000 + 7919 * c);
        for (std::size_t k = 0; k < column.size(); ++k)
            column[k] = k % 977 == 0 ? kNaN : std::sin(0.001 * double(k) * (c + 1)) + 0.01 * c;
        d.columns.push_back(std::move(column));
        d.columnIds.push_back(c + 1);
    }
    const VisibleRange visible{1000, 150000};
    std::vector<StatisticsRecord> alone(d.columns.size());
    for (std::size_t i = 0; i < d.columns.size(); ++i)
        ComputeColumnStatistics(d, i, visible, alone);
    std::vector<StatisticsRecord> refreshed(d.columns.size());
    refreshed[4].fill(-7.0f);
    alone[4].fill(-7.0f);
    RefreshStatistics(d, visible, refreshed);
    for (std::size_t i = 0; i < d.columns.size(); ++i)
        for (int f = 0; f < 2 * kStatisticsPerGroup; ++f)
            EXPECT_EQ(refreshed[i][std::size_t(f)], alone[i][std::size_t(f)])
                << "column " << i << " figure " << f;
}

} // namespace
