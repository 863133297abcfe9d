// The control's side of the input: the window's keys, buttons, moves,
// wheel and focus forwarded to the input object and then to the base
// handling (which fires the stock mouse and key events), the window's
// cursor and focus, and the control as the input and the zones reach it.
#include "belvar.h"

#include <wx/cursor.h>
#include <wx/glcanvas.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <array>

namespace {

// The top-level frame, its owner and the parent of a window.
std::array<wxWindow*, 3> relatedWindows(wxWindow* w) {
    // A null window gives three nulls, so the result of a focus query can be passed in unchecked.
    // Entries can be null for a real window too, when its frame has no owner, so whoever compares
    // them must skip nulls.
    if (!w) return {nullptr, nullptr, nullptr};
    wxWindow* frame = wxGetTopLevelParent(w);
    return {frame, frame ? frame->GetParent() : nullptr, w->GetParent()};
}

} // namespace

// ---- the window's events

void CBelvarCtrl::OnSysKeyDown(UINT, UINT, UINT) {}

void CBelvarCtrl::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    // The input decides whether the key goes further. When it answers false the base handling is
    // not called, so no stock KeyDown event reaches the host for that key.
    if (!m_Input.KeyDown(vk, flags)) {
        OnSysKeyDown(vk, repeat, flags);
        return;
    }
    COleControl::OnKeyDown(vk, repeat, flags);
}

void CBelvarCtrl::OnSetFocus(CWnd* old) {
    // The base handling runs first here and in OnKillFocus, the reverse of the mouse handlers, so
    // the input learns of the change after the base has dealt with it.
    COleControl::OnSetFocus(old);
    m_Input.FocusChanged(true);
}

void CBelvarCtrl::OnKillFocus(CWnd* next) {
    COleControl::OnKillFocus(next);
    m_Input.FocusChanged(false);
}

void CBelvarCtrl::OnLButtonDown(UINT flags, CPoint p) {
    // The input acts before the base handling fires the host's event, so a host that reads the
    // control inside its MouseDown handler sees the state the press has already produced. The
    // other button handlers and the move keep this order.
    m_Input.LButtonDown(flags, p);
    COleControl::OnLButtonDown(flags, p);
}

void CBelvarCtrl::OnLButtonUp(UINT flags, CPoint p) {
    m_Input.LButtonUp(flags, p);
    COleControl::OnLButtonUp(flags, p);
}

void CBelvarCtrl::OnLButtonDblClk(UINT flags, CPoint p) {
    m_Input.LButtonDblClk(flags, p);
    COleControl::OnLButtonDblClk(flags, p);
}

void CBelvarCtrl::OnRButtonDown(UINT flags, CPoint p) {
    m_Input.RButtonDown(flags, p);
    COleControl::OnRButtonDown(flags, p);
}

void CBelvarCtrl::OnMButtonDown(UINT flags, CPoint p) {
    // Press, release and double click of the middle button share one input method that gets just
    // the point; the flags go to the base handling alone.
    m_Input.MButton(p);
    COleControl::OnMButtonDown(flags, p);
}

void CBelvarCtrl::OnMButtonUp(UINT flags, CPoint p) {
    m_Input.MButton(p);
    COleControl::OnMButtonUp(flags, p);
}

void CBelvarCtrl::OnMButtonDblClk(UINT flags, CPoint p) {
    m_Input.MButton(p);
    COleControl::OnMButtonDblClk(flags, p);
}

// A right double click opens nothing: the press before it opened the sheet.
void CBelvarCtrl::OnRButtonDblClk(UINT flags, CPoint p) {
    COleControl::ButtonDblClk(flags, p);
}

void CBelvarCtrl::OnMouseMove(UINT flags, CPoint p) {
    m_Input.MouseMove(flags, p);
    COleControl::OnMouseMove(flags, p);
}

BOOL CBelvarCtrl::OnMouseWheel(UINT flags, short delta, CPoint screen) {
    CRect r;
    GetWindowRect(&r);
    // The wheel point arrives in screen coordinates, as does the window rectangle. A turn outside
    // the control returns FALSE, unhandled, and the input never sees it; the point is converted to
    // client coordinates after this test.
    if (!r.PtInRect(screen)) return FALSE;
    CPoint client = screen;
    ScreenToClient(&client);
    m_Input.WheelAt(m_Input.KeyFlags(flags), delta, client);
    return TRUE;
}

// ---- the control as the input reaches it

