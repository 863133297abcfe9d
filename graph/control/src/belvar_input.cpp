// Belvar's keys and mouse buttons (see belvar_input.h). The main cursor
// follows a press inside the grid in frames driven by the cursor-follow
// timer until the button is released.
#include "belvar_input.h"

#include "belvar_clipboard_text.h"
#include "belvar_legend.h"
#include "belvar_sheet.h"
#include "belvar_tooltips.h"
#include "belvar_windows.h"
#include "belvar_zones.h"
#include "varnik/os/pathlib.h"
#include "varnik/os/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>

namespace {

constexpr uint32_t kUpdateFirstPress = 0x10;
// The slow pair waits longer between more ticks and is used once the block's size reaches
// kFollowSlowFrom.
constexpr UINT kFollowSlowMs = 50, kFollowFastMs = 1;
constexpr int32_t kFollowSlowTicks = 6, kFollowFastTicks = 1, kFollowSlowFrom = 100;
// This bit belongs to the flags of a key message and is not the kAltKeyFlag that KeyFlags adds for
// the mouse handlers.
constexpr UINT kAltKeyMessageFlag = 0x2000;

// The value-axis band zones by what a release does there.
enum class YAction { None, Up, ZoomIn, ZoomOut, Down };
// Each row holds the same quarter of the four value-axis bands, so zones 2, 11, 15 and 19 all zoom
// in. Zones outside the table, such as 0, 9 or -1, give None.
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

} // namespace

BelvarInput::BelvarInput(InputHost& host, graphengine::GraphEngine& engine, BelvarZones& zones,
                         BelvarWindows& windows, BelvarToolTips& toolTips, BelvarLegend& legend,
                         BelvarSheet& sheet)
    : m_Host(host), m_Engine(engine), m_Zones(zones), m_Windows(windows), m_ToolTips(toolTips),
      m_Legend(legend), m_Sheet(sheet) {}

int32_t BelvarInput::KeyFlags(UINT flags) const {
    return int32_t(flags) | (m_Zones.AltHeld() ? kAltKeyFlag : 0);
}

// ---- keys

bool BelvarInput::KeyDown(UINT vk, UINT flags) {
    // Alt combinations are the system's keys: swallowed, no KeyDown event.
    if (flags & kAltKeyMessageFlag) return false;
    graphengine::GraphEngine& e = m_Engine;
    Struct_belvar& s = e.m_Settings;
    // Does not check the range itself: the A and D cases test m_LeftIndex and m_RightIndex first,
    // so the cursor stays within the visible points.
    const auto stepCursor = [&](int32_t by) {
        e.m_Px += by;
        // The block's copy of the cursor position is kept equal to the engine's.
        s.position_of_cursor = e.m_Px;
        // The frame moves the cursor by this step only, not by an earlier
        // wheel notch or press still in the mouse record.
        m_MouseState.SetViewChanged();
        s.update |= int32_t(kUpdateCursorStep);
        m_Host.AskMouseWheelEvent();
        m_Host.Redraw();
    };
    switch (vk) {
    case VK_DELETE:
        if (m_Windows.DeleteSelected()) m_Host.Redraw();
        break;
    case 'A':
        if (e.m_Px > e.m_LeftIndex) stepCursor(-1);
        break;
    case 'D':
        if (e.m_Px < e.m_RightIndex) stepCursor(1);
        break;
    case 'C':
        m_Host.CopyPicture();
        break;
    case 'F':
        SaveSnapshot();
        break;
    case 'N':
    case 'T':
        // Both keys only set a bit in the update field; the work is left to the frame that Redraw
        // asks for.
        s.update |= static_cast<int32_t>(vk == 'N' ? kUpdateCopyData : kUpdateCursorValues);
        m_Host.Redraw();
        break;
    default:
        break;
    }
    // Keys without a case also return true, so they still get the base handling.
    return true;
}

