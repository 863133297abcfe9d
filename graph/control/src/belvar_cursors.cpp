// Belvar's cursors over the curves: the main cursor (following the mouse by
// a quarter of the remaining distance a frame, or a point per wheel step)
// and the additional cursors with their five marker shapes and stems.
#include "belvar_cursors.h"

#include "graphengine/GraphEngine.h"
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

int32_t BelvarCursors::FollowIndex(int32_t i, bool follow, int32_t mouseX,
                                   const graphengine::MouseRecord& mouse, int32_t countdown) const {
    const Struct_belvar& s = m_Graph.Block();
    const int32_t n = m_Graph.PointCount();
    // A wheel event moves one point, however large its delta.
    if (follow && mouse.kind == 6) i += mouse.delta > 0 ? 1 : -1;
    // Kind 4 pulls the cursor whatever the countdown says, kind 3 only while it is above 0. The
    // index must name a point, since its pixel is asked for below.
    if (follow && (mouse.kind == 4 || (mouse.kind == 3 && countdown > 0)) && i >= 0 && i < n) {
        const int32_t c = m_Graph.PointAtPixel(mouseX);
        const int32_t d = m_Graph.PointPixel(i);
        if (c >= 0 && mouseX != d) {
            // With the cursor at pixel 100 and the mouse at 140, the step is 10 and the target
            // column 110. Close to the mouse a quarter rounds to 0, so a step of one pixel is
            // forced; otherwise the cursor would stop short.
            int32_t e = RoundToInt((mouseX - d) * 0.25);
            if (e == 0) e = mouseX > d ? 1 : -1;
            const int32_t f = m_Graph.PointAtPixel(d + e);
            // Where points lie several pixels apart, the stepped column can map back to the same
            // point. The cursor then jumps to the point under the mouse, as small steps would
            // never leave i.
            if (f >= 0) i = f == i ? c : f;
        }
    }
    // Also catches a wheel step past either end. If the right end lies before the left, the left
    // one wins.
    return std::clamp(i, s.indexViewX_left, std::max(s.indexViewX_left, s.indexViewX_rigth));
}

int32_t BelvarCursors::LineX(int32_t x) const {
    const Struct_belvar& s = m_Graph.Block();
    // With left_x 16 and width_x 100 the column stays within 17..114; a grid too narrow for that
    // gives 17.
    return std::clamp(x, s.left_x + 1, std::max(s.left_x + 1, s.left_x + s.width_x - 2));
}

int32_t BelvarCursors::DrawMain(bool follow, int32_t mouseX, const graphengine::MouseRecord& mouse,
                                int32_t countdown, int chosen) {
    Struct_belvar& s = m_Graph.Block();
    const int32_t i = FollowIndex(s.position_of_cursor, follow, mouseX, mouse, countdown);
    // Leaves before anything is written, so the block keeps its old cursor point and column.
    if (i < 0 || i >= m_Graph.PointCount()) return -1;
    // The block gets the point's own pixel; only the drawn line is clamped into the frame.
    s.cursor_x = m_Graph.PointPixel(i);
    const int32_t x = LineX(s.cursor_x);
    glLineWidth(chosen >= 0 && chosen < s.number && s.valid[chosen] ? 2.f : 1.f);
    glColour(s.cursor_color);
    segment(x + 0.5, s.top_y, x + 0.5, s.top_y + s.height_y - 1);
    glLineWidth(1);
    s.position_of_cursor = i;
    return i;
}

// ---- additional cursors

bool BelvarCursors::Marker(const CursorRecord& r, CursorPlace& out) const {
    const Struct_belvar& s = m_Graph.Block();
    // These tests come first because the row lookup below needs a point that exists. Points
    // outside the visible window are dropped rather than moved to its edge.
    if (r.PositionX < s.indexViewX_left || r.PositionX > s.indexViewX_rigth || r.PositionX < 0 ||
        r.PositionX >= m_Graph.PointCount())
        return false;
    out.x = LineX(m_Graph.PointPixel(r.PositionX));
    // A bound marker rides on the curve's sample at its point; a free one sits at PositionY,
    // converted for curve IndexGraph.
    out.y = r.BindGraph == 1 ? m_Graph.SampleRow(r.IndexGraph, r.PositionX)
                             : m_Graph.RowOfValue(r.PositionY, r.IndexGraph);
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
    // The whole extent must fit. With top_y 16 and height_y 100 the bottom is 116, so shape 0,
    // reaching 15 below, is drawn at row 100 but not at 101.
    if (!(out.y + sh.below < bottom && out.y - sh.above > top)) return false;
    // LineX already keeps the column inside, so this refuses only a grid less than 2 pixels wide.
    if (out.x <= s.left_x || out.x >= s.left_x + s.width_x) return false;
    return true;
}

void BelvarCursors::DrawAdditional(const CursorRecord& r) const {
    CursorPlace p;
    if (!Marker(r, p)) return;
    const Struct_belvar& s = m_Graph.Block();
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
        // The line loop joins the last vertex to the first, so the starting angle isn't repeated.
        for (int k = 0; k < 25; ++k) {
            const double a = k * 2 * std::numbers::pi / 25;
            glVertex2d(x + sz * std::cos(a), y + sz * std::sin(a));
        }
        glEnd();
        break;
    default: {
        // Rows grow downwards, so dir 1 puts the apex above. With size 15 the apex is 10 pixels
        // from the point and the base 5 on the other side.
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
        // The stem stops at the marker's offset, not at its centre, so for shape 0 it meets the
        // triangle's base.
        segment(x, s.top_y + s.height_y - 1, x, y + p.offset);
    }
    glLineWidth(1);
}
