/*
 * Ties the table grid's model to its on-screen view and presents the pair as a component control.
 * A change made through a member goes into the model first, and then one of the change methods
 * here updates the view, asks for a repaint and fires the events. The view exists only while the
 * control has its window, so view_ may be null at other times and the model must work without it.
 * While redraw_ is false, changes still reach the model and the view but ask for no repaint.
 */
#include "grid_ctrl.h"

#include "grid_view.h"

#include <wx/dcscreen.h>
#include <wx/grid.h>

using namespace varnik::com;
using varnik::sim::GridModel;
using varnik::sim::GridView;

std::vector<TypeMember> varnikGridTypeMembers();

namespace {

// The class id the results viewer creates its grids by.
constexpr Guid kGridClsid{0x0ECD9B64, 0x23AA, 0x11D0, {0xB3, 0x51, 0x00, 0xA0, 0xC9, 0x05, 0x5D, 0x8E}};

std::vector<TypeParam> mouseParams() {
    return {{"Button", "short"}, {"Shift", "short"}, {"x", "long"}, {"y", "long"}};
}

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "VarnikGrid";
    d.ids = varnik::ui::ControlIds::numbered("{7E4C1B20-5D93-4A6F-8C21-3B0E9D5F6000}");
    // Set after numbered(), whose assignment would otherwise overwrite the class id.
    d.ids.control = kGridClsid;
    d.insertable = false;
    d.typeLibraryHelp = "VarnikGrid: the table grid";
    d.dispatch = varnikGridTypeMembers();
    d.events = {
        varnik::ui::typeMethod(DISPID_MOUSEDOWN, "MouseDown", "void", mouseParams(), "A button pressed"),
        varnik::ui::typeMethod(DISPID_MOUSEUP, "MouseUp", "void", mouseParams(), "A button released"),
        varnik::ui::typeMethod(DISPID_DBLCLICK, "DblClick", "void", {}, "A double click"),
        varnik::ui::typeMethod(69, "RowColChange", "void", {}, "The current cell moved"),
        varnik::ui::typeMethod(70, "SelChange", "void", {}, "The selection changed")};
    d.bitmap.assign(16 * 15, 0xFFFFFF);
    d.registerBitmap = false;
    return d;
}

class CVarnikGridPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};

} // namespace

CVarnikGridApp::CVarnikGridApp() : COleControlModule(declaration()) {
    addControlClasses<CVarnikGridCtrl, CVarnikGridPropPage>();
}

VARNIK_CONTROL_MODULE(CVarnikGridApp, varnikGridApp)

CVarnikGridCtrl::CVarnikGridCtrl() : COleControl(varnikGridApp()) {
    // Right and middle presses fire through the grid's own handling below.
    m_stockMouseButtons = 0;
}

CVarnikGridCtrl::~CVarnikGridCtrl() {
    // Not left to the base destructor: by then view_ is gone and virtual calls no longer reach
    // OnDestroyWindow below.
    DestroyWindow();
}

const EventMap& CVarnikGridCtrl::GetEventMap() const {
    // Ids and argument types repeat the events in declaration(), where short stands for I2 and
    // long for I4. Change both together.
    static const EventMap map{
        {DISPID_MOUSEDOWN,
         "MouseDown",
         {VarType::I2, VarType::I2, VarType::I4, VarType::I4},
         {"Button", "Shift", "x", "y"}},
        {DISPID_MOUSEUP,
         "MouseUp",
         {VarType::I2, VarType::I2, VarType::I4, VarType::I4},
         {"Button", "Shift", "x", "y"}},
        {DISPID_DBLCLICK, "DblClick", {}, {}},
        {69, "RowColChange", {}, {}},
        {70, "SelChange", {}, {}},
    };
    return map;
}

void CVarnikGridCtrl::OnDraw(CDC* pdc, const CRect& rc, const CRect&) {
    // The grid window covers the control; this is its picture without one.
    pdc->FillSolidRect(rc, 0xFFFFFF);
}

