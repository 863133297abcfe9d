// One frame of the oscilloscope screen in OpenGL: the world is the measuring
// field (0, 0)-(1, 1) with the working margins around it, drawn in passes:
// bevel, grid, scale, text fields, channels, measuring markers, trigger level
// and delay; a pending copy reads the back buffer before the swap.
#include "afterglow_image.h"
#include "orvenna.h"

#include "varnik/ui/glwindow.h"

#include <wx/clipbrd.h>
#include <wx/glcanvas.h>
#include <wx/image.h>

#include <GL/gl.h>

#include <cmath>

using orvenna::Rgba;

namespace {

void colour(const Rgba& c) {
    glColor4f(c[0], c[1], c[2], c[3]);
}
// Each byte of 0 to 255 is scaled to 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2. Alpha is fixed
// at opaque.
void colourRef(COLORREF c) {
    glColor4f(GetRValue(c) / 255.0f, GetGValue(c) / 255.0f, GetBValue(c) / 255.0f, 1.0f);
}

void line(double x0, double y0, double x1, double y1) {
    glBegin(GL_LINES);
    glVertex2d(x0, y0);
    glVertex2d(x1, y1);
    glEnd();
}

// When filled, the points must form a convex outline in order, because OpenGL does not promise a
// correct GL_POLYGON for other shapes.
void polygon(std::initializer_list<std::pair<double, double>> pts, bool filled) {
    glBegin(filled ? GL_POLYGON : GL_LINE_LOOP);
    for (auto [x, y] : pts)
        glVertex2d(x, y);
    glEnd();
}

// Colour and black alternate along the line.
void dashed(const Rgba& c, float width, double x0, double y0, double x1, double y1) {
    glLineWidth(width);
    glEnable(GL_LINE_STIPPLE);
    // The two patterns complement each other: the four-pixel gaps left by 0xF0F0 are the pixels
    // that 0x0F0F fills with black. Both passes must draw the same line in the same direction, or
    // the dashes would overlap.
    glLineStipple(1, 0xF0F0);
    colour(c);
    line(x0, y0, x1, y1);
    glLineStipple(1, 0x0F0F);
    glColor4f(0, 0, 0, 1);
    line(x0, y0, x1, y1);
    glDisable(GL_LINE_STIPPLE);
}

} // namespace

// Lives for a single GlFrame call and only refers to the control and the model. w and h are the
// canvas size of that one frame, so sizes kept from earlier frames belong in the control.
struct COrvennaCtrl::Frame {
    COrvennaCtrl& c;
    orvenna::ScreenModel& m;
    int w, h;

    // A world point in window pixels, rows from the bottom.
    double windowX(double x) const { return (x + m.m_Left) / (m.m_Left + 1 + m.m_Right) * w; }
    // Counts rows upwards, as OpenGL does, while WorldToPixelY counts them downwards. With margins
    // of 0.25 and a height of 300, y = 1 gives 250 here and 50 there.
    double windowY(double y) const { return (y + m.m_Bottom) / (m.m_Top + 1 + m.m_Bottom) * h; }

    // Draws a text at a world point with its alignment; the end of the text
    // is measured by the glyphs' advances (what drawing it would move the
    // raster position by) and taken two pixels short. Drawn from a window
    // point that may lie outside the window, a text that runs past an edge
    // is clipped there, never dropped.
    void drawText(double x, double y, const std::u16string& text, const Rgba& rgba, int32_t align,
                  double* width = nullptr) {
        varnik::ui::GlBitmapFont& font = *c.m_Font;
        // Leaves *width as it was, so a caller has to initialise it.
        if (!font.made()) return;
        const double L = m.m_Left, R = m.m_Right, T = m.m_Top, B = m.m_Bottom;
        const double rx = windowX(x) + font.advance(text), ry = windowY(y);
        // Turns the end of the text back into world units. With side margins of 0.25, w = 600, x =
        // 0 and an advance of 82, the text runs from pixel 100 to 182, and 180 / 600 * 1.5 - 0.25
        // gives 0.2.
        const double ex = (rx - 2) / w * (L + 1 + R) - L;
        // Moves the text down by half the glyph height, so that it sits around y and not on top of
        // it.
        const double ey = (ry - std::trunc(font.height() / 2.0)) / h * (T + 1 + B) - B;
        double px = x;
        // With the end at 0.2 and x at 0, right alignment starts the text at -0.2 and centring at
        // -0.1; any other value starts it at x.
        if (align == orvenna::ALIGN_RIGHT)
            px = x - (ex - x);
        else if (align == orvenna::ALIGN_CENTER)
            px = x - (ex - x) / 2;
        if (width) *width = ex - x;
        colour(rgba);
        font.drawAt(windowX(px), windowY(ey + 0.0075), text);
    }

