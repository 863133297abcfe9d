/*
 * Checks the markers' hit zones and the table that turns mouse events into marker moves. Host
 * converts between a 400 x 400 pixel window and field units from 0 to 1, and records what the
 * table asks of it. A move has two results: the marker's own position, which may be clamped, and
 * the bound property, which the table writes through a pointer. Screen wires markers, properties
 * and fields together, and its tests then play presses, moves, wheel steps and releases in order.
 */
#include "markers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace orvenna;

namespace {

// A 400 x 400 field at the window's top left; rows grow downwards.
struct Host : MarkerHost {
    double PixelToWorldX(int32_t px) const override { return px / 400.0; }
    // Row 0 is the top, y = 1, and row 400 is y = 0. Rows beyond the window convert as well: row
    // 500 gives -0.25.
    double PixelToWorldY(int32_t py) const override { return (400 - py) / 400.0; }
    int32_t WorldToPixelX(double x) const override { return static_cast<int32_t>(x * 400); }
    // The cast drops the fraction, so y = 0.801 gives 79.6 and thus row 79.
    int32_t WorldToPixelY(double y) const override { return static_cast<int32_t>(400 - y * 400); }
    void setCursor(int id) override { cursor = id; }
    void invalidate() override { ++redraws; }
    void armParametersTimer() override { timer.arm(); }
    void warpPointer(int32_t x, int32_t y) override { warp = {x, y}; }
    void fireRClickField(int32_t i) override { rclicks.push_back(i); }
    int cursor = 0, redraws = 0;
    ParametersTimer timer;
    std::pair<int32_t, int32_t> warp{-1, -1};
    std::vector<int32_t> rclicks;
};

// Record numbers follow the order in MarkerSet: 0 to 3 are x1, x2, y1 and y2, 4 is the delay, 5
// the synch, and channels start at 6. The channels stay hidden until a test shows them.
class Screen : public ::testing::Test {
protected:
    CVMarker x1, x2;
    CHMarker y1, y2;
    CMarkerDelay delay;
    CMarkerSynch synch;
    std::vector<std::unique_ptr<CMarkerChan>> channels;
    std::vector<double> channelPos;
    std::vector<TextField> fields;
    double x1Pos = 0.25, x2Pos = 0.75, y1Pos = 0.25, y2Pos = 0.75, delayPos = 0.5, synchPos = 0.8;
    DisplayTable table;
    Host host;

