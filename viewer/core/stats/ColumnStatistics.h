// The statistics table of the statistics page: for each document column six
// figures over all of its finite values and the same six over the points the
// graph shows, in single precision through the calculator's functions.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

struct DocArrayStructure;
class CCalculation;

// 0 minimum, 1 maximum, 2 mean, 3 root mean square, 4 standard deviation,
// 5 main frequency over all finite values; 6 to 11 the same over the
// visible part.
inline constexpr int kStatisticsPerGroup = 6;
using StatisticsRecord = std::array<float, 2 * kStatisticsPerGroup>;

// The graph's first and last visible point, both included.
struct VisibleRange {
    long long start = 0;
    long long end = -1;
};

// Fills record i of stats from column i. False, the record unchanged, when i
// is outside stats or the columns, or the column is empty. The visible part
// runs from start to end inclusive (cut at the column's end); with one
// visible point or none its figures are 0. work is reused between columns.
bool ComputeColumnStatistics(const DocArrayStructure& d, std::size_t i, VisibleRange visible,
                             std::vector<StatisticsRecord>& stats, std::vector<float>& work,
                             const CCalculation& calc);
bool ComputeColumnStatistics(const DocArrayStructure& d, std::size_t i, VisibleRange visible,
                             std::vector<StatisticsRecord>& stats);

// The refresh: stats sized to the column count, every record recomputed.
void RefreshStatistics(const DocArrayStructure& d, VisibleRange visible,
                       std::vector<StatisticsRecord>& stats);

// The rate the main frequency is given: the file signal's frequency as a
// float, at least 0.01.
float StatisticsRate(const DocArrayStructure& d);
