// What the curve drawing keeps and sends: one PixelRecord per drawing column
// of a curve (the lowest and the highest row of the samples that fall into
// the column, or one point's row in the per-point mode), and the batch of
// primitives a curve style makes from the records before they go to OpenGL
// in one vertex array. The batch is plain data so that what a style draws
// can be checked without a context, and the number of vertices a curve
// costs is counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A drawing column of a curve. y1 is the raw row of the highest drawn value
// (2147483647 while not set), y2 the raw row of the lowest one or the fill
// base; top and bottom the two clamped into the grid rows; middle the row a
// line joins the column at. -2147483648 (kNoPixelRow) is no row.
inline constexpr int32_t kNoPixelRow = INT32_MIN;
struct PixelRecord {
    uint8_t single = 0, valid = 0;
    int32_t middle = INT32_MIN;
    int32_t y1 = INT32_MAX;
    int32_t y2 = INT32_MIN, top = INT32_MIN, bottom = INT32_MIN;
};
// Normalises a record against the grid rows top..bottom: an unset y1 is no
// row; a record with neither row holds no data; one missing row takes the
// other's value.
void NormalizeSpan(PixelRecord& record, int32_t topBound, int32_t bottomBound);

// Primitive kinds (the OpenGL modes of the same numbers).
inline constexpr uint32_t kPrimPoints = 0x0, kPrimLines = 0x1, kPrimLineLoop = 0x2, kPrimLineStrip = 0x3,
                          kPrimQuads = 0x7, kPrimQuadStrip = 0x8;

struct CurvePrimitive {
    uint32_t mode = kPrimLines;
    uint32_t first = 0, count = 0; // vertices
    uint32_t colour = 0;           // COLORREF
    float width = 1;
};

// Vertices are window pixels (y down); a pixel (x, y) is drawn at its centre.
struct CurveBatch {
    std::vector<float> xy;
    std::vector<CurvePrimitive> prims;
    bool stipple = false;
    int32_t stippleFactor = 1;
    uint16_t stipplePattern = 0xFFFF;

    void clear() {
        xy.clear();
        prims.clear();
        stipple = false;
        stippleFactor = 1;
        stipplePattern = 0xFFFF;
    }
    void begin(uint32_t mode, uint32_t colour, float width) {
        prims.push_back({mode, uint32_t(xy.size() / 2), 0, colour, width});
    }
    void add(double x, double y) {
        xy.push_back(float(x));
        xy.push_back(float(y));
        ++prims.back().count;
    }
    // Drops a primitive that got no vertex.
    void end() {
        if (!prims.empty() && prims.back().count == 0) prims.pop_back();
    }
    std::size_t vertices() const { return xy.size() / 2; }
};
