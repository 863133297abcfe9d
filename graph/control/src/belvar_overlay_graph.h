// What the overlays over the curves (the additional windows and the
// cursors) read of the graph: the control implements it, and the overlays
// reach the graph through nothing else.
#pragma once

#include "belvar_readouts.h"
#include "graphsettings/Struct_belvar.h"

#include <cstdint>

class OverlayGraph {
public:
    virtual ~OverlayGraph() = default;
    // The live settings block, whose window and cursor records the
    // overlays edit.
    virtual Struct_belvar& Block() const = 0;
    virtual ReadoutView Readouts() const = 0;
    // The points that have a pixel column, and the column of one of them.
    virtual int32_t PointCount() const = 0;
    virtual int32_t PointPixel(int32_t point) const = 0;
    // The row a curve's sample at a point is drawn at, as the curves pass
    // left it.
    virtual int32_t SampleRow(int curve, int32_t point) const = 0;
    // The row of a curve's value at a point on the curve's own axis.
    virtual int32_t ValueRow(int curve, int32_t point) const = 0;
    // The row of a value on a curve's axis.
    virtual int32_t RowOfValue(double y, int curve) const = 0;
    // The point nearest a pixel column.
    virtual int32_t PointAtPixel(int32_t x) const = 0;
};
