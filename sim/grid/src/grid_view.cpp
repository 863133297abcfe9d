/*
 * Shows a GridModel in a wxGrid and turns mouse and key input into changes of that model. Cell
 * texts are pulled through a virtual table when the grid asks, while counts, widths and the
 * selection are pushed to the grid by the sync methods and showSelection. Input is caught on the
 * grid's inner cell window; pressAt changes the model and hands the control the selection from
 * before. The counts last told to the grid are kept here, so after a resize syncSize has to run
 * before widths and selection can be shown.
 */
#include "grid_view.h"

#include "grid_ctrl.h"

#include <wx/grid.h>

#include <algorithm>

namespace varnik::sim {

namespace {

// The rows and columns of the model, as the grid asks for them: only the
// cells it draws are ever read.
class ModelTable final : public wxGridTableBase {
public:
    // The attribute starts with one reference, which the table keeps until its destructor; GetAttr
    // adds one more for each answer.
    explicit ModelTable(GridModel& model) : model_(model) {
        header_ = new wxGridCellAttr;
        header_->SetBackgroundColour(wxColour(212, 208, 200));
        header_->SetAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    }
    // Attributes are reference counted, so the table drops its own reference and leaves any the
    // grid still holds intact.
    ~ModelTable() override { header_->DecRef(); }
    int GetNumberRows() override { return model_.rows(); }
    int GetNumberCols() override { return model_.cols(); }
    bool IsEmptyCell(int row, int col) override { return model_.textAt(row, col).empty(); }
    wxString GetValue(int row, int col) override { return wxString::FromUTF8(model_.textAt(row, col)); }
    void SetValue(int, int, const wxString&) override {} // the grid never edits in place
    bool CanHaveAttributes() override { return true; }
    // Row 0 and column 0 share one header look: (0, 5) and (5, 0) get it, while (5, 5) gets null
    // and so the grid's defaults. The caller releases what it is given, hence the extra reference.
    wxGridCellAttr* GetAttr(int row, int col, wxGridCellAttr::wxAttrKind) override {
        if (row != 0 && col != 0) return nullptr;
        header_->IncRef();
        return header_;
    }

private:
    GridModel& model_;
    wxGridCellAttr* header_;
};

int16_t shiftOf(const wxKeyboardState& e) {
    int16_t s = 0;
    if (e.ShiftDown()) s |= SHIFT_MASK;
    if (e.ControlDown()) s |= CTRL_MASK;
    if (e.AltDown()) s |= ALT_MASK;
    return s;
}

} // namespace

GridView::GridView(CVarnikGridCtrl& ctrl, wxWindow* parent) : ctrl_(ctrl) {
    grid_ =
        new wxGrid(parent, wxID_ANY, wxPoint(0, 0), parent->GetClientSize(), wxWANTS_CHARS | wxBORDER_NONE);
    // With true the grid owns the table and deletes it. The table holds a reference to the model,
    // so the model must outlive the grid.
    grid_->SetTable(new ModelTable(ctrl.model()), true, wxGrid::wxGridSelectCells);
    shownRows_ = grid_->GetNumberRows();
    shownCols_ = grid_->GetNumberCols();
    // The grid's own labels are hidden because the model's row 0 and column 0 serve as headers.
    grid_->SetRowLabelSize(0);
    grid_->SetColLabelSize(0);
    grid_->EnableEditing(false);
    grid_->EnableDragRowSize(false);
    grid_->EnableDragColSize(false);
    grid_->EnableDragGridSize(false);
    // Twips become pixels at the display's resolution: 960 twips at 96 pixels per inch are 64
    // pixels.
    grid_->SetDefaultColSize(ctrl.toPixels(GridModel::kDefaultColWidthTwips), true);
    grid_->SetCellHighlightPenWidth(1);
    wxWindow* cells = grid_->GetGridWindow();
    // Handlers bound here run before wxGrid's own and do not skip the event, so the grid's
    // built-in selecting and dragging stay out of the way.
    for (const auto& t :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MOTION, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,
          wxEVT_RIGHT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MOUSEWHEEL})
        cells->Bind(t, &GridView::mouse, this);
    // When the capture is taken away no button-up may follow, so the drag has to end here.
    cells->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = false; });
    cells->Bind(wxEVT_KEY_DOWN, &GridView::key, this);
    syncAllWidths();
    showSelection();
}

GridView::~GridView() {
    // A window must not be destroyed while it holds the mouse capture. The grid itself belongs to
    // its parent window and is not deleted here.
    if (grid_ && grid_->GetGridWindow()->HasCapture()) grid_->GetGridWindow()->ReleaseMouse();
}

