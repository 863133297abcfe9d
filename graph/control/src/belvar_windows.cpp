// Belvar's additional windows: their places, their texts and their
// drawing, and what the mouse does with them.
#include "belvar_windows.h"

#include "belvar_colours.h"
#include "graphengine/GraphEngine.h"
#include "graphsettings/TextFunctions.h"
#include "varnik/os/text.h"

#include <GL/gl.h>

#include "belvar_glhelpers.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace belvargl;

namespace {

// Widens byte by byte, which is right only for 7-bit text; the callers here pass the digits, signs
// and exponents that snprintf writes.
std::u16string ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

} // namespace

// ExpandText chooses what to insert by these numbers and compares the whole piece from '<' to '>'
// with the strings, so a changed tag text must keep both brackets to be found.
BelvarWindows::BelvarWindows(OverlayGraph& graph)
    : m_Graph(graph), m_Tags{{501, u"<Name>"},
                             {503, u"<ValueY>"},
                             {502, u"<ValueX>"},
                             {505, u"<DeltaX>"},
                             {504, u"<DeltaY>"}} {}

// The two axes are chosen separately: right before left, up before down. With left_x 40 and
// width_x 500, a point at x 300 gives 500; one at 400 would give 600, past the edge at 540, so it
// gives 200. Where neither side has 200 pixels, that coordinate stays at the grid's centre.
void BelvarWindows::Place(AdditionalWindowRecord& w) const {
    const Struct_belvar& s = m_Graph.Block();
    // The point's pixel; a point or a sample that has none (not drawn, out
    // of range) places the window at the grid's centre.
    int64_t x = graphengine::kNotDrawn, y = graphengine::kNotDrawn;
    // The count comes from the settings block, so it is clamped before it bounds GraphIndex.
    const int32_t number = std::clamp(s.number, 0, kBelvarMaxGraphs);
    if (w.PointIndex >= 0 && w.PointIndex < m_Graph.PointCount() && w.GraphIndex >= 0 &&
        w.GraphIndex < number) {
        x = m_Graph.PointPixel(w.PointIndex);
        y = m_Graph.ValueRow(w.GraphIndex, w.PointIndex);
    }
    const bool known = x != graphengine::kNotDrawn && x != graphengine::kOutside &&
                       y != graphengine::kNotDrawn && y != graphengine::kOutside;
    // The sums are made in 64 bits so that large settings cannot overflow before the comparisons.
    const int64_t left = s.left_x, right = int64_t(s.left_x) + s.width_x;
    const int64_t top = s.top_y, bottom = int64_t(s.top_y) + s.height_y;
    int64_t px = left + s.width_x / 2, py = top + s.height_y / 2;
    if (known) {
        if (x + 200 <= right)
            px = x + 200;
        else if (x - 200 >= left)
            px = x - 200;
        if (y - 200 >= top)
            py = y - 200;
        else if (y + 200 <= bottom)
            py = y + 200;
    }
    w.WindowPointX = static_cast<int32_t>(px);
    w.WindowPointY = static_cast<int32_t>(py);
}

// Returns false, leaving out unchanged, when the record points outside the samples or the sample
// is marked as missing.
bool BelvarWindows::ValueY(const AdditionalWindowRecord& w, double& out) const {
    const ReadoutView v = m_Graph.Readouts();
    const Struct_belvar& s = v.s;
    // Curves lie one after another, size samples each: curve 2, point 5 of size 100 is sample 205,
    // and the whole curve must fit, so 300 samples are needed. The product is 64-bit to keep the
    // check itself from overflowing.
    if (w.GraphIndex < 0 || w.GraphIndex >= std::clamp(s.number, 0, kBelvarMaxGraphs) || w.PointIndex < 0 ||
        w.PointIndex >= s.size || int64_t(w.GraphIndex + 1) * s.size > v.samples.Size())
        return false;
    const float y = v.samples[w.GraphIndex * s.size + w.PointIndex];
    // -FLT_MAX marks a sample without a value; it has to be caught before the floor below, which
    // would turn it into an ordinary number.
    if (y == -FLT_MAX) return false;
    double d = y;
    // NaN and both infinities become the lower limit when make_upor is set, otherwise the bottom
    // of the Y window, so a difference stays a finite number.
    if (!std::isfinite(d)) d = s.make_upor ? s.upor_down : s.math_min_y;
    if (s.make_upor && d < s.upor_down) d = s.upor_down;
    out = d;
    return true;
}

