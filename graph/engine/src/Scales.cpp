// The engine's host answers and the sample summaries, the buffers, the X
// scale and the mapping of X values to pixels, the point pixels and the
// grid's columns.
#include "graphengine/GraphEngine.h"
#include "graphengine/Parallel.h"

#include "graphsettings/TextFunctions.h"
#include "varnik/os/log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace graphengine {

namespace {
bool finite(double v) {
    return std::isfinite(v);
}
} // namespace

void EngineHost::DebugTrace(const std::string& line) {
    varnik::os::debugOut(line);
}

void EngineHost::PostToContainer(uint32_t, uintptr_t, intptr_t) {}

EngineHost& defaultEngineHost() {
    static EngineHost host;
    return host;
}

GraphEngine::GraphEngine() : GraphEngine(defaultEngineHost()) {}

// Only the address is kept, so the host must outlive the engine.
GraphEngine::GraphEngine(EngineHost& host) : m_Host(&host) {}

double GraphEngine::xAt(int32_t i) const {
    return *const_cast<SmartArray<double>&>(m_XCoords).SafeAt(i);
}

void GraphEngine::MarkValidCurvesNew() {
    for (int k = 0; k < kBelvarMaxGraphs; ++k)
        if (m_Settings.valid[k]) m_NewData[k] = 1;
}

// ---- sample summaries

void GraphEngine::MarkSamplesChanged(int curve, int64_t from, int64_t to) {
    if (curve < 0 || curve >= kBelvarMaxGraphs || from >= to) return;
    SampleChange& c = m_SampleChanges[std::size_t(curve)];
    // An empty range is replaced, not merged: joining 50 to 60 with an empty 0 to 0 would mark 0
    // to 60. Two real ranges become the span over both, so 10 to 20 and 50 to 60 give 10 to 60.
    // The end is one past the last changed sample.
    if (c.from >= c.to) {
        c = {from, to};
    } else {
        c.from = std::min(c.from, from);
        c.to = std::max(c.to, to);
    }
}

void GraphEngine::MarkSamplesChanged(int curve) {
    // The open end stands for the whole curve whatever its size: CurveSummary finds it at or past
    // size and rebuilds.
    MarkSamplesChanged(curve, 0, INT64_MAX);
}

void GraphEngine::MarkAllSamplesChanged() {
    for (int k = 0; k < kBelvarMaxGraphs; ++k)
        MarkSamplesChanged(k);
}

void GraphEngine::MarkSamplesExposed(int curve) {
    // From here on CurveSummary returns null for this curve, until AxisX_CreateArrays clears the
    // flag.
    if (curve >= 0 && curve < kBelvarMaxGraphs) m_SamplesExposed[std::size_t(curve)] = 1;
}

const SampleSummary* GraphEngine::CurveSummary(int r, bool threads) {
    if (!m_UseSummaries || r < 0 || r >= kBelvarMaxGraphs || m_SamplesExposed[std::size_t(r)]) return nullptr;
    const int64_t size = m_Settings.size;
    if (size <= 0 || int64_t(r + 1) * size > m_Samples.Size()) return nullptr;
    const float* V = m_Samples.Data() + std::size_t(r) * std::size_t(size);
    SampleSummary& sum = m_Summaries[std::size_t(r)];
    SampleChange& change = m_SampleChanges[std::size_t(r)];
    const SampleFilter filter = CurrentSampleFilter();
    // A summary that does not match the data, length or filter is rebuilt, as is one whose pending
    // change covers the whole curve. With size 1000, a change from 100 to 200 goes to Update
    // instead, with just that range.
    if (!sum.Matches(V, size, filter) || (change.from <= 0 && change.to >= size)) {
        change = {};
        if (!sum.Build(V, size, filter, threads)) return nullptr;
    } else if (change.from < change.to) {
        sum.Update(V, change.from, change.to);
        change = {};
    }
    return &sum;
}

// ---- buffers and X

