/*
 * Turns graph settings and engine coordinates into positions and texts for the axes: tick rows up
 * the Y axis, vertical grid lines and X ticks, label strings, margins and label slots.
 * LayoutValueAxes writes left_x, right_x and width_x into the settings, and ComputeXGrid reads
 * left_x and width_x, so the margins have to be settled before the grid. On a log Y axis the
 * window and the tick values are base-ten exponents, and AxisLabelValue raises them back to real
 * values. Unusable input mostly gives an empty layout or list rather than an error.
 */
#include "belvar_axes.h"

#include "graphsettings/TextFunctions.h"
#include "report/Report.h"
#include "varnik/os/text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

// The format must take exactly one double. snprintf cuts text beyond 63 characters instead of
// overrunning the buffer.
std::u16string printed(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return varnik::os::utf8ToUtf16(buffer);
}

// An index outside the array, or an array without data, gives a value-initialised T (zero for
// numbers), so callers need no bounds check of their own.
template <class T> T valueAt(const SmartArray<T>& a, int32_t i) {
    return i >= 0 && i < a.Size() && a.HasData() ? a[i] : T{};
}

int32_t valueAt(const graphengine::PointPixels& a, int32_t i) {
    return a.SafeAt(i);
}

bool isFiniteNumber(double v) {
    return std::isfinite(v);
}

} // namespace

int32_t YTickRow(const Struct_belvar& s, double v) {
    // The minimum lands on the bottom row and the maximum one row below top_y; k is negative
    // because rows grow downwards. With top 0, height 102, minimum 0 and width 10, k is -10, so 0
    // maps to row 101 and 10 to row 1. The width must not be zero.
    const double k = (2.0 - s.height_y) / s.math_width_y;
    return RoundToInt(v * k + (s.top_y + s.height_y - 1) - s.math_min_y * k);
}

