// Navigation by mouse, wheel and keys. The strip left of the plot (the time
// axis) and the strip under it (the X axis) are cut into four zones each,
// with their own cursors: a click scrolls or zooms that axis in big steps,
// the wheel in small ones, and the wheel with Ctrl (X) or Shift (time) runs
// a zoom of twenty small steps 20 ms apart. Clicks, the wheel and the keys
// A, D, S and W inside the plot move the cursor cell; C puts the next paint
// on the clipboard. Every handler writes the window it leaves back into
// Mathlx, Mathdx, Mathly and Mathdy, so the host reads what the user chose.
#include "cindral.h"

#include "varnik/ui/glwindow.h"
#include "varnik/ui/resource.h"

#include <wx/cursor.h>
#include <wx/glcanvas.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr UINT kZoomTimer = 4; // the twenty steps of a Ctrl or Shift wheel turn
// Zooming in, twenty steps of 0.98 leave 0.98^20, about 0.67, of the window over some 400 ms.
constexpr int kZoomSteps = 20;
constexpr UINT kZoomStepMs = 20;

// Adds a half and cuts toward zero, so 2.5 gives 3 but -1.7 gives -1. NaN becomes 0 and large
// values are held at the int32_t limits first, because converting them directly would be
// undefined.
int32_t roundHalf(double v) {
    const double r = std::trunc(v + 0.5);
    if (!(r == r)) return 0;
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// The cursor of each zone 0..9.
constexpr int kZoneCursors[cindral::kZones] = {202, 209, 210, 211, 201, 205, 204, 203, 208, 207};

// 16 x 16 pictures: '#' black, '.' white. An arrow pointing up, turned for
// the other directions; two arrow heads for the zooms.
using Picture = std::vector<std::string>;

Picture upArrow() {
    return {"       ##       ", "      #..#      ", "     #....#     ", "    #......#    ",
            "   #........#   ", "  #####..#####  ", "      #..#      ", "      #..#      ",
            "      #..#      ", "      #..#      ", "      #..#      ", "      #..#      ",
            "      #..#      ", "      #..#      ", "      ####      ", "                "};
}

Picture flipped(const Picture& p) {
    return Picture(p.rbegin(), p.rend());
}

// Swaps rows and columns, so the tip of the up arrow at row 0, column 7 lands at row 7, column 0
// and points left. The picture must be square, since its row count serves as its width too.
Picture transposed(const Picture& p) {
    Picture out(p.size(), std::string(p.size(), ' '));
    for (std::size_t y = 0; y < p.size(); ++y)
        for (std::size_t x = 0; x < p.size(); ++x)
            out[x][y] = p[y][x];
    return out;
}

// Two heads meeting in the middle (inwards) or leaving it (outwards), vertical.
Picture zoomArrows(bool inwards) {
    const Picture head{"       ##       ", "      #..#      ", "     #....#     ", "    #......#    ",
                       "   ####..####   ", "      #..#      ", "      ####      "};
    Picture out(16, std::string(16, ' '));
    const Picture down = flipped(head);
    // Each head has seven rows: the upper one takes rows 0 to 6 and the lower one rows 9 to 15,
    // filled from the bottom up, which leaves rows 7 and 8 for the bar.
    for (std::size_t i = 0; i < head.size(); ++i) {
        out[i] = inwards ? down[i] : head[i];
        out[15 - i] = inwards ? head[head.size() - 1 - i] : down[head.size() - 1 - i];
    }
    out[7] = out[8] = "  ############  ";
    return out;
}

Picture wholeRange() {
    Picture p = zoomArrows(false);
    p[0] = p[15] = " ############## ";
    return p;
}

Picture crossHair() {
    Picture p(16, std::string(16, ' '));
    for (int i = 0; i < 15; ++i) {
        p[std::size_t(i)][7] = i == 7 ? ' ' : '#';
        p[7][std::size_t(i)] = i == 7 ? ' ' : '#';
    }
    return p;
}

CursorTemplate cursorOf(int id, const Picture& rows) {
    CursorTemplate c;
    c.id = id;
    c.hotX = 7;
    c.hotY = 7;
    c.rows = rows;
    return c;
}

} // namespace

namespace cindral {

// The ids must match kZoneCursors, which ties them to the zones: 210, with the heads inwards,
// belongs to zone 2, which zooms in, and 211 to zone 3, which zooms out.
void AddCursors(ResourceTable& r) {
    const Picture up = upArrow(), down = flipped(up), left = transposed(up), right = transposed(down);
    r.cursors.push_back(cursorOf(202, crossHair()));
    r.cursors.push_back(cursorOf(209, up));
    r.cursors.push_back(cursorOf(201, down));
    r.cursors.push_back(cursorOf(205, left));
    r.cursors.push_back(cursorOf(208, right));
    r.cursors.push_back(cursorOf(210, zoomArrows(true)));
    r.cursors.push_back(cursorOf(211, zoomArrows(false)));
    r.cursors.push_back(cursorOf(203, transposed(zoomArrows(true))));
    r.cursors.push_back(cursorOf(204, transposed(zoomArrows(false))));
    r.cursors.push_back(cursorOf(207, wholeRange()));
}

} // namespace cindral

