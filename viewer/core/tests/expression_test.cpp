// The reduction of postfix formulas into a document column, its helpers and
// the column menu's items.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calc/Calculation.h"
#include "calc/Expression.h"
#include "calc/Postfix.h"
#include "document/DocArrayStructure.h"

namespace {

// X 0..4, Y1 of four values, Y2 of five positive ones.
void fill(DocArrayStructure& d) {
    d.columnIds = {0, 1, 2};
    // Y1 is one value shorter than the others, so the length of a result shows which columns
    // decided it.
    d.columns = {{0, 1, 2, 3, 4}, {0.5, -1, 2, 0.25}, {1, 2, 4, 8, 16}};
    d.columnNames = {"x", "a", "b"};
    d.columnUnits = {"s", "V", "V"};
    d.columnFormulas = {"", "", ""};
}

// Widens values already rounded to float, so that expected results computed in float fit the
// double columns.
std::vector<double> floats(std::vector<float> v) {
    return {v.begin(), v.end()};
}

float f(double v) {
    return static_cast<float>(v);
}

TEST(EvaluateExpression, WritesANewColumn) {
    // Follows the calculator's own steps: operand rounded to float, sine taken in double, result
    // rounded to float.
    const auto s = [](double v) { return f(std::sin(static_cast<double>(f(v)))); };
    struct Case {
        const char* formula;
        std::vector<double> want;
    };
    // The shortest column used sets the number of rows: (<Y1>+<Y2>)*<X> has four, the last being
    // (0.25 + 8) * 3 = 24.75. A bare constant such as 3.5 fills the five rows of X.
    const Case cases[] = {
        {"<Y1>", {0.5, -1, 2, 0.25}},
        {"<#>", {1, 2, 3, 4, 5}},
        {"3.5", {3.5, 3.5, 3.5, 3.5, 3.5}},
        {"sin(<Y1>)+ln(<Y2>)", floats({s(0.5) + std::log(1.0f), s(-1) + std::log(2.0f), s(2) + std::log(4.0f),
                                       s(0.25) + std::log(8.0f)})},
        {"(<Y1>+<Y2>)*<X>", {0, 1, 12, 24.75}},
        {"<X>*2-<Y2>/4", {-0.25, 1.5, 3, 4, 4}},
        {"max(<Y1>)", {2, 2, 2, 2}},
        {"sqrt(<Y2>)*sqr(<Y2>)", {1, f(std::sqrt(2.0f) * 4), 32, f(std::sqrt(8.0f) * 64), 1024}},
        // The constants' length is the X column's, cut to the arrays'.
        {"sin(<Y1>)*(2+3)", floats({s(0.5) * 5, s(-1) * 5, s(2) * 5, s(0.25) * 5})},
    };
    for (const Case& c : cases) {
        DocArrayStructure d;
        fill(d);
        const std::string postfix = InfixToPostfix(c.formula, StandardFunctionNames());
        // No column has id 7, so one is appended at index 3. Its name and unit are added as empty
        // strings and the formulas grow too, which keeps the parallel lists the same length.
        const ExpressionOutcome o = EvaluateExpression(d, postfix, 7);
        ASSERT_EQ(o.status, ExpressionStatus::Written) << c.formula << " -> " << postfix;
        EXPECT_TRUE(o.createdColumn);
        EXPECT_TRUE(o.statusText.empty());
        ASSERT_EQ(d.columns.size(), 4u);
        EXPECT_EQ(o.column, 3);
        EXPECT_EQ(d.columnIds.back(), 7);
        EXPECT_EQ(d.columnNames.back(), "");
        EXPECT_EQ(d.columnUnits.back(), "");
        EXPECT_EQ(d.columnFormulas.size(), 4u);
        EXPECT_EQ(d.dataReady, 1);
        ASSERT_EQ(d.columns.back().size(), c.want.size()) << c.formula;
        for (std::size_t r = 0; r < c.want.size(); ++r)
            EXPECT_FLOAT_EQ(f(d.columns.back()[r]), f(c.want[r])) << c.formula << " row " << r;
    }
}

// The result has Y1's four rows, so the fifth row of the target keeps its old 16. Nothing is cut
// off or cleared.
TEST(EvaluateExpression, ExistingTargetKeepsItsRowsBeyondTheResult) {
    DocArrayStructure d;
    fill(d);
    const ExpressionOutcome o = EvaluateExpression(d, "<Y1> 2 * ", 2);
    ASSERT_EQ(o.status, ExpressionStatus::Written);
    EXPECT_FALSE(o.createdColumn);
    EXPECT_EQ(d.columns[2], (std::vector<double>{1, -2, 4, 0.5, 16}));
    // A shorter target grows with zeros.
    d.columns[1] = {9};
    ASSERT_EQ(EvaluateExpression(d, "<X> 1 + ", 1).status, ExpressionStatus::Written);
    EXPECT_EQ(d.columns[1], (std::vector<double>{1, 2, 3, 4, 5}));
}

TEST(EvaluateExpression, SevenIntermediatesFitTenAndAnEleventhIsRefused) {
    // Builds sin(<Y2>)+(sin(<Y2>)+(...)) with n sines. Bracketing to the right puts all the sines
    // before the first "+" in the postfix text, so n intermediate results have to be held at once.
    const auto nested = [](int n) {
        std::string f = "sin(<Y2>)";
        for (int i = 1; i < n; ++i)
            f = "sin(<Y2>)+(" + f + ")";
        return InfixToPostfix(f, StandardFunctionNames());
    };
    DocArrayStructure d;
    fill(d);
    const ExpressionOutcome seven = EvaluateExpression(d, nested(7), 1);
    ASSERT_EQ(seven.status, ExpressionStatus::Written);
    for (std::size_t r = 0; r < 5; ++r) {
        const float s = f(std::sin(static_cast<double>(f(d.columns[2][r]))));
        float acc = s;
        // Adds in float from the innermost bracket outwards, the order the formula uses. Float
        // sums depend on their order, and the comparison below is exact.
        for (int i = 1; i < 7; ++i)
            acc = s + acc;
        EXPECT_EQ(d.columns[1][r], static_cast<double>(acc)) << r;
    }
    // Taken before the refused formula, which has the same target, id 1. The run with ten sines in
    // between writes to id 5 and leaves this column alone.
    const std::vector<double> before = d.columns[1];
    const ExpressionOutcome ten = EvaluateExpression(d, nested(10), 5);
    EXPECT_EQ(ten.status, ExpressionStatus::Written);
    const ExpressionOutcome eleven = EvaluateExpression(d, nested(11), 1);
    EXPECT_EQ(eleven.status, ExpressionStatus::TooManyIntermediates);
    EXPECT_FALSE(eleven.statusText.empty());
    EXPECT_EQ(d.columns[1], before);
}

TEST(EvaluateExpression, NoSingleResultLeavesTheColumn) {
    // The formulas fail for different reasons: "^" is converted to postfix but not computed, "1,5"
    // is no constant here because of its comma, and <Y9> and <Z> name no column. They share one
    // status and message, and the target stays as it was.
    const char* cases[] = {"2^3",       "<Y1>^2",       "1,5",     "1,5*<X>", "sin(<Y9>)+<Y1>",
                           "<Y1>+<Y9>", "<Y1><Y2>+<X>", "<Z>+<Y1>"};
    for (const char* formula : cases) {
        DocArrayStructure d;
        fill(d);
        const std::string postfix = InfixToPostfix(formula, StandardFunctionNames());
        const ExpressionOutcome o = EvaluateExpression(d, postfix, 2);
        EXPECT_EQ(o.status, ExpressionStatus::NoSingleResult) << formula << " -> " << postfix;
        EXPECT_EQ(o.statusText, u"Неизвестная ошибка") << formula;
        EXPECT_EQ(d.columns[2], (std::vector<double>{1, 2, 4, 8, 16})) << formula;
        EXPECT_EQ(d.columns.size(), 3u);
    }
}

TEST(EvaluateExpression, NothingReferencedWritesNothing) {
    // With no existing column and no constant the length is 0, and evaluation ends before a column
    // for id 9 is created. Unlike NoSingleResult, this status comes without a message.
    for (const char* postfix : {"<Y9> ", "", "<Stack0> "}) {
        DocArrayStructure d;
        fill(d);
        const ExpressionOutcome o = EvaluateExpression(d, postfix, 9);
        EXPECT_EQ(o.status, ExpressionStatus::NoRows) << postfix;
        EXPECT_TRUE(o.statusText.empty());
        EXPECT_EQ(d.columns.size(), 3u);
    }
}

// Id 1 has no column behind it. CCalculation::Evaluate throws for such a document; here the
// failure has to come back as a status, with the existing column unchanged.
TEST(EvaluateExpression, InconsistentDocumentIsRefused) {
    DocArrayStructure d;
    d.columnIds = {0, 1};
    d.columns = {{1, 2}};
    const ExpressionOutcome o = EvaluateExpression(d, "<X> <Y1> + ", 0);
    EXPECT_NE(o.status, ExpressionStatus::Written);
    EXPECT_EQ(d.columns, (std::vector<std::vector<double>>{{1, 2}}));
}

TEST(ExpressionResultLength, ColumnsConstantsAndRowNumbers) {
    DocArrayStructure d;
    fill(d);
    struct Case {
        const char* text;
        int flag;
        int want;
    };
    // The shortest existing column named sets the length. Constants and <#> take X's five rows
    // when they stand alone, but give way to a shorter column: "<Y1> <#> +" is 4. A missing column
    // does not count, so "<#> <Y9> *" is still 5 and "<Y9> " alone is 0.
    const Case cases[] = {
        {"<Y1> <Y2> + ", 0, 4}, {"<y2> ", 0, 5},      {"<Y2> ", 1, 5},      {"3.5 ", 0, 5},   {"0 ", 0, 5},
        {"0.0 <Y1> *", 0, 4},   {"<#> ", 0, 5},       {"<Y9> ", 0, 0},      {"<Y12> ", 0, 0}, {"", 0, 0},
        {"<x> ", 0, 5},         {"<#> <Y9> *", 0, 5}, {"<Y1> <#> +", 0, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpressionResultLength(d, c.text, c.flag), c.want) << c.text;
    // A second column with id 1 now holds two values, and the length falls from 4 to 2, in line
    // with FindColumnIndex taking the later of two.
    d.columnIds.push_back(1);
    d.columns.push_back({1, 2});
    EXPECT_EQ(ExpressionResultLength(d, "<Y1> ", 0), 2);
}

TEST(IsNonNumericText, DigitsPointsAndMinus) {
    struct Case {
        const char* text;
        bool want;
    };
    // Blanks and tabs are ignored at the ends but not between digits. The test looks at
    // characters, not at form: "1-2" passes as numeric, while an exponent or a comma does not.
    // Empty text counts as non-numeric.
    const Case cases[] = {{"12", false}, {" -1.5 \t", false}, {"1-2", false}, {"", true},    {"  ", true},
                          {"1,5", true}, {"1e3", true},       {"1 2", true},  {"<Y1>", true}};
    for (const Case& c : cases)
        EXPECT_EQ(IsNonNumericText(c.text), c.want) << c.text;
}

TEST(ColumnMenuItems, RowNumbersThenIdsAscending) {
    DocArrayStructure d;
    d.columnIds = {3, 0, 12, 1};
    d.columns.resize(4);
    const std::vector<ColumnMenuItem> items = ColumnMenuItems(d);
    ASSERT_EQ(items.size(), 5u);
    // Menu ids run on from 1000 by place in the sorted list, not by column id: <Y3> is 1002 and
    // <Y12> is 1003. The order is numeric, since sorting by text would put 12 before 3.
    const std::pair<int, const char*> want[] = {
        {999, "<#>"}, {1000, "<X>"}, {1001, "<Y1>"}, {1002, "<Y3>"}, {1003, "<Y12>"}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, want[i].first);
        EXPECT_EQ(items[i].text, want[i].second);
    }
}

} // namespace