namespace {

void linearTicks(const Struct_belvar& s, int32_t limit, YTickLayout& out) {
    const double lo = s.math_min_y, width = s.math_width_y, hi = lo + width;
    const double p = std::pow(10.0, DecimalOrder(width) - 1);
    const double first = std::floor(lo / p) * p;
    // The walk starts at or below the window, so it takes count + 1 values to reach the top. With
    // lo 5, width 25 and p 10 the count is 3, and 0, 10, 20, 30 are tried; 0 is dropped and 30,
    // equal to hi, is kept.
    const int64_t count = static_cast<int64_t>(std::ceil(width / p));
    std::vector<YTick> majors;
    for (int64_t i = 0; i <= count; ++i) {
        double v = first + double(i) * p;
        if (v < lo || v > hi) continue;
        // Floating-point steps can miss zero by a tiny remainder, which would otherwise be printed
        // as a label such as 5.6e-17.
        if (std::fabs(v) < p / 100) v = 0;
        majors.push_back({1, 1, YTickRow(s, v), v});
    }
    // Minors: ten, five, two per interval, or none, the first that fits.
    // The intervals run from the step below the window, so the part under
    // the lowest major gets its minors and labels too; a minor on the
    // grid's bottom row is left to the frame line drawn there.
    const struct {
        int per;
        // p / snap is a hundredth of the minor step in all three rows, for instance p / 1000
        // against a step of p / 10. That catches a near-zero value without swallowing a real
        // minor.
        double snap;
    } tries[] = {{10, 1000}, {5, 500}, {2, 200}};
    const int32_t bottomRow = s.top_y + s.height_y - 1;
    std::vector<YTick> minors;
    if (!majors.empty()) {
        for (const auto& t : tries) {
            minors.clear();
            for (int64_t k = 0; k <= count; ++k) {
                const double start = first + double(k) * p;
                for (int j = 1; j < t.per; ++j) {
                    double v = start + double(j) * p / t.per;
                    if (v > hi) break;
                    if (v < lo) continue;
                    if (std::fabs(v) < p / t.snap) v = 0;
                    const int32_t row = YTickRow(s, v);
                    if (row >= bottomRow && v < majors.front().value) continue;
                    minors.push_back({0, 1, row, v});
                }
            }
            // The limit counts majors and minors together but only thins the minors; the majors
            // stay even if they alone exceed it. Clearing after a failed try means that when the
            // last one fails too, no minors remain.
            if (int64_t(majors.size() + minors.size()) <= limit) break;
            minors.clear();
        }
    }
    out.majors = static_cast<uint32_t>(majors.size());
    out.minors = static_cast<uint32_t>(minors.size());
    out.ticks = std::move(majors);
    out.ticks.insert(out.ticks.end(), minors.begin(), minors.end());
    std::sort(out.ticks.begin(), out.ticks.end(),
              [](const YTick& a, const YTick& b) { return a.value < b.value; });
}

void logTicks(const Struct_belvar& s, int32_t limit, int32_t textHeight, YTickLayout& out) {
    const double lo = s.math_min_y, hi = lo + s.math_width_y;
    const int32_t bottomEdge = s.top_y + s.height_y;
    std::vector<YTick> majors;
    // d is an exponent, so whole numbers are the decades. The upper bound is exclusive: a window
    // from 0 to 3 gives 0, 1 and 2, not the decade on the top edge. Rows shrink as d grows, so the
    // first row above top_y ends the walk.
    for (double d = std::floor(lo); d < std::ceil(hi); d += 1) {
        const int32_t row = YTickRow(s, d);
        if (row >= bottomEdge) continue;
        if (row < s.top_y) break;
        majors.push_back({1, 0, row, d});
    }
    // Starting one decade below the lowest major picks up the minors beneath it. With no major in
    // view the window lies inside one decade: for 0.3 to 0.9 only decade 0 is searched, giving 2
    // to 7 at exponents 0.301 to 0.845.
    const double g0 = majors.empty() ? std::floor(lo) : majors.front().value - 1;
    const double g1 = majors.empty() ? std::floor(lo) : majors.back().value;
    auto collect = [&](std::initializer_list<int> factors) {
        std::vector<YTick> minors;
        for (double g = g0; g <= g1; g += 1)
            for (int m : factors) {
                const double v = std::log10(m * std::pow(10.0, g));
                const int32_t row = YTickRow(s, v);
                if (row >= bottomEdge) continue;
                // Ending the whole search here relies on the factors being listed in ascending
                // order, so that later values can only lie higher.
                if (row < s.top_y) return minors;
                minors.push_back({0, 0, row, v});
            }
        return minors;
    };
    std::vector<YTick> minors = collect({2, 3, 4, 5, 6, 7, 8, 9});
    // Minors are thinned in two stages, from 2 to 9 down to 2 and 5, then to none. As on the
    // linear axis, majors are not dropped to meet the limit.
    if (int64_t(majors.size() + minors.size()) > limit) {
        minors = collect({2, 5});
        if (int64_t(majors.size() + minors.size()) > limit) minors.clear();
    }
    out.majors = static_cast<uint32_t>(majors.size());
    out.minors = static_cast<uint32_t>(minors.size());
    out.ticks = std::move(majors);
    out.ticks.insert(out.ticks.end(), minors.begin(), minors.end());
    std::sort(out.ticks.begin(), out.ticks.end(),
              [](const YTick& a, const YTick& b) { return a.value < b.value; });
    if (out.minors == 0) {
        for (YTick& t : out.ticks)
            t.label = 1;
        return;
    }
    // Labels from the bottom up, a spacing of one and a half text heights
    // between them; the majors always.
    const int32_t spacing = RoundToInt(1.5 * textHeight);
    // The start value acts as a label already placed below the axis, so the first minor label must
    // sit half a text height above the bottom row. With a text height of 10, spacing is 15 and
    // last is the bottom row plus 10, so a minor needs a row at least 5 higher.
    int32_t last = s.top_y + s.height_y - 1 + spacing - textHeight / 2;
    const int32_t topLimit = s.top_y + textHeight / 2 - spacing + 1;
    for (std::size_t i = 0; i < out.ticks.size(); ++i) {
        YTick& t = out.ticks[i];
        if (t.major) {
            t.label = 1;
            last = t.row;
            continue;
        }
        bool ok = last - t.row >= spacing;
        // A major directly above gets its label regardless, so the minor has to give way if the
        // two would be too close.
        if (ok && i + 1 < out.ticks.size() && out.ticks[i + 1].major)
            ok = t.row - out.ticks[i + 1].row >= spacing;
        // The topmost tick has no neighbour above, so it is held against the upper edge instead.
        // With a text height of 10, topLimit is top_y - 9 and the row must be at least top_y + 6.
        if (ok && i + 1 == out.ticks.size()) ok = t.row - topLimit >= spacing;
        if (ok) {
            t.label = 1;
            last = t.row;
        }
    }
}

} // namespace