double BelvarWindows::ValueX(const AdditionalWindowRecord& w) const {
    const SmartArray<double>& xs = m_Graph.Readouts().xs;
    return w.PointIndex >= 0 && w.PointIndex < xs.Size() ? xs[w.PointIndex] : 0.0;
}

// Window indices count from 0 here, though tabs and <Ln> count from 1. Only the other window, b,
// must be visible; the difference is absolute, so swapping the two gives the same text.
bool BelvarWindows::DeltaText(int a, int b, int32_t tag, std::u16string& out) const {
    if (a < 0 || a >= kBelvarWindowCount || b < 0 || b >= kBelvarWindowCount) return false;
    const AdditionalWindowRecord &wa = m_Graph.Block().windows[a], &wb = m_Graph.Block().windows[b];
    if (!wb.Visible) return false;
    char text[64];
    if (tag == 504) {
        double va = 0, vb = 0;
        if (!ValueY(wa, va) || !ValueY(wb, vb)) return false;
        std::snprintf(text, sizeof text, "%g", TidyFraction(std::fabs(vb - va)));
        std::string t = text;
        TrimNumberText(t);
        out = ascii(t);
        return true;
    }
    const double d = std::fabs(ValueX(wb) - ValueX(wa));
    // In this mode X is in days, and the factor makes seconds of it: a difference of 0.5 becomes
    // 43200.
    if (m_Graph.Block().alt_coords == 2) {
        out = FormatSpan(d * 86400.0);
        return true;
    }
    std::snprintf(text, sizeof text, "%g", d);
    out = ascii(text);
    return true;
}

// Scans the template once from left to right, and inserted text is not scanned again. A closed tag
// that matches nothing is dropped, so "a<b>c" gives "ac".
std::u16string BelvarWindows::ExpandText(int curve, int window, int32_t point,
                                         const std::u16string& tpl) const {
    std::u16string out;
    std::u16string name, y, x;
    bool readout = false;
    std::size_t i = 0;
    while (i < tpl.size()) {
        if (tpl[i] != u'<') {
            out.push_back(tpl[i++]);
            continue;
        }
        const std::size_t close = tpl.find(u'>', i);
        if (close == std::u16string::npos) break; // the text ends inside a tag
        const std::u16string tag = tpl.substr(i, close - i + 1);
        i = close + 1;
        int32_t id = 0;
        // There is no early exit, so if two entries hold the same text the higher number wins.
        for (const auto& [n, t] : m_Tags)
            if (t == tag) id = n;
        if (id >= 501 && id <= 503) {
            // One call fills all three readouts, so it is made at the first tag that needs them
            // and kept for the rest.
            if (!readout) {
                BelvarReadouts::PointReadout(m_Graph.Readouts(), curve, point, name, y, x);
                readout = true;
            }
            out += id == 501 ? name : (id == 502 ? x : y);
        } else if (id == 504 || id == 505) {
            // The window to compare with: the next group, "<L" and a number.
            const std::size_t open = tpl.find(u'<', i);
            // A difference tag without a usable group vanishes alone: i still stands just after
            // it, so the text that follows is handled as usual, and a malformed "<Lx>" is then
            // dropped as an unknown tag.
            if (open == std::u16string::npos || open + 1 >= tpl.size() || tpl[open + 1] != u'L') continue;
            const std::size_t end = tpl.find(u'>', open);
            if (end == std::u16string::npos) continue;
            const std::string digits = varnik::os::utf16ToUtf8(tpl.substr(open + 2, end - open - 2));
            char* stop = nullptr;
            errno = 0;
            const long n = std::strtol(digits.c_str(), &stop, 10);
            if (digits.empty() || *stop != 0 || errno == ERANGE || n > INT_MAX || n < INT_MIN) continue;
            // From here the group is consumed even if no difference can be made, as for <L0> or a
            // hidden window. Text between the tag and its group is skipped with it.
            i = end + 1;
            std::u16string delta;
            if (n > 0 && DeltaText(window, int(n - 1), id, delta))
                out += (id == 504 ? u"δY: " : u"δX: ") + delta;
        }
    }
    return out;
}

