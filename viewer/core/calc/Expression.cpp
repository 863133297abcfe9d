/*
 * Evaluates a postfix formula by rewriting its text. Each pass finds the leftmost operation that
 * can be reduced, has CCalculation compute it into a scratch buffer and puts the buffer's name
 * where the operation and its operands stood, until a pass reduces nothing. The text is thus the
 * only record of which buffers are in use: a name it no longer holds is free. The result is
 * collected in buffer 0, and the document is written only after the operations have succeeded.
 * EvaluateExpression wraps this and turns exceptions into a status.
 */
#include "calc/Expression.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "calc/Calculation.h"
#include "calc/NumberText.h"
#include "calc/ZeroedFloats.h"
#include "document/DocArrayStructure.h"
#include "formats/AnaSamples.h"
#include "text/UiTextTable.h"
#include "varnik/dsp/floatmath.h"

namespace {

// The function names in the order the scan tries them ("sqrt" before "sqr").
constexpr std::string_view kFunctions[] = {"ln", "lg", "exp", "sqrt", "sqr", "sin", "cos", "min", "max"};

bool isOperatorCharacter(char c) {
    return c == '+' || c == '-' || c == '*' || c == '/';
}

// The first letters of the names in kFunctions; a function starting with another letter would
// never be tried by the scan until it is added here.
bool startsFunction(char c) {
    return c == 'l' || c == 'e' || c == 's' || c == 'c' || c == 'm';
}

std::string trimmedText(std::string_view s) {
    const char* blanks = " \t\r\n";
    const std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(blanks) - b + 1));
}

std::string withoutTrailingBlanks(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Runs of two or more spaces become one; once a run was shortened, a space
// at the very start goes too.
std::string collapseSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool shortened = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' && !out.empty() && out.back() == ' ' && i > 0 && text[i - 1] == ' ') {
            shortened = true;
            continue;
        }
        out.push_back(text[i]);
    }
    // "  <X>  ln" becomes "<X> ln", while " <X> ln", where nothing was shortened, keeps its
    // leading space.
    if (shortened && !out.empty() && out.front() == ' ') out.erase(0, 1);
    return out;
}

// The function whose name starts at p, when its first occurrence in the
// text is at p.
std::optional<std::string_view> functionAt(const std::string& text, std::size_t p) {
    // The scan runs from left to right, so the first occurrence of a name is the one it meets
    // first; later ones wait for a later pass.
    for (std::string_view name : kFunctions)
        if (text.compare(p, name.size(), name) == 0 && text.find(name) == p) return name;
    return std::nullopt;
}

// The first "<Stack%i>" the text does not hold.
std::optional<std::string> freeName(const std::string& text) {
    for (int k = 0; k < kScratchBufferCount; ++k) {
        std::string name = ScratchBufferName(k);
        if (text.find(name) == std::string::npos) return name;
    }
    return std::nullopt;
}

// The last token before `end`, with its leading space: where it starts.
std::size_t tokenStart(const std::string& left) {
    const std::size_t s = left.rfind(' ');
    return s == std::string::npos ? 0 : s;
}

// Owns the ten blocks that the raw pointers in buffers refer to, so those pointers are valid only
// while this object lives. ok turns false as soon as one block has no memory.
struct ZeroedBuffers {
    explicit ZeroedBuffers(std::size_t n) {
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            blocks[i] = std::make_unique<ZeroedFloats>(n);
            buffers[i] = blocks[i]->data();
            ok = ok && buffers[i];
        }
    }
    std::array<std::unique_ptr<ZeroedFloats>, kScratchBufferCount> blocks;
    ScratchBuffers buffers{};
    bool ok = true;
};

std::u16string unknownError() {
    return GetUiTexts()[UiText::kUnknownError];
}

ExpressionOutcome refused(ExpressionStatus status, int length) {
    ExpressionOutcome o;
    o.status = status;
    o.length = length;
    o.statusText = unknownError();
    return o;
}

