// The sixteen automatic measurements of a shown sweep: levels, extremes and
// deviation, rise and fall times, pulse widths, overshoots, frequency, period
// and the phase of the other channel, with the histogram estimate of the top
// and bottom levels and the hysteresis crossing count they rest on. Each
// computation answers a value or nothing (no value when the sweep gives none).
#pragma once

#include <optional>
#include <vector>

namespace quillmar {

enum MeasureKind {
    kFrequency = 0,
    kPeriod,
    kMean,
    kPeakToPeak,
    kRms,
    kMinimum,
    kMaximum,
    kRise,
    kFall,
    kPositivePulse,
    kNegativePulse,
    kPositiveOvershoot,
    kNegativeOvershoot,
    kTop,
    kBottom,
    kPhase,
    kMeasureKinds
};

// The text of a measurement kind (Russian source text); empty for an unknown code.
const char* MeasureKindText(int kind);

// Histograms above this many bins are refused rather than allocated.
inline constexpr double kMaxHistogramBins = double(1 << 24);

class MeasureEngine {
public:
    MeasureEngine() = default;

    struct Crossings {
        int count = 0, first = -1, last = -1;
    };
    struct Levels {
        double top = 0, bottom = 0;
    };

    // x: w samples; A: the amplitude scale (ten volts per division); dt: the
    // time step; y: the other channel's w samples (phase only).
    std::optional<double> Measure(int kind, const double* x, int w, double A, double dt,
                                  const double* y = nullptr);

    std::optional<Levels> MeasureTopBottom(const double* x, int w, double s) const;
    static Crossings CountCrossings(const double* x, int w);
    std::optional<double> Phase(const double* x, const double* y, int w);

private:
    double m_fRangeLow = 0.0, m_fRangeHigh = 1.0;
    int m_nResolution = 8;
    std::vector<double> m_Work;
};

} // namespace quillmar
