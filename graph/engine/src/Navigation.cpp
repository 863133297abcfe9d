// Moving and scaling the visible window: scrolls by points and by decades,
// drags, X zoom about a point, and the wheel on the X and Y zones.
#include "graphengine/GraphEngine.h"

#include "graphsettings/TextFunctions.h"

#include <algorithm>
#include <cmath>

namespace graphengine {

namespace {
// Fractions of the visible span moved by one scroll step. On a logarithmic X axis the span is
// counted in decades, otherwise in points.
constexpr double kScrollFine = 0.02, kScrollCoarse = 0.25;
// ZoomX scales the window by 1 plus or minus one of these. DragZoomY also uses kZoomFine, where it
// has to stay equal to 1 - kYZoom for the row under the mouse to keep its value.
constexpr double kZoomFine = 0.02, kZoomCoarse = 0.35;
// kYStep is half of 1 - kYZoom, so the wheel's Y zoom takes or adds the same amount at both ends
// and the middle of the window stays put.
constexpr double kYStep = 0.01, kYZoom = 0.98;

bool inZones(int zone, std::initializer_list<int> zones) {
    return std::find(zones.begin(), zones.end(), zone) != zones.end();
}
} // namespace

// Returns whether the window changed, which the scrolls and zooms pass on to their callers. The
// indices are stored unchecked, so callers must limit them first.
bool GraphEngine::setView(int32_t left, int32_t right) {
    if (left == m_LeftIndex && right == m_RightIndex) return false;
    m_LeftIndex = left;
    m_RightIndex = right;
    return true;
}

bool GraphEngine::ScrollLeft(int32_t n) {
    if (m_LeftIndex <= 0 || n <= 0) return false;
    // One limited move shifts both ends, so the number of visible points is kept: a window of 3 to
    // 10 asked to go 5 left becomes 0 to 7.
    const int32_t move = std::min(n, m_LeftIndex);
    return setView(m_LeftIndex - move, m_RightIndex - move);
}

bool GraphEngine::ScrollRight(int32_t n) {
    if (m_RightIndex >= m_Size - 1 || n <= 0) return false;
    const int32_t move = std::min(n, m_Size - 1 - m_RightIndex);
    return setView(m_LeftIndex + move, m_RightIndex + move);
}

bool GraphEngine::ScrollLeftDecades(double d) {
    const int32_t first = firstPositiveFrom(0);
    if (first < 0 || first >= m_LeftIndex || m_XCoords.Size() != m_Size) return false;
    const double lf = std::log10(m_XCoords[first]);
    const double ll = std::log10(m_XCoords[m_LeftIndex]);
    const double lr = std::log10(m_XCoords[m_RightIndex]);
    double v = 0;
    int32_t li = 0, ri = 0;
    // If the full step would pass the first positive X, the window stops there and keeps its width
    // in decades. With a first X of 1, a window of 10 to 1000 and d = 2, the targets are 1 and
    // 100.
    const bool pinned = lf > ll - d;
    const double tl = pinned ? lf : ll - d, tr = pinned ? lr - ll + lf : lr - d;
    if (NearestIndexLinear(std::pow(10.0, tl), v, li) == kNearestFailed ||
        NearestIndexLinear(std::pow(10.0, tr), v, ri) == kNearestFailed)
        return false;
    // A step smaller than the point spacing finds the old left point again, so the edge is pushed
    // on by one; the next line keeps at least two points in view.
    if (li == m_LeftIndex) li = std::max(li - 1, 0);
    ri = std::max(ri, li + 1);
    return setView(li, std::min(ri, m_Size - 1));
}

bool GraphEngine::ScrollRightDecades(double d) {
    if (m_RightIndex >= m_Size - 1 || m_XCoords.Size() != m_Size) return false;
    // The left edge may lie on an X without a logarithm, so the first positive point from there on
    // stands for it.
    const int32_t first = firstPositiveFrom(m_LeftIndex);
    if (first < 0 || m_XCoords[m_Size - 1] <= 0) return false;
    const double la = std::log10(m_XCoords[first]);
    const double lr = std::log10(m_XCoords[m_RightIndex]);
    const double le = std::log10(m_XCoords[m_Size - 1]);
    // Without room for the whole step the right edge goes to the last point and the left follows
    // at the same distance in decades: logs 0 and 2 with an end at 2.5 and d = 1 give 0.5 and 2.5.
    const bool free = le >= lr + d;
    const double tl = free ? la + d : le - (lr - la), tr = free ? lr + d : le;
    double v = 0;
    int32_t li = 0, ri = 0;
    if (NearestIndexLinear(std::pow(10.0, tl), v, li) == kNearestFailed ||
        NearestIndexLinear(std::pow(10.0, tr), v, ri) == kNearestFailed)
        return false;
    // Each edge whose nearest point is the old one moves on by one, so 4 to 9 becomes 5 to 10 on a
    // tiny step. The left edge is then held below the right.
    const bool rightMoved = ri != m_RightIndex;
    if (!rightMoved) ri = std::min(ri + 1, m_Size - 1);
    if (li == m_LeftIndex) li = std::min(li + 1, rightMoved ? ri - 1 : ri);
    li = std::min(li, ri - 1);
    return setView(std::max(li, 0), ri);
}

bool GraphEngine::ScrollStep(bool towardsStart, bool coarse) {
    if (m_AltCoords == 0 && m_TypeXAxis == 1) {
        const int32_t x0 = firstPositiveFrom(m_LeftIndex);
        if (x0 < 0 || m_XCoords.Size() != m_Size) return false;
        // The step is a share of the visible decades: from 1 to 10000 a coarse step is 4 x 0.25 =
        // 1 decade.
        const double d =
            std::log10(m_XCoords[m_RightIndex] / m_XCoords[x0]) * (coarse ? kScrollCoarse : kScrollFine);
        return towardsStart ? ScrollLeftDecades(d) : ScrollRightDecades(d);
    }
    int32_t n = 1;
    // Of 100 visible points a fine step moves 2 and a coarse one 25; the lower limit of 1 keeps
    // short windows moving.
    if (m_TypeXAxis != 2)
        n = std::max(RoundToInt((m_RightIndex - m_LeftIndex + 1) * (coarse ? kScrollCoarse : kScrollFine)),
                     1);
    return towardsStart ? ScrollLeft(n) : ScrollRight(n);
}

bool GraphEngine::DragX(int32_t dx) {
    if (m_XCoords.Size() != m_Size || m_Size < 2) return false;
    const int32_t c = (m_LeftIndex + m_RightIndex) / 2;
    if (m_AltCoords == 1) return dx <= 0 ? ScrollRight(1) : ScrollLeft(1);
    if (m_AltCoords == 0 && m_TypeXAxis != 0 && m_TypeXAxis != 1) return false;
    // The middle point is the reference: its pixel is moved by dx and turned back into an X, and
    // the distance between the two X values sets the scroll. A point outside the last layout's
    // range has no stored pixel, so it is computed.
    const int32_t pc =
        m_PointPx.Size() > c && m_PointPx[c] != kOutside ? m_PointPx[c] : XToPixel(m_XCoords[c]);
    const double v = PixelToX(double(pc) + dx);
    if (m_AltCoords == 0 && m_TypeXAxis == 1) {
        // Written as negations so that a NaN is refused along with zero and negative values,
        // before the logarithms.
        if (!(v > 0) || !(m_XCoords[c] > 0)) return false;
        return dx <= 0 ? ScrollRightDecades(std::log10(m_XCoords[c] / v))
                       : ScrollLeftDecades(std::log10(v / m_XCoords[c]));
    }
    const int32_t k = NearestIndex(v);
    if (k < 0) return false;
    const int32_t n = std::max(std::abs(k - c), 1);
    return dx <= 0 ? ScrollRight(n) : ScrollLeft(n);
}

int GraphEngine::zoomLinear(bool out, double q, int32_t centre, int32_t& li, int32_t& ri) {
    const double half = m_HasStepGraphs ? m_HalfStepX : 0;
    const double xc = m_XCoords[centre];
    const double xl = m_XCoords[m_LeftIndex] - half, xr = m_XCoords[m_RightIndex] + half;
    // Both distances from the centre are scaled by q, so the centre keeps its relative place:
    // centre 50 in 0 to 100 with q = 0.65 gives 17.5 to 82.5. The half step added to the edges for
    // step graphs is taken off again before the point lookup.
    const double nl = xc - q * (xc - xl) + half, nr = xc + q * (xr - xc) - half;
    double v = 0;
    (void)out;
    if (NearestIndexLinear(nl, v, li) == kNearestFailed || NearestIndexLinear(nr, v, ri) == kNearestFailed)
        return 0;
    return 1;
}

int GraphEngine::zoomLog(bool out, double q, int32_t centre, int32_t& li, int32_t& ri) {
    const double half = m_HasStepGraphs ? m_HalfStepX : 0;
    const double xc = m_XCoords[centre];
    double xl = m_XCoords[m_LeftIndex] - half, xr = m_XCoords[m_RightIndex] + half;
    // The half step can push the left edge to zero or below; the point's own X is then used.
    if (!(xl > 0)) xl = m_XCoords[m_LeftIndex];
    if (!(xc > 0) || !(xl > 0) || !(xr > 0)) return 0;
    const double lc = std::log10(xc), ll = std::log10(xl), lr = std::log10(xr);
    const double nl = std::pow(10.0, lc - q * (lc - ll)) + half;
    // The new left logarithm plus q times the old width: centre 100 in 1 to 10000 with q = 0.65
    // gives logs 0.7 and 3.3.
    const double nr = std::pow(10.0, lc - q * (lc - ll) + q * (lr - ll)) - half;
    double v = 0;
    (void)out;
    if (NearestIndexLinear(nl, v, li) == kNearestFailed || NearestIndexLinear(nr, v, ri) == kNearestFailed)
        return 0;
    return 1;
}

int GraphEngine::ZoomX(bool out, bool coarse, int32_t centre) {
    // Zooming in needs at least four visible points, so that taking one from each end still leaves
    // two.
    if (!out && m_RightIndex - m_LeftIndex < 3) return 0;
    if (out && m_LeftIndex == 0 && m_RightIndex == m_Size - 1) return 0;
    if (m_XCoords.Size() != m_Size || m_Size < 2) return 0;
    centre = std::clamp(centre, 0, m_Size - 1);
    const double k = coarse ? kZoomCoarse : kZoomFine;
    const double q = out ? 1 + k : 1 - k;
    if (m_AltCoords == 1) {
        if (out) return setView(std::max(m_LeftIndex - 1, 0), std::min(m_RightIndex + 1, m_Size - 1)) ? 1 : 0;
        return setView(m_LeftIndex + 1, m_RightIndex - 1) ? 1 : 0;
    }
    const bool log = m_AltCoords == 0 && (m_TypeXAxis == 1 || m_TypeXAxis == 2);
    int32_t li = 0, ri = 0;
    if (!(log ? zoomLog(out, q, centre, li, ri) : zoomLinear(out, q, centre, li, ri))) return 0;
    if (out) {
        // The nearest point may be the old edge, so each unmoved edge goes out by one before the
        // limits apply. On a logarithmic axis the left limit is the first positive X.
        if (li == m_LeftIndex) --li;
        const int32_t lowest = log ? std::max(firstPositiveFrom(0), 0) : 0;
        li = std::max(li, lowest);
        if (ri == m_RightIndex) ++ri;
        ri = std::min(ri, m_Size - 1);
    } else {
        if (ri == m_RightIndex) --ri;
        if (li == m_LeftIndex) ++li;
        // The edges may have met or crossed; two points stay in view.
        if (ri <= li) ri = li + 1;
    }
    return setView(li, ri) ? 1 : 0;
}

int GraphEngine::WheelX(const MouseEvent& ev) {
    if (ev.zone == 0) return ZoomX(ev.delta < 0, false, ev.pointIndex);
    return WheelXScaleZones(ev);
}

int GraphEngine::WheelXScaleZones(const MouseEvent& ev) {
    if (ev.zone == 6 || ev.zone == 7) return ZoomX(ev.delta < 0, false, m_Px);
    if (ev.zone == 5 || ev.zone == 8) return ScrollStep(ev.delta < 0, false) ? 1 : 0;
    return 0;
}

int GraphEngine::WheelY(const MouseEvent& ev) {
    Struct_belvar& s = m_Settings;
    double& lo = s.math_min_y;
    double& h = s.math_width_y;
    if (inZones(ev.zone, {1, 4, 10, 13, 14, 17, 18, 21})) {
        lo += ev.delta <= 0 ? -kYStep * h : kYStep * h;
    } else if (inZones(ev.zone, {2, 3, 11, 12, 15, 16, 19, 20})) {
        if (ev.delta <= 0) {
            h /= kYZoom;
            // Uses the height already enlarged: 98 grows to 100 and the bottom drops by 1, leaving
            // 1 for the top. Zooming in uses the old height for the same reason.
            lo -= kYStep * h;
        } else if (!(s.make_upor && m_YAtMinHeight)) {
            const double old = h;
            h *= kYZoom;
            lo += kYStep * old;
        }
    } else {
        ScaleToMathY();
        return 0;
    }
    if (s.make_upor)
        ApplyYLimits();
    else
        LimitYWindow();
    ScaleToMathY();
    return 1;
}

void GraphEngine::DragZoomY(int delta, const MouseEvent& ev) {
    Struct_belvar& s = m_Settings;
    MarkValidCurvesNew();
    const double rows = double(s.height_y - s.top_y - ev.y);
    if (delta <= 0) {
        const double h2 = s.math_width_y / kYZoom;
        s.math_width_y = h2;
        // The value at the mouse's row stays in place: with 200 rows, the mouse 50 up and a height
        // of 98 growing to 100, the bottom drops by 0.5, and 24.5 above the old bottom equals 25
        // above the new one.
        s.math_min_y -= rows * (h2 / s.height_y) * kZoomFine;
    } else if (!(s.make_upor && m_YAtMinHeight)) {
        const double h = s.math_width_y;
        s.math_width_y = kYZoom * h;
        s.math_min_y += rows * (h / s.height_y) * kZoomFine;
    }
    if (s.make_upor)
        ApplyYLimits();
    else
        LimitYWindow();
    ScaleToMathY();
}

} // namespace graphengine