int clampedLength(std::size_t n) {
    return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// The token of column k alone ("<x>" for 0, "<y%i>" otherwise), case aside.
std::optional<int> loneColumn(const std::string& text) {
    const std::string t = lowerAscii(text);
    if (t == "<x>") return 0;
    for (int k = 1; k < 200; ++k)
        if (t == "<y" + std::to_string(k) + ">") return k;
    return std::nullopt;
}

// When several columns carry the number, each is copied over the one before, so the last one wins,
// as in FindColumnIndex. Rows beyond a short column are left as they were in out.
void copyColumns(const DocArrayStructure& d, int number, float* out, int length) {
    for (std::size_t i = 0; i < d.columnIds.size() && i < d.columns.size(); ++i) {
        if (d.columnIds[i] != number) continue;
        const std::vector<double>& c = d.columns[i];
        const std::size_t n = std::min(c.size(), static_cast<std::size_t>(length));
        for (std::size_t j = 0; j < n; ++j)
            out[j] = static_cast<float>(c[j]);
    }
}

// Traced on "<X> <Y1> + ln": the first pass adds into buffer 0 and leaves "<Stack0> ln", the
// second takes the logarithm in place and leaves "<Stack0>", and the third finds nothing to do.
ExpressionOutcome evaluate(DocArrayStructure& d, CCalculation& calc, std::string_view postfix,
                           int32_t target) {
    calc.SetDocumentData(&d);
    std::string text = collapseSpaces(postfix);
    int length = ExpressionResultLength(d, text, 0);
    if (length < 1) return {};
    // The buffers keep this size while length may be computed anew below, so capacity is the limit
    // for it.
    const int capacity = length;
    ZeroedBuffers scratch(static_cast<std::size_t>(capacity));
    if (!scratch.ok) return refused(ExpressionStatus::NoMemory, length);
    float* result = scratch.buffers[0];

    bool computed = true; // every operation wrote its result
    for (bool reduced = true; reduced;) {
        reduced = false;
        // True only when the whole text is one number, such as "5"; "2 3" holds a space and is not
        // numeric.
        const bool numeric = !IsNonNumericText(text);
        for (std::size_t p = 0; p < text.size() && !reduced; ++p) {
            const char c = text[p];
            if (isOperatorCharacter(c)) {
                const std::string left = withoutTrailingBlanks(text.substr(0, p));
                const std::size_t s2 = tokenStart(left);
                const std::string operand2 = left.substr(s2);
                const std::string left1 = left.substr(0, s2);
                const std::size_t s1 = tokenStart(left1);
                const std::string operand1 = left1.substr(s1);
                // The text without the operation and its operands. Choosing the free name from it
                // lets the result take over an operand's buffer, so only intermediates still
                // waiting to be used occupy names.
                const std::string rest = text.substr(0, s1) + text.substr(p + 1);
                const std::optional<std::string> name = freeName(rest);
                if (!name) return refused(ExpressionStatus::TooManyIntermediates, length);
                text = text.substr(0, s1) + " " + *name + text.substr(p + 1);
                // Two constants say nothing about the number of rows, so the length is taken again
                // from the remaining text, with the flag that makes column 0 count.
                if (!IsNonNumericText(operand1) && !IsNonNumericText(operand2))
                    length = std::min(ExpressionResultLength(d, text, 1), capacity);
                computed =
                    calc.Evaluate(*name, operand1, operand2, std::string(1, c), length, scratch.buffers) &&
                    computed;
                reduced = true;
            } else if (startsFunction(c)) {
                const std::optional<std::string_view> function = functionAt(text, p);
                // A letter inside another token, such as the c of "<Stack0>", gets here and is
                // passed over.
                if (!function) continue;
                const std::string left = withoutTrailingBlanks(text.substr(0, p));
                const std::size_t s = tokenStart(left);
                const std::string operand = left.substr(s);
                const std::size_t after = p + function->size();
                const std::string rest = text.substr(0, s) + text.substr(after);
                const std::optional<std::string> name = freeName(rest);
                if (!name) return refused(ExpressionStatus::TooManyIntermediates, length);
                text = text.substr(0, s) + " " + *name + text.substr(after);
                computed = calc.Evaluate(*name, operand, kOneOperandOnly, std::string(*function), length,
                                         scratch.buffers) &&
                           computed;
                reduced = true;
            } else if (numeric) {
                // Reached at the first digit or point of a lone number. The empty operator fills
                // buffer 0 with the value, and the text then looks like any finished result.
                computed =
                    calc.Evaluate(ScratchBufferName(0), text, kOneOperandOnly, "", length, scratch.buffers) &&
                    computed;
                text = ScratchBufferName(0);
                reduced = true;
            }
        }
        // A reduction can leave a space in front, which would spoil the exact comparisons here and
        // after the loop.
        text = trimmedText(text);
        if (text == "<#>") {
            for (int j = 0; j < length; ++j)
                result[j] = static_cast<float>(j + 1);
        } else if (const std::optional<int> k = loneColumn(text)) {
            // A formula that is just a column or "<#>" has no operation to run, so its values are
            // put into buffer 0 directly.
            copyColumns(d, *k, result, length);
        }
        // Tested on each pass, so a failed operation ends the evaluation before a later one could
        // read the buffer it did not write.
        if (!computed) return refused(ExpressionStatus::NoSingleResult, length);
    }
    if (length < 1) return {};
    // The last operation leaves nothing else in the text, so its result gets the first name,
    // "<Stack0>". Leftover tokens, as in "<X> <Y1>" with no operator, are refused.
    if (text != ScratchBufferName(0) && text != "<#>" && !loneColumn(text))
        return refused(ExpressionStatus::NoSingleResult, length);

    ExpressionOutcome o;
    o.length = length;
    int position = calc.FindColumnIndex(target);
    if (position >= 0 && static_cast<std::size_t>(position) >= d.columns.size())
        return refused(ExpressionStatus::NoSingleResult, length);
    // The lists describing a column are parallel, so a new column adds an entry to each of them
    // and its values, name and id share one position.
    if (position < 0) {
        d.columnNames.emplace_back();
        d.columnUnits.emplace_back();
        d.dataReady = 1;
        d.columns.emplace_back();
        d.columnFormulas.emplace_back();
        d.columnIds.push_back(target);
        position = static_cast<int>(d.columns.size()) - 1;
        o.createdColumn = true;
    }
    std::vector<double>& column = d.columns[static_cast<std::size_t>(position)];
    // A column longer than the result keeps its rows beyond length; a shorter one grows. The
    // pointer is taken after this because resizing can move the values.
    if (column.size() < static_cast<std::size_t>(length))
        column.resize(static_cast<std::size_t>(length), 0.0);
    double* out = column.data();
    for (int r = 0; r < length; ++r)
        out[r] = static_cast<double>(result[r]);
    o.status = ExpressionStatus::Written;
    o.column = position;
    return o;
}

} // namespace

