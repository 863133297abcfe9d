// Applying a staged settings block, choosing the curve under a click, and
// the automatic curve colours.
#include "graphengine/GraphEngine.h"

#include <algorithm>
#include <cstring>

namespace graphengine {

// AssignCurveColors passes the lengths of these arrays to its palettes as plain numbers, 47 and 6.
// Whoever shortens or extends an array must change the number there too, or colours are read past
// its end or left unused.
const std::array<uint32_t, 47> kAxis1CurveColors = {
    0xBEB500, 0xBDAA00, 0xBBA000, 0xBA9500, 0xB98A00, 0xB78000, 0xB67500, 0xB56A00, 0xB36000, 0xB25500,
    0xB14A00, 0xAF4000, 0xAE3500, 0xAD2A00, 0xAB2000, 0xAA1500, 0xC00020, 0xC0002A, 0xC00035, 0xC0003F,
    0xC0004A, 0xC00055, 0xC00060, 0xC0006A, 0xC00075, 0xC00080, 0xC0008A, 0xC00095, 0xC0009F, 0xC000AA,
    0xC000B5, 0xC000BF, 0xB500C0, 0xAA00C0, 0xA000C0, 0x9500C0, 0x8A00C0, 0x8000C0, 0x7500C0, 0x6A00C0,
    0x6000C0, 0x5500C0, 0x4A00C0, 0x4000C0, 0x3500C0, 0x2A00C0, 0x2000C0};
const std::array<uint32_t, 47> kAxis2CurveColors = {
    0x00A18B, 0x009F82, 0x009C79, 0x009A6F, 0x009866, 0x00965D, 0x009353, 0x00914A, 0x008F41, 0x008D37,
    0x008B2E, 0x008825, 0x00861B, 0x008412, 0x0A9400, 0x159700, 0x209900, 0x2A9C00, 0x359E00, 0x3FA100,
    0x4AA300, 0x55A600, 0x60A800, 0x6AAB00, 0x75AE00, 0x80B000, 0x8AB300, 0x95B500, 0x9FB800, 0xAABA00,
    0xB5BD00, 0xBFBF00, 0xBDAA00, 0xBBA000, 0xBA9500, 0xB98A00, 0xB78000, 0xB67500, 0xB56A00, 0xB36000,
    0xB25500, 0xB14A00, 0xAF4000, 0xAE3500, 0xAD2A00, 0xAB2000, 0xAA1500};
const std::array<uint32_t, 47> kAxis3CurveColors = {
    0xC00020, 0xC0002A, 0xC00035, 0xC0003F, 0xC0004A, 0xC00055, 0xC00060, 0xC0006A, 0xC00075, 0xC00080,
    0xC0008A, 0xC00095, 0xC0009F, 0xC000AA, 0xC000B5, 0xC000BF, 0xB500C0, 0xAA00C0, 0xA000C0, 0x9500C0,
    0x8A00C0, 0x8000C0, 0x7500C0, 0x6A00C0, 0x6000C0, 0x5500C0, 0x4A00C0, 0x4000C0, 0x3500C0, 0x2A00C0,
    0x2000C0, 0x001CBB, 0x0025BA, 0x002EB9, 0x0038B7, 0x0041B6, 0x004AB5, 0x0054B3, 0x005DB2, 0x0066B1,
    0x006FAF, 0x0079AE, 0x0082AD, 0x008CAB, 0x0095AA, 0x009EA9, 0x00A8A7};
const std::array<uint32_t, 6> kWarningCurveColors = {0x0000FF, 0x0000C0, 0x00FF00,
                                                     0x00C000, 0xFF0000, 0xC00000};
const std::array<uint32_t, 6> kInfoCurveColors = {0x5858FF, 0x8080FF, 0x70FF70, 0xAAFFAA, 0xFF5858, 0xFF8080};

namespace {

// Copies a pending field (clamped in the pending block first, so that the
// final whole-block comparison sees the applied value) when it differs.
template <class T> bool take(T& live, T& pending) {
    if (live == pending) return false;
    live = pending;
    return true;
}
template <class T> bool takeClamped(T& live, T& pending, T lo, T hi) {
    pending = std::clamp(pending, lo, hi);
    return take(live, pending);
}

// The grid's borders and size are pixels of a window: a block from outside
// that says otherwise is taken into that range, so no pixel sum overflows.
constexpr int32_t kMaxLayoutPixels = 1 << 16;

void clampLayout(Struct_belvar& s) {
    for (int32_t* v : {&s.left_x, &s.right_x, &s.top_y, &s.bottom_y, &s.width_x, &s.height_y})
        *v = std::clamp(*v, 0, kMaxLayoutPixels);
}

// Bounds the loops over the per-curve arrays of the block. A count of -3 gives 0 and one above
// kBelvarMaxGraphs gives kBelvarMaxGraphs, so a bad number can't carry a loop outside the arrays.
int32_t curveCount(const Struct_belvar& s) {
    return std::clamp(s.number, 0, static_cast<int32_t>(kBelvarMaxGraphs));
}

} // namespace

// Merges the staged block into the live one in two passes. The first goes through single fields,
// limits them and carries out what a change entails, such as a new font, header or buffer size.
// The second compares the whole blocks and copies whatever still differs. The result tells whether
// either pass changed anything.
bool GraphEngine::ApplyPendingSettings() {
    Struct_belvar& L = m_Settings;
    Struct_belvar& P = m_PendingSettings;
    bool changed = false;
    changed |= takeClamped(L.show_scale_prop_page, P.show_scale_prop_page, 0, 1);
    for (int c = 0; c < curveCount(L); ++c) {
        changed |= takeClamped(L.type_fill[c], P.type_fill[c], 0, 1);
        changed |= takeClamped(L.type_grf[c], P.type_grf[c], 0, 2);
        changed |= takeClamped(L.valid[c], P.valid[c], 0, 1);
        changed |= takeClamped(L.line_width[c], P.line_width[c], 1, INT32_MAX);
        changed |= take(L.graph_color[c], P.graph_color[c]);
        changed |= takeClamped(L.type_line[c], P.type_line[c], 0, 4);
    }
    if (P.type_abs < 0) P.type_abs = 0;
    changed |= take(L.type_abs, P.type_abs);
    // A difference too small for IsNotNearlyEqual is not taken here, but the whole-block
    // comparison at the end still sees it and copies it.
    if (IsNotNearlyEqual(P.math_min_y, L.math_min_y, 1e-4)) changed |= take(L.math_min_y, P.math_min_y);
    // A negative height stands for no usable value and is replaced by the live block's upor_delta
    // before the comparison.
    if (P.math_width_y < 0) P.math_width_y = L.upor_delta;
    if (IsNotNearlyEqual(P.math_width_y, L.math_width_y, 1e-4))
        changed |= take(L.math_width_y, P.math_width_y);
    changed |= take(L.indexViewX_left, P.indexViewX_left);
    changed |= take(L.indexViewX_rigth, P.indexViewX_rigth);
    bool font = takeClamped(L.font_size, P.font_size, 8, 30);
    // The operator |= evaluates its right side even when font is already true. With || the
    // legend's size would go unclamped whenever the other size had changed.
    font |= takeClamped(L.fontSizeLegend, P.fontSizeLegend, 8, 30);
    if (font) m_FontChanged = true;
    changed |= font;
    changed |= take(L.showLegend, P.showLegend);
    if (take(L.draw_header, P.draw_header)) {
        m_DrawHeader = L.draw_header ? 1 : 0;
        changed = true;
    }
    // Ends the staged text by force, because the string views below look for a terminating zero
    // and would otherwise read on past the array.
    P.caption[kBelvarTextUnits - 1] = 0;
    // Only the text up to the terminator is compared, so leftovers behind it don't count as a new
    // caption. m_TextHeader is set before the host is told, so that a host asking for the text in
    // its handler gets the new one.
    if (std::u16string_view(L.caption) != std::u16string_view(P.caption)) {
        std::memcpy(L.caption, P.caption, sizeof L.caption);
        m_TextHeader = L.caption;
        m_Host->OnTextHeaderChanged();
        changed = true;
    }
    changed |= take(L.showCursor, P.showCursor);
    if (take(L.cursor_color, P.cursor_color)) {
        m_ClrCrs = L.cursor_color;
        changed = true;
    }
    if (take(L.legend_color, P.legend_color)) {
        m_ClrLeg = L.legend_color;
        changed = true;
    }
    if (take(L.digits_color, P.digits_color)) {
        m_ClrDig = L.digits_color;
        // The colour goes to the first axis with Side 0 in each block. If the staged block kept
        // its old axis colour, the final copy would write that over the new one in the live block.
        for (Struct_belvar* b : {&L, &P})
            for (AxisRecord& a : b->axis)
                if (a.Side == 0) {
                    a.Color = L.digits_color;
                    break;
                }
        changed = true;
    }
    if (take(L.grid_color, P.grid_color)) {
        m_ClrGrd = L.grid_color;
        changed = true;
    }
    if (take(L.fon_color, P.fon_color)) {
        m_ClrFon = L.fon_color;
        changed = true;
    }
    ClampTypeY(P);
    changed |= take(L.type_y_axis, P.type_y_axis);
    changed |= takeClamped(L.type_x_axis, P.type_x_axis, 0, 2);
    changed |= take(L.alt_coords, P.alt_coords);
    if (std::memcmp(L.windows, P.windows, sizeof L.windows) != 0) {
        std::memcpy(L.windows, P.windows, sizeof L.windows);
        changed = true;
    }
    // Both changes can be refused or fail for lack of memory, and they update the live counts only
    // on success. They must run before the final copy, which would otherwise overwrite the counts
    // that they compare the request with.
    if (P.number != L.number) {
        ChangeNumber(P.number);
        changed = true;
    }
    if (P.size != L.size) {
        ChangeSize(P.size);
        changed = true;
    }
    // The counts the buffers were made for, whatever the staged block asked.
    P.number = L.number;
    P.size = L.size;
    // Fields with no line of their own above, such as the grid's borders, arrive through this raw
    // copy. That is why the borders are clamped after it, and the view and the Y scale are loaded
    // again from the copied block.
    if (std::memcmp(&L, &P, sizeof L) != 0) {
        std::memcpy(static_cast<void*>(&L), &P, sizeof L);
        clampLayout(L);
        LoadView(L);
        LoadTypeY(L);
        changed = true;
    }
    return changed;
}

// Only stores the click and raises the flags; no curve is looked for here. CalculateChosenGraphs
// later reads the stored pixel, so a second click before then replaces the first.
void GraphEngine::RequestChooseAt(int32_t x, int32_t y) {
    m_ClickX = x;
    m_ClickY = y;
    m_ChooseAtNextFrame = true;
    m_RedrawFlags |= 0x2000;
}

// Each column reaches from its own pixel up to, but not including, the next one's. With edges at
// 10, 20 and 30, x = 20 falls in column 1 and x = 30 in none, since the last edge only closes the
// column before it. An index stays -1 if nothing matches or no curve of that kind is shown.
void GraphEngine::FindColumns(int32_t x, int32_t& stepColumn, int32_t& lineSegment) const {
    stepColumn = lineSegment = -1;
    // Written as j + 1 < size() because size() - 1 is unsigned and would wrap to a huge number for
    // an empty vector.
    if (m_HasStepGraphs)
        for (std::size_t j = 0; j + 1 < m_StepEdges.size(); ++j)
            if (m_StepEdges[j].pixel <= x && x < m_StepEdges[j + 1].pixel) {
                stepColumn = static_cast<int32_t>(j);
                break;
            }
    if (m_HasLineGraphs)
        for (std::size_t j = 0; j + 1 < m_LineColumns.size(); ++j)
            if (m_LineColumns[j].pixel <= x && x < m_LineColumns[j + 1].pixel) {
                lineSegment = static_cast<int32_t>(j);
                break;
            }
}

// Compares the rows within kHitRows of the click with the rows the curve covered when drawn.
// Curves of line types 1 to 4 are tested on the segment between two neighbouring columns, the
// others on a single step column. A missing column or an undrawn record is a miss.
bool GraphEngine::HitCurve(int32_t y, int32_t stepColumn, int32_t lineSegment, int curve) const {
    if (curve < 0 || static_cast<std::size_t>(curve) >= m_DrawnColumns.size()) return false;
    const std::vector<DrawnColumn>& r = m_DrawnColumns[static_cast<std::size_t>(curve)];
    const int32_t count = static_cast<int32_t>(r.size());
    const int32_t kind = m_Settings.type_line[curve];
    int32_t lo = kNotDrawn, hi = kNotDrawn;
    if (kind >= 1 && kind <= 4) {
        // A segment needs its own record and the next, so with 5 records the last usable segment
        // is 3. With no records the limit is -2 and every segment is refused.
        if (lineSegment < 0 || lineSegment > count - 2) return false;
        const DrawnColumn &a = r[lineSegment], &b = r[lineSegment + 1];
        // kNotDrawn is a marker and not a row, so it has to be ruled out before min and max would
        // mix it into the range.
        if (a.minRow == kNotDrawn || b.minRow == kNotDrawn || a.maxRow == kNotDrawn || b.maxRow == kNotDrawn)
            return false;
        // The range takes in both ends: rows 100..110 and 200..205 give 100..205. A click anywhere
        // in that height hits, wherever it lies along the segment.
        lo = std::min(a.minRow, b.minRow);
        hi = std::max(a.maxRow, b.maxRow);
    } else {
        if (stepColumn < 0 || stepColumn >= count) return false;
        lo = r[stepColumn].minRow;
        hi = r[stepColumn].maxRow;
        if (lo == kNotDrawn || hi == kNotDrawn) return false;
    }
    const CSpaceSimple<int32_t> click(y - kHitRows, y + kHitRows), drawn(lo, hi);
    return click.Intersects(drawn) || click.ContainsEither(drawn);
}

// Collects the curves under the stored click and picks one of them through m_ChosenPos. Clicking
// again on the same curves steps through them, while a click on none clears the choice.
void GraphEngine::CalculateChosenGraphs() {
    int32_t stepColumn = -1, lineSegment = -1;
    FindColumns(m_ClickX, stepColumn, lineSegment);
    std::vector<int32_t> found;
    for (int c = 0; c < curveCount(m_Settings); ++c)
        if (m_Settings.valid[c] && HitCurve(m_ClickY, stepColumn, lineSegment, c)) found.push_back(c);
    if (found.empty()) {
        m_ChosenPos = 0;
        m_ChosenGraphs.clear();
        return;
    }
    // Curves are collected in ascending order, so the same set gives an equal vector. With three
    // curves, repeated clicks move the position 2, 0, 1, 2.
    if (found == m_ChosenGraphs) {
        m_ChosenPos = m_ChosenPos + 1 >= static_cast<int32_t>(found.size()) ? 0 : m_ChosenPos + 1;
        return;
    }
    const int32_t last = static_cast<int32_t>(found.size()) - 1;
    // A new set starts at its last curve, unless the old position already has that number; then it
    // starts at 0. With two new curves, an old position of 1 gives 0 and any other gives 1. A
    // single curve gives 0.
    m_ChosenPos = (m_ChosenPos == last && found.size() >= 2) ? 0 : last;
    m_ChosenGraphs.resize(found.size());
    CheckNotEmpty(m_ChosenGraphs, "Point 342", ReportApplicationName(), "Belvar/BelvarCtrl",
                  "CBelvarCtrl::CalculateChosenGraphs");
    m_ChosenGraphs = found;
}

bool GraphEngine::IsUserColored(int curve) const {
    return std::find(m_UserColored.begin(), m_UserColored.end(), curve) != m_UserColored.end();
}

namespace {
// Hands out colours spread over a palette. The order of use matters: count must hold the number of
// curves before start() works out the step, and next() is then called once for each colour needed.
struct Palette {
    const uint32_t* entries;
    int size;
    int count = 0;
    int step = 0;
    int position = 0;
    void start() {
        // Two or three curves are spaced as if there were four, which keeps their colours closer
        // together. From 47 entries, three curves get a step of 47 / 3 = 15 and entries 0, 15 and
        // 30.
        const int n = (count == 2 || count == 3) ? 4 : count;
        step = n < 2 ? 0 : size / (n - 1);
        // More curves than the palette can space out give a step of 0, for example 6 / 9, and
        // every curve would then get the same colour.
        if (step == 0) step = 1;
        // One step before the start, so that the first next() lands on entry 0.
        position = -step;
    }
    uint32_t next() {
        position += step;
        // A step past the end takes the last entry: four curves on 6 entries have step 2 and get
        // 0, 2, 4 and 5. Reaching the end sets the position to -1, so with step 1 the colours
        // begin again at entry 0.
        const uint32_t c = entries[std::min(position, size - 1)];
        if (position >= size - 1) position = -1;
        return c;
    }
};
} // namespace

// Counts the curves of each palette first, then deals the colours in curve order. Ordinary curves
// draw from their axis's palette; those of type 1 and of other nonzero types share one palette
// each across the axes. A curve whose axis is out of range keeps its colour.
void GraphEngine::AssignCurveColors() {
    Struct_belvar& s = m_Settings;
    Palette main[kBelvarAxisCount] = {{kBelvarPalette, kBelvarPaletteSize},
                                      {kAxis1CurveColors.data(), 47},
                                      {kAxis2CurveColors.data(), 47},
                                      {kAxis3CurveColors.data(), 47}};
    Palette warning{kWarningCurveColors.data(), 6}, info{kInfoCurveColors.data(), 6};
    auto paletteOf = [&](int c) -> Palette* {
        const int k = s.graph_axis[c];
        if (k < 0 || k >= kBelvarAxisCount) return nullptr;
        const int32_t type = s.graph_type_info[c];
        return type == 0 ? &main[k] : type == 1 ? &warning : &info;
    };
    const int32_t n = curveCount(s);
    // User-coloured curves count towards the spacing but take no entry later. Of three curves with
    // the middle one user-coloured, the others get entries 0 and 15.
    for (int c = 0; c < n; ++c)
        if (Palette* p = paletteOf(c)) ++p->count;
    for (Palette& p : main)
        p.start();
    warning.start();
    info.start();
    for (int c = 0; c < n; ++c) {
        if (IsUserColored(c)) continue;
        if (Palette* p = paletteOf(c)) s.graph_color[c] = p->next();
    }
}

// Marks axes 1 and up as used when at least one valid curve lies on them. Axis 0 is left as it is.
void GraphEngine::UpdateAxisUse() {
    Struct_belvar& s = m_Settings;
    for (int k = 1; k < kBelvarAxisCount; ++k) {
        bool used = false;
        for (int c = 0; c < curveCount(s); ++c)
            if (s.valid[c] == 1 && s.graph_axis[c] == k) used = true;
        s.axis[k].UseAxis = used ? 1 : 0;
    }
}

bool GraphEngine::HasMixedLineTypes() const {
    bool step = false, line = false;
    for (int c = 0; c < curveCount(m_Settings); ++c) {
        if (!m_Settings.valid[c]) continue;
        if (m_Settings.type_line[c] == 0) step = true;
        if (m_Settings.type_line[c] >= 1 && m_Settings.type_line[c] <= 4) line = true;
    }
    return step && line;
}

// Widens largest and smallest in place over the records from first up to, but not including, end.
// Values passed in are kept as a start, so several curves can be gathered by repeated calls;
// kNotDrawn means no row so far, and remains if no record was drawn.
void GraphEngine::ColumnRowExtent(const std::vector<DrawnColumn>& records, int32_t first, int32_t end,
                                  int32_t& largest, int32_t& smallest, bool useLargestRows) {
    first = std::max(first, 0);
    end = std::min(end, static_cast<int32_t>(records.size()));
    for (int32_t i = first; i < end; ++i) {
        const int32_t v = useLargestRows ? records[i].maxRow : records[i].minRow;
        if (v == kNotDrawn) continue;
        largest = largest == kNotDrawn ? v : std::max(largest, v);
        smallest = smallest == kNotDrawn ? v : std::min(smallest, v);
    }
}

} // namespace graphengine
