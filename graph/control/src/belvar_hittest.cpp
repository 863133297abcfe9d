// Belvar's zones under the mouse: every point of the window falls into the
// quarter bands left of and below the grid, the strips of the additional
// value axes, the legend's button, the grid itself or an additional window,
// and each zone has its mouse cursor. The handlers of belvar_input.cpp and
// belvar_wheel.cpp act by the zone; the cursor is the window's own (and the
// canvas's over it), made once per process from the pictures in res/.
#include "belvar.h"

#include "belvar_cursor_201.xpm"
#include "belvar_cursor_202.xpm"
#include "belvar_cursor_203.xpm"
#include "belvar_cursor_204.xpm"
#include "belvar_cursor_205.xpm"
#include "belvar_cursor_206.xpm"
#include "belvar_cursor_207.xpm"
#include "belvar_cursor_208.xpm"
#include "belvar_cursor_209.xpm"
#include "belvar_cursor_210.xpm"
#include "belvar_cursor_400.xpm"
#include "belvar_cursor_402.xpm"

#include <wx/cursor.h>
#include <wx/glcanvas.h>
#include <wx/image.h>
#include <wx/window.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace {

// The cursors of the four quarters of a value-axis band and of the X band,
// by quarter.
constexpr int32_t kAxisQuarterCursors[4] = {202, 205, 204, 203};
constexpr int32_t kXQuarterCursors[4] = {206, 209, 208, 207};
constexpr int32_t kCornerCursor = 210, kButtonCursor = 400, kGridCursor = 201, kGridAltCursor = 402;

// The first zone of each value-axis band: left of the grid, the strips of
// axes 3, 2 and 1.
constexpr int32_t kLeftBandZone = 1, kAxis3Zone = 10, kAxis2Zone = 14, kAxis1Zone = 18;
constexpr int32_t kXBandZone = 5, kCornerZone = 9, kButtonZone = 22, kWindowZone = 30;

struct CursorPicture {
    int32_t resource;
    const char* const* xpm;
    int hotX, hotY;
};
constexpr CursorPicture kCursorPictures[] = {
    {201, belvar_cursor_201_xpm, 7, 7},  {202, belvar_cursor_202_xpm, 7, 1},
    {203, belvar_cursor_203_xpm, 7, 13}, {204, belvar_cursor_204_xpm, 7, 7},
    {205, belvar_cursor_205_xpm, 7, 7},  {206, belvar_cursor_206_xpm, 1, 7},
    {207, belvar_cursor_207_xpm, 14, 7}, {208, belvar_cursor_208_xpm, 7, 7},
    {209, belvar_cursor_209_xpm, 7, 7},  {210, belvar_cursor_210_xpm, 7, 7},
    {400, belvar_cursor_400_xpm, 0, 0},  {402, belvar_cursor_402_xpm, 7, 7},
};

const wxCursor& cursorOf(int32_t resource) {
    // Kept to the end of the process: a cursor must not outlive the display
    // connection it was made on, which static destruction could not promise.
    static auto& made = *new std::map<int32_t, wxCursor>;
    const auto it = made.find(resource);
    if (it != made.end()) return it->second;
    wxCursor c(resource == CBelvarCtrl::kCursorHand ? wxCURSOR_HAND : wxCURSOR_ARROW);
    for (const CursorPicture& p : kCursorPictures)
        if (p.resource == resource) {
            wxImage image(p.xpm);
            image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, p.hotX);
            image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, p.hotY);
            c = wxCursor(image);
        }
    return made.emplace(resource, c).first->second;
}

// The quarter of `offset` in a band of `extent` pixels (integer division);
// -1 when the band has no extent.
int32_t quarterOf(int32_t offset, int32_t extent) {
    if (extent <= 0) return -1;
    return static_cast<int32_t>(int64_t(offset) * 4 / extent);
}

} // namespace

int32_t CBelvarCtrl::FindPixelSegment(int32_t x, const std::vector<graphengine::ColumnRun>& breakpoints) {
    const int32_t last = static_cast<int32_t>(breakpoints.size()) - 1;
    int32_t i = 0;
    for (; i < last; ++i)
        if (breakpoints[i].pixel <= x && x < breakpoints[i + 1].pixel) break;
    return i;
}

bool CBelvarCtrl::AltHeld() const {
    if (m_AltOverride) return *m_AltOverride;
    return (varnik::ui::currentShiftState() & ALT_MASK) != 0;
}

