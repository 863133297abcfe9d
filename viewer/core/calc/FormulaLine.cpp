/*
 * Takes the formula typed on the table page to an evaluated column, or keeps it as a column's
 * formula. TableFormulaPostfix cuts, checks, normalises and converts the text; ApplyTableFormula
 * passes the result to EvaluateExpression, which needs the calculator to hold the document
 * already. StoreColumnFormula is independent of both and keeps the typed text without checking or
 * converting it.
 */
#include "calc/FormulaLine.h"

#include <algorithm>

#include "calc/Calculation.h"
#include "calc/Postfix.h"
#include "document/DocArrayStructure.h"

namespace {

// The first line of an edit control's text, at most `characters` of it
// (a UTF-8 sequence counts as one character).
std::string lineZero(std::string_view text, std::size_t characters) {
    text = text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
    std::size_t i = 0, n = 0;
    while (i < text.size() && n < characters) {
        ++i;
        // Continuation bytes stay with their character, so the cut does not split a UTF-8
        // sequence.
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
        ++n;
    }
    return std::string(text.substr(0, i));
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

} // namespace

std::string NormalizeFormula(std::string text) {
    for (std::string_view from : {"(-", "( -", "(  -", "(   -"})
        replaceAll(text, from, "(0-");
    return text;
}

std::optional<std::string> TableFormulaPostfix(std::string_view line, const FunctionNameTable& functions) {
    std::string text = lineZero(line, kFormulaLineCharacters);
    // Equal counts do not prove the order: ")1(" passes here and is refused by the conversion,
    // which finds its "(" open.
    if (!text.empty() &&
        std::count(text.begin(), text.end(), '(') != std::count(text.begin(), text.end(), ')'))
        return std::nullopt;
    text = NormalizeFormula(std::move(text));
    std::string postfix = InfixToPostfix(text, functions);
    postfix.erase(
        std::remove_if(postfix.begin(), postfix.end(), [](char c) { return c == '\n' || c == '\r'; }),
        postfix.end());
    // A normal result is empty or ends with a blank, so it cannot be mistaken for the error text.
    if (postfix == kPostfixError) return std::nullopt;
    return postfix;
}

std::optional<ExpressionOutcome> ApplyTableFormula(DocArrayStructure& d, CCalculation& calculation,
                                                   std::string_view line, const FunctionNameTable& functions,
                                                   int32_t targetColumnId) {
    const std::optional<std::string> postfix = TableFormulaPostfix(line, functions);
    if (!postfix) return std::nullopt;
    return EvaluateExpression(d, calculation, *postfix, targetColumnId);
}

bool StoreColumnFormula(DocArrayStructure& d, int selectedGridColumn, std::string_view line) {
    if (d.columnIds.empty()) return false;
    std::size_t position = d.columnIds.size();
    // From the back, so the last column wins when ids repeat. With ids 0, 3, 5 the grid column 4
    // gives position 1.
    for (std::size_t i = d.columnIds.size(); i-- > 0;)
        if (static_cast<long>(d.columnIds[i]) + 1 == selectedGridColumn) {
            position = i;
            break;
        }
    if (position == d.columnIds.size()) return false;
    if (d.columnFormulas.size() < position + 1) d.columnFormulas.resize(position + 1);
    d.columnFormulas[position] = lineZero(line, kStoredFormulaCharacters);
    return true;
}
