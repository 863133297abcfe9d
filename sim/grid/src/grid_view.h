// The grid's picture: a wxGrid over a virtual table that reads the model,
// so only the visible cells are ever drawn or asked for. The view turns the
// mouse and the keys on the grid into the control's current cell, selection
// and events, and hands the wheel, the right button and Enter and Escape to
// the control's own window first.
#pragma once

#include <cstdint>

class wxGrid;
class wxWindow;
class wxMouseEvent;
class wxKeyEvent;
class CVarnikGridCtrl;

namespace varnik::sim {

class GridView {
public:
    GridView(CVarnikGridCtrl& ctrl, wxWindow* parent);
    ~GridView();
    GridView(const GridView&) = delete;
    GridView& operator=(const GridView&) = delete;

    wxGrid* grid() const { return grid_; }
    // The row height the grid's font gives, in pixels.
    int fontRowHeight() const;
    void resizeTo(int cx, int cy);
    // Brings the grid's rows and columns to the model's counts.
    void syncSize();
    void syncColumnWidth(int32_t col);
    void syncAllWidths();
    void showSelection();
    void hold(bool on);
    void refresh(bool now);
    void scrollRows(int lines);

private:
    void mouse(wxMouseEvent& e);
    void key(wxKeyEvent& e);
    // A copy of `e` for the control's window, at its coordinates.
    void forward(wxMouseEvent& e);
    void forward(wxKeyEvent& e);
    // The cell under a point of the grid window; false outside the cells.
    bool cellAt(int x, int y, int32_t& row, int32_t& col, bool clip) const;
    void pressAt(int32_t row, int32_t col, bool extend);

    CVarnikGridCtrl& ctrl_;
    wxGrid* grid_ = nullptr;
    int32_t shownRows_ = 0, shownCols_ = 0;
    bool dragging_ = false;
    bool held_ = false;
};

} // namespace varnik::sim