YTickLayout ComputeYTicks(const Struct_belvar& s, int32_t limit, int32_t textHeight) {
    YTickLayout out;
    // Written as !(width > 0) so that zero and negative widths both stop here, before YTickRow
    // divides by the width. The result is then the default layout. textHeight matters only on the
    // log axis, where minor labels are spaced.
    if (!isFiniteNumber(s.math_min_y) || !isFiniteNumber(s.math_width_y) || !(s.math_width_y > 0)) return out;
    if (s.type_y_axis == 1)
        logTicks(s, limit, textHeight, out);
    else
        linearTicks(s, limit, out);
    return out;
}

// ---- X grid

namespace {

// The 2-5-10 step for about width_x / 50 lines over a span.
double gridStep(double span, int32_t widthX) {
    const int32_t n = std::max(widthX / 50, 5);
    const double u = std::log10(span / n);
    const double t = std::trunc(u);
    // trunc rounds towards zero, so for steps below 1 the decade is lowered by one and w is scaled
    // up to match. Span 3 at 500 pixels gives a raw step of 0.3: u is -0.52, v is -1, w is 3, the
    // factor 5, and the step 0.5.
    const double v = t - (u < 0 ? 1 : 0);
    const double w = u >= 0 ? std::pow(10.0, u - t) : std::pow(10.0, u - t + 1);
    const double factor = w <= 2 ? 2 : w <= 5 ? 5 : 10;
    return factor * std::pow(10.0, v);
}

} // namespace

