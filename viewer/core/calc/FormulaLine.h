// The table page's formula line: the check and normalisation of the typed
// formula, its conversion to postfix text and evaluation into the target
// column, and the storing of the text as the selected column's formula.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calc/Expression.h"

struct DocArrayStructure;
struct FunctionNameTable;
class CCalculation;

inline constexpr std::size_t kFormulaLineCharacters = 200;
inline constexpr std::size_t kStoredFormulaCharacters = 100;

// "(-", "( -", "(  -" and "(   -" become "(0-", so a minus that opens a
// bracket subtracts from zero.
std::string NormalizeFormula(std::string text);

// The postfix text of the formula line's text (its first line, at most 200
// characters), or nothing when its "(" and ")" do not pair up in number or
// the conversion answers "error".
std::optional<std::string> TableFormulaPostfix(std::string_view line, const FunctionNameTable& functions);

// The formula line applied: nothing (and no message) for a formula that
// TableFormulaPostfix refuses, otherwise the evaluation's outcome.
std::optional<ExpressionOutcome> ApplyTableFormula(DocArrayStructure& d, CCalculation& calculation,
                                                   std::string_view line, const FunctionNameTable& functions,
                                                   int32_t targetColumnId);

// The formula line's text (first line, at most 100 characters) kept as the
// formula of the column whose id + 1 is the selected grid column; false when
// the document has no column ids or no column has that id.
bool StoreColumnFormula(DocArrayStructure& d, int selectedGridColumn, std::string_view line);
