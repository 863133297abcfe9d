// Edits of the table page carried out on the document: cells, names and
// units, text lines, the selected cell, deleting columns and rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/DocArrayStructure.h"
#include "table/TableEdit.h"

namespace {

using Values = std::vector<double>;

// X 0..5, Y1 10..15, Y2 only 20, 21.
void threeColumns(DocArrayStructure& d) {
    // Assigns the lists whole, so it can be called again on a document that a test has already
    // changed. The dates are left as they are.
    d.dataReady = 1;
    d.xKind = 1;
    d.columnIds = {0, 1, 2};
    d.columns = {{0, 1, 2, 3, 4, 5}, {10, 11, 12, 13, 14, 15}, {20, 21}};
    d.columnNames = {"t", "U", "I"};
    d.columnUnits = {"s", "V", "A"};
    // The blanks around the formula are there for the selection test, which expects them trimmed.
    d.columnFormulas = {"", " <X>*2 ", ""};
}

// The lists are matched by index, so an edit that adds or removes a column has to change them
// together. This holds for the numeric document used here; a date-axis signal may carry one more
// name and unit.
void expectParallel(const DocArrayStructure& d) {
    EXPECT_EQ(d.columnIds.size(), d.columns.size());
    EXPECT_EQ(d.columnNames.size(), d.columns.size());
    EXPECT_EQ(d.columnUnits.size(), d.columns.size());
    EXPECT_EQ(d.columnFormulas.size(), d.columns.size());
}

} // namespace

// 7.5 is exact both as float and as double, so the stored values can be compared with ==.
TEST(TableCellEdit, StoresGrowsOrCreatesTheColumn) {
    struct Case {
        const char* what;
        int firstRow, firstColumn, gridRow, gridColumn;
        std::size_t column;
        Values values;
    };
    // The target is document row firstRow + gridRow - 3 and column id firstColumn + gridColumn -
    // 1. "Scrolled" gives row 2 + 3 - 3 = 2 and id 1 + 1 - 1 = 1. Grid row 7 gives row 4, so Y2
    // grows from two values to five with zeros in rows 2 and 3. Grid column 5 gives id 4, which
    // the document lacks, so a column is appended at index 3.
    const Case cases[] = {
        {"inside a column", 0, 0, 4, 2, 1, {10, 7.5, 12, 13, 14, 15}},
        {"scrolled", 2, 1, 3, 1, 1, {10, 11, 7.5, 13, 14, 15}},
        {"below the end grows with zeros", 0, 0, 7, 3, 2, {20, 21, 0, 0, 7.5}},
        {"no column with the id: a new one", 0, 0, 4, 5, 3, {0, 7.5}},
    };
    for (const auto& c : cases) {
        DocArrayStructure d;
        threeColumns(d);
        ASSERT_TRUE(EditTableCell(d, c.firstRow, c.firstColumn, c.gridRow, c.gridColumn, 7.5f)) << c.what;
        // Stops before the index below could run past the columns when none was added.
        ASSERT_GT(d.columns.size(), c.column) << c.what;
        EXPECT_EQ(d.columns[c.column], c.values) << c.what;
        expectParallel(d);
    }

    DocArrayStructure d;
    threeColumns(d);
    // Grid column 6 means id 5. The ids need not be consecutive: 5 follows 2 directly, and the new
    // column gets blank texts.
    ASSERT_TRUE(EditTableCell(d, 0, 0, 3, 6, 1));
    EXPECT_EQ(d.columnIds.back(), 5);
    EXPECT_EQ(d.columnNames.back(), "");
    EXPECT_EQ(d.columnUnits.back(), "");
    EXPECT_EQ(d.columnFormulas.back(), "");

    // An edit on an empty document creates the column and also marks the data as ready; grid
    // column 1 unscrolled is id 0, the X column.
    DocArrayStructure empty;
    ASSERT_TRUE(EditTableCell(empty, 0, 0, 3, 1, 2));
    EXPECT_EQ(empty.dataReady, 1);
    EXPECT_EQ(empty.columnIds, std::vector<int32_t>{0});
    EXPECT_EQ(empty.columns[0], Values{2});
    expectParallel(empty);
}