    void bevel() {
        // The edges are drawn in window pixels with rows from the top, so the world projection is
        // saved and restored around them. The mode must end as GL_MODELVIEW, since trace moves its
        // channel with that matrix.
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, w, h, 0, -1, 1);
        const int L = 0, T = 0, R = w, B = h;
        struct Seg {
            int x0, y0, x1, y1, sys;
        } segs[] = {{R - 2, B, R - 2, T, COLOR_3DLIGHT},      {L, T + 2, R, T + 2, COLOR_3DDKSHADOW},
                    {L, B - 1, R, B - 1, COLOR_3DLIGHT},      {L + 1, B, L + 1, T, COLOR_3DDKSHADOW},
                    {R - 1, B, R - 1, T, COLOR_BTNHIGHLIGHT}, {L, T + 1, R, T + 1, COLOR_BTNSHADOW},
                    {L, B, R, B, COLOR_BTNHIGHLIGHT},         {L, B, L, T, COLOR_BTNSHADOW}};
        for (const Seg& s : segs) {
            colourRef(GetSysColor(s.sys));
            line(s.x0, s.y0, s.x1, s.y1);
        }
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }

    void grid() {
        colour(m.m_Grid);
        glLineWidth(1.5f);
        polygon({{0, 0}, {0, 1}, {1, 1}, {1, 0}}, false);
        glLineWidth(1.0f);
        line(0.5, 0, 0.5, 1);
        line(0, 0.5, 1, 0.5);
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0x8888);
        // Adding 0.1 ten times gives 0.9999999999999999 in doubles, so the loop runs eleven times
        // and its last lines fall on the far edges of the field.
        for (double a = 0; a < 1; a += 0.1) {
            line(a, 0, a, 1);
            line(0, a, 1, a);
        }
        glDisable(GL_LINE_STIPPLE);
        for (double a = 0.1; a < 1; a += 0.1) {
            line(a, 0, a, 0.02), line(a, 1, a, 0.98), line(a, 0.48, a, 0.52);
            line(0, a, 0.02, a), line(1, a, 0.98, a), line(0.475, a, 0.525, a);
        }
        glLineWidth(0.5f);
        // Fine ticks every 0.02, thinner and half as long at the edges as the ones at the tenths.
        for (double a = 0.02; a < 1; a += 0.02) {
            line(a, 0, a, 0.01), line(a, 1, a, 0.99), line(a, 0.5105, a, 0.49);
            line(0, a, 0.01, a), line(1, a, 0.99, a), line(0.5105, a, 0.49, a);
        }
    }

    void scale() {
        colourRef(GetSysColor(COLOR_BTNHIGHLIGHT));
        for (double y = 0; y <= 1; y += 0.2)
            line(1.003, y, 1 + m.m_Right, y);
        line(1.003, 0, 1.003, 1);
    }

    void trace(const orvenna::ChannelTrace& t) {
        const orvenna::ClipRect& r = t.clip();
        glEnable(GL_SCISSOR_TEST);
        // Limits drawing to the field, so a shifted trace cannot spill into the margins. glScissor
        // takes a corner and a size in rows from the bottom, which is how clipRects computes the
        // rectangle.
        glScissor(r.left, r.bottom, r.right - r.left, r.top - r.bottom);
        glPushMatrix();
        // The channel's zero level is applied through the matrix, so the stored points stay
        // unshifted.
        glTranslated(0, t.offset(), 0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glLineWidth(t.lineWidth());
        const Rgba& c = t.color();
        for (const orvenna::TraceDraw& d : t.drawPlan()) {
            if (d.count <= 0) continue;
            glColor4f(c[0], c[1], c[2], d.alpha);
            // Points are packed as x, y pairs, so a run starting at point 10 begins at element 20.
            // OpenGL reads the vector's memory during glDrawArrays, so the vector must not change
            // before that.
            glVertexPointer(2, GL_DOUBLE, 0,
                            t.traces()[static_cast<std::size_t>(d.trace)].data() +
                                2 * static_cast<std::size_t>(d.first));
            glDrawArrays(t.style() == orvenna::DOTS ? GL_POINTS : GL_LINE_STRIP, 0, d.count);
        }
        glDisable(GL_BLEND);
        glPopMatrix();
        // The cast gives null for a missing target or one of another kind, and the image is then
        // left out.
        if (t.glowStyle() == orvenna::GLOW_ANALOG || t.glowStyle() == orvenna::GLOW_DIGITAL)
            if (auto* img = dynamic_cast<const orvenna::AfterglowImage*>(t.glowTarget());
                img && img->hasScreen()) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                glEnable(GL_POINT_SMOOTH);
                // The matrix is already popped, so the image starts at the lower left corner of
                // the field without the channel's offset.
                glRasterPos2d(0, 0);
                glDrawPixels(img->screenWidth(), img->screenHeight(), GL_RGBA, GL_FLOAT,
                             img->screen().data());
                glDisable(GL_POINT_SMOOTH);
                glDisable(GL_BLEND);
            }
        glDisable(GL_SCISSOR_TEST);
    }

    void channel(const orvenna::CMarkerChan& ch) {
        if (!ch.m_Visible) return;
        const double p = ch.clampedPos();
        // An active channel gets a filled handle, a dashed level line across the field and the
        // label in its own colour, which would be lost if it matched the fill.
        const bool active = ch.m_Dragged || ch.m_Hover;
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        colour(ch.m_Color);
        glLineWidth(ch.m_LineWidth);
        polygon({{0, p}, {-0.015, p + 0.02}, {-0.055, p + 0.02}, {-0.055, p - 0.02}, {-0.015, p - 0.02}},
                active);
        glDisable(GL_BLEND);
        trace(ch.m_Trace);
        if (active) dashed(ch.m_Color, ch.m_LineWidth, 0, p, 1, p);
        drawText(-0.035, p, ch.m_Label, active ? ch.m_LabelColor : ch.m_Color, orvenna::ALIGN_CENTER);
    }

    void markers() {
        for (const orvenna::CVMarker* x : {&m.m_MarkerX1, &m.m_MarkerX2})
            if (x->m_Visible) {
                colour(x->m_Color);
                glLineWidth(x->m_LineWidth);
                line(x->clampedPos(), 1, x->clampedPos(), 0);
            }
        for (const orvenna::CHMarker* y : {&m.m_MarkerY1, &m.m_MarkerY2})
            if (y->m_Visible) {
                colour(y->m_Color);
                glLineWidth(y->m_LineWidth);
                line(0, y->clampedPos(), 1, y->clampedPos());
            }
        const orvenna::CMarkerSynch& s = m.m_SynchMarker;
        if (s.m_Visible) {
            const double p = s.clampedPos();
            colour(s.m_Color);
            polygon({{0.965, p}, {0.99, p + 0.015}, {0.99, p - 0.015}}, true);
            glColor4f(0, 0, 0, 1);
            polygon({{0.965, p}, {0.99, p + 0.015}, {0.99, p - 0.015}}, false);
            colour(s.m_Color);
            line(0.98, p, 1, p);
            if (s.m_Dragged || s.m_Hover) dashed(s.m_Color, s.m_LineWidth, 1, p, 0, p);
        }
        const orvenna::CMarkerDelay& d = m.m_DelayMarker;
        if (d.m_Visible) {
            const double p = d.clampedPos();
            if (d.m_Dragged || d.m_Hover) dashed(d.m_Color, d.m_LineWidth, p, 1, p, 0);
            colour(d.m_Color);
            polygon({{p, 0.975}, {p + 0.015, 1}, {p - 0.015, 1}}, true);
            // The raw position picks the shape, while the clamped one places it: at 1.3 an arrow
            // points right at the right edge, at -0.2 one points left at the left edge, and at 0.4
            // the box with the label is drawn.
            if (d.pos() >= 1)
                polygon({{1, 0.955}, {0.985, 0.97}, {0.945, 0.97}, {0.945, 0.94}, {0.985, 0.94}}, true);
            else if (d.pos() <= 0)
                polygon({{0, 0.955}, {0.015, 0.97}, {0.055, 0.97}, {0.055, 0.94}, {0.015, 0.94}}, true);
            else {
                polygon({{p, 0.92},
                         {p + 0.015, 0.935},
                         {p + 0.015, 0.975},
                         {p - 0.015, 0.975},
                         {p - 0.015, 0.935}},
                        true);
                drawText(p, 0.955, d.m_Label, d.m_LabelColor, orvenna::ALIGN_CENTER);
            }
        }
    }

    // Must run again whenever the window size or the margins change; run calls it in both cases.
    void clipRects() {
        const double L = m.m_Left, R = m.m_Right, T = m.m_Top, B = m.m_Bottom;
        auto px = [&](double x) { return static_cast<int32_t>((x + L) / (L + 1 + R) * w); };
        auto py = [&](double y) { return static_cast<int32_t>((y + B) / (T + 1 + B) * h); };
        for (auto& ch : m.m_Channels)
            ch.m_Trace.SetFieldRect(px(0), py(0), px(1), py(1));
    }

    void copy() {
        wxImage img = c.m_Surface->readPixels(w, h);
        // GTK hands bitmaps to other programs as PNG.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        if (wxTheClipboard->Open()) {
            // SetData hands the data object over to the clipboard, so it is not deleted here.
            wxTheClipboard->Clear();
            if (!wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(img))))
                COrvennaCtrl::ShowErrorBox(orvenna::kErrSetClipboard, false);
            wxTheClipboard->Close();
        } else {
            COrvennaCtrl::ShowErrorBox(orvenna::kErrOpenClipboard, false);
        }
    }

    void run() {
        if (!c.m_GlReady) {
            if (!c.m_Surface->makeCurrent()) {
                // Before the canvas has its X window there is nothing to make
                // a context for yet; after, a failure is the context's own.
                if (c.m_Surface->canvas()->GetXWindow() && !c.m_InitReported) {
                    c.m_InitReported = true;
                    COrvennaCtrl::ShowErrorBox(orvenna::kErrCreateContext, false);
                }
                return;
            }
            glViewport(0, 0, w, h);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            // With GL_ALWAYS each drawing covers what is already there, so the order of the passes
            // decides what lies on top.
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_ALWAYS);
            glEnableClientState(GL_VERTEX_ARRAY);
            c.m_GlReady = true;
        }
        // Repeated for each frame, because another control's context may have become current in
        // between.
        if (!c.m_Surface->makeCurrent()) return;
        glClearColor(m.m_Bgr[0], m.m_Bgr[1], m.m_Bgr[2], 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (w != c.m_LastWidth || h != c.m_LastHeight) {
            c.m_PixPerUnitX = w / (m.m_Left + m.m_Right + 1);
            c.m_PixPerUnitY = h / (m.m_Top + m.m_Bottom + 1);
            glViewport(0, 0, w, h);
            c.m_Font->release();
            // Relies on the scale set just above. At 200 rows per unit, 0.05 of the field's height
            // gives glyphs 10 pixels high; the width below is a sixtieth of the whole window.
            const int gh = c.WorldToPixelY(-0.05) - c.WorldToPixelY(0);
            const int gw = c.WorldToPixelX((m.m_Left + 1 + m.m_Right) / 60) - c.WorldToPixelX(0);
            c.m_Font->build(varnik::ui::mapFaceName(m.m_Face), gh, gw);
            m.m_FontMade = true;
            clipRects();
            c.m_LastWidth = w;
            c.m_LastHeight = h;
        }
        // Kept apart from the size check, because margins can change while the window size stays
        // the same.
        if (m.m_Relayout) {
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(-m.m_Left, 1 + m.m_Right, -m.m_Bottom, 1 + m.m_Top, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            clipRects();
            m.m_Relayout = false;
        }
        if (m.m_Flat == 0) bevel();
        grid();
        scale();
        for (auto& f : m.m_TextFields)
            if (f.visible) {
                double width = 0;
                drawText(f.x, f.y, f.text, f.colour, f.alignment, &width);
                // The right-click test applies to what the user sees.
                f.width = std::fabs(width);
                f.height = c.m_Font->height() / c.m_PixPerUnitY;
            }
        // The cast is unchecked, so drawingOrder must yield only records that hold channel
        // markers.
        for (int32_t r : m.m_Table.drawingOrder())
            channel(
                *static_cast<orvenna::CMarkerChan*>(m.m_Table.records[static_cast<std::size_t>(r)].marker));
        markers();
        // Comes after the last pass and before the swap, as the back buffer's contents are
        // undefined once swapped. The flag is cleared even if the clipboard refused, so a failed
        // copy is not retried.
        if (m.m_CopyPending) {
            copy();
            m.m_CopyPending = false;
        }
        c.m_Surface->swapBuffers();
    }
};

void COrvennaCtrl::GlFrame() {
    if (!m_Surface || !m_Surface->canvas()) return;
    // Read afresh for each frame; run compares it with the last size to notice a resize.
    const wxSize s = m_Surface->canvas()->GetClientSize();
    Frame{*this, m_Model, s.x, s.y}.run();
}