// The shortest of the columns that count: "5 <Y1> *" with 100 rows in column 0 and 80 in column 1
// gives 80.
int ExpressionResultLength(const DocArrayStructure& d, std::string_view text, int constantFlag) {
    std::size_t used = 0;
    const double v = LeadingNumber(text, &used);
    // A formula that opens with a number also counts column 0, so "5" alone fills as many rows as
    // that column has. The test for '0' lets a plain zero count as a constant too.
    if (used > 0 && (v != 0 || text.front() == '0')) constantFlag = 1;
    int result = 0;
    const auto lengthOf = [&](int k) {
        for (std::size_t i = 0; i < d.columnIds.size() && i < d.columns.size(); ++i) {
            if (d.columnIds[i] != k) continue;
            const int n = clampedLength(d.columns[i].size());
            // A result of 0 stands for no length so far.
            result = result == 0 ? n : std::min(result, n);
        }
    };
    if (text.find("<x>") != std::string_view::npos || text.find("<X>") != std::string_view::npos ||
        constantFlag != 0)
        lengthOf(0);
    // The same numbers Classify accepts. The closing bracket in the search text keeps column 1
    // from being found in "<Y12>".
    for (int k = 1; k < 200; ++k) {
        const std::string n = std::to_string(k);
        if (text.find("<Y" + n + ">") != std::string_view::npos ||
            text.find("<y" + n + ">") != std::string_view::npos)
            lengthOf(k);
    }
    // Row numbers have no length of their own, so when no column gave one, the longest column
    // decides.
    if (result <= 0 && text.find("<#>") != std::string_view::npos)
        for (const std::vector<double>& c : d.columns)
            result = std::max(result, clampedLength(c.size()));
    return result;
}

bool IsNonNumericText(std::string_view text) {
    const std::string t = trimmedText(text);
    // An empty operand, left when a formula lacks one, counts as non-numeric.
    if (t.empty()) return true;
    return !std::all_of(t.begin(), t.end(),
                        [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; });
}

// The calculation still points to d after the return, so it must not fetch columns once that
// document is gone.
ExpressionOutcome EvaluateExpression(DocArrayStructure& d, CCalculation& calculation,
                                     std::string_view postfix, int32_t targetColumnId) {
    try {
        return evaluate(d, calculation, postfix, targetColumnId);
    } catch (const std::bad_alloc&) {
        return refused(ExpressionStatus::NoMemory, 0);
    } catch (const std::exception&) {
        // A document whose ids and columns disagree.
        return refused(ExpressionStatus::NoSingleResult, 0);
    }
}

ExpressionOutcome EvaluateExpression(DocArrayStructure& d, std::string_view postfix, int32_t targetColumnId) {
    CCalculation calculation;
    return EvaluateExpression(d, calculation, postfix, targetColumnId);
}

std::vector<ColumnMenuItem> ColumnMenuItems(const DocArrayStructure& d) {
    std::vector<ColumnMenuItem> items{{kRowNumbersMenuItem, "<#>"}};
    // Sorted in a copy, so the document's own order stays. The item number follows the sorted
    // position and not the id: ids 3, 0, 1 give "<X>", "<Y1>" and "<Y3>" on consecutive numbers.
    std::vector<int32_t> ids = d.columnIds;
    std::sort(ids.begin(), ids.end());
    for (std::size_t i = 0; i < ids.size(); ++i)
        items.push_back({kFirstColumnMenuItem + static_cast<int>(i),
                         ids[i] == 0 ? "<X>" : "<Y" + std::to_string(ids[i]) + ">"});
    return items;
}
