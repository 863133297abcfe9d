// Belvar's passes over the curves: the main cursor (following the mouse by
// a quarter of the remaining distance a frame, or a point per wheel step),
// the additional cursors with their five marker shapes and stems, the
// readout bubble of the chosen curve, the additional windows (leader lines,
// boxes with number tabs); the tooltips and the marks are handed the view.
//
// The geometry of each pass is computed apart from its drawing, so that
// where a shape goes can be checked without a context. The windows' drawing
// colours (black text, the background colour, 7 % darker for the selected
// window) are worked out at draw time and never written into the settings
// block, so that what a host set stays as it set it. The tooltips
// (BelvarToolTips) and the marks (BelvarMarks) place and draw themselves.
#include "belvar.h"

#include "graphsettings/TextFunctions.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glu.h>

#include "belvar_glhelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

using namespace belvargl;

// ---- the main cursor

int32_t CBelvarCtrl::FollowCursorIndex(int32_t i, bool follow, int32_t mouseX) const {
    const Struct_belvar& s = m_Settings;
    const int32_t n = m_PointPx.Size();
    if (follow && m_MouseState.kind == 6) i += m_MouseState.delta > 0 ? 1 : -1;
    if (follow && (m_MouseState.kind == 4 || (m_MouseState.kind == 3 && m_CursorCountdown > 0)) && i >= 0 &&
        i < n) {
        const int32_t c = NearestIndex(PixelToX(mouseX));
        const int32_t d = m_PointPx[i];
        if (c >= 0 && mouseX != d) {
            int32_t e = RoundToInt((mouseX - d) * 0.25);
            if (e == 0) e = mouseX > d ? 1 : -1;
            const int32_t f = NearestIndex(PixelToX(d + e));
            if (f >= 0) i = f == i ? c : f;
        }
    }
    return std::clamp(i, s.indexViewX_left, std::max(s.indexViewX_left, s.indexViewX_rigth));
}

int32_t CBelvarCtrl::CursorLineX(int32_t x) const {
    const Struct_belvar& s = m_Settings;
    return std::clamp(x, s.left_x + 1, std::max(s.left_x + 1, s.left_x + s.width_x - 2));
}

void CBelvarCtrl::DrawMainCursor(bool follow, int32_t mouseX) {
    Struct_belvar& s = m_Settings;
    const int32_t i = FollowCursorIndex(s.position_of_cursor, follow, mouseX);
    if (i < 0 || i >= m_PointPx.Size()) return;
    s.cursor_x = m_PointPx[i];
    const int32_t x = CursorLineX(s.cursor_x);
    const int chosen = GetSelectedGraph();
    glLineWidth(chosen >= 0 && chosen < s.number && s.valid[chosen] ? 2.f : 1.f);
    glColour(s.cursor_color);
    segment(x + 0.5, s.top_y, x + 0.5, s.top_y + s.height_y - 1);
    glLineWidth(1);
    m_Px = i;
    s.position_of_cursor = i;
}

// ---- additional cursors

bool CBelvarCtrl::CursorMarker(const CursorRecord& r, CursorPlace& out) const {
    const Struct_belvar& s = m_Settings;
    if (r.PositionX < s.indexViewX_left || r.PositionX > s.indexViewX_rigth || r.PositionX < 0 ||
        r.PositionX >= m_PointPx.Size())
        return false;
    out.x = CursorLineX(m_PointPx[r.PositionX]);
    out.y = r.BindGraph == 1 ? SampleRow(r.IndexGraph, r.PositionX) : YToRow(r.PositionY, r.IndexGraph);
    if (out.y == graphengine::kNotDrawn) return false;
    struct Shape {
        double size, offset, below, above; // drawn when y + below < bottom and y - above > top
    };
    static constexpr Shape kShapes[] = {
        {15, 15, 15, 0}, {6, 0, 6, 6}, {6.5, 6.5, 6.5, 6.5}, {15, 5, 5, 10}, {15, 10, 5, 10}};
    const Shape& sh = kShapes[std::clamp(r.Shape, 0, 4)];
    out.size = sh.size;
    out.offset = sh.offset;
    const double top = s.top_y, bottom = s.top_y + s.height_y;
    if (!(out.y + sh.below < bottom && out.y - sh.above > top)) return false;
    if (out.x <= s.left_x || out.x >= s.left_x + s.width_x) return false;
    return true;
}

