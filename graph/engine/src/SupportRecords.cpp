/*
 * Fills mouse records and brings pixel spans into a form ready for use. Each setter writes only
 * the fields of its own event, and the rest keep their earlier values. A press sets the anchor,
 * while moves, releases and wheel turns set the current point; HasMoved compares the two.
 */
#include "graphengine/SupportRecords.h"

#include <algorithm>

namespace graphengine {

void MouseRecord::SetPress(int32_t zoneCode, int32_t px, int32_t py, int32_t keyFlags) {
    kind = 4;
    kindAfter = 0;
    zone = zoneCode;
    anchorX = px;
    anchorY = py;
    keys = keyFlags;
}

void MouseRecord::SetRelease(int32_t zoneCode, int32_t px, int32_t py, int32_t keyFlags) {
    kind = kindAfter = 5;
    zone = zoneCode;
    x = px;
    y = py;
    keys = keyFlags;
}

void MouseRecord::SetMove(int32_t zoneCode, int32_t px, int32_t py, int32_t keyFlags) {
    kind = kindAfter = 3;
    zone = zoneCode;
    x = px;
    y = py;
    keys = keyFlags;
}

void MouseRecord::SetWheel(int32_t zoneCode, int32_t px, int32_t py, int32_t keyFlags, int16_t wheelDelta,
                           int32_t cursor, int32_t point) {
    kind = kindAfter = 6;
    zone = zoneCode;
    x = px;
    y = py;
    keys = keyFlags;
    delta = wheelDelta;
    cursorPoint = cursor;
    mousePoint = point;
}

void MouseRecord::SetViewChanged() {
    kind = kindAfter = 1;
}

void MouseRecord::SaveAnchor() {
    anchorX = x;
    anchorY = y;
}

bool MouseRecord::HasMoved() const {
    return x != anchorX || y != anchorY;
}

// One missing row is taken from the other, and two missing rows make the span invalid. With y1 =
// 5, y2 missing and bounds 10..100, top and bottom both become 10, so the span is single.
void NormalizeSpan(PixelSpan& span, int32_t topBound, int32_t bottomBound) {
    if (span.y1 == kNoRow && span.y2 == kNoRow) {
        span.valid = 0;
        span.single = 1;
        span.middle = span.top = span.bottom = kNoRow;
        return;
    }
    if (span.y1 == kNoRow) span.y1 = span.y2;
    if (span.y2 == kNoRow) span.y2 = span.y1;
    span.valid = 1;
    span.top = std::clamp(span.y1, topBound, bottomBound);
    span.bottom = std::clamp(span.y2, topBound, bottomBound);
    span.single = span.top == span.bottom;
    span.middle = span.single ? span.top : (span.top + span.bottom) / 2;
}

} // namespace graphengine
