// The Y scale: the mapping of values to rows and back, the Y window's
// limits and the autoscale of both axes.
#include "graphengine/GraphEngine.h"

#include "graphsettings/TextFunctions.h"

#include <algorithm>
#include <cmath>

namespace graphengine {

namespace {
constexpr double kMaxFloat = 3.4028234663852886e38;
// In log mode the window is held in decades, not values: LimitYWindow keeps it at most this wide
// and between -40 and 40.
constexpr double kLogDecades = 80;
constexpr double kLogHalf = 40;

bool finite(double v) {
    return std::isfinite(v);
}
} // namespace

// ---- Y

float GraphEngine::CurveValue(int curve, int32_t point) const {
    const int32_t size = m_Settings.size;
    // Curves lie one after another, size values apiece: with size 1000, point 5 of curve 2 is
    // element 2005. Sixty-four bits keep the product from overflowing before the range check.
    const int64_t at = int64_t(curve) * size + point;
    if (curve < 0 || point < 0 || point >= size || at >= m_Samples.Size()) return kNoSample;
    const float v = m_Samples[static_cast<int32_t>(at)];
    if (!std::isfinite(v) || v <= -FLT_MAX) return kNoSample;
    if (m_TypeYAxis == 1) {
        if (v <= 0) return kNoSample;
        // Log mode returns the decade, 3 for a sample of 1000, so callers must not take the
        // logarithm again.
        return static_cast<float>(std::log10(v));
    }
    return v;
}

int32_t GraphEngine::YToRow(double v, int curve) const {
    // Loading with hidden zeros stores a zero as the smallest normal float
    // of its sign, so that it stays apart from a cleared sample: such a
    // value is a zero here.
    if (!finite(v) || (m_HideZeros && std::fabs(v) <= double(FLT_MIN)) || !(v > -FLT_MAX && v < FLT_MAX))
        return kNotDrawn;
    // Axis 0 is the base scale, which also serves curve numbers out of range. Curves on other axes
    // are brought to it by their axis's factor and shift.
    const int k = curve >= 0 && curve < kBelvarMaxGraphs ? m_Settings.graph_axis[curve] : 0;
    const bool log = m_TypeYAxis == 1;
    if (log && v <= 0) return kNotDrawn;
    double value = log ? std::log10(v) : v;
    if (k > 0 && k < kBelvarAxisCount)
        value = value * m_Settings.axis[k].Multiplicative + m_Settings.axis[k].Additive;
    return RoundToInt(value * m_ScaleY + m_OffsetY);
}

int32_t GraphEngine::YToRowFloat(float v, int curve) const {
    if (!(std::fabs(v) <= 1.7014117e38f)) return kNotDrawn;
    const int k = curve >= 0 && curve < kBelvarMaxGraphs ? m_Settings.graph_axis[curve] : 0;
    float value = v;
    if (m_TypeYAxis == 1) {
        // YToRow skips values of zero or less in log mode; here they land near -37.9 decades and
        // still get a row.
        value = std::log10(v <= 0 ? 1.1754944e-38f : v);
        if (k > 0 && k < kBelvarAxisCount) value *= m_Settings.axis[k].Multiplicative;
    } else if (k > 0 && k < kBelvarAxisCount) {
        value = value * m_Settings.axis[k].Multiplicative + m_Settings.axis[k].Additive;
    }
    return static_cast<int32_t>(value * m_ScaleY + m_OffsetY + 0.5);
}

double GraphEngine::RowToY(double row) const {
    const Struct_belvar& s = m_Settings;
    // Rows grow downward, so top_y gives the upper end: with top_y 0, height_y 100 and a window
    // from 0 to 10, row 0 gives 10 and row 50 gives 5.
    return s.math_width_y + s.math_min_y - (s.math_width_y / s.height_y) * (row - s.top_y);
}

bool GraphEngine::IsYWindowValid() const {
    return finite(m_Settings.math_min_y) && finite(m_Settings.math_width_y) && m_Settings.math_width_y > 0;
}

bool GraphEngine::UpdateScaleY() {
    if (!IsYWindowValid()) return false;
    const Struct_belvar& s = m_Settings;
    // Negative, because larger values belong on higher rows of the picture, which have smaller
    // numbers. With top_y 5, height_y 101 and a window from 0 to 10, the scale is -10 and the
    // offset 105: 0 lands on row 105, 10 on row 5.
    m_ScaleY = (1.0 - s.height_y) / s.math_width_y;
    m_OffsetY = double(s.top_y) + s.height_y - 1 - m_ScaleY * s.math_min_y;
    return true;
}

void GraphEngine::ScaleToMathY() {
    const MathYWindow w = ::ScaleToMathY(m_TypeYAxis, m_Settings.math_min_y, m_Settings.math_width_y);
    m_Mathly = w.Mathly;
    m_Mathdy = w.Mathdy;
}

void GraphEngine::MathYToScale() {
    const ScaleYWindow w = ::MathYToScale(m_TypeYAxis, m_Mathly, m_Mathdy);
    m_Settings.math_min_y = w.math_min_y;
    m_Settings.math_width_y = w.math_width_y;
}

void GraphEngine::LimitYWindow() {
    double& lo = m_Settings.math_min_y;
    double& h = m_Settings.math_width_y;
    if (m_TypeYAxis == 1) {
        // The width is cut first because the shifts below depend on it. A window from -50 with
        // width 100 becomes 80 wide and starts at -40; one from 30 with width 20 moves down to
        // start at 20.
        h = std::min(h, kLogDecades);
        if (lo + h > kLogHalf) lo = kLogHalf - h;
        lo = std::max(lo, -kLogHalf);
    } else {
        h = std::min(h, kMaxFloat);
        lo = std::max(lo, -kMaxFloat);
        if (lo + h > kMaxFloat) lo = kMaxFloat - h;
    }
    ScaleToMathY();
}

void GraphEngine::ApplyYLimits() {
    Struct_belvar& s = m_Settings;
    MarkValidCurvesNew();
    m_YAtMinHeight = false;
    double h = s.math_width_y;
    bool forced = false;
    if (h <= s.upor_delta) {
        h = s.upor_delta;
        m_YAtMinHeight = true;
        forced = true;
    }
    // A window that fits is shifted, not cut: with limits 0 and 100, a start of 90 and width 20
    // give 80 to 100. One wider than the span shrinks to it, as does a forced minimum height
    // larger than the span.
    const double span = s.upor_up - s.upor_down;
    const double H = std::min(span, h);
    const double M = std::max(s.upor_down, s.math_min_y);
    if (forced || span < h) h = H;
    if (s.upor_down > s.math_min_y || M + H > s.upor_up) s.math_min_y = M + H > s.upor_up ? s.upor_up - H : M;
    s.math_width_y = h;
    ScaleToMathY();
}

void GraphEngine::widenRange(double& lo, double& hi) const {
    // A tenth goes on both sides, so 0 to 10 becomes -1 to 11. A single value would leave no
    // height, so 50 gives 45 to 55 and 0 gives -1 to 1.
    double d = 0;
    if (lo < hi)
        d = (hi - lo) / 10;
    else
        d = lo == 0 ? 1 : std::fabs(lo) / 10;
    lo -= d;
    hi += d;
}

void GraphEngine::AutoScaleY() {
    ApplyPendingView();
    Struct_belvar& s = m_Settings;
    bool axes = false;
    for (int k = 0; k < kBelvarAxisCount; ++k)
        if (s.axis[k].Side != 0 && s.axis[k].UseAxis) axes = true;
    if (axes) {
        autoScaleAxes();
        return;
    }
    const int32_t number = std::min(s.number, static_cast<int32_t>(kBelvarMaxGraphs));
    const int32_t n = std::min(s.size, m_PointPx.Size());
    const int32_t left = std::max(s.indexViewX_left, 0), right = std::min(s.indexViewX_rigth, n - 1);
    double lo = FLT_MAX, hi = -FLT_MAX;
    bool any = false;
    for (int c = 0; c < number; ++c) {
        if (!s.valid[c]) continue;
        for (int32_t i = left; i <= right; ++i) {
            const float v = CurveValue(c, i);
            if (v == kNoSample) continue;
            lo = std::min(lo, double(v));
            hi = std::max(hi, double(v));
            any = true;
        }
    }
    if (!any) return;
    widenRange(lo, hi);
    s.math_min_y = lo;
    s.math_width_y = hi - lo;
    if (s.make_upor) ApplyYLimits();
    // Equal limits make ApplyYLimits leave a width of 0; with both at 5, the window starts at 5
    // and gets width 5 here.
    if (s.math_width_y <= 0) s.math_width_y = std::fabs(s.math_min_y);
    ScaleToMathY();
    MarkValidCurvesNew();
}

namespace {
void equalizeRange(float& lo, float& hi) {
    // An end still at its start value is taken from the other one. A flat range is then opened by
    // a twelfth: 24 becomes 22 to 26.
    if (lo == FLT_MAX) lo = hi;
    if (hi == -FLT_MAX) hi = lo;
    if (lo == hi) {
        const float a = std::fabs(lo);
        const float d = a <= 1.1754944e-38f ? 0.8333333f : a / 12;
        lo -= d;
        hi += d;
    }
}
} // namespace

void GraphEngine::autoScaleAxes() {
    Struct_belvar& s = m_Settings;
    bool used[kBelvarAxisCount] = {}, filled[kBelvarAxisCount] = {};
    for (auto& r : m_AxisRanges)
        r = AxisRange{};
    const int32_t number = std::min(s.number, static_cast<int32_t>(kBelvarMaxGraphs));
    const int32_t n = std::min(s.size, m_PointPx.Size());
    const int32_t left = std::max(s.indexViewX_left, 0), right = std::min(s.indexViewX_rigth, n - 1);
    for (int c = 0; c < number; ++c) {
        const int k = s.graph_axis[c];
        if (!s.valid[c] || k < 0 || k >= kBelvarAxisCount) continue;
        used[k] = true;
        for (int32_t i = left; i <= right; ++i) {
            const float v = CurveValue(c, i);
            if (v == kNoSample) continue;
            m_AxisRanges[k].min = std::min(m_AxisRanges[k].min, v);
            m_AxisRanges[k].max = std::max(m_AxisRanges[k].max, v);
            filled[k] = true;
        }
    }
    double min0 = 0, max0 = 0;
    if (used[0] && filled[0]) {
        equalizeRange(m_AxisRanges[0].min, m_AxisRanges[0].max);
        min0 = m_AxisRanges[0].min;
        max0 = m_AxisRanges[0].max;
    } else {
        // Without samples on axis 0 the present window stands in for its range: a start of 0 and
        // width 11 give d = 10 and the range 1 to 11.
        const double d = s.math_width_y / 1.1;
        min0 = s.math_min_y + d / 10;
        max0 = min0 + d;
    }
    double lo = min0, hi = max0;
    const bool log = m_TypeYAxis == 1;
    const double m0 = (min0 + max0) / 2;
    for (int k = 1; k < kBelvarAxisCount; ++k) {
        if (!used[k] || !filled[k]) continue;
        AxisRange& r = m_AxisRanges[k];
        equalizeRange(r.min, r.max);
        if (!log) {
            double h1 = 0, h2 = 0;
            bool has1 = false, has2 = false;
            // Only ends of like sign are compared, since a ratio of opposite signs would turn the
            // curve upside down. For -5 to 20 against -10 to 100 the ratios are 5 and 2; the
            // smaller factor is kept so that the other end is not stretched too far.
            if (max0 > 0 && r.max > 0) {
                h1 = NiceValueBelow(max0 / r.max);
                has1 = true;
            }
            if (min0 < 0 && r.min < 0) {
                h2 = NiceValueBelow(min0 / r.min);
                has2 = true;
            }
            const double h = has1 && has2 ? std::min(h1, h2) : has1 ? h1 : has2 ? h2 : 1;
            s.axis[k].Multiplicative = static_cast<float>(h);
            s.axis[k].Additive = 0;
            r.offset = 0;
            r.inverseFactor = h != 0 ? 1 / h : 1;
            lo = std::min(lo, h * r.min);
            hi = std::max(hi, h * r.max);
        } else {
            // A log axis moves by whole decades, so its powers of ten stay on those of axis 0.
            // With m0 = 3 and a centre of -1.4, f is 4.4 and the shift 4; an exact half goes down.
            const double f = m0 - (double(r.min) + r.max) / 2;
            const double fl = std::floor(f), fc = std::ceil(f);
            const double nn = (fc - f) < (f - fl) ? fc : fl;
            s.axis[k].Multiplicative = 1;
            s.axis[k].Additive = static_cast<float>(nn);
            r.offset = -nn;
            r.inverseFactor = 1;
            r.offsetFactor = std::pow(10.0, -nn);
            lo = std::min(lo, r.min + nn);
            hi = std::max(hi, r.max + nn);
        }
    }
    widenRange(lo, hi);
    s.math_min_y = lo;
    s.math_width_y = hi - lo;
    if (s.make_upor) ApplyYLimits();
    ScaleToMathY();
    MarkValidCurvesNew();
}

void GraphEngine::AutoScaleX(bool all) {
    MarkValidCurvesNew();
    // In mode 0 this rewrites m_Xfirst and m_Xend from the stored X values, so it must come before
    // SetViewX uses them.
    UpdateStepX();
    if (all)
        SetViewX(m_Xfirst, m_Xend);
    else
        NormalizeView();
}

} // namespace graphengine
