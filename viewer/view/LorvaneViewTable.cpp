// The result view's table: filling the data and text-line grids, their
// scroll ranges, and the edits the table page reports. The texts, widths
// and edits come from the window-free table core; this file hands it the
// grids' numbers and copies its texts into the grid controls.
#include <wx/dcclient.h>
#include <wx/window.h>

#include <wx/textctrl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "calc/Postfix.h"
#include "LorvaneView.h"
#include "table/FormulaColouring.h"
#include "table/TableEdit.h"
#include "table/TableGrid.h"
#include "TabPage2.h"
#include "TabPage3.h"
#include "TabPage4.h"
#include "varnik/os/text.h"

namespace {

using varnik::os::utf16ToUtf8;
using varnik::os::utf8ToUtf16;

// The spectrogram page's control as the table reads it.
class ControlSpectrogram final : public SpectrogramTableSource {
public:
    // Keeps a reference, so the control must outlive this object. contextOf builds a new one for
    // each refill and drops it with the context.
    explicit ControlSpectrogram(CCindralctrl1& control) : control_(control) {}
    int Number() const override { return control_.GetNumber(); }
    int Size() const override { return control_.GetSize(); }
    double DeltaT() const override { return control_.GetDeltaT(); }
    double Xfirst() const override { return control_.GetXfirst(); }
    double Xend() const override { return control_.GetXend(); }
    float GetPointAt(int column, int row) const override { return control_.GetPointAt(column, row); }
    // The control answers the X row whether or not it holds explicit
    // coordinates (zeros when it does not); only a control that uses them
    // (its AltCoords property is 1) has an explicit X row, so the others get
    // their frequencies from the X range.
    int32_t GetCindralLine(int32_t index, std::vector<float>& out) const override {
        const int size = control_.GetSize();
        if (size <= 0) return -1;
        if (index == -1) {
            // Asked for index -1 alone, the X row; -1 as the return value tells the caller that
            // there is no such row.
            const varnik::com::Variant alt = control_.GetProperty(kAltCoords);
            if (alt.type() != varnik::com::VarType::I4 || alt.asInt() != 1) return -1;
        }
        // The control writes through a bare pointer, so the buffer must have its full size before
        // the call. Values it leaves out read as 0.
        out.assign(static_cast<std::size_t>(size), 0.0f);
        return control_.GetCindralLine(index, out.data());
    }

private:
    static constexpr varnik::com::DispId kAltCoords = 24;
    CCindralctrl1& control_;
};

// The horizontal density of a grid's window, 0 (taken as 96 by the core)
// when it has none.
double PixelsPerInch(CMshflexgrid1& grid) {
    wxWindow* w = grid.GetSafeHwnd();
    if (!w) return 0;
    wxClientDC dc(w);
    return dc.GetPPI().x;
}

// A grid's texts as the core reads and writes them: the cells of `rows`
// (all columns) copied in, so that what the core leaves stays as it was.
TableCells ReadRows(CMshflexgrid1& grid, std::initializer_list<int> rows) {
    // The array has the grid's full size, but only the listed rows are read. A row beyond the grid
    // is skipped, so a grid of two rows asked for rows 1 and 2 gives row 1.
    TableCells cells(grid.GetRows(), grid.GetCols());
    for (int r : rows)
        for (int c = 0; c < cells.Cols() && r < cells.Rows(); ++c)
            cells.Set(r, c, utf16ToUtf8(grid.GetTextMatrix(r, c)));
    return cells;
}

// Writes back the cells of `rows` that the core changed.
void WriteChangedRows(CMshflexgrid1& grid, const TableCells& cells, const TableCells& before,
                      std::initializer_list<int> rows) {
    // Both arrays must have the same size, since `before` is read at the indices of `cells`.
    // Comparing them spares the control a write for an unchanged text.
    for (int r : rows)
        for (int c = 0; c < cells.Cols() && r < cells.Rows(); ++c)
            if (cells.At(r, c) != before.At(r, c)) grid.SetTextMatrix(r, c, utf8ToUtf16(cells.At(r, c)));
}

// The caption left of the formula line ("<X>", "<Y%i>"), the page's only
// item without a number of its own.
constexpr int kFormulaLabelItem = -1;

// What the table's refills read of the view and its pages.
struct TableContext {
    // The document and page pointers are borrowed and may be null; the spectrogram reader is
    // owned. A context is meant for one call and is not kept, as its scroll positions are a
    // snapshot.
    CLorvaneDocCore* doc = nullptr;
    CTabPage2* page = nullptr;
    std::unique_ptr<ControlSpectrogram> spectrogram;
    TableScrollBars bars;