void CBelvarCtrl::DrawAdditionalCursor(const CursorRecord& r) {
    CursorPlace p;
    if (!CursorMarker(r, p)) return;
    const Struct_belvar& s = m_Settings;
    const uint32_t colour = r.Color == -1 ? s.cursor_color : uint32_t(r.Color);
    glColour(colour);
    const double x = p.x + 0.5, y = p.y + 0.5, sz = p.size;
    switch (std::clamp(r.Shape, 0, 4)) {
    case 0:
        glBegin(GL_TRIANGLES);
        glVertex2d(x, y);
        glVertex2d(x - sz / 3, y + sz);
        glVertex2d(x + sz / 3, y + sz);
        glEnd();
        break;
    case 1:
        glEnable(GL_LINE_SMOOTH);
        glLineWidth(1);
        glBegin(GL_LINES);
        for (const double dx : {-sz, sz})
            for (const double dy : {-sz, sz}) {
                glVertex2d(x, y);
                glVertex2d(x + dx, y + dy);
            }
        glEnd();
        glDisable(GL_LINE_SMOOTH);
        break;
    case 2:
        glLineWidth(2);
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k < 25; ++k) {
            const double a = k * 2 * std::numbers::pi / 25;
            glVertex2d(x + sz * std::cos(a), y + sz * std::sin(a));
        }
        glEnd();
        break;
    default: {
        const double dir = r.Shape == 3 ? 1 : -1; // apex up, or down
        glLineWidth(2);
        glBegin(GL_LINE_LOOP);
        glVertex2d(x, y - dir * 2 * sz / 3);
        glVertex2d(x - sz / 2, y + dir * sz / 3);
        glVertex2d(x + sz / 2, y + dir * sz / 3);
        glEnd();
        break;
    }
    }
    if (r.ViewLine) {
        glLineWidth(2);
        segment(x, s.top_y + s.height_y - 1, x, y + p.offset);
    }
    glLineWidth(1);
}

// ---- the readout bubble

void CBelvarCtrl::FillRoundedRect(double l, double t, double r, double b, double radius) {
    m_RoundedBox.Fill(l, t, r, b, radius);
}

bool CBelvarCtrl::ReadoutBubble(int curve, const LegendMeasure& measure, BubblePlace& out) const {
    const Struct_belvar& s = m_Settings;
    if (!PointReadout(curve, m_Px, out.name, out.y, out.x)) return false;
    int32_t H = INT32_MAX, L = INT32_MIN;
    for (const PixelRecord& p : m_PixelRecords[std::size_t(curve)])
        for (const int32_t v : {p.y1, p.y2})
            if (v != graphengine::kNotDrawn && v != graphengine::kOutside) {
                H = std::min(H, v);
                L = std::max(L, v);
            }
    if (H == INT32_MAX || H >= s.top_y + s.height_y) return false;
    const TextExtent n = measure(false, out.name), y = measure(false, out.y), x = measure(false, out.x);
    const int32_t W = std::max({n.width, y.width, x.width}), V = std::max(y.width, x.width);
    out.left = s.cursor_x + 15 >= s.width_x - W;
    const int32_t b = H - 12;
    int32_t d = 0;
    if (s.top_y + 26 > b - n.height - y.height - x.height)
        d = s.top_y - b + n.height + y.height + x.height + 26;
    if (!(L >= d + b - (y.height + n.height + 20))) return false;
    out.yb = b + d;
    out.W = W;
    out.V = V;
    out.X = n.width - V > 20 ? W - V : 0;
    out.hn = n.height;
    out.hy = y.height;
    out.hx = x.height;
    out.wn = n.width;
    out.wy = y.width;
    out.wx = x.width;
    return true;
}