// Only the returned centre is limited; the stored position stays as it is. With left_x 40, width_x
// 500 and a box 100 wide, the centre keeps to 102..478. The minimum is taken first, so a box too
// large for the grid is held to the left and top limits.
CPoint BelvarWindows::Anchor(const AdditionalWindowRecord& w, int32_t& x, int32_t& y, int32_t width,
                             int32_t height) const {
    const Struct_belvar& s = m_Graph.Block();
    x = w.PointIndex >= 0 && w.PointIndex < m_Graph.PointCount() ? m_Graph.PointPixel(w.PointIndex)
                                                                 : graphengine::kOutside;
    y = m_Graph.SampleRow(w.GraphIndex, w.PointIndex);
    const int32_t x0 = s.left_x + width / 2 + 12, x1 = s.left_x + s.width_x - width / 2 - 12;
    const int32_t y0 = s.top_y + height / 2 + 12, y1 = s.top_y + s.height_y - height / 2 - 12;
    return CPoint(std::max(x0, std::min(w.WindowPointX, x1)), std::max(y0, std::min(w.WindowPointY, y1)));
}

bool BelvarWindows::IsPointShown(const AdditionalWindowRecord& w) const {
    const Struct_belvar& s = m_Graph.Block();
    // The index tests must come before s.valid is read, and GraphIndex is held against the array's
    // limit too because number is not clamped here.
    if (!w.Visible || w.GraphIndex < 0 || w.GraphIndex >= s.number || w.GraphIndex >= kBelvarMaxGraphs ||
        w.PointIndex < 0 || w.PointIndex >= s.size || !s.valid[w.GraphIndex])
        return false;
    return w.PointIndex >= s.indexViewX_left && w.PointIndex <= s.indexViewX_rigth;
}

// Reuses the first hidden slot and overwrites its colours, point and text. WindowPointX and
// WindowPointY are not set here; Place derives them from the GraphIndex and PointIndex stored
// here, so it can only run afterwards.
int BelvarWindows::AddAtPoint(int32_t point) {
    Struct_belvar& s = m_Graph.Block();
    for (int k = 0; k < kBelvarWindowCount; ++k) {
        AdditionalWindowRecord& w = s.windows[k];
        if (w.Visible) continue;
        w.Visible = 1;
        m_Current = k;
        w.FonColor = 0xD2D2D2;
        w.TextColor = kBelvarPalette[k % kBelvarPaletteSize];
        w.GraphIndex = s.ind;
        w.PointIndex = point >= 0 ? point : m_Graph.PointAtPixel(s.mouse_x);
        const std::u16string_view t = u"<Name>\n<ValueY>\n<ValueX>";
        std::copy(t.begin(), t.end(), w.Text);
        // The view's length excludes the terminator, which therefore has to be written separately
        // over whatever text the slot held before.
        w.Text[t.size()] = 0;
        return k;
    }
    return -1;
}

uint32_t BelvarWindows::Background(int index) const {
    const uint32_t fon = m_Graph.Block().fon_color;
    return index == m_Selected ? DarkenColor(fon, 0.07) : fon;
}

// Works in two passes so that the boxes cover every leader line, including those of other windows.
void BelvarWindows::Draw(const Measure& measure, const BelvarReadouts::Print& print) {
    const Struct_belvar& s = m_Graph.Block();
    glPushMatrix();
    glLineWidth(3);
    for (int k = 0; k < kBelvarWindowCount; ++k) {
        const AdditionalWindowRecord& w = s.windows[k];
        if (!IsPointShown(w)) continue;
        const TextExtent e = measure(std::u16string(w.Text));
        int32_t x = 0, y = 0;
        const CPoint box = Anchor(w, x, y, e.width, e.height);
        if (y == graphengine::kNotDrawn) continue;
        glColour(DimColorPercent(Background(k), 50));
        segment(x, y, box.x, box.y);
    }
    // The line width is not part of the matrix stack, so glPopMatrix would not restore it.
    glLineWidth(1);
    glPopMatrix();
    for (int k = 0; k < kBelvarWindowCount; ++k) {
        const AdditionalWindowRecord& w = s.windows[k];
        if (!IsPointShown(w)) continue;
        std::u16string text = ExpandText(w.GraphIndex, k, w.PointIndex, std::u16string(w.Text));
        // Cut before measuring, so the box fits the text that is really printed.
        if (text.size() > 400) text.resize(400);
        const TextExtent e = measure(text);
        int32_t px = 0, py = 0;
        const CPoint c = Anchor(w, px, py, e.width, e.height);
        char number[16];
        std::snprintf(number, sizeof number, "%u", unsigned(k + 1));
        const std::u16string num(number, number + std::strlen(number));
        const TextExtent ne = measure(num);
        const double cx = c.x, cy = c.y, hw = e.width / 2, hh = e.height / 2;
        glColour(0);
        // The black shapes are one pixel larger on each side than the background shapes painted
        // over them, which leaves a thin outline.
        if (!text.empty()) m_Box.Fill(cx - hw - 11, cy - hh - 11, cx + hw + 11, cy + hh + 11, 6);
        m_Box.Fill(cx + hw - ne.width - 11, cy - hh - ne.height - 21, cx + hw + 11, cy - hh + 1, 6);
        glColour(Background(k));
        if (!text.empty()) {
            m_Box.Fill(cx - hw - 10, cy - hh - 10, cx + hw + 10, cy + hh + 10, 5);
            // Squares off the box's rounded top right corner, where the number tab joins it.
            quad(cx + hw - 10, cy - hh - 10, cx + hw + 10, cy - hh + 10);
        }
        m_Box.Fill(cx + hw - ne.width - 10, cy - hh - ne.height - 20, cx + hw + 10, cy - hh, 5);
        print(cx - hw, cy + hh, text);
        print(cx + hw - ne.width, cy - hh - 10, num);
    }
}