TEST(TableCellEdit, ShortListsStayParallelAndBadCellsAreRefused) {
    DocArrayStructure d;
    threeColumns(d);
    d.columnNames = {"t"};
    d.columnFormulas.clear();
    // The short lists are first filled up with blanks for the columns already there, then get the
    // new column's entry: three columns plus one make 4, and the name "t" keeps its index.
    ASSERT_TRUE(EditTableCell(d, 0, 0, 3, 5, 1));
    ASSERT_EQ(d.columnNames.size(), 4u);
    EXPECT_EQ(d.columnNames[0], "t");
    EXPECT_EQ(d.columnNames[3], "");
    EXPECT_EQ(d.columnFormulas.size(), 4u);

    // A date-axis signal's names hold the axis's entry too: the new column's
    // entry comes after it.
    DocArrayStructure signal;
    signal.xKind = 0;
    signal.columnIds = {1};
    signal.columns = {{1, 2}};
    signal.columnNames = {"U", "Время"};
    signal.columnUnits = {"V", ""};
    signal.columnFormulas = {""};
    // Grid column 3 is id 2, which is missing. The names already number two for one column, so the
    // blank entry goes to index 2 and the axis name is not overwritten.
    ASSERT_TRUE(EditTableCell(signal, 0, 0, 3, 3, 1));
    EXPECT_EQ(signal.columnNames, (std::vector<std::string>{"U", "Время", ""}));

    struct Bad {
        const char* what;
        int firstRow, firstColumn, gridRow, gridColumn;
    };
    // Grid row 2 and a first row of -1 both lead to document row -1; grid column 0 would be id -1.
    // The edit must refuse these before it touches the document.
    for (const Bad& b : {Bad{"header row", 0, 0, 2, 1}, Bad{"row numbers column", 0, 0, 3, 0},
                         Bad{"negative first row", -1, 0, 3, 1}}) {
        DocArrayStructure before;
        threeColumns(before);
        DocArrayStructure after;
        threeColumns(after);
        EXPECT_FALSE(EditTableCell(after, b.firstRow, b.firstColumn, b.gridRow, b.gridColumn, 9)) << b.what;
        EXPECT_EQ(after.columns, before.columns) << b.what;
        EXPECT_EQ(after.columnIds, before.columnIds) << b.what;
    }
}

TEST(TableHeaderEdit, NamesUnitsAndTextLines) {
    DocArrayStructure d;
    threeColumns(d);
    d.columnUnits = {"s"};
    // The arguments after the document are first column, grid row and grid column: row 1 edits
    // names, row 2 units. The second call means id 1 + 2 - 1 = 2, so the units list of one entry
    // grows to three with a blank for the column between.
    EXPECT_TRUE(EditTableHeader(d, 0, 1, 2, "Напряжение"));
    EXPECT_TRUE(EditTableHeader(d, 1, 2, 2, "мА"));
    EXPECT_EQ(d.columnNames[1], "Напряжение");
    EXPECT_EQ(d.columnUnits, (std::vector<std::string>{"s", "", "мА"}));
    EXPECT_FALSE(EditTableHeader(d, 0, 0, 2, "x")) << "row 0 holds the labels";
    EXPECT_FALSE(EditTableHeader(d, 0, 1, 0, "x")) << "column 0 holds the row numbers";
    // Grid column 9 is id 8. Unlike a cell edit, a header edit does not create the column.
    EXPECT_FALSE(EditTableHeader(d, 0, 1, 9, "x")) << "no column with that id";
    EXPECT_EQ(d.columnNames, (std::vector<std::string>{"t", "Напряжение", "I"}));

    std::vector<std::string> lines{"a"};
    // The line index is the first shown line plus the grid row, 1 + 2 = 3, without header rows to
    // subtract. The list grows from one line to four, with blanks between. Below, -2 + 1 is
    // negative and is refused.
    EXPECT_TRUE(EditTextLine(lines, 1, 2, "d"));
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "", "d"}));
    EXPECT_TRUE(EditTextLine(lines, 0, 0, "A"));
    EXPECT_EQ(lines[0], "A");
    EXPECT_FALSE(EditTextLine(lines, -2, 1, "x"));
    EXPECT_EQ(lines.size(), 4u);
}