void CBelvarCtrl::DrawCursorReadout(int curve) {
    BubblePlace p;
    const auto measure = [this](bool, const std::u16string& t) { return MeasureText(m_TextFont, t); };
    if (!ReadoutBubble(curve, measure, p)) return;
    const double c = m_Settings.cursor_x, yb = p.yb;
    // Columns of the three sections and where their texts begin.
    double nl, nr, sl, sr;
    if (!p.left) {
        nl = sl = c + 7;
        nr = c + p.W + 24;
        sr = c + p.W - p.X + 24;
    } else {
        nr = sr = c - 6;
        nl = c - p.W - 23;
        sl = c - p.W + p.X - 23;
    }
    const auto textX = [&](int32_t w) { return p.left ? std::floor(c - 19) - w : std::floor(c + 13); };
    const double nTop = yb - p.hx - p.hy - p.hn - 24, nBottom = yb - p.hx - p.hy - 8;
    const double yTop = yb - p.hx - p.hy - 14, yBottom = yb - p.hx - 5;
    const double xTop = yb - p.hx - 7, xBottom = p.left ? yb + 11 : yb + 8;
    glLineWidth(1);
    glColour(0xFFFFFF);
    FillRoundedRect(sl, xTop - 10, sr, xBottom,
                    10); // rounded bottom corners; the top lies under the Y section
    quad(sl, yTop, sr, yBottom + 2);
    FillRoundedRect(nl, nTop, nr, nBottom, 10);
    glColour(0);
    // The outlines: the X section open at the top, the Y section's sides,
    // the name section open at the bottom.
    glBegin(GL_LINE_STRIP);
    glVertex2d(sl + 0.5, xTop);
    glVertex2d(sl + 0.5, xBottom - 10);
    for (int k = 0; k <= 4; ++k) {
        const double a = k * 90.0 / 5 * std::numbers::pi / 180;
        glVertex2d(sl + 10 - 10 * std::cos(a) + 0.5, xBottom - 10 + 10 * std::sin(a) - 0.5);
    }
    glVertex2d(sr - 10, xBottom - 0.5);
    for (int k = 4; k >= 0; --k) {
        const double a = k * 90.0 / 5 * std::numbers::pi / 180;
        glVertex2d(sr - 10 + 10 * std::cos(a) - 0.5, xBottom - 10 + 10 * std::sin(a) - 0.5);
    }
    glVertex2d(sr - 0.5, xTop);
    glEnd();
    segment(sl + 0.5, yTop, sl + 0.5, yBottom + 2);
    segment(sr - 0.5, yTop, sr - 0.5, yBottom + 2);
    glBegin(GL_LINE_STRIP);
    glVertex2d(nl + 0.5, nBottom);
    for (int k = 0; k <= 4; ++k) {
        const double a = k * 90.0 / 5 * std::numbers::pi / 180;
        glVertex2d(nl + 10 - 10 * std::cos(a) + 0.5, nTop + 10 - 10 * std::sin(a) + 0.5);
    }
    for (int k = 4; k >= 0; --k) {
        const double a = k * 90.0 / 5 * std::numbers::pi / 180;
        glVertex2d(nr - 10 + 10 * std::cos(a) - 0.5, nTop + 10 - 10 * std::sin(a) + 0.5);
    }
    glVertex2d(nr - 0.5, nBottom);
    glEnd();
    if (p.X > 0) {
        // The name section is wider: its bottom runs from the Y section's edge.
        if (p.left)
            segment(nl, nBottom - 0.5, sl, nBottom - 0.5);
        else
            segment(sr, nBottom - 0.5, nr, nBottom - 0.5);
    }
    PrintAt(m_TextFont, textX(p.wx), yb, 0, p.x);
    PrintAt(m_TextFont, textX(p.wy), yb - p.hx - 7, 0, p.y);
    PrintAt(m_TextFont, textX(p.wn), yb - p.hx - p.hy - 17, 0, p.name);
}

