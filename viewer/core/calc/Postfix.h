// Formula text to postfix text, as the table page's formula line hands it to
// the evaluation: column tokens "<...>", numbers, parentheses, the operators
// "+", "-", "*", "/" (and "^", which nothing evaluates) and one-argument
// functions whose names the function-name table lists. Every token written
// is followed by one blank; functions are converted with their argument and
// never stacked, operators group from the left. The only failure is the text
// "error", for a "(" left open.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The table page's function names: at most kMaxNames, matched exactly
// against the lower-cased name a formula writes before its "(".
struct FunctionNameTable {
    static constexpr std::size_t kMaxNames = 200;
    std::vector<std::string> names;
    bool Contains(std::string_view name) const;
};

// "ln", "lg", "exp", "sqr", "sqrt", "sin", "cos", "min", "max", as the table
// page fills its table.
const FunctionNameTable& StandardFunctionNames();

// The text "error" InfixToPostfix answers for an unclosed "(".
inline constexpr std::string_view kPostfixError = "error";

// Characters outside ASCII are ignored, except inside "<...>", which keeps
// them as they are.
std::string InfixToPostfix(std::string_view formula, const FunctionNameTable& functions);
