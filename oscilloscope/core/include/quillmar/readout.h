// The read-outs of the measurement table: the lists its dialog offers (the
// sources and each mode's kinds), and the value text of one row in each mode:
// an automatic measurement formatted with its quantity's scale, or the
// arithmetic of the screen's X or Y markers (differences, positions against
// the delay, samples under the markers, the frequency of the marker span).
// Texts are the Russian source texts and the scales' formatted numbers; a
// value that cannot be given (a division by zero, no sample) shows "?".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quillmar/state.h"
#include "quillmar/value_scale.h"

namespace quillmar {

// "Канал 1", "Канал 2".
const std::vector<std::string>& SourceList();
// The kinds of mode 1 (the sixteen measurements, then "Нет"), 2 and 3; empty for other modes.
const std::vector<std::string>& KindList(int mode);

// The scales the texts are formatted with.
struct ReadoutScales {
    CValueScale& time;
    CValueScale& volts; // of the row's source channel
    CValueScale& frequency;
    CValueScale& phase;
};

// What the cursor read-outs use: marker positions in divisions, the delay in
// divisions, seconds and volts per division, the screen's X marker fractions
// and the shown samples of the row's channel.
struct CursorInputs {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, delay = 0;
    double timeBase = 0, voltsPerDiv = 0;
    double markerX1Pos = 0, markerX2Pos = 0;
    const Sweep* display = nullptr;
    int pointsShown = 0, triggerOffset = 0;
};

// A measured value of kind `kind` (nothing: unavailable), as its row shows it.
std::string MeasurementText(int kind, std::optional<double> value, double voltsPerDiv, double timeBase,
                            ReadoutScales scales);
// Mode 2 and mode 3 read-outs.
std::string XCursorText(int kind, const CursorInputs& c, ReadoutScales scales);
std::string YCursorText(int kind, const CursorInputs& c, ReadoutScales scales);
// The sample under an X marker at screen fraction `pos`, limited to the array.
std::optional<double> SampleUnderMarker(const CursorInputs& c, double pos);

// The spectrum window's frequency axis for q spectrum values of a sweep of
// `sweepLength` points lasting `duration` seconds: the transform length
// N' = 2^ceil(log2(2q)), the span e = sweepLength / (2 duration) x q / N' in
// Hz, the step e / q, the unit (the frequency scale's unit of the step, one
// up when the step is above half the next unit's factor) and the axis end
// trunc(e / factor).
struct SpectrumAxis {
    int transform = 0;
    double span = 0;
    float step = 0;
    int unit = 0;
    int xEnd = 0;
};
SpectrumAxis ComputeSpectrumAxis(int sweepLength, double duration, int q, const CValueScale& frequency);

} // namespace quillmar
