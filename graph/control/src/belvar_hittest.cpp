// Belvar's zones under the mouse and their cursors (see belvar_zones.h);
// the cursors are the window's own (and the canvas's over it).
#include "belvar_zones.h"

#include "varnik/ui/olectl.h"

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
#include <wx/image.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace {

// The cursors of the four quarters of a value-axis band and of the X band,
// by quarter.
constexpr int32_t kAxisQuarterCursors[4] = {202, 205, 204, 203};
constexpr int32_t kXQuarterCursors[4] = {206, 209, 208, 207};
// Unlike the quarter tables, these belong to one zone each; kGridAltCursor replaces kGridCursor
// while Alt is held.
constexpr int32_t kCornerCursor = 210, kButtonCursor = 400, kGridCursor = 201, kGridAltCursor = 402;

// The first zone of each value-axis band: left of the grid, the strips of
// axes 3, 2 and 1.
constexpr int32_t kLeftBandZone = 1, kAxis3Zone = 10, kAxis2Zone = 14, kAxis1Zone = 18;
// A band takes four numbers from its first zone, so the X band is 5 to 8 and axis 3 is 10 to 13.
// The corner, the button and the additional windows have one number each. yActionOf and the switch
// in LButtonUp use these numbers as literals, so a change here must be made there too.
constexpr int32_t kXBandZone = 5, kCornerZone = 9, kButtonZone = 22, kWindowZone = 30;

struct CursorPicture {
    int32_t resource;
    const char* const* xpm;
    int hotX, hotY;
};
// A resource that has no row here ends up with a stock cursor in cursorOf.
constexpr CursorPicture kCursorPictures[] = {
    {201, belvar_cursor_201_xpm, 7, 7},  {202, belvar_cursor_202_xpm, 7, 1},
    {203, belvar_cursor_203_xpm, 7, 13}, {204, belvar_cursor_204_xpm, 7, 7},
    {205, belvar_cursor_205_xpm, 7, 7},  {206, belvar_cursor_206_xpm, 1, 7},
    {207, belvar_cursor_207_xpm, 14, 7}, {208, belvar_cursor_208_xpm, 7, 7},
    {209, belvar_cursor_209_xpm, 7, 7},  {210, belvar_cursor_210_xpm, 7, 7},
    {400, belvar_cursor_400_xpm, 0, 0},  {402, belvar_cursor_402_xpm, 7, 7},
};

// The returned reference stays valid as later cursors are added, because a std::map does not move
// its elements.
const wxCursor& cursorOf(int32_t resource) {
    // Kept to the end of the process: a cursor must not outlive the display
    // connection it was made on, which static destruction could not promise.
    static auto& made = *new std::map<int32_t, wxCursor>;
    const auto it = made.find(resource);
    if (it != made.end()) return it->second;
    // The stock cursor is the fallback, replaced below when the table has a picture for the
    // resource.
    wxCursor c(resource == BelvarZones::kCursorHand ? wxCURSOR_HAND : wxCURSOR_ARROW);
    for (const CursorPicture& p : kCursorPictures)
        if (p.resource == resource) {
            wxImage image(p.xpm);
            // The hot spot has to be set on the image before the cursor is built from it, since
            // wxCursor reads it from there.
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
    // With an extent of 200, offsets 0 to 49 give 0 and 150 to 199 give 3. Offsets 200 to 249 give
    // 4, one quarter past the end, which HitTest uses for the corner. The product is taken in 64
    // bits so that it cannot overflow.
    return static_cast<int32_t>(int64_t(offset) * 4 / extent);
}

} // namespace

// Segments are half open: with breakpoints at 10, 20 and 30, x = 20 gives 1. An x outside them all
// gives the last index, here 2, and an empty list gives 0, so the caller must not take the result
// as proof that an entry exists.
int32_t BelvarZones::FindPixelSegment(int32_t x, const std::vector<graphengine::ColumnRun>& breakpoints) {
    const int32_t last = static_cast<int32_t>(breakpoints.size()) - 1;
    int32_t i = 0;
    for (; i < last; ++i)
        if (breakpoints[i].pixel <= x && x < breakpoints[i + 1].pixel) break;
    return i;
}

bool BelvarZones::AltHeld() const {
    if (m_AltOverride) return *m_AltOverride;
    return (varnik::ui::currentShiftState() & ALT_MASK) != 0;
}

// Sets m_HitCursor along with the zone, so callers show the cursor only after this call. The
// branches are tried in order and the first match wins, even when it leaves the zone at -1.
int32_t BelvarZones::HitTest(int32_t x, int32_t y, int* window, CPoint* offset) {
    const Struct_belvar& s = m_Graph.Block();
    const int32_t left = s.left_x, top = s.top_y, width = s.width_x, height = s.height_y;
    // The strips are 5 percent of the grid's width, 32 pixels for a width of 640. Those of axes 3
    // and 2 lie inside the grid, so they are tested before it.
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
        // Quarter 4 is the stretch just below the grid, as tall as a quarter of it; further down
        // the zone stays -1.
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
    } else if (m_Graph.OnLegendToggle(x, y)) {
        zone = kButtonZone;
        m_HitCursor = kButtonCursor;
    } else if (y >= top && x <= left + width - 1) {
        zone = 0;
        m_HitCursor = AltHeld() ? kGridAltCursor : kGridCursor;
        if (m_Graph.OnToolTip(x, y)) {
            // The hand is also a signal: the button handlers compare HitCursor() with it to decide
            // whether to toggle a tooltip.
            m_HitCursor = kCursorHand;
        } else {
            const std::vector<graphengine::ColumnRun>*edges = m_Graph.StepEdges(),
                  *columns = m_Graph.LineColumns();
            // The segments depend on x alone, so they are looked up once here and shared by every
            // curve tested below.
            const int32_t step = edges ? FindPixelSegment(x, *edges) : -1;
            const int32_t line = columns ? FindPixelSegment(x, *columns) : -1;
            const int count = std::clamp(s.number, 0, kBelvarMaxGraphs);
            for (int c = 0; c < count; ++c)
                if (s.valid[c] && m_Graph.HitCurve(y, step, line, c)) {
                    m_HitCursor = kButtonCursor;
                    break;
                }
        }
    }
    // The additional windows lie over every zone.
    int k = -1;
    CPoint grip;
    if (m_Graph.WindowAt(x, y, k, grip)) {
        zone = kWindowZone;
        m_HitCursor = kCornerCursor;
        // Written only on a hit, so callers start their index at -1 to tell that no window was
        // found.
        if (window) *window = k;
        if (offset) *offset = grip;
    }
    return zone;
}

const wxCursor& BelvarZones::ShowHitCursor() {
    m_ShownCursor = m_HitCursor;
    return cursorOf(m_HitCursor);
}