    const SpectrogramTableSource* source() const { return spectrogram.get(); }
};

TableContext contextOf(CLorvaneView& v) {
    TableContext c;
    c.doc = v.GetCoreDocument();
    // A page whose window does not exist yet counts as no page, so callers need a single null
    // check before using its controls.
    c.page = v.m_pPage2 && v.m_pPage2->window() ? v.m_pPage2.get() : nullptr;
    // The spectrogram is read only if the document is marked as having one and the control exists;
    // otherwise source() returns null.
    if (c.doc && c.doc->m_data.spectrogram == 1 && v.m_pPage3 && v.m_pPage3->m_spectrogram.IsCreated())
        c.spectrogram = std::make_unique<ControlSpectrogram>(v.m_pPage3->m_spectrogram);
    if (c.page) {
        c.bars.rowPosition = c.page->m_rowScroll.GetScrollPos();
        c.bars.rowLimit = c.page->m_rowScroll.GetScrollLimit();
        c.bars.columnPosition = c.page->m_columnScroll.GetScrollPos();
    }
    return c;
}

// Copies the view's members as they are now. FillTableGrid replaces the first row, first column
// and layout afterwards, because its arguments and new layout come before the stored ones.
TableView tableViewOf(const CLorvaneView& v) {
    TableView t;
    t.firstRow = v.m_firstRow;
    t.firstColumn = v.m_firstColumn;
    t.firstCommentRow = v.m_firstCommentRow;
    t.longestColumn = v.m_longestColumn;
    t.layout.gridColumnCount = v.m_gridColumnCount;
    t.layout.visibleRowCount = v.m_visibleRowCount;
    return t;
}

// Colours the formula line's tokens (text colour only), keeping the
// user's selection.
void RecolourFormulaLine(CMyRichEditCtrl& line) {
    // The formula is split into runs, and each run is coloured from its start up to but not
    // including its end: start 4 and length 3 cover positions 4 to 6. SetStyle leaves the text
    // itself unchanged.
    wxTextCtrl* text = line.wxtext();
    if (!text) return;
    const std::u16string formula = line.GetWindowText();
    if (formula.empty()) return;
    long from = 0, to = 0;
    // The selection is read before the styling and set again after it, so the user's caret and
    // marked text stay where they were.
    text->GetSelection(&from, &to);
    for (const ColouredRun& run : ColourFormula(formula, FormulaOperandNames(), StandardFunctionNames())) {
        const wxColour colour(run.colour.red, run.colour.green, run.colour.blue);
        text->SetStyle(static_cast<long>(run.start), static_cast<long>(run.start + run.length),
                       wxTextAttr(colour));
    }
    text->SetSelection(from, to);
}

} // namespace

// Derives the width of the text grid's column from the view's client width and the density of that
// grid's window.
int CLorvaneView::SizeCommentGrid() {
    if (!m_pPage2 || !m_pPage2->m_textGrid.IsCreated()) return 0;
    CRect client;
    GetClientRect(&client);
    m_pPage2->m_textGrid.SetColWidth(0,
                                     CommentColumnWidth(client.Width(), PixelsPerInch(m_pPage2->m_textGrid)));
    return 0;
}

