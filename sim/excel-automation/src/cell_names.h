// A1-style cell names: "B7", "$B$7", "A1:C3" (either corner first), as the
// spreadsheet's Range(name) takes them. A sheet has columns A to XFD (16384)
// and rows 1 to 1048576; a name that reaches past them is told apart from
// one that is no cell name at all, so the caller's error can say which.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnik::sim::excel {

inline constexpr uint32_t kSheetRows = 1048576;
inline constexpr uint32_t kSheetColumns = 16384;

// Zero-based, inclusive corners.
struct Area {
    uint32_t firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
    uint32_t rows() const { return lastRow - firstRow + 1; }
    uint32_t columns() const { return lastColumn - firstColumn + 1; }
    uint64_t cellCount() const { return uint64_t(rows()) * columns(); }
    bool operator==(const Area&) const = default;
};

enum class NameProblem { None, Malformed, BeyondSheet };

// Reads `name` into `out` (left alone unless None is answered).
NameProblem parseArea(std::string_view name, Area& out);

// "A", "Z", "AA", ... "XFD" for columns 0 to 16383.
std::string columnLetters(uint32_t column);
// "B7", or "A1:C3" for an area of more than one cell.
std::string areaName(const Area& area);

} // namespace varnik::sim::excel
