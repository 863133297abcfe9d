// The controls from outside the suite, as our components stand for them:
// the XY plotter and the table grid, with the grid's input forwarding.
#include "HostedControls.h"
#include "WrapperMembers.h"

#include "varnik/ui/postoffice.h"

#include <wx/event.h>
#include <wx/window.h>

using varnik::com::Variant;

namespace {
Variant band0() {
    return Variant(int32_t(0));
}
} // namespace

// ---- XY plotter

int32_t CPlotterxyctrl1::FormatX(std::u16string format) {
    return Call<int32_t>(1, {Variant(std::move(format))});
}
int32_t CPlotterxyctrl1::FormatY(std::u16string format) {
    return Call<int32_t>(2, {Variant(std::move(format))});
}
int32_t CPlotterxyctrl1::SetXYPoints(const float* x, const float* y) {
    return Call<int32_t>(43, {Variant(static_cast<const void*>(x)), Variant(static_cast<const void*>(y))});
}
int32_t CPlotterxyctrl1::DrawPoints() {
    return Call<int32_t>(55);
}
int32_t CPlotterxyctrl1::SetCursor(int32_t position, bool redraw) {
    return Call<int32_t>(70, {Variant(position), Variant::fromBool(redraw)});
}
int32_t CPlotterxyctrl1::GetCursor() {
    return Call<int32_t>(71);
}
float CPlotterxyctrl1::GetCursorX() {
    return Get<float>(18);
}

LORVANE_PROPERTY(CPlotterxyctrl1, int32_t, PointCount, 19)
LORVANE_PROPERTY(CPlotterxyctrl1, int32_t, LineWidth, 20)
LORVANE_PROPERTY(CPlotterxyctrl1, int32_t, PointSize, 21)
LORVANE_PROPERTY(CPlotterxyctrl1, std::u16string, FontFace, 22)
LORVANE_PROPERTY(CPlotterxyctrl1, int32_t, FontSize, 23)
LORVANE_PROPERTY(CPlotterxyctrl1, bool, ShowGrid, 32)
LORVANE_PROPERTY(CPlotterxyctrl1, bool, ShowAxes, 33)
LORVANE_PROPERTY(CPlotterxyctrl1, bool, ShowLegend, 34)
LORVANE_PROPERTY(CPlotterxyctrl1, int32_t, Margin, 44)
LORVANE_PROPERTY(CPlotterxyctrl1, std::u16string, TitleX, 64)
LORVANE_PROPERTY(CPlotterxyctrl1, std::u16string, TitleY, 65)

// ---- grid

LORVANE_PROPERTY(CMshflexgrid1, int32_t, Rows, 4)
LORVANE_PROPERTY(CMshflexgrid1, int32_t, Row, 10)
LORVANE_PROPERTY(CMshflexgrid1, int32_t, Col, 11)
LORVANE_PROPERTY(CMshflexgrid1, int32_t, RowSel, 12)
LORVANE_PROPERTY(CMshflexgrid1, int32_t, ColSel, 13)
LORVANE_PROPERTY(CMshflexgrid1, bool, Redraw, 25)
LORVANE_PROPERTY(CMshflexgrid1, int32_t, Member47, 47)

int32_t CMshflexgrid1::GetCols() {
    return Get<int32_t>(5, {band0()});
}
void CMshflexgrid1::SetCols(int32_t v) {
    SetProperty(5, Variant(v), {band0()});
}
int32_t CMshflexgrid1::GetColWidth(int32_t col) {
    return Get<int32_t>(57, {Variant(col), band0()});
}
void CMshflexgrid1::SetColWidth(int32_t col, int32_t width) {
    SetProperty(57, Variant(width), {Variant(col), band0()});
}
int32_t CMshflexgrid1::GetRowHeight(int32_t row) {
    return Get<int32_t>(58, {Variant(row)});
}
std::u16string CMshflexgrid1::GetTextMatrix(int32_t row, int32_t col) {
    return Get<std::u16string>(65, {Variant(row), Variant(col)});
}
void CMshflexgrid1::SetTextMatrix(int32_t row, int32_t col, std::u16string text) {
    SetProperty(65, Variant(std::move(text)), {Variant(row), Variant(col)});
}
int32_t CMshflexgrid1::GetRowPos(int32_t row) {
    return Get<int32_t>(87, {Variant(row)});
}
int32_t CMshflexgrid1::GetColPos(int32_t col) {
    return Get<int32_t>(88, {Variant(col)});
}
void CMshflexgrid1::Refresh() {
    InvokeMethod(-550);
}

// The grid hands the wheel, the right button and Enter and Escape to its
// control window before its own handling; handlers bound there run first.
void CMshflexgrid1::OnControlCreated() {
    wxWindow* w = GetSafeHwnd();
    if (!w) return;
    w->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) {
        if (e.GetWheelAxis() == wxMOUSE_WHEEL_VERTICAL && e.GetWheelRotation() != 0)
            varnik::ui::sendWindowMessage(
                GetParent(), e.GetWheelRotation() > 0 ? WM_GRID_WHEEL_AWAY : WM_GRID_WHEEL_TOWARDS, 0, 0);
        e.Skip();
    });
    w->Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) {
        varnik::ui::postWindowMessage(GetParent(), WM_GRID_RBUTTON_UP, 0, 0);
        e.Skip();
    });
    // Enter and Escape go on to the grid as key presses and stop here on
    // their way up to the dialog, which would take them as OK and Cancel.
    w->Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
        const int k = e.GetKeyCode();
        if (k == WXK_RETURN || k == WXK_NUMPAD_ENTER || k == WXK_ESCAPE)
            e.DoAllowNextEvent();
        else
            e.Skip();
    });
}
