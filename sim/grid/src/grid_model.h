// The grid's table, apart from any window: its size, the texts of its cells,
// the widths of its columns and the heights of its rows in twips, the current
// cell and the far end of the selection, and the redraw switch. Row 0 and
// column 0 are the fixed header row and column.
//
// Cells are kept sparse (only texts that are not empty take memory) and so
// are sizes (a default and the columns set apart from it), so a large grid
// costs what it holds. The grid never grows past kMaxCells cells, so a
// document cannot make it allocate without bound. An index outside the grid,
// or a size past the cap, answers DISP_E_BADINDEX and changes nothing.
// Texts are UTF-8 inside the model.
#pragma once

#include "varnik/com/result.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace varnik::sim {

class GridModel {
public:
    static constexpr int64_t kMaxCells = 10'000'000;
    static constexpr int32_t kDefaultRows = 2, kDefaultCols = 2;
    static constexpr int32_t kDefaultColWidthTwips = 960;
    static constexpr int32_t kDefaultRowHeightTwips = 240;
    // A width above this (about 1000 inches) is refused.
    static constexpr int32_t kMaxWidthTwips = 1'440'000;

    int32_t rows() const { return rows_; }
    int32_t cols() const { return cols_; }
    // Both at least 1 (the fixed row and column stay) and at most kMaxCells
    // cells together; texts, widths and the selection are cut to the new size.
    com::HRESULT setRows(int32_t n) { return resize(n, cols_); }
    com::HRESULT setCols(int32_t n) { return resize(rows_, n); }
    com::HRESULT resize(int32_t rows, int32_t cols);

    com::HRESULT text(int32_t row, int32_t col, std::string& out) const;
    com::HRESULT setText(int32_t row, int32_t col, std::string_view utf8);
    // Cheap access for drawing; an index outside the grid reads empty.
    const std::string& textAt(int32_t row, int32_t col) const;

    // Width of a column: the one set, else the default. -1 puts back the default.
    com::HRESULT colWidth(int32_t col, int32_t& twips) const;
    com::HRESULT setColWidth(int32_t col, int32_t twips);
    com::HRESULT rowHeight(int32_t row, int32_t& twips) const;
    // The distance from the grid's top to a row, from its left to a column:
    // the sums of the heights and widths before them.
    com::HRESULT rowTop(int32_t row, int32_t& twips) const;
    com::HRESULT colLeft(int32_t col, int32_t& twips) const;
    int32_t defaultRowHeight() const { return defaultRowHeight_; }
    // The row height the font gives, never below 1 twip.
    void setDefaultRowHeight(int32_t twips) { defaultRowHeight_ = twips > 0 ? twips : 1; }

    int32_t row() const { return row_; }
    int32_t col() const { return col_; }
    int32_t rowSel() const { return rowSel_; }
    int32_t colSel() const { return colSel_; }
    // Moving the current cell makes it the whole selection, as the grid's
    // hosts expect; the far end is then set on its own.
    com::HRESULT setRow(int32_t r);
    com::HRESULT setCol(int32_t c);
    com::HRESULT setRowSel(int32_t r);
    com::HRESULT setColSel(int32_t c);

    int32_t member47() const { return member47_; }
    void setMember47(int32_t v) { member47_ = v; }

private:
    bool inRows(int32_t r) const { return r >= 0 && r < rows_; }
    bool inCols(int32_t c) const { return c >= 0 && c < cols_; }
    static uint64_t key(int32_t r, int32_t c) { return (uint64_t(uint32_t(r)) << 32) | uint32_t(c); }

    int32_t rows_ = kDefaultRows, cols_ = kDefaultCols;
    std::unordered_map<uint64_t, std::string> cells_;
    std::map<int32_t, int32_t> colWidths_; // columns whose width was set
    int32_t defaultRowHeight_ = kDefaultRowHeightTwips;
    int32_t row_ = 1, col_ = 1, rowSel_ = 1, colSel_ = 1;
    int32_t member47_ = 0;
};

} // namespace varnik::sim
