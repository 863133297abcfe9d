// The evaluation of a postfix formula over the document's columns into the
// column whose id is the target: the text is reduced operation by operation
// (the first operator from the left each pass), every operation computed by
// CCalculation into a scratch buffer named "<Stack%i>" by the first index
// the remaining text does not use, and the final buffer written into the
// target column, which is appended (empty name and unit) when no column has
// that id. Also the helpers of the table page: the result length, the
// numeric-text test and the items of the "Столбцы" menu.
//
// Ten scratch buffers back the ten names; an expression that would need an
// eleventh at once is refused. A reduction that does not end in one result
// (an operator nothing evaluates, such as "^", a number written with ",",
// an operand that names no column), or an operation that computed nothing,
// leaves the target column as it was, and the outcome carries the interface
// text "Неизвестная ошибка" for the status bar. The view refreshes the
// table, the graphs and the column menu after every call, whatever its
// outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DocArrayStructure;
class CCalculation;

enum class ExpressionStatus {
    Written,              // length rows stored into the target column
    NoRows,               // no column referenced and no "<#>": nothing to write
    NoSingleResult,       // the reduction did not end in one result
    TooManyIntermediates, // more than ten intermediate results at once
    NoMemory,             // the scratch buffers could not be had
};

struct ExpressionOutcome {
    ExpressionStatus status = ExpressionStatus::NoRows;
    int length = 0;  // rows of the result
    int column = -1; // position of the target column when written
    bool createdColumn = false;
    std::u16string statusText; // for the status bar; empty when all went well
};

// The number of result rows of a formula text (0 when nothing can be
// computed). constantFlag 1 counts the X column as referenced; a text that
// reads as a number also sets it.
int ExpressionResultLength(const DocArrayStructure& d, std::string_view text, int constantFlag);

// True when the text, trimmed, is empty or holds a character other than a
// digit, "." or "-".
bool IsNonNumericText(std::string_view text);

// Reduces the postfix text and writes the target column. The calculator
// gets the document with SetDocumentData first. Throws nothing.
ExpressionOutcome EvaluateExpression(DocArrayStructure& d, CCalculation& calculation,
                                     std::string_view postfix, int32_t targetColumnId);
ExpressionOutcome EvaluateExpression(DocArrayStructure& d, std::string_view postfix, int32_t targetColumnId);

// One item of the "Столбцы" submenu of the table page's operations menu.
struct ColumnMenuItem {
    int id;
    std::string text;
};
inline constexpr int kRowNumbersMenuItem = 999;
inline constexpr int kFirstColumnMenuItem = 1000;

// 999 "<#>", then 1000 + i for the i-th column id in ascending order, "<X>"
// for id 0 and "<Y%i>" for the others.
std::vector<ColumnMenuItem> ColumnMenuItems(const DocArrayStructure& d);
