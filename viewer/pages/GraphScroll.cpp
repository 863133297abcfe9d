#include "GraphScroll.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Scroll codes of a horizontal scroll bar.
constexpr uint32_t kEndScroll = 8;

// Where a scroll code puts the window's left edge H, and whether the data
// start A moves with it on data longer than the control (the same shift,
// or to the thumb's X).
enum class Left {
    kStay,       // H = L
    kTenth,      // H = L + sign * Q, a tenth of the window
    kWindow,     // H = L + sign * P, a whole window
    kThumb,      // H = T
    kDataStart,  // H = A
    kLastWindow, // H = B - W
};
struct ScrollRule {
    uint32_t code;
    Left left;
    int sign;
    bool movesData;
};
constexpr ScrollRule kScrollRules[] = {
    {0, Left::kTenth, -1, true},      // line left
    {1, Left::kTenth, +1, true},      // line right
    {2, Left::kWindow, -1, true},     // page left
    {3, Left::kWindow, +1, true},     // page right
    {4, Left::kThumb, 0, true},       // thumb position
    {5, Left::kThumb, 0, true},       // thumb track
    {6, Left::kDataStart, 0, false},  // left end
    {7, Left::kLastWindow, 0, false}, // right end
};
constexpr ScrollRule kOtherCode{0, Left::kStay, 0, false};

const ScrollRule& ruleOf(uint32_t code) {
    for (const ScrollRule& r : kScrollRules)
        if (r.code == code) return r;
    return kOtherCode;
}

// The control's Xend counts as the range's end from this close below it.
constexpr double kEndTolerance = 1e-9;

bool allFinite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

int32_t GraphTruncate(double v, int32_t otherwise) {
    if (std::isnan(v)) return otherwise;
    constexpr double kHigh = static_cast<double>(std::numeric_limits<int32_t>::max());
    constexpr double kLow = static_cast<double>(std::numeric_limits<int32_t>::min());
    if (v >= kHigh) return std::numeric_limits<int32_t>::max();
    if (v <= kLow) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

bool GraphRangeUsable(double first, double end) {
    return std::isfinite(first) && std::isfinite(end) && std::isfinite(end - first) && end > first;
}

double GraphScrollEnd(const GraphPageRange& range, double controlXend) {
    return range.m_xEnd < 0 ? controlXend : range.m_xEnd;
}

GraphScrollBar GraphScrollBarFor(double first, double end, double left, double width) {
    GraphScrollBar whole;
    if (!GraphRangeUsable(first, end)) return whole;
    const double span = end - first;
    const double pos = (left - first) / span * kGraphScrollRange;
    const double page = width / span * kGraphScrollRange;
    if (!std::isfinite(pos) || !std::isfinite(page)) return whole;
    GraphScrollBar bar;
    bar.pos = GraphTruncate(pos);
    bar.page = GraphTruncate(page);
    return bar;
}

GraphScrollStep GraphScrollFor(const GraphPageRange& range, const GraphScrollInput& in, int32_t keptPos) {
    GraphScrollStep step;
    step.scrollPos = keptPos;
    step.dataFirst = in.dataFirst;
    if (in.code == kEndScroll) {
        step.action = GraphScrollStep::Action::kEndScroll;
        return step;
    }
    const double F = range.m_xFirst;
    const double E = range.m_xEnd;
    const int64_t N = range.m_pointCount;
    const double s = range.m_xStep;
    if (!GraphRangeUsable(F, E) || !std::isfinite(s) || !(s > 0)) return step;
    if (!allFinite({in.dataFirst, in.dataEnd, in.left, in.width})) return step;

    double A = in.dataFirst;
    const double B = in.dataEnd;
    const double L = in.left;
    const double W = in.width;
    // The window snapped to whole points, a tenth of it, and the thumb's X.
    const int32_t c = GraphTruncate(W / s + 0.5);
    const double P = c * s;
    const double Q = (c / 10) * s;
    const double T = F + static_cast<double>(N * static_cast<int64_t>(in.pos) / kGraphScrollRange) * s;
    const bool large = in.size >= kGraphLargeData;

    const ScrollRule& rule = ruleOf(in.code);
    double H = L;
    double shift = 0; // how far a line or page step moves
    switch (rule.left) {
    case Left::kStay:
        break;
    case Left::kTenth:
        shift = rule.sign * Q;
        H = L + shift;
        break;
    case Left::kWindow:
        shift = rule.sign * P;
        H = L + shift;
        break;
    case Left::kThumb:
        H = T;
        break;
    case Left::kDataStart:
        H = A;
        break;
    case Left::kLastWindow:
        H = B - W;
        break;
    }
    if (large && rule.movesData) A = rule.left == Left::kThumb ? T : A + shift;
    const double clamped = std::min(E - P, std::max(F, H));
    const double r = (A - F) / (E - F);
    if (!allFinite({P, Q, T, A, clamped, r})) return step;

    int32_t kept =
        in.pos != 0 ? GraphTruncate(static_cast<double>(in.pos)) : GraphTruncate(r * kGraphScrollRange);
    if (kept < 0) kept = 0;
    const int64_t sent =
        std::min<int64_t>(N - GraphTruncate(static_cast<double>(N) * r + 1), kGraphLastSentPoint);
    const double endValue = A + static_cast<double>(sent) * s;

    step.action = GraphScrollStep::Action::kMove;
    step.scrollPos = kept;
    step.xfirst = F;
    step.xend = endValue >= E - kEndTolerance ? E : endValue + s;
    step.left = clamped;
    step.width = P;
    step.fraction = GraphTruncate(r * kGraphFractionScale);
    step.dataFirst = A;
    return step;
}
