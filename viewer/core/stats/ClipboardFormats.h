// The table's clipboard: the copied cells as text, and beside them, named
// formats other documents of the viewer read back for the interpolated paste:
//   "MY_INFO_STRUCT"          12 bytes, three little-endian int32: the
//                             X-column-copied flag, the kind (1 floats,
//                             0 dates) and the count n of the block
//   "FLOAT_DATA_FIRST_COLUMN" n little-endian float32 X values
//   "DATE_DATA_FIRST_COLUMN"  n little-endian float64 OLE dates
// The bytes may come from another program, so every reader checks sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stats/StatisticsTexts.h"

struct DocArrayStructure;

inline constexpr const char* kInfoFormatName = "MY_INFO_STRUCT";
inline constexpr const char* kFloatFormatName = "FLOAT_DATA_FIRST_COLUMN";
inline constexpr const char* kDateFormatName = "DATE_DATA_FIRST_COLUMN";

enum class FirstColumnKind : int32_t { Dates = 0, Floats = 1 };

struct ClipboardInfo {
    int32_t xColumnCopied = 0;
    int32_t kind = 0;
    int32_t count = 0;
};
static_assert(sizeof(ClipboardInfo) == 12, "MY_INFO_STRUCT is three 32-bit integers");

std::string EncodeInfo(const ClipboardInfo& info);
// Null when fewer than 12 bytes come or the kind is neither 0 nor 1.
std::optional<ClipboardInfo> DecodeInfo(std::string_view bytes);
std::string EncodeFloats(const std::vector<float>& values);
std::string EncodeDates(const std::vector<double>& dates);
// The first count values; null when the block is shorter than that or count
// is negative.
std::optional<std::vector<float>> DecodeFloats(std::string_view bytes, int32_t count);
std::optional<std::vector<double>> DecodeDates(std::string_view bytes, int32_t count);

// The table page's selection in absolute grid positions (grid position plus
// scroll position): column c shows the column id c - 1, row r the sample r - 3.
struct TableSelection {
    int column1 = 1, row1 = 3;
    int column2 = 1, row2 = 3;
};

// What a table copy puts on the clipboard.
struct TableCopy {
    std::string text; // UTF-8, "." turned into ",", each line ended by CR LF
    ClipboardInfo info;
    std::string firstColumnFormat; // kFloatFormatName or kDateFormatName
    std::string firstColumnBytes;
};

// visibleRowCount: the data grid's row count; a selection reaching its last
// row copies whole columns.
TableCopy CopyTableSelection(const DocArrayStructure& d, const TableSelection& selection,
                             int visibleRowCount);

// The statistics grid's selection (grid rows and columns of cells): cells
// joined by tabs, rows by "\n" (none after the last), "." turned into ",".
std::string CopyStatisticsSelection(const StatisticsCells& cells, int row1, int column1, int row2,
                                    int column2);

// The clipboard as the interpolated paste reads it: each format present or not.
struct ClipboardContents {
    std::string text;
    std::optional<std::string> info, floats, dates;
};

struct InterpolatedPasteOutcome {
    enum class Mode { RowByRow, Dates, Floats, Nothing };
    Mode mode = Mode::Nothing;
    int columnsCreated = 0; // the view grows its statistics to the column count
};

struct PastePosition;

// The paste of "Вставить с интерполяцией" -> "Линейной": without readable
// private formats the plain paste; with dates or X values each pasted column
// resampled linearly (0 outside the copied range) onto the document's dates
// or X column. Throws nothing but std::bad_alloc.
InterpolatedPasteOutcome PasteInterpolated(DocArrayStructure& d, const ClipboardContents& clipboard,
                                           const PastePosition& at);
