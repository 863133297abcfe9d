// The data grid's mapping, layout, headers and scroll ranges over small
// documents, and a spectrogram shown as a table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "document/DocArrayStructure.h"
#include "table/TableGrid.h"
#include "text/UiTextTable.h"

namespace {

// Stands for a missing value, which the grid has to show as an empty cell rather than as text.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 800 x 400 pixels at 96 dpi with rows of 240 twips: 10 columns fit, 18 rows.
TableGeometry screen() {
    return {800, 400, 96, 240};
}

// A numeric X is an ordinary column with id 0. The NaN in the middle of Y1 tells a gap apart from
// the end of a column.
void numericDocument(DocArrayStructure& d) {
    d.dataReady = 1;
    d.xKind = 1;
    d.columnIds = {0, 1};
    d.columns = {{0, 1, 2}, {10, kNaN, 30.5}};
    d.columnNames = {"t", "U"};
    d.columnUnits = {"s", "V"};
}

// 2024-01-02 10:00:00.123 as a wall-clock OLE date.
double sampleDate(double seconds) {
    // An OLE date counts days, the time being the fraction of a day; 45293 is 2024-01-02. For
    // 0.123 seconds the fraction is 36000.123 / 86400.
    return 45293.0 + (10 * 3600.0 + seconds) / 86400.0;
}

// With a date axis there is no column with id 0: X comes from dates, xName and xUnit, and the
// columns start at id 1. The second column is shorter than the first, to show an empty cell below
// its end.
void dateDocument(DocArrayStructure& d) {
    d.dataReady = 1;
    d.xKind = 0;
    d.columnIds = {1, 2};
    d.columns = {{1.5, 2.5}, {-3}};
    d.columnNames = {"U", "I"};
    d.columnUnits = {"V", "A"};
    d.dates = {sampleDate(0.123), sampleDate(1.0)};
    d.xName = "Время";
    d.xUnit = "";
}

// Builds the view as a refill expects it. The layout depends on the first column, because dates in
// grid column 1 need more width, so a test that scrolls sideways has to build a new view instead
// of just changing firstColumn.
TableView viewOf(const DocArrayStructure& d, int firstRow, int firstColumn, TableGeometry g = screen()) {
    TableView v;
    v.firstRow = firstRow;
    v.firstColumn = firstColumn;
    v.longestColumn = LongestColumn(d);
    v.layout = ComputeTableLayout(d, firstColumn, g);
    return v;
}

struct Cell {
    int row;
    int col;
    const char* text;
};

// TableCells gives the empty text outside its bounds, so an expected "" also passes for a cell the
// grid does not have; sizes need their own checks.
void expectCells(const TableCells& grid, const std::vector<Cell>& cells, const std::string& what) {
    for (const auto& c : cells)
        EXPECT_EQ(grid.At(c.row, c.col), c.text) << what << ": cell (" << c.row << ", " << c.col << ")";
}

class FakeSpectrogram : public SpectrogramTableSource {
public:
    int number = 10;
    int size = 4;
    std::vector<float> explicitX;
    int Number() const override { return number; }
    int Size() const override { return size; }
    double DeltaT() const override { return 0.5; }
    double Xfirst() const override { return 0; }
    double Xend() const override { return 100; }
    // The value tells where it came from: 903 is image row 9, point 3, so a swapped or shifted
    // index shows at once.
    float GetPointAt(int column, int row) const override { return static_cast<float>(row * 100 + column); }
    // A negative result makes the caller work out the frequencies from Xfirst, Xend and the size;
    // filling explicitX switches the fake to the explicit row.
    int32_t GetCindralLine(int32_t, std::vector<float>& out) const override {
        if (explicitX.empty()) return -1;
        out = explicitX;
        return 0;
    }
};

} // namespace