XGridLayout ComputeXGrid(const graphengine::GraphEngine& e) {
    const Struct_belvar& s = e.m_Settings;
    XGridLayout out;
    out.slots.fill(-1);
    const int32_t lo = s.left_x + 1, hi = s.left_x + s.width_x - 1;
    // Both bounds are exclusive, which keeps grid lines off the frame columns.
    const auto inside = [&](int32_t px) { return px > lo && px < hi; };
    // The inner max keeps the upper bound at 0 for an empty graph; std::clamp is undefined when
    // its upper bound is below its lower one.
    const int32_t li = std::clamp(s.indexViewX_left, 0, std::max(s.size - 1, 0));
    const int32_t ri = std::clamp(s.indexViewX_rigth, 0, std::max(s.size - 1, 0));
    if (!e.m_XCoords.HasData()) return out;
    const double a = valueAt(e.m_XCoords, li), b = valueAt(e.m_XCoords, ri);
    if (s.alt_coords == 1) {
        const auto at = [&](int32_t i) {
            const int32_t px = valueAt(e.m_PointPx, i);
            if (inside(px)) out.lines.push_back({px, 1});
        };
        // Zoomed-out views draw a line at every k-th point. For indexes 0 to 100, k is 4, giving
        // 0, 4, ... 96, and the last point is then added separately. With k at 0 or 1 the points
        // are walked singly, which also keeps a zero step out of the loop below.
        const int32_t k = (ri - li) / 25;
        if (e.m_RatioX > 1.2 || k <= 1) {
            for (int32_t i = li; i <= ri; ++i)
                at(i);
        } else {
            for (int32_t i = li; i < ri; i += k)
                at(i);
            at(ri);
        }
        return out;
    }
    if (s.alt_coords == 0 && s.type_x_axis == 2) return out;
    if (s.alt_coords == 0 && s.type_x_axis == 1) {
        double l = e.PixelToX(lo), r = e.PixelToX(hi);
        // The pixel edges can map to zero or below, which has no logarithm, so the X values of the
        // outermost visible points stand in. If those are not positive either, there is no grid.
        if (!(l > 0)) l = a;
        if (!(r > 0)) r = b;
        if (!(l > 0) || !(r > 0)) return out;
        const int o = DecimalOrder(l), t = DecimalOrder(r);
        for (int k = o; k <= t; ++k) {
            const double v = std::pow(10.0, k);
            const int32_t px = e.XToPixel(v);
            if (!inside(px)) continue;
            out.lines.push_back({px, 2});
            out.ticks.push_back({1, 1, 0, 0, px, v});
        }
        static constexpr uint8_t kClass[10] = {0, 0, 1, 0, 2, 1, 2, 2, 2, 2};
        // Begins one decade lower than the majors so that multiples between the left edge and the
        // first power of ten are not missed.
        for (int k = o - 1; k <= t; ++k) {
            bool beyond = false;
            for (int f = 2; f <= 9; ++f) {
                const double v = f * std::pow(10.0, k);
                const int32_t px = e.XToPixel(v);
                // kNotDrawn marks a value without a pixel, so it must not be mistaken for a
                // position past the right edge and end the scan early.
                if (px >= hi && px != graphengine::kNotDrawn) {
                    beyond = true;
                    break;
                }
                if (!inside(px)) continue;
                out.lines.push_back({px, 1});
                out.ticks.push_back({0, 1, kClass[f], 0, px, v});
            }
            if (beyond) break;
        }
        std::sort(out.ticks.begin(), out.ticks.end(),
                  [](const XTick& x, const XTick& y) { return x.value < y.value; });
        return out;
    }
    // Linear uniform X, and date-time X over its visible values.
    const bool time = s.alt_coords == 2;
    const double span = b - a;
    // Also stops NaN spans, since the comparison is then false; gridStep needs a positive span for
    // its logarithm.
    if (!(span > 0)) return out;
    out.leftValue = a;
    out.rightValue = b;
    if (time) {
        // Lines on the clock's and the calendar's round values.
        for (double v : CalendarTicks(a, b, TimeLineStep(span, s.width_x), 4000)) {
            const int32_t px = e.XToPixel(v);
            // Unlike the linear grid, the left frame column is allowed here. Date-time axes get
            // lines only, no ticks.
            if (px >= s.left_x && px < hi) out.lines.push_back({px, 1});
        }
        return out;
    }
    const double step = gridStep(span, s.width_x);
    // Two extra steps cover the start, which may lie one step left of the view, and the far end.
    // From 3 to 33 with step 5 the count is 8: 0, 5, ... 35.
    const double count = std::round(span / step) + 2;
    if (!std::isfinite(count) || !(step > 0)) return out;
    const double first = std::floor(a / step) * step;
    int32_t walked = 0;
    for (int64_t i = 0; i < int64_t(count); ++i) {
        const double v = first + double(i) * step;
        const int32_t px = e.XToPixel(v);
        walked = int32_t(i) + 1;
        if (px >= hi) break;
        const bool drawn = time ? (px >= s.left_x && px < hi) : inside(px);
        if (!drawn) continue;
        out.lines.push_back({px, 1});
        if (time) continue;
        // Slots are indexed by step number, not by drawn line, so steps left of the view leave
        // their slot at -1.
        if (i < kDrawSlots) out.slots[std::size_t(i)] = px;
        out.ticks.push_back({0, 1, 0, 0, px, v});
    }
    (void)walked;
    return out;
}

// ---- calendar steps and round explicit X values

double CalendarStep(double minimum, double multipleOf) {
    // Steps are in seconds, from one second to seven days, and must stay ascending because the
    // first fit is returned. A minimum of 400 with multipleOf 900 skips 600 and gives 900; a
    // multipleOf of zero or less sets no condition.
    static constexpr double kSteps[] = {1,     2,     5,     10,    15,        30,       60,
                                        120,   300,   600,   900,   1800,      3600,     7200,
                                        10800, 21600, 43200, 86400, 2 * 86400, 7 * 86400};
    const auto fits = [&](double s) {
        if (s < minimum) return false;
        if (multipleOf <= 0) return true;
        const double q = s / multipleOf;
        return std::fabs(q - std::round(q)) < 1e-9;
    };
    for (double s : kSteps)
        if (fits(s)) return s;
    double s = 7 * 86400;
    // Past the table the step grows by whole weeks. The 1e12 bound ends the search if nothing
    // fits, and the step reached is returned all the same.
    while (!fits(s) && s < 1e12)
        s += 7 * 86400;
    return s;
}

