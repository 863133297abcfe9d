// The table's plain-text paste, the date texts it reads and the formula
// line's checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "calc/Calculation.h"
#include "calc/DateText.h"
#include "calc/FormulaLine.h"
#include "calc/Postfix.h"
#include "calc/TablePaste.h"
#include "document/DocArrayStructure.h"
#include "document/LorvaneDocCore.h"

namespace {

// The cell {0, 0, 3, 1} is the table's first one: grid rows above 3 are headings, so grid row 3 is
// data row 0. "Time" does not read as a number, so its line is skipped and is not counted in
// linesStored.
TEST(PasteTableText, HeaderSkippedAndFieldsIntoColumns) {
    DocArrayStructure d;
    const PasteOutcome o = PasteTableText(d, "Time\tA\n1\t2\n3\t4\n", {0, 0, 3, 1});
    EXPECT_EQ(o.columnsCreated, 2);
    EXPECT_EQ(o.linesStored, 2);
    EXPECT_EQ(d.columnIds, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(d.columns, (std::vector<std::vector<double>>{{1, 3}, {2, 4}}));
    EXPECT_EQ(d.columnNames.size(), 2u);
    EXPECT_EQ(d.columnUnits.size(), 2u);
    EXPECT_EQ(d.columnFormulas.size(), 2u);
    EXPECT_EQ(d.dataReady, 1);
    EXPECT_EQ(d.xKind, 1);
}

TEST(PasteTableText, IntoExistingColumnsFromTheSelectedCell) {
    // Four fields from id 1 need ids 1 to 4, so 3 and 4 are created. The paste overwrites from row
    // 2 down: 22 in column 1 becomes 5.
    DocArrayStructure d;
    d.columnIds = {0, 1, 2};
    d.columns = {{10, 11, 12}, {20, 21, 22}, {30}};
    // Grid row 4 of a table scrolled by 1 row: row 2; grid column 2: id 1.
    const PasteOutcome o = PasteTableText(d, "5\t6\t7\t8\r\n  9 \t 1,5\r\n\r\n0.1\t\t-2\n", {1, 0, 4, 2});
    EXPECT_EQ(o.columnsCreated, 2); // ids 3 and 4
    EXPECT_EQ(d.columnIds, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // The blank line still takes a row and stores 0 in the first pasted column. Values pass
    // through float, so 0.1 comes back as 0.100000001490116.
    EXPECT_EQ(d.columns[1], (std::vector<double>{20, 21, 5, 9, 0, static_cast<double>(0.1f)}));
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.15g", d.columns[1][5]);
    EXPECT_STREQ(shown, "0.100000001490116");
    // This column held one value and is filled with 0 up to the paste row. "1,5" shows that a
    // comma is read as a decimal point, and the empty field of the last line stores 0.
    EXPECT_EQ(d.columns[2], (std::vector<double>{30, 0, 6, 1.5, 0, 0}));
    EXPECT_EQ(d.columns[3], (std::vector<double>{0, 0, 7, 0, 0, -2}));
    // Only the first pasted line has a fourth field, so this column ends there and is not padded
    // to the length of the others.
    EXPECT_EQ(d.columns[4], (std::vector<double>{0, 0, 8}));
    EXPECT_EQ(d.columns[0], (std::vector<double>{10, 11, 12}));
}

TEST(PasteTableText, WhichLinesStartTheData) {
    struct Case {
        const char* text;
        std::vector<double> want; // column id 0
    };
    // A line starts the data when its first field is a number, and 0 and -0 count although
    // unreadable text also yields 0. A minus alone is not enough: "-abc" is skipped like "abc".
    // Once data has begun, the last line needs no line feed: "3\n4" gives both values.
    const Case cases[] = {
        {"-0.5\n", {-0.5}},
        {"0\n7\n", {0, 7}},
        {"-0\n", {0}},
        {"-abc\n2\n", {2}},
        {"abc\n2\n", {2}},
        {"name\nunit\n3\n4", {3, 4}},
        {" \t 5\n6\n", {6}},   // a first field that is
                               // empty after its blanks
        {"x\ny\nz\n", {0, 0}}, // no data line: from the line before the last one looked at
    };
    for (const Case& c : cases) {
        DocArrayStructure d;
        PasteTableText(d, c.text, {0, 1, 3, 1});
        ASSERT_FALSE(d.columns.empty()) << c.text;
        EXPECT_EQ(d.columns[0], c.want) << c.text;
    }
}

TEST(PasteTableText, DateAxisFromTheFirstField) {
    DocArrayStructure d;
    // The first data field decides the axis. As it is a date, it goes to d.dates and no column
    // with id 0 is made, so A and B get ids 1 and 2. The second line also has two blanks between
    // date and time, and a fraction of a second.
    const PasteOutcome o = PasteTableText(
        d, "Date\tA\tB\n2024/01/02 10:00:00\t1\t2\n2024/01/02  10:00:01.5\t3\t4\n", {0, 0, 3, 1});
    EXPECT_TRUE(o.dateAxis);
    EXPECT_EQ(d.xKind, 0);
    EXPECT_EQ(d.columnIds, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(d.columns, (std::vector<std::vector<double>>{{1, 3}, {2, 4}}));
    ASSERT_EQ(d.dates.size(), 2u);
    EXPECT_DOUBLE_EQ(d.dates[0], OleDateFromFields(2024, 1, 2, 10, 0, 0));
    EXPECT_DOUBLE_EQ(d.dates[1], OleDateFromFields(2024, 1, 2, 10, 0, 1.5));
}

TEST(PasteTableText, TrailingTabSkipsAndExtraFieldsAreIgnored) {
    DocArrayStructure d;
    // The first line has two fields and a closing tab, which makes two columns and no third.
    // Fields 5 and 6 of the next line have no column and are dropped.
    PasteTableText(d, "1\t2\t\n3\t4\t5\t6\n", {0, 0, 3, 1});
    EXPECT_EQ(d.columnIds, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(d.columns, (std::vector<std::vector<double>>{{1, 3}, {2, 4}}));
}

TEST(PasteTableText, HeaderRowCreatesColumnsButStoresNothing) {
    DocArrayStructure d;
    // Grid row 2 lies in the headings, one above data row 0, so the columns are made but there is
    // no row to store into.
    const PasteOutcome o = PasteTableText(d, "1\t2\n3\t4\n", {0, 0, 2, 1});
    EXPECT_EQ(o.columnsCreated, 2);
    EXPECT_EQ(o.linesStored, 0);
    EXPECT_EQ(d.columns, (std::vector<std::vector<double>>{{}, {}}));
}

TEST(PasteTableText, NothingWithoutALineFeed) {
    DocArrayStructure d;
    // At least one line feed is required, even when the text is a plain row of numbers; without it
    // not even columns are made.
    EXPECT_EQ(PasteTableText(d, "1\t2", {0, 0, 3, 1}).columnsCreated, 0);
    EXPECT_EQ(PasteTableText(d, "", {0, 0, 3, 1}).columnsCreated, 0);
    EXPECT_TRUE(d.columns.empty());
}

TEST(ParseDateText, TheFormsAndTheirFailures) {
    struct Case {
        const char* text;
        double want;
    };
    const double day = OleDateFromFields(2024, 1, 2, 0, 0, 0);
    const double ten = OleDateFromFields(2024, 1, 2, 10, 0, 0);
    // Two results stand for text that gives no date. Text that does not look like a date or time
    // at all gives 0, while one that starts like a date but has a bad part gives -1, such as
    // February 29 of 2023, hour 24 or a two-digit year. 0 is also the value of 1899/12/30, so it
    // cannot be told from that day. A time alone is a fraction of a day: 06:00 is 6/24 = 0.25.
    const Case cases[] = {
        {"2024/01/02 10:00:00", ten},
        {"2024/1/2  10:00:00", ten},
        {" 2024/01/02 10:00:00.250 ", OleDateFromFields(2024, 1, 2, 10, 0, 0.25)},
        {"02.01.2024 10:00:00", ten},
        {"2024-01-02 10:00", ten},
        {"2024/01/02", day},
        {"2.1.2024", day},
        {"1899/12/30", 0},
        {"1800/01/01", OleDateFromFields(1800, 1, 1, 0, 0, 0)},
        {"2024/02/29 23:59:59", OleDateFromFields(2024, 2, 29, 23, 59, 59)},
        {"06:00", 0.25},
        {"", 0},
        {"abc", 0},
        {"12", 0},
        {"-1", 0},
        {"2023/02/29", -1},
        {"2024/13/01", -1},
        {"2024/01/32", -1},
        {"24/01/02", -1},
        {"02.01.24", -1},
        {"2024/01/02 24:00", -1},
        {"2024/01/02 10:60", -1},
        {"2024/01/02 10:00:60", -1},
        {"2024/01/02 10", -1},
        {"2024/01/02x", -1},
        {"2024/01/02 10:00 x", -1},
        {"2024/01-02", -1},
        {"0000/01/01", -1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ParseDateText(c.text), c.want) << c.text;
}

TEST(FormulaLine, NormalizeAndCheck) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A minus right after an opening bracket gets a 0 before it, so that it has two operands. Up
    // to three blanks between them are dropped with it; with four the text stays as it is. A minus
    // at the very start, outside a bracket, is left alone.
    const Case normal[] = {{"(-A+B)", "(0-A+B)"},
                           {"( -<Y1>)", "(0-<Y1>)"},
                           {"(   -1)*(  -2)", "(0-1)*(0-2)"},
                           {"-<Y1>", "-<Y1>"},
                           {"(    -1)", "(    -1)"}};
    for (const Case& c : normal)
        EXPECT_EQ(NormalizeFormula(c.in), c.out) << c.in;
    EXPECT_FALSE(TableFormulaPostfix("((A)", StandardFunctionNames()));
    EXPECT_FALSE(TableFormulaPostfix("(<Y1>+1))(", StandardFunctionNames())); // pairs in number, then open
    // Only the first line is translated. "(-<Y1>)*2" becomes "(0-<Y1>)*2" first, which is where
    // the leading 0 of the postfix comes from.
    EXPECT_EQ(TableFormulaPostfix("(-<Y1>)*2\r\nsecond line", StandardFunctionNames()), "0 <Y1> - 2 * ");
    // An empty formula is accepted and gives an empty postfix, unlike the refused ones above,
    // which give no value.
    EXPECT_EQ(TableFormulaPostfix("", StandardFunctionNames()), "");
    // Only the first 200 characters count: a bracket beyond them is not seen.
    EXPECT_FALSE(TableFormulaPostfix("(" + std::string(199, '1') + ")", StandardFunctionNames()));
}

TEST(FormulaLine, AppliedToTheTargetColumn) {
    DocArrayStructure d;
    d.columnIds = {0, 1};
    d.columns = {{1, 2, 3}, {4, 5, 6}};
    CCalculation calc;
    const std::optional<ExpressionOutcome> o =
        ApplyTableFormula(d, calc, "(-<Y1>)+<X>", StandardFunctionNames(), 2);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->status, ExpressionStatus::Written);
    // Row by row: 0-4+1, 0-5+2 and 0-6+3 are all -3.
    EXPECT_EQ(d.columns.back(), (std::vector<double>{-3, -3, -3}));
    EXPECT_FALSE(ApplyTableFormula(d, calc, "((<Y1>)", StandardFunctionNames(), 2));
}

TEST(FormulaLine, StoredAsTheSelectedColumnsFormula) {
    DocArrayStructure d;
    // With no columns there is nothing to attach the formula to, so it is refused.
    EXPECT_FALSE(StoreColumnFormula(d, 1, "<Y1>*2"));
    d.columnIds = {0, 1, 5};
    d.columns.resize(3);
    d.columnFormulas = {""};
    // The column number is the id plus 1: 6 means id 5, found at index 2. The formula list is
    // shorter than the columns and grows with empty texts up to that index. Only the first line of
    // the formula is kept.
    EXPECT_TRUE(StoreColumnFormula(d, 6, "sin(<Y1>)\nrest"));
    EXPECT_EQ(d.columnFormulas, (std::vector<std::string>{"", "", "sin(<Y1>)"}));
    // Number 2 is id 1. The stored formula is cut to 100 characters.
    EXPECT_TRUE(StoreColumnFormula(d, 2, std::string(150, 'a')));
    EXPECT_EQ(d.columnFormulas[1], std::string(100, 'a'));
    // Number 4 would be id 3, which is not among 0, 1 and 5.
    EXPECT_FALSE(StoreColumnFormula(d, 4, "x"));
}

} // namespace