int32_t BelvarInput::SaveSnapshot(const std::string& folder) {
    std::string dir = folder.empty() ? varnik::os::queryDir(varnik::os::StdDir::Result) : folder;
    // Without a folder nothing is saved and the result is -1.
    if (dir.empty()) return -1;
    if (dir.back() != '/') dir += '/';
    // Numbered after the snapshots already there; a number in use (an
    // earlier one was deleted) is skipped, never written over.
    static const std::regex pattern("Velmaris_snapshot_[0-9]{4}\\.png");
    // With 0000, 0001 and 0003 present the count is 3; 0003 is taken, so the loop moves on and
    // saves as 0004.
    int n = 0;
    // With an error code, a folder that cannot be opened gives an empty walk instead of an
    // exception, and numbering starts at 0.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (std::regex_match(e.path().filename().string(), pattern)) ++n;
    char name[64];
    for (;; ++n) {
        std::snprintf(name, sizeof name, "Velmaris_snapshot_%04d.png", n);
        if (!std::filesystem::exists(dir + name, ec)) break;
    }
    return m_Host.SavePicture(varnik::os::utf8ToUtf16(dir + name));
}

// ---- the cursor-follow timer

void BelvarInput::StartFollow(int32_t ticks, unsigned ms) {
    m_Follow.Start(m_Engine.m_Settings, ticks, ms, m_Host.HasWindow());
}

void BelvarInput::StopFollow() {
    m_Follow.Stop(m_Engine.m_Settings);
}

void BelvarInput::FollowTick() {
    {
        std::lock_guard<std::recursive_mutex> hold(m_Host.Lock());
        m_Follow.Count(m_Engine.m_Settings);
    }
    // A frame is asked for only while the timer field is negative after the count, and outside the
    // lock taken above.
    if (m_Engine.m_Settings.timer < 0) m_Host.Redraw();
}

// ---- buttons

void BelvarInput::LButtonDown(UINT flags, CPoint p) {
    {
        std::lock_guard<std::recursive_mutex> hold(m_Host.Lock());
        Struct_belvar& s = m_Engine.m_Settings;
        // Set again only after FocusChanged(false), so the first-press bit goes with the first
        // press after the focus was lost.
        if (!m_Focused) {
            s.update |= int32_t(kUpdateFirstPress);
            m_Focused = true;
        }
        const int32_t keys = KeyFlags(flags);
        int window = -1;
        CPoint offset;
        const int32_t zone = m_Zones.HitTest(p.x, p.y, &window, &offset);
        m_Host.ShowHitCursor();
        m_MouseState.SetPress(zone, p.x, p.y, keys);
        if (zone == 0) {
            if (m_Zones.HitCursor() == BelvarZones::kCursorHand) {
                m_ToolTips.ToggleAt(p.x, p.y);
            } else {
                // The press position goes into the block for the frames that move the main cursor;
                // the timer started below drives them.
                s.mouse_x = p.x;
                s.mouse_y = p.y;
                // A size of 99 gets one tick of 1 ms, a size of 100 gets six ticks of 50 ms.
                if (s.size >= kFollowSlowFrom)
                    StartFollow(kFollowSlowTicks, kFollowSlowMs);
                else
                    StartFollow(kFollowFastTicks, kFollowFastMs);
                s.update |= int32_t(kUpdateCursorStep);
            }
        } else if (zone == 30) {
            // The offset is the grip that HitTest returned, the place where the window was taken
            // hold of.
            m_Windows.StartDrag(window, offset);
        }
    }
    m_Host.Redraw();
}

