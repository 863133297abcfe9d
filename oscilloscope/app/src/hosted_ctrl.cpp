/*
 * Creates the window's hosted controls by kind, passes property and method calls to them by name,
 * and rescales their windows with the parent. A table turns a kind into a class name and library;
 * the class is registered first and the control is then created through ControlHost. Get, Put and
 * Call all go through that host and do nothing without one. The layout manager works separately,
 * on window ids: controls are added, Capture records their rectangles and the client size, and
 * Resize computes new positions from that record.
 */
#include "hosted_ctrl.h"

#include <algorithm>
#include <iterator>

#include <wx/window.h>

#include "varnik/com/dispatch.h"
#include "varnik/com/module.h"

using varnik::com::Variant;

namespace quillmar {

namespace {

// The class of each kind of hosted control and the library it is built into.
struct HostedKind {
    ItemKind kind;
    const char* progId;
    const char* library;
};

// A kind has to be listed here to be created; for one that is not, FindKind gives null and
// CreateHostedControl returns false.
constexpr HostedKind kHostedKinds[] = {
    {ItemKind::Screen, "ORVENNA.OrvennaCtrl.1", "libOrvenna.so"},
    {ItemKind::Button, "PALVIN.PalvinCtrl.1", "libPalvin.so"},
    {ItemKind::Label, "IBREL.IbrelCtrl.1", "libIbrel.so"},
    {ItemKind::Indicator, "TRESSIK.TressikCtrl.1", "libTressik.so"},
    {ItemKind::Regulator, "ORSKET.OrsketCtrl.1", "libOrsket.so"},
    {ItemKind::Directories, "DURNEL.DurnelCtrl.1", "libDurnel.so"},
    {ItemKind::Automation, "UNIT.Ganrel.1", "libGanrel.so"},
    {ItemKind::Graph, "BELVAR.BelvarCtrl.1", "libBelvar.so"},
};

const HostedKind* FindKind(ItemKind k) {
    const auto* i = std::find_if(std::begin(kHostedKinds), std::end(kHostedKinds),
                                 [k](const HostedKind& h) { return h.kind == k; });
    return i == std::end(kHostedKinds) ? nullptr : i;
}

} // namespace

const char* ProgIdOf(ItemKind k) {
    const HostedKind* h = FindKind(k);
    return h ? h->progId : nullptr;
}

bool EnsureRegistered(ItemKind k) {
    const HostedKind* h = FindKind(k);
    return h && varnik::com::ensureClassRegistered(h->progId, h->library);
}

bool CreateHostedControl(CHostedCtrl& c, ItemKind kind, wxWindow* parent, const Box& rect, int id,
                         varnik::ui::ControlHost::EventHandler onEvent) {
    const char* prog = ProgIdOf(kind);
    if (!prog) return false;
    // Registration has to come before Create, which looks the class up by its name. The result
    // reported to the caller is that of Create alone.
    EnsureRegistered(kind);
    return c.Create(prog, parent, rect, id, std::move(onEvent));
}

bool CHostedCtrl::Create(const char* progId, wxWindow* parent, const Box& r, int id,
                         varnik::ui::ControlHost::EventHandler onEvent) {
    m_nID = id;
    varnik::com::Rect rect{r.left, r.top, r.right, r.bottom};
    // A return of 0 means success; m_host is filled by this call.
    return varnik::ui::ControlHost::create(progId, parent, rect, nullptr, m_host, std::move(onEvent)) == 0;
}

// The invoke result is not passed on: without a host, v comes back as an empty Variant.
Variant CHostedCtrl::Get(const char* member) const {
    Variant v;
    if (m_host) m_host->invokeByName(member, varnik::com::DISPATCH_PROPERTYGET, {}, &v);
    return v;
}

// The value is taken by copy, so the one-element span points at storage that lasts for the whole
// call.
void CHostedCtrl::Put(const char* member, Variant v) {
    if (m_host)
        m_host->invokeByName(member, varnik::com::DISPATCH_PROPERTYPUT, std::span<Variant>(&v, 1), nullptr);
}

Variant CHostedCtrl::Call(const char* member, std::vector<Variant> args) {
    Variant v;
    if (m_host) m_host->invokeByName(member, varnik::com::DISPATCH_METHOD, args, &v);
    return v;
}

// --- layout manager ---

int CCtrlResize::AddControl(int id, int flags, const Box& rect) {
    // The window pointer stays null until Capture finds the window, and Resize skips the entry
    // until then.
    m_Controls.push_back({id, flags, rect, nullptr});
    return 0;
}

// Can be called again after the controls have been moved; the new rectangles and client size
// replace the old base. Returns 1 when there is no parent.
int CCtrlResize::Capture() {
    if (!m_pParent) return 1;
    const wxSize c = m_pParent->GetClientSize();
    m_rcInitial = {0, 0, c.x, c.y};
    for (auto& info : m_Controls) {
        info.m_pWnd = m_pParent->FindWindow(info.m_nID);
        if (!info.m_pWnd) continue;
        const wxRect r = info.m_pWnd->GetRect();
        info.m_rc = {r.x, r.y, r.x + r.width, r.y + r.height};
    }
    return 0;
}

void CCtrlResize::Resize() {
    // Nothing is moved while the parent is hidden or before Capture has recorded a client area
    // with a positive size.
    if (!m_pParent || !m_pParent->IsShownOnScreen() || m_rcInitial.right <= 0 || m_rcInitial.bottom <= 0)
        return;
    const wxSize c = m_pParent->GetClientSize();
    const Box current{0, 0, c.x, c.y};
    for (auto& info : m_Controls) {
        if (!info.m_pWnd) continue;
        // The box is always computed from the captured rectangle, not from the present one, so
        // rounding does not add up over many resizes.
        const Box b = ResizeBox(info.m_rc, m_rcInitial, current, info.m_nFlags);
        info.m_pWnd->SetSize(b.left, b.top, b.right - b.left, b.bottom - b.top);
        info.m_pWnd->Refresh();
        // Update repaints at once instead of waiting for the next paint event.
        info.m_pWnd->Update();
    }
}

void CCtrlResize::ShowAll(bool show) {
    for (auto& info : m_Controls)
        if (info.m_pWnd) info.m_pWnd->Show(show);
}

void CCtrlResize::RedrawAll() {
    for (auto& info : m_Controls)
        if (info.m_pWnd && info.m_pWnd->IsShown()) info.m_pWnd->Refresh(false);
}

// Gives the recorded rectangle, which Resize does not change, not the window's present position.
// An unknown id gives an empty box.
Box CCtrlResize::RectOf(int id) const {
    for (const auto& info : m_Controls)
        if (info.m_nID == id) return info.m_rc;
    return {};
}

} // namespace quillmar
