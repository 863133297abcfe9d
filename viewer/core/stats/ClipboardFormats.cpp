/*
 * Turns a selection of the document's table into tab-separated text plus a binary block of its X
 * values or dates, and places such a clipboard onto another document's X grid. CopyTableSelection
 * builds both from one row span; PasteInterpolated decodes the block, splits the text back into
 * columns and resamples each before writing it into the document. The info record has to be
 * decoded first, because its kind and count say which block to read and how long it is. Grid
 * columns and column ids differ by one, with id 0 standing for X.
 */
#include "stats/ClipboardFormats.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "calc/Calculation.h"
#include "calc/NumberText.h"
#include "calc/TablePaste.h"
#include "document/DocArrayStructure.h"
#include "varnik/os/wintypes.h"

namespace {

// Shifting the unsigned value writes the low byte first whatever the host's byte order, so 258
// comes out as 02 01 00 00.
void PutInt(std::string& out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b)
        out.push_back(static_cast<char>((u >> (8 * b)) & 0xFF));
}

// The caller must have checked that the bytes are there, at most 8 of them. Going through unsigned
// char keeps a byte such as 0xFF from being sign-extended over the higher ones.
uint64_t GetLittle(const char* p, int bytes) {
    uint64_t v = 0;
    for (int b = 0; b < bytes; ++b)
        v |= static_cast<uint64_t>(static_cast<unsigned char>(p[b])) << (8 * b);
    return v;
}

// Bits must be an unsigned integer as wide as T: the memcpy takes its size from Bits, so a wider
// one would read past the value.
template <typename T, typename Bits> std::string EncodeBlock(const std::vector<T>& values) {
    std::string out;
    out.reserve(values.size() * sizeof(T));
    for (T v : values) {
        Bits bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (std::size_t b = 0; b < sizeof bits; ++b)
            out.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
    }
    return out;
}

template <typename T, typename Bits>
std::optional<std::vector<T>> DecodeBlock(std::string_view bytes, int32_t count) {
    // Dividing the size, rather than multiplying count, cannot overflow. With floats, 10 bytes
    // give 10 / 4 = 2, so count 2 is read and count 3 refused. Bytes after the block are ignored,
    // and count 0 gives an empty vector, not null.
    if (count < 0 || bytes.size() / sizeof(T) < static_cast<std::size_t>(count)) return std::nullopt;
    std::vector<T> values(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Bits bits = static_cast<Bits>(GetLittle(bytes.data() + i * sizeof(T), sizeof(T)));
        std::memcpy(&values[i], &bits, sizeof(T));
    }
    return values;
}

void Decimals(std::string& text) {
    std::replace(text.begin(), text.end(), '.', ',');
}

std::string FixedText(double v) {
    // The longest finite double takes a sign, 309 digits, the point and 6 decimals, 317 characters
    // in all, so the text is not cut.
    char b[512];
    std::snprintf(b, sizeof b, "%f", v);
    return b;
}

std::string DateCell(double date) {
    SYSTEMTIME st{};
    // A date that cannot be converted leaves its cell blank.
    if (!varnik::os::variantTimeToSystemTime(date, st)) return std::string();
    char b[64];
    std::snprintf(b, sizeof b, "%i/%02i/%02i  %02i:%02i:%02i", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    return b;
}

// The position of the last column with the id, -1 when none.
long long LastColumnWithId(const DocArrayStructure& d, long long id) {
    // Only positions present in both lists are searched, so the index returned is valid for
    // d.columns too.
    const std::size_t known = std::min(d.columnIds.size(), d.columns.size());
    for (std::size_t k = known; k-- > 0;)
        if (d.columnIds[k] == id) return static_cast<long long>(k);
    return -1;
}

} // namespace

std::string EncodeInfo(const ClipboardInfo& info) {
    std::string out;
    // This order fixes the offsets 0, 4 and 8 that DecodeInfo reads.
    PutInt(out, info.xColumnCopied);
    PutInt(out, info.kind);
    PutInt(out, info.count);
    return out;
}

std::optional<ClipboardInfo> DecodeInfo(std::string_view bytes) {
    if (bytes.size() < sizeof(ClipboardInfo)) return std::nullopt;
    ClipboardInfo info;
    info.xColumnCopied = static_cast<int32_t>(static_cast<uint32_t>(GetLittle(bytes.data(), 4)));
    info.kind = static_cast<int32_t>(static_cast<uint32_t>(GetLittle(bytes.data() + 4, 4)));
    info.count = static_cast<int32_t>(static_cast<uint32_t>(GetLittle(bytes.data() + 8, 4)));
    // Only the kind is judged here; a negative count, or one larger than the block, is refused
    // later by DecodeBlock.
    if (info.kind != static_cast<int32_t>(FirstColumnKind::Dates) &&
        info.kind != static_cast<int32_t>(FirstColumnKind::Floats))
        return std::nullopt;
    return info;
}

