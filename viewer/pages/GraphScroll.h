// The graph page's scroll arithmetic, without windows: where the page's
// horizontal scroll bar stands for the graph control's visible X window, and
// what one scroll action asks of the control. The bar spans the whole data
// range of the document (GraphPageRange) in ten-thousandths; the control may
// hold only part of it (at most 500,000 points), in which case a scroll also
// moves the control's data start and the view re-sends the curves from the
// posted start fraction.
//
// A range that is not finite and positive, or a step not above 0 (equal X
// values, a date axis whose step stayed 0), cannot be divided by: the bar
// then shows the whole range and a scroll changes nothing. No value that is
// not finite is ever converted to an integer here.
#pragma once

#include "GraphPageRange.h"

#include <cstdint>

// The scroll bar's range, page and position.
struct GraphScrollBar {
    int32_t min = 0;
    int32_t max = 10000;
    int32_t page = 10000;
    int32_t pos = 0;
    friend bool operator==(const GraphScrollBar&, const GraphScrollBar&) = default;
};

inline constexpr int32_t kGraphScrollRange = 10000;
// From this point count on, the control holds only part of the data.
inline constexpr int32_t kGraphLargeData = 500000;
// The most points the view sends the control from a start fraction, minus one.
inline constexpr int32_t kGraphLastSentPoint = 499999;
// The posted start fraction is in millionths.
inline constexpr double kGraphFractionScale = 1000000.0;

// True when [first, end] can be divided by: both finite and end above first.
bool GraphRangeUsable(double first, double end);

// The end the bar spans: the page's end, or the control's when the page's
// is negative (no document shown yet).
double GraphScrollEnd(const GraphPageRange& range, double controlXend);

// The bar for a visible window of left edge `left` and width `width` over
// [first, end]: position and page in ten-thousandths of the range, truncated.
// An unusable range, or a position or page that is not a finite number, gives
// the whole range (position 0, page 10,000).
GraphScrollBar GraphScrollBarFor(double first, double end, double left, double width);

// What the handler read from the graph control before the scroll.
struct GraphScrollInput {
    uint32_t code = 0;    // SB_ scroll code
    uint32_t pos = 0;     // thumb position of the scroll message
    int32_t size = 0;     // the control's point count (Size)
    double dataFirst = 0; // A: the control's first X (Xfirst, or X[0] on an explicit X axis)
    double dataEnd = 0;   // B: the control's last X (Xend, or X[Size - 1])
    double left = 0;      // L: Mathlx
    double width = 0;     // W: Mathdx
};

// What the handler does after it.
struct GraphScrollStep {
    enum class Action {
        kNothing,   // leave the control and the bar as they are
        kEndScroll, // set the bar to the kept position and start the 100 ms timer
        kMove,      // apply the fields below and post the fraction
    };
    Action action = Action::kNothing;
    int32_t scrollPos = 0; // the page's kept position (m_scrollPos) after the step
    double xfirst = 0;     // the control's new Xfirst
    double xend = 0;       // the control's new Xend
    double left = 0;       // new Mathlx (clamped)
    double width = 0;      // new Mathdx (the window snapped to whole points)
    int32_t fraction = 0;  // lParam of the re-send message: the data start in millionths
    double dataFirst = 0;  // A after the step (moved along on large data)
};

// One scroll action over the page's range; `keptPos` is m_scrollPos before it.
GraphScrollStep GraphScrollFor(const GraphPageRange& range, const GraphScrollInput& in, int32_t keptPos);

// Converts a double to int32 by truncation, saturating at the type's ends;
// a value that is not a number gives `otherwise`.
int32_t GraphTruncate(double v, int32_t otherwise = 0);