// The steps depend on their order: a Shift release may first add a window, then the zone is found,
// the value axis is moved or zoomed, the other zones act, and ScaleToMathY runs last on the final
// limits.
void BelvarInput::LButtonUp(UINT flags, CPoint p) {
    graphengine::GraphEngine& e = m_Engine;
    int32_t zone = -1;
    {
        std::lock_guard<std::recursive_mutex> hold(m_Host.Lock());
        Struct_belvar& s = e.m_Settings;
        // References into the block, so the arithmetic below changes the visible value range
        // directly.
        double& lo = s.math_min_y;
        double& h = s.math_width_y;
        // A range without height could not be scrolled or zoomed, so it takes the size of its
        // lower end: a minimum of -5 gives a height of 5.
        if (h <= 0) h = std::fabs(lo);
        const int32_t keys = KeyFlags(flags);
        // The button's own bit is removed so that the comparisons below mean exactly one modifier;
        // Shift together with Alt does not match MK_SHIFT.
        const int32_t modifiers = keys & ~int32_t(MK_LBUTTON);
        const int chosen = m_Host.SelectedCurve();
        if (modifiers == int32_t(MK_SHIFT) && chosen >= 0 && chosen < std::min(s.number, kBelvarMaxGraphs) &&
            s.valid[chosen]) {
            // The pixel is turned into an x value and then into the nearest point's index. A
            // negative index, or a negative result from AddAtPoint, leaves the windows' curve
            // assignments unchanged.
            const int32_t point = e.NearestIndex(e.PixelToX(p.x));
            if (point >= 0)
                if (const int k = m_Windows.AddAtPoint(point); k >= 0) s.windows[k].GraphIndex = chosen;
        }
        int window = -1;
        zone = m_Zones.HitTest(p.x, p.y, &window);
        m_Host.ShowHitCursor();
        m_MouseState.SetRelease(zone, p.x, p.y, keys);
        if (s.timer != 0 || m_Follow.Running()) StopFollow();
        const YAction y = yActionOf(zone);
        switch (y) {
        case YAction::Up:
            // With a minimum of 0 and a height of 60, one release moves the range to 10 to 70.
            lo += h / 6;
            break;
        case YAction::ZoomIn:
            if (!(s.make_upor && e.m_YAtMinHeight)) {
                const double old = h;
                // The range shrinks about its centre: 0 to 100 becomes 10 to 90. The tenth is
                // taken from the old height, which is why it was saved.
                h *= 0.8;
                lo += 0.1 * old;
            }
            if (s.make_upor)
                e.ApplyYLimits();
            else
                e.LimitYWindow();
            break;
        case YAction::ZoomOut:
            // The inverse of ZoomIn: 10 to 90 goes back to 0 to 100. Here the tenth is taken from
            // the new height, so the order of the two lines matters.
            h /= 0.8;
            lo -= 0.1 * h;
            break;
        case YAction::Down:
            lo -= h / 6;
            break;
        case YAction::None:
            break;
        }
        // Whichever way the range was changed, it is limited before use, and the visible curves
        // must be drawn again for it.
        if (y != YAction::None) {
            if (s.make_upor)
                e.ApplyYLimits();
            else
                e.LimitYWindow();
            m_Host.MarkVisibleCurvesChanged();
        }
        switch (zone) {
        case 0:
            if (modifiers == int32_t(MK_CONTROL)) e.RequestChooseAt(p.x, p.y);
            break;
        case 5:
        case 8:
            // The outer quarters of the X band scroll and the inner ones zoom; the flag tells the
            // left quarter of each pair from the right.
            e.ScrollStep(zone == 5, true);
            break;
        case 6:
        case 7:
            e.ZoomX(zone == 6, true, e.m_Px);
            break;
        case 9:
            // With Alt the whole series is shown, indexes 0 to m_Size - 1, or 0 to 0 when it is
            // empty. Without Alt only the value axis is rescaled.
            if (keys & kAltKeyFlag) {
                e.m_LeftIndex = 0;
                e.m_RightIndex = std::max(e.m_Size - 1, 0);
                m_Host.AskModifyEvent();
            } else {
                e.AutoScaleY();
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
        // A release in the grid does not ask for a new view here; its effects go through their own
        // requests.
        if (zone != 0) s.update |= int32_t(graphengine::kUpdateView);
        e.ScaleToMathY();
    }
    // The event is raised at once, so it waits until the lock is released. It follows a release in
    // the corner with or without Alt.
    if (zone == 9) m_Host.FireAutoScale();
    m_Host.Redraw();
}

void BelvarInput::LButtonDblClk(UINT, CPoint p) {
    {
        std::lock_guard<std::recursive_mutex> hold(m_Host.Lock());
        int window = -1;
        const int32_t zone = m_Zones.HitTest(p.x, p.y, &window);
        m_Host.ShowHitCursor();
        if (zone == 0) {
            m_Engine.RequestChooseAt(p.x, p.y);
            m_Windows.Select(-1);
        } else {
            // A double click outside the grid selects the window under it, or clears the selection
            // when there is none.
            m_Windows.Select(zone == 30 ? window : -1);
        }
        if (m_Zones.HitCursor() == BelvarZones::kCursorHand) m_ToolTips.ToggleAt(p.x, p.y);
    }
    m_Host.Redraw();
}

void BelvarInput::RButtonDown(UINT, CPoint p) {
    {
        std::lock_guard<std::recursive_mutex> hold(m_Host.Lock());
        int window = -1;
        // The sheet is told which window to show before OpenSheetAt opens it below, after the lock
        // is released.
        if (m_Zones.HitTest(p.x, p.y, &window) == 30) m_Sheet.OpenNextOnWindow(window);
        m_Host.ShowHitCursor();
    }
    m_Host.OpenSheetAt(p);
}

void BelvarInput::MButton(CPoint p) {
    m_Zones.HitTest(p.x, p.y);
    m_Host.ShowHitCursor();
}

// ---- moves

void BelvarInput::MouseMove(UINT flags, CPoint p) {
    m_Host.TakeFocusFromOwnFrame();
    graphengine::GraphEngine& e = m_Engine;
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_Host.Lock());
        Struct_belvar& s = e.m_Settings;
        const int32_t keys = KeyFlags(flags);
        const int32_t zone = m_Zones.HitTest(p.x, p.y);
        m_Host.ShowHitCursor();
        const bool left = (flags & MK_LBUTTON) != 0;
        // The right and bottom edges are excluded here, so a dragged window is moved only while
        // the mouse is over the grid itself.
        const bool inside =
            p.x >= s.left_x && p.x < s.left_x + s.width_x && p.y >= s.top_y && p.y < s.top_y + s.height_y;
        if (left) {
            m_MouseState.SetMove(zone, p.x, p.y, keys);
            if (zone != 0) {
                // Leaving the grid with the button held ends the following; coming back does not
                // restart it, since only a press calls StartFollow.
                StopFollow();
            } else if ((keys & kAltKeyFlag) && m_MouseState.anchorX >= 0 && m_MouseState.anchorY >= 0) {
                // Alt with the left button pans the view. The range moves by the difference
                // between the values at the two rows: if the anchor's row showed 5 and the mouse
                // is now at 3, the minimum rises by 2 and the 5 comes under the mouse.
                e.DragX(p.x - m_MouseState.anchorX);
                s.math_min_y += e.RowToY(m_MouseState.anchorY) - e.RowToY(p.y);
                e.ApplyYLimits();
                s.update |= int32_t(graphengine::kUpdateView);
                StopFollow();
                // The anchor moves along with the mouse, otherwise the next move would count the
                // same distance again.
                m_MouseState.SaveAnchor();
                changed = true;
            } else if (s.timer != 0) {
                // While the timer runs, a move is recorded as a fresh press, so the main cursor
                // goes to the new position.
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
            // A move without the left button ends a drag even if its release never reached this
            // control.
            m_Windows.LetGo();
        }
        // With Ctrl held, the selected window is tied to the point nearest the mouse, whether or
        // not a button is down.
        const int selected = m_Windows.Selected();
        if ((keys & int32_t(MK_CONTROL)) && selected >= 0 && selected < kBelvarWindowCount &&
            p.x > s.left_x && p.x < s.left_x + s.width_x && p.y >= s.top_y && p.y <= s.top_y + s.height_y) {
            const int32_t point = e.NearestIndex(e.PixelToX(p.x));
            if (point >= 0) {
                s.windows[selected].PointIndex = point;
                s.update |= int32_t(graphengine::kUpdateView);
                changed = true;
            }
        }
    }
    // However many branches changed something, one frame is asked for, after the lock is released.
    if (changed) m_Host.Redraw();
}
