// Belvar's bands over and round the grid: the rift bands, the indication
// frame round the control and the colour-line strips under the grid (laid
// out and drawn by BelvarColorLines over the view this file hands it).
#include "belvar.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include "belvar_glhelpers.h"

#include <algorithm>

using namespace belvargl;

// Converts both ends of the X rift to pixels and lets Clamp fit them to the grid's columns. When
// it returns false, left and right may already hold kNoPixelRow, so callers use them only on true.
bool CBelvarCtrl::RiftXBand(int32_t& left, int32_t& right) const {
    const Struct_belvar& s = m_Engine.m_Settings;
    if (!m_RiftX.Active()) return false;
    left = m_Engine.XToPixel(m_RiftX.start);
    right = m_Engine.XToPixel(m_RiftX.stop);
    if (left == kNoPixelRow || right == kNoPixelRow) return false;
    const int32_t a = left, b = right;
    return m_RiftX.Clamp(a, b, s.left_x, s.left_x + s.width_x, left, right);
}

bool CBelvarCtrl::RiftYBand(int32_t& upper, int32_t& lower) const {
    const Struct_belvar& s = m_Engine.m_Settings;
    if (!m_RiftY.Active()) return false;
    // Rows grow downwards, so the stop value goes first: when it is the larger value, it lies on
    // the upper row.
    const int32_t a = m_Engine.YToRow(m_RiftY.stop, 0), b = m_Engine.YToRow(m_RiftY.start, 0);
    if (a == kNoPixelRow || b == kNoPixelRow) return false;
    return m_RiftY.Clamp(a, b, s.top_y, s.top_y + s.height_y, upper, lower);
}

void CBelvarCtrl::DrawRifts() {
    const Struct_belvar& s = m_Engine.m_Settings;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4ub(64, 128, 255, 64);
    int32_t a = 0, b = 0;
    // An alpha of 64 covers about a quarter; where the two bands cross, the blend runs twice and
    // reaches about 44 percent.
    if (RiftXBand(a, b)) quad(a, s.top_y, b, s.top_y + s.height_y);
    if (RiftYBand(a, b)) quad(s.left_x, a, s.left_x + s.width_x, b);
}

void CBelvarCtrl::DrawBorderIndication() {
    const Struct_belvar& s = m_Engine.m_Settings;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1);
    // The clamp comes before the narrowing to a byte: 300 becomes 255 instead of wrapping to 44,
    // and 0 still draws with alpha 1.
    glColour(m_BorderColor, GLubyte(std::clamp(m_BorderAlpha, 1, 255)));
    const double L = s.left_x + 1, T = s.top_y + 1, R = s.left_x + s.width_x - 2,
                 B = s.top_y + s.height_y - 2;
    const double w = m_BorderWidth;
    // The side strips take the full height and the other two run only between them, so no
    // translucent corner is blended twice. With L 11, R 108 and w 3, the top strip goes from 14 to
    // 105.
    quad(L, T, L + w, B);
    quad(L + w, T, R - w, T + w);
    quad(R - w, T, R, B);
    quad(L + w, B - w, R - w, B);
}

void CBelvarCtrl::LayoutColorLines(const CRect& bounds) {
    const Struct_belvar& s = m_Engine.m_Settings;
    ColorLineView view;
    view.left = s.left_x;
    view.width = s.width_x;
    view.top = s.top_y;
    view.height = s.height_y;
    view.bottom = s.bottom_y;
    view.pixelOfIndex = [this, &s](int32_t index, float& px) {
        if (index < 0 || index >= s.size) return false;
        px = float(m_Engine.XToPixel(s.x_first + index * m_Engine.m_StepX));
        return true;
    };
    if (s.alt_coords == 2) {
        const int32_t size = std::min(s.size, m_Engine.m_XCoords.Size());
        // Rising times give the first point after t by search.
        const bool rising = m_Engine.XNonDecreasing();
        // Gives the pixel of the first point strictly later than t, or 0 when there is none or it
        // lies outside. For times 1, 2, 2, 5 and t = 2, both branches stop at index 3.
        view.pixelAfterTime = [this, size, rising](double t) -> float {
            int32_t i = 0;
            if (rising) {
                const double* X = m_Engine.m_XCoords.Data();
                i = int32_t(std::upper_bound(X, X + size, t) - X);
            } else {
                while (i < size && !(m_Engine.m_XCoords[i] > t))
                    ++i;
            }
            if (i >= size) return 0;
            return float(m_Engine.m_PointPx[i] == graphengine::kOutside ? 0 : m_Engine.m_PointPx[i]);
        };
    }
    m_ColorLines.Layout(bounds, view);
}

void CBelvarCtrl::DrawColorLines(const CRect& bounds) {
    // The layout is redone before each draw, so the strips follow the current grid borders.
    LayoutColorLines(bounds);
    m_ColorLines.Draw(m_GlyphListBase, m_GlyphFont && m_GlyphFont->made() ? m_GlyphFont->height() : 0);
}
