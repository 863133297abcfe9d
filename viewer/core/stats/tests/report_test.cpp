// The statistics grid's texts, the report's cells and the text report file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "document/DocArrayStructure.h"
#include "stats/StatisticsTexts.h"

namespace {

// Columns with ids, every figure of column k being 10 * k + the figure index.
void Columns(DocArrayStructure& d, std::vector<int> ids, std::vector<StatisticsRecord>& stats) {
    d.columnIds = ids;
    // One value is enough, since the figures are set by hand below and not computed from it.
    d.columns.assign(ids.size(), std::vector<double>{1.0});
    d.columnNames.clear();
    d.columnUnits.clear();
    for (int id : ids) {
        d.columnNames.push_back("name" + std::to_string(id));
        d.columnUnits.push_back("unit" + std::to_string(id));
    }
    d.columnFormulas.assign(ids.size(), "");
    d.dataReady = 1;
    stats.assign(ids.size(), {});
    // Column 2, figure 11 becomes 31.5. The half is exact in float, so "%f" prints the same text
    // for float and double. Figures 10 and 11 of a column equal 0 and 1 of the next, so those
    // values alone do not tell the two columns apart.
    for (std::size_t k = 0; k < ids.size(); ++k)
        for (std::size_t s = 0; s < stats[k].size(); ++s)
            stats[k][s] = static_cast<float>(10 * k + s) + 0.5f;
}

std::string Fixed(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%f", v);
    return b;
}

TEST(StatisticsCells, HeadersLabelsAndFiguresFollowTheScroll) {
    DocArrayStructure d;
    std::vector<StatisticsRecord> stats;
    Columns(d, {0, 1, 2}, stats);
    const std::vector<std::string>& labels = StatisticsLabels();
    ASSERT_EQ(labels.size(), 15u);
    EXPECT_EQ(labels[0], "По всем данным");
    EXPECT_EQ(labels[7], "");
    EXPECT_EQ(labels[8], "По видимой части");
    EXPECT_EQ(labels[14], "Основная частота");

    struct Case {
        const char* what;
        int firstRow, firstColumn, row, column;
        std::string text;
    };
    // Row and column are places in the grid after scrolling. Unscrolled, (17, 3) is label 14, so
    // figure 11, of id 2: 31.5. With firstRow 2, grid row 3 is label 2, so figure 1, and column 2
    // is id 1: 11.5.
    const Case cases[] = {
        {"header of id 0", 0, 0, 0, 1, "X"},
        {"header of id 2", 0, 0, 0, 3, "Y2"},
        {"header scrolled by one", 0, 1, 0, 1, "Y1"},
        {"name row", 0, 0, 1, 2, "name1"},
        {"unit row", 0, 0, 2, 3, "unit2"},
        {"first label", 0, 0, 3, 0, "По всем данным"},
        {"heading has no figure", 0, 0, 3, 1, ""},
        {"minimum of X", 0, 0, 4, 1, Fixed(0.5)},
        {"visible main frequency of Y2", 0, 0, 17, 3, Fixed(31.5)},
        {"empty row between the groups", 0, 0, 10, 2, ""},
        {"scrolled down by two: label 2, statistic 1", 2, 0, 3, 0, "Макс. значение"},
        {"scrolled down by two: figure 1", 2, 0, 3, 2, Fixed(11.5)},
        {"scrolled sideways: labels stay", 0, 2, 4, 0, "Мин. значение"},
        {"scrolled sideways: figures of id 2", 0, 2, 4, 1, Fixed(20.5)},
        {"beyond the labels", 0, 0, 20, 0, ""},
        {"a column id nobody has", 0, 0, 4, 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StatisticsCells cells = BuildStatisticsCells(d, stats, c.firstRow, c.firstColumn,
                                                           kStatisticsGridRows, kStatisticsGridColumns);
        EXPECT_EQ(cells.at(c.row, c.column), c.text);
    }

    d.dataReady = 0;
    // The same cell holds the minimum of X, 0.500000, while dataReady is 1.
    EXPECT_EQ(BuildStatisticsCells(d, stats, 0, 0, 8, 3).at(4, 1), "");
}

TEST(StatisticsReport, ColumnCountAndRows) {
    struct Case {
        const char* what;
        std::vector<int> ids;
        int xKind;
        int columns;
    };
    // The count follows the figures of id 0 and not xKind: ids 1 and 2 lack them and give 2 + 2,
    // thirty ids with 0 among them give 30 + 1.
    const Case cases[] = {
        {"X and Y1", {0, 1}, 1, 3},
        {"dates with Y1, Y2: an empty X column", {1, 2}, 0, 4},
        {"thirty columns", std::vector<int>(30, 0), 1, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocArrayStructure d;
        std::vector<StatisticsRecord> stats;
        std::vector<int> ids = c.ids;
        // The thirty zeros in the case only give the size; here they become the ids 0 to 29.
        if (ids.size() == 30)
            for (int i = 0; i < 30; ++i)
                ids[i] = i;
        Columns(d, ids, stats);
        d.xKind = c.xKind;
        const StatisticsCells cells = BuildReportCells(d, stats);
        EXPECT_EQ(cells.columns, c.columns);
        EXPECT_EQ(cells.rows, 18);
        // The visible part's main frequency is in the report.
        EXPECT_EQ(cells.at(17, 0), "Основная частота");
        EXPECT_EQ(cells.at(17, c.columns - 1), Fixed(stats.back()[11]));
    }
}

TEST(StatisticsReport, TabsFollowTheTextLength) {
    struct Case {
        std::string text;
        const char* tabs;
    };
    // Both sides of each limit, 7 to 8 and 15 to 16. The seven letters of the last text take 14
    // bytes, so counting bytes would give two tabs and not three.
    const Case cases[] = {
        {"", "\t\t\t"},
        {"1234567", "\t\t\t"},
        {"12345678", "\t\t"},
        {"123456789012345", "\t\t"},
        {"1234567890123456", "\t"},
        {"Ср. кв. значение", "\t"}, // 16 characters, 29 bytes
        {"Среднее", "\t\t\t"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(ReportCellSeparator(c.text), c.tabs) << c.text;
}

TEST(StatisticsReport, TextReportIsUtf8WithCrLfAndReplacesTheOldFile) {
    DocArrayStructure d;
    std::vector<StatisticsRecord> stats;
    Columns(d, {0, 1}, stats);
    std::tm when{};
    when.tm_year = 2024 - 1900;
    // Months count from 0, so 2 is March and prints as 03.
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 7;
    when.tm_min = 8;
    when.tm_sec = 9;
    const std::string report = BuildTextReport(BuildReportCells(d, stats), when);
    const std::string head =
        "Статистика из таблицы просмотр результатов\n\nДата: 05-03-2024\nВремя: 07:08:09\n\n";
    ASSERT_EQ(report.substr(0, head.size()), head);
    // The corner cell is empty and takes three tabs; the row also ends with the tabs of its last
    // cell.
    EXPECT_EQ(report.substr(head.size(), 13), "\t\t\tX\t\t\tY1\t\t\t\n");
    // The leading line feed ties the match to a row's start. The label has 13 characters, the
    // figures 8 and 9, so two tabs follow each. 0.5 and 10.5 are figure 0; the visible minimum of
    // X would be 6.5.
    EXPECT_NE(report.find("\nМин. значение\t\t" + Fixed(0.5) + "\t\t" + Fixed(10.5) + "\t\t\n"),
              std::string::npos);

    // mkdtemp writes the folder's name over the X's, so this must be a writable array.
    char folder[] = "/tmp/lorvane-stats-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/Report1.txt";
    ASSERT_EQ(WriteTextReport(path, report), 0);
    // Binary, so that the carriage returns are compared as they stand in the file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string expected;
    for (char ch : report) {
        if (ch == '\n') expected += '\r';
        expected += ch;
    }
    EXPECT_EQ(bytes.str(), expected);
    // A folder in place of the file: refused, nothing else harmed.
    const std::string blocked = std::string(folder) + "/dir";
    ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
    EXPECT_NE(WriteTextReport(blocked, report), 0);
    // rmdir removes only empty folders, so the contents go first.
    std::remove(path.c_str());
    ::rmdir(blocked.c_str());
    ::rmdir(folder);
}

} // namespace
