// The statistics refresh beside numpy, in the same run: --columns double
// columns (20) of --values values (a million), one value in a thousand
// missing. Both sides take each column's finite values as float32, then its
// minimum, maximum, mean, root mean square, standard deviation (ddof 1) and
// the mean crossings of the main frequency, over all values and again over
// the visible middle half. Goal: RefreshStatistics within 2 times numpy's
// time; both take the best of --runs runs and must agree on the figures.
//
//   bench_viewer_stats [--columns N] [--values N] [--runs K]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "document/DocArrayStructure.h"
#include "goal.h"
#include "stats/ColumnStatistics.h"
#include "varnik/os/process.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// The same columns as the benchmark's, then the best time and column 0's
// figures: columns, values, runs, visible start, visible end.
const char* kNumpyProgram = R"(
import sys, time
import numpy as np
cols, n, runs, s, e = (int(a) for a in sys.argv[1:6])
i = np.arange(n, dtype=np.float64)
data = []
for c in range(cols):
    col = np.sin(i * (1e-3 + c * 1e-5)) * (10.0 + c) + c
    col[::1000] = np.nan
    data.append(col)
rate = np.float32(1.0)
def six(x):
    m = x.mean(dtype=np.float32)
    a, b = x[:-1], x[1:]
    crossings = np.count_nonzero(((a < m) & (m <= b)) | ((b <= m) & (m < a)))
    return (x.min(), x.max(), m, np.sqrt(np.mean(x * x, dtype=np.float32)), x.std(ddof=1, dtype=np.float32),
            crossings * float(rate) / (2.0 * len(x)))
def refresh():
    out = []
    for col in data:
        whole = col[np.isfinite(col)].astype(np.float32)
        part = col[s:e + 1]
        part = part[np.isfinite(part)].astype(np.float32)
        out.append(six(whole) + six(part))
    return out
check = refresh()
best = min((lambda t: (refresh(), time.perf_counter() - t)[1])(time.perf_counter()) for _ in range(runs))
print(best, *(float(v) for v in check[0]))
)";

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long argument(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const long columns = std::max(1L, argument(argc, argv, "--columns", 20));
    const long values = std::max(16L, argument(argc, argv, "--values", 1000000));
    const int runs = static_cast<int>(std::max(1L, argument(argc, argv, "--runs", 7)));
    const std::size_t n = static_cast<std::size_t>(values);
    const VisibleRange visible{values / 4, values / 4 + values / 2 - 1};
    varnik::bench::Goals goals("viewer_stats");

    DocArrayStructure d;
    for (long c = 0; c < columns; ++c) {
        std::vector<double> col(n);
        for (std::size_t k = 0; k < n; ++k)
            col[k] = std::sin(static_cast<double>(k) * (1e-3 + c * 1e-5)) * (10.0 + c) + c;
        for (std::size_t k = 0; k < n; k += 1000)
            col[k] = std::numeric_limits<double>::quiet_NaN();
        d.columnIds.push_back(static_cast<int32_t>(c + 1));
        d.columns.push_back(std::move(col));
        d.columnNames.emplace_back();
        d.columnUnits.emplace_back();
        d.columnFormulas.emplace_back();
    }
    d.fileSignal.frequency = 1.0;
    d.dataReady = 1;

    std::vector<StatisticsRecord> stats;
    RefreshStatistics(d, visible, stats);
    double mine = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        RefreshStatistics(d, visible, stats);
        mine = std::min(mine, seconds(start));
    }

    const varnik::os::RunResult numpy = varnik::os::runProgram(
        {kPython, "-c", kNumpyProgram, std::to_string(columns), std::to_string(values), std::to_string(runs),
         std::to_string(visible.start), std::to_string(visible.end)});
    if (!numpy.succeeded()) {
        std::fprintf(stderr, "bench_viewer_stats: numpy failed: %s%s\n", numpy.output.c_str(),
                     numpy.errorOutput.c_str());
        return 1;
    }
    double theirs = 0;
    double figures[12] = {};
    {
        const char* p = numpy.output.c_str();
        int used = 0;
        if (std::sscanf(p, "%lf%n", &theirs, &used) != 1 || theirs <= 0) {
            std::fprintf(stderr, "bench_viewer_stats: numpy gave no time: %s\n", numpy.output.c_str());
            return 1;
        }
        p += used;
        for (double& f : figures) {
            if (std::sscanf(p, "%lf%n", &f, &used) != 1) {
                std::fprintf(stderr, "bench_viewer_stats: numpy gave too few figures\n");
                return 1;
            }
            p += used;
        }
    }
    // float32 sums over a million values: numpy's pairwise sums and our double
    // sums differ in the last digits only.
    for (int k = 0; k < 12; ++k) {
        if (std::fabs(stats[0][k] - figures[k]) > 1e-4 * std::max(1.0, std::fabs(figures[k]))) {
            std::fprintf(stderr, "bench_viewer_stats: figure %d is %.9g, numpy's %.9g\n", k, stats[0][k],
                         figures[k]);
            return 1;
        }
    }
    std::printf("%ld columns of %ld values, best of %d runs (seconds): RefreshStatistics %.4f  numpy %.4f\n",
                columns, values, runs, mine, theirs);
    goals.check("numpy six figures over float32 copies", mine / theirs, varnik::bench::Better::Lower, 2.0);
    return goals.status();
}