TEST(TableCellSelect, FormulaLabelAndTarget) {
    DocArrayStructure d;
    threeColumns(d);
    struct Case {
        const char* what;
        int firstColumn, gridColumn;
        const char* label;
        int target;          // -1: none
        const char* formula; // nullptr: none
    };
    // The label follows from the id alone, so a missing column still gets "<Y6>" and a target but
    // no formula. In the last case 990 + 10 - 1 = 999 still gives a label, while the target is
    // refused.
    const Case cases[] = {
        {"grid column 1 unscrolled is X", 0, 1, "<X>", 0, ""},
        {"the formula trimmed", 0, 2, "<Y1>", 1, "<X>*2"},
        {"scrolled", 2, 1, "<Y2>", 2, ""},
        {"a column the document lacks", 0, 7, "<Y6>", 6, nullptr},
        {"the row numbers", 0, 0, "", -1, nullptr},
        {"beyond the formula targets", 990, 10, "<Y999>", -1, nullptr},
    };
    for (const auto& c : cases) {
        const TableCellSelection s = SelectTableCell(d, 5, c.firstColumn, 4, c.gridColumn);
        EXPECT_EQ(s.label, c.label) << c.what;
        EXPECT_EQ(s.targetColumnId.value_or(-1), c.target) << c.what;
        EXPECT_EQ(s.formula.has_value(), c.formula != nullptr) << c.what;
        // The presence of the formula was compared above without stopping, so both sides are
        // tested again before the optional is read.
        if (c.formula && s.formula) {
            EXPECT_EQ(*s.formula, c.formula) << c.what;
        }
        // The selected row and column are plain sums of scroll position and grid position, 5 + 4 =
        // 9, with the header rows and the row number column still counted in. They are not
        // document indices.
        EXPECT_EQ(s.selectedRow, 9) << c.what;
        EXPECT_EQ(s.selectedColumn, c.firstColumn + c.gridColumn) << c.what;
    }
    d.columnFormulas.clear();
    // An existing column without a formula entry yields an empty text; no value at all is kept for
    // a column the document lacks.
    EXPECT_EQ(SelectTableCell(d, 0, 0, 3, 2).formula, std::string()) << "no formula list";
}

TEST(TableDelete, ColumnsKeepTheListsParallel) {
    DocArrayStructure d;
    threeColumns(d);
    // The result is the number of columns removed. Grid column 2 is id 1, and its formula must go
    // with it, which leaves the two blank ones.
    EXPECT_EQ(DeleteTableColumn(d, 0, 2), 1);
    EXPECT_EQ(d.columnIds, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(d.columnNames, (std::vector<std::string>{"t", "I"}));
    EXPECT_EQ(d.columnFormulas, (std::vector<std::string>{"", ""}));
    expectParallel(d);
    EXPECT_EQ(DeleteTableColumn(d, 0, 5), 0);

    // Names shorter than the columns: the columns still go.
    threeColumns(d);
    d.columnNames = {"t"};
    d.columnFormulas.clear();
    // First column 2 and grid column 1 give id 2, at index 2. The names and formulas have no entry
    // there and stay as they are, while the units lose their third.
    EXPECT_EQ(DeleteTableColumn(d, 2, 1), 1);
    EXPECT_EQ(d.columnIds, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(d.columnNames, std::vector<std::string>{"t"});
    EXPECT_EQ(d.columnUnits, (std::vector<std::string>{"s", "V"}));
}

TEST(TableDelete, RowsFromEveryColumnAndTheDates) {
    struct Case {
        const char* what;
        int firstRow, gridRow, otherRow;
        int removed;
        Values x, y1, y2;
    };
    // Grid rows become document rows by adding firstRow - 3, are put in order and then cut to the
    // longest column. Rows 1 to 3 give -2 to 0, raised to row 0 alone, so one row goes. Rows 7 to
    // 20 give 4 to 17, cut to 4 and 5, so two go. With firstRow 2, rows 3 and 4 give 2 and 3,
    // which lie past the end of Y2, so that column keeps both values.
    const Case cases[] = {
        {"grid rows 3 to 5", 0, 3, 5, 3, {3, 4, 5}, {13, 14, 15}, {}},
        {"selected the other way", 0, 5, 3, 3, {3, 4, 5}, {13, 14, 15}, {}},
        {"one row", 0, 4, 4, 1, {0, 2, 3, 4, 5}, {10, 12, 13, 14, 15}, {20}},
        {"scrolled, past a shorter column", 2, 3, 4, 2, {0, 1, 4, 5}, {10, 11, 14, 15}, {20, 21}},
        {"header rows raised to row 0", 0, 1, 3, 1, {1, 2, 3, 4, 5}, {11, 12, 13, 14, 15}, {21}},
        {"beyond the longest column cut to it", 0, 7, 20, 2, {0, 1, 2, 3}, {10, 11, 12, 13}, {20, 21}},
        {"entirely beyond", 0, 12, 20, 0, {0, 1, 2, 3, 4, 5}, {10, 11, 12, 13, 14, 15}, {20, 21}},
    };
    for (const auto& c : cases) {
        DocArrayStructure d;
        threeColumns(d);
        // The dates repeat the X values so that the expected X list also serves to check that the
        // dates lose the same rows.
        d.dates = {0, 1, 2, 3, 4, 5};
        EXPECT_EQ(DeleteTableRows(d, c.firstRow, 6, c.gridRow, c.otherRow), c.removed) << c.what;
        EXPECT_EQ(d.columns[0], c.x) << c.what;
        EXPECT_EQ(d.columns[1], c.y1) << c.what;
        EXPECT_EQ(d.columns[2], c.y2) << c.what;
        EXPECT_EQ(d.dates, c.x) << c.what;
    }
}
