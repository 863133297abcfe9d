/*
 * Keeps the grid's contents and state without knowing of any window: sparse cell texts, the column
 * widths that were set, one height shared by the rows, and the current cell with the far end of
 * the selection. The setters here check their arguments before changing anything, so a refused
 * call leaves the state as it was. resize touches nearly all of it, since it drops what lies
 * outside the new size and pulls the selection back in.
 */
#include "grid_model.h"

#include <algorithm>
#include <iterator>

namespace varnik::sim {

using com::DISP_E_BADINDEX;
using com::E_INVALIDARG;
using com::HRESULT;
using com::S_OK;

HRESULT GridModel::resize(int32_t rows, int32_t cols) {
    // Multiplied in 64 bits, as 50000 by 50000 would overflow an int32_t.
    if (rows < 1 || cols < 1 || int64_t(rows) * cols > kMaxCells) return DISP_E_BADINDEX;
    if (rows < rows_ || cols < cols_)
        for (auto it = cells_.begin(); it != cells_.end();) {
            // The key holds the row in its high 32 bits and the column in the low 32.
            const int32_t r = int32_t(it->first >> 32), c = int32_t(it->first & 0xFFFFFFFFu);
            it = (r >= rows || c >= cols) ? cells_.erase(it) : std::next(it);
        }
    colWidths_.erase(colWidths_.lower_bound(cols), colWidths_.end());
    rows_ = rows;
    cols_ = cols;
    // The current cell stays inside, below the fixed row and column when there is room.
    const auto clampTo = [](int32_t v, int32_t n) { return std::clamp(v, n > 1 ? 1 : 0, n - 1); };
    // With 3 rows left, row 7 becomes 2 and row 0 becomes 1; with one row left, either becomes 0.
    row_ = clampTo(row_, rows_);
    col_ = clampTo(col_, cols_);
    rowSel_ = clampTo(rowSel_, rows_);
    colSel_ = clampTo(colSel_, cols_);
    return S_OK;
}

const std::string& GridModel::textAt(int32_t row, int32_t col) const {
    static const std::string empty;
    if (!inRows(row) || !inCols(col)) return empty;
    auto it = cells_.find(key(row, col));
    return it == cells_.end() ? empty : it->second;
}

HRESULT GridModel::text(int32_t row, int32_t col, std::string& out) const {
    if (!inRows(row) || !inCols(col)) return DISP_E_BADINDEX;
    out = textAt(row, col);
    return S_OK;
}

HRESULT GridModel::setText(int32_t row, int32_t col, std::string_view utf8) {
    if (!inRows(row) || !inCols(col)) return DISP_E_BADINDEX;
    // Empty text is kept as no entry, which textAt reads back as empty.
    if (utf8.empty())
        cells_.erase(key(row, col));
    else
        cells_[key(row, col)] = std::string(utf8);
    return S_OK;
}

HRESULT GridModel::colWidth(int32_t col, int32_t& twips) const {
    if (!inCols(col)) return DISP_E_BADINDEX;
    auto it = colWidths_.find(col);
    twips = it == colWidths_.end() ? kDefaultColWidthTwips : it->second;
    return S_OK;
}

HRESULT GridModel::setColWidth(int32_t col, int32_t twips) {
    if (!inCols(col)) return DISP_E_BADINDEX;
    // Checked before the range test, which would refuse -1.
    if (twips == -1) {
        colWidths_.erase(col);
        return S_OK;
    }
    if (twips < 0 || twips > kMaxWidthTwips) return E_INVALIDARG;
    colWidths_[col] = twips;
    return S_OK;
}

HRESULT GridModel::rowHeight(int32_t row, int32_t& twips) const {
    if (!inRows(row)) return DISP_E_BADINDEX;
    twips = defaultRowHeight_;
    return S_OK;
}

HRESULT GridModel::rowTop(int32_t row, int32_t& twips) const {
    if (!inRows(row)) return DISP_E_BADINDEX;
    const int64_t top = int64_t(row) * defaultRowHeight_;
    twips = int32_t(std::min<int64_t>(top, INT32_MAX));
    return S_OK;
}

HRESULT GridModel::colLeft(int32_t col, int32_t& twips) const {
    if (!inCols(col)) return DISP_E_BADINDEX;
    // Takes each column before col at the default width, then corrects those set: with default D
    // and only column 0 set, to 500, column 3 starts at 2D + 500.
    int64_t left = int64_t(col) * kDefaultColWidthTwips;
    for (auto it = colWidths_.begin(); it != colWidths_.end() && it->first < col; ++it)
        left += it->second - kDefaultColWidthTwips;
    twips = int32_t(std::clamp<int64_t>(left, 0, INT32_MAX));
    return S_OK;
}

HRESULT GridModel::setRow(int32_t r) {
    if (!inRows(r)) return DISP_E_BADINDEX;
    // Carries the far end along, so a host that wants a range sets Row before RowSel.
    row_ = rowSel_ = r;
    return S_OK;
}

HRESULT GridModel::setCol(int32_t c) {
    if (!inCols(c)) return DISP_E_BADINDEX;
    col_ = colSel_ = c;
    return S_OK;
}

HRESULT GridModel::setRowSel(int32_t r) {
    if (!inRows(r)) return DISP_E_BADINDEX;
    rowSel_ = r;
    return S_OK;
}

HRESULT GridModel::setColSel(int32_t c) {
    if (!inCols(c)) return DISP_E_BADINDEX;
    colSel_ = c;
    return S_OK;
}

} // namespace varnik::sim
