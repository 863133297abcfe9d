// The table page's refill beside the same refill of a small document, in
// the same run: a view of 1280 x 1024 pixels at 96 dpi is scrolled page by
// page from the middle of a --rows-row document (10 million by default) and
// from the start of a 1,000-row one, each refill writing the labels, the
// values and the names of the visible window. Only that window is read, so
// the large document's refill stays within 1.2 times the small one's. Two
// shapes: an X column with three Y columns, and a date axis with three Y
// columns (the dates formatted with milliseconds). Best of --runs runs of
// --refills refills each, the two documents taking turns.
//
//   bench_viewer_table [--rows N] [--runs K] [--refills R]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "document/DocArrayStructure.h"
#include "goal.h"
#include "table/TableGrid.h"

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long argument(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
    return fallback;
}

bool fill(DocArrayStructure& d, std::size_t rows, bool dates) {
    try {
        d.dataReady = 1;
        d.xKind = dates ? 0 : 1;
        d.columnIds = dates ? std::vector<int32_t>{1, 2, 3} : std::vector<int32_t>{0, 1, 2, 3};
        d.columns.assign(d.columnIds.size(), std::vector<double>(rows));
        for (std::size_t c = 0; c < d.columns.size(); ++c)
            for (std::size_t i = 0; i < rows; ++i)
                d.columns[c][i] = c == 0 && !dates
                                      ? static_cast<double>(i) * 1e-3
                                      : static_cast<float>(std::sin(static_cast<double>(i) * 1e-3 + c));
        if (dates) {
            d.dates.resize(rows);
            for (std::size_t i = 0; i < rows; ++i)
                d.dates[i] = 45293.0 + static_cast<double>(i) * 0.01 / 86400.0;
            d.xName = "Время";
        }
        d.columnNames.assign(d.columnIds.size(), "U");
        d.columnUnits.assign(d.columnIds.size(), "V");
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

struct Table {
    DocArrayStructure doc;
    TableView view;
    TableCells grid, comments{3, 1};
    int start = 0;
    int position = 0;
    std::vector<std::string> lines{"line"};
    std::size_t written = 0;

    void prepare() {
        view.longestColumn = LongestColumn(doc);
        view.layout = ComputeTableLayout(doc, 0, {1280, 1024, 96, 240});
        start = view.longestColumn / 2;
        position = start;
    }
    // One page down (the bar's page of 5 rows), back to the start before the end.
    void refill() {
        position += 5;
        if (position + view.layout.visibleRowCount >= view.longestColumn) position = start;
        view.firstRow = position;
        FillTableGrid(grid, doc, view);
        FillTableHeaders(grid, nullptr, comments, doc, lines, view);
        written += grid.At(3, 2).size();
    }
};

double timed(Table& t, long refills) {
    const auto begin = std::chrono::steady_clock::now();
    for (long i = 0; i < refills; ++i)
        t.refill();
    return seconds(begin);
}

} // namespace

int main(int argc, char** argv) {
    const long rows = std::max(2000L, argument(argc, argv, "--rows", 10000000));
    const int runs = static_cast<int>(std::max(1L, argument(argc, argv, "--runs", 7)));
    const long refills = std::max(1L, argument(argc, argv, "--refills", 2000));
    varnik::bench::Goals goals("viewer_table");

    for (bool dates : {false, true}) {
        Table large, small;
        if (!fill(large.doc, static_cast<std::size_t>(rows), dates) || !fill(small.doc, 1000, dates)) {
            std::fprintf(stderr, "bench_viewer_table: no memory for %ld rows\n", rows);
            return 1;
        }
        large.prepare();
        small.prepare();
        timed(large, refills);
        timed(small, refills);
        double bestLarge = 1e30, bestSmall = 1e30;
        for (int r = 0; r < runs; ++r) {
            bestLarge = std::min(bestLarge, timed(large, refills));
            bestSmall = std::min(bestSmall, timed(small, refills));
        }
        const char* shape = dates ? "date axis" : "X column";
        std::printf("%s: %ld rows %.2f us per refill, 1,000 rows %.2f us per refill, ratio %.3f (%zu)\n",
                    shape, rows, bestLarge / refills * 1e6, bestSmall / refills * 1e6, bestLarge / bestSmall,
                    large.written + small.written);
        goals.check(std::string("1,000-row refill, ") + shape, bestLarge / bestSmall,
                    varnik::bench::Better::Lower, 1.2);
    }
    return goals.status();
}
