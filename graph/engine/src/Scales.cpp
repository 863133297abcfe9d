// Buffers, X and Y scales, value mapping, the visible window and its
// exchange with the settings block.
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
constexpr double kMaxFloat = 3.4028234663852886e38;
constexpr double kLogDecades = 80;
constexpr double kLogHalf = 40;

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
    if (c.from >= c.to) {
        c = {from, to};
    } else {
        c.from = std::min(c.from, from);
        c.to = std::max(c.to, to);
    }
}

void GraphEngine::MarkSamplesChanged(int curve) {
    MarkSamplesChanged(curve, 0, INT64_MAX);
}

void GraphEngine::MarkAllSamplesChanged() {
    for (int k = 0; k < kBelvarMaxGraphs; ++k)
        MarkSamplesChanged(k);
}

void GraphEngine::MarkSamplesExposed(int curve) {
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
        m_StepX = m_Xend - m_Xfirst;
        if (m_Size > 1) m_StepX /= m_Size - 1;
        m_HalfStepX = m_StepX / 2;
        if (!m_XCoords.ReSize(m_Size, false)) return;
        if (m_AltCoords == 0 && m_Size > 0) {
            for (int32_t i = 0; i < m_Size; ++i)
                m_XCoords[i] = i * m_StepX + m_Xfirst;
            m_Xfirst = m_XCoords[0];
            m_Xend = m_XCoords[m_Size - 1];
            MarkXChanged();
        }
    } else if (m_AltCoords == 1 && m_Xfirst > 0) {
        m_StepX = std::log10(m_Xend / m_Xfirst);
        if (m_Size > 1) m_StepX /= m_Size - 1;
        m_HalfStepX = m_StepX / 2;
    }
}

void GraphEngine::UpdateRatioX() {
    if (m_XCoords.Size() < 2) return;
    const double first = m_XCoords[0], last = m_XCoords[m_XCoords.Size() - 1];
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
        st = 0;
        if (m_HasStepGraphs) {
            const double f = d / L;
            d += f;
            st = -f / 2;
        }
    }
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
    const double shift = side == 0 ? m_HalfStepX : -m_HalfStepX;
    const Struct_belvar& s = m_Settings;
    if (m_AltCoords == 1) {
        double v = 0;
        int32_t k = 0;
        if (NearestIndexLog(x, v, k) != kNearestFailed) {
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
    return r == kNearestFailed ? -1 : k;
}

namespace {
// Round to nearest (ties to even, as the FPU does) into 32 bits, saturating;
// not a number gives kNotDrawn.
inline int32_t toPixel(double v) {
    constexpr double kMagic = 6755399441055744.0; // 1.5 x 2^52
    v = v >= -2147483648.0 ? v : -2147483648.0;
    v = v <= 2147483647.0 ? v : 2147483647.0;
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
    if (!m_XExposed && m_RiseKnown && m_RiseVersion == m_XVersion && m_RiseCount == n) return m_XRises;
    const double* X = m_XCoords.Data();
    std::atomic<bool> rising{n > 0 && X != nullptr};
    if (rising.load())
        ParallelRanges(1, n, 1 << 18, [&](int64_t a, int64_t b) {
            // Each range also compares its first value with the one before.
            for (int64_t i = a; i < b && rising.load(std::memory_order_relaxed); ++i)
                if (!(X[i] >= X[i - 1])) rising.store(false, std::memory_order_relaxed);
        });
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
    m_PixelsRise = false;
    if (n == 0 || m_XCoords.Size() < n) return;
    using Kind = PointPixels::Kind;
    const int32_t c = right - left + 1;
    if (m_AltCoords == 1) {
        double e = c > 1 ? double(s.width_x - 1) / (c - 1) : 0;
        double f = double(s.left_x) + 1;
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
                lo = guess;
                for (int64_t step = 1; lo + step < hi; step *= 2) {
                    if (P[int32_t(lo + step)] > cur) {
                        hi = int32_t(lo + step);
                        break;
                    }
                    lo = int32_t(lo + step);
                }
            }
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
            ++count;
        }
        last = i;
    }
    if (!open) return;
    finish();
    if (m_HasStepGraphs) m_StepEdges.push_back({XEdgeToPixel(xAt(last), 0), 0});
}

// ---- Y

float GraphEngine::CurveValue(int curve, int32_t point) const {
    const int32_t size = m_Settings.size;
    const int64_t at = int64_t(curve) * size + point;
    if (curve < 0 || point < 0 || point >= size || at >= m_Samples.Size()) return kNoSample;
    const float v = m_Samples[static_cast<int32_t>(at)];
    if (!std::isfinite(v) || v <= -FLT_MAX) return kNoSample;
    if (m_TypeYAxis == 1) {
        if (v <= 0) return kNoSample;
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
        value = std::log10(v <= 0 ? 1.1754944e-38f : v);
        if (k > 0 && k < kBelvarAxisCount) value *= m_Settings.axis[k].Multiplicative;
    } else if (k > 0 && k < kBelvarAxisCount) {
        value = value * m_Settings.axis[k].Multiplicative + m_Settings.axis[k].Additive;
    }
    return static_cast<int32_t>(value * m_ScaleY + m_OffsetY + 0.5);
}