bool GraphEngine::AxisX_CreateArrays() {
    // Two points are the least that have a step: the spacing below divides by m_Size - 1.
    if (m_Number < 1 || m_Number > kBelvarMaxGraphs || m_Size < 2 || m_Size > kBelvarMaxPoints) return false;
    const bool ok = m_Samples.ReSize(m_Number * m_Size, false) && m_PointPx.ReSize(m_Size, false) &&
                    m_XCoords.ReSize(m_Size, false);
    if (!ok) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Cant allocate memory for Belvar 0x%llx in AxisX_CreateArrays, Size = %d\n",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)), m_Size);
        m_Host->DebugTrace(line);
        return false;
    }
    m_Samples.FillNoData();
    m_SamplesExposed.fill(0);
    MarkAllSamplesChanged();
    m_PointPx.Fill(1);
    if (m_AltCoords == 0 && m_TypeXAxis == 0) {
        for (int32_t i = 0; i < m_Size; ++i)
            m_XCoords[i] = (m_Xend - m_Xfirst) / (m_Size - 1) * i + m_Xfirst;
    } else if (m_XCoords.HasData() && m_XCoords[0] != m_Xfirst && m_XCoords[m_Size - 1] != m_Xend) {
        m_XCoords.Fill(1.0);
    }
    MarkXChanged();
    return true;
}

void GraphEngine::UpdateStepX() {
    if (m_AltCoords == 0 || m_AltCoords == 2) {
        // With m_AltCoords 2 this is just the average step and the X values stay as they are; with
        // 0 they are rewritten from it below.
        m_StepX = m_Xend - m_Xfirst;
        if (m_Size > 1) m_StepX /= m_Size - 1;
        m_HalfStepX = m_StepX / 2;
        if (!m_XCoords.ReSize(m_Size, false)) return;
        if (m_AltCoords == 0 && m_Size > 0) {
            for (int32_t i = 0; i < m_Size; ++i)
                m_XCoords[i] = i * m_StepX + m_Xfirst;
            // The ends are read back so that they equal the stored values exactly, including any
            // rounding in the multiplication.
            m_Xfirst = m_XCoords[0];
            m_Xend = m_XCoords[m_Size - 1];
            MarkXChanged();
        }
    } else if (m_AltCoords == 1 && m_Xfirst > 0) {
        // Here the step is in decades: 1 to 1000 in 4 points gives 1. Without a positive start the
        // old step stays.
        m_StepX = std::log10(m_Xend / m_Xfirst);
        if (m_Size > 1) m_StepX /= m_Size - 1;
        m_HalfStepX = m_StepX / 2;
    }
}

void GraphEngine::UpdateRatioX() {
    if (m_XCoords.Size() < 2) return;
    const double first = m_XCoords[0], last = m_XCoords[m_XCoords.Size() - 1];
    // The average factor between neighbours, from which NearestIndexLog makes its guess: 1 to 1000
    // in 4 points gives 10.
    if (first > 0 && last > 0) m_RatioX = std::pow(last / first, 1.0 / (m_XCoords.Size() - 1));
}

