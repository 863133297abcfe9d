// The control's side of the property sheet: the sheet opened when the
// IsShowPropSheet property allows it, the messages of its window bound to
// the sheet and the input, and the graph as the sheet reads and changes it.
#include "belvar.h"

#include "propsheet/PropSheet.h"
#include "varnik/ui/postoffice.h"

#include <wx/window.h>

namespace {

// The number under which the smooth wheel step is bound to the control's window in
// BindWindowMessages, next to the propsheet ones.
constexpr UINT kMsgSmoothStep = 0x0400 + 4; // WM_USER+4

} // namespace

// Binds the handlers once per window. m_MessagesBoundTo remembers the window that has them, so a
// second call for the same window returns early instead of stacking another set, while a new
// window gets its own. Without a window nothing is bound or remembered, and a later call can still
// do it.
void CBelvarCtrl::BindWindowMessages() {
    wxWindow* self = GetSafeHwnd();
    if (!self || self == m_MessagesBoundTo) return;
    m_MessagesBoundTo = self;
    using varnik::ui::EVT_WINDOW_MESSAGE;
    using varnik::ui::WindowMessageEvent;
    self->Bind(
        EVT_WINDOW_MESSAGE, [this](WindowMessageEvent&) { m_PropSheet.OnApply(); }, propsheet::kMsgApply);
    self->Bind(
        EVT_WINDOW_MESSAGE, [this](WindowMessageEvent& e) { m_PropSheet.OnHide(e.GetWParam()); },
        propsheet::kMsgEnd);
    // The empty handler consumes the message: there is nothing to do for it here.
    self->Bind(
        EVT_WINDOW_MESSAGE, [](WindowMessageEvent&) {}, propsheet::kMsgDestroyed);
    self->Bind(
        EVT_WINDOW_MESSAGE,
        [this](WindowMessageEvent&) {
            // The event and the cursor point are read when the message is handled, not when it was
            // sent, so the step follows the latest wheel record.
            m_Input.SmoothWheelStep(m_Input.LastWheel(), m_Input.Mouse().cursorPoint);
        },
        kMsgSmoothStep);
}

int32_t CBelvarCtrl::ShowPropSheet() {
    if (m_IsShowPropSheet) ShowPropertySheetAt(0, 0);
    return 0;
}

void CBelvarCtrl::ShowPropertySheetAt(int32_t x, int32_t y) {
    // Tested here as well as in ShowPropSheet, so direct callers are held to the property too.
    if (!m_IsShowPropSheet || !GetSafeHwnd()) return;
    // Binding comes before ShowAt so that the handlers are in place before the sheet can send its
    // messages.
    BindWindowMessages();
    m_PropSheet.ShowAt(x, y);
}

wxWindow* CBelvarCtrl::SheetsHost::Window() const {
    return m_Control.GetSafeHwnd();
}
std::recursive_mutex& CBelvarCtrl::SheetsHost::Lock() {
    return m_Control.m_Lock;
}
const Struct_belvar& CBelvarCtrl::SheetsHost::Block() const {
    return m_Control.engine().m_Settings;
}
const SmartArray<double>& CBelvarCtrl::SheetsHost::XCoords() const {
    return m_Control.engine().m_XCoords;
}
bool CBelvarCtrl::SheetsHost::LogYAllowed() const {
    return m_Control.m_AllowLogY;
}
int32_t CBelvarCtrl::SheetsHost::CursorPoint() const {
    return m_Control.engine().m_Px;
}
Struct_belvar& CBelvarCtrl::SheetsHost::PendingFromLive() {
    // The pending block is overwritten with the live settings first, so the sheet's edits start
    // from what the graph shows now; edits left in it from before are lost. The returned reference
    // is the engine's own block, not a copy.
    CopySettingsBlock(m_Control.engine().m_PendingSettings, m_Control.engine().m_Settings);
    return m_Control.engine().m_PendingSettings;
}
void CBelvarCtrl::SheetsHost::SetScaleTypes(int32_t x, int32_t y) {
    m_Control.engine().m_TypeXAxis = x;
    m_Control.engine().m_TypeYAxis = y;
}
void CBelvarCtrl::SheetsHost::SetBackground(COLORREF colour) {
    m_Control.SetClearColor(colour);
}
// Raises two flags and changes no setting itself: the pending block is still pending when this
// returns.
void CBelvarCtrl::SheetsHost::StageApply() {
    m_Control.m_ApplyPending = true;
    m_Control.m_FireChangeSetting = true;
}
// Replaces the entry at the chosen position, or starts a new list of one when that position is
// outside the list. With {2, 5} and position 1, curve 7 gives {2, 7}; with position -1 it gives
// {7} and position 0.
void CBelvarCtrl::SheetsHost::ChooseCurve(int32_t curve) {
    CBelvarCtrl& c = m_Control;
    if (c.engine().m_ChosenPos >= 0 &&
        std::size_t(c.engine().m_ChosenPos) < c.engine().m_ChosenGraphs.size()) {
        c.engine().m_ChosenGraphs[std::size_t(c.engine().m_ChosenPos)] = curve;
    } else {
        c.engine().m_ChosenGraphs.assign(1, curve);
        c.engine().m_ChosenPos = 0;
    }
}
void CBelvarCtrl::SheetsHost::Redraw() {
    m_Control.InvalidateControl();
}
