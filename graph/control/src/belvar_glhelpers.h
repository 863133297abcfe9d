// The few OpenGL drawing steps every pass of the control uses, in the
// frame's context and its window pixels (y down): a colour from a COLORREF
// (red in the low byte), a filled rectangle, a line and a filled disk.
#pragma once

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace belvargl {

// The colour of a COLORREF, opaque unless an alpha is given.
inline void glColour(uint32_t c, uint8_t alpha = 255) {
    glColor4ub(GLubyte(c & 0xFF), GLubyte((c >> 8) & 0xFF), GLubyte((c >> 16) & 0xFF), alpha);
}

// The rectangle l..r x t..b filled.
inline void quad(double l, double t, double r, double b) {
    glBegin(GL_QUADS);
    glVertex2d(l, t);
    glVertex2d(r, t);
    glVertex2d(r, b);
    glVertex2d(l, b);
    glEnd();
}

inline void segment(double x0, double y0, double x1, double y1) {
    glBegin(GL_LINES);
    glVertex2d(x0, y0);
    glVertex2d(x1, y1);
    glEnd();
}

// A disk of radius r round (x, y), as a fan of 32 steps.
inline void disk(double x, double y, double r) {
    glBegin(GL_TRIANGLE_FAN);
    glVertex2d(x, y);
    for (int k = 0; k <= 32; ++k) {
        const double a = k * 2 * std::numbers::pi / 32;
        glVertex2d(x + r * std::cos(a), y + r * std::sin(a));
    }
    glEnd();
}

} // namespace belvargl