// ---- the mouse and keys

bool BelvarWindows::HitAt(int32_t x, int32_t y, const Measure& measure, int& window, CPoint& offset) const {
    const Struct_belvar& s = m_Graph.Block();
    for (int k = 0; k < kBelvarWindowCount; ++k) {
        const AdditionalWindowRecord& w = s.windows[k];
        if (!IsPointShown(w)) continue;
        // The hit area depends on the expanded text, as the drawn box does, so the tags are
        // replaced here too.
        const std::u16string text = ExpandText(w.GraphIndex, k, w.PointIndex, std::u16string(w.Text));
        const TextExtent e = measure(text);
        char number[16];
        std::snprintf(number, sizeof number, "%d", k + 1);
        const TextExtent label = measure(std::u16string(number, number + std::strlen(number)));
        int32_t px = 0, py = 0;
        const CPoint c = Anchor(w, px, py, e.width, e.height);
        const int32_t hw = e.width / 2, hh = e.height / 2;
        const bool inBox =
            c.x - hw - 10 <= x && x <= c.x + hw + 10 && c.y - hh - 10 <= y && y <= c.y + hh + 10;
        const bool onLabel = c.x + hw - label.width - 10 <= x && x <= c.x + hw + 10 &&
                             c.y - hh - label.height - 20 <= y && y <= c.y - hh + 10;
        if (!inBox && !onLabel) continue;
        window = k;
        offset = CPoint(x - c.x, y - c.y);
        return true;
    }
    return false;
}

// The record is only hidden and its slot kept, so the other windows keep their numbers and their
// <Ln> references still hold.
bool BelvarWindows::DeleteSelected() {
    if (m_Selected < 0 || m_Selected >= kBelvarWindowCount) return false;
    AdditionalWindowRecord& w = m_Graph.Block().windows[m_Selected];
    w.Visible = 0;
    std::fill(std::begin(w.Text), std::end(w.Text), u'\0');
    m_Selected = -1;
    return true;
}

void BelvarWindows::StartDrag(int window, CPoint offset) {
    m_Dragging = true;
    m_Dragged = window;
    m_DragOffset = offset;
}

// Subtracting the grip keeps the window from jumping to the pointer: gripped at (310, 195) with
// its centre at (300, 200), the offset is (10, -5), and a move to (350, 250) puts the centre at
// (340, 255). Limits are left to Anchor.
bool BelvarWindows::DragTo(CPoint p) {
    if (!m_Dragging || m_Dragged < 0 || m_Dragged >= kBelvarWindowCount) return false;
    AdditionalWindowRecord& w = m_Graph.Block().windows[m_Dragged];
    w.WindowPointX = p.x - m_DragOffset.x;
    w.WindowPointY = p.y - m_DragOffset.y;
    return true;
}

void BelvarWindows::EndDrag() {
    m_Dragging = false;
    m_DragOffset = CPoint();
    m_Dragged = -1;
}

// Does nothing when no window is gripped, so it can be called on any move. The old offset may
// stay, since StartDrag replaces it.
void BelvarWindows::LetGo() {
    if (m_Dragged >= 0) {
        m_Dragged = -1;
        m_Dragging = false;
    }
}