void CCindralCtrl::LoadCursors() {
    for (int z = 0; z < cindral::kZones; ++z)
        if (const CursorTemplate* t = module().resources.cursor(kZoneCursors[z]))
            m_Cursors[std::size_t(z)] = std::make_unique<wxCursor>(varnik::ui::makeCursor(*t));
}

// Finds the zone at a point in window pixels, sets its cursor and remembers it in m_LastZone; -1
// means no zone and leaves the cursor alone. The left strip is tested first, so the corner below
// it counts as time axis.
int CCindralCtrl::HitZone(int x, int y) {
    const SpectrogramSettings& s = m_Model.settings;
    const int l = s.left_x, t = s.top_y, w = s.width_x, h = s.height_y;
    int zone = -1;
    if (h != 0 && w != 0) {
        static constexpr int kLeftStrip[5] = {1, 2, 3, 4, 9};
        static constexpr int kUnderStrip[4] = {5, 6, 7, 8};
        if (x <= l && y >= t) {
            // With top_y 20 and height_y 200, y 70 gives 50 * 4 / 200 = 1 and so zone 2. The fifth
            // entry, zone 9, lies below the plot: y 220 to 269 gives 4, while 270 gives 5 and no
            // zone.
            const int q = (y - t) * 4 / h;
            if (q >= 0 && q <= 4) zone = kLeftStrip[q];
        } else if (y >= t + h) {
            const int q = (x - l) * 4 / w;
            if (q >= 0 && q <= 3) zone = kUnderStrip[q];
        } else if (y >= t && x <= l + w - 1.01) {
            zone = 0;
        }
    }
    if (zone >= 0 && m_Cursors[std::size_t(zone)]) {
        SetWindowCursor(*m_Cursors[std::size_t(zone)]);
        if (m_Surface && m_Surface->canvas()) m_Surface->canvas()->SetCursor(*m_Cursors[std::size_t(zone)]);
    }
    m_LastZone = zone;
    return zone;
}

// Rounds both window edges to point numbers and subtracts. With step 1, x_first 0 and a window
// from -0.5, 4 wide, the edges give 4 and 0, so four points. A zero step gives 0, which also keeps
// ZoomX from zooming in.
int32_t CCindralCtrl::VisiblePoints() const {
    const SpectrogramSettings& s = m_Model.settings;
    const double st = m_PointStep;
    if (!(st != 0)) return 0;
    return roundHalf((s.math_min_x + s.math_width_x + st / 2 - s.x_first) / st) -
           roundHalf((s.math_min_x + st / 2 - s.x_first) / st);
}

// Scales the time window by f about cursor_pixel_y. A click with height 200, the cursor 100 above
// the bottom, width 60 and f 0.8 makes the width 48 and raises the start by 100 * 60 / 200 * 0.2 =
// 6; the time under the cursor stays 30 above the old start, as 6 + 24. With wheel set, the shift
// is taken from the narrowed width instead.
void CCindralCtrl::ZoomTime(bool out, float f, bool wheel) {
    SpectrogramSettings& s = m_Model.settings;
    const float g = 1.0f - f; // in single precision: 0.01999998 for 0.98
    const double h = s.height_y, below = s.height_y + s.top_y - m_Model.cursor_pixel_y;
    if (h == 0) return;
    if (out) {
        s.math_width_y = s.math_width_y / f;
        s.math_min_y = float(s.math_min_y - below * (s.math_width_y / h) * g);
    } else {
        // ClampTimeWindow sets this flag when it has held the window at its least height;
        // shrinking again would leave the height as it is and only move the start.
        if (m_MinHeightReached) return;
        const float old = s.math_width_y;
        s.math_width_y = f * s.math_width_y;
        s.math_min_y = float(s.math_min_y + below * ((wheel ? s.math_width_y : old) / h) * g);
    }
    ClampTimeWindow();
}

