/*
 * Cuts a formula line into consecutive runs and gives each run the colour of its token kind.
 * ColourFormula makes one pass from left to right: the first character of a run decides its kind,
 * the run takes in what belongs to it, and the next run starts where it ends, so runs neither
 * overlap nor leave gaps. Names in angle brackets are checked against the caller's operand list,
 * bare names against the caller's function table. FormulaOperandNames supplies a ready-made
 * operand list that is built once.
 */
#include "table/FormulaColouring.h"

#include <array>

#include "calc/Postfix.h"

namespace {

struct KindColour {
    FormulaToken kind;
    TokenColour colour;
};

constexpr std::array<KindColour, 8> kColours = {{
    {FormulaToken::kSeparator, {255, 100, 0}},
    {FormulaToken::kOperand, {0, 0, 255}},
    {FormulaToken::kUnknownOperand, {255, 40, 40}},
    {FormulaToken::kNumber, {100, 0, 180}},
    {FormulaToken::kFunction, {0, 150, 50}},
    {FormulaToken::kUnknownName, {255, 40, 40}},
    {FormulaToken::kOperator, {0, 200, 150}},
    {FormulaToken::kOther, {255, 40, 40}},
}};

bool isLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
char asciiLower(char16_t c) {
    return static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
}

// The ASCII text of a name lower-cased; false when it holds other characters.
bool lowerAscii(std::u16string_view s, std::string& out) {
    out.clear();
    for (char16_t c : s) {
        if (c >= 0x80) return false;
        out.push_back(asciiLower(c));
    }
    return true;
}

bool isOperand(std::u16string_view name, const std::vector<std::string>& operands) {
    std::string lower;
    if (!lowerAscii(name, lower)) return false;
    for (const auto& o : operands) {
        if (o.size() != lower.size()) continue;
        bool same = true;
        // The byte goes through unsigned char so that one above 0x7F is not sign-extended. It then
        // matches nothing, because lower holds ASCII only.
        for (std::size_t i = 0; same && i < o.size(); ++i)
            same = asciiLower(static_cast<unsigned char>(o[i])) == lower[i];
        if (same) return true;
    }
    return false;
}

std::size_t charLength(std::u16string_view text, std::size_t i) {
    const char16_t c = text[i];
    // A high surrogate counts as two units only when its low half follows inside the text. At the
    // very end, for instance where the length limit cut a pair, it counts as one.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
        return 2;
    return 1;
}

} // namespace

TokenColour ColourOf(FormulaToken kind) {
    for (const auto& row : kColours)
        if (row.kind == kind) return row.colour;
    // A kind without a row gets the last row's colour, so kOther has to stay last in the table.
    return kColours.back().colour;
}

const std::vector<std::string>& FormulaOperandNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n{"X"};
        for (int i = 1; i <= 200; ++i)
            n.push_back("Y" + std::to_string(i));
        // The loop ends with "Y200", and this overwrites it: the list keeps 201 entries and "Y199"
        // is the last Y name.
        n.back() = "#";
        return n;
    }();
    return names;
}

std::vector<ColouredRun> ColourFormula(std::u16string_view text, const std::vector<std::string>& operandNames,
                                       const FunctionNameTable& functions) {
    text = text.substr(0, std::min(text.size(), kColouredCharacters));
    std::vector<ColouredRun> runs;
    std::string lower;
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        std::size_t n = 1;
        FormulaToken kind = FormulaToken::kOther;
        if (c == u'(' || c == u')' || c == u',' || c == u' ') {
            kind = FormulaToken::kSeparator;
        } else if (c == u'<') {
            // The first ">" closes the name. "<Y1>+2" gives runs of 4, 1 and 1 units; without any
            // ">" the whole rest of the text becomes one run.
            const std::size_t close = text.find(u'>', i + 1);
            if (close == std::u16string_view::npos) {
                n = text.size() - i;
                kind = FormulaToken::kUnknownOperand;
            } else {
                n = close - i + 1;
                kind = isOperand(text.substr(i + 1, close - i - 1), operandNames)
                           ? FormulaToken::kOperand
                           : FormulaToken::kUnknownOperand;
            }
        } else if (isDigit(c) || c == u'.') {
            // The number's form is not checked: "1.2.3" is one run of 5, while "1e5" is the number
            // "1" followed by the name "e5".
            while (i + n < text.size() && (isDigit(text[i + n]) || text[i + n] == u'.'))
                ++n;
            kind = FormulaToken::kNumber;
        } else if (isLetter(c)) {
            while (i + n < text.size() && (isLetter(text[i + n]) || isDigit(text[i + n])))
                ++n;
            // The result can be ignored, since the run holds only ASCII letters and digits.
            lowerAscii(text.substr(i, n), lower);
            kind = functions.Contains(lower) ? FormulaToken::kFunction : FormulaToken::kUnknownName;
        } else if (c == u'+' || c == u'-' || c == u'*' || c == u'/') {
            kind = FormulaToken::kOperator;
        } else {
            n = charLength(text, i);
        }
        runs.push_back({i, n, kind, ColourOf(kind)});
        i += n;
    }
    return runs;
}