double GraphEngine::RowToY(double row) const {
    const Struct_belvar& s = m_Settings;
    return s.math_width_y + s.math_min_y - (s.math_width_y / s.height_y) * (row - s.top_y);
}

bool GraphEngine::IsYWindowValid() const {
    return finite(m_Settings.math_min_y) && finite(m_Settings.math_width_y) && m_Settings.math_width_y > 0;
}

bool GraphEngine::UpdateScaleY() {
    if (!IsYWindowValid()) return false;
    const Struct_belvar& s = m_Settings;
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
    const double span = s.upor_up - s.upor_down;
    const double H = std::min(span, h);
    const double M = std::max(s.upor_down, s.math_min_y);
    if (forced || span < h) h = H;
    if (s.upor_down > s.math_min_y || M + H > s.upor_up) s.math_min_y = M + H > s.upor_up ? s.upor_up - H : M;
    s.math_width_y = h;
    ScaleToMathY();
}

void GraphEngine::widenRange(double& lo, double& hi) const {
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
    if (s.math_width_y <= 0) s.math_width_y = std::fabs(s.math_min_y);
    ScaleToMathY();
    MarkValidCurvesNew();
}

namespace {
void equalizeRange(float& lo, float& hi) {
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
    UpdateStepX();
    if (all)
        SetViewX(m_Xfirst, m_Xend);
    else
        NormalizeView();
}

// ---- view

void GraphEngine::ClampViewIndices() {
    if (m_LeftIndex < 0 || m_LeftIndex > m_Size - 1) m_LeftIndex = 0;
    if (m_RightIndex < 0 || m_RightIndex > m_Size - 1) m_RightIndex = m_Size - 1;
    if (m_RightIndex < m_LeftIndex) {
        m_LeftIndex = 0;
        m_RightIndex = m_Size - 1;
    }
}

int32_t GraphEngine::firstPositiveFrom(int32_t i) const {
    const int32_t n = m_XCoords.Size();
    for (i = std::max(i, 0); i < n; ++i)
        if (m_XCoords[i] > 0) return i;
    return -1;
}

bool GraphEngine::NormalizeView() {
    if (m_XCoords.Size() != m_Size || m_Size <= 1 || m_AltCoords < 0 || m_AltCoords > 2) return false;
    const double a = m_XCoords[0], e = m_XCoords[m_Size - 1];
    if (m_AltCoords == 2 && a == 1 && e == 1) {
        m_LeftIndex = 0;
        m_RightIndex = m_Size - 1;
    }
    if (a < e) {
        m_Xfirst = a;
        m_Xend = e;
    }
    if (m_Xend <= m_Xfirst) return false;
    if (m_AltCoords == 1)
        m_TypeXAxis = 2;
    else if (m_AltCoords == 2)
        m_TypeXAxis = 0;
    else if (m_TypeXAxis < 0 || m_TypeXAxis > 1 || (m_TypeXAxis == 1 && m_Xend <= 0))
        m_TypeXAxis = 0;
    ClampViewIndices();
    if (m_RightIndex - m_LeftIndex + 1 < 2) {
        if (m_RightIndex == m_Size - 1)
            m_LeftIndex = m_RightIndex - 1;
        else
            m_RightIndex = m_LeftIndex + 1;
    }
    if (m_AltCoords == 0 && m_TypeXAxis == 1)
        while (m_LeftIndex < m_RightIndex - 1 && m_XCoords[m_LeftIndex] <= 0)
            ++m_LeftIndex;
    m_Px = std::clamp(m_Px, m_LeftIndex, m_RightIndex);
    return true;
}

void GraphEngine::ApplyPendingView() {
    NormalizeView();
    StoreView(m_Settings);
}

void GraphEngine::StoreView(Struct_belvar& b) {
    b.alt_coords = m_AltCoords;
    b.size = m_Size;
    b.x_first = m_Xfirst;
    b.x_end = m_Xend;
    b.spectr = m_Spectr;
    if (m_AltCoords == 1) {
        b.type_x_axis = 2;
    } else if (m_AltCoords == 2) {
        b.type_x_axis = 0;
    } else if (m_TypeXAxis == 0 || m_TypeXAxis == 1) {
        if (m_TypeXAxis == 1 && m_XCoords.Size() == m_Size)
            while (m_LeftIndex < m_RightIndex - 1 && m_XCoords[m_LeftIndex] <= 0)
                ++m_LeftIndex;
        b.type_x_axis = m_TypeXAxis;
    }
    b.indexViewX_left = m_LeftIndex;
    b.indexViewX_rigth = m_RightIndex;
    b.position_of_cursor = m_Px;
}

bool GraphEngine::LoadView(Struct_belvar& b) {
    if (b.sizeofgrid != kBelvarBlockSize || b.size <= 1 || !(b.x_end > b.x_first)) return false;
    m_AltCoords = b.alt_coords;
    m_Xfirst = b.x_first;
    m_Xend = b.x_end;
    m_Px = b.position_of_cursor;
    UpdateStepX();
    if (b.type_struct != kBelvarTypeStruct) {
        m_LeftIndex = 0;
        m_RightIndex = b.size - 1;
        return true;
    }
    if (b.alt_coords == 0)
        m_TypeXAxis = std::clamp(b.type_x_axis, 0, 1);
    else
        m_TypeXAxis = b.alt_coords == 1 ? 2 : 0;
    if (b.indexViewX_left < 0) b.indexViewX_left = 0;
    if (b.indexViewX_rigth >= b.size) b.indexViewX_rigth = b.size - 1;
    if (b.indexViewX_left >= b.indexViewX_rigth) {
        b.indexViewX_left = 0;
        b.indexViewX_rigth = b.size - 1;
    }
    m_LeftIndex = b.indexViewX_left;
    m_RightIndex = b.indexViewX_rigth;
    return true;
}

void GraphEngine::LoadTypeY(const Struct_belvar& b) {
    m_TypeYAxis = b.type_y_axis;
    ScaleToMathY();
}

void GraphEngine::ClampTypeY(Struct_belvar& b) {
    b.type_y_axis = std::clamp(b.type_y_axis, 0, 1);
}

bool GraphEngine::IsViewBlockValid(const Struct_belvar* b) {
    return b && b->size > 1 && finite(b->x_first) && finite(b->x_end) && b->x_end > b->x_first &&
           b->indexViewX_left >= 0 && b->indexViewX_left < b->indexViewX_rigth &&
           b->indexViewX_rigth < b->size;
}

void GraphEngine::SetViewX(double left, double right) {
    const int32_t l = NearestIndex(left), r = NearestIndex(right);
    if (l < 0 || r < 0) return;
    m_LeftIndex = l;
    m_RightIndex = r;
    NormalizeView();
}

void GraphEngine::UpdateLineKinds() {
    m_HasStepGraphs = m_HasLineGraphs = false;
    const int32_t number = std::clamp(m_Settings.number, 0, static_cast<int32_t>(kBelvarMaxGraphs));
    for (int c = 0; c < number; ++c) {
        if (!m_Settings.valid[c]) continue;
        if (m_Settings.type_line[c] == 0) m_HasStepGraphs = true;
        if (m_Settings.type_line[c] >= 1 && m_Settings.type_line[c] <= 4) m_HasLineGraphs = true;
    }
}

bool GraphEngine::LayoutFrame() {
    NormalizeView();
    StoreView(m_Settings);
    UpdateLineKinds();
    bool changed = false;
    if (!UpdateScaleX(changed)) return false;
    const LayoutKey key{m_XVersion,        m_Settings.indexViewX_left, m_Settings.indexViewX_rigth,
                        m_Settings.left_x, m_Settings.width_x,         m_HasStepGraphs,
                        m_HasLineGraphs};
    if (changed || !(key == m_Laid)) {
        UpdatePointPixels();
        UpdateColumns();
        m_Laid = key;
    }
    return true;
}

// ---- model changes

void GraphEngine::ChangeSize(int32_t requested) {
    Struct_belvar& s = m_Settings;
    m_Size = requested;
    if (m_Size == s.size) return;
    if (m_Size < 2) {
        m_Size = s.size;
        return;
    }
    m_Size = std::min(m_Size, kBelvarMaxPoints);
    m_Reallocating = true;
    if (AxisX_CreateArrays()) {
        s.size = m_Size;
        m_LeftIndex = 0;
        m_RightIndex = s.size - 1;
        UpdateStepX();
        NormalizeView();
        NeutraliseMouseEvent();
    } else {
        m_Size = s.size;
        m_Host->PostToContainer(kNoMemoryMessage, 0, 0);
    }
    s.update |= kUpdateBuffers;
    m_Reallocating = false;
}

void GraphEngine::ChangeNumber(int32_t requested) {
    Struct_belvar& s = m_Settings;
    if (requested < 1 || requested > kBelvarMaxGraphs || requested == s.number) {
        m_Number = s.number;
        return;
    }
    m_Number = requested;
    m_Reallocating = true;
    m_DrawnColumns.resize(static_cast<std::size_t>(m_Number));
    const int32_t old = s.number;
    if (m_Samples.ReSize(m_Size * m_Number, true)) {
        if (m_Number > old) {
            constexpr uint32_t kNaN = 0x7FC00000;
            float nan;
            std::memcpy(&nan, &kNaN, sizeof nan);
            for (int32_t i = old * m_Size; i < m_Number * m_Size; ++i)
                m_Samples[i] = nan;
        }
        MarkAllSamplesChanged();
        s.number = m_Number;
        if (m_ChosenPos >= s.number) m_ChosenPos = 0;
        UpdateAxisUse();
        AssignCurveColors();
    } else {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Cant allocate memory for Belvar 0x%llx in OnNumberChanged, m_Number = %d\n",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)), m_Number);
        m_Host->DebugTrace(line);
        m_Number = s.number;
        m_Host->PostToContainer(kNoMemoryMessage, m_Host->WindowHandle(), 0);
    }
    s.update |= kUpdateBuffers;
    m_Reallocating = false;
}

} // namespace graphengine
