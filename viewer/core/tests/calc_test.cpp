// The calculator: postfix conversion, single operations over columns, the
// statistics and the two interpolations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "calc/Calculation.h"
#include "calc/Postfix.h"
#include "document/DocArrayStructure.h"
#include "report/Report.h"

namespace {

// Output elements each end in a space, so a non-empty result carries a trailing one. An opening
// bracket left over at the end of "(<Y1>+2" turns the whole result into "error", while a surplus
// closing bracket, as in "<Y1>+2)", is passed over.
TEST(InfixToPostfix, ConvertsTheFormulaForms) {
    struct Case {
        const char* formula;
        const char* postfix;
    };
    // Operators of equal rank group from the left, "^" included: "2^3^2" becomes "2 3 ^ 2 ^ ",
    // which is (2^3)^2 = 64 and not 2^9 = 512. Function names are matched without regard to case
    // and written in lower case, so "Ln" and "SQRT" come out as ln and sqrt. A function follows
    // its whole argument: "lg(exp(<#>))" gives exp before lg.
    const Case cases[] = {
        {"Sin(<Y1>)+2*<Y2>", "<Y1> sin 2 <Y2> * + "},
        {"<Y1>-<Y2>-<Y3>", "<Y1> <Y2> - <Y3> - "},
        {"2^3^2", "2 3 ^ 2 ^ "},
        {"sin((<Y1>+1)*2)", "<Y1> 1 + 2 * sin "},
        {"sin (<Y1>)", "<Y1> "},
        {"Y1+<Y2>", ""},
        {"(<Y1>+<Y2>)*Ln(<Y3>)", "<Y1> <Y2> + <Y3> ln * "},
        {"(<Y1>+2", "error"},
        {"<Y1>+2)", "<Y1> 2 + "},
        {"", ""},
        {"1.2.3+,5", "1.2.3 5 + "},
        {"1,5*<x>", "1,5 <x> * "},
        {"SQRT(<Y1>)/sqr(<Y2>)", "<Y1> sqrt <Y2> sqr / "},
        {"max(<Y1>)-min(<Y1>)", "<Y1> max <Y1> min - "},
        {"lg(exp(<#>))", "<#> exp lg "},
        {"<Y1>\r\n", "<Y1> \r \n "},
        {"<Канал>+1", "<Канал> 1 + "},
        {"<Y1>+ж1", "<Y1> 1 + "},
        {"<Y1", "<Y> "},
        {"sin(()", "sin "},
        {"sin((", "error"},
        {"foo(1)", "1 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InfixToPostfix(c.formula, StandardFunctionNames()), c.postfix) << c.formula;
}

// Brackets and operators share the one stack. Eighteen brackets and a "+" make exactly nineteen
// entries, so that formula converts in full.
TEST(InfixToPostfix, OperatorStackHoldsNineteen) {
    // Twenty brackets: the twentieth "(" is dropped, and so is the "+" that
    // would make a twentieth entry, so the surplus ")" empties nothing.
    const std::string open(20, '('), close(20, ')');
    EXPECT_EQ(InfixToPostfix(open + "1+2" + close, StandardFunctionNames()), "1 2 ");
    // Nineteen leave room for the operator.
    EXPECT_EQ(InfixToPostfix(std::string(18, '(') + "1+2" + std::string(18, ')'), StandardFunctionNames()),
              "1 2 + ");
}

// The table passed in decides what counts as a function. With cos absent from it the name
// disappears, but its bracket still groups, so <Y2> stays as a plain operand and the "+" is
// written after it.
TEST(InfixToPostfix, NamesOnlyFromTheTable) {
    FunctionNameTable only{{"sin"}};
    EXPECT_EQ(InfixToPostfix("sin(<Y1>)+cos(<Y2>)", only), "<Y1> sin <Y2> + ");
}

// A document of columns with ids.
struct Doc {
    // Ids and columns are paired by position: ids[i] names cols[i]. Both are in place before the
    // calculator is handed the document. The constructor does not compare their sizes, which lets
    // a test build a document whose ids outnumber its columns.
    Doc(std::vector<int32_t> ids, std::vector<std::vector<double>> cols) {
        d.columnIds = std::move(ids);
        d.columns = std::move(cols);
        calc.SetDocumentData(&d);
    }
    // Declared before calc, so it is built first and destroyed last; the address given to
    // SetDocumentData outlives the calculator.
    DocArrayStructure d;
    CCalculation calc;
    // Owns the memory behind the raw pointers that buffers() hands out. The round brackets ask for
    // kScratchBufferCount empty vectors.
    std::vector<std::vector<float>> store = std::vector<std::vector<float>>(kScratchBufferCount);
    // Refills all scratch buffers with -7 and returns pointers into store. The -7 marks a slot
    // nobody wrote, which is how the tests tell an untouched buffer from a computed one. A second
    // call wipes earlier results and may move the memory, so pointers from the call before must
    // not be used afterwards.
    ScratchBuffers buffers(int count) {
        ScratchBuffers b{};
        for (int i = 0; i < kScratchBufferCount; ++i) {
            store[i].assign(static_cast<std::size_t>(count), -7.0f);
            b[i] = store[i].data();
        }
        return b;
    }
};

TEST(Evaluate, SingleOperations) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* result;
        const char* a;
        // kOneOperandOnly stands here when there is no second operand. The operation has to agree
        // with it: "+" with one operand and "ln" with two are both refused.
        const char* b;
        const char* op;
        // The expected return value. It is separate from want because a successful call may fill
        // another buffer, as the <Stack5> row does while Stack0 keeps its -7.
        bool wrote;
        std::vector<float> want; // of Stack0 (count 4)
    };
    // The columns used are X = 100, 10, 1, 0; Y1 = 1, -1, 0, 1; Y2 = 0, 0, 0, 2; Y3 = 3, 4; Y4 =
    // 5, 1, 2, 3. Division follows IEEE rules: 1/0, -1/0, 0/0 and 1/2 give inf, -inf, NaN and 0.5.
    // <#> is the row number counted from 1, so <#>*<y1> is 1, -2, 0, 4. min and max spread one
    // value over the whole buffer; for Y3 the minimum is 0 because the count of 4 pads it to 3, 4,
    // 0, 0.
    const Case cases[] = {
        {"<Stack0>", "3.5", kOneOperandOnly, "", true, {3.5f, 3.5f, 3.5f, 3.5f}},
        {" <Stack0> ", " 1,5 ", kOneOperandOnly, "", false, {-7, -7, -7, -7}},
        {"<Stack0>", "-1", kOneOperandOnly, "", false, {-7, -7, -7, -7}},
        {"<Stack0>", "<Y1>", "<Y2>", "/", true, {inf, -inf, NAN, 0.5f}},
        {"<Stack0>", "<Y1>", "<Y2>", "+", true, {1, -1, 0, 3}},
        {"<Stack0>", "<Y1>", "<Y2>", "-", true, {1, -1, 0, -1}},
        {"<Stack0>", "<#>", "<y1>", "*", true, {1, -2, 0, 4}},
        {"<Stack0>", "<Y1>", kOneOperandOnly, "sqr", true, {1, 1, 0, 1}},
        {"<Stack0>", "<Y3>", kOneOperandOnly, "min", true, {0, 0, 0, 0}}, // zeros after its end
        {"<Stack0>", "<Y3>", kOneOperandOnly, "max", true, {4, 4, 4, 4}},
        {"<Stack0>", "<Y4>", kOneOperandOnly, "max", true, {5, 5, 5, 5}},
        {"<Stack0>", "<X>", kOneOperandOnly, "lg", true, {2, 1, 0, -inf}},
        {"<Stack0>", "<Y9>", kOneOperandOnly, "sin", false, {-7, -7, -7, -7}},
        {"<Stack0>", "<Y1>", kOneOperandOnly, "+", false, {-7, -7, -7, -7}},
        {"<Stack0>", "<Y1>", "<Y2>", "ln", false, {-7, -7, -7, -7}},
        {"<Stack0>", "<Y1>", "<Y2>", "Ln", false, {-7, -7, -7, -7}},
        {"<Stack5>", "<Y1>", "<Y2>", "+", true, {-7, -7, -7, -7}}, // written into 5, not 0
        {"<Stack10>", "<Y1>", "<Y2>", "+", false, {-7, -7, -7, -7}},
        {"<Y1>", "<Y1>", "<Y2>", "+", false, {-7, -7, -7, -7}},
    };
    for (const Case& c : cases) {
        // A new document and new buffers for each row, so a refused operation cannot pass on what
        // an earlier row had written.
        Doc doc({0, 1, 2, 3, 4}, {{100, 10, 1, 0}, {1, -1, 0, 1}, {0, 0, 0, 2}, {3, 4}, {5, 1, 2, 3}});
        const bool wrote = doc.calc.Evaluate(c.result, c.a, c.b, c.op, 4, doc.buffers(4));
        EXPECT_EQ(wrote, c.wrote) << c.a << " " << c.op << " " << c.b;
        for (std::size_t j = 0; j < 4; ++j) {
            const float got = doc.store[0][j];
            // NaN compares unequal even to itself, so it needs its own check.
            if (std::isnan(c.want[j]))
                EXPECT_TRUE(std::isnan(got)) << c.a << c.op << j;
            else
                EXPECT_FLOAT_EQ(got, c.want[j]) << c.a << " " << c.op << " " << c.b << " [" << j << "]";
        }
    }
}

TEST(Evaluate, SinAndCosInDoubleAndScratchOperands) {
    Doc doc({1}, {{0.5, 1e7, -2.0}});
    // One set of buffers serves all the calls below: the addition reads what the sin and cos calls
    // left in 3 and 7, and another buffers() call would overwrite that with -7.
    ScratchBuffers b = doc.buffers(3);
    ASSERT_TRUE(doc.calc.Evaluate("<Stack3>", "<Y1>", kOneOperandOnly, "sin", 3, b));
    // Compared exactly, since the point is the precision: the float operand is widened, the sine
    // taken in double and the result rounded once. A sine taken in float could differ in the last
    // bits.
    EXPECT_EQ(doc.store[3][1], static_cast<float>(std::sin(static_cast<double>(1e7f))));
    ASSERT_TRUE(doc.calc.Evaluate("<Stack7>", "<Y1>", kOneOperandOnly, "cos", 3, b));
    EXPECT_EQ(doc.store[7][2], static_cast<float>(std::cos(-2.0)));
    // The result may be an operand's own buffer.
    ASSERT_TRUE(doc.calc.Evaluate("<Stack3>", "<Stack3>", "<Stack7>", "+", 3, b));
    EXPECT_EQ(doc.store[3][0], static_cast<float>(std::sin(0.5)) + static_cast<float>(std::cos(0.5)));
    // A count not above 0 computes nothing.
    EXPECT_FALSE(doc.calc.Evaluate("<Stack3>", "<Y1>", kOneOperandOnly, "sqr", 0, b));
}

// Id 3 belongs to columns 0 and 2 and the search answers 2; an unknown id gives -1. Evaluate
// follows the same choice: <Y3> squared is 81, 64 from {9, 8}, not 1, 1 from the first column.
TEST(Evaluate, FindColumnIndexTakesTheLaterOfTwo) {
    Doc doc({3, 1, 3}, {{1, 1}, {2, 2}, {9, 8}});
    EXPECT_EQ(doc.calc.FindColumnIndex(3), 2);
    EXPECT_EQ(doc.calc.FindColumnIndex(1), 1);
    EXPECT_EQ(doc.calc.FindColumnIndex(4), -1);
    ASSERT_TRUE(doc.calc.Evaluate("<Stack0>", "<Y3>", kOneOperandOnly, "sqr", 2, doc.buffers(2)));
    EXPECT_EQ(doc.store[0], (std::vector<float>{81, 64}));
}

TEST(Evaluate, InconsistentDocumentRaisesRangeError) {
    // Two ids but one column: id 1 is found at index 1, where no column exists.
    Doc doc({0, 1}, {{1, 2}});
    EXPECT_THROW(doc.calc.Evaluate("<Stack0>", "<Y1>", kOneOperandOnly, "sqr", 2, doc.buffers(2)),
                 std::out_of_range);
}

TEST(Statistics, EdgeCasesAndMainFrequency) {
    CCalculation c;
    // With a single value the deviation's divisor, count - 1, would be 0; the answer is 0 instead.
    const float one[] = {4.0f};
    EXPECT_EQ(c.StdDevValue(one, 1), 0.0f);
    EXPECT_EQ(c.MainFrequency(one, 100.0f, 1), 0.0f);
    EXPECT_EQ(c.MinValue(one, 0), 0.0f);
    EXPECT_EQ(c.MaxValue(one, -1), 0.0f);
    EXPECT_EQ(c.AverageValue(one, 0), 0.0f);
    EXPECT_EQ(c.AvarageSqrValue(one, 1), 4.0f);
    for (int count : {1, 5}) { // no values at all: no answer, never a read
        EXPECT_EQ(c.AvarageSqrValue(nullptr, count), 0.0f);
        EXPECT_EQ(c.MinValue(nullptr, count), 0.0f);
        EXPECT_EQ(c.StdDevValue(nullptr, count), 0.0f);
        EXPECT_EQ(c.MainFrequency(nullptr, 10.0f, count), 0.0f);
    }
    const float alternating[] = {1, -1, 1, -1};
    // The mean is 0 and the values cross it three times. Two crossings make a period, so the
    // result is 3 * 100 / (2 * 4) = 37.5.
    EXPECT_EQ(c.MainFrequency(alternating, 100.0f, 4), 37.5f);
    const float withNan[] = {1, NAN, -1, 1};
    // 1 -> NaN and NaN -> -1 never count; mean is NaN, so nothing counts.
    EXPECT_EQ(c.MainFrequency(withNan, 100.0f, 4), 0.0f);
    const float values[] = {3, -4, 12};
    EXPECT_EQ(c.MinValue(values, 3), -4.0f);
    EXPECT_EQ(c.MaxValue(values, 3), 12.0f);
    EXPECT_FLOAT_EQ(c.AverageValue(values, 3), 11.0f / 3);
    EXPECT_FLOAT_EQ(c.AvarageSqrValue(values, 3), static_cast<float>(std::sqrt(169.0 / 3)));
    // The squared deviations are divided by count - 1, here 2, whereas the root mean square above
    // divides 9 + 16 + 144 = 169 by the full count of 3.
    EXPECT_FLOAT_EQ(
        c.StdDevValue(values, 3),
        static_cast<float>(std::sqrt(
            (std::pow(3 - 11.0 / 3, 2) + std::pow(-4 - 11.0 / 3, 2) + std::pow(12 - 11.0 / 3, 2)) / 2)));
}

TEST(Statistics, RootMeanSquareReportsCountsNotAboveZero) {
    std::vector<std::string> lines;
    const ReportSink old = SetReportSink([&](std::string_view l) { lines.emplace_back(l); });
    CCalculation c;
    const float v[] = {1};
    EXPECT_EQ(c.AvarageSqrValue(v, 0), 0.0f);
    EXPECT_EQ(c.AvarageSqrValue(v, -3), 0.0f);
    // Restored before the ASSERT below, which can leave the test early. The sink refers to the
    // local lines and must not stay installed after they are gone.
    SetReportSink(old);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Затребовано нулевое кол-во элементов. Приложение = Lorvane.exe, файл = Calculation, "
                        "функция = CCalculation::AvarageSqrValue. Point 4004\n\n");
    // rfind with position 0 can match only at the start, so this checks the beginning of the text
    // and leaves the rest open.
    EXPECT_EQ(lines[1].rfind("Затребовано отрицательное кол-во элементов = -3. Приложение = Lorvane.exe", 0),
              0u);
}

