// Writes the statistics text report of a table: lorvane_stats_report_probe
// TABLE REPORT START END. TABLE holds tab-separated numbers, one row a line,
// "nan" for a missing value; its columns get the ids 0, 1, ...; START and END
// are the visible points. The interface is Russian. Exit 0 when the report was written.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document/DocArrayStructure.h"
#include "stats/ColumnStatistics.h"
#include "stats/StatisticsTexts.h"
#include "text/UiTextTable.h"
#include "varnik/os/settings.h"
#include "varnik/translation.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: lorvane_stats_report_probe TABLE REPORT START END\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    // The interface in the source language, as the checks read it.
    varnik::os::settings::setString(varnik::os::Root::Machine, varnik::os::kProductKey, "Language", "ru-RU");
    varnik::translation::resetForTest();
    DocArrayStructure d;
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream cells(line);
        std::string cell;
        for (std::size_t c = 0; std::getline(cells, cell, '\t'); ++c) {
            if (c >= d.columns.size()) {
                d.columnIds.push_back(static_cast<int32_t>(c));
                d.columns.emplace_back();
                d.columnNames.push_back("c" + std::to_string(c));
                d.columnUnits.emplace_back();
                d.columnFormulas.emplace_back();
            }
            d.columns[c].push_back(std::strtod(cell.c_str(), nullptr));
        }
    }
    d.dataReady = 1;
    std::vector<StatisticsRecord> stats;
    RefreshStatistics(d, {std::atoll(argv[3]), std::atoll(argv[4])}, stats);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int r = WriteTextReport(argv[2], BuildTextReport(BuildReportCells(d, stats), local));
    if (r != 0) std::fprintf(stderr, "cannot write %s: error %d\n", argv[2], r);
    return r == 0 ? 0 : 1;
}