int CLorvaneView::UpdateTableScrollRanges() {
    TableContext c = contextOf(*this);
    if (!c.doc) return 0;
    const TableScrollRanges s =
        ComputeTableScrollRanges(c.doc->m_data, c.doc->m_textLines.size(), c.source());
    // Stored before the page check, so the longest column is current even without a table page;
    // OnTableDeleteRows depends on it.
    m_longestColumn = s.longestColumn;
    if (!c.page) return 0;
    auto apply = [](CScrollBar& bar, const ScrollRange& r) {
        // The false suppresses the redraw for the range change.
        bar.SetScrollRange(r.minimum, r.maximum, false);
        bar.SetPage(r.page);
    };
    apply(c.page->m_rowScroll, s.rows);
    apply(c.page->m_columnScroll, s.columns);
    apply(c.page->m_textScroll, s.comments);
    return 0;
}

// Refills rows 1 and 2 of the data grid, the same rows of the statistics grid if it exists, and
// the text lines. The core works on copies, and the data and statistics cells that differ are then
// written back.
int CLorvaneView::FillTableHeaders() {
    TableContext c = contextOf(*this);
    if (!c.doc || !c.page) return 0;
    CMshflexgrid1& data = c.page->m_dataGrid;
    CMshflexgrid1& text = c.page->m_textGrid;

    // Kept unchanged beside the working copy, so that WriteChangedRows can tell which texts the
    // core altered.
    const TableCells dataBefore = ReadRows(data, {1, 2});
    TableCells dataCells = dataBefore;
    CMshflexgrid1* statGrid = m_pPage4 && m_pPage4->m_statGrid.IsCreated() ? &m_pPage4->m_statGrid : nullptr;
    const TableCells statBefore = statGrid ? ReadRows(*statGrid, {1, 2}) : TableCells();
    TableCells statCells = statBefore;
    // A text grid that does not exist yields zero rows, so the core has no comment cells to fill.
    TableCells comments(text.IsCreated() ? text.GetRows() : 0, 1);

    ::FillTableHeaders(dataCells, statGrid ? &statCells : nullptr, comments, c.doc->m_data,
                       c.doc->m_textLines, tableViewOf(*this), c.source(), c.bars);

    if (text.IsCreated()) {
        if (text.GetCols() != 1) text.SetCols(1);
        for (int r = 0; r < comments.Rows(); ++r)
            text.SetTextMatrix(r, 0, utf8ToUtf16(comments.At(r, 0)));
    }
    WriteChangedRows(data, dataCells, dataBefore, {1, 2});
    if (statGrid) WriteChangedRows(*statGrid, statCells, statBefore, {1, 2});
    return 0;
}