int32_t CBelvarCtrl::HitTest(int32_t x, int32_t y, int* window, CPoint* offset) {
    const Struct_belvar& s = m_Settings;
    const int32_t left = s.left_x, top = s.top_y, width = s.width_x, height = s.height_y;
    const int32_t strip = width * 5 / 100;
    int32_t zone = -1;
    m_HitCursor = kCursorArrow;
    const auto band = [&](int32_t first) {
        const int32_t q = quarterOf(y - top, height);
        if (q >= 0 && q < 4) {
            zone = first + q;
            m_HitCursor = kAxisQuarterCursors[q];
        }
    };
    if (x <= left && y >= top) {
        band(kLeftBandZone);
        if (quarterOf(y - top, height) == 4) {
            zone = kCornerZone;
            m_HitCursor = kCornerCursor;
        }
    } else if (s.axis[3].UseAxis && x > left && x < left + strip && y >= top) {
        band(kAxis3Zone);
    } else if (s.axis[2].UseAxis && x > left + width - strip && x < left + width && y >= top) {
        band(kAxis2Zone);
    } else if (s.axis[1].UseAxis && x >= left + width && x < left + width + strip && y >= top) {
        band(kAxis1Zone);
    } else if (y >= top + height && width > 0) {
        const int32_t q = quarterOf(x - left, width);
        if (q >= 0 && q < 4) {
            zone = kXBandZone + q;
            m_HitCursor = kXQuarterCursors[q];
        }
    } else if (m_Legend.OnToggle(x, y)) {
        zone = kButtonZone;
        m_HitCursor = kButtonCursor;
    } else if (y >= top && x <= left + width - 1) {
        zone = 0;
        m_HitCursor = AltHeld() ? kGridAltCursor : kGridCursor;
        if (m_ToolTipSet.OnZone(x, y)) {
            m_HitCursor = kCursorHand;
        } else {
            const int32_t step =
                m_HasStepGraphs && !m_StepEdges.empty() ? FindPixelSegment(x, m_StepEdges) : -1;
            const int32_t line =
                m_HasLineGraphs && !m_LineColumns.empty() ? FindPixelSegment(x, m_LineColumns) : -1;
            const int count = std::clamp(s.number, 0, kBelvarMaxGraphs);
            for (int c = 0; c < count; ++c)
                if (s.valid[c] && HitCurve(y, step, line, c)) {
                    m_HitCursor = kButtonCursor;
                    break;
                }
        }
    }
    // The additional windows lie over every zone; the lowest-numbered one
    // under the mouse wins.
    for (int k = kBelvarWindowCount - 1; k >= 0; --k) {
        const AdditionalWindowRecord& w = s.windows[k];
        if (!IsWindowPointShown(w)) continue;
        const std::u16string text = ExpandWindowText(w.GraphIndex, k, w.PointIndex, std::u16string(w.Text));
        const TextExtent e = MeasureText(m_TextFont, text);
        char number[16];
        std::snprintf(number, sizeof number, "%d", k + 1);
        const TextExtent label =
            MeasureText(m_TextFont, std::u16string(number, number + std::strlen(number)));
        int32_t px = 0, py = 0;
        const CPoint c = WindowAnchor(w, px, py, e.width, e.height);
        const int32_t hw = e.width / 2, hh = e.height / 2;
        const bool inBox =
            c.x - hw - 10 <= x && x <= c.x + hw + 10 && c.y - hh - 10 <= y && y <= c.y + hh + 10;
        const bool onLabel = c.x + hw - label.width - 10 <= x && x <= c.x + hw + 10 &&
                             c.y - hh - label.height - 20 <= y && y <= c.y - hh + 10;
        if (!inBox && !onLabel) continue;
        zone = kWindowZone;
        m_HitCursor = kCornerCursor;
        if (window) *window = k;
        if (offset) *offset = CPoint(x - c.x, y - c.y);
    }
    return zone;
}

void CBelvarCtrl::ShowHitCursor() {
    wxWindow* self = GetSafeHwnd();
    if (!self) return;
    m_ShownCursor = m_HitCursor;
    const wxCursor& c = cursorOf(m_HitCursor);
    SetWindowCursor(c);
    if (m_Surface && m_Surface->canvas()) m_Surface->canvas()->SetCursor(c);
}
