// VarnikGrid: the table grid that the results viewer's table and statistics
// pages host, as a control of our own under the class id those pages name,
// {0ECD9B64-23AA-11D0-B351-00A0C9055D8E} (ProgID "VARNIKGRID.VarnikGridCtrl.1").
//
// Members by DISPID; indices come before the value, band arguments are
// optional and must be 0; every size is in twips (1440 to the logical inch,
// converted at the display's horizontal pixels per inch):
//   4 Rows (I4, get/put)            5 Cols ([band], I4, get/put)
//   10 Row, 11 Col (I4): the current cell; putting one makes the current
//      cell the whole selection
//   12 RowSel, 13 ColSel (I4): the far end of the selection
//   25 Redraw (BOOL, put/get): false holds painting, true repaints once
//   47 (I4, put/get): kept and read back, nothing else
//   57 ColWidth (column, [band], I4 twips; -1 puts back the default)
//   58 RowHeight (row -> I4 twips, from the font, never 0)
//   65 TextMatrix (row, column, BSTR)
//   87 RowPos (row -> I4), 88 ColPos (column -> I4): the sums of the heights
//      and widths before them
//   -550 Refresh (method): repaints at once
// A row, column or band outside the grid, and a size above ten million
// cells, answer DISP_E_BADINDEX and change nothing.
//
// Events: -605 MouseDown and -607 MouseUp (I2 button, I2 shift, I4 x, I4 y,
// pixels of the control), -601 DblClick, 69 RowColChange (the current cell
// moved), 70 SelChange (the selection changed), by mouse, keys or member.
// Row 0 and column 0 are fixed: drawn as headers, never made current by the
// mouse. The control's window sees the mouse wheel, the right button and the
// Enter and Escape keys before the grid handles them, so a host that pushes
// an event handler onto it meets them first, as with a subclassed window.
#pragma once

#include "grid_model.h"
#include "varnik/ui/olectl.h"

#include <memory>

class CVarnikGridApp : public COleControlModule {
public:
    CVarnikGridApp();
};
CVarnikGridApp& varnikGridApp();

namespace varnik::sim {
class GridView;
}

class CVarnikGridCtrl : public COleControl {
public:
    CVarnikGridCtrl();
    ~CVarnikGridCtrl() override;

    varnik::com::HRESULT invoke(varnik::com::DispId id, uint16_t flags, std::span<varnik::com::Variant> args,
                                varnik::com::Variant* result) override;
    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void OnCreateWindow() override;
    void OnDestroyWindow() override;
    void OnSize(UINT type, int cx, int cy) override;
    // The grid's default handling of what its window saw first.
    BOOL OnMouseWheel(UINT flags, short delta, CPoint screen) override;
    void OnRButtonDown(UINT flags, CPoint p) override;
    void OnRButtonUp(UINT flags, CPoint p) override;
    void OnKeyDown(UINT vk, UINT repeat, UINT flags) override;

    varnik::sim::GridModel& model() { return model_; }
    bool redraw() const { return redraw_; }
    void setRedraw(bool on);
    // Each repaint the control asked of its window (for tests).
    int repaintCount() const { return repaints_; }
    // Pixels per logical inch across (96 without a window).
    int pixelsPerInch() const;
    int toPixels(int32_t twips) const;

    // What members and the mouse change, then the view and the events.
    void cellsChanged();
    void sizeChanged();
    void columnWidthChanged(int32_t col);
    // Fires 69 and 70 for what moved since `before`, and shows the selection.
    struct Selection {
        int32_t row, col, rowSel, colSel;
    };
    Selection selection() const { return {model_.row(), model_.col(), model_.rowSel(), model_.colSel()}; }
    void selectionChanged(const Selection& before);
    void refreshNow();
    void fireButton(bool down, int16_t button, int16_t shift, CPoint p);

private:
    void repaint();
    varnik::sim::GridModel model_;
    std::unique_ptr<varnik::sim::GridView> view_;
    bool redraw_ = true;
    int repaints_ = 0;
    int ppi_ = 96; // the display's, once the window is made
};
