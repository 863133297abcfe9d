// Belvar's tooltips: their records, their zones and their drawing.
#include "belvar_tooltips.h"

#include "belvar_text.h"

#include <GL/gl.h>

#include "belvar_glhelpers.h"

#include <algorithm>

using namespace belvargl;

bool BelvarToolTips::Add(const std::u16string& text, int32_t point) {
    if (point < 0) return false;
    for (ToolTipZone& t : m_Zones)
        if (t.point == point) {
            t.text += u"; " + text;
            return true;
        }
    // The new zone keeps its default rectangle and is not marked as drawn until Place has run.
    ToolTipZone t;
    t.text = text;
    t.point = point;
    m_Zones.push_back(std::move(t));
    return true;
}

void BelvarToolTips::ToggleAt(int32_t x, int32_t y) {
    // The right and bottom edges are outside: a zone from 90 to 110 holds 109 but not 110. Where
    // zones overlap, the tooltip added first takes the click, and the return keeps it from
    // reaching a second one.
    for (ToolTipZone& t : m_Zones)
        if (x >= t.left && x < t.right && y >= t.top && y < t.bottom) {
            t.shown = !t.shown;
            return;
        }
}

bool BelvarToolTips::OnZone(int32_t x, int32_t y) const {
    return std::any_of(m_Zones.begin(), m_Zones.end(), [&](const ToolTipZone& t) {
        return t.drawn && x >= t.left && x < t.right && y >= t.top && y < t.bottom;
    });
}

void BelvarToolTips::Place(const Struct_belvar& s, const graphengine::PointPixels& pointPx,
                           const Advance& advance, bool labels) {
    for (ToolTipZone& t : m_Zones) {
        t.drawn = false;
        // With view indexes 10 and 20, points 11 to 19 qualify. The size test protects the lookup
        // below, and a tooltip that leaves the view is closed, so it comes back as a triangle.
        if (!(t.point > s.indexViewX_left && t.point < s.indexViewX_rigth) || t.point >= pointPx.Size()) {
            t.shown = false;
            continue;
        }
        const int32_t x = pointPx[t.point];
        t.drawn = true;
        t.left = x - 10;
        t.right = x + 10;
        t.top = 20;
        t.bottom = 30;
        if (t.shown && !labels) t.shown = false;
        if (t.shown) {
            // The pill: two disks of radius 10 round a bar from 32 to 52.
            t.right = std::max(t.right, x + int32_t(advance(t.text)) + 10);
            t.left = std::min(t.left, x - 10);
            t.bottom = 52;
        }
    }
}

void BelvarToolTips::Draw(const Struct_belvar& s, const graphengine::PointPixels& pointPx,
                          const Advance& advance, uint32_t glyphListBase, bool labels) {
    // Must come first: it sets drawn, and a drawn tooltip has a point within pointPx, which the
    // lookup in the loop relies on.
    Place(s, pointPx, advance, labels);
    for (const ToolTipZone& t : m_Zones) {
        if (!t.drawn) continue;
        const double x = pointPx[t.point];
        glColour(s.graph_color[0]);
        glBegin(GL_TRIANGLES);
        glVertex2d(x - 10, 20);
        glVertex2d(x, 30);
        glVertex2d(x + 10, 20);
        glEnd();
        if (!t.shown) continue;
        const double tw = advance(t.text);
        disk(x, 42, 10);
        quad(x, 32, x + tw, 52);
        disk(x + tw, 42, 10);
        // The same pill again, 2 pixels smaller on each side (radius 8 for 10, bar 34 to 50 for 32
        // to 52), leaves a rim in the first colour. The text follows last so the fill does not
        // cover it.
        glColour(s.fon_color);
        disk(x, 42, 8);
        quad(x, 34, x + tw, 50);
        disk(x + tw, 42, 8);
        DrawBitmapText(glyphListBase, x, 45, t.text, 0);
    }
}
