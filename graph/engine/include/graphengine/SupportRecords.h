// Two small records of the graph control's window: the record of the last
// mouse event as the message handlers fill it, and the pixel span of one
// column of a curve as the curve drawing normalises it.
#pragma once

#include <cstdint>

namespace graphengine {

// The kind bytes say what the record was last filled by: 4, 0 a button
// press; 5, 5 a release; 3, 3 a move; 6, 6 a wheel step; 1, 1 a view
// property set by the host.
struct MouseRecord {
    uint8_t kind = 0, kindAfter = 0;
    int32_t keys = 0;
    int16_t delta = 0;
    int32_t cursorPoint = 0; // the main cursor's point at a wheel event
    int32_t mousePoint = 0;  // the point under the mouse at a wheel event
    int32_t zone = -1;
    int32_t x = -1, y = -1;
    int32_t anchorX = -1, anchorY = -1;

    void SetPress(int32_t zoneCode, int32_t px, int32_t py, int32_t keyFlags);
    void SetRelease(int32_t zoneCode, int32_t px, int32_t py, int32_t keyFlags);
    void SetMove(int32_t zoneCode, int32_t px, int32_t py, int32_t keyFlags);
    void SetWheel(int32_t zoneCode, int32_t px, int32_t py, int32_t keyFlags, int16_t wheelDelta,
                  int32_t cursor, int32_t point);
    void SetViewChanged();
    void SaveAnchor();
    bool HasMoved() const;
};

// One column of a curve: y1 and y2 the rows of its two ends, 2147483647
// when not set; top and bottom the ends clamped into the grid, middle the
// row a line joins it at.
inline constexpr int32_t kNoRow = 2147483647;
struct PixelSpan {
    uint8_t single = 0, valid = 0;
    int32_t middle = kNoRow;
    int32_t y1 = kNoRow, y2 = kNoRow;
    int32_t top = kNoRow, bottom = kNoRow;
};
void NormalizeSpan(PixelSpan& span, int32_t topBound, int32_t bottomBound);

} // namespace graphengine
