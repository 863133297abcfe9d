// The geometry of the graph's grid and axis labels, apart from drawing it:
// the Y ticks and their rows, the walk of the vertical grid lines and their
// X ticks for each kind of X axis, the label texts of both axes, and the
// borders that the value-axis labels and captions ask of the grid. The
// frame (belvar_gl.cpp) draws what these compute; the functions only read
// the engine and the settings block, so they run without a display.
#pragma once

#include "belvar_text.h"
#include "graphengine/GraphEngine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr int kDrawSlots = 120;

// A Y tick: the value is in decades on a logarithmic axis.
struct YTick {
    uint8_t major = 0, label = 0;
    int32_t row = 0;
    double value = 0;
};

// An X tick as the label drawing reads it: the minor class orders the
// labels of a logarithmic axis (1 for the factors 2 and 5, 0 for 3, 2 for
// the others).
struct XTick {
    uint8_t major = 0, label = 1, minorClass = 0, spare = 0;
    int32_t pixel = 0;
    double value = 0;
};
static_assert(sizeof(XTick) == 16);

struct YTickLayout {
    std::vector<YTick> ticks; // ascending by value
    uint32_t majors = 0, minors = 0;
};

// The row of a Y value (in scale units) on the grid: the window spans the
// rows from top_y + height_y - 1 up to top_y + 1.
int32_t YTickRow(const Struct_belvar& s, double v);
// The ticks of the main value axis with at most `limit` of them where the
// minors can be thinned; label flags from the text height.
YTickLayout ComputeYTicks(const Struct_belvar& s, int32_t limit, int32_t textHeight);

struct XGridLine {
    int32_t pixel = 0;
    int width = 1;
};
struct XGridLayout {
    std::vector<XGridLine> lines;
    std::vector<XTick> ticks;
    std::array<int32_t, kDrawSlots> slots; // the column of line k of a linear uniform X, else -1
    double leftValue = 0, rightValue = 0;  // 0 for the kinds without a walk
};
XGridLayout ComputeXGrid(const graphengine::GraphEngine& e);

// The calendar step of a date axis, in seconds: the smallest of 1, 2, 5,
// 10, 15 and 30 seconds, 1, 2, 5, 10, 15 and 30 minutes, 1, 2, 3, 6 and 12
// hours, 1, 2 and 7 days (then multiples of 7 days) that is at least
// `minimum` seconds and, when `multipleOf` is above 0, a multiple of it.
double CalendarStep(double minimum, double multipleOf = 0);
// The step of the grid lines of a date axis over a span of days: about one
// line per 50 pixels of the grid.
double TimeLineStep(double spanDays, int32_t widthX);
// The OLE dates of [first, last] (days) that fall on whole multiples of a
// step of seconds, counted from midnight, ascending; at most `limit`.
std::vector<double> CalendarTicks(double first, double last, double stepSeconds, std::size_t limit = 10000);

// Round values of an explicit, rising and positive X array between points
// li and ri: the decades (class 0), then 2 and 5 times them (class 1), at
// pixels interpolated between the points on a logarithmic scale. Empty
// when the visible X values are not positive and rising.
std::vector<XTick> RoundExplicitXTicks(const double* x, const std::function<int32_t(int32_t)>& pixelAt,
                                       int32_t li, int32_t ri);

// "%.4g" for a value with a fractional part and at most three integer
// digits, else the value rounded half away from zero with "%.0f".
std::u16string FormatTickValue(double v);
// An explicit X value: "%.4g" below 1000, else "%.4gk" of a thousandth.
std::u16string FormatExplicitXValue(double v);

// The text of a value-axis label: "***" out of range; the boundary labels
// rounded for display and in "%.2g" for orders outside -5..5; trailing
// zeros trimmed. Empty for a value that is not finite.
enum class ValueLabelKind { Bottom = 0, Top = 1, Tick = 2 };
std::u16string ValueLabelText(double value, bool inRange, ValueLabelKind kind);
// The value record n shows for v (scale units of the main axis), and
// whether it is within the float range.
double AxisLabelValue(const graphengine::GraphEngine& e, int n, double v, bool& inRange);

// The borders from the label-area widths of the used value-axis records;
// true when left_x or right_x changed. `buttonFace` tells whether the
// background is the button face (no sunken edge to make room for).
bool LayoutValueAxes(Struct_belvar& s, int32_t boundsWidth, int32_t request, bool buttonFace);

// X label placement of a logarithmic axis: a slot per tick, shown when it
// lies within [firstFree, rightLimit] and overlaps no shown neighbour.
struct LabelSlot {
    uint8_t shown = 0;
    int32_t x0 = 0, x1 = 0;
    double value = 0;
    std::u16string text;
};
bool SlotFits(const std::vector<LabelSlot>& slots, std::size_t k);
void PlaceLabelSlot(std::vector<LabelSlot>& slots, const std::vector<XTick>& ticks, int32_t firstFree,
                    int32_t rightLimit, int32_t gap, std::size_t k,
                    const std::function<TextExtent(const std::u16string&)>& measure);