double TimeLineStep(double spanDays, int32_t widthX) {
    // Spreads the span over one line per 50 pixels, at least five. One day across 1000 pixels
    // gives 86400 / 20 = 4320 seconds, which rounds up to the 7200 second step.
    return CalendarStep(spanDays * 86400.0 / std::max(widthX / 50, 5));
}

std::vector<double> CalendarTicks(double first, double last, double stepSeconds, std::size_t limit) {
    std::vector<double> out;
    if (!(last > first) || !(stepSeconds > 0) || !std::isfinite(first) || !std::isfinite(last)) return out;
    // Whole seconds from the epoch's midnight, so that steps of days fall
    // on midnights and steps below a day on the clock's round values.
    const double a = std::ceil(first * 86400.0 / stepSeconds - 1e-6);
    const double b = std::floor(last * 86400.0 / stepSeconds + 1e-6);
    // Computing each tick from k, instead of adding steps, stops rounding errors from piling up;
    // limit caps the list.
    for (double k = a; k <= b && out.size() < limit; ++k)
        out.push_back(k * stepSeconds / 86400.0);
    return out;
}

std::vector<XTick> RoundExplicitXTicks(const double* x, const std::function<int32_t(int32_t)>& pixelAt,
                                       int32_t li, int32_t ri) {
    std::vector<XTick> out;
    if (!x || !pixelAt || li < 0 || ri <= li) return out;
    // Values must be positive, finite and strictly increasing: the logarithms need the first two,
    // while the binary search and the division between neighbours need the last. The array must
    // hold at least ri + 1 values, as its length can't be checked here.
    for (int32_t i = li; i <= ri; ++i)
        if (!(x[i] > 0) || !std::isfinite(x[i]) || (i > li && !(x[i] > x[i - 1]))) return out;
    const auto pixelOf = [&](double v) {
        // The point at or before v (binary search), then log interpolation.
        int32_t lo = li, hi = ri;
        while (hi - lo > 1) {
            const int32_t mid = lo + (hi - lo) / 2;
            (x[mid] <= v ? lo : hi) = mid;
        }
        // Interpolates in exponents. With x of 10 at pixel 100 and 1000 at pixel 300, a value of
        // 100 gives t = 0.5 and pixel 200. For v equal to x[ri] the search stops at the last pair
        // with t = 1.
        const double t = (std::log10(v) - std::log10(x[lo])) / (std::log10(x[hi]) - std::log10(x[lo]));
        const double a = pixelAt(lo), b = pixelAt(hi);
        return int32_t(std::lround(a + t * (b - a)));
    };
    // The extra decade at both ends is a margin; values outside the points are filtered out below.
    // Going up by decade and then 1, 2, 5 leaves the ticks already sorted.
    const int o = DecimalOrder(x[li]) - 1, e = DecimalOrder(x[ri]) + 1;
    for (int k = o; k <= e; ++k)
        for (int f : {1, 2, 5}) {
            const double v = f * std::pow(10.0, k);
            if (v < x[li] || v > x[ri]) continue;
            out.push_back({uint8_t(f == 1), 1, uint8_t(f == 1 ? 0 : 1), 0, pixelOf(v), v});
        }
    return out;
}

// ---- texts

std::u16string FormatTickValue(double v) {
    // v > floor(v) holds only for values with a fraction. Others take the second branch, so a
    // million prints as 1000000 and not in exponent form.
    if (v > std::floor(v) && DecimalOrder(v) <= 3) return printed("%.4g", v);
    return printed("%.0f", std::round(v));
}

std::u16string FormatExplicitXValue(double v) {
    // Values from 1000 up are shortened to thousands, so 1500 becomes 1.5k. Negative values take
    // this first branch whatever their size.
    if (v < 1000) return printed("%.4g", v);
    return printed("%.4gk", v / 1000);
}