std::string EncodeFloats(const std::vector<float>& values) {
    return EncodeBlock<float, uint32_t>(values);
}
std::string EncodeDates(const std::vector<double>& dates) {
    return EncodeBlock<double, uint64_t>(dates);
}
std::optional<std::vector<float>> DecodeFloats(std::string_view bytes, int32_t count) {
    return DecodeBlock<float, uint32_t>(bytes, count);
}
std::optional<std::vector<double>> DecodeDates(std::string_view bytes, int32_t count) {
    return DecodeBlock<double, uint64_t>(bytes, count);
}

TableCopy CopyTableSelection(const DocArrayStructure& d, const TableSelection& selection,
                             int visibleRowCount) {
    // The selection may run in either direction, so its corners are sorted first.
    const long long row1 = std::min(selection.row1, selection.row2),
                    row2 = std::max(selection.row1, selection.row2);
    const long long col1 = std::min(selection.column1, selection.column2);
    const long long col2 = std::max(selection.column1, selection.column2);

    // Each selected grid column: a document column, the dates, or nothing.
    struct Cell {
        long long column = -1;
        bool dates = false;
    };
    std::vector<Cell> cells;
    long long longest = 0;
    TableCopy copy;
    for (long long c = col1; c <= col2; ++c) {
        const long long id = c - 1;
        // A cell left at its defaults is still listed and written empty, so the columns after it
        // keep their place in the line.
        Cell cell;
        if (const long long k = LastColumnWithId(d, id); k >= 0) {
            cell.column = k;
            longest = std::max<long long>(longest, static_cast<long long>(d.columns[k].size()));
            if (id == 0) copy.info.xColumnCopied = 1;
        } else if (id == 0 && d.xKind == 0) {
            cell.dates = true;
            longest = std::max<long long>(longest, static_cast<long long>(d.dates.size()));
            copy.info.xColumnCopied = 1;
        }
        cells.push_back(cell);
    }

    long long first = 0, last = longest - 1;
    if (row2 != static_cast<long long>(visibleRowCount) - 1) {
        // Rows above the data would turn negative and are raised to sample 0. Here last is not
        // held to longest, so rows selected below the data come out as lines of empty cells.
        first = std::max<long long>(row1 - kFirstDataGridRow, 0);
        last = std::max<long long>(row2 - kFirstDataGridRow, 0);
    }

    for (long long k = first; k <= last; ++k) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& cell = cells[i];
            if (cell.column >= 0) {
                const std::vector<double>& column = d.columns[static_cast<std::size_t>(cell.column)];
                // A column shorter than the row span gives an empty cell, but its tab is still
                // written.
                if (k < static_cast<long long>(column.size())) {
                    std::string v = FixedText(column[static_cast<std::size_t>(k)]);
                    Decimals(v);
                    copy.text += v;
                }
            } else if (cell.dates && k < static_cast<long long>(d.dates.size())) {
                copy.text += DateCell(d.dates[static_cast<std::size_t>(k)]);
            }
            if (i + 1 < cells.size()) copy.text += '\t';
        }
        copy.text += "\r\n";
    }

    // The copied rows' X values or dates, for a paste onto another X grid.
    auto range = [&](long long length, long long& from, long long& to) {
        // For length 5, rows 2 to 9 become 2 to 4. A first row past the end falls back to 0, and
        // length 0 gives 0 to -1, so the loops below copy nothing.
        from = first > length - 1 ? 0 : first;
        to = std::min(last, length - 1);
    };
    long long from = 0, to = -1;
    if (d.xKind != 0 && !d.columns.empty()) {
        // The X values go along even when the selection leaves X out; xColumnCopied tells the
        // paste whether the text holds them too. Without a column of id 0, the first column serves
        // as X.
        long long x = LastColumnWithId(d, 0);
        if (x < 0) x = 0;
        const std::vector<double>& column = d.columns[static_cast<std::size_t>(x)];
        range(static_cast<long long>(column.size()), from, to);
        std::vector<float> values;
        for (long long k = from; k <= to; ++k)
            values.push_back(static_cast<float>(column[static_cast<std::size_t>(k)]));
        copy.info.kind = static_cast<int32_t>(FirstColumnKind::Floats);
        copy.info.count = static_cast<int32_t>(values.size());
        copy.firstColumnFormat = kFloatFormatName;
        copy.firstColumnBytes = EncodeFloats(values);
    } else {
        range(static_cast<long long>(d.dates.size()), from, to);
        std::vector<double> values;
        for (long long k = from; k <= to; ++k)
            values.push_back(d.dates[static_cast<std::size_t>(k)]);
        copy.info.kind = static_cast<int32_t>(FirstColumnKind::Dates);
        copy.info.count = static_cast<int32_t>(values.size());
        copy.firstColumnFormat = kDateFormatName;
        copy.firstColumnBytes = EncodeDates(values);
    }
    return copy;
}

