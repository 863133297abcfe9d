// Belvar's keys and mouse buttons: each handler takes the lock, notes Alt
// as 0x80 in the key flags, asks the hit test for the zone and records the
// event in the mouse record, then changes the view, the main cursor or the
// additional windows by the zone and asks the next frame for a redraw by
// bits of the block's update field. The lock is released before the base
// handling, which fires the stock mouse and key events.
//
// The main cursor follows a press inside the grid in frames driven by the
// cursor-follow timer until the button is released.
#include "belvar.h"
#include "belvar_input_timer.h"

#include "varnik/os/pathlib.h"
#include "varnik/os/text.h"

#include <wx/cursor.h>
#include <wx/glcanvas.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>

namespace {

constexpr uint32_t kUpdateFirstPress = 0x10;
constexpr UINT kFollowSlowMs = 50, kFollowFastMs = 1;
constexpr int32_t kFollowSlowTicks = 6, kFollowFastTicks = 1, kFollowSlowFrom = 100;
constexpr UINT kAltKeyMessageFlag = 0x2000;

// The value-axis band zones by what a release does there.
enum class YAction { None, Up, ZoomIn, ZoomOut, Down };
YAction yActionOf(int32_t zone) {
    static const std::array<std::pair<std::array<int32_t, 4>, YAction>, 4> rows{{
        {{1, 10, 14, 18}, YAction::Up},
        {{2, 11, 15, 19}, YAction::ZoomIn},
        {{3, 12, 16, 20}, YAction::ZoomOut},
        {{4, 13, 17, 21}, YAction::Down},
    }};
    for (const auto& [zones, action] : rows)
        if (std::find(zones.begin(), zones.end(), zone) != zones.end()) return action;
    return YAction::None;
}

// The top-level frame, its owner and the parent of a window.
std::array<wxWindow*, 3> relatedWindows(wxWindow* w) {
    if (!w) return {nullptr, nullptr, nullptr};
    wxWindow* frame = wxGetTopLevelParent(w);
    return {frame, frame ? frame->GetParent() : nullptr, w->GetParent()};
}

} // namespace

// ---- keys

void CBelvarCtrl::OnSysKeyDown(UINT, UINT, UINT) {}

void CBelvarCtrl::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    // Alt combinations are the system's keys: swallowed, no KeyDown event.
    if (flags & kAltKeyMessageFlag) {
        OnSysKeyDown(vk, repeat, flags);
        return;
    }
    Struct_belvar& s = m_Settings;
    const auto stepCursor = [&](int32_t by) {
        m_Px += by;
        s.position_of_cursor = m_Px;
        // The frame moves the cursor by this step only, not by an earlier
        // wheel notch or press still in the mouse record.
        m_MouseState.SetViewChanged();
        s.update |= int32_t(kUpdateCursorStep);
        m_FireMouseWheel = true;
        InvalidateControl();
    };
    switch (vk) {
    case VK_DELETE:
        if (m_Windows.DeleteSelected()) InvalidateControl();
        break;
    case 'A':
        if (m_Px > m_LeftIndex) stepCursor(-1);
        break;
    case 'D':
        if (m_Px < m_RightIndex) stepCursor(1);
        break;
    case 'C':
        CopyImageToClipboard(0);
        break;
    case 'F':
        SaveSnapshot();
        break;
    case 'N':
    case 'T':
        s.update |= static_cast<int32_t>(vk == 'N' ? kUpdateCopyData : kUpdateCursorValues);
        InvalidateControl();
        break;
    default:
        break;
    }
    COleControl::OnKeyDown(vk, repeat, flags);
}

int32_t CBelvarCtrl::SaveSnapshot(const std::string& folder) {
    std::string dir = folder.empty() ? varnik::os::queryDir(varnik::os::StdDir::Result) : folder;
    if (dir.empty()) return -1;
    if (dir.back() != '/') dir += '/';
    // Numbered after the snapshots already there; a number in use (an
    // earlier one was deleted) is skipped, never written over.
    static const std::regex pattern("Velmaris_snapshot_[0-9]{4}\\.png");
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (std::regex_match(e.path().filename().string(), pattern)) ++n;
    char name[64];
    for (;; ++n) {
        std::snprintf(name, sizeof name, "Velmaris_snapshot_%04d.png", n);
        if (!std::filesystem::exists(dir + name, ec)) break;
    }
    return SaveGridToFile(varnik::os::utf8ToUtf16(dir + name));
}