bool GraphEngine::UpdateScaleX(bool& changed) {
    changed = false;
    const Struct_belvar& s = m_Settings;
    if (s.size <= 1 || s.width_x <= 2) return false;
    const int32_t L = s.indexViewX_rigth - s.indexViewX_left;
    const double a = xAt(s.indexViewX_left), e = xAt(s.indexViewX_rigth);
    if (!finite(a) || !finite(e) || L <= 0) return false;
    double d = 0, st = 0;
    if (m_AltCoords == 0 && m_TypeXAxis == 1) {
        if (!m_HasStepGraphs) {
            d = std::log10(e / a);
            st = std::log10(a);
        } else {
            const double g = (e - a) / L;
            // With step graphs the view starts half a step left of the first point. A start of
            // zero or less has no logarithm, so it moves right by whole steps: a = 0 and g = 2
            // give -1, then 1. The check on g must precede the loop, which could not end with a
            // zero or negative step.
            double h = a - g / 2;
            if (!(g > 0)) return false;
            while (h <= 0)
                h += g;
            d = std::log10((e + g / 2) / h);
            st = std::log10(h);
        }
    } else if (m_AltCoords == 0 && m_TypeXAxis == 2) {
        d = e - a;
        st = a;
    } else if (m_AltCoords == 0) {
        const double g = (e - a) / L;
        d = e - a;
        st = a;
        if (m_HasStepGraphs) {
            // Step graphs need half a step more at both ends: points 0 to 10 with g = 1 span 11,
            // starting at -0.5.
            d += g;
            st = a - g / 2;
        }
    } else if (m_AltCoords == 1) {
        d = std::log10(e / a);
        st = std::log10(a);
        if (m_HasStepGraphs) {
            const double f = d / L;
            d += f;
            st -= f / 2;
        }
    } else {
        d = e - a;
        // With m_AltCoords 2, X is measured from the leftmost visible point, so the start is 0;
        // XToPixel subtracts that point's value and PixelToX adds it back.
        st = 0;
        if (m_HasStepGraphs) {
            const double f = d / L;
            d += f;
            st = -f / 2;
        }
    }
    // Logarithms of zero or negative ends arrive here as infinities or not-a-number. The old scale
    // then stays, and so it does for a zero span, by which the next line would divide.
    if (!finite(d) || d == 0 || !finite(st)) return false;
    const double scale = s.width_x / d;
    const double offset = double(s.left_x) + 1 - scale * st;
    if (scale != m_ScaleX || offset != m_OffsetX) {
        m_ScaleX = scale;
        m_OffsetX = offset;
        m_InvScaleX = 1 / scale;
        m_InvOffsetX = -offset / scale;
        changed = true;
    }
    return true;
}

int32_t GraphEngine::XToPixel(double x) const {
    if (!finite(x)) return kNotDrawn;
    double t = x;
    if (isLogX()) {
        if (x <= 0) return kOutside;
        t = std::log10(x);
    } else if (m_AltCoords == 2) {
        t = x - xAt(m_Settings.indexViewX_left);
    }
    return RoundToInt(t * m_ScaleX + m_OffsetX);
}

int32_t GraphEngine::XEdgeToPixel(double x, int side) const {
    if (!finite(x)) return kNotDrawn;
    // Side 0 is the right edge of the point's step, another side the left. m_HalfStepX is in
    // decades when m_AltCoords is 1, so it is added after the logarithm there and before it
    // elsewhere.
    const double shift = side == 0 ? m_HalfStepX : -m_HalfStepX;
    const Struct_belvar& s = m_Settings;
    if (m_AltCoords == 1) {
        double v = 0;
        int32_t k = 0;
        if (NearestIndexLog(x, v, k) != kNearestFailed) {
            // Visible points get columns of equal width by index, matching UpdatePointPixels with
            // step graphs. With width_x 101, left_x 0 and 10 visible points, e is 10: the first
            // point has its centre at 6 and its edges at 1 and 11.
            const double e = double(s.width_x - 1) / (s.indexViewX_rigth - s.indexViewX_left + 1);
            const double centre = (k - s.indexViewX_left) * e + s.left_x + 1 + e / 2;
            return RoundToInt(side == 0 ? centre + e / 2 : centre - e / 2);
        }
        if (x <= 0) return kNotDrawn;
        return RoundToInt((std::log10(x) + shift) * m_ScaleX + m_OffsetX);
    }
    double t = m_HasStepGraphs ? x + shift : x;
    if (m_AltCoords == 0 && m_TypeXAxis == 1) {
        if (t <= 0) return kNotDrawn;
        t = std::log10(t);
    } else if (m_AltCoords == 2) {
        t -= xAt(s.indexViewX_left);
    }
    return RoundToInt(t * m_ScaleX + m_OffsetX);
}

double GraphEngine::PixelToX(double px) const {
    double v = px * m_InvScaleX + m_InvOffsetX;
    if (m_AltCoords == 2) v += xAt(m_Settings.indexViewX_left);
    if (isLogX()) return std::pow(10.0, v);
    return v;
}