std::string CopyStatisticsSelection(const StatisticsCells& cells, int row1, int column1, int row2,
                                    int column2) {
    // A selection wholly outside the grid ends with its first row or column above its last, as
    // rows 10 to 12 of 6 give 10 and 5, and the text stays empty.
    const int r1 = std::max(std::min(row1, row2), 0), r2 = std::min(std::max(row1, row2), cells.rows - 1);
    const int c1 = std::max(std::min(column1, column2), 0);
    const int c2 = std::min(std::max(column1, column2), cells.columns - 1);
    std::string text;
    for (int r = r1; r <= r2; ++r) {
        for (int c = c1; c <= c2; ++c) {
            text += cells.at(r, c);
            if (c < c2) text += '\t';
        }
        if (r < r2) text += '\n';
    }
    // This runs over the joined text, so every point in the copied cells changes, not only decimal
    // ones.
    Decimals(text);
    return text;
}

namespace {

// The parts are views, so the text must outlive them. Neighbouring separators give empty parts,
// and an empty text gives one empty part, so the result has at least one element.
std::vector<std::string_view> Split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(by, start);
        parts.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string_view LeftTrimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    return s;
}

// A data line's first cell is a number other than zero, or starts with "0".
bool IsDataLine(std::string_view line) {
    const std::size_t end = line.find_first_of("\r\n\t");
    std::string_view first = line.substr(0, end);
    while (!first.empty() && first.front() == ' ')
        first.remove_prefix(1);
    if (first.empty()) return false;
    // A result of zero counts as no number below, so real zeros such as "0" or "0,00" have to be
    // accepted here.
    if (first.front() == '0') return true;
    std::string number(first);
    std::replace(number.begin(), number.end(), ',', '.');
    return LeadingNumber(number) != 0.0;
}

// Undoes the comma that copying put in place of the point: "1,5" is read as 1.5.
float CellValue(std::string_view cell) {
    std::string number(cell);
    std::replace(number.begin(), number.end(), ',', '.');
    return static_cast<float>(LeadingNumber(number));
}

void AppendColumn(DocArrayStructure& d, int32_t id) {
    d.columnIds.push_back(id);
    d.columns.emplace_back();
    d.columnNames.emplace_back();
    d.columnUnits.emplace_back();
    d.columnFormulas.emplace_back();
    d.dataReady = 1;
}

} // namespace

