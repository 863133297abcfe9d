// Belvar's cursor passes over the curves: the main cursor (following the
// mouse by a quarter of the remaining distance a frame, or a point per wheel
// step) and the additional cursors with their five marker shapes and stems.
// The geometry of each is computed apart from its drawing, so that where a
// shape goes can be checked without a context. The readout bubble
// (BelvarReadouts), the additional windows (BelvarWindows), the tooltips
// (BelvarToolTips) and the marks (BelvarMarks) place and draw themselves
// over the view they are handed.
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

ReadoutView CBelvarCtrl::Readouts() const {
    return {m_Settings, m_Samples, m_XCoords, m_UporNis, m_UporVerh};
}

bool CBelvarCtrl::PointReadout(int curve, int32_t point, std::u16string& name, std::u16string& yText,
                               std::u16string& xText) const {
    return BelvarReadouts::PointReadout(Readouts(), curve, point, name, yText, xText);
}

bool CBelvarCtrl::ReadoutBubble(int curve, const LegendMeasure& measure, BubblePlace& out) const {
    // A curve out of range has no records; its readout says so.
    static const std::vector<PixelRecord> none;
    const std::vector<PixelRecord>& records =
        curve >= 0 && curve < kBelvarMaxGraphs ? m_PixelRecords[std::size_t(curve)] : none;
    return BelvarReadouts::Bubble(Readouts(), curve, m_Px, records, measure, out);
}

void CBelvarCtrl::DrawCursorReadout(int curve) {
    BubblePlace p;
    const auto measure = [this](bool, const std::u16string& t) { return MeasureText(m_TextFont, t); };
    if (!ReadoutBubble(curve, measure, p)) return;
    m_Readouts.Draw(p, m_Settings.cursor_x, [this](double x, double yDown, const std::u16string& t) {
        PrintAt(m_TextFont, x, yDown, 0, t);
    });
}

// ---- additional windows

uint32_t CBelvarCtrl::WindowBackground(int index) const {
    return m_Windows.Background(index);
}

void CBelvarCtrl::DrawAdditionalWindows() {
    m_Windows.Draw(
        [this](const std::u16string& t) { return MeasureText(m_TextFont, t); },
        [this](double x, double yDown, const std::u16string& t) { PrintAt(m_TextFont, x, yDown, 0, t); });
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
