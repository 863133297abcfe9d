// The formula line's tokens and their colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/Postfix.h"
#include "table/FormulaColouring.h"

namespace {

constexpr TokenColour kBlue{0, 0, 255}, kRed{255, 40, 40}, kGreen{0, 150, 50}, kOperator{0, 200, 150},
    kNumber{100, 0, 180}, kOrange{255, 100, 0};

// Holds its own copy of the text, so a piece stays valid after the coloured string is gone.
struct Piece {
    std::u16string text;
    TokenColour colour;
};

// Runs the colouring with the standard operand and function names and turns runs into text and
// colour pairs. Starting from next = 0 it also demands that the first run begins at the first
// character and that each later one begins where its predecessor ended.
std::vector<Piece> runsOf(std::u16string_view text) {
    std::vector<Piece> out;
    std::size_t next = 0;
    for (const auto& r : ColourFormula(text, FormulaOperandNames(), StandardFunctionNames())) {
        EXPECT_EQ(r.start, next) << "runs leave no gap";
        EXPECT_EQ(r.colour, ColourOf(r.kind));
        out.push_back({std::u16string(text.substr(r.start, r.length)), r.colour});
        next = r.start + r.length;
    }
    return out;
}

} // namespace

TEST(FormulaColouring, SingleTokens) {
    struct Case {
        std::u16string text;
        TokenColour colour;
    };
    // The operand table stops at Y199, so <Y199> is blue and <Y200> red. Operands and functions
    // match in either case, but as whole words: "sinus" is one red run, not a green "sin" with a
    // tail. An unclosed "<Y1" is likewise one red run.
    const Case cases[] = {
        {u"<y5>", kBlue},      {u"<X>", kBlue},   {u"<#>", kBlue},   {u"<Y199>", kBlue}, {u"<Y200>", kRed},
        {u"<Stack1>", kRed},   {u"<Y1", kRed},    {u"<>", kRed},     {u"SIN", kGreen},   {u"sin", kGreen},
        {u"Sqrt", kGreen},     {u"sinus", kRed},  {u"Y1", kRed},     {u"+", kOperator},  {u"-", kOperator},
        {u"*", kOperator},     {u"/", kOperator}, {u"1.5", kNumber}, {u"..", kNumber},   {u"(", kOrange},
        {u")", kOrange},       {u",", kOrange},   {u" ", kOrange},   {u"^", kRed},       {u"ж", kRed},
        {u"\U0001F600", kRed},
    };
    for (const auto& c : cases) {
        const auto runs = runsOf(c.text);
        // Must stop the test on a mismatch, since runs[0] is read next. The narrowing to
        // std::string serves the failure message and garbles non-Latin characters.
        ASSERT_EQ(runs.size(), 1u) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(runs[0].text, c.text);
        EXPECT_EQ(runs[0].colour, c.colour);
    }
    EXPECT_TRUE(runsOf(u"").empty());
}

TEST(FormulaColouring, AFormulaLeftToRight) {
    const auto runs = runsOf(u"Sin(<Y1>)+2.5*<y200> ^x2");
    // <y200> is red for its number, not for its lower-case letter; the space gets the same orange
    // as the brackets.
    const std::vector<Piece> expected = {
        {u"Sin", kGreen},  {u"(", kOrange},   {u"<Y1>", kBlue},  {u")", kOrange},
        {u"+", kOperator}, {u"2.5", kNumber}, {u"*", kOperator}, {u"<y200>", kRed},
        {u" ", kOrange},   {u"^", kRed},      {u"x2", kRed},
    };
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].text, expected[i].text) << i;
        EXPECT_EQ(runs[i].colour, expected[i].colour) << i;
    }
    // A name runs on through digits; a number stops at a letter.
    const auto mixed = runsOf(u"12ln3");
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].text, u"12");
    EXPECT_EQ(mixed[1].text, u"ln3");
    EXPECT_EQ(mixed[1].colour, kRed);
}

TEST(FormulaColouring, OperandTableAndTheLengthLimit) {
    const auto& names = FormulaOperandNames();
    // X, then Y1 to Y199, then #: 1 + 199 + 1 = 201, so index n holds Yn for 1 to 199.
    ASSERT_EQ(names.size(), 201u);
    EXPECT_EQ(names.front(), "X");
    EXPECT_EQ(names[199], "Y199");
    EXPECT_EQ(names.back(), "#");

    // 1500 digits form one number token, so the single run shows the cut at the limit and not a
    // split into several runs.
    const std::u16string longText(1500, u'1');
    const auto runs = ColourFormula(longText, names, StandardFunctionNames());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].length, kColouredCharacters);
}