// The same zoom about cursor_pixel_x, but without a clamp at the end: each caller runs
// ClampXWindow afterwards.
void CCindralCtrl::ZoomX(bool out, float f, bool wheel) {
    SpectrogramSettings& s = m_Model.settings;
    const float g = 1.0f - f;
    const double w = s.width_x, right = m_Model.cursor_pixel_x - s.left_x;
    if (w == 0) return;
    if (out) {
        s.math_width_x = s.math_width_x / f;
        s.math_min_x = float(s.math_min_x - right * (s.math_width_x / w) * g);
    } else {
        if (VisiblePoints() <= 4) return;
        const float old = s.math_width_x;
        s.math_width_x = f * s.math_width_x;
        s.math_min_x = float(s.math_min_x + right * ((wheel ? s.math_width_x : old) / w) * g);
    }
}

// Callers clamp first, so that the host reads the limited window. The repaint it asks for is why
// OnLButtonDown calls it even when only the cursor cell has moved.
void CCindralCtrl::WindowToProperties() {
    cindral::CCindralModel& m = m_Model;
    m.m_Mathly = m.settings.math_min_y;
    m.m_Mathdy = m.settings.math_width_y;
    m.m_Mathlx = m.settings.math_min_x;
    m.m_Mathdx = m.settings.math_width_x;
    InvalidateControl();
    if (m_Surface && m_Surface->canvas()) m_Surface->canvas()->Refresh(false);
}

void CCindralCtrl::OnMouseMove(UINT flags, CPoint p) {
    HitZone(p.x, p.y);
    COleControl::OnMouseMove(flags, p);
}

void CCindralCtrl::OnLButtonDblClk(UINT flags, CPoint p) {
    HitZone(p.x, p.y);
    COleControl::OnLButtonDblClk(flags, p);
}

void CCindralCtrl::OnRButtonDown(UINT flags, CPoint p) {
    HitZone(p.x, p.y);
    SetFocus();
    COleControl::OnRButtonDown(flags, p);
}

void CCindralCtrl::OnRButtonUp(UINT flags, CPoint p) {
    HitZone(p.x, p.y);
    COleControl::OnRButtonUp(flags, p);
}

void CCindralCtrl::OnMButtonDown(UINT flags, CPoint p) {
    HitZone(p.x, p.y);
    SetFocus();
    COleControl::OnMButtonDown(flags, p);
}

void CCindralCtrl::OnMButtonUp(UINT flags, CPoint p) {
    HitZone(p.x, p.y);
    COleControl::OnMButtonUp(flags, p);
}

void CCindralCtrl::OnLButtonDown(UINT flags, CPoint p) {
    {
        Lock lock(cindral::moduleLock());
        cindral::CCindralModel& m = m_Model;
        if (HitZone(p.x, p.y) == 0) {
            // Cell q lies between edges q and q + 1, so one edge past the last visible point is
            // needed to close its cell. The second bound keeps q inside the vector; with no edges
            // it is -1 and the loop does not run.
            const int32_t last =
                std::min<int32_t>(m_LastVisiblePoint + 1, int32_t(m.column_edges.size()) - 1);
            // The first edge right of the mouse ends the cell: edges 30, 33, 36 and x 34 stop at q
            // 2, so the point is 1.
            for (int32_t q = m_FirstVisiblePoint; q <= last; ++q)
                if (m.column_edges[std::size_t(q)] > p.x) {
                    m.cursor_point = std::max(q - 1, 0);
                    break;
                }
            const int32_t number = std::min(m.settings.number, m.allocatedNumber());
            const int32_t top = std::min({m.last_visible_row + 1, number, int32_t(m.row_edges.size()) - 1});
            // Row edges go up the screen, so their pixel y falls as j grows and the first edge
            // above the mouse ends the row.
            for (int32_t j = m.first_visible_row; j <= top; ++j)
                if (m.row_edges[std::size_t(j)] < p.y) {
                    m.cursor_row = std::max(j - 1, 0);
                    break;
                }
        }
        WindowToProperties();
    }
    COleControl::OnLButtonDown(flags, p);
}

void CCindralCtrl::OnLButtonUp(UINT flags, CPoint p) {
    {
        Lock lock(cindral::moduleLock());
        SpectrogramSettings& s = m_Model.settings;
        const int zone = HitZone(p.x, p.y);
        switch (zone) {
        case 1:
            s.math_min_y += s.math_width_y / 6;
            break;
        case 2:
            ZoomTime(false, 0.8f, false);
            break;
        case 3:
            ZoomTime(true, 0.8f, false);
            break;
        case 4:
            s.math_min_y -= s.math_width_y / 6;
            break;
        case 5:
            s.math_min_x -= s.math_width_x / 6;
            break;
        case 6:
            ZoomX(true, 0.8f, false);
            break;
        case 7:
            ZoomX(false, 0.8f, false);
            break;
        case 8:
            s.math_min_x += s.math_width_x / 6;
            break;
        case 9:
            s.math_min_y = -s.delta_t / 2;
            s.math_width_y = float(s.number - 1) * s.delta_t;
            break;
        default:
            break;
        }
        if (zone >= 1 && zone <= 4) ClampTimeWindow();
        if (zone >= 1) ClampXWindow();
        m_Model.needs_layout = true;
        WindowToProperties();
    }
    COleControl::OnLButtonUp(flags, p);
}

