// The readout bubble's rounded box.
#include "belvar_rounded.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glu.h>

#include "belvar_glhelpers.h"

#include <algorithm>
#include <numbers>

using namespace belvargl;

void BelvarRoundedBox::Fill(double l, double t, double r, double b, double radius) {
    quad(l + radius, t, r - radius, b);
    quad(l, t + radius, r, b - radius);
    if (!m_Quadric) m_Quadric = gluNewQuadric();
    gluQuadricDrawStyle(static_cast<GLUquadric*>(m_Quadric), GLU_LINE);
    const int slices = std::max(1, int(radius * 2 * std::numbers::pi / 3));
    // GLU sweeps clockwise from +y; the frame is flipped to y up, so the
    // quarters from 270, 180, 0 and 90 degrees face the top-left,
    // bottom-left, top-right and bottom-right corners.
    const struct {
        double cx, cy, start;
    } corners[] = {{l + radius, t + radius, 270},
                   {l + radius, b - radius, 180},
                   {r - radius, t + radius, 0},
                   {r - radius, b - radius, 90}};
    glLineWidth(1);
    for (const auto& c : corners) {
        glPushMatrix();
        glTranslated(c.cx, c.cy, 0);
        glScaled(1, -1, 1);
        gluPartialDisk(static_cast<GLUquadric*>(m_Quadric), 0, radius, slices, 1, c.start, 90);
        glPopMatrix();
    }
}

void BelvarRoundedBox::Release(bool contextCurrent) {
    if (contextCurrent && m_Quadric) gluDeleteQuadric(static_cast<GLUquadric*>(m_Quadric));
    m_Quadric = nullptr;
}
