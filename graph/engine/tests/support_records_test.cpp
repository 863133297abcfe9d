/*
 * Checks two small records: the mouse event, whose setters each stamp a kind and fill only their
 * own fields, and the pixel span, whose ends are clamped to the plot and joined into top, bottom
 * and middle. The mouse test sends one record through all setters in turn, so its later checks
 * depend on the earlier calls.
 */
#include "graphengine/SupportRecords.h"

#include <gtest/gtest.h>

using namespace graphengine;

TEST(MouseRecord, EachSetterItsKindAndFields) {
    MouseRecord m;
    m.SetPress(7, 10, 20, 0x1);
    EXPECT_EQ(m.kind, 4);
    EXPECT_EQ(m.kindAfter, 0);
    EXPECT_EQ(m.anchorX, 10);
    EXPECT_EQ(m.anchorY, 20);
    EXPECT_EQ(m.x, -1); // a press moves the anchor only
    m.SetMove(7, 10, 20, 0x1);
    EXPECT_EQ(m.kind, 3);
    EXPECT_FALSE(m.HasMoved());
    m.SetMove(7, 13, 20, 0x1);
    EXPECT_TRUE(m.HasMoved());
    // HasMoved compares the position with the anchor. Saving makes 13, 20 the new anchor, so the
    // same position no longer counts as a move.
    m.SaveAnchor();
    EXPECT_FALSE(m.HasMoved());
    m.SetRelease(2, 15, 21, 0);
    EXPECT_EQ(m.kind, 5);
    EXPECT_EQ(m.kindAfter, 5);
    EXPECT_EQ(m.zone, 2);
    m.SetWheel(3, 1, 2, 0x8, -120, 44, 45);
    EXPECT_EQ(m.kind, 6);
    EXPECT_EQ(m.delta, -120);
    EXPECT_EQ(m.cursorPoint, 44);
    EXPECT_EQ(m.mousePoint, 45);
    m.SetViewChanged();
    EXPECT_EQ(m.kind, 1);
    EXPECT_EQ(m.kindAfter, 1);
}

TEST(NormalizeSpan, EndsClampedAndJoined) {
    const struct {
        const char* label;
        int32_t y1, y2;
        uint8_t valid, single;
        int32_t top, bottom, middle;
    } cases[] = {
        {"neither end", kNoRow, kNoRow, 0, 1, kNoRow, kNoRow, kNoRow},
        {"only the end: a single column there", kNoRow, 30, 1, 1, 30, 30, 30},
        {"only the start", 40, kNoRow, 1, 1, 40, 40, 40},
        {"only the end, beyond the bottom", kNoRow, 500, 1, 1, 100, 100, 100},
        {"both, clamped", 5, 60, 1, 0, 10, 60, 35},
        {"both equal after clamping", -20, 0, 1, 1, 10, 10, 10},
    };
    for (const auto& c : cases) {
        PixelSpan s;
        s.y1 = c.y1;
        s.y2 = c.y2;
        // With limits 10 and 100, the ends 5 and 60 become 10 and 60 with the middle at 35. A lone
        // end serves as both, and ends that meet after clamping count as single.
        NormalizeSpan(s, 10, 100);
        EXPECT_EQ(s.valid, c.valid) << c.label;
        EXPECT_EQ(s.single, c.single) << c.label;
        EXPECT_EQ(s.top, c.top) << c.label;
        EXPECT_EQ(s.bottom, c.bottom) << c.label;
        EXPECT_EQ(s.middle, c.middle) << c.label;
    }
}