std::u16string ValueLabelText(double value, bool inRange, ValueLabelKind kind) {
    if (!std::isfinite(value)) return {};
    if (!inRange) return u"***";
    std::string text;
    if (kind != ValueLabelKind::Tick) {
        double rounded = value;
        // On failure the original value is put back, whatever the call left in rounded.
        if (!RoundToSignificant(value, rounded, 3)) rounded = value;
        const int order = DecimalOrder(rounded);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, (order < -5 || order > 5) ? "%.2g" : "%g", rounded);
        text = buffer;
    } else {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", value);
        text = buffer;
    }
    TrimNumberText(text);
    return varnik::os::utf8ToUtf16(text);
}

double AxisLabelValue(const graphengine::GraphEngine& e, int n, double v, bool& inRange) {
    const bool log = e.m_Settings.type_y_axis == 1;
    double value;
    if (n == 0) {
        value = log ? std::pow(10.0, v) : v;
        // The log test is on the exponent, so it also refuses values too small, at 1e-38 and
        // below. NaN fails both comparisons and comes out as not in range.
        inRange = log ? (v > -38 && v < 38) : (v > -1e38 && v < 1e38);
        return value;
    }
    const graphengine::AxisRange& r = e.m_AxisRanges[std::size_t(n)];
    // Further axes are scaled copies of the main one. On a log axis the factor multiplies the real
    // value, after the power is taken. n must be a valid index into m_AxisRanges.
    value = log ? std::pow(10.0, v) * r.offsetFactor : v * r.inverseFactor;
    inRange = value > -1e38 && value < 1e38;
    return value;
}

bool LayoutValueAxes(Struct_belvar& s, int32_t boundsWidth, int32_t request, bool buttonFace) {
    const int32_t oldLeft = s.left_x, oldRight = s.right_x;
    int32_t b = 4, c = 4;
    auto used = [&](int side) {
        for (const AxisRecord& a : s.axis)
            if (a.Side == side && a.UseAxis) return true;
        return false;
    };
    for (AxisRecord& a : s.axis) {
        if (!a.UseAxis) continue;
        switch (a.Side) {
        case 0: {
            const int32_t d = std::max(a.band_width, 22);
            a.band_width = d;
            if (request > 0 && d + 8 < request)
                s.left_x = request;
            else if (std::abs(s.left_x - (d + 8)) >= 2)
                s.left_x = d + 8;
            break;
        }
        case 1: {
            const int32_t w = a.band_width;
            if (w == 0) b = c = 0;
            if (s.right_x != w + b) s.right_x = w + b;
            break;
        }
        case 2:
            if (!used(1) && s.right_x != a.band_width + b) s.right_x = a.band_width + b;
            break;
        case 3:
            if (!used(0)) {
                if (request != 0 && request != s.left_x) s.left_x = request;
                if (s.left_x < a.band_width + c) s.left_x = a.band_width + c;
            }
            break;
        default:
            break;
        }
    }
    if (!used(0) && !used(3)) s.left_x = 22;
    if (!used(1) && !used(2)) s.right_x = 0;
    s.width_x = boundsWidth - s.right_x - s.left_x - (buttonFace ? 0 : 2);
    return s.left_x != oldLeft || s.right_x != oldRight;
}

bool SlotFits(const std::vector<LabelSlot>& slots, std::size_t k) {
    for (std::size_t i = k; i-- > 0;)
        if (slots[i].shown) {
            if (slots[i].x1 > slots[k].x0) return false;
            break;
        }
    for (std::size_t i = k + 1; i < slots.size(); ++i)
        if (slots[i].shown) {
            if (slots[i].x0 < slots[k].x1) return false;
            break;
        }
    return true;
}

void PlaceLabelSlot(std::vector<LabelSlot>& slots, const std::vector<XTick>& ticks, int32_t firstFree,
                    int32_t rightLimit, int32_t gap, std::size_t k,
                    const std::function<TextExtent(const std::u16string&)>& measure) {
    LabelSlot& slot = slots[k];
    slot.value = ticks[k].value;
    slot.text = FormatTickValue(slot.value);
    const int32_t w = measure(slot.text).width;
    slot.x0 = ticks[k].pixel - w / 2;
    slot.x1 = slot.x0 + w;
    if (slot.x0 >= firstFree && slot.x1 <= rightLimit && SlotFits(slots, k)) {
        slot.shown = 1;
        slot.x1 += gap;
    }
}
