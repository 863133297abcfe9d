/*
 * Computes two groups of six figures for each column of a document, one over the whole column and
 * one over the visible range of points. RefreshStatistics sizes the records and shares the columns
 * out among threads; ComputeColumnStatistics then fills one record, gathering the finite values as
 * floats in a work buffer that serves both groups in turn. The records must already be sized when
 * a single column is computed.
 */
#include "stats/ColumnStatistics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <thread>

#include "calc/Calculation.h"
#include "document/DocArrayStructure.h"

namespace {

// The six figures of one group, in record order.
void FillGroup(const CCalculation& calc, const float* v, int n, float rate, float* out) {
    out[0] = calc.MinValue(v, n);
    out[1] = calc.MaxValue(v, n);
    out[2] = calc.AverageValue(v, n);
    out[3] = calc.AvarageSqrValue(v, n);
    out[4] = calc.StdDevValue(v, n);
    out[5] = calc.MainFrequency(v, rate, n);
}

// Values that are not finite are left out and the rest close up, so positions in work need not
// match points of the column. Clearing keeps the capacity for the next use.
void CopyFinite(const std::vector<double>& column, std::size_t from, std::size_t to,
                std::vector<float>& work) {
    work.clear();
    for (std::size_t k = from; k < to; ++k) {
        const double x = column[k];
        if (std::isfinite(x)) work.push_back(static_cast<float>(x));
    }
}

int CountOf(const std::vector<float>& work) {
    return static_cast<int>(std::min<std::size_t>(work.size(), static_cast<std::size_t>(INT32_MAX)));
}

} // namespace

float StatisticsRate(const DocArrayStructure& d) {
    const float rate = static_cast<float>(d.fileSignal.frequency);
    // A NaN fails every comparison, so it needs its own test; a frequency of 0 gives 0.01.
    return rate < 0.01f || std::isnan(rate) ? 0.01f : rate;
}

bool ComputeColumnStatistics(const DocArrayStructure& d, std::size_t i, VisibleRange visible,
                             std::vector<StatisticsRecord>& stats, std::vector<float>& work,
                             const CCalculation& calc) {
    // On false the record is left untouched.
    if (i >= stats.size() || i >= d.columns.size() || d.columns[i].empty()) return false;
    const std::vector<double>& column = d.columns[i];
    const float rate = StatisticsRate(d);
    StatisticsRecord& record = stats[i];

    work.reserve(column.size());
    CopyFinite(column, 0, column.size(), work);
    FillGroup(calc, work.data(), CountOf(work), rate, record.data());

    // Point indices far beyond any column are cut first, so the count cannot overflow.
    constexpr long long kFar = 1LL << 48;
    const long long start = std::clamp(visible.start, -kFar, kFar),
                    end = std::clamp(visible.end, -kFar, kFar);
    // Both ends are included: 10 to 19 is 10 points. One point or fewer gets zeros for the visible
    // group.
    const long long visibleCount = end - start + 1;
    if (visibleCount > 1) {
        // Negative ends are raised before the cast to unsigned, which would make them huge. For -5
        // to 4, from is 0 and to is 5.
        const std::size_t from = static_cast<std::size_t>(std::max<long long>(start, 0));
        const std::size_t to =
            std::min<std::size_t>(static_cast<std::size_t>(std::max<long long>(end, -1) + 1), column.size());
        if (from < to)
            CopyFinite(column, from, to, work);
        else
            work.clear();
        const int n = static_cast<int>(std::min<long long>(visibleCount, CountOf(work)));
        FillGroup(calc, work.data(), n, rate, record.data() + kStatisticsPerGroup);
    } else {
        std::fill(record.begin() + kStatisticsPerGroup, record.end(), 0.0f);
    }
    return true;
}

bool ComputeColumnStatistics(const DocArrayStructure& d, std::size_t i, VisibleRange visible,
                             std::vector<StatisticsRecord>& stats) {
    std::vector<float> work;
    CCalculation calc;
    return ComputeColumnStatistics(d, i, visible, stats, work, calc);
}

void RefreshStatistics(const DocArrayStructure& d, VisibleRange visible,
                       std::vector<StatisticsRecord>& stats) {
    // Must be done before the threads start, since resizing could move records while they are
    // written.
    stats.resize(d.columns.size());
    // Each column's record is its own, so big documents are summed on
    // several threads, each taking the next column not yet taken; a small
    // one is not worth starting threads for.
    std::size_t values = 0;
    for (const std::vector<double>& column : d.columns)
        values += column.size();
    constexpr std::size_t kValuesPerThread = 250000;
    // 600000 values in 5 columns allow 2 threads on a machine with 4, so one helper joins the
    // caller. A result of 0 starts no helper. hardware_concurrency may return 0, hence the floor
    // of 1.
    const std::size_t threads = std::min({d.columns.size(), values / kValuesPerThread, std::size_t{8},
                                          std::size_t{std::max(1u, std::thread::hardware_concurrency())}});
    std::atomic<std::size_t> next{0};
    const auto sum = [&] {
        std::vector<float> work;
        CCalculation calc;
        // The atomic increment hands each index out once, so no two threads write the same record.
        for (std::size_t i = next++; i < d.columns.size(); i = next++)
            ComputeColumnStatistics(d, i, visible, stats, work, calc);
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(sum);
        } catch (const std::system_error&) {
            break; // the columns left are taken by the threads there are
        }
    }
    sum();
    // The helpers use this function's locals by reference, so they must finish before it returns.
    for (std::thread& t : helpers)
        t.join();
}
