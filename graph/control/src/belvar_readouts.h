// Belvar's readouts: the name, Y and X texts of a point of a curve, and the
// readout bubble that shows them for the chosen curve beside the main
// cursor: three sections (name, Y, X) of white rounded boxes with black
// outlines, on the cursor's right unless it would leave the grid.
//
// The object owns the bubble's rounded box (and its GLU quadric) and reads
// the graph only through the view it is handed. Where the bubble goes is
// worked out apart from its drawing, with a measure of the text face, so
// that it can be checked without a context.
#pragma once

#include "belvar_curves.h"
#include "belvar_rounded.h"
#include "belvar_text.h"
#include "graphsettings/Struct_belvar.h"
#include "report/SmartArray.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the readouts read of the graph: the block, the samples (curve after
// curve, the block's size points each), the X values and the limits a
// limited curve's values are kept within.
struct ReadoutView {
    const Struct_belvar& s;
    const SmartArray<float>& samples;
    const SmartArray<double>& xs;
    double lowLimit = 0, highLimit = 0;
};

// The readout bubble of the chosen curve: its texts and sizes, the side of
// the cursor it is on and the baseline of its X text.
struct BubblePlace {
    std::u16string name, y, x;
    bool left = false;
    int32_t yb = 0, W = 0, V = 0, X = 0;
    int32_t hn = 0, hy = 0, hx = 0, wn = 0, wy = 0, wx = 0;
};

class BelvarReadouts {
public:
    using Measure = std::function<TextExtent(bool bold, const std::u16string&)>;
    // Prints a text in black at a baseline origin given from the window's
    // top (y down).
    using Print = std::function<void(double x, double yDown, const std::u16string&)>;

    // The name, "Y: ..." and "X: ..." of a point; false with "Y:" and "X:"
    // for a curve or point out of range.
    static bool PointReadout(const ReadoutView& v, int curve, int32_t point, std::u16string& name,
                             std::u16string& yText, std::u16string& xText);
    // The bubble of a curve at the main cursor's point, over the pixel
    // records the curve was last drawn from; false when it is not drawn.
    static bool Bubble(const ReadoutView& v, int curve, int32_t cursorPoint,
                       const std::vector<PixelRecord>& records, const Measure& measure, BubblePlace& out);
    // Draws a bubble placed at the cursor's column, in the frame's OpenGL
    // context.
    void Draw(const BubblePlace& p, double cursorX, const Print& print);
    // Releases the box's quadric (see BelvarRoundedBox::Release).
    void Release(bool contextCurrent) { m_Box.Release(contextCurrent); }

private:
    BelvarRoundedBox m_Box;
};

// A time span of seconds as the window deltas show it: days, hours and
// minutes before the seconds ("1:02:05", "42"), to the whole second.
std::u16string FormatSpan(double seconds);
// The integer part of a finite value and its fraction rounded to two
// significant digits (12.3456 -> 12.35, -0.012345 -> -0.012).
double TidyFraction(double v);
// The label before a value format's conversion (blanks and '=' trimmed) and
// the unit after its conversion letter.
void SplitFormatLabelUnit(const std::u16string& format, std::u16string& label, std::u16string& unit);
