/*
 * Writes a book to disk as an .xlsx file through libxlsxwriter. saveWorkbook opens a replacement
 * file, lets the library write to it by descriptor name, copies each sheet's widths and cells,
 * closes the workbook and only then commits. Formats supplies the cell formats and writeCell picks
 * the library call for the cell's kind. Any failure returns a text before the commit.
 */
#include "xlsx_save.h"

#include "varnik/os/replacement.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

namespace varnik::sim::excel {

namespace {

struct AlignmentRow {
    int32_t value;
    uint8_t lxw;
};

// The spreadsheet's alignment constants as libxlsxwriter's; the defaults
// (general, bottom) need no format of their own.
const AlignmentRow kHorizontalRows[] = {
    {xlGeneral, LXW_ALIGN_NONE},
    {xlLeft, LXW_ALIGN_LEFT},
    {xlCenter, LXW_ALIGN_CENTER},
    {xlRight, LXW_ALIGN_RIGHT},
    {xlFill, LXW_ALIGN_FILL},
    {xlJustify, LXW_ALIGN_JUSTIFY},
    {xlCenterAcrossSelection, LXW_ALIGN_CENTER_ACROSS},
    {xlDistributed, LXW_ALIGN_DISTRIBUTED},
};
const AlignmentRow kVerticalRows[] = {
    {xlBottom, LXW_ALIGN_NONE},
    {xlTop, LXW_ALIGN_VERTICAL_TOP},
    {xlCenter, LXW_ALIGN_VERTICAL_CENTER},
    {xlJustify, LXW_ALIGN_VERTICAL_JUSTIFY},
    {xlDistributed, LXW_ALIGN_VERTICAL_DISTRIBUTED},
};

// A value missing from the table gives LXW_ALIGN_NONE, which is zero, so the caller sets no
// alignment for it.
template <std::size_t N> uint8_t lxwOf(const AlignmentRow (&rows)[N], int32_t value) {
    for (const auto& r : rows)
        if (r.value == value) return r.lxw;
    return LXW_ALIGN_NONE;
}

// Serves the early returns of saveWorkbook: workbook_close is also what frees the library's
// memory.
struct WorkbookCloser {
    void operator()(lxw_workbook* w) const {
        if (w) workbook_close(w);
    }
};

// One format per alignment pair and per kind that needs a number format,
// made on first use.
class Formats {
public:
    explicit Formats(lxw_workbook* book) : book_(book) {}
    lxw_format* of(const Cell& cell) {
        const bool date = cell.kind == Cell::Kind::Date;
        // A null format means the library's default. A date needs a format even with default
        // alignment, or it would show as a bare number.
        if (cell.horizontal == xlGeneral && cell.vertical == xlBottom && !date) return nullptr;
        auto key = std::make_tuple(cell.horizontal, cell.vertical, date);
        auto it = made_.find(key);
        if (it != made_.end()) return it->second;
        // The workbook owns its formats and frees them on closing, so the map holds plain pointers
        // that are good only until then.
        lxw_format* f = workbook_add_format(book_);
        if (!f) return nullptr;
        if (uint8_t h = lxwOf(kHorizontalRows, cell.horizontal)) format_set_align(f, h);
        if (uint8_t v = lxwOf(kVerticalRows, cell.vertical)) format_set_align(f, v);
        if (date) format_set_num_format(f, "dd.mm.yyyy hh:mm:ss");
        made_[key] = f;
        return f;
    }

private:
    lxw_workbook* book_;
    std::map<std::tuple<int32_t, int32_t, bool>, lxw_format*> made_;
};

lxw_error writeCell(lxw_worksheet* ws, uint32_t row, uint16_t col, const Cell& cell, lxw_format* format) {
    switch (cell.kind) {
    case Cell::Kind::Number:
    case Cell::Kind::Date:
        return worksheet_write_number(ws, row, col, cell.number, format);
    case Cell::Kind::Text:
        return worksheet_write_string(ws, row, col, cell.text.c_str(), format);
    case Cell::Kind::Boolean:
        return worksheet_write_boolean(ws, row, col, cell.number != 0, format);
    default:
        // An Empty cell is still written because it may carry an alignment; the library skips a
        // blank that has no format.
        return worksheet_write_blank(ws, row, col, format);
    }
}

std::string lxwFailure(lxw_error e) {
    return lxw_strerror(e);
}

} // namespace

std::string saveWorkbook(const Book& book, const std::string& path, bool replaceExisting,
                         bool readOnlyRecommended) {
    using os::ReplacementFile;
    // Declared before the workbook, so on an early return the workbook is closed first, while the
    // file it writes to is still open.
    ReplacementFile file;
    if (int e = file.open(path, replaceExisting ? ReplacementFile::Mode::Replace
                                                : ReplacementFile::Mode::CreateNew))
        return std::strerror(e);
    // libxlsxwriter opens the file it is named: the temporary file's own
    // descriptor name, which no rename can point elsewhere.
    const std::string target = file.descriptorPath();
    lxw_workbook* raw = workbook_new(target.c_str());
    if (!raw) return std::strerror(ENOMEM);
    std::unique_ptr<lxw_workbook, WorkbookCloser> wb(raw);
    Formats formats(raw);
    if (readOnlyRecommended) workbook_read_only_recommended(raw);
    for (const auto& sheet : book.sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(raw, sheet->name.c_str());
        if (!ws) return "the sheet \"" + sheet->name + "\" cannot be written";
        for (const auto& [column, width] : sheet->widths)
            if (lxw_error e = worksheet_set_column(ws, static_cast<lxw_col_t>(column),
                                                   static_cast<lxw_col_t>(column), width, nullptr))
                return lxwFailure(e);
        // Keys are passed on unchanged, so the book counts from zero as the library does: A1 is
        // {0, 0}. The last column, XFD, is 16383 and fits the 16-bit cast.
        for (const auto& [at, cell] : sheet->cells)
            if (lxw_error e =
                    writeCell(ws, at.first, static_cast<uint16_t>(at.second), cell, formats.of(cell)))
                return lxwFailure(e);
    }
    // The library writes the file's content here, so write errors surface now and the commit must
    // wait for the result. workbook_close frees the workbook even when it fails, hence the
    // release: the deleter must not close it again.
    lxw_error closed = workbook_close(wb.release());
    if (closed != LXW_NO_ERROR) return lxwFailure(closed);
    if (int e = file.commit()) return std::strerror(e);
    return {};
}

} // namespace varnik::sim::excel