// Computes the layout for the window's size, lets the core fill an array of texts, then resizes
// the grid and copies them in. The first row and column are arguments, and the members holding
// them are not changed here.
int CLorvaneView::FillTableGrid(int firstRow, int firstColumn) {
    TableContext c = contextOf(*this);
    if (!c.doc || !c.page || !c.page->m_dataGrid.IsCreated()) return 0;
    CMshflexgrid1& grid = c.page->m_dataGrid;
    const DocArrayStructure& d = c.doc->m_data;

    CRect client;
    GetClientRect(&client);
    TableGeometry g;
    g.clientWidth = client.Width();
    g.clientHeight = client.Height();
    g.pixelsPerInch = PixelsPerInch(grid);
    g.rowHeightTwips = grid.GetRowHeight(0);
    // The layout starts from m_firstColumn, not from the argument, so the handlers store a new
    // scroll position before they call this.
    const TableLayout layout = ComputeTableLayout(d, m_firstColumn, g);
    // Kept for others: tableViewOf passes both counts to the header refill, and OnTableCopy passes
    // the row count to the table copy.
    m_gridColumnCount = layout.gridColumnCount;
    m_visibleRowCount = layout.visibleRowCount;

    TableView view = tableViewOf(*this);
    view.firstRow = firstRow;
    view.firstColumn = firstColumn;
    view.layout = layout;
    TableCells cells(grid.GetRows(), grid.GetCols());
    ::FillTableGrid(cells, d, view, c.source(), c.bars);

    // A layout without columns, or with no more than two rows, leaves the grid's size as it is.
    if (layout.gridColumnCount > 0) grid.SetCols(layout.gridColumnCount);
    if (layout.visibleRowCount > 2) grid.SetRows(layout.visibleRowCount);
    for (std::size_t j = 0; j < layout.columnWidths.size(); ++j)
        grid.SetColWidth(static_cast<int32_t>(j), layout.columnWidths[j]);
    m_appliedColumnCount = m_gridColumnCount;
    m_bColumnWidthsDirty = 0;

    // Row 0 (the labels), the row numbers and the data rows: every refill
    // rewrites each of them; rows 1 and 2 belong to the headers' refill.
    const int rows = std::min(cells.Rows(), grid.GetRows());
    const int cols = std::min(cells.Cols(), grid.GetCols());
    for (int col = 1; col < cols; ++col)
        grid.SetTextMatrix(0, col, utf8ToUtf16(cells.At(0, col)));
    // In row 2 only the first column, the row number, is written. With five columns, row 2 takes
    // one text and row 3 takes five.
    for (int row = 2; row < rows; ++row)
        for (int col = 0; col < (row == 2 ? 1 : cols); ++col)
            grid.SetTextMatrix(row, col, utf8ToUtf16(cells.At(row, col)));
    return 0;
}

// Stores the new first row and refills the grid; the headers are not refilled.
LRESULT CLorvaneView::OnTableRowScroll(WPARAM, LPARAM) {
    if (!m_pPage2) return 0;
    m_firstRow = m_pPage2->m_rowScroll.GetScrollPos();
    FillTableGrid(m_firstRow, m_firstColumn);
    return 0;
}

LRESULT CLorvaneView::OnTableColumnScroll(WPARAM w, LPARAM l) {
    // For this message l carries the position as a fraction, and the row the curves now start from
    // is stored. StatisticsVisibleRange adds that row to the graph's points.
    if (w == 1) {
        // The graph page scrolled past what the control holds: re-send the curves.
        if (const CLorvaneDocCore* doc = GetCoreDocument())
            m_graphStartRow = ResendFromFraction(*doc, l, DisplayTargets());
        return 0;
    }
    if (!m_pPage2) return 0;
    // Marks the widths as outdated; FillTableGrid clears the mark once it has applied the new
    // ones.
    m_bColumnWidthsDirty = 1;
    m_firstColumn = m_pPage2->m_columnScroll.GetScrollPos();
    // The grid goes first because it updates the column count, which the header refill then reads
    // through tableViewOf.
    FillTableGrid(m_firstRow, m_firstColumn);
    FillTableHeaders();
    return 0;
}

// The edit position is that of the visible grid, so the scroll offsets go with it. The scroll
// ranges are computed again because an edit can change a column's length, and the graph is given
// the new data.
LRESULT CLorvaneView::OnTableCellEdited(WPARAM, LPARAM) {
    CLorvaneDocCore* doc = GetCoreDocument();
    if (!doc || !m_pPage2) return 0;
    EditTableCell(doc->m_data, m_firstRow, m_firstColumn, m_pPage2->m_editRow, m_pPage2->m_editColumn,
                  m_pPage2->m_editValue);
    FillTableGrid(m_firstRow, m_firstColumn);
    UpdateTableScrollRanges();
    ShowDocumentInGraph();
    return 0;
}

LRESULT CLorvaneView::OnTableDeleteColumn(WPARAM, LPARAM) {
    CLorvaneDocCore* doc = GetCoreDocument();
    if (!doc || !m_pPage2) return 0;
    // The grid's current column counts from the visible part, so the core gets the first shown
    // column with it to find the document's column.
    DeleteTableColumn(doc->m_data, m_firstColumn, m_pPage2->m_dataGrid.GetCol());
    FillTableHeaders();
    FillTableGrid(m_firstRow, m_firstColumn);
    UpdateTableScrollRanges();
    ShowDocumentInGraph();
    RebuildColumnMenu();
    return 0;
}

