// The measurement table's lists and value texts.
#include "quillmar/readout.h"

#include <algorithm>
#include <cmath>

#include "quillmar/measure.h"

namespace quillmar {

namespace {

// Time, voltage and frequency texts: a value that shows as 0 keeps the unit
// of a hundredth of a division (the panel indicators' resolution).
std::string Time(ReadoutScales& s, double t, double timeBase) {
    // Infinity and NaN are caught here, so the scale only has to format finite numbers.
    if (!std::isfinite(t)) return "?";
    return s.time.FormatWithUnitRef(t, 0.01 * timeBase);
}
std::string Volts(ReadoutScales& s, double v, double voltsPerDiv) {
    if (!std::isfinite(v)) return "?";
    return s.volts.FormatWithUnitRef(v, 0.01 * voltsPerDiv);
}
std::string Frequency(ReadoutScales& s, double f) {
    // Zero counts as no reading, like infinity or NaN, so no reference unit is passed for it.
    if (!std::isfinite(f) || f == 0) return "?";
    return s.frequency.FormatWithUnit(f);
}

// MeasurementText tests frequency and phase before this, and whatever is not listed here ends up
// formatted as volts, so a new time kind has to be added to this test.
bool IsTimeKind(int k) {
    return k == kPeriod || k == kRise || k == kFall || k == kPositivePulse || k == kNegativePulse;
}

} // namespace

const std::vector<std::string>& SourceList() {
    static const std::vector<std::string> l{"Канал 1", "Канал 2"};
    return l;
}

const std::vector<std::string>& KindList(int mode) {
    static const std::vector<std::string> none;
    static const std::vector<std::string> measure = [] {
        std::vector<std::string> l;
        for (int k = 0; k < kMeasureKinds; ++k)
            l.emplace_back(MeasureKindText(k));
        // This last entry ("none") gets index kMeasureKinds, which MeasurementText turns into an
        // empty text.
        l.emplace_back("Нет");
        return l;
    }();
    // The order is tied to the case numbers in XCursorText: index 6 is the frequency there, and
    // index 7 falls to its default and shows a blank.
    static const std::vector<std::string> x{"Разность,В", "Разность,с", "Курсор1,с", "Курсор1,В",
                                            "Курсор2,с",  "Курсор2,В",  "Частота",   "Нет"};
    static const std::vector<std::string> y{"Разность,В", "Курсор1", "Курсор2", "Нет"};
    switch (mode) {
    case kTableMeasure:
        return measure;
    case kTableXMarkers:
        return x;
    case kTableYMarkers:
        return y;
    default:
        return none;
    }
}

// The scales are taken by value because formatting changes their state; the caller's scales stay
// as they were.
std::string MeasurementText(int kind, std::optional<double> value, double voltsPerDiv, double timeBase,
                            ReadoutScales s) {
    // Testing the kind before the value keeps a row set to "none" blank, while a real kind without
    // a value shows "?".
    if (kind < 0 || kind >= kMeasureKinds) return "";
    if (!value) return "?";
    const double v = *value;
    if (kind == kFrequency) return Frequency(s, v);
    if (kind == kPhase) return v == 0 || !std::isfinite(v) ? "?" : s.phase.FormatWithUnit(v);
    if (IsTimeKind(kind)) return Time(s, v, timeBase);
    return Volts(s, v, voltsPerDiv);
}

std::optional<double> SampleUnderMarker(const CursorInputs& c, double pos) {
    if (!c.display || c.display->empty()) return std::nullopt;
    // With 4096 points shown, a position of 0.25 and no trigger offset, this gives sample 1024.
    const double at = std::trunc(c.pointsShown * pos + c.triggerOffset);
    const long n = long(c.display->size());
    // The clamp is done in double, before the conversion, because converting an out-of-range
    // double to long is undefined. A non-finite position reads sample 0.
    const long i = std::isfinite(at) ? long(std::clamp(at, 0.0, double(n - 1))) : 0;
    return (*c.display)[std::size_t(i)];
}

std::string XCursorText(int kind, const CursorInputs& c, ReadoutScales s) {
    // Samples are fractions of ten divisions: 0.2 at 0.5 V per division is 0.2 * 10 * 0.5 = 1 V.
    const double A = 10 * c.voltsPerDiv, t = c.timeBase;
    auto sample = [&](double pos) -> std::optional<double> { return SampleUnderMarker(c, pos); };
    switch (kind) {
    case 0: {
        const auto a = sample(c.markerX1Pos), b = sample(c.markerX2Pos);
        return a && b ? Volts(s, std::fabs(*b - *a) * A, c.voltsPerDiv) : "?";
    }
    case 1:
        return Time(s, std::fabs(c.x1 - c.x2) * t, t);
    case 2:
        // A single cursor's time is measured from the delay; in the difference of two cursors the
        // delay cancels, so case 1 leaves it out.
        return Time(s, (c.x1 - c.delay) * t, t);
    case 3: {
        const auto a = sample(c.markerX1Pos);
        return a ? Volts(s, *a * A, c.voltsPerDiv) : "?";
    }
    case 4:
        return Time(s, (c.x2 - c.delay) * t, t);
    case 5: {
        const auto b = sample(c.markerX2Pos);
        return b ? Volts(s, *b * A, c.voltsPerDiv) : "?";
    }
    case 6: {
        // Coincident markers have no finite frequency.
        const double span = std::fabs(c.x1 - c.x2) * t;
        // Markers 2 divisions apart at 0.001 s per division span 0.002 s and give 500 Hz.
        return span > 0 ? Frequency(s, 1 / span) : "?";
    }
    default:
        return " ";
    }
}

std::string YCursorText(int kind, const CursorInputs& c, ReadoutScales s) {
    if (kind < 0 || kind > 2) return " ";
    return Volts(s, std::fabs(c.y1 - c.y2) * c.voltsPerDiv, c.voltsPerDiv);
}

SpectrumAxis ComputeSpectrumAxis(int sweepLength, double duration, int q, const CValueScale& frequency) {
    SpectrumAxis a;
    // Written as a negated comparison so that a NaN duration is rejected too; the caller then gets
    // the default axis.
    if (q <= 0 || !(duration > 0) || sweepLength <= 0) return a;
    // Rounds 2q up to a power of two. For q = 1000 that is 2048, and 4096 samples over 0.01 s then
    // give a span of 204800 * 1000 / 2048 = 100000 and a step of 100.
    a.transform = int(std::pow(2.0, double(int(std::ceil(std::log(2.0 * q) / std::log(2.0))))));
    a.span = (double(sweepLength) / (2 * duration)) * (double(q) / a.transform);
    a.step = float(a.span / q);
    a.unit = frequency.UnitIndex(a.step);
    // A step above half of the next unit already moves up to it: with units of 1 and 1000, a step
    // of 600 is shown in thousands.
    if (a.unit + 1 < frequency.UnitCount() && a.step > 0.5 * double(frequency.UnitFactor(a.unit + 1)))
        ++a.unit;
    // UnitFactor answers -1 for an index outside its list, so an empty scale must not reach the
    // division.
    const double factor = frequency.UnitCount() > 0 ? double(frequency.UnitFactor(a.unit)) : 1.0;
    a.xEnd = int(std::trunc(a.span / factor));
    return a;
}

} // namespace quillmar