// ---- focus

void CBelvarCtrl::OnSetFocus(CWnd* old) {
    COleControl::OnSetFocus(old);
    m_Focused = true;
}

void CBelvarCtrl::OnKillFocus(CWnd* next) {
    COleControl::OnKillFocus(next);
    m_Focused = false;
}

// ---- the cursor-follow timer

void CBelvarCtrl::StartCursorFollow(int32_t ticks, UINT ms) {
    m_Follow.Start(m_Settings, ticks, ms, GetSafeHwnd() != nullptr);
}

void CBelvarCtrl::StopCursorFollow() {
    m_Follow.Stop(m_Settings);
}

void CBelvarCtrl::CursorFollowTick() {
    {
        std::lock_guard<std::recursive_mutex> hold(m_Lock);
        m_Follow.Count(m_Settings);
    }
    if (m_Settings.timer < 0) InvalidateControl();
}

// ---- buttons

void CBelvarCtrl::OnLButtonDown(UINT flags, CPoint p) {
    {
        std::lock_guard<std::recursive_mutex> hold(m_Lock);
        Struct_belvar& s = m_Settings;
        if (!m_Focused) {
            s.update |= int32_t(kUpdateFirstPress);
            m_Focused = true;
        }
        const int32_t keys = KeyFlags(flags);
        int window = -1;
        CPoint offset;
        const int32_t zone = HitTest(p.x, p.y, &window, &offset);
        ShowHitCursor();
        m_MouseState.SetPress(zone, p.x, p.y, keys);
        if (zone == 0) {
            if (m_Zones.HitCursor() == kCursorHand) {
                m_ToolTipSet.ToggleAt(p.x, p.y);
            } else {
                s.mouse_x = p.x;
                s.mouse_y = p.y;
                if (s.size >= kFollowSlowFrom)
                    StartCursorFollow(kFollowSlowTicks, kFollowSlowMs);
                else
                    StartCursorFollow(kFollowFastTicks, kFollowFastMs);
                s.update |= int32_t(kUpdateCursorStep);
            }
        } else if (zone == 30) {
            m_Windows.StartDrag(window, offset);
        }
    }
    InvalidateControl();
    COleControl::OnLButtonDown(flags, p);
}

void CBelvarCtrl::OnLButtonUp(UINT flags, CPoint p) {
    int32_t zone = -1;
    {
        std::lock_guard<std::recursive_mutex> hold(m_Lock);
        Struct_belvar& s = m_Settings;
        double& lo = s.math_min_y;
        double& h = s.math_width_y;
        if (h <= 0) h = std::fabs(lo);
        const int32_t keys = KeyFlags(flags);
        const int32_t modifiers = keys & ~int32_t(MK_LBUTTON);
        const int chosen = GetSelectedGraph();
        if (modifiers == int32_t(MK_SHIFT) && chosen >= 0 && chosen < std::min(s.number, kBelvarMaxGraphs) &&
            s.valid[chosen]) {
            const int32_t point = NearestIndex(PixelToX(p.x));
            if (point >= 0)
                if (const int k = AddWindowAtPoint(point); k >= 0) s.windows[k].GraphIndex = chosen;
        }
        int window = -1;
        zone = HitTest(p.x, p.y, &window);
        ShowHitCursor();
        m_MouseState.SetRelease(zone, p.x, p.y, keys);
        if (s.timer != 0 || m_Follow.Running()) StopCursorFollow();
        const YAction y = yActionOf(zone);
        switch (y) {
        case YAction::Up:
            lo += h / 6;
            break;
        case YAction::ZoomIn:
            if (!(s.make_upor && m_YAtMinHeight)) {
                const double old = h;
                h *= 0.8;
                lo += 0.1 * old;
            }
            if (s.make_upor)
                ApplyYLimits();
            else
                LimitYWindow();
            break;
        case YAction::ZoomOut:
            h /= 0.8;
            lo -= 0.1 * h;
            break;
        case YAction::Down:
            lo -= h / 6;
            break;
        case YAction::None:
            break;
        }
        if (y != YAction::None) {
            if (s.make_upor)
                ApplyYLimits();
            else
                LimitYWindow();
            MarkVisibleCurvesChanged();
        }
        switch (zone) {
        case 0:
            if (modifiers == int32_t(MK_CONTROL)) RequestChooseAt(p.x, p.y);
            break;
        case 5:
        case 8:
            ScrollStep(zone == 5, true);
            break;
        case 6:
        case 7:
            ZoomX(zone == 6, true, m_Px);
            break;
        case 9:
            if (keys & kAltKeyFlag) {
                m_LeftIndex = 0;
                m_RightIndex = std::max(m_Size - 1, 0);
                m_FireModify = true;
            } else {
                AutoScaleY();
            }
            break;
        case 22:
            m_Legend.ToggleExpanded();
            break;
        case 30:
            m_Windows.EndDrag();
            break;
        default:
            break;
        }
        if (zone != 0) s.update |= int32_t(graphengine::kUpdateView);
        ScaleToMathY();
    }
    if (zone == 9) FireEvent(kEventAutoScale, {});
    InvalidateControl();
    COleControl::OnLButtonUp(flags, p);
}