int GraphEngine::NearestIndexLinear(double x, double& value, int32_t& index) const {
    const int32_t n = m_Size;
    if (n < 2 || m_XCoords.Size() != n) return kNearestFailed;
    if (x <= m_XCoords[0]) {
        value = m_XCoords[0];
        index = 0;
        return 1;
    }
    if (x >= m_XCoords[n - 1]) {
        value = m_XCoords[n - 1];
        index = n - 1;
        return 2;
    }
    // The index follows from the step without a search, which relies on even spacing: from 0 in
    // steps of 0.5, an x of 1.3 gives 2.6 and so index 3.
    const int32_t k = std::clamp(RoundToInt((x - m_Xfirst) / m_StepX), 0, n - 1);
    value = m_XCoords[k];
    index = k;
    return 0;
}

int GraphEngine::NearestIndexLog(double x, double& value, int32_t& index) const {
    const int32_t n = m_Size;
    if (n < 2 || m_XCoords.Size() != n) return kNearestFailed;
    const SmartArray<double>& X = m_XCoords;
    if (x <= X[0]) {
        value = X[0];
        index = 0;
        return 1;
    }
    if (x >= X[n - 1]) {
        value = X[n - 1];
        index = n - 1;
        return 2;
    }
    // The first guess takes the values to grow by a constant factor: with X[0] = 1 and ratio 10,
    // an x of 50 gives 1.7 and so index 2. Where the real values differ from that, the loops walk
    // on while the next neighbour is closer by MaxMinRatio.
    int32_t k = std::clamp(RoundToInt(std::log(x / X[0]) / std::log(m_RatioX)), 0, n - 1);
    if (x < X[k]) {
        while (k > 0 && MaxMinRatio(x, X[k - 1]) < MaxMinRatio(x, X[k]))
            --k;
    } else if (x > X[k]) {
        while (k < n - 1 && MaxMinRatio(x, X[k + 1]) < MaxMinRatio(x, X[k]))
            ++k;
    }
    value = X[k];
    index = k;
    return 0;
}

int32_t GraphEngine::NearestIndex(double x) const {
    double v = 0;
    int32_t k = -1;
    const int r = m_AltCoords == 1 ? NearestIndexLog(x, v, k) : NearestIndexLinear(x, v, k);
    // An x beyond the ends still gives the first or last index; -1 means there are fewer than two
    // points or the X array has another length.
    return r == kNearestFailed ? -1 : k;
}

namespace {
// Round to nearest (ties to even, as the FPU does) into 32 bits, saturating;
// not a number gives kNotDrawn.
inline int32_t toPixel(double v) {
    constexpr double kMagic = 6755399441055744.0; // 1.5 x 2^52
    // Written so that not-a-number, for which the comparison is false, takes the lowest value; the
    // conversion below needs a number in range.
    v = v >= -2147483648.0 ? v : -2147483648.0;
    v = v <= 2147483647.0 ? v : 2147483647.0;
    // Near kMagic a double has no bits left for a fraction, so the sum is rounded to a whole
    // number and the subtraction gives it back: 2.5 becomes 2 and 3.5 becomes 4. A build that lets
    // the compiler regroup floating-point terms would lose the rounding.
    return static_cast<int32_t>((v + kMagic) - kMagic);
}
} // namespace

void PointPixels::Set(Kind kind, int32_t left, int32_t right, double scale, double offset, double origin) {
    m_Kind = kind;
    m_Left = left;
    m_Right = right;
    m_Scale = scale;
    m_Offset = offset;
    m_Origin = origin;
}

int32_t PointPixels::operator[](int32_t i) const {
    if (i < 0 || i >= m_Count) return kOutside;
    // This comes before the view test, so points outside the view have a pixel too.
    if (m_Kind == Kind::Constant) return m_Constant;
    if (i < m_Left || i > m_Right) return kOutside;
    if (m_Kind == Kind::Even) return RoundToInt((i - m_Left) * m_Scale + m_Offset);
    if (i >= m_X.Size()) return kOutside;
    const double x = m_X[i];
    switch (m_Kind) {
    case Kind::Linear:
        return toPixel(x * m_Scale + m_Offset);
    case Kind::Time:
        return toPixel((x - m_Origin) * m_Scale + m_Offset);
    default:
        return x > 0 ? toPixel(std::log10(x) * m_Scale + m_Offset) : kOutside;
    }
}