TEST(TableLayout, ColumnsRowsAndWidthsFollowTheDensity) {
    DocArrayStructure numeric, dates;
    numericDocument(numeric);
    dateDocument(dates);
    struct Case {
        const char* what;
        const DocArrayStructure* doc;
        int firstColumn;
        TableGeometry geometry;
        int columns;
        int rows;
        int columnOneWidth;
    };
    // At 96 dpi a 1200-twip column takes 1200 / 15 = 80 pixels: 800 / 80 = 10, plus one gives 11.
    // The row counts agree with 290 of the 400 pixels being left for rows: 290 / 16 = 18, 290 / 32
    // = 9 and 290 / 1 = 290, each plus one. A width of 10000 has room for 125 columns, but the
    // count stops at 100 plus one. A date column measured at 1900 twips takes 126.7 pixels and
    // leaves room for eight more, so nine fit.
    const Case cases[] = {
        {"96 dpi: 80-pixel columns", &numeric, 0, screen(), 11, 19, 1200},
        {"192 dpi: 160-pixel columns, 32-pixel rows", &numeric, 0, {800, 400, 192, 240}, 6, 10, 1200},
        {"unknown density taken as 96", &numeric, 0, {800, 400, 0, 240}, 11, 19, 1200},
        {"a row below one pixel counts as one", &numeric, 0, {800, 400, 96, 5}, 11, 291, 1200},
        {"every one of 100 columns fits", &numeric, 0, {10000, 400, 96, 240}, 101, 19, 1200},
        {"dates in column 1 are wider", &dates, 0, screen(), 10, 19, 2100},
        {"scrolled past the dates", &dates, 1, screen(), 11, 19, 1200},
    };
    for (const auto& c : cases) {
        const TableLayout l = ComputeTableLayout(*c.doc, c.firstColumn, c.geometry);
        EXPECT_EQ(l.gridColumnCount, c.columns) << c.what;
        EXPECT_EQ(l.visibleRowCount, c.rows) << c.what;
        // There is one width fewer than grid columns. The check must stop the test, as the entries
        // are indexed below.
        ASSERT_EQ(l.columnWidths.size(), static_cast<std::size_t>(c.columns - 1)) << c.what;
        EXPECT_EQ(l.columnWidths[0], 1000) << c.what;
        EXPECT_EQ(l.columnWidths[1], c.columnOneWidth) << c.what;
        EXPECT_EQ(l.columnWidths.back(), 1200) << c.what;
    }
    // 1440 / 96 = 15 twips per pixel, hence 800 * 15 = 12000 for the text-line column.
    EXPECT_EQ(TwipsPerPixel(96), 15);
    EXPECT_EQ(CommentColumnWidth(800, 96), 12000);
}

TEST(TableGrid, ShowsTheDocumentRowsAndColumns) {
    DocArrayStructure d;
    numericDocument(d);
    TableCells grid;
    FillTableGrid(grid, d, viewOf(d, 0, 0));
    // The grid started with no cells, so these sizes come from the layout alone.
    EXPECT_EQ(grid.Rows(), 19);
    EXPECT_EQ(grid.Cols(), 11);
    EXPECT_EQ(grid.ColWidth(0), 1000);
    EXPECT_EQ(grid.ColWidth(1), 1200);
    // Column labels run on past the document's columns, so "Y2" appears without data below it,
    // whereas row numbers stop at the longest column. Cell (4, 2) is the NaN.
    expectCells(grid,
                {{0, 1, "X"},
                 {0, 2, "Y1"},
                 {0, 3, "Y2"},
                 {2, 0, ""},
                 {3, 0, "1"},
                 {4, 0, "2"},
                 {5, 0, "3"},
                 {6, 0, ""},
                 {3, 1, "0"},
                 {4, 1, "1"},
                 {3, 2, "10"},
                 {4, 2, ""},
                 {5, 2, "30.5"},
                 {6, 1, ""},
                 {3, 3, ""}},
                "unscrolled");

    // Scrolled down by one row and sideways by one column, into the same
    // grid: every visible cell is rewritten.
    FillTableGrid(grid, d, viewOf(d, 1, 1));
    // Grid row 3 now shows document row 1, where Y1 holds the NaN, and grid row 4 shows row 2 with
    // 30.5. Cells such as (5, 0), which held "3" before, must have been emptied, not skipped.
    expectCells(grid,
                {{0, 1, "Y1"},
                 {0, 2, "Y2"},
                 {3, 0, "2"},
                 {4, 0, "3"},
                 {5, 0, ""},
                 {3, 1, ""},
                 {4, 1, "30.5"},
                 {5, 1, ""},
                 {3, 2, ""}},
                "scrolled");
}