InterpolatedPasteOutcome PasteInterpolated(DocArrayStructure& d, const ClipboardContents& clipboard,
                                           const PastePosition& at) {
    using Mode = InterpolatedPasteOutcome::Mode;
    InterpolatedPasteOutcome outcome;

    // Which block the clipboard holds, read whole or not at all.
    std::optional<ClipboardInfo> info;
    if (clipboard.info) info = DecodeInfo(*clipboard.info);
    std::optional<std::vector<float>> xs;
    std::optional<std::vector<double>> dates;
    // The kind admits one block at most, so xs and dates are not both set.
    if (info && info->kind == static_cast<int32_t>(FirstColumnKind::Floats) && clipboard.floats)
        xs = DecodeFloats(*clipboard.floats, info->count);
    if (info && info->kind == static_cast<int32_t>(FirstColumnKind::Dates) && clipboard.dates)
        dates = DecodeDates(*clipboard.dates, info->count);

    if (!xs && !dates) {
        const std::size_t before = d.columns.size();
        PasteTableText(d, clipboard.text, at);
        outcome.mode = Mode::RowByRow;
        outcome.columnsCreated = static_cast<int>(d.columns.size() - before);
        return outcome;
    }
    const long long xColumn = LastColumnWithId(d, 0);
    // A block that is readable but empty, or X values for a document without an X column, leaves
    // the mode at Nothing and the document unchanged.
    if (dates && !dates->empty())
        outcome.mode = Mode::Dates;
    else if (xs && !xs->empty() && d.xKind != 0 && xColumn >= 0)
        outcome.mode = Mode::Floats;
    else
        return outcome; // nothing to place the values on

    // The lines from the first data line on.
    std::vector<std::string_view> lines = Split(clipboard.text, '\n');
    std::size_t firstData = 0;
    while (firstData < lines.size() && !IsDataLine(lines[firstData]))
        ++firstData;
    if (firstData == lines.size()) return outcome;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(firstData));
    lines.front() = LeftTrimmed(lines.front());
    // Splitting at the line feed leaves the CR of each CR LF behind. Once it is gone, the empty
    // part after the final line end can be recognised and dropped instead of counting as a row.
    for (std::string_view& line : lines)
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();

    // The column map from the first data line: -1 for a cell that goes nowhere.
    std::vector<long long> map;
    bool dateCells = false;
    {
        const std::vector<std::string_view> cells = Split(lines.front(), '\t');
        for (std::size_t k = 0; k < cells.size(); ++k) {
            // With firstColumn 3 and gridColumn 2, the first cell goes to id 4 and the next to id
            // 5.
            const long long id =
                static_cast<long long>(at.firstColumn) + at.gridColumn + static_cast<long long>(k) - 1;
            if (d.xKind == 0 && id == 0) {
                dateCells = true;
                continue;
            }
            // A slot of -1 is passed over in every line. The upper limit keeps the id within the
            // int32 that AppendColumn takes.
            map.push_back(cells[k].empty() || id < 0 || id > INT32_MAX ? -1 : id);
        }
    }
    // info is set here, since neither block can be decoded without it. For the cells X, A, B
    // pasted at id 1, the map 1, 2, 3 loses its last entry, and A goes to 1 and B to 2.
    const bool firstCellIsX = dateCells || info->xColumnCopied == 1;
    // The first cell of a line that holds X is not pasted, so the map holds
    // the pasted cells only.
    if (firstCellIsX && !dateCells && !map.empty()) map.pop_back();

    std::vector<std::vector<float>> pasted(map.size());
    if (at.gridRow > 2) {
        for (std::string_view line : lines) {
            std::vector<std::string_view> cells = Split(line, '\t');
            std::size_t skip = firstCellIsX ? 1 : 0;
            for (std::size_t i = 0; i + skip < cells.size() && i < map.size(); ++i)
                if (map[i] >= 0) pasted[i].push_back(CellValue(cells[i + skip]));
        }
    }

    // Targets: the document's dates, or its X column as floats.
    std::vector<float> xTargets;
    // Narrowed as copying narrowed them, so equal X values stay equal on both sides. Being a
    // separate copy, the targets also hold still if the loop below writes into the X column
    // itself.
    if (outcome.mode == Mode::Floats) {
        const std::vector<double>& x = d.columns[static_cast<std::size_t>(xColumn)];
        xTargets.reserve(x.size());
        for (double v : x)
            xTargets.push_back(static_cast<float>(v));
    }
    const std::size_t targetCount = outcome.mode == Mode::Dates ? d.dates.size() : xTargets.size();
    const int m = static_cast<int>(std::min<std::size_t>(targetCount, INT32_MAX));
    // The decoded block holds exactly this many values, and at least one, as empty blocks have
    // returned above.
    const int n = info->count;
    std::vector<float> source, out(static_cast<std::size_t>(m));

    for (std::size_t i = 0; i < map.size(); ++i) {
        if (map[i] < 0) continue;
        long long k = LastColumnWithId(d, map[i]);
        if (k < 0) {
            AppendColumn(d, static_cast<int32_t>(map[i]));
            ++outcome.columnsCreated;
            k = static_cast<long long>(d.columns.size()) - 1;
        }
        // Starting from n zeros gives the interpolation one value for each X: with n = 4 and three
        // pasted values the fourth is 0, and values beyond n are dropped.
        source.assign(static_cast<std::size_t>(n), 0.0f);
        std::copy_n(pasted[i].begin(), std::min<std::size_t>(pasted[i].size(), source.size()),
                    source.begin());
        // Dates stay in double: near day 45000 a float moves in steps of 1/256 day, over five
        // minutes.
        if (outcome.mode == Mode::Dates)
            InterpolateLinear(dates->data(), source.data(), n, d.dates.data(), out.data(), m);
        else
            InterpolateLinearF(xs->data(), source.data(), n, xTargets.data(), out.data(), m);
        // Taken only after AppendColumn, which may have moved the columns. The column is
        // lengthened if needed but not shortened, so values beyond m stay as they were.
        std::vector<double>& column = d.columns[static_cast<std::size_t>(k)];
        if (column.size() < static_cast<std::size_t>(m)) column.resize(static_cast<std::size_t>(m), 0.0);
        std::copy(out.begin(), out.end(), column.begin());
    }
    return outcome;
}
