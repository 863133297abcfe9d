/*
 * Applies edits made in the visible grid to the document's parallel lists of ids, columns,
 * formulas, names and units. The functions first turn a grid position into a column id, sample row
 * or text line by adding the scroll offset, then look the id up by scanning columnIds, because an
 * id is not an index. An id may occur more than once, and edits and deletions then apply to each
 * match. The lists may differ in length, so each access is bounded by the list it touches.
 */
#include "table/TableEdit.h"

#include <algorithm>

#include "document/DocArrayStructure.h"

namespace {

std::string trimmed(const std::string& s) {
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    std::size_t b = 0, e = s.size();
    // A text of blanks only moves b up to e, so the second loop does not run and the result is
    // empty.
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Gives a list that runs parallel to the columns an (empty) entry for the
// column appended at index: a shorter list is padded up to it, a list that
// already holds more (a date axis's name) gets one more at its end.
void appendEntry(std::vector<std::string>& list, std::size_t index) {
    if (list.size() < index) list.resize(index);
    list.emplace_back();
}

template <class T> void eraseAt(std::vector<T>& v, std::size_t i) {
    // A list too short to have the entry is left as it is, which lets one index be used for all
    // the parallel lists.
    if (i < v.size()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
}

} // namespace

bool EditTableCell(DocArrayStructure& d, int firstRow, int firstColumn, int gridRow, int gridColumn,
                   float value) {
    const long id = static_cast<long>(firstColumn) + gridColumn - 1;
    // Grid rows 0 to 2 are headers, hence the 3. With firstRow 10, grid row 5 is sample 12; with
    // firstColumn 0, grid column 2 is id 1.
    const long sample = static_cast<long>(firstRow) + gridRow - 3;
    if (id < 0 || id > INT32_MAX || sample < 0) return false;
    const auto s = static_cast<std::size_t>(sample);
    bool found = false;
    for (std::size_t j = 0; j < d.columns.size() && j < d.columnIds.size(); ++j) {
        if (d.columnIds[j] != id) continue;
        auto& column = d.columns[j];
        // Growing to s + 1 fills the samples between the old end and s with zeros.
        if (column.size() < s + 1) column.resize(s + 1, 0.0);
        column[s] = value;
        found = true;
    }
    if (found) return true;

    // The id list and the columns run together; an inconsistent document
    // is brought back to one id per column first.
    const std::size_t index = std::min(d.columns.size(), d.columnIds.size());
    // Entries beyond the shorter of the two lists are dropped, so the new id and the new column
    // both land at index.
    d.columns.resize(index);
    d.columnIds.resize(index);
    d.columnIds.push_back(static_cast<int32_t>(id));
    d.columns.emplace_back(s + 1, 0.0);
    d.columns.back()[s] = value;
    appendEntry(d.columnFormulas, index);
    appendEntry(d.columnNames, index);
    appendEntry(d.columnUnits, index);
    d.dataReady = 1;
    return true;
}

bool EditTableHeader(DocArrayStructure& d, int firstColumn, int gridRow, int gridColumn,
                     const std::string& text) {
    if ((gridRow != 1 && gridRow != 2) || gridColumn <= 0) return false;
    const long id = static_cast<long>(firstColumn) + gridColumn - 1;
    auto& list = gridRow == 1 ? d.columnNames : d.columnUnits;
    bool changed = false;
    for (std::size_t j = 0; j < d.columnIds.size(); ++j) {
        if (d.columnIds[j] != id) continue;
        // Names or units may be fewer than the ids; the gap up to j is filled with empty texts.
        if (list.size() <= j) list.resize(j + 1);
        list[j] = text;
        changed = true;
    }
    return changed;
}

bool EditTextLine(std::vector<std::string>& textLines, int firstCommentRow, int gridRow,
                  const std::string& text) {
    const long index = static_cast<long>(firstCommentRow) + gridRow;
    if (index < 0) return false;
    const auto i = static_cast<std::size_t>(index);
    if (textLines.size() <= i) textLines.resize(i + 1);
    textLines[i] = text;
    return true;
}

TableCellSelection SelectTableCell(const DocArrayStructure& d, int firstRow, int firstColumn, int gridRow,
                                   int gridColumn) {
    TableCellSelection s;
    // This is the column id plus one. With firstColumn 2 and grid column 1 it is 3, which means id
    // 2 and the label "<Y2>".
    const long a = static_cast<long>(gridColumn) + firstColumn;
    for (std::size_t j = 0; j < d.columnIds.size(); ++j) {
        if (static_cast<long>(d.columnIds[j]) + 1 != a) continue;
        // A column without a stored formula gives an empty text, whereas formula stays unset when
        // no column has the id. With duplicate ids the last one decides.
        s.formula = j < d.columnFormulas.size() ? trimmed(d.columnFormulas[j]) : std::string();
    }
    if (a == 1)
        s.label = "<X>";
    else if (a > 1)
        s.label = "<Y" + std::to_string(a - 1) + ">";
    // The bound applies to the scrolled position, so the target ids run from 0 to 998.
    if (a >= 1 && a < 1000) s.targetColumnId = static_cast<int32_t>(a - 1);
    s.selectedRow = firstRow + gridRow;
    s.selectedColumn = firstColumn + gridColumn;
    return s;
}

int DeleteTableColumn(DocArrayStructure& d, int firstColumn, int gridColumn) {
    const long id = static_cast<long>(gridColumn) + firstColumn - 1;
    int removed = 0;
    // Runs from the back so that erasing entry j does not shift entries still to be visited. With
    // ids {0, 1, 1} and id 1, entry 2 goes first, then entry 1.
    for (std::size_t j = d.columnIds.size(); j-- > 0;) {
        if (d.columnIds[j] != id) continue;
        eraseAt(d.columnIds, j);
        eraseAt(d.columns, j);
        eraseAt(d.columnFormulas, j);
        eraseAt(d.columnNames, j);
        eraseAt(d.columnUnits, j);
        ++removed;
    }
    return removed;
}

int DeleteTableRows(DocArrayStructure& d, int firstRow, int longestColumn, int gridRow, int otherRow) {
    // Grid rows 7 and 4 with firstRow 0 give samples 1 to 4, whichever of the two comes first.
    long first = static_cast<long>(firstRow) + std::min(gridRow, otherRow) - 3;
    long last = static_cast<long>(firstRow) + std::max(gridRow, otherRow) - 3;
    first = std::max(first, 0L);
    last = std::max(last, 0L);
    // With longestColumn 0 this makes last -1, and the test below returns before anything is cut.
    last = std::min(last, static_cast<long>(longestColumn) - 1);
    if (last < first) return 0;
    const auto cut = [&](auto& v) {
        const auto b = static_cast<std::size_t>(first);
        if (b >= v.size()) return;
        // The end is exclusive and limited per list, so a column that stops inside the range loses
        // only its tail.
        const auto e = std::min(v.size(), static_cast<std::size_t>(last) + 1);
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(b), v.begin() + static_cast<std::ptrdiff_t>(e));
    };
    cut(d.dates);
    for (auto& column : d.columns)
        cut(column);
    // Counts the rows of the range, even where a list had fewer of them to lose.
    return static_cast<int>(last - first + 1);
}