TEST(TableGrid, DateAxisShowsDatesWithMilliseconds) {
    DocArrayStructure d;
    dateDocument(d);
    TableCells grid, comments(2, 1);
    TableView v = viewOf(d, 0, 0);
    // The grid is filled before its headers because this call gives it its size, and header texts
    // written outside the grid would be dropped.
    FillTableGrid(grid, d, v);
    FillTableHeaders(grid, nullptr, comments, d, {}, v);
    EXPECT_EQ(grid.ColWidth(1), 2100);
    // Grid column 1 takes its name and unit from xName and xUnit. Y1 is the first entry of the
    // column lists here, so matching has to go by id and not by position.
    expectCells(grid,
                {{0, 1, "X"},
                 {1, 1, "Время"},
                 {2, 1, ""},
                 {0, 2, "Y1"},
                 {1, 2, "U"},
                 {2, 2, "V"},
                 {3, 1, "2024/01/02 10:00:00.123"},
                 {4, 1, "2024/01/02 10:00:01.000"},
                 {3, 2, "1.5"},
                 {3, 3, "-3"},
                 {4, 3, ""},
                 {5, 1, ""}},
                "date axis");

    // The view is built again so that its layout no longer reserves the date width; refilling the
    // same grid must then bring column 1 from 2100 back to 1200.
    v = viewOf(d, 0, 1);
    FillTableGrid(grid, d, v);
    FillTableHeaders(grid, nullptr, comments, d, {}, v);
    EXPECT_EQ(grid.ColWidth(1), 1200);
    expectCells(grid, {{0, 1, "Y1"}, {1, 1, "U"}, {2, 1, "V"}, {3, 1, "1.5"}, {1, 2, "I"}, {1, 3, ""}},
                "scrolled by one column");
}

TEST(TableGrid, DatesBefore1970AndNotANumber) {
    DocArrayStructure d;
    dateDocument(d);
    // Four values make the longest column as long as the list of dates, so all four date rows are
    // visible.
    d.columns = {{1, 2, 3, 4}};
    d.columnIds = {1};
    // Day 0 is 1899-12-30 and day 25569 is 1970-01-01. The offsets are 0.4 milliseconds: above
    // noon it rounds away, and just below midnight it has to carry into the next day and year,
    // giving 1970/01/01 and not 23:59:59.999 of the day before.
    d.dates = {1.5, 25568.5 + 0.0004 / 86400.0, kNaN, 25569.0 - 0.0004 / 86400.0};
    TableCells grid;
    FillTableGrid(grid, d, viewOf(d, 0, 0));
    expectCells(grid,
                {{3, 1, "1899/12/31 12:00:00.000"},
                 {4, 1, "1969/12/31 12:00:00.000"},
                 {5, 1, ""},
                 {6, 1, "1970/01/01 00:00:00.000"}},
                "early dates");
}

TEST(TableGrid, NothingShownBeforeTheDataIsReady) {
    DocArrayStructure d;
    numericDocument(d);
    d.dataReady = 0;
    TableCells grid;
    FillTableGrid(grid, d, viewOf(d, 0, 0));
    // Labels and row numbers do not depend on dataReady; the values alone stay blank.
    expectCells(grid, {{0, 1, "X"}, {3, 0, "1"}, {3, 1, ""}, {3, 2, ""}}, "not ready");
}

TEST(TableHeaders, NamesUnitsAndTextLines) {
    DocArrayStructure d;
    numericDocument(d);
    // Adds a third column without a name or unit, so its header cells must come out empty instead
    // of reading past the lists.
    d.columnIds.push_back(2);
    d.columns.push_back({1});
    // Names and units shorter than the columns.
    TableCells grid, statistics(3, 11), comments(2, 3);
    const TableView v = [&] {
        TableView t = viewOf(d, 0, 0);
        t.firstCommentRow = 2;
        return t;
    }();
    FillTableGrid(grid, d, v);
    // Grid column 5 would be id 4, which the document lacks. The old text there has to be cleared
    // by the header fill.
    grid.Set(1, 5, "stale");
    FillTableHeaders(grid, &statistics, comments, d, {"a", "b", "c"}, v);
    EXPECT_EQ(comments.Cols(), 1);
    // With the first line at 2, grid row 0 shows the third text and grid row 1 lies past the end.
    expectCells(comments, {{0, 0, "c"}, {1, 0, ""}}, "text lines");
    expectCells(grid,
                {{1, 1, "t"}, {2, 1, "s"}, {1, 2, "U"}, {2, 2, "V"}, {1, 3, ""}, {2, 3, ""}, {1, 5, ""}},
                "data grid");
    expectCells(statistics, {{1, 1, "t"}, {2, 2, "V"}}, "statistics grid");
}