void CBelvarCtrl::OnLButtonDblClk(UINT flags, CPoint p) {
    {
        std::lock_guard<std::recursive_mutex> hold(m_Lock);
        int window = -1;
        const int32_t zone = HitTest(p.x, p.y, &window);
        ShowHitCursor();
        if (zone == 0) {
            RequestChooseAt(p.x, p.y);
            m_Windows.Select(-1);
        } else {
            m_Windows.Select(zone == 30 ? window : -1);
        }
        if (m_Zones.HitCursor() == kCursorHand) m_ToolTipSet.ToggleAt(p.x, p.y);
    }
    InvalidateControl();
    COleControl::OnLButtonDblClk(flags, p);
}

void CBelvarCtrl::OnRButtonDown(UINT flags, CPoint p) {
    {
        std::lock_guard<std::recursive_mutex> hold(m_Lock);
        int window = -1;
        if (HitTest(p.x, p.y, &window) == 30) m_PropSheet.OpenNextOnWindow(window);
        ShowHitCursor();
    }
    CRect r;
    GetWindowRect(&r);
    ShowPropertySheetAt(p.x + r.left, p.y + r.top);
    COleControl::OnRButtonDown(flags, p);
}

void CBelvarCtrl::OnMButtonDown(UINT flags, CPoint p) {
    HitTest(p.x, p.y);
    ShowHitCursor();
    COleControl::OnMButtonDown(flags, p);
}

void CBelvarCtrl::OnMButtonUp(UINT flags, CPoint p) {
    HitTest(p.x, p.y);
    ShowHitCursor();
    COleControl::OnMButtonUp(flags, p);
}

void CBelvarCtrl::OnMButtonDblClk(UINT flags, CPoint p) {
    HitTest(p.x, p.y);
    ShowHitCursor();
    COleControl::OnMButtonDblClk(flags, p);
}

// A right double click opens nothing: the press before it opened the sheet.
void CBelvarCtrl::OnRButtonDblClk(UINT flags, CPoint p) {
    COleControl::ButtonDblClk(flags, p);
}

// ---- moves