// ---- additional windows

uint32_t CBelvarCtrl::WindowBackground(int index) const {
    const uint32_t fon = m_Settings.fon_color;
    return index == m_SelectedWindow ? DarkenColor(fon, 0.07) : fon;
}

void CBelvarCtrl::DrawAdditionalWindows() {
    const Struct_belvar& s = m_Settings;
    const auto measure = [this](const std::u16string& t) { return MeasureText(m_TextFont, t); };
    glPushMatrix();
    glLineWidth(3);
    for (int k = 0; k < kBelvarWindowCount; ++k) {
        const AdditionalWindowRecord& w = s.windows[k];
        if (!IsWindowPointShown(w)) continue;
        const TextExtent e = measure(std::u16string(w.Text));
        int32_t x = 0, y = 0;
        const CPoint box = WindowAnchor(w, x, y, e.width, e.height);
        if (y == graphengine::kNotDrawn) continue;
        glColour(DimColorPercent(WindowBackground(k), 50));
        segment(x, y, box.x, box.y);
    }
    glLineWidth(1);
    glPopMatrix();
    for (int k = 0; k < kBelvarWindowCount; ++k) {
        const AdditionalWindowRecord& w = s.windows[k];
        if (!IsWindowPointShown(w)) continue;
        std::u16string text = ExpandWindowText(w.GraphIndex, k, w.PointIndex, std::u16string(w.Text));
        if (text.size() > 400) text.resize(400);
        const TextExtent e = measure(text);
        int32_t px = 0, py = 0;
        const CPoint c = WindowAnchor(w, px, py, e.width, e.height);
        char number[16];
        std::snprintf(number, sizeof number, "%u", unsigned(k + 1));
        const std::u16string num(number, number + std::strlen(number));
        const TextExtent ne = measure(num);
        const double cx = c.x, cy = c.y, hw = e.width / 2, hh = e.height / 2;
        glColour(0);
        if (!text.empty()) FillRoundedRect(cx - hw - 11, cy - hh - 11, cx + hw + 11, cy + hh + 11, 6);
        FillRoundedRect(cx + hw - ne.width - 11, cy - hh - ne.height - 21, cx + hw + 11, cy - hh + 1, 6);
        glColour(WindowBackground(k));
        if (!text.empty()) {
            FillRoundedRect(cx - hw - 10, cy - hh - 10, cx + hw + 10, cy + hh + 10, 5);
            quad(cx + hw - 10, cy - hh - 10, cx + hw + 10, cy - hh + 10);
        }
        FillRoundedRect(cx + hw - ne.width - 10, cy - hh - ne.height - 20, cx + hw + 10, cy - hh, 5);
        PrintAt(m_TextFont, cx - hw, cy + hh, 0, text);
        PrintAt(m_TextFont, cx + hw - ne.width, cy - hh - 10, 0, num);
    }
}

// ---- tooltips and marks

void CBelvarCtrl::PlaceToolTips(bool labels) {
    m_ToolTipSet.Place(m_Settings, m_PointPx, GlyphAdvance(), labels);
}

void CBelvarCtrl::DrawToolTips() {
    const bool labels = (m_RedrawFlags & graphengine::kUpdateView) || m_RedrawFlags == 0;
    m_ToolTipSet.Draw(m_Settings, m_PointPx, GlyphAdvance(), m_GlyphListBase, labels);
}

BelvarToolTips::Advance CBelvarCtrl::GlyphAdvance() const {
    return [this](const std::u16string& t) {
        return m_GlyphFont ? m_GlyphFont->advance(t) : double(t.size()) * 8;
    };
}

void CBelvarCtrl::DrawMarks() {
    const int32_t g = m_GlyphFont && m_GlyphFont->made() ? m_GlyphFont->height() : 0;
    m_Marks.Draw(m_Settings, m_XCoords, m_GlyphListBase, g);
}