TEST(Interpolation, LinearAndItsFloatForm) {
    const double xs[] = {0, 1, 2};
    const float ys[] = {0, 10, 20};
    struct Case {
        std::vector<double> targets;
        std::vector<float> want;
        int hi;
    };
    // Y is 10 times X inside the range; a target below it, above it or NaN gives 0. The search
    // does not go back for a smaller target: once 2 has been reached the bracket's lower end is X
    // = 2, so the 1.5 that follows gets 20 instead of 15.
    const Case cases[] = {
        {{0.5, 2, 3}, {5, 20, 0}, 2}, {{-1, 0, NAN, 1.25}, {0, 0, 0, 12.5f}, 2},
        {{1.5, 0.5}, {15, 10}, 1}, // the second is below the bracket and gets its lower Y
        {{2, 1.5}, {20, 20}, 2},      {{0}, {0}, 1},
    };
    for (const Case& c : cases) {
        // Filled with -1, which no row expects, so a slot left unwritten shows up as a difference.
        std::vector<float> out(c.targets.size(), -1);
        EXPECT_EQ(InterpolateLinear(xs, ys, 3, c.targets.data(), out.data(), static_cast<int>(out.size())),
                  c.hi);
        EXPECT_EQ(out, c.want);
        std::vector<float> tf(c.targets.begin(), c.targets.end()), outF(c.targets.size(), -1);
        const float xf[] = {0, 1, 2};
        InterpolateLinearF(xf, ys, 3, tf.data(), outF.data(), static_cast<int>(outF.size()));
        EXPECT_EQ(outF, c.want);
    }
    // The float form takes a target within 5e-5 of the last X as the last X.
    const float xf[] = {0, 1000, 2000};
    // The tolerance is relative: 1999.9 is 0.1 short of 2000, a share of just under 5e-5, and gets
    // the last Y. 1999 is ten times further off and is interpolated: 10 + 10 * 0.999 = 19.99.
    const float near[] = {1999.0f, 1999.9f};
    float out[2];
    InterpolateLinearF(xf, ys, 3, near, out, 2);
    EXPECT_FLOAT_EQ(out[0], 19.99f);
    EXPECT_EQ(out[1], 20.0f);
    // The double form has no such tolerance, so the same target keeps its interpolated 19.999.
    double xd[] = {0, 1000, 2000};
    const double nearD[] = {1999.9};
    InterpolateLinear(xd, ys, 3, nearD, out, 1);
    EXPECT_FLOAT_EQ(out[0], 19.999f);
}

TEST(CaptureEx, KeepsOneBuffer) {
    CaptureEx c;
    EXPECT_EQ(c.Buffer(), nullptr);
    c.Keep(std::make_unique<uint8_t[]>(8), 8);
    EXPECT_NE(c.Buffer(), nullptr);
    EXPECT_EQ(c.Size(), 8u);
    // A null buffer makes the size 0 whatever size is passed with it, and the 8 bytes kept before
    // are no longer reported.
    c.Keep(nullptr, 4);
    EXPECT_EQ(c.Size(), 0u);
}

} // namespace
