// The zones of the graph control's window and their cursors, on a grid laid
// out by hand: 400 x 200 pixels from (50, 20), so the axis strips are 20
// pixels wide and a quarter of the height is 50 rows.
#include "belvar_fixture.h"

#include <string>

namespace {

struct Grid : Control {
    void SetUp() override {
        Control::SetUp();
        Struct_belvar& s = ctl->engine().m_Settings;
        s.left_x = 50;
        s.top_y = 20;
        s.width_x = 400;
        s.height_y = 200;
        ctl->Zones().SetAltOverride(false);
    }
    Struct_belvar& s() { return ctl->engine().m_Settings; }
    // Additional window k on curve 0 at a point in view, its box centred at (x, y).
    void showWindow(int k, int32_t x, int32_t y) {
        AdditionalWindowRecord& w = s().windows[k];
        w.Visible = 1;
        w.GraphIndex = 0;
        w.PointIndex = s().indexViewX_left;
        w.WindowPointX = x;
        w.WindowPointY = y;
        w.Text[0] = 0;
    }
};

struct ZoneCase {
    const char* what;
    int32_t x, y;
    int axis; // the additional axis in use (0 none)
    int32_t zone, cursor;
};

TEST_F(Grid, ZonesAndCursorsOfTheBandsAndTheGrid) {
    constexpr int32_t arrow = CBelvarCtrl::kCursorArrow;
    const ZoneCase cases[] = {
        {"on left_x at top_y", 50, 20, 0, 1, 202},
        {"left band, second quarter", 20, 70, 0, 2, 205},
        {"left band, third quarter", 20, 120, 0, 3, 204},
        {"left band, last row of the grid", 50, 219, 0, 4, 203},
        {"the autoscale corner just below the grid", 50, 220, 0, 9, 210},
        {"left of the grid, more than a quarter height below it", 20, 290, 0, -1, arrow},
        {"left of the grid above it", 20, 10, 0, -1, arrow},
        {"above the grid", 200, 10, 0, -1, arrow},
        {"just inside the left edge, no additional axis", 51, 100, 0, 0, 201},
        {"just inside the left edge, axis 3 in use", 51, 100, 3, 11, 205},
        {"axis 3 strip ends before left_x + w", 70, 100, 3, 0, 201},
        {"just inside the right edge, no additional axis", 449, 30, 0, 0, 201},
        {"just inside the right edge, axis 2 in use", 449, 30, 2, 14, 202},
        {"axis 2 strip starts after left_x + width_x - w", 430, 30, 2, 0, 201},
        {"right of the grid, no additional axis", 450, 30, 0, -1, arrow},
        {"right of the grid, axis 1 in use", 450, 30, 1, 18, 202},
        {"axis 1 strip, last quarter", 469, 219, 1, 21, 203},
        {"past the axis 1 strip", 470, 100, 1, -1, arrow},
        {"X band, first quarter", 60, 230, 0, 5, 206},
        {"X band, second quarter", 150, 230, 0, 6, 209},
        {"X band, third quarter", 250, 230, 0, 7, 208},
        {"X band, fourth quarter", 449, 230, 0, 8, 207},
        {"below the grid past its right end", 460, 230, 0, -1, arrow},
    };
    for (const ZoneCase& c : cases) {
        for (int k = 1; k < kBelvarAxisCount; ++k)
            s().axis[k].UseAxis = k == c.axis ? 1 : 0;
        EXPECT_EQ(ctl->HitTest(c.x, c.y), c.zone) << c.what;
        EXPECT_EQ(ctl->Zones().HitCursor(), c.cursor) << c.what;
    }
}

TEST_F(Grid, NoXBandWithoutWidth) {
    s().width_x = 0;
    for (int32_t x : {51, 60, 200, 449})
        EXPECT_EQ(ctl->HitTest(x, 230), -1) << x;
}

TEST_F(Grid, GridCursorsForAltTheButtonTooltipsAndCurves) {
    ctl->Zones().SetAltOverride(true);
    EXPECT_EQ(ctl->HitTest(200, 100), 0);
    EXPECT_EQ(ctl->Zones().HitCursor(), 402);
    ctl->Zones().SetAltOverride(false);

    ctl->Legend().ShowToggle(300, 5, 10);
    EXPECT_EQ(ctl->HitTest(305, 10), 22);
    EXPECT_EQ(ctl->Zones().HitCursor(), 400);
    EXPECT_EQ(ctl->HitTest(310, 15), 22) << "the square's far corner is inside";

    ToolTipZone t;
    t.left = 100, t.right = 120, t.top = 20, t.bottom = 30, t.drawn = true;
    ctl->ToolTips().Zones().push_back(t);
    EXPECT_EQ(ctl->HitTest(110, 25), 0);
    EXPECT_EQ(ctl->Zones().HitCursor(), CBelvarCtrl::kCursorHand);
    ctl->ToolTips().Zones().back().drawn = false;
    ctl->HitTest(110, 25);
    EXPECT_EQ(ctl->Zones().HitCursor(), 201) << "a tooltip the last frame did not draw";

    // Curve 0 drawn in steps over rows 50..60 of the column from 100 to 110.
    s().number = 1;
    s().valid[0] = 1;
    s().type_line[0] = 0;
    ctl->engine().m_HasStepGraphs = true;
    ctl->engine().m_StepEdges = {{100, 1}, {110, 1}, {120, 1}};
    ctl->engine().m_DrawnColumns.assign(1, {{50, 60}, {150, 160}});
    ctl->HitTest(105, 70);
    EXPECT_EQ(ctl->Zones().HitCursor(), 400) << "within 16 rows of the curve";
    ctl->HitTest(105, 100);
    EXPECT_EQ(ctl->Zones().HitCursor(), 201);
    ctl->HitTest(115, 150);
    EXPECT_EQ(ctl->Zones().HitCursor(), 400) << "the next column";
    s().valid[0] = 0;
    ctl->HitTest(105, 70);
    EXPECT_EQ(ctl->Zones().HitCursor(), 201) << "a hidden curve";
}

TEST_F(Grid, FindPixelSegment) {
    const std::vector<graphengine::ColumnRun> bp{{10, 1}, {20, 1}, {30, 1}};
    const struct {
        int32_t x, segment;
    } cases[] = {{10, 0}, {19, 0}, {20, 1}, {29, 1}, {30, 2}, {5, 2}, {99, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(CBelvarCtrl::FindPixelSegment(c.x, bp), c.segment) << c.x;
}

TEST_F(Grid, AdditionalWindowsOverrideEveryZoneAndTheLowestIndexWins) {
    s().number = 1;
    s().valid[0] = 1;
    showWindow(7, 200, 100);
    showWindow(3, 204, 100);
    int window = -1;
    CPoint offset;
    EXPECT_EQ(ctl->HitTest(205, 95, &window, &offset), 30);
    EXPECT_EQ(window, 3);
    EXPECT_EQ(offset, CPoint(1, -5));
    EXPECT_EQ(ctl->Zones().HitCursor(), 210);
    EXPECT_EQ(ctl->HitTest(191, 100, &window, &offset), 30) << "only window 7 reaches this far left";
    EXPECT_EQ(window, 7);

    // A window kept at the grid's top-left: its number label reaches above
    // the grid, where no other zone is.
    s().windows[3].Visible = 0;
    showWindow(7, 0, 0);
    EXPECT_EQ(ctl->HitTest(60, 15, &window), 30);
    EXPECT_EQ(window, 7);
    EXPECT_EQ(ctl->HitTest(60, 11, nullptr, nullptr), -1) << "above the label";

    // A window whose point is outside the visible range is not shown.
    s().windows[7].PointIndex = s().indexViewX_rigth + 1;
    EXPECT_EQ(ctl->HitTest(60, 15), -1);
}

} // namespace
