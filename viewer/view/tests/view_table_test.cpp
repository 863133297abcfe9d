// The result view's table under Xvfb with the real grid and spectrogram
// controls: what the view writes into the table page's grids (labels, row
// numbers, values, dates, names and units, widths), how the scroll messages
// move the window, the spectrogram shown as a table, and the page's edit
// messages changing the document and the grids.
#include <gtest/gtest.h>

#include <wx/textctrl.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ChildFrame.h"
#include "LorvaneApp.h"
#include "LorvaneDoc.h"
#include "LorvaneTestApp.h"
#include "LorvaneView.h"
#include "MainFrame.h"
#include "table/FormulaColouring.h"
#include "TabPage2.h"
#include "TabPage3.h"
#include "TabPage4.h"
#include "varnik/os/text.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"

namespace fs = std::filesystem;
using varnik::os::utf16ToUtf8;
using varnik::os::utf8ToUtf16;

namespace {

using varnik::ui::waitFor;

// The environment variable VARNIK_SOURCE must name the source tree's root before the tests run,
// since the path is built straight from what getenv returns.
fs::path examples() {
    return fs::path(std::getenv("VARNIK_SOURCE")) / "viewer/examples";
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each test works on files in its own folder under dir: the helpers copy an example or write a
// spectrogram there, open it, and then tests drive the view by setting the page's controls or edit
// fields and sending the view a message.
class ViewTable : public lorvane::testing::MainFrameTest {
protected:
    ViewTable() : MainFrameTest({"lorvane-view-table-test"}, CSize(1100, 800)) {}
    // A fatal failure in the base's setup ends this one at once, before the folder is made.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainFrameTest::SetUp());
        dir = freshFolder("view-table");
    }
    // The folder goes after the base's teardown, so the documents' files still exist while that
    // runs.
    void TearDown() override {
        MainFrameTest::TearDown();
        fs::remove_all(dir);
    }
    fs::path copy(const std::string& example) {
        const fs::path to = dir / example;
        fs::copy_file(examples() / example, to, fs::copy_options::overwrite_existing);
        return to;
    }
    // A spectrogram file of `number` rows of three values (row r, column c
    // holds 10 r + c), 0 .. 30 across and one second per row; with
    // explicit X coordinates 100, 200, 300 when asked.
    fs::path gru(const std::string& as, int number, bool explicitX) {
        const fs::path to = dir / as;
        // Binary mode keeps the line ends as a bare newline on any platform.
        std::ofstream f(to, std::ios::binary);
        for (int i = 0; i < 9; ++i)
            f << "comment " << i << "\n";
        // After the nine comment lines come the X line (a 1 with the three coordinates, or a 0),
        // the row length and row count, the X range, the Y range and a line of print formats. For
        // ten rows the counts are 3 and 10 and the Y range is 0 to 10.
        f << (explicitX ? "1 100.0 200.0 300.0 " : "0") << "\n3\t" << number << "\n0.0\t30.0\n0.0\t" << number
          << ".0\nx=%7.1f y=%7.1f z=%7.1f\n";
        for (int r = 0; r < number; ++r)
            f << 10 * r << "\t" << 10 * r + 1 << "\t" << 10 * r + 2 << "\t\n";
        // The stream is closed by its destructor as the function returns, so the caller can open
        // the finished file.
        return to;
    }
    // The document's view on the table tab, once the document is shown.
    CLorvaneView* open(const fs::path& p) {
        // The document is opened through the first registered template. A failure on the way gives
        // a null pointer, which the tests check before they touch the view.
        CDocTemplate& program = *app->GetDocManager()->Templates().front();
        CDocument* d = program.OpenDocumentFile(varnik::os::utf8ToUtf16(p.string()));
        if (!d || d->Views().empty()) return nullptr;
        auto* v = dynamic_cast<CLorvaneView*>(d->Views().front());
        // The null check must stand first, because the wait reads through v. A spectrogram ends
        // the wait as soon as its flag is set, even if the document is not yet marked as shown, so
        // a test that needs the image has to wait for the control itself.
        if (!v ||
            !waitFor([&] { return v->m_bDocumentShown == 1 || v->GetCoreDocument()->m_data.spectrogram; }))
            return nullptr;
        // Tab 1 is the table page. The events are pumped afterwards so that the switch has been
        // handled before a test reads the grids.
        v->m_tab.ClickTab(1);
        varnik::ui::pumpWx();
        return v;
    }
    // The grid's UTF-16 text is converted to UTF-8, so it compares directly with the Cyrillic
    // literals in the tests.
    static std::string cell(CLorvaneView* v, int row, int col) {
        return utf16ToUtf8(v->m_pPage2->m_dataGrid.GetTextMatrix(row, col));
    }
    // The messages carry no data by default: the view takes scroll positions and edited values
    // from the page, so these must be set before the call.
    static LRESULT send(CLorvaneView* v, UINT msg, WPARAM w = 0) {
        return varnik::ui::sendWindowMessage(v->GetSafeHwnd(), msg, w, 0);
    }
    // Replaces the document's data with columns of ids 0, 1, ... (X first).
    static void setColumns(CLorvaneView* v, std::vector<std::vector<double>> columns,
                           std::vector<std::string> names = {}) {
        DocArrayStructure& d = v->GetCoreDocument()->m_data;
        // Kind 1 is a numeric X held as column 0. With kind 0 the X values are in dates and
        // columns holds the curves alone, so the dates are emptied here.
        d.xKind = 1;
        d.dates.clear();
        d.columns = std::move(columns);
        d.columnIds.clear();
        for (std::size_t i = 0; i < d.columns.size(); ++i)
            d.columnIds.push_back(static_cast<int32_t>(i));
        d.columnNames = std::move(names);
        // The name, unit and formula lists run parallel to columns and must have its length. Names
        // may be given for fewer columns than there are; the rest become empty.
        d.columnNames.resize(d.columns.size());
        d.columnUnits.assign(d.columns.size(), "");
        d.columnFormulas.assign(d.columns.size(), "");
        d.dataReady = 1;
        // The window goes back to the origin before the ranges, values and headers are rebuilt, so
        // a scroll position from the loaded document does not shift the new data.
        v->m_firstRow = v->m_firstColumn = 0;
        v->UpdateTableScrollRanges();
        v->FillTableGrid(0, 0);
        v->FillTableHeaders();
    }

    // Set in SetUp to the test's own folder and removed with its contents in TearDown.
    fs::path dir;
};

TEST_F(ViewTable, ADateDocumentShowsLabelsRowNumbersDatesNamesAndScrolls) {
    CLorvaneView* v = open(copy("dates.dtu"));
    ASSERT_NE(v, nullptr);
    CMshflexgrid1& grid = v->m_pPage2->m_dataGrid;
    ASSERT_TRUE(grid.IsCreated());
    const DocArrayStructure& d = v->GetCoreDocument()->m_data;
    ASSERT_EQ(d.xKind, 0);

    EXPECT_GT(v->m_gridColumnCount, 3);
    EXPECT_GT(v->m_visibleRowCount, 10);
    EXPECT_EQ(grid.GetCols(), v->m_gridColumnCount);
    EXPECT_EQ(grid.GetRows(), v->m_visibleRowCount);
    // Widths in twips whatever the density: the row numbers, the dates, a value.
    EXPECT_EQ(grid.GetColWidth(0), 1000);
    EXPECT_EQ(grid.GetColWidth(1), 2100);
    EXPECT_EQ(grid.GetColWidth(2), 1200);

    // Grid row 0 holds the labels, row 1 the names, row 2 the units, and samples start at row 3.
    // With no scrolling, grid row r shows sample r - 3 under the number r - 2: row 10 is sample 7,
    // numbered 8 for the reader.
    struct Case {
        int row, col;
        const char* text;
    };
    const Case unscrolled[] = {
        {0, 1, "X"},
        {0, 2, "Y1"},
        {0, 3, "Y2"},
        {1, 1, "Дата"},
        {2, 1, ""},
        {1, 2, "Температура"},
        {2, 2, "°C"},
        {2, 3, "мм рт. ст."},
        {2, 0, ""}, // the units row has no number
        {3, 0, "1"},
        {4, 0, "2"},
        {3, 1, "2024/05/01 12:00:00.000"},
        {4, 1, "2024/05/01 12:00:30.000"},
        {3, 2, "20"},
        {4, 2, "20.3"},
        {3, 3, "750"},
        {10, 3, ""}, // "No_data": a NaN
        {10, 2, "21.933"},
    };
    for (const Case& c : unscrolled)
        EXPECT_EQ(cell(v, c.row, c.col), c.text) << c.row << "," << c.col;
    // On a date axis columns.front() is Y1, not X. The longest column also sets the upper end of
    // the row scroll bar.
    EXPECT_EQ(v->m_longestColumn, static_cast<int>(d.columns.front().size()));
    int min = 0, max = 0;
    v->m_pPage2->m_rowScroll.GetScrollRange(&min, &max);
    EXPECT_EQ(max, v->m_longestColumn);
    EXPECT_EQ(v->m_pPage2->m_rowScroll.GetPage(), 5);
    EXPECT_EQ(v->m_pPage2->m_columnScroll.GetPage(), 2);

    // One column sideways: Y1 in grid column 1, narrower, with its name.
    v->m_pPage2->m_columnScroll.SetScrollPos(1);
    EXPECT_EQ(send(v, WM_TABLE_COLUMN_SCROLL), 0);
    EXPECT_EQ(v->m_firstColumn, 1);
    // Grid column c shows the column with id c - 1 + m_firstColumn. With the first column at 1,
    // grid columns 1 and 2 show ids 1 and 2, and grid column 3 would need id 3, which the document
    // does not have. The row numbers in column 0 do not move.
    const Case sideways[] = {
        {0, 1, "Y1"}, {0, 2, "Y2"}, {1, 1, "Температура"},
        {2, 1, "°C"}, {3, 1, "20"}, {1, 2, "Давление"},
        {3, 0, "1"},  {1, 3, ""},   {3, 3, ""}, // no column 3
    };
    for (const Case& c : sideways)
        EXPECT_EQ(cell(v, c.row, c.col), c.text) << "sideways " << c.row << "," << c.col;
    // The width belongs to what a grid column shows: grid column 1 had 2100 for the dates and
    // drops to 1200 once they are scrolled out.
    EXPECT_EQ(grid.GetColWidth(1), 1200);
    EXPECT_EQ(v->m_bColumnWidthsDirty, 0);

    // Five rows down: the window starts at document row 5.
    v->m_pPage2->m_rowScroll.SetScrollPos(5);
    EXPECT_EQ(send(v, WM_TABLE_ROW_SCROLL), 0);
    EXPECT_EQ(v->m_firstRow, 5);
    // Grid row 3 shows sample 5, so its number is 6. The sideways scroll is still in force, so
    // grid column 1 gives Y1 here and not the date.
    EXPECT_EQ(cell(v, 3, 0), "6");
    EXPECT_EQ(cell(v, 3, 1), "21.438");
    EXPECT_EQ(cell(v, 1, 1), "Температура") << "a row scroll leaves the headers";

    // The text lines: the document's first line in the text-line grid, and
    // its scroll bar moves them.
    CMshflexgrid1& lines = v->m_pPage2->m_textGrid;
    ASSERT_FALSE(v->GetCoreDocument()->m_textLines.empty());
    EXPECT_EQ(utf16ToUtf8(lines.GetTextMatrix(0, 0)), v->GetCoreDocument()->m_textLines[0]);
    // The range is widened so that position 1 lies inside it however few text lines the document
    // has. With a single line, the top row is then expected to be empty.
    v->m_pPage2->m_textScroll.SetScrollRange(0, 5);
    v->m_pPage2->m_textScroll.SetScrollPos(1);
    EXPECT_EQ(send(v, WM_COMMENT_SCROLL), 0);
    EXPECT_EQ(v->m_firstCommentRow, 1);
    const std::string second =
        v->GetCoreDocument()->m_textLines.size() > 1 ? v->GetCoreDocument()->m_textLines[1] : std::string();
    EXPECT_EQ(utf16ToUtf8(lines.GetTextMatrix(0, 0)), second);
}

TEST_F(ViewTable, PastTheEndAndNonFiniteValuesGiveEmptyCells) {
    CLorvaneView* v = open(copy("numeric.dtu"));
    ASSERT_NE(v, nullptr);
    // X and the first curve have four values and the second curve has one, so the same grid rows
    // are tried inside one column and past the end of another.
    setColumns(v, {{0, 1, 2, 3}, {1.5, kNaN, std::numeric_limits<double>::infinity(), -2e-7}, {7}},
               {"x", "a", "b"});
    struct Case {
        int row, col;
        const char* text;
    };
    // The last numbered row is grid row 6 (sample 3, number 4). A NaN or an infinity leaves its
    // cell empty but keeps its row. Grid column 4 has no document column and still gets its label
    // Y3, while its name stays empty.
    const Case cases[] = {
        {0, 1, "X"},      {1, 1, "x"},  {1, 2, "a"}, {1, 3, "b"}, {3, 2, "1.5"}, {4, 2, ""}, {5, 2, ""},
        {6, 2, "-2e-07"}, {3, 3, "7"},  {4, 3, ""},  {6, 0, "4"}, {7, 0, ""}, // past the longest column
        {7, 1, ""},       {0, 4, "Y3"}, {1, 4, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cell(v, c.row, c.col), c.text) << c.row << "," << c.col;
    EXPECT_EQ(v->m_pPage2->m_dataGrid.GetColWidth(1), 1200) << "a numeric X is as wide as any column";
}

TEST_F(ViewTable, ASpectrogramIsShownNewestRowFirstWithTimesAndFrequencies) {
    for (bool explicitX : {false, true}) {
        SCOPED_TRACE(explicitX ? "explicit X row" : "X from the range");
        CLorvaneView* v = open(gru(explicitX ? "x.gru" : "s.gru", 10, explicitX));
        ASSERT_NE(v, nullptr);
        CCindralctrl1& control = v->m_pPage3->m_spectrogram;
        // open() may return before the control has its image, so the test waits until all ten rows
        // have arrived.
        ASSERT_TRUE(waitFor([&] { return control.IsCreated() && control.GetNumber() == 10; }));
        ASSERT_EQ(control.GetSize(), 3);
        const double deltaT = control.GetDeltaT();
        // The pages are laid out again now that the image is complete, and the cells are read
        // after that.
        v->LayoutPages(-1, -1);
        // Ten image rows take grid rows 3 to 12. Row 13 has to exist to be checked as empty, and
        // the loop over the labels leaves out the last grid row.
        ASSERT_GT(v->m_visibleRowCount, 14) << "the window shows more rows than the image";
        CTabPage2& page = *v->m_pPage2;
        EXPECT_EQ(page.m_rowScroll.GetScrollPos(), 0);
        const int limit = page.m_rowScroll.GetScrollLimit();

        // The expected text comes from the control's own point, column first and then image row,
        // with the six decimals of %f.
        auto value = [&](int column, int row) {
            char text[64];
            std::snprintf(text, sizeof text, "%f", control.GetPointAt(column, row));
            return std::string(text);
        };
        auto seconds = [](double s) {
            char text[64];
            std::snprintf(text, sizeof text, "%0.2f с.", s);
            return std::string(text);
        };
        // With the row scroll at 0, grid row r shows image row 9 - (r - 3): row 3 gives 9, row 4
        // gives 8 and row 12 gives 0.
        EXPECT_EQ(cell(v, 3, 1), value(0, 9)) << "the newest image row on top";
        EXPECT_EQ(cell(v, 4, 1), value(0, 8));
        EXPECT_EQ(cell(v, 3, 3), value(2, 9));
        EXPECT_EQ(cell(v, 12, 1), value(0, 0));
        EXPECT_EQ(cell(v, 13, 1), "") << "fewer rows than the window";
        EXPECT_EQ(cell(v, 3, 4), "") << "fewer points than the window";
        EXPECT_EQ(cell(v, 2, 0), "");
        for (int k = 1; k <= limit && k + 2 < v->m_visibleRowCount - 1; ++k)
            EXPECT_EQ(cell(v, k + 2, 0), seconds((limit - k) * deltaT)) << "label of grid row " << k + 2;
        // The loop expects (limit - 1) * deltaT in this same cell, so the two checks together tie
        // the scroll limit to the ten image rows. Grid row 12 then reads 0 seconds, the time of
        // image row 0.
        EXPECT_EQ(cell(v, 3, 0), seconds(9 * deltaT)) << "grid row 3 shows image row 9's time";

        // Explicit coordinates are shown as they stand. Without them the range is divided by the
        // number of points, not by the gaps between them: 30 / 3 gives steps of 10, so the last
        // column reads 20 and not 30.
        const std::vector<std::string> hertz =
            explicitX ? std::vector<std::string>{"100.00 Гц", "200.00 Гц", "300.00 Гц"}
                      : std::vector<std::string>{"0.00 Гц", "10.00 Гц", "20.00 Гц"};
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(cell(v, 2, c + 1), hertz[c]) << c;
        EXPECT_EQ(cell(v, 2, 4), "");

        page.m_columnScroll.SetScrollPos(1);
        EXPECT_EQ(send(v, WM_TABLE_COLUMN_SCROLL), 0);
        EXPECT_EQ(cell(v, 2, 1), hertz[1]) << "the frequencies follow the columns";
        EXPECT_EQ(cell(v, 2, 2), hertz[2]);
        EXPECT_EQ(cell(v, 2, 3), "");
        EXPECT_EQ(cell(v, 3, 1), value(1, 9));

        // Two rows down, the top line moves from image row 9 to 7, and its time becomes (10 - 2 -
        // 1) * deltaT, which is again 7 steps. The sideways scroll still holds, hence point 1.
        page.m_rowScroll.SetScrollPos(2);
        EXPECT_EQ(send(v, WM_TABLE_ROW_SCROLL), 0);
        EXPECT_EQ(cell(v, 3, 1), value(1, 7));
        EXPECT_EQ(cell(v, 3, 0), seconds((limit - 2 - 1) * deltaT));
        // The document is closed and its events handled before the next pass opens the other file.
        // The view pointer must not be used after this.
        v->GetDocument()->OnCloseDocument();
        varnik::ui::pumpWx();
    }
}

TEST_F(ViewTable, CellEditsGrowColumnsOrAddOneAndReachTheGrid) {
    CLorvaneView* v = open(copy("numeric.dtu"));
    ASSERT_NE(v, nullptr);
    setColumns(v, {{0, 1, 2}, {10, 11, 12}});
    CTabPage2& page = *v->m_pPage2;
    const DocArrayStructure& d = v->GetCoreDocument()->m_data;
    struct Case {
        const char* what;
        int firstRow;
        int gridRow, gridColumn;
        float value;
        std::vector<double> column; // the column the edit reaches, by its id gridColumn - 1
        std::size_t columnCount;
    };
    // The cases run in order on the same document, each starting from what the last one left. The
    // edited sample is firstRow + gridRow - 3: grid row 7 gives sample 4, so sample 3 is filled
    // with a zero; grid row 3 with first row 2 gives sample 2. The values are exact in a float, so
    // they can be compared with doubles for equality.
    const Case cases[] = {
        {"a value in place", 0, 4, 2, 5.5f, {10, 5.5, 12}, 2},
        {"below the end: zeros up to the row", 0, 7, 2, 3, {10, 5.5, 12, 0, 3}, 2},
        {"scrolled: the first row counts", 2, 3, 1, -1, {0, 1, -1}, 2},
        {"a grid column without a document column", 0, 5, 3, 2.5f, {0, 0, 2.5}, 3},
    };
    for (const Case& c : cases) {
        v->m_firstRow = c.firstRow;
        // These three fields are the edit message's contents. The row and column are grid
        // positions, which the view turns into a sample and a column id using its scroll position.
        page.m_editRow = c.gridRow;
        page.m_editColumn = c.gridColumn;
        page.m_editValue = c.value;
        EXPECT_EQ(send(v, WM_TABLE_CELL_EDITED), 0) << c.what;
        ASSERT_EQ(d.columns.size(), c.columnCount) << c.what;
        // This holds because the columns are not scrolled and setColumns made ids equal to
        // positions.
        const auto id = static_cast<std::size_t>(c.gridColumn - 1);
        EXPECT_EQ(d.columns[id], c.column) << c.what;
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(c.value));
        EXPECT_EQ(cell(v, c.gridRow, c.gridColumn), text) << c.what << ": the grid is refilled";
    }
    // The added column gets the id its grid column stands for, 3 - 1 = 2, and the parallel lists
    // grow along with it.
    EXPECT_EQ(d.columnIds.back(), 2);
    EXPECT_EQ(d.columnNames.size(), 3u);
    EXPECT_EQ(d.columnNames.back(), "");
    EXPECT_EQ(d.columnUnits.back(), "");
    EXPECT_EQ(d.columnFormulas.size(), 3u);
    // The second case made Y1 five values long; the column added later has three.
    EXPECT_EQ(v->m_longestColumn, 5) << "the scroll ranges follow";
}

TEST_F(ViewTable, SelectingACellBringsItsColumnsFormulaLabelAndTarget) {
    CLorvaneView* v = open(copy("numeric.dtu"));
    ASSERT_NE(v, nullptr);
    setColumns(v, {{0, 1}, {2, 3}});
    DocArrayStructure& d = v->GetCoreDocument()->m_data;
    // The blanks around the first formula are there to show that the formula line receives it
    // trimmed.
    d.columnFormulas = {"  <Y1>*2 ", "sin(<X>)"};
    CTabPage2& page = *v->m_pPage2;
    CMshflexgrid1& grid = page.m_dataGrid;
    struct Case {
        int firstColumn;
        int row, col;
        const char* formula; // the formula line afterwards
        const char* label;
        int target;
        int selectedRow, selectedColumn;
        bool keepsLine = false; // the line is written just before the selection
    };
    // The target is the column id, col - 1 + firstColumn. The selected column is kept as col +
    // firstColumn, so the third case, grid column 1 scrolled by one, gives target 1 and selected
    // column 2.
    const Case cases[] = {
        {0, 4, 1, "<Y1>*2", "<X>", 0, 4, 1},
        {0, 3, 2, "sin(<X>)", "<Y1>", 1, 3, 2},
        {1, 5, 1, "sin(<X>)", "<Y1>", 1, 5, 2},
        // A column without a document column keeps the formula line.
        {0, 3, 3, "sin(<X>)", "<Y2>", 2, 3, 3, true},
    };
    for (const Case& c : cases) {
        v->m_firstColumn = c.firstColumn;
        v->m_firstRow = 0;
        // Moving the grid's cell makes the page report each move itself.
        grid.SetRow(c.row);
        grid.SetCol(c.col);
        ASSERT_EQ(grid.GetCol(), c.col);
        // The line must be written after the cell has moved. In the last case SetRow is reported
        // while the grid is still on column 1, which is X again, and that would put the formula of
        // X in the line.
        if (c.keepsLine) page.m_formulaLine.SetWindowText(utf8ToUtf16(c.formula));
        EXPECT_EQ(send(v, WM_TABLE_CELL_SELECTED), 0);
        EXPECT_EQ(utf16ToUtf8(page.m_formulaLine.GetWindowText()), c.formula) << c.col;
        EXPECT_EQ(utf16ToUtf8(page.GetDlgItemText(-1)), c.label) << c.col;
        EXPECT_EQ(v->m_targetColumnId, c.target) << c.col;
        EXPECT_EQ(v->m_selectedRow, c.selectedRow) << c.col;
        EXPECT_EQ(v->m_selectedColumn, c.selectedColumn) << c.col;
    }
    // The formula line is coloured as it would be typed: "sin" a known
    // function, green.
    wxTextAttr style;
    // Position 0 is the "s" of "sin(<X>)", which the last case left in the line. The expected
    // colour is taken from the same table, so the check follows a change of palette.
    ASSERT_TRUE(page.m_formulaLine.wxtext()->GetStyle(0, style));
    const TokenColour green = ColourOf(FormulaToken::kFunction);
    EXPECT_EQ(style.GetTextColour(), wxColour(green.red, green.green, green.blue));
}

TEST_F(ViewTable, DeletingRowsAndColumnsAndEditingHeadersAndTextLines) {
    CLorvaneView* v = open(copy("dates.dtu"));
    ASSERT_NE(v, nullptr);
    CLorvaneDocCore& doc = *v->GetCoreDocument();
    DocArrayStructure& d = doc.m_data;
    // Two curves on the date axis, the second shorter.
    d.dates = {1, 2, 3, 4, 5, 6};
    d.columns = {{10, 11, 12, 13, 14, 15}, {20, 21}};
    // Id 0 stands for the date axis, so the curves start at 1 and appear in grid columns 2 and 3.
    d.columnIds = {1, 2};
    d.columnNames = {"a", "b"};
    d.columnUnits = {"u", "w"};
    d.columnFormulas = {"", ""};
    v->LayoutPages(-1, -1);
    CTabPage2& page = *v->m_pPage2;
    CMshflexgrid1& grid = page.m_dataGrid;

    struct RowCase {
        const char* what;
        int row, other;
        std::vector<double> dates, first, second;
    };
    // Each case continues from the previous result. Grid rows 4 to 6 are samples 1 to 3, so the
    // dates 2, 3 and 4 go, and the shorter column loses just its 21. Row 3 then removes sample 0
    // from all three lists, which leaves the shorter column empty. Rows 9 to 12 are samples 6 to
    // 9, past the two that remain, so nothing changes.
    const RowCase rows[] = {
        // Samples 1 to 3: the shorter column loses what it has of them only.
        {"grid rows 6 to 4 (either order)", 6, 4, {1, 5, 6}, {10, 14, 15}, {20}},
        {"one selected row", 3, 3, {5, 6}, {14, 15}, {}},
        {"past the end of every column", 9, 12, {5, 6}, {14, 15}, {}},
    };
    for (const RowCase& c : rows) {
        // The row is set before the other end of the selection, because setting the current row of
        // this grid resets the selection to it.
        grid.SetRow(c.row);
        grid.SetRowSel(c.other);
        EXPECT_EQ(send(v, WM_TABLE_DELETE_ROWS), 0) << c.what;
        EXPECT_EQ(d.dates, c.dates) << c.what;
        EXPECT_EQ(d.columns[0], c.first) << c.what;
        EXPECT_EQ(d.columns[1], c.second) << c.what;
    }
    EXPECT_EQ(v->m_longestColumn, 2);
    EXPECT_EQ(cell(v, 3, 2), "14") << "the grid is refilled";
    EXPECT_EQ(cell(v, 5, 2), "");

    // Header edits: grid row 1 the name, row 2 the unit; the grid shows them.
    struct HeaderCase {
        int row, col;
        const char* text;
    };
    // The edit row picks the list and the column picks the entry: grid column 3 is id 2, the
    // second name, and grid column 2 is id 1, the first unit.
    for (const HeaderCase& c : {HeaderCase{1, 3, "Давление"}, HeaderCase{2, 2, "°C"}}) {
        page.m_editRow = c.row;
        page.m_editColumn = c.col;
        page.m_headerText = varnik::os::utf8ToUtf16(c.text);
        EXPECT_EQ(send(v, WM_TABLE_HEADER_EDITED), 0);
        EXPECT_EQ(cell(v, c.row, c.col), c.text);
    }
    EXPECT_EQ(d.columnNames, (std::vector<std::string>{"a", "Давление"}));
    EXPECT_EQ(d.columnUnits, (std::vector<std::string>{"°C", "w"}));

    // A text line past the end grows the list.
    const std::size_t lines = doc.m_textLines.size();
    // The text grid has no header rows, so the edited line is m_firstCommentRow plus the grid's
    // current row. That is lines + 1 here, one beyond the next free place, and the list therefore
    // grows by two.
    v->m_firstCommentRow = static_cast<int>(lines);
    page.m_textGrid.SetRow(1);
    page.m_commentText = u"новая строка";
    EXPECT_EQ(send(v, WM_COMMENT_EDITED), 0);
    ASSERT_EQ(doc.m_textLines.size(), lines + 2);
    EXPECT_EQ(doc.m_textLines.back(), "новая строка");
    EXPECT_EQ(utf16ToUtf8(page.m_textGrid.GetTextMatrix(1, 0)), "новая строка");

    // Deleting grid column 2 (id 1) takes its values, name, unit and formula.
    grid.SetCol(2);
    EXPECT_EQ(send(v, WM_TABLE_DELETE_COLUMN), 0);
    EXPECT_EQ(d.columnIds, (std::vector<int32_t>{2}));
    EXPECT_EQ(d.columnNames, (std::vector<std::string>{"Давление"}));
    EXPECT_EQ(d.columnUnits, (std::vector<std::string>{"w"}));
    EXPECT_EQ(d.columnFormulas.size(), 1u);
    EXPECT_EQ(cell(v, 1, 2), "") << "the headers are refilled";
    EXPECT_EQ(cell(v, 1, 3), "Давление");
}

} // namespace