TEST(SpectrogramTable, NewestRowOnTopWithTimesAndFrequencies) {
    DocArrayStructure d;
    d.spectrogram = 1;
    FakeSpectrogram s;
    TableCells grid, comments(1, 1);
    TableView v = viewOf(d, 0, 0);
    // The units come from the program's text table, so the expected strings follow its wording.
    const std::string sec = " " + GetUiTexts().utf8(UiText::kSecond) + ".";
    const std::string hz = " " + GetUiTexts().utf8(UiText::kHertz);

    TableScrollBars bars{0, 9, 0};
    FillTableGrid(grid, d, v, &s, bars);
    FillTableHeaders(grid, nullptr, comments, d, {}, v, &s, bars);
    // Grid row 3 + k shows image row limit - position - k. With limit 9 and position 0 that is row
    // 9 on top, and k = 9 reaches row 0 in grid row 12; the next one would be -1 and stays empty.
    EXPECT_EQ(grid.At(3, 1), "900.000000");
    EXPECT_EQ(grid.At(3, 4), "903.000000");
    EXPECT_EQ(grid.At(12, 1), "0.000000");
    EXPECT_EQ(grid.At(13, 1), "") << "fewer image rows than the window";
    EXPECT_EQ(grid.At(3, 5), "") << "fewer points than the window";
    EXPECT_EQ(grid.At(2, 0), "");
    // The labels count down by DeltaT, 0.5 seconds a row: 4.00 in grid row 3 and, eight rows
    // lower, 0.00 in grid row 11.
    EXPECT_EQ(grid.At(3, 0), "4.00" + sec);
    EXPECT_EQ(grid.At(11, 0), "0.00" + sec);
    EXPECT_EQ(grid.At(12, 0), "");
    // Without an explicit X row the range is divided by the number of points: (100 - 0) / 4 = 25
    // per column. Grid column 5 would be a fifth point and stays empty.
    EXPECT_EQ(grid.At(2, 1), "0.00" + hz);
    EXPECT_EQ(grid.At(2, 2), "25.00" + hz);
    EXPECT_EQ(grid.At(2, 5), "");

    // Down two rows and one column sideways, then with an explicit X row.
    bars = {2, 9, 1};
    FillTableGrid(grid, d, v, &s, bars);
    FillTableHeaders(grid, nullptr, comments, d, {}, v, &s, bars);
    // Image row 9 - 2 = 7 and point 0 + 1 = 1 give 701. The time drops by two rows, 4.00 - 2 * 0.5
    // = 3.00.
    EXPECT_EQ(grid.At(3, 1), "701.000000");
    EXPECT_EQ(grid.At(3, 0), "3.00" + sec);
    EXPECT_EQ(grid.At(2, 1), "25.00" + hz);
    EXPECT_EQ(grid.At(2, 4), "");
    s.explicitX = {1.5f, 2.5f, 3.5f, 4.5f};
    FillTableHeaders(grid, nullptr, comments, d, {}, v, &s, bars);
    // The column position also applies to the explicit row: grid column 1 shows entry 1, which is
    // 2.5, and grid column 3 shows entry 3. The headers alone are filled again, as the cell values
    // do not depend on X.
    EXPECT_EQ(grid.At(2, 1), "2.50" + hz);
    EXPECT_EQ(grid.At(2, 3), "4.50" + hz);

    // A spectrogram document whose control is not there shows nothing.
    FillTableGrid(grid, d, v, nullptr, bars);
    // The cell held 701.000000 from the fill before, so this also shows that old values are wiped
    // when the source is null.
    EXPECT_EQ(grid.At(3, 1), "");
}

TEST(TableScrollRanges, ColumnsSpectrogramAndTextLines) {
    DocArrayStructure d;
    numericDocument(d);
    TableScrollRanges r = ComputeTableScrollRanges(d, 3);
    EXPECT_EQ(r.longestColumn, 3);
    // The maximum is the longest column's length itself, not length minus one; the page of 5 stays
    // even for the empty document below.
    EXPECT_EQ(r.rows, (ScrollRange{0, 3, 5}));
    EXPECT_EQ(r.columns, (ScrollRange{0, 2, 2}));
    EXPECT_EQ(r.comments, (ScrollRange{0, 3, 1}));

    DocArrayStructure empty;
    r = ComputeTableScrollRanges(empty, 0);
    EXPECT_EQ(r.longestColumn, 0);
    EXPECT_EQ(r.rows, (ScrollRange{0, 0, 5}));

    DocArrayStructure spectrogram;
    spectrogram.spectrogram = 1;
    FakeSpectrogram s;
    r = ComputeTableScrollRanges(spectrogram, 1, &s);
    // For a spectrogram the ranges come from the source, 10 image rows and 4 points, and the row
    // page is 1 instead of 5.
    EXPECT_EQ(r.rows, (ScrollRange{0, 10, 1}));
    EXPECT_EQ(r.columns, (ScrollRange{0, 4, 2}));
}
