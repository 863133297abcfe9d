/*
 * Computes one measurement, such as a frequency, level, edge time or phase, over a window of
 * samples. Measure takes the extremes, then branches by kind: periods come from counted crossings,
 * flat levels from a histogram, and edges and pulses from a scan for the first complete one.
 * Samples stay in the caller's units; A scales amplitudes and dt turns sample counts into time. A
 * signal that lacks the feature sought gives no value instead of zero. The phase uses a work
 * buffer kept in the engine, so one engine must not serve two threads at once.
 */
#include "quillmar/measure.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "varnik/dsp/stats.h"

namespace quillmar {

namespace dsp = varnik::dsp;

// The texts stand in the order of the kind numbers; a kind added elsewhere needs its text at the
// same place. An invalid kind gives an empty text.
const char* MeasureKindText(int kind) {
    static const char* const kTexts[kMeasureKinds] = {
        "Частота",    "Период",     "Среднее", "Размах",      "СКЗ",         "Минимум",
        "Максимум",   "Нарастание", "Спад",    "Пол.импульс", "Отр.импульс", "Пол.выброс",
        "Отр.выброс", "Высокое",    "Низкое",  "Фаза"};
    return kind >= 0 && kind < kMeasureKinds ? kTexts[kind] : "";
}

// Finds the two levels where the signal dwells longest, from a histogram of its values, so that
// short spikes do not count as top or bottom. Both are returned multiplied by s.
std::optional<MeasureEngine::Levels> MeasureEngine::MeasureTopBottom(const double* x, int w, double s) const {
    if (!x || w <= 0 || !(m_fRangeLow < m_fRangeHigh)) return std::nullopt;
    double mn, mx;
    dsp::min(x, std::size_t(w), &mn);
    dsp::max(x, std::size_t(w), &mx);
    const double lo = std::min(mn, m_fRangeLow), hi = std::max(mx, m_fRangeHigh);
    // The bin count grows with the span: at resolution 8 and a fixed range of width 1, a span of 1
    // gives 2^8 bins and a span of 1.25 gives 2^10.
    const double exponent = std::trunc((hi - lo) * m_nResolution / double(float(m_fRangeHigh - m_fRangeLow)));
    // A wide span would ask for a histogram the machine cannot hold; refused
    // here, since an over-committed allocation would fail only when touched.
    if (!(exponent >= 0) || std::ldexp(1.0, int(std::min(exponent, 60.0))) > kMaxHistogramBins)
        return std::nullopt;
    const int B = 1 << int(exponent);
    const double W = (hi - lo) / B;
    std::vector<int> h;
    std::vector<double> d;
    try {
        h.assign(std::size_t(B), 0);
        d.assign(std::size_t(B), 0.0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    auto bin = [&](double v) {
        const double b = std::trunc((v - lo) / W);
        // The highest value falls exactly on B and is moved into the last bin.
        return int(std::clamp(b, 0.0, double(B - 1)));
    };
    int p = bin(x[0]);
    for (int i = 1; i < w; ++i) {
        const int c = bin(x[i]);
        // A jump also counts bins it passed over: a rise from bin 7 to bin 10 adds to 8, 9 and 10.
        if (std::abs(c - p) <= 1)
            ++h[std::size_t(c)];
        else if (c > p + 1)
            for (int k = p + 1; k <= c; ++k)
                ++h[std::size_t(k)];
        else
            for (int k = c; k <= p - 2; ++k)
                ++h[std::size_t(k)];
        p = c;
    }
    if (B == 1) {
        d[0] = 0;
    } else {
        // Slope of the histogram: one-sided at the ends, taken across both neighbours in between.
        d[0] = h[1] - h[0];
        d[std::size_t(B - 1)] = h[std::size_t(B - 1)] - h[std::size_t(B - 2)];
        for (int k = 1; k + 1 < B; ++k)
            d[std::size_t(k)] = (h[std::size_t(k + 1)] - h[std::size_t(k - 1)]) * 0.5;
    }
    std::vector<int> peaks;
    // The end bins hold the extremes whenever the signal leaves the fixed
    // range (lo is at most the minimum, hi at least the maximum): a falling
    // slope at bin 0 or a rising one at bin B - 1 is a peak there, as no run
    // of slopes could end at either.
    if (B > 1 && d[0] < 0) peaks.push_back(0);
    int q = 0;
    for (int k = 0; k < B; ++k) {
        if (d[std::size_t(k)] == 0) continue;
        // A peak lies where the slope turns from rising to falling. Zero slopes are skipped, so a
        // flat crest gives its middle: rising at 4 and falling at 7 gives 5.
        if (d[std::size_t(k)] < 0 && d[std::size_t(q)] > 0) peaks.push_back(int((q + k) * 0.5));
        q = k;
    }
    if (B > 1 && d[std::size_t(B - 1)] > 0) peaks.push_back(B - 1);
    // Reached, for example, with a single sample, which leaves all counters at zero.
    if (peaks.empty()) peaks.push_back(d[0] >= 0 ? B - 1 : 0);
    // With one peak, top and bottom are the same level.
    int a = peaks[0], b = peaks[0];
    if (peaks.size() > 1) {
        // The two highest counters; a later peak displaces only on a strictly higher count.
        int first = -1, second = -1;
        for (int pk : peaks) {
            if (first < 0 || h[std::size_t(pk)] > h[std::size_t(first)]) {
                second = first;
                first = pk;
            } else if (second < 0 || h[std::size_t(pk)] > h[std::size_t(second)]) {
                second = pk;
            }
        }
        a = first;
        b = second;
    }
    Levels l;
    l.top = (std::max(a, b) * W + lo) * s;
    l.bottom = (std::min(a, b) * W + lo) * s;
    return l;
}

// Counts rises above the upper threshold, each needing a fall below the lower one before the next,
// so noise between them adds nothing. For a signal from -1 to 1 they are 1/3 and -1/3. A constant
// signal has no crossings.
MeasureEngine::Crossings MeasureEngine::CountCrossings(const double* x, int w) {
    Crossings c;
    if (!x || w <= 0) return c;
    double mn, mx;
    dsp::min(x, std::size_t(w), &mn);
    dsp::max(x, std::size_t(w), &mx);
    const double mid = (mx + mn) / 2, band = (mx - mn) / 6;
    const double upper = mid + band, lower = mid - band;
    // A window that begins above the upper threshold is inside a pulse whose rise was not seen, so
    // that pulse is not counted.
    bool armed = !(x[0] > upper);
    for (int i = 1; i < w; ++i) {
        if (armed && x[i] > upper) {
            ++c.count;
            armed = false;
            if (c.first < 0) c.first = i;
            c.last = i;
        }
        if (x[i] < lower) armed = true;
    }
    return c;
}

// Correlates both signals with a cosine and a sine over the whole periods between the first and
// last rise of x, and subtracts the angles. Three rises spanning 400 samples make two periods, k =
// 0.005. When y lags x by a quarter period the result is +90.
std::optional<double> MeasureEngine::Phase(const double* x, const double* y, int w) {
    if (!x || !y || w <= 0) return std::nullopt;
    if (int(m_Work.size()) != w) m_Work.assign(std::size_t(w), 0.0);
    const Crossings c = CountCrossings(x, w);
    const int P = c.count - 1;
    if (P <= 0) return std::nullopt;
    const int n = c.last - c.first;
    const double k = double(P) / n;
    for (int j = 0; j < n; ++j)
        m_Work[std::size_t(j)] = std::cos(2 * M_PI * k * j);
    const double Cx = dsp::dotProd(m_Work.data(), x + c.first, std::size_t(n));
    const double Cy = dsp::dotProd(m_Work.data(), y + c.first, std::size_t(n));
    for (int j = 0; j < n; ++j)
        m_Work[std::size_t(j)] = std::sin(2 * M_PI * k * j);
    const double Sx = dsp::dotProd(m_Work.data(), x + c.first, std::size_t(n));
    const double Sy = dsp::dotProd(m_Work.data(), y + c.first, std::size_t(n));
    double h = std::atan2(Cy, Sy) - std::atan2(Cx, Sx);
    // The difference of two angles can leave the half-turn range; one full turn brings it back.
    if (h > M_PI) h -= 2 * M_PI;
    if (h < -M_PI) h += 2 * M_PI;
    return -h * 180 / M_PI;
}

namespace {

// Rise (or, mirrored, fall) between the 10 % and 90 % levels.
std::optional<double> edgeTime(const double* x, int w, double bottom, double top, bool rise, double dt) {
    const double l10 = bottom + 0.1 * (top - bottom), l90 = bottom + 0.9 * (top - bottom);
    // For a fall the roles are mirrored: "start level" L90, "end level" L10.
    auto pastStart = [&](double v) { return rise ? v > l10 : v < l90; };
    auto pastEnd = [&](double v) { return rise ? v > l90 : v < l10; };
    auto reset = [&](double v) { return rise ? v < l10 : v > l90; };
    // An edge counts only after the signal has been on its starting side, so one already under way
    // when the window opens is passed over.
    bool below = rise ? !(x[0] >= l10) : !(x[0] <= l90);
    int start = -1, end = -1;
    for (int i = 1; i < w && end < 0; ++i) {
        if (start < 0) {
            if (below && pastStart(x[i])) {
                // The edge starts at the last sample before the level was passed. One step may
                // pass both levels, which gives a time of one dt.
                start = i - 1;
                if (pastEnd(x[i])) end = i;
            }
        } else if (pastEnd(x[i])) {
            end = i;
        }
        // Falling back before the end level is reached cancels the attempt, and the search goes
        // on.
        if (end < 0 && reset(x[i])) {
            below = true;
            start = -1;
        }
    }
    if (start < 0 || end < 0) return std::nullopt;
    return (end - start) * dt;
}

// Positive (or, mirrored, negative) pulse width at the level.
std::optional<double> pulseWidth(const double* x, int w, double level, bool positive, double dt) {
    auto above = [&](double v) { return positive ? v > level : v < level; };
    auto atOrAbove = [&](double v) { return positive ? v >= level : v <= level; };
    // A pulse already on at the window's start has no known beginning and is skipped.
    bool waiting = atOrAbove(x[0]);
    int start = -1;
    for (int i = 1; i < w; ++i) {
        if (waiting) {
            if (!atOrAbove(x[i])) waiting = false;
            continue;
        }
        if (start < 0) {
            // Timed from the sample before the pulse to the first one after it: 0 0 1 1 0 at level
            // 0.67 gives 3 * dt.
            if (above(x[i])) start = i - 1;
        } else if (positive ? x[i] < level : x[i] > level) {
            return (i - start) * dt;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<double> MeasureEngine::Measure(int kind, const double* x, int w, double A, double dt,
                                             const double* y) {
    if (!x || w <= 0) return std::nullopt;
    double mn, mx;
    dsp::min(x, std::size_t(w), &mn);
    dsp::max(x, std::size_t(w), &mx);
    switch (kind) {
    case kFrequency:
    case kPeriod: {
        const Crossings c = CountCrossings(x, w);
        // A period lies between two rises, so three crossings make two periods: 400 samples apart
        // at dt 1e-5 they give 0.002, or 500 as a frequency.
        const int periods = c.count - 1;
        if (periods < 1) return std::nullopt;
        const double span = (c.last - c.first) * dt;
        return kind == kFrequency ? periods / span : span / periods;
    }
    case kMean: {
        double m;
        dsp::mean(x, std::size_t(w), &m);
        return m * A;
    }
    case kPeakToPeak:
        return (mx - mn) * A;
    case kRms: {
        double v;
        if (!dsp::stdDev(x, std::size_t(w), &v)) return std::nullopt;
        return v * A;
    }
    case kMinimum:
        return mn * A;
    case kMaximum:
        return mx * A;
    case kRise:
    case kFall: {
        // Scale 1 keeps the levels in sample units, because edgeTime compares them with the
        // samples themselves.
        auto l = MeasureTopBottom(x, w, 1.0);
        if (!l) return std::nullopt;
        return edgeTime(x, w, l->bottom, l->top, kind == kRise, dt);
    }
    case kPositivePulse:
        // Two thirds of the way up is the upper threshold of CountCrossings; the negative pulse
        // uses the lower one.
        return pulseWidth(x, w, mn + 2.0 / 3.0 * (mx - mn), true, dt);
    case kNegativePulse:
        return pulseWidth(x, w, mn + 1.0 / 3.0 * (mx - mn), false, dt);
    case kPositiveOvershoot:
    case kNegativeOvershoot: {
        auto l = MeasureTopBottom(x, w, 1.0);
        if (!l) return std::nullopt;
        // Both terms are still in sample units, so the difference is scaled once, here.
        return kind == kPositiveOvershoot ? (mx - l->top) * A : (l->bottom - mn) * A;
    }
    case kTop:
    case kBottom: {
        auto l = MeasureTopBottom(x, w, A);
        if (!l) return std::nullopt;
        return kind == kTop ? l->top : l->bottom;
    }
    case kPhase:
        return Phase(x, y, w);
    default:
        return std::nullopt;
    }
}

} // namespace quillmar