std::recursive_mutex& CBelvarCtrl::InputsHost::Lock() {
    // The input locks the control's own recursive mutex, so a thread that already holds it can
    // come back through the host without blocking itself.
    return m_Control.m_Lock;
}
bool CBelvarCtrl::InputsHost::HasWindow() const {
    return m_Control.GetSafeHwnd() != nullptr;
}
void CBelvarCtrl::InputsHost::ShowHitCursor() {
    m_Control.ShowHitCursor();
}
void CBelvarCtrl::InputsHost::TakeFocusFromOwnFrame() {
    CBelvarCtrl& c = m_Control;
    wxWindow* self = c.GetSafeHwnd();
    wxWindow* canvas = c.m_Surface ? c.m_Surface->canvas() : nullptr;
    wxWindow* focus = self ? wxWindow::FindFocus() : nullptr;
    // Nothing is done without a window, or when the control or its drawing canvas already has the
    // focus; the canvas counts as the control, and taking the focus from it would cause needless
    // focus changes.
    if (self && focus != self && (!canvas || focus != canvas)) {
        // The control takes the keyboard focus from a window of its own
        // frame, owner or parent, never from another program's window.
        const auto mine = relatedWindows(self);
        // Both the active window and the focused one are tried, since either may be null. One
        // non-null window in common among the frame, owner and parent of the two sides is enough.
        bool related = false;
        for (wxWindow* active : {wxGetActiveWindow(), focus})
            for (wxWindow* a : relatedWindows(active))
                for (wxWindow* m : mine)
                    if (a && m && a == m) related = true;
        if (related) c.SetFocus();
    }
}
void CBelvarCtrl::InputsHost::Redraw() {
    m_Control.InvalidateControl();
}
void CBelvarCtrl::InputsHost::MarkVisibleCurvesChanged() {
    m_Control.MarkVisibleCurvesChanged();
}
int32_t CBelvarCtrl::InputsHost::SelectedCurve() const {
    return m_Control.GetSelectedGraph();
}
void CBelvarCtrl::InputsHost::FireAutoScale() {
    m_Control.FireEvent(kEventAutoScale, {});
}
void CBelvarCtrl::InputsHost::AskMouseWheelEvent() {
    // This just sets a flag and fires nothing itself, as does AskModifyEvent, while FireAutoScale
    // fires at once.
    m_Control.m_FireMouseWheel = true;
}
void CBelvarCtrl::InputsHost::AskModifyEvent() {
    m_Control.m_FireModify = true;
}
void CBelvarCtrl::InputsHost::CopyPicture() {
    m_Control.CopyImageToClipboard(0);
}
int32_t CBelvarCtrl::InputsHost::SavePicture(const std::u16string& path) {
    return m_Control.SaveGridToFile(path);
}
void CBelvarCtrl::InputsHost::OpenSheetAt(CPoint client) {
    CRect r;
    m_Control.GetWindowRect(&r);
    // The sheet is placed in screen coordinates, so the window's corner is added: a client point
    // (30, 40) in a window at (200, 100) opens it at (230, 140).
    m_Control.ShowPropertySheetAt(client.x + r.left, client.y + r.top);
}

// ---- the zones under the mouse

void CBelvarCtrl::ShowHitCursor() {
    wxWindow* self = GetSafeHwnd();
    if (!self) return;
    const wxCursor& c = m_Zones.ShowHitCursor();
    SetWindowCursor(c);
    // The canvas is a window with a cursor of its own, so the shape is set on it as well as on the
    // control.
    if (m_Surface && m_Surface->canvas()) m_Surface->canvas()->SetCursor(c);
}

const Struct_belvar& CBelvarCtrl::ZonesGraph::Block() const {
    return m_Control.engine().m_Settings;
}
bool CBelvarCtrl::ZonesGraph::OnLegendToggle(int32_t x, int32_t y) const {
    return m_Control.m_Legend.OnToggle(x, y);
}
bool CBelvarCtrl::ZonesGraph::OnToolTip(int32_t x, int32_t y) const {
    return m_Control.m_ToolTipSet.OnZone(x, y);
}
const std::vector<graphengine::ColumnRun>* CBelvarCtrl::ZonesGraph::StepEdges() const {
    // Null stands for nothing to hit. The flag is tested as well as the vector, so edges left in
    // the vector do not count once there are no step graphs. The pointer refers to the engine's
    // own vector and must not be kept while that is refilled; LineColumns follows the same rules.
    return m_Control.engine().m_HasStepGraphs && !m_Control.engine().m_StepEdges.empty()
               ? &m_Control.engine().m_StepEdges
               : nullptr;
}
const std::vector<graphengine::ColumnRun>* CBelvarCtrl::ZonesGraph::LineColumns() const {
    return m_Control.engine().m_HasLineGraphs && !m_Control.engine().m_LineColumns.empty()
               ? &m_Control.engine().m_LineColumns
               : nullptr;
}
bool CBelvarCtrl::ZonesGraph::HitCurve(int32_t y, int32_t step, int32_t line, int curve) const {
    return m_Control.engine().HitCurve(y, step, line, curve);
}
bool CBelvarCtrl::ZonesGraph::WindowAt(int32_t x, int32_t y, int& window, CPoint& offset) const {
    // The text is measured in the same face that DrawAdditionalWindows uses. The two must stay the
    // same, or the boxes hit would no longer match the boxes drawn.
    return m_Control.m_Windows.HitAt(
        x, y, [this](const std::u16string& t) { return m_Control.MeasureText(m_Control.m_TextFont, t); },
        window, offset);
}
