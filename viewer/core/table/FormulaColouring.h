// The formula line's colouring: the text cut into tokens, each with the
// colour the formula line gives it. Positions and lengths count UTF-16
// units, as the formula line's edit control counts characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FunctionNameTable;

struct TokenColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const TokenColour&) const = default;
};

enum class FormulaToken {
    kSeparator,      // "(", ")", "," or a blank
    kOperand,        // "<name>" of a known operand
    kUnknownOperand, // "<name>" of another name, or without ">"
    kNumber,         // digits and "."
    kFunction,       // a known function name
    kUnknownName,    // a name not among the functions
    kOperator,       // "+", "-", "*", "/"
    kOther,          // any other character
};

// The colour of each kind of token.
TokenColour ColourOf(FormulaToken kind);

struct ColouredRun {
    std::size_t start = 0;
    std::size_t length = 0;
    FormulaToken kind = FormulaToken::kOther;
    TokenColour colour;
};

// The names allowed between "<" and ">": "X", "Y1" .. "Y199" and "#" (201).
const std::vector<std::string>& FormulaOperandNames();

// The formula line holds at most this many characters; the rest is not coloured.
inline constexpr std::size_t kColouredCharacters = 1000;

// The runs of text, left to right, covering it whole (up to
// kColouredCharacters); operand names compare without regard to letter
// case, function names lower-cased.
std::vector<ColouredRun> ColourFormula(std::u16string_view text, const std::vector<std::string>& operandNames,
                                       const FunctionNameTable& functions);
