/*
 * Stores tab-separated clipboard text into the document's columns and, on a date axis, its dates.
 * PasteTableText finds the first data line, derives one target id per field of that line, appends
 * the columns that are missing, and then walks the lines from there to store the values. The line
 * that supplies the targets must end with a line feed, or nothing is stored.
 */
#include "calc/TablePaste.h"

#include <algorithm>
#include <string>
#include <vector>

#include "calc/DateText.h"
#include "calc/NumberText.h"
#include "document/DocArrayStructure.h"

namespace {

bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Lines and fields are trimmed of blanks and line ends; tabs stay, since
// they separate (and an empty last field is a skipped one).
std::string_view trimmed(std::string_view s) {
    const char* blanks = " \r\n";
    const std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::string_view firstField(std::string_view line) {
    std::string_view f = line.substr(0, std::min(line.find_first_of("\r\n\t"), line.size()));
    while (!f.empty() && isWhite(f.front()))
        f.remove_prefix(1);
    return f;
}

bool isDataField(std::string_view f) {
    if (f.empty()) return false;
    std::size_t used = 0;
    // LeadingNumber answers 0 for a zero as well as for no number, so a zero is known by its digit
    // below: "0,5" and "-0" are data, "X" is not.
    if (LeadingNumber(f, &used) != 0 && used > 0) return true;
    const std::string_view rest = f.front() == '-' ? f.substr(1) : f;
    return !rest.empty() && rest.front() == '0';
}

std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        // One tab gives two fields, and an empty line still gives one empty field. The views point
        // into the line's text.
        const std::size_t t = line.find('\t');
        fields.push_back(line.substr(0, t));
        if (t == std::string_view::npos) break;
        line.remove_prefix(t + 1);
    }
    return fields;
}

int findColumn(const DocArrayStructure& d, int id) {
    // Bounded by the shorter list, so the index is valid in both; from the back, so the last of
    // repeated ids wins.
    for (std::size_t i = std::min(d.columnIds.size(), d.columns.size()); i-- > 0;)
        if (d.columnIds[i] == id) return static_cast<int>(i);
    return -1;
}

} // namespace

PasteOutcome PasteTableText(DocArrayStructure& d, std::string_view text, const PastePosition& at) {
    PasteOutcome outcome;
    // The first data line, among the lines that end with a line feed.
    std::size_t dataStart = std::string_view::npos, lineStart = 0;
    std::vector<std::size_t> examined; // where each line looked at starts
    while (lineStart < text.size()) {
        const std::size_t lf = text.find('\n', lineStart);
        if (lf == std::string_view::npos) break;
        examined.push_back(lineStart);
        const std::string_view field = firstField(text.substr(lineStart, lf - lineStart));
        if (isDataField(field)) {
            // Searched from the second character: "12:30" turns the axis to dates, and nothing
            // here turns it back.
            if (field.find_first_of("/: ", 1) != std::string_view::npos) d.xKind = 0;
            dataStart = lineStart;
            break;
        }
        lineStart = lf + 1;
    }
    // No data line: from the line before the last one looked at.
    if (dataStart == std::string_view::npos)
        dataStart = examined.size() <= 1 ? 0 : examined[examined.size() - 2];
    std::string_view data = text.substr(std::min(dataStart, text.size()));
    while (!data.empty() && isWhite(data.front()))
        data.remove_prefix(1);
    const std::size_t firstEnd = data.find('\n');
    if (firstEnd == std::string_view::npos) return outcome;
    const std::string_view firstLine = trimmed(data.substr(0, firstEnd));

    // Targets: one per field of the first data line, -1 for an empty one.
    std::vector<int> targets;
    const std::vector<std::string_view> heads = splitTabs(firstLine);
    for (std::size_t f = 0; f < heads.size(); ++f) {
        // With first column 0 and grid column 2, three fields address the ids 1, 2 and 3.
        const long id = static_cast<long>(at.firstColumn) + at.gridColumn + static_cast<long>(f) - 1;
        targets.push_back(trimmed(heads[f]).empty() || id < 0 || id > INT32_MAX ? -1 : static_cast<int>(id));
    }
    const bool dates = d.xKind == 0;
    outcome.dateAxis = dates;
    // The first field of a line goes to the dates, so id 0 gives up its place: ids 0, 1, 2 become
    // 1, 2 and match the fields left after the date.
    if (dates) targets.erase(std::remove(targets.begin(), targets.end(), 0), targets.end());

    // Each target's column, appended when no column carries its id.
    std::vector<int> columns;
    for (int id : targets) {
        if (id < 0) {
            columns.push_back(-1);
            continue;
        }
        int c = findColumn(d, id);
        if (c < 0) {
            d.columnNames.emplace_back();
            d.columnUnits.emplace_back();
            // A list shorter than the columns is filled up first, so that the new formula lands at
            // the new column's index.
            d.columnFormulas.resize(std::max(d.columnFormulas.size(), d.columns.size()));
            d.columnFormulas.emplace_back();
            d.columns.emplace_back();
            // columns already holds the new column, so size() - 1 is its index, where the id must
            // land for findColumn to pair the two.
            d.columnIds.resize(d.columns.size() - 1);
            d.columnIds.push_back(id);
            d.dataReady = 1;
            ++outcome.columnsCreated;
            c = static_cast<int>(d.columns.size()) - 1;
        }
        columns.push_back(c);
    }
    // Columns created above and a change to a date axis remain.
    if (at.gridRow < kFirstDataGridRow) return outcome;

    // The lines from the data start.
    long line = 0;
    for (std::string_view rest = data; !rest.empty();) {
        const std::size_t lf = rest.find('\n');
        const bool last = lf == std::string_view::npos;
        std::string_view l = trimmed(rest.substr(0, last ? rest.size() : lf));
        rest = last ? std::string_view{} : rest.substr(lf + 1);
        if (l.empty()) {
            if (last) break;
            // A blank line leaves its row untouched but still counts, so the lines after it keep
            // their rows.
            ++line;
            continue;
        }
        const long row = static_cast<long>(at.firstRow) + at.gridRow + line - kFirstDataGridRow;
        ++line;
        if (row < 0) {
            if (last) break;
            continue;
        }
        const std::size_t r = static_cast<std::size_t>(row);
        if (dates) {
            const std::size_t tab = l.find('\t');
            const double date = ParseDateText(l.substr(0, tab));
            if (d.dates.size() < r + 1) d.dates.resize(r + 1, 0.0);
            d.dates[r] = date;
            l = tab == std::string_view::npos ? std::string_view{} : l.substr(tab + 1);
        }
        // A line with only a date must yield no fields; splitting its empty rest would give one
        // empty field and store 0 in the first target column.
        const std::vector<std::string_view> fields =
            l.empty() ? std::vector<std::string_view>{} : splitTabs(l);
        for (std::size_t i = 0; i < fields.size() && i < columns.size(); ++i) {
            if (columns[i] < 0) continue;
            std::string value(trimmed(fields[i]));
            std::replace(value.begin(), value.end(), ',', '.');
            std::vector<double>& column = d.columns[static_cast<std::size_t>(columns[i])];
            if (column.size() < r + 1) column.resize(r + 1, 0.0);
            // An empty field between others reads as 0 and overwrites the cell.
            column[r] = static_cast<double>(static_cast<float>(LeadingNumber(value)));
        }
        ++outcome.linesStored;
        if (last) break;
    }
    return outcome;
}