void CBelvarCtrl::OnMouseMove(UINT flags, CPoint p) {
    wxWindow* self = GetSafeHwnd();
    wxWindow* canvas = m_Surface ? m_Surface->canvas() : nullptr;
    wxWindow* focus = self ? wxWindow::FindFocus() : nullptr;
    if (self && focus != self && (!canvas || focus != canvas)) {
        // The control takes the keyboard focus from a window of its own
        // frame, owner or parent, never from another program's window.
        const auto mine = relatedWindows(self);
        bool related = false;
        for (wxWindow* active : {wxGetActiveWindow(), focus})
            for (wxWindow* a : relatedWindows(active))
                for (wxWindow* m : mine)
                    if (a && m && a == m) related = true;
        if (related) SetFocus();
    }
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_Lock);
        Struct_belvar& s = m_Settings;
        const int32_t keys = KeyFlags(flags);
        const int32_t zone = HitTest(p.x, p.y);
        ShowHitCursor();
        const bool left = (flags & MK_LBUTTON) != 0;
        const bool inside =
            p.x >= s.left_x && p.x < s.left_x + s.width_x && p.y >= s.top_y && p.y < s.top_y + s.height_y;
        if (left) {
            m_MouseState.SetMove(zone, p.x, p.y, keys);
            if (zone != 0) {
                StopCursorFollow();
            } else if ((keys & kAltKeyFlag) && m_MouseState.anchorX >= 0 && m_MouseState.anchorY >= 0) {
                DragX(p.x - m_MouseState.anchorX);
                s.math_min_y += RowToY(m_MouseState.anchorY) - RowToY(p.y);
                ApplyYLimits();
                s.update |= int32_t(graphengine::kUpdateView);
                StopCursorFollow();
                m_MouseState.SaveAnchor();
                changed = true;
            } else if (s.timer != 0) {
                m_MouseState.SetPress(zone, p.x, p.y, keys);
                s.mouse_x = p.x;
                s.mouse_y = p.y;
                changed = true;
            }
            if (inside && m_Windows.DragTo(p)) {
                s.update |= int32_t(graphengine::kUpdateView);
                changed = true;
            }
        } else {
            m_MouseState.SetMove(zone, p.x, p.y, keys);
            m_Windows.LetGo();
        }
        const int selected = m_Windows.Selected();
        if ((keys & int32_t(MK_CONTROL)) && selected >= 0 && selected < kBelvarWindowCount &&
            p.x > s.left_x && p.x < s.left_x + s.width_x && p.y >= s.top_y && p.y <= s.top_y + s.height_y) {
            const int32_t point = NearestIndex(PixelToX(p.x));
            if (point >= 0) {
                s.windows[selected].PointIndex = point;
                s.update |= int32_t(graphengine::kUpdateView);
                changed = true;
            }
        }
    }
    if (changed) InvalidateControl();
    COleControl::OnMouseMove(flags, p);
}

// ---- the zones under the mouse

void CBelvarCtrl::ShowHitCursor() {
    wxWindow* self = GetSafeHwnd();
    if (!self) return;
    const wxCursor& c = m_Zones.ShowHitCursor();
    SetWindowCursor(c);
    if (m_Surface && m_Surface->canvas()) m_Surface->canvas()->SetCursor(c);
}

const Struct_belvar& CBelvarCtrl::ZonesGraph::Block() const {
    return m_Control.m_Settings;
}
bool CBelvarCtrl::ZonesGraph::OnLegendToggle(int32_t x, int32_t y) const {
    return m_Control.m_Legend.OnToggle(x, y);
}
bool CBelvarCtrl::ZonesGraph::OnToolTip(int32_t x, int32_t y) const {
    return m_Control.m_ToolTipSet.OnZone(x, y);
}
const std::vector<graphengine::ColumnRun>* CBelvarCtrl::ZonesGraph::StepEdges() const {
    return m_Control.m_HasStepGraphs && !m_Control.m_StepEdges.empty() ? &m_Control.m_StepEdges : nullptr;
}
const std::vector<graphengine::ColumnRun>* CBelvarCtrl::ZonesGraph::LineColumns() const {
    return m_Control.m_HasLineGraphs && !m_Control.m_LineColumns.empty() ? &m_Control.m_LineColumns : nullptr;
}
bool CBelvarCtrl::ZonesGraph::HitCurve(int32_t y, int32_t step, int32_t line, int curve) const {
    return m_Control.HitCurve(y, step, line, curve);
}
bool CBelvarCtrl::ZonesGraph::WindowAt(int32_t x, int32_t y, int& window, CPoint& offset) const {
    return m_Control.m_Windows.HitAt(
        x, y, [this](const std::u16string& t) { return m_Control.MeasureText(m_Control.m_TextFont, t); },
        window, offset);
}
