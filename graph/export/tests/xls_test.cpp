// The worksheet export: header rows, value rows, date text, empty no-data
// cells, ranges, and the cut at the sheet's last row.
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "fixture.h"
#include "yexcel/book.h"

namespace {

// Each value spells out its graph and point: graph k, point i holds k * 10 + i + 0.5, so graph 2,
// point 3 is 23.5. The halves are exact in a float, which lets the tests compare doubles with
// EXPECT_EQ.
TestGraph threeGraphs() {
    TestGraph g(3, 4);
    g.block->valid[1] = 0;
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < 4; ++i)
            g.at(k, i) = static_cast<float>(k * 10 + i) + 0.5f;
    // Graph 2 gets both forms of a missing value, the marker at point 1 and a NaN at point 2, and
    // the first test expects an empty cell for either.
    g.at(2, 1) = kGraphNoData;
    g.at(2, 2) = std::numeric_limits<float>::quiet_NaN();
    return g;
}

// The type check does not stop the test: a cell of the wrong type is reported with its row and
// column, and the value is still read and returned.
double number(YExcel::ExcelSheet* sheet, int row, int column) {
    YExcel::ExcelCell* cell = sheet->Cell(row, column);
    EXPECT_EQ(cell->Type(), YExcel::ExcelCell::DOUBLE) << row << "," << column;
    return cell->DoubleValue();
}

TEST(FillXlsSheet, RowsOfVisibleGraphsFromTheCallersRow) {
    TestGraph graph = threeGraphs();
    YExcel::ExcelBook book;
    book.New(1);
    // The row goes in as the first one to write and comes back as the next free one: 5 plus four
    // points gives 9.
    int32_t row = 5;
    EXPECT_TRUE(FillXlsSheet(graph.view(), 0, 0, book, row, false));
    EXPECT_EQ(row, 9);
    YExcel::ExcelSheet* sheet = book.GetWorksheet(0);
    EXPECT_EQ(number(sheet, 5, 0), 1.0);
    EXPECT_EQ(number(sheet, 5, 1), 0.5);  // graph 0
    EXPECT_EQ(number(sheet, 5, 2), 20.5); // graph 2: graph 1 is hidden
    EXPECT_EQ(sheet->Cell(6, 2)->Type(), YExcel::ExcelCell::UNDEFINED);
    EXPECT_EQ(sheet->Cell(7, 2)->Type(), YExcel::ExcelCell::UNDEFINED);
    EXPECT_EQ(number(sheet, 8, 2), 23.5);
    // One leading column and the two visible graphs; the hidden graph leaves no gap.
    EXPECT_EQ(sheet->ColumnCount(), 3);
}

TEST(FillXlsSheet, InclusiveRangeAndDateText) {
    TestGraph graph = threeGraphs();
    graph.block->alt_coords = 2;
    // Point i lies i seconds after 12:00:00.250, so the text in a row tells which point was
    // written there.
    for (int32_t i = 0; i < 4; ++i)
        graph.x[i] = oleDate(2024, 5, 1, 12, 0, i, 250);
    YExcel::ExcelBook book;
    book.New(1);
    int32_t row = 0;
    EXPECT_TRUE(FillXlsSheet(graph.view(), 1, 2, book, row, true));
    EXPECT_EQ(row, 2);
    YExcel::ExcelSheet* sheet = book.GetWorksheet(0);
    EXPECT_EQ(sheet->Cell(0, 0)->WideText(), u"2024.05.01 12:00:01,250");
    EXPECT_EQ(sheet->Cell(1, 0)->WideText(), u"2024.05.01 12:00:02,250");
    // Graph 0 at point 1 is 1.5, so the value stands beside the date of the same point.
    EXPECT_EQ(number(sheet, 0, 1), 1.5);
    row = 0;
    // Bounds outside the data are cut to it: -4 to 99 yields just the four points there are.
    EXPECT_TRUE(FillXlsSheet(graph.view(), -4, 99, book, row, true));
    EXPECT_EQ(row, 4);
}

TEST(SaveXlsData, HeaderRowsThenValues) {
    TempFolder folder;
    TestGraph graph = threeGraphs();
    graph.comments[1] = u"Опыт 1";
    graph.comments[4] = u"second";
    const XlsExportResult r = SaveXlsData(graph.view(), folder.file("a.xls"));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.saved);
    EXPECT_FALSE(r.cut);
    EXPECT_EQ(r.rows, 2 + 2 + 4);
    // A second save replaces the book and leaves no temporary file beside it.
    EXPECT_EQ(SaveXlsData(graph.view(), folder.file("a.xls")).status, 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test on the file's first bytes.
    EXPECT_EQ(readBytes(folder.file("a.xls")).rfind("\xD0\xCF\x11\xE0", 0), 0u);
}

TEST(SaveXlsData, AHundredThousandPointsFillTheSheetAndReportTheCut) {
    TempFolder folder;
    TestGraph graph(1, 100000);
    for (int32_t i = 0; i < 100000; ++i)
        graph.at(0, i) = static_cast<float>(i);
    XlsExportResult r;
    // A cut is not a failure: the status stays 0 and the file is saved, so a caller learns of the
    // lost points only from the result's cut flag.
    EXPECT_EQ(SaveGraphDataFile(graph.view(), folder.file("big.xls"), &r), 0);
    EXPECT_TRUE(r.saved);
    EXPECT_TRUE(r.cut);
    EXPECT_EQ(r.rows, YExcel::ExcelSheet::kMaxRows);
}

} // namespace
