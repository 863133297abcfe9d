/*
 * Checks how scrolling, zooming, the wheel and dragging move the visible window. Each test builds
 * a small engine, sets the window's indices or Y range by hand, calls one navigation method and
 * compares the new window with numbers worked out beforehand. The return values are checked too,
 * since they tell whether the call moved or handled anything.
 */
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace graphengine;
using enginetest::makeEngine;

namespace {

// A scroll keeps the window's width and stops at the data's end. From 3..50, five points to the
// left are cut to three, giving 0..47; from 80..95, ten to the right are cut to four, giving
// 84..99. At the end itself the result is false.
TEST(Navigation, Scrolls) {
    struct Case {
        bool left;
        int32_t n, l, r, wantL, wantR;
        bool moved;
    } cases[] = {{true, 5, 3, 50, 0, 47, true},
                 {true, 5, 0, 50, 0, 50, false},
                 {false, 10, 80, 95, 84, 99, true},
                 {false, 10, 80, 99, 80, 99, false},
                 {true, 2, 10, 20, 8, 18, true}};
    for (const auto& c : cases) {
        auto e = makeEngine(100);
        e->m_LeftIndex = c.l;
        e->m_RightIndex = c.r;
        EXPECT_EQ(c.left ? e->ScrollLeft(c.n) : e->ScrollRight(c.n), c.moved) << c.l;
        EXPECT_EQ(e->m_LeftIndex, c.wantL) << c.l;
        EXPECT_EQ(e->m_RightIndex, c.wantR) << c.l;
    }
}

// The wide window moves by 2% of its 200 points, which is 4. For 10 points that would be 0.2, so
// the step is raised to one.
TEST(Navigation, FineScrollStepIsAtLeastOnePoint) {
    struct Case {
        int32_t width, moved;
    } cases[] = {{10, 1}, {200, 4}};
    for (const auto& c : cases) {
        auto e = makeEngine(1000);
        e->m_LeftIndex = 500;
        e->m_RightIndex = 500 + c.width - 1;
        ASSERT_TRUE(e->ScrollStep(false, false));
        EXPECT_EQ(e->m_LeftIndex, 500 + c.moved) << c.width;
    }
}

TEST(Navigation, DecadeScrollOnALogAxis) {
    // X is the index plus one, so index 99 stands for 100 and index 9 for 10.
    auto e = makeEngine(1000, 1, 1, 1000); // X = 1 .. 1000
    e->m_TypeXAxis = 1;
    e->m_LeftIndex = 99; // X 100 .. 1000: already at the end
    e->m_RightIndex = 999;
    EXPECT_FALSE(e->ScrollRightDecades(0.5));
    ASSERT_TRUE(e->ScrollLeftDecades(1));
    EXPECT_EQ(e->m_LeftIndex, 9); // X 10
    EXPECT_EQ(e->m_RightIndex, 99);
    ASSERT_TRUE(e->ScrollLeftDecades(3)); // pinned at the first positive point
    EXPECT_EQ(e->m_LeftIndex, 0);
    EXPECT_FALSE(e->ScrollLeftDecades(1));
    ASSERT_TRUE(e->ScrollRightDecades(1));
    EXPECT_GT(e->m_LeftIndex, 0);
}

TEST(Navigation, Zoom) {
    auto e = makeEngine(101); // X = 0, 1, ..., 100
    e->m_LeftIndex = 0;
    e->m_RightIndex = 2;
    EXPECT_EQ(e->ZoomX(false, false, 1), 0); // three points: no zoom in
    e->m_RightIndex = 100;
    EXPECT_EQ(e->ZoomX(true, false, 50), 0); // the whole view: no zoom out
    EXPECT_EQ(e->ZoomX(false, true, 50), 1);
    EXPECT_EQ(e->m_LeftIndex, 18);  // 50 - 0.65 x 50 = 17.5
    EXPECT_EQ(e->m_RightIndex, 83); // 50 + 0.65 x 50 = 82.5
    // The window is now 18..83, with 32 points to the left of the centre and 33 to the right, so
    // each side grows by its own distance.
    EXPECT_EQ(e->ZoomX(true, false, 50), 1);
    EXPECT_EQ(e->m_LeftIndex, 17);  // 50 - 1.02 x 32 = 17.36
    EXPECT_EQ(e->m_RightIndex, 84); // 50 + 1.02 x 33 = 83.66

    auto s = makeEngine(31); // logarithmically spaced: one point a side per step
    s->m_AltCoords = 1;
    s->m_LeftIndex = 10;
    s->m_RightIndex = 20;
    EXPECT_EQ(s->ZoomX(true, false, 15), 1);
    EXPECT_EQ(s->m_LeftIndex, 9);
    EXPECT_EQ(s->m_RightIndex, 21);
    EXPECT_EQ(s->ZoomX(false, true, 15), 1);
    EXPECT_EQ(s->m_LeftIndex, 10);
    EXPECT_EQ(s->m_RightIndex, 20);
}

TEST(Navigation, WheelOnTheXZones) {
    auto e = makeEngine(100);
    MouseEvent ev;
    // In zone 0 the wheel zooms about point 50: the window 0..99 loses one point on each side.
    ev.zone = 0;
    ev.delta = 120;
    ev.pointIndex = 50;
    EXPECT_EQ(e->WheelX(ev), 1);
    EXPECT_EQ(e->m_LeftIndex, 1);
    EXPECT_EQ(e->m_RightIndex, 98);
    EXPECT_EQ(e->WheelXScaleZones(ev), 0); // zone 0 is the grid's
    ev.zone = 8;                           // 2% of 98 points rounds to 2, of which one is left before the end
    EXPECT_EQ(e->WheelX(ev), 1);
    EXPECT_EQ(e->m_LeftIndex, 2);
    EXPECT_EQ(e->m_RightIndex, 99);
    ev.zone = 22;
    EXPECT_EQ(e->WheelX(ev), 0);
}

TEST(Navigation, WheelY) {
    auto e = makeEngine(10);
    Struct_belvar& s = e->m_Settings;
    s.math_min_y = 0;
    s.math_width_y = 100;
    MouseEvent ev;
    // Zone 1 scrolls by 1% of the height, here from 0 to 1. Zone 2 then zooms about the middle:
    // 1..101 becomes 2..100, and the centre stays at 51.
    ev.zone = 1;
    ev.delta = 120;
    EXPECT_EQ(e->WheelY(ev), 1);
    EXPECT_DOUBLE_EQ(s.math_min_y, 1);
    ev.zone = 2;
    EXPECT_EQ(e->WheelY(ev), 1);
    EXPECT_DOUBLE_EQ(s.math_width_y, 98);
    EXPECT_DOUBLE_EQ(s.math_min_y, 2);
    ev.zone = 9;
    EXPECT_EQ(e->WheelY(ev), 0);

    // At its minimal height with limits on, zooming in changes nothing.
    s.make_upor = 1;
    s.upor_delta = 1;
    s.upor_down = -10;
    s.upor_up = 10;
    s.math_min_y = 0;
    // The height of 0.5 lies below the minimum of 1, so ApplyYLimits raises it and sets the flag
    // the wheel test relies on. The wheel call still returns 1 although the window stays the same.
    s.math_width_y = 0.5;
    e->ApplyYLimits();
    ASSERT_TRUE(e->m_YAtMinHeight);
    ev.zone = 2;
    EXPECT_EQ(e->WheelY(ev), 1);
    EXPECT_DOUBLE_EQ(s.math_width_y, 1);
    EXPECT_DOUBLE_EQ(s.math_min_y, 0);

    // A logarithmic window scrolled past 40 decades is pushed back.
    auto l = makeEngine(10);
    l->m_TypeYAxis = 1;
    l->m_Settings.math_min_y = 35;
    l->m_Settings.math_width_y = 5;
    ev.zone = 1;
    for (int i = 0; i < 5; ++i)
        l->WheelY(ev);
    EXPECT_DOUBLE_EQ(l->m_Settings.math_min_y, 35);
    // The linear minimum is ten to the power 35. The tolerance is about 1e-14 of that, because
    // neighbouring doubles of this size are already some 1e19 apart.
    EXPECT_NEAR(l->m_Mathly, 1e35, 1e21);
}

TEST(Navigation, DragZoomYAboutTheMouseRow) {
    auto e = makeEngine(10);
    Struct_belvar& s = e->m_Settings;
    s.math_min_y = 0;
    s.math_width_y = 100;
    MouseEvent ev;
    ev.y = 16;
    e->DragZoomY(1, ev);
    EXPECT_DOUBLE_EQ(s.math_width_y, 98);
    // The minimum rises by 468 x 0.2 x 0.02 = 1.872 while the height falls by 2, so the upper end
    // drops by only 0.128.
    EXPECT_DOUBLE_EQ(s.math_min_y, (500 - 16 - 16) * (100.0 / 500) * 0.02);
}

TEST(Navigation, DragX) {
    auto e = makeEngine(101);
    e->m_LeftIndex = 40;
    e->m_RightIndex = 60;
    ASSERT_TRUE(e->LayoutFrame());
    // The view 40..60 has 20 intervals over 1000 pixels, or 50 pixels each. Dragging left moves
    // the window to higher indices. The 3 pixels below are just 0.06 of an interval, yet they move
    // it back by one whole point.
    ASSERT_TRUE(e->DragX(-100)); // 100 px = 2 points of this view
    EXPECT_EQ(e->m_LeftIndex, 42);
    ASSERT_TRUE(e->DragX(3)); // less than a point still moves one
    EXPECT_EQ(e->m_LeftIndex, 41);
}

} // namespace