int GridView::fontRowHeight() const {
    return std::max(1, grid_->GetDefaultRowSize());
}

void GridView::resizeTo(int cx, int cy) {
    grid_->SetSize(0, 0, cx, cy);
}

void GridView::syncSize() {
    const GridModel& m = ctrl_.model();
    // For appended lines the first number is how many; for deleted ones it is the first position,
    // then how many. Going from 10 rows to 3 sends (3, 7).
    auto tell = [this](int id, int a, int b) {
        wxGridTableMessage msg(grid_->GetTable(), id, a, b);
        grid_->ProcessTableMessage(msg);
    };
    if (m.rows() > shownRows_) tell(wxGRIDTABLE_NOTIFY_ROWS_APPENDED, m.rows() - shownRows_, 0);
    if (m.rows() < shownRows_) tell(wxGRIDTABLE_NOTIFY_ROWS_DELETED, m.rows(), shownRows_ - m.rows());
    if (m.cols() > shownCols_) tell(wxGRIDTABLE_NOTIFY_COLS_APPENDED, m.cols() - shownCols_, 0);
    if (m.cols() < shownCols_) tell(wxGRIDTABLE_NOTIFY_COLS_DELETED, m.cols(), shownCols_ - m.cols());
    shownRows_ = m.rows();
    shownCols_ = m.cols();
}

void GridView::syncColumnWidth(int32_t col) {
    int32_t twips = 0;
    // A column the grid has not been told of yet is skipped, as is one the model refuses.
    if (col < shownCols_ && com::succeeded(ctrl_.model().colWidth(col, twips)))
        grid_->SetColSize(col, ctrl_.toPixels(twips));
}

void GridView::syncAllWidths() {
    // Only columns set apart from the default differ; the grid keeps the rest.
    for (int32_t c = 0; c < shownCols_; ++c) {
        int32_t twips = 0;
        ctrl_.model().colWidth(c, twips);
        // The second test catches a column put back to the default in the model while the grid
        // still shows its old width.
        if (twips != GridModel::kDefaultColWidthTwips || grid_->GetColSize(c) != grid_->GetDefaultColSize())
            grid_->SetColSize(c, ctrl_.toPixels(twips));
    }
}

void GridView::showSelection() {
    const GridModel& m = ctrl_.model();
    // Until syncSize has run the grid's counts differ from the model's, and the cursor could land
    // on a cell the grid does not have.
    if (m.rows() != shownRows_ || m.cols() != shownCols_) return;
    grid_->ClearSelection();
    grid_->SetGridCursor(m.row(), m.col());
    if (m.rowSel() != m.row() || m.colSel() != m.col())
        grid_->SelectBlock(m.row(), m.col(), m.rowSel(), m.colSel(), false);
}

void GridView::hold(bool on) {
    // wxGrid counts its batches, so a repeated hold(true) must not open a second one that a single
    // hold(false) would leave open.
    if (on == held_) return;
    held_ = on;
    if (on)
        grid_->BeginBatch();
    else
        grid_->EndBatch();
}

void GridView::refresh(bool now) {
    grid_->ForceRefresh();
    // Update paints at once instead of waiting for the event loop.
    if (now) grid_->Update();
}

void GridView::scrollRows(int lines) {
    int x = 0, y = 0;
    grid_->GetViewStart(&x, &y);
    grid_->Scroll(x, std::max(0, y + lines));
}

bool GridView::cellAt(int x, int y, int32_t& row, int32_t& col, bool clip) const {
    int ux = 0, uy = 0;
    // The point is relative to the visible part, so the scroll offset is added first. With clip, a
    // point past an edge gives the nearest row or column.
    grid_->CalcUnscrolledPosition(x, y, &ux, &uy);
    row = grid_->YToRow(uy, clip);
    col = grid_->XToCol(ux, clip);
    return row != wxNOT_FOUND && col != wxNOT_FOUND;
}

void GridView::pressAt(int32_t row, int32_t col, bool extend) {
    GridModel& m = ctrl_.model();
    // The fixed row and column are never made current by the mouse.
    const int32_t lowRow = m.rows() > 1 ? 1 : 0, lowCol = m.cols() > 1 ? 1 : 0;
    row = std::clamp(row, lowRow, m.rows() - 1);
    col = std::clamp(col, lowCol, m.cols() - 1);
    // Taken before the setters overwrite it; setRow and setCol also pull the far end along, which
    // is why extending uses the other pair.
    const auto before = ctrl_.selection();
    if (extend) {
        m.setRowSel(row);
        m.setColSel(col);
    } else {
        m.setRow(row);
        m.setCol(col);
    }
    ctrl_.selectionChanged(before);
}