bool GraphEngine::XNonDecreasing() {
    const int32_t n = m_XCoords.Size();
    // The answer is reused for the same version and length of the X values; while m_XExposed is
    // set it is worked out again on each call.
    if (!m_XExposed && m_RiseKnown && m_RiseVersion == m_XVersion && m_RiseCount == n) return m_XRises;
    const double* X = m_XCoords.Data();
    std::atomic<bool> rising{n > 0 && X != nullptr};
    // The flag only goes from true to false, so the ranges need no order between them and can stop
    // once one has found a fall. Not-a-number fails the comparison as well.
    if (rising.load())
        ParallelRanges(1, n, 1 << 18, [&](int64_t a, int64_t b) {
            // Each range also compares its first value with the one before.
            for (int64_t i = a; i < b && rising.load(std::memory_order_relaxed); ++i)
                if (!(X[i] >= X[i - 1])) rising.store(false, std::memory_order_relaxed);
        });
    // The comparisons let a first value of minus infinity pass, and with a single value there are
    // none.
    if (n > 0 && X && !std::isfinite(X[0])) rising = false;
    m_XRises = rising.load();
    m_RiseKnown = true;
    m_RiseVersion = m_XVersion;
    m_RiseCount = n;
    return m_XRises;
}

void GraphEngine::UpdatePointPixels() {
    const Struct_belvar& s = m_Settings;
    const int32_t n = m_PointPx.Size();
    const int32_t left = std::clamp(s.indexViewX_left, 0, std::max(n - 1, 0));
    const int32_t right = std::clamp(s.indexViewX_rigth, left, std::max(n - 1, 0));
    // Cleared before the early returns, so that UpdateColumns does not search by halving in pixels
    // that may fall.
    m_PixelsRise = false;
    if (n == 0 || m_XCoords.Size() < n) return;
    using Kind = PointPixels::Kind;
    const int32_t c = right - left + 1;
    if (m_AltCoords == 1) {
        double e = c > 1 ? double(s.width_x - 1) / (c - 1) : 0;
        double f = double(s.left_x) + 1;
        // The points have c - 1 gaps between them, but with step graphs they sit in the middle of
        // c cells. A width_x of 101 gives a spacing of 10 for 11 points, or for 10 points with
        // steps, which then start 5 pixels further right.
        if (m_HasStepGraphs) {
            e = double(s.width_x - 1) / c;
            f += e / 2;
        }
        m_PointPx.Set(Kind::Even, left, right, e, f, 0);
        m_PixelsRise = e >= 0;
        return;
    }
    // Rising X values map to pixels that never fall (the mapping is
    // monotonic and rounding keeps the order) while the scale is positive.
    const bool rises = XNonDecreasing() && m_ScaleX > 0;
    if (m_AltCoords == 2) {
        m_PointPx.Set(Kind::Time, left, right, m_ScaleX, m_OffsetX, m_XCoords[left]);
    } else if (m_TypeXAxis == 0) {
        m_PointPx.Set(Kind::Linear, left, right, m_ScaleX, m_OffsetX, 0);
    } else {
        double smallest = m_XCoords[left];
        if (!rises)
            for (int32_t i = left; i <= right; ++i)
                smallest = std::min(smallest, m_XCoords[i]);
        if (!(smallest > 0)) {
            // Nothing to take the logarithm of: the points keep their
            // columns.
            m_PointPx.SetRange(left, right);
            return;
        }
        m_PointPx.Set(Kind::Log, left, right, m_ScaleX, m_OffsetX, 0);
    }
    m_PixelsRise = rises;
}