LRESULT CLorvaneView::OnTableDeleteRows(WPARAM, LPARAM) {
    CLorvaneDocCore* doc = GetCoreDocument();
    if (!doc || !m_pPage2) return 0;
    CMshflexgrid1& grid = m_pPage2->m_dataGrid;
    // The current row and the selection's end are passed in the order the grid gives them.
    // m_longestColumn comes from the last UpdateTableScrollRanges, which must therefore run after
    // each change of the data.
    DeleteTableRows(doc->m_data, m_firstRow, m_longestColumn, grid.GetRow(), grid.GetRowSel());
    FillTableHeaders();
    FillTableGrid(m_firstRow, m_firstColumn);
    UpdateTableScrollRanges();
    ShowDocumentInGraph();
    RebuildColumnMenu();
    return 0;
}

LRESULT CLorvaneView::OnTableHeaderEdited(WPARAM, LPARAM) {
    CLorvaneDocCore* doc = GetCoreDocument();
    if (!doc || !m_pPage2) return 0;
    // The headers are refilled only if the core reports a change; the graph is refreshed in both
    // cases.
    if (EditTableHeader(doc->m_data, m_firstColumn, m_pPage2->m_editRow, m_pPage2->m_editColumn,
                        utf16ToUtf8(m_pPage2->m_headerText)))
        FillTableHeaders();
    ShowDocumentInGraph();
    return 0;
}

LRESULT CLorvaneView::OnTableCellSelected(WPARAM, LPARAM) {
    CLorvaneDocCore* doc = GetCoreDocument();
    if (!doc || !m_pPage2) return 0;
    CMshflexgrid1& grid = m_pPage2->m_dataGrid;
    const TableCellSelection s =
        SelectTableCell(doc->m_data, m_firstRow, m_firstColumn, grid.GetRow(), grid.GetCol());
    // No formula in the answer leaves the line's text as it was.
    if (s.formula) {
        CMyRichEditCtrl& line = m_pPage2->m_formulaLine;
        // Selects the whole line, so that the replacement below overwrites it instead of inserting
        // at the caret.
        line.SetSel(0, -1);
        line.ReplaceSel(utf8ToUtf16(*s.formula));
    }
    if (m_pPage2->window()) m_pPage2->SetDlgItemText(kFormulaLabelItem, utf8ToUtf16(s.label));
    // Without an id in the answer the earlier target column stays in force. The recolouring comes
    // after the text has been replaced because it reads the formula back from the line.
    if (s.targetColumnId) {
        m_targetColumnId = *s.targetColumnId;
        RecolourFormulaLine(m_pPage2->m_formulaLine);
    }
    m_selectedRow = s.selectedRow;
    m_selectedColumn = s.selectedColumn;
    return 0;
}

// The text lines are filled by FillTableHeaders, so a scroll of the text grid goes through it as
// well.
LRESULT CLorvaneView::OnCommentScroll(WPARAM, LPARAM) {
    if (!m_pPage2) return 0;
    m_firstCommentRow = m_pPage2->m_textScroll.GetScrollPos();
    FillTableHeaders();
    return 0;
}

LRESULT CLorvaneView::OnCommentEdited(WPARAM, LPARAM) {
    CLorvaneDocCore* doc = GetCoreDocument();
    if (!doc || !m_pPage2) return 0;
    // The first shown line and the grid row together locate the edited text line. The ranges are
    // recomputed afterwards because they depend on the number of lines.
    EditTextLine(doc->m_textLines, m_firstCommentRow, m_pPage2->m_textGrid.GetRow(),
                 utf16ToUtf8(m_pPage2->m_commentText));
    UpdateTableScrollRanges();
    FillTableHeaders();
    return 0;
}