void GridView::forward(wxMouseEvent& e) {
    wxWindow* host = ctrl_.GetSafeHwnd();
    if (!host) return;
    wxMouseEvent copy(e);
    // Shifts the point from the cell window through the grid to the host window, whose coordinates
    // the handlers there expect.
    const wxPoint at = e.GetPosition() + grid_->GetGridWindow()->GetPosition() + grid_->GetPosition();
    copy.SetPosition(at);
    copy.SetEventObject(host);
    copy.SetId(host->GetId());
    host->GetEventHandler()->ProcessEvent(copy);
}

void GridView::forward(wxKeyEvent& e) {
    wxWindow* host = ctrl_.GetSafeHwnd();
    if (!host) return;
    wxKeyEvent copy(e);
    copy.SetEventObject(host);
    copy.SetId(host->GetId());
    host->GetEventHandler()->ProcessEvent(copy);
}

void GridView::mouse(wxMouseEvent& e) {
    const wxEventType t = e.GetEventType();
    if (t == wxEVT_RIGHT_DOWN || t == wxEVT_RIGHT_UP || t == wxEVT_RIGHT_DCLICK || t == wxEVT_MOUSEWHEEL) {
        forward(e);
        return;
    }
    wxWindow* cells = grid_->GetGridWindow();
    const CPoint at(e.GetX() + cells->GetPosition().x + grid_->GetPosition().x,
                    e.GetY() + cells->GetPosition().y + grid_->GetPosition().y);
    const int16_t shift = shiftOf(e);
    int32_t row = 0, col = 0;
    if (t == wxEVT_LEFT_DOWN) {
        // A press on the header or beyond the cells moves nothing but still fires its button event
        // below. The selection changes first, so its events come before MouseDown.
        if (cellAt(e.GetX(), e.GetY(), row, col, false) && (row > 0 || ctrl_.model().rows() == 1) &&
            (col > 0 || ctrl_.model().cols() == 1))
            pressAt(row, col, e.ShiftDown());
        dragging_ = true;
        // The capture keeps motion and the button-up coming when the pointer leaves the cells.
        if (!cells->HasCapture()) cells->CaptureMouse();
        cells->SetFocus();
        ctrl_.fireButton(true, LEFT_BUTTON, shift, at);
    } else if (t == wxEVT_MOTION) {
        if (dragging_ && e.LeftIsDown()) {
            // Clipping lets a drag past the edge go on extending to the nearest cell.
            cellAt(e.GetX(), e.GetY(), row, col, true);
            if (row != wxNOT_FOUND && col != wxNOT_FOUND) pressAt(row, col, true);
        }
    } else if (t == wxEVT_LEFT_UP) {
        dragging_ = false;
        if (cells->HasCapture()) cells->ReleaseMouse();
        ctrl_.fireButton(false, LEFT_BUTTON, shift, at);
    } else if (t == wxEVT_LEFT_DCLICK) {
        // The second press of a double click arrives as this event and not as a button-down, so
        // the capture is taken here for the button-up that follows. dragging_ stays false, so
        // moving on does not extend the selection.
        if (!cells->HasCapture()) cells->CaptureMouse();
        ctrl_.FireDblClick();
    } else if (t == wxEVT_MIDDLE_DOWN || t == wxEVT_MIDDLE_UP) {
        ctrl_.fireButton(t == wxEVT_MIDDLE_DOWN, MIDDLE_BUTTON, shift, at);
    }
}

void GridView::key(wxKeyEvent& e) {
    const int code = e.GetKeyCode();
    if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER || code == WXK_ESCAPE) {
        forward(e);
        return;
    }
    const GridModel& m = ctrl_.model();
    int dr = 0, dc = 0;
    switch (code) {
    case WXK_UP:
        dr = -1;
        break;
    case WXK_DOWN:
        dr = 1;
        break;
    case WXK_LEFT:
        dc = -1;
        break;
    case WXK_RIGHT:
        dc = 1;
        break;
    case WXK_TAB:
        // The grid is created with wxWANTS_CHARS, so Tab arrives as a plain key and the move to
        // the next control is made by hand.
        grid_->Navigate(e.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
        return;
    default:
        return; // the grid takes no other key
    }
    if (e.ShiftDown())
        pressAt(m.rowSel() + dr, m.colSel() + dc, true);
    else
        pressAt(m.row() + dr, m.col() + dc, false);
    // m refers to the live model, so this reads the position after pressAt has clamped it.
    grid_->MakeCellVisible(e.ShiftDown() ? m.rowSel() : m.row(), e.ShiftDown() ? m.colSel() : m.col());
}

} // namespace varnik::sim