int CVarnikGridCtrl::pixelsPerInch() const {
    return ppi_;
}

int CVarnikGridCtrl::toPixels(int32_t twips) const {
    // The product is widened to 64 bits before dividing, and the fraction is dropped: 1000 twips
    // at 96 pixels per inch gives 66.
    return static_cast<int>(int64_t(twips) * pixelsPerInch() / 1440);
}

void CVarnikGridCtrl::OnCreateWindow() {
    const int ppi = wxScreenDC().GetPPI().x;
    // Must be set before the row height below, which converts font pixels to twips with it: 20
    // pixels at 96 become 300 twips.
    ppi_ = ppi > 0 ? ppi : 96;
    view_ = std::make_unique<GridView>(*this, GetSafeHwnd());
    // Rows are as high as the grid's font makes them.
    model_.setDefaultRowHeight(int32_t(int64_t(view_->fontRowHeight()) * 1440 / pixelsPerInch()));
    // Redraw may have been turned off before there was a view to hold.
    if (!redraw_) view_->hold(true);
}

void CVarnikGridCtrl::OnDestroyWindow() {
    // The wx grid goes with the window that holds it.
    view_.reset();
}

void CVarnikGridCtrl::OnSize(UINT, int cx, int cy) {
    if (view_) view_->resizeTo(cx, cy);
}

void CVarnikGridCtrl::repaint() {
    ++repaints_;
    if (view_) view_->refresh(false);
}

void CVarnikGridCtrl::refreshNow() {
    ++repaints_;
    if (view_) view_->refresh(true);
}

void CVarnikGridCtrl::setRedraw(bool on) {
    // Putting true again still repaints; putting false again does nothing.
    if (on == redraw_) {
        if (on) repaint();
        return;
    }
    redraw_ = on;
    if (view_) view_->hold(!on);
    if (on) repaint();
}

void CVarnikGridCtrl::cellsChanged() {
    // With redraw off a thousand text changes ask for nothing, and setRedraw(true) then repaints
    // once.
    if (redraw_) repaint();
}

void CVarnikGridCtrl::sizeChanged() {
    if (view_) {
        view_->syncSize();
        view_->showSelection();
    }
    if (redraw_) repaint();
}

void CVarnikGridCtrl::columnWidthChanged(int32_t col) {
    if (view_) view_->syncColumnWidth(col);
    if (redraw_) repaint();
}

// Compares with a snapshot the caller took before the change. Moving the current cell fires 69 and
// then 70; moving only the far end, say RowSel from 1 to 3, fires 70 alone.
void CVarnikGridCtrl::selectionChanged(const Selection& before) {
    const Selection now = selection();
    const bool moved = now.row != before.row || now.col != before.col;
    const bool selChanged = moved || now.rowSel != before.rowSel || now.colSel != before.colSel;
    if (!selChanged) return;
    if (view_) view_->showSelection();
    if (moved) FireEvent(69, {});
    FireEvent(70, {});
}

void CVarnikGridCtrl::fireButton(bool down, int16_t button, int16_t shift, CPoint p) {
    if (down)
        FireMouseDown(button, shift, p.x, p.y);
    else
        FireMouseUp(button, shift, p.x, p.y);
}

BOOL CVarnikGridCtrl::OnMouseWheel(UINT, short delta, CPoint) {
    // Only the sign of delta counts, so a turn of 240 scrolls three rows just like 120.
    if (view_) view_->scrollRows(delta > 0 ? -3 : 3);
    return TRUE;
}

void CVarnikGridCtrl::OnRButtonDown(UINT, CPoint p) {
    fireButton(true, RIGHT_BUTTON, varnik::ui::currentShiftState(), p);
}

void CVarnikGridCtrl::OnRButtonUp(UINT, CPoint p) {
    fireButton(false, RIGHT_BUTTON, varnik::ui::currentShiftState(), p);
}

void CVarnikGridCtrl::OnKeyDown(UINT, UINT, UINT) {
    // Enter and Escape end here: the grid takes them and hands them on to no dialog.
}