BOOL CCindralCtrl::OnMouseWheel(UINT flags, short delta, CPoint screen) {
    // Equality, not a bit test: with Ctrl and Shift together, or a button held as well, the turn
    // goes on to the zone code below. This zoom returns before the mouse position is looked at.
    if (flags == MK_CONTROL || flags == MK_SHIFT) {
        // All running sequences share this value: OnZoomStep reads its sign at each step, so a
        // turn the other way reverses those still running.
        s_WheelDelta = delta;
        m_ZoomSequences.push_back({flags == MK_SHIFT, kZoomSteps});
        if (m_ZoomSequences.size() == 1) SetTimer(kZoomTimer, kZoomStepMs);
        return COleControl::OnMouseWheel(flags, delta, screen);
    }
    CRect window;
    GetWindowRect(&window);
    if (!window.PtInRect(screen)) return COleControl::OnMouseWheel(flags, delta, screen);
    {
        Lock lock(cindral::moduleLock());
        SpectrogramSettings& s = m_Model.settings;
        const int zone = HitZone(screen.x - window.left, screen.y - window.top);
        switch (zone) {
        case 0:
            if (flags & MK_RBUTTON)
                m_Model.cursor_row += delta > 0 ? 1 : -1;
            else
                m_Model.cursor_point += delta <= 0 ? -1 : 1;
            m_Model.m_Px = m_Model.settings.px = m_Model.cursor_point;
            break;
        case 2:
        case 3:
            ZoomTime(delta <= 0, 0.98f, true);
            break;
        case 5:
        case 8:
            s.math_min_x += (delta < 0 ? -0.01f : 0.01f) * s.math_width_x;
            break;
        case 6:
        case 7:
            ZoomX(delta < 0, 0.98f, true);
            break;
        case 1:
        case 4:
            s.math_min_y += (delta <= 0 ? -0.01f : 0.01f) * s.math_width_y;
            ClampTimeWindow();
            break;
        default:
            break;
        }
        if (zone >= 1) ClampXWindow();
        WindowToProperties();
    }
    // Fired after the properties are written and the lock is released, so a host that handles it
    // reads the new window.
    FireEvent(1, {});
    return COleControl::OnMouseWheel(flags, delta, screen);
}

void CCindralCtrl::OnZoomStep(bool time) {
    Lock lock(cindral::moduleLock());
    if (time)
        ZoomTime(s_WheelDelta <= 0, 0.98f, true);
    else
        ZoomX(s_WheelDelta < 0, 0.98f, true);
    ClampXWindow();
    WindowToProperties();
    FireEvent(1, {});
}

void CCindralCtrl::OnTimer(UINT id) {
    if (id != kZoomTimer) return COleControl::OnTimer(id);
    // Every running sequence takes its next step; overlapping turns add up.
    const std::vector<ZoomSequence> running = m_ZoomSequences;
    // The copy above still holds a sequence whose count reaches 0 here, so its last step runs
    // although it is erased. It also keeps the loop below valid if m_ZoomSequences changes while
    // OnZoomStep fires its event.
    for (auto& z : m_ZoomSequences)
        --z.remaining;
    std::erase_if(m_ZoomSequences, [](const ZoomSequence& z) { return z.remaining <= 0; });
    // Stopped before the steps run: a wheel turn arriving during an event then finds the list
    // empty and starts the timer again, which a later KillTimer would undo.
    if (m_ZoomSequences.empty()) KillTimer(kZoomTimer);
    for (const ZoomSequence& z : running)
        OnZoomStep(z.time);
}

// Virtual key codes of letters are the capitals, with or without Shift. Each message moves the
// cursor by one cell, whatever repeat says, and any key asks for a repaint.
void CCindralCtrl::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    {
        Lock lock(cindral::moduleLock());
        cindral::CCindralModel& m = m_Model;
        switch (vk) {
        case 'A':
            --m.cursor_point;
            break;
        case 'D':
            ++m.cursor_point;
            break;
        case 'S':
            --m.cursor_row;
            break;
        case 'W':
            ++m.cursor_row;
            break;
        case 'C':
            m_CopyToClipboard = true;
            break;
        default:
            break;
        }
        if (vk == 'A' || vk == 'D') m.m_Px = m.settings.px = m.cursor_point;
        InvalidateControl();
        if (m_Surface && m_Surface->canvas()) m_Surface->canvas()->Refresh(false);
    }
    COleControl::OnKeyDown(vk, repeat, flags);
}
