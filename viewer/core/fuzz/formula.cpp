// Fuzz target of the formula line and the evaluation: the first byte picks
// the target column id, the rest is a formula as typed (through the line's
// checks and the postfix conversion) and, as it stands, a postfix text for
// the reduction. Whatever the text, the evaluation ends, the document keeps
// one id, name, unit and formula per column, and a written column holds at
// least the result's rows.
#include <cstdlib>
#include <string_view>

#include "calc/Calculation.h"
#include "calc/Expression.h"
#include "calc/FormulaLine.h"
#include "calc/Postfix.h"
#include "document/DocArrayStructure.h"

namespace {

void fill(DocArrayStructure& d) {
    d.columnIds = {0, 1, 2, 3};
    d.columns = {{0, 1, 2, 3, 4}, {0.5, -1, 2}, {1, 2, 4, 8}, {}};
    d.columnNames = {"x", "a", "b", "c"};
    d.columnUnits = {"", "", "", ""};
    d.columnFormulas = {"", "", "", ""};
}

void check(const DocArrayStructure& d, const ExpressionOutcome& o) {
    const std::size_t n = d.columns.size();
    if (d.columnIds.size() != n || d.columnNames.size() != n || d.columnUnits.size() != n ||
        d.columnFormulas.size() != n)
        std::abort();
    if (o.status == ExpressionStatus::Written &&
        (o.column < 0 || static_cast<std::size_t>(o.column) >= n ||
         d.columns[static_cast<std::size_t>(o.column)].size() < static_cast<std::size_t>(o.length)))
        std::abort();
    if (o.status != ExpressionStatus::Written && o.status != ExpressionStatus::NoRows && o.statusText.empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const int target = data[0] % 12;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        DocArrayStructure d;
        fill(d);
        CCalculation calculation;
        if (const auto o = ApplyTableFormula(d, calculation, text, StandardFunctionNames(), target))
            check(d, *o);
        StoreColumnFormula(d, target, text);
    }
    {
        DocArrayStructure d;
        fill(d);
        check(d, EvaluateExpression(d, text, target));
    }
    return 0;
}