void GraphEngine::UpdateColumns() {
    const Struct_belvar& s = m_Settings;
    m_ColumnCount = 0;
    m_StepEdges.clear();
    m_LineColumns.clear();
    m_OnePointPerColumn = true;
    const int32_t n = m_PointPx.Size();
    if (n == 0) return;
    const int32_t left = std::clamp(s.indexViewX_left, 0, n - 1);
    const int32_t right = std::clamp(s.indexViewX_rigth, left, n - 1);
    const PointPixels& P = m_PointPx;
    bool open = false;
    int32_t cur = 0, count = 0, last = -1;
    // Closes the current column, so cur, count and last must still describe it when this runs. The
    // step edge is the left edge of the column's last point.
    auto finish = [&] {
        ++m_ColumnCount;
        if (m_HasStepGraphs) m_StepEdges.push_back({XEdgeToPixel(xAt(last), 1), count});
        if (m_HasLineGraphs) m_LineColumns.push_back({cur, count});
        if (count > 1) m_OnePointPerColumn = false;
    };
    // Pixels that rise with the index give the columns' borders by search:
    // a bounded number of steps per column instead of a pass over every
    // visible point. A point outside (which the pass skips) can only be at
    // the end of rising pixels.
    if (m_PixelsRise && P[left] != kOutside && P[right] != kOutside) {
        const int64_t end = int64_t(right) + 1;
        int32_t width = 1; // the points of the column before: the guess for this one
        for (int32_t i = left; i <= right;) {
            // The end of the column after this one, read one column later.
            P.Prefetch(int32_t(std::min<int64_t>(int64_t(i) + 2 * int64_t(width), right)));
            cur = P[i];
            // The first index past the column, P[j] > cur, between lo (in
            // the column) and hi (past it): from the guess outwards in
            // doubling steps, then halving, so that a column like the one
            // before costs a few reads near its end.
            int32_t lo = i, hi = right + 1;
            const int32_t guess = int32_t(std::min<int64_t>(int64_t(i) + width, end));
            // The guess is past the column, so hi steps back. With i = 0, a guess of 8 and 6
            // points in the column, 7 is past and 5 is inside; halving then tries 6 and ends with
            // hi = 6.
            if (guess < hi && P[guess] > cur) {
                hi = guess;
                for (int64_t step = 1; hi - step > lo; step *= 2) {
                    if (P[int32_t(hi - step)] <= cur) {
                        lo = int32_t(hi - step);
                        break;
                    }
                    hi = int32_t(hi - step);
                }
            } else if (guess < hi) {
                // The guess is still inside, so lo steps forward. With i = 0, a guess of 8 and 12
                // points, 9 and 11 are inside and 15 is past; halving tries 13, then 12, and ends
                // with hi = 12.
                lo = guess;
                for (int64_t step = 1; lo + step < hi; step *= 2) {
                    if (P[int32_t(lo + step)] > cur) {
                        hi = int32_t(lo + step);
                        break;
                    }
                    lo = int32_t(lo + step);
                }
            }
            // Here lo is in the column and hi past it. If the guess reached the end of the view,
            // neither branch ran and this halves all that is left.
            while (hi - lo > 1) {
                const int32_t mid = lo + (hi - lo) / 2;
                (P[mid] > cur ? hi : lo) = mid;
            }
            const int32_t j = hi;
            count = j - i;
            width = std::max(count, 1);
            last = j - 1;
            finish();
            i = j;
        }
        // The closing edge is the right side of the last point and carries no points of its own.
        if (m_HasStepGraphs) m_StepEdges.push_back({XEdgeToPixel(xAt(last), 0), 0});
        return;
    }
    for (int32_t i = left; i <= right; ++i) {
        const int32_t px = P[i];
        if (px == kOutside) continue;
        if (!open) {
            open = true;
            cur = px;
            count = 1;
        } else if (px > cur) {
            finish();
            cur = px;
            count = 1;
        } else {
            // A pixel left of cur is counted here too: 5, 5, 4, 7 gives column 5 with 3 points and
            // column 7 with 1.
            ++count;
        }
        last = i;
    }
    if (!open) return;
    finish();
    if (m_HasStepGraphs) m_StepEdges.push_back({XEdgeToPixel(xAt(last), 0), 0});
}

} // namespace graphengine