    void SetUp() override {
        for (CMarker* m : std::initializer_list<CMarker*>{&x1, &x2, &y1, &y2, &delay, &synch})
            m->SetVisible(1);
        x1.SetPos(x1Pos);
        x2.SetPos(x2Pos);
        y1.SetPos(y1Pos);
        y2.SetPos(y2Pos);
        delay.SetPos(delayPos);
        synch.SetPos(synchPos);
        fields.resize(3);
        build(2);
    }
    // The table keeps pointers to the channels and to elements of channelPos. They dangle from
    // clear() until Rebuild(), so the table must not be used in between, and channelPos must not
    // be resized afterwards without another build.
    void build(int n) {
        channels.clear();
        channelPos.assign(n, 0.0);
        for (int i = 0; i < n; ++i)
            channels.push_back(std::make_unique<CMarkerChan>());
        // The initialisers are positional, each marker followed by the address of its property;
        // the three empty lists are filled below.
        MarkerSet s{&x1,    &x1Pos,    &x2,    &x2Pos,    &y1, &y1Pos, &y2, &y2Pos,
                    &delay, &delayPos, &synch, &synchPos, {},  {},     {}};
        for (int i = 0; i < n; ++i) {
            s.channels.push_back(channels[i].get());
            s.channelPositions.push_back(&channelPos[i]);
        }
        for (auto& f : fields)
            s.fields.push_back(&f);
        table.Rebuild(s);
    }
};

struct HitCase {
    const char* label;
    double x, y;
    bool hit;
};

class VMarkerHits : public ::testing::TestWithParam<HitCase> {};

// The zone reaches 0.007 to either side of the line and excludes its limits, so 0.5069 hits and
// 0.507 does not. The top and bottom edges of the field are excluded too.
TEST_P(VMarkerHits, CompareStrictly) {
    CVMarker m;
    m.SetVisible(1);
    m.SetPos(0.5);
    EXPECT_EQ(m.HitTest(GetParam().x, GetParam().y), GetParam().hit) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(Table, VMarkerHits,
                         ::testing::Values(HitCase{"inside", 0.5069, 0.5, true},
                                           HitCase{"left inside", 0.4931, 0.5, true},
                                           HitCase{"on the right limit", 0.507, 0.5, false},
                                           HitCase{"on the left limit", 0.493, 0.5, false},
                                           HitCase{"on the bottom edge", 0.5, 0.0, false},
                                           HitCase{"on the top edge", 0.5, 1.0, false}));

TEST(Markers, EveryKindHasItsZone) {
    CHMarker h;
    h.SetVisible(1);
    h.SetPos(0.3);
    EXPECT_TRUE(h.HitTest(0.5, 0.306));
    EXPECT_FALSE(h.HitTest(0.0, 0.3));
    EXPECT_FALSE(h.HitTest(0.5, 0.307));
    // The trigger level is hit only in a strip at the right edge: x = 0.975 is already outside it,
    // and 0.024 above the level is still a hit while 0.026 is not.
    CMarkerSynch s;
    s.SetVisible(1);
    s.SetPos(0.8);
    EXPECT_TRUE(s.HitTest(0.98, 0.824));
    EXPECT_FALSE(s.HitTest(0.975, 0.8));
    EXPECT_FALSE(s.HitTest(0.98, 0.826));
    CMarkerDelay d;
    d.SetVisible(1);
    d.SetPos(1.3);
    EXPECT_TRUE(d.HitTest(0.99, 0.95)) << "beyond the right edge its zone is at x = 1";
    EXPECT_FALSE(d.HitTest(0.99, 0.935));
    EXPECT_EQ(d.pos(), 1.3) << "the delay keeps its unclamped position";
    // A channel's zone lies left of the field, at negative x, so x = 0 misses it.
    CMarkerChan c;
    c.SetVisible(1);
    c.SetPos(-0.2);
    EXPECT_TRUE(c.HitTest(-0.03, 0.01)) << "a channel below the field is hit at its bottom edge";
    EXPECT_FALSE(c.HitTest(0.0, 0.01));
    EXPECT_EQ(c.m_Trace.offset(), -0.2) << "and its trace is drawn lower";
    c.SetVisible(0);
    EXPECT_FALSE(c.HitTest(-0.03, 0.01));
}

TEST(Markers, TextFieldsHitByAlignment) {
    TextField f;
    f.visible = true;
    f.x = 0.5;
    f.y = 0.5;
    EXPECT_TRUE(f.HitTest(0.5, 0.5)) << "no extent: only the anchor";
    EXPECT_FALSE(f.HitTest(0.5001, 0.5));
    // The extent grows from the anchor according to the alignment: right-aligned it covers x from
    // 0.3 to 0.5, left-aligned 0.5 to 0.7, centred 0.4 to 0.6, and y from 0.45 to 0.55 throughout.
    // Unlike the marker zones, these limits count as hits.
    f.width = 0.2;
    f.height = 0.1;
    f.alignment = ALIGN_RIGHT;
    EXPECT_TRUE(f.HitTest(0.3, 0.55));
    EXPECT_FALSE(f.HitTest(0.51, 0.5));
    f.alignment = ALIGN_LEFT;
    EXPECT_TRUE(f.HitTest(0.7, 0.45));
    EXPECT_FALSE(f.HitTest(0.49, 0.5));
    f.alignment = 9; // any other value: centred
    EXPECT_TRUE(f.HitTest(0.4, 0.5));
    EXPECT_FALSE(f.HitTest(0.39, 0.5));
    f.visible = false;
    EXPECT_FALSE(f.HitTest(0.5, 0.5));
}

TEST_F(Screen, DraggingPastTheRightEdgeKeepsThePointersValue) {
    // Pixel 100 is x = 0.25, where x1 stands, so record 0 is captured; pixel 420 below is 1.05,
    // past the right edge.
    table.OnLButtonDown(100, 200, host);
    ASSERT_EQ(table.captured, 0);
    EXPECT_EQ(host.cursor, kCursorHorizontal);
    EXPECT_EQ(x1.m_Dragged, 1);
    table.OnMouseMove(420, 200, host);
    EXPECT_EQ(x1.pos(), 1.0) << "drawn at the edge";
    EXPECT_DOUBLE_EQ(x1Pos, 1.05) << "the property holds the pointer's value";
    EXPECT_TRUE(host.timer.armed());
    table.OnLButtonUp(host);
    EXPECT_EQ(table.captured, -1);
    EXPECT_EQ(x1.m_Dragged, 0);
    // Pixel 399 is x = 0.9975, within 0.007 of the marker at 1. The step of 0.001 starts from the
    // marker's clamped position and not from the property's 1.05, so the next step down gives
    // 0.999.
    table.OnMouseWheel(120, 399, 200, host);
    EXPECT_EQ(x1.pos(), 1.0);
    EXPECT_EQ(x1Pos, 1.0) << "a wheel step clamps it";
    table.OnMouseWheel(-120, 399, 200, host);
    EXPECT_DOUBLE_EQ(x1Pos, 0.999);
    EXPECT_EQ(host.warp.first, static_cast<int32_t>(0.999 * 400));
}

TEST_F(Screen, OneNotchOnTheTriggerLevel) {
    const int32_t row = host.WorldToPixelY(0.8);
    // Column 395 is x = 0.9875, inside the strip at the right edge. One notch of 120 moves the
    // level by 0.001.
    table.OnMouseWheel(120, 395, row, host);
    EXPECT_DOUBLE_EQ(synchPos, 0.801);
    EXPECT_EQ(host.warp, std::make_pair(int32_t(395), host.WorldToPixelY(0.801))) << "the pointer follows";
    // The move armed the timer; the tick that reports it also disarms it, so the second tick
    // returns false.
    EXPECT_TRUE(host.timer.tick()) << "OnParametersChanged";
    EXPECT_FALSE(host.timer.tick()) << "once per burst";
}

TEST_F(Screen, TheChannelGrabbedLastIsDrawnOnTopAndHoverLifts) {
    for (auto& c : channels) {
        c->SetVisible(1);
        c->SetPos(0.5);
    }
    EXPECT_EQ(table.drawingOrder(), (std::vector<int32_t>{6, 7}));
    table.Select(7);
    EXPECT_EQ(table.channelOrder, (std::vector<int32_t>{6, 7}));
    // Selecting a channel moves it to the end of the order, which is drawn last and so on top.
    table.Select(6);
    table.OnLButtonUp(host);
    EXPECT_EQ(table.drawingOrder(), (std::vector<int32_t>{7, 6}));
    // Column -10 is x = -0.025, left of the field where the channels' zones are, and row 200 is y
    // = 0.5, the position of both.
    table.OnMouseMove(-10, 200, host); // over both zero markers: the first in table order
    EXPECT_EQ(table.hovered, 6);
    EXPECT_EQ(table.drawingOrder(), (std::vector<int32_t>{7, 6}));
    table.Select(7);
    table.OnLButtonUp(host);
    table.OnMouseMove(-10, 200, host);
    EXPECT_EQ(table.drawingOrder(), (std::vector<int32_t>{7, 6})) << "hovering 6 lifts it over 7";
}

TEST_F(Screen, DraggingAChannelWritesItsRecord) {
    channels[1]->SetVisible(1);
    channels[1]->SetPos(0.3);
    table.OnLButtonDown(-10, host.WorldToPixelY(0.3), host);
    ASSERT_EQ(table.captured, 7);
    // Row 500 lies below the window. A channel's position is not clamped, so the property and the
    // trace offset both take -0.25.
    table.OnMouseMove(-10, host.WorldToPixelY(-0.25), host);
    EXPECT_DOUBLE_EQ(channelPos[1], -0.25);
    EXPECT_EQ(host.cursor, kCursorVertical);
    table.OnLButtonUp(host);
    EXPECT_DOUBLE_EQ(channels[1]->m_Trace.offset(), -0.25);
}

TEST_F(Screen, RightClickOnAFieldReportsItsIndex) {
    fields[2].visible = true;
    fields[2].x = 0.5;
    fields[2].y = 0.5;
    fields[2].width = 0.2;
    fields[2].height = 0.05;
    // Column 210 is x = 0.525, within the field's box. The index reported counts text fields
    // alone, not the markers and channels that precede them in the table.
    table.OnRButtonDown(210, 200, host);
    EXPECT_EQ(host.rclicks, std::vector<int32_t>{2});
    table.OnRButtonDown(300, 200, host);
    EXPECT_EQ(host.rclicks.size(), 1u);
}

TEST_F(Screen, RebuildingEndsCaptureAndCountsChannels) {
    table.OnLButtonDown(100, 200, host);
    // Going up to three channels and back to two must also drop the third from the drawing order,
    // where a leftover number 8 would no longer stand for a channel.
    build(3);
    build(2);
    EXPECT_EQ(table.captured, -1);
    EXPECT_EQ(table.channelOrder.size(), 2u);
    EXPECT_EQ(table.records.size(), 6u + 2u + 3u);
}

} // namespace
