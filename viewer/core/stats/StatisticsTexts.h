// The texts of the statistics grid, built once for the grid the page shows
// and for the report, so both always hold the same figures: row 0 the column
// headers ("X", "Y1", ...), rows 1 and 2 the column names and units, from
// row 3 on the labelled rows (the labels in column 0, "%f" of the figures in
// the columns' cells). Grid column c + 1 shows the column with id
// firstColumn + c; grid row r + 3 shows label firstRow + r.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "stats/ColumnStatistics.h"

struct DocArrayStructure;

inline constexpr int kStatisticsLabelCount = 15;
inline constexpr int kStatisticsGridRows = 52;
inline constexpr int kStatisticsGridColumns = 50;
inline constexpr int kStatisticsFirstLabelRow = 3;
// The report holds the header rows and every labelled row but the last
// visible-part heading's trailing ones: grid rows 0 to 17.
inline constexpr int kStatisticsReportRows = 18;

// "По всем данным", the six names, "", "По видимой части", the six names
// (translated, UTF-8).
const std::vector<std::string>& StatisticsLabels();
// The statistic a label shows: l - 1 for labels 1 to 6, l - 3 for 9 to 14,
// -1 for the headings and the empty row.
int StatisticOfLabel(int label);

struct StatisticsCells {
    int rows = 0;
    int columns = 0;
    std::vector<std::string> texts; // row-major, UTF-8
    const std::string& at(int row, int column) const {
        return texts[static_cast<std::size_t>(row) * columns + column];
    }
};

// rows x columns grid texts scrolled to (firstRow, firstColumn). Values are
// written only when the document's data is ready and the column has a record.
StatisticsCells BuildStatisticsCells(const DocArrayStructure& d, const std::vector<StatisticsRecord>& stats,
                                     int firstRow, int firstColumn, int rows, int columns);

// The report's column count: the labels, then one per document column, and
// one more when there are no figures for column id 0 (an empty X column
// comes first).
int ReportColumnCount(const DocArrayStructure& d, const StatisticsCells& unscrolled);
// The report's cells: grid rows 0 to 17 unscrolled, ReportColumnCount columns.
StatisticsCells BuildReportCells(const DocArrayStructure& d, const std::vector<StatisticsRecord>& stats);

// The tabs that follow a cell of the text report: one after a text longer
// than 15 characters, two after 8 to 15, three after 7 or fewer.
const char* ReportCellSeparator(const std::string& utf8Text);
// The text report with "\n" line ends: title, date (dd-MM-yyyy) and time
// (HH:mm:ss) lines of `local`, then every row of cells.
std::string BuildTextReport(const StatisticsCells& cells, const std::tm& local);
// Writes the report as UTF-8 with CR LF line ends; the old file is replaced
// only once the new one is whole. 0, or the errno that stopped it.
int WriteTextReport(const std::string& path, const std::string& report);
