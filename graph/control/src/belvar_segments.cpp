// Belvar's curves to OpenGL: the segment queue and the other primitives.
#include "belvar_segments.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include "belvar_glhelpers.h"

#include <algorithm>
#include <cmath>

using namespace belvargl;

namespace {
// 0.5 (the centre) plus a fraction no 1/256-step of the rasteriser's fixed
// point meets along short segments: 181/256.
constexpr float kVertexOffset = 181.0f / 256.0f;
} // namespace

std::vector<float> StippledSegments(const float* xy, uint32_t count, int32_t factor, uint16_t pattern) {
    // OpenGL's stipple: a counter from 0 at the strip's start steps once per
    // pixel along each segment's longer side; a pixel is drawn when bit
    // (counter / factor) mod 16 of the pattern is set.
    std::vector<float> out;
    if (!xy || count < 2) return out;
    factor = std::clamp(factor, 1, 256);
    int64_t counter = 0;
    const auto on = [&](int64_t c) { return (pattern >> ((c / factor) % 16)) & 1; };
    for (uint32_t k = 0; k + 1 < count; ++k) {
        const double x0 = xy[2 * k], y0 = xy[2 * k + 1], x1 = xy[2 * k + 2], y1 = xy[2 * k + 3];
        const int64_t n = int64_t(std::llround(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))));
        if (n <= 0) continue;
        int64_t j = 0;
        while (j < n) {
            if (!on(counter + j)) {
                ++j;
                continue;
            }
            const int64_t start = j;
            while (j < n && on(counter + j))
                ++j;
            const double a = double(start) / n, e = double(j) / n;
            out.insert(out.end(), {float(x0 + (x1 - x0) * a), float(y0 + (y1 - y0) * a),
                                   float(x0 + (x1 - x0) * e), float(y0 + (y1 - y0) * e)});
        }
        counter += n;
    }
    return out;
}

void BelvarSegments::Send(const CurveBatch& b) {
    if (b.prims.empty()) return;
    for (const CurvePrimitive& p : b.prims) {
        const float* xy = b.xy.data() + 2 * std::size_t(p.first);
        if (b.stipple && p.mode == kPrimLineStrip) {
            // The dash pattern is cut here rather than by the rasteriser,
            // whose stipple counts along the framebuffer's rows and so
            // differs between the window and a picture.
            const std::vector<float> dashes =
                StippledSegments(xy, p.count, b.stippleFactor, b.stipplePattern);
            Queue(dashes.data(), uint32_t(dashes.size() / 2), p.colour, p.width);
            continue;
        }
        if (p.mode == kPrimLines) {
            Queue(xy, p.count, p.colour, p.width);
            continue;
        }
        Flush();
        DrawVertices(p.mode, xy, p.count, p.colour, p.width);
    }
}

void BelvarSegments::Queue(const float* xy, uint32_t count, uint32_t colour, float width) {
    if (count < 2) return;
    // Segments of one width go to OpenGL together, each vertex with its
    // curve's colour: the same pixels in the same order as one list per
    // curve, at the cost of one draw for all of them.
    Pending& q = m_Pending;
    if (!q.xy.empty() && q.width != width) Flush();
    q.width = width;
    q.xy.insert(q.xy.end(), xy, xy + 2 * std::size_t(count & ~1u));
    const GLubyte c[4] = {GLubyte(colour & 0xFF), GLubyte((colour >> 8) & 0xFF),
                          GLubyte((colour >> 16) & 0xFF), 255};
    for (uint32_t k = 0; k < (count & ~1u); ++k)
        q.rgba.insert(q.rgba.end(), c, c + 4);
}

void BelvarSegments::Flush() {
    Pending& q = m_Pending;
    if (q.xy.empty()) return;
    glPushMatrix();
    // Vertices are pixels; they are drawn a little off their pixel's centre
    // (inside its diamond), never on a centre or an edge: there the line
    // rules of the rasteriser break ties, and they break them one way in
    // the window and the other way in a framebuffer whose rows run the
    // other way, so a 1-pixel segment was kept in one and dropped in the
    // other. Off the ties both draw the same pixels, every column included.
    glTranslatef(kVertexOffset, kVertexOffset, 0);
    glLineWidth(q.width);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, q.xy.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, q.rgba.data());
    glDrawArrays(GL_LINES, 0, GLsizei(q.xy.size() / 2));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
    glLineWidth(1);
    if (glGetError() == GL_INVALID_OPERATION) glFlush();
    // The colour array leaves the current colour undefined.
    glColour(q.rgba.size() >= 4
                 ? uint32_t(q.rgba[q.rgba.size() - 4]) | uint32_t(q.rgba[q.rgba.size() - 3]) << 8 |
                       uint32_t(q.rgba[q.rgba.size() - 2]) << 16
                 : 0);
    q.xy.clear();
    q.rgba.clear();
}

void BelvarSegments::DrawVertices(uint32_t mode, const float* xy, uint32_t count, uint32_t colour,
                                  float width) {
    glPushMatrix();
    glTranslatef(kVertexOffset, kVertexOffset, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glColour(colour);
    glLineWidth(width);
    glPointSize(width);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glDrawArrays(mode, 0, GLsizei(count));
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
    glLineWidth(1);
    glPointSize(1);
    if (glGetError() == GL_INVALID_OPERATION) glFlush();
}
