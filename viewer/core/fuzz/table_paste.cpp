// Fuzz target of the table's plain-text paste: the first two bytes choose the
// grid cell and the table's scroll position, the rest is the clipboard text,
// pasted into a small document. Whatever the text, the document keeps one id
// per column, a name, unit and formula for each, and no column grows beyond
// the rows the text holds.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "calc/DateText.h"
#include "calc/TablePaste.h"
#include "document/DocArrayStructure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    PastePosition at;
    at.gridRow = data[0] & 7;
    at.gridColumn = (data[0] >> 3) & 7;
    at.firstRow = data[1] & 15;
    at.firstColumn = data[1] >> 4;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    DocArrayStructure d;
    d.columnIds = {0, 2};
    d.columns = {{1, 2}, {3}};
    d.columnNames = {"x", "a"};
    d.columnUnits = {"", ""};
    d.columnFormulas = {"", ""};
    PasteTableText(d, text, at);
    if (d.columnIds.size() != d.columns.size()) std::abort();
    if (d.columnNames.size() != d.columns.size() || d.columnUnits.size() != d.columns.size()) std::abort();
    if (d.columnFormulas.size() != d.columns.size()) std::abort();
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    const std::size_t limit = lines + static_cast<std::size_t>(at.firstRow + at.gridRow) + 2;
    for (const auto& c : d.columns)
        if (c.size() > limit) std::abort();
    if (d.dates.size() > limit) std::abort();
    // The date reader on the same bytes.
    const double date = ParseDateText(text);
    if (date != date) std::abort();
    return 0;
}
