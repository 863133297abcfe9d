// The graph control's keys, buttons and wheel, driven as the window would
// drive them, on a grid laid out by hand: 400 x 200 pixels from (50, 20),
// 100 points of one curve with the points 40..59 in view, the Y window
// from 0, 10 high.
#include "belvar_fixture.h"
#include "varnik/ui/test_app.h"
#include "varnik/ui/test_events.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

// Calls the control's mouse, key, wheel and timer handlers directly and checks what they leave
// behind: the view's indices and Y window, the bits of update, the follow timer and the names of
// the fired events. The fixture puts the control into a known state with prepare() and connects a
// sink that collects event names in sink.lines. Some events are only flagged by a handler and
// reach the sink in EndFrame(), so tests call it before counting them. Flags, update bits and sink
// lines accumulate, so they are cleared before a step whose own effect is to be seen.
struct Input : Control {
    varnik::ui::EventLines sink;
    uint32_t cookie = 0;
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests());
        Control::SetUp();
        prepare(*ctl);
        sink.ctl = ctl;
        // Connected after prepare(), so the events of the preparation, if any, do not get into
        // sink.lines.
        ctl->connectionPoint().advise(&sink, &cookie);
    }
    void TearDown() override {
        // The sink is a member of the fixture and ctl is needed to disconnect it, so this comes
        // before the base class tears down.
        ctl->connectionPoint().unadvise(cookie);
        Control::TearDown();
    }
    // Static and given its control, because ReleaseInEveryZone prepares a new control for each
    // case as well as the fixture's own. The samples repeat 0..9, so any ten neighbouring points
    // hold the whole range; the view 40..59 therefore autoscales to the same Y window as all the
    // data.
    static void prepare(CBelvarCtrl& c) {
        Struct_belvar& s = c.engine().m_Settings;
        std::vector<float> data(100);
        for (int i = 0; i < 100; ++i)
            data[i] = float(i % 10);
        c.Paint(data.data());
        s.left_x = 50;
        s.top_y = 20;
        s.width_x = 400;
        s.height_y = 200;
        c.engine().m_LeftIndex = 40;
        c.engine().m_RightIndex = 59;
        c.engine().m_Px = 50;
        c.engine().NormalizeView();
        c.engine().StoreView(s);
        c.engine().LayoutFrame();
        // Written after Paint and the layout, so that the tests start from exactly this Y window
        // whatever those steps stored.
        s.math_min_y = 0;
        s.math_width_y = 10;
        s.make_upor = 0;
        // Tests compare update bit by bit or as a whole, so nothing of the preparation may remain
        // in it.
        s.update = 0;
        c.Zones().SetAltOverride(false);
    }
    Struct_belvar& s() { return ctl->engine().m_Settings; }
    // The press carries MK_LBUTTON and the release does not, as Windows reports the button's state
    // in these two messages.
    void click(UINT keys, CPoint p) {
        ctl->OnLButtonDown(keys | MK_LBUTTON, p);
        ctl->OnLButtonUp(keys, p);
    }
};

struct ReleaseCase {
    // Not only a label: the loop recognises the cases "zone 30" and "zone 0" by how this text
    // begins.
    const char* what;
    CPoint at;
    int axis; // the additional axis in use, 0 none
    std::function<bool(const CBelvarCtrl&)> effect;
};

// The tolerance is absolute, which suits the values here, all of the order of 1 to 10; sixths and
// tenths have no exact binary form.
bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

// One table covers the zones that answer a button release. An entry gives the point, the
// additional axis that must be in use for the zone to exist and a check of the control afterwards.
TEST_F(Input, ReleaseInEveryZone) {
    const auto yWindow = [](double lo, double h) {
        return [lo, h](const CBelvarCtrl& c) {
            // The Y window is held twice, in the settings and in m_Mathly and m_Mathdy, and a
            // handler has to change both alike.
            return near(c.engine().m_Settings.math_min_y, lo) &&
                   near(c.engine().m_Settings.math_width_y, h) && near(c.engine().m_Mathly, lo) &&
                   near(c.engine().m_Mathdy, h);
        };
    };
    // From the window 0..10 a scroll moves by 10/6 and keeps the height. Both zooms keep the
    // middle at 5: zooming in takes a tenth off each end (1 + 8/2 = 5), zooming out divides the
    // height by 0.8 (-1.25 + 12.5/2 = 5).
    const auto up = yWindow(10.0 / 6, 10), zoomIn = yWindow(1, 8), zoomOut = yWindow(-1.25, 12.5),
               down = yWindow(-10.0 / 6, 10);
    // The grid covers x 50..450 and y 20..220. The rows 30, 80, 130 and 180 lie in its four
    // quarters of 50 pixels; x = 20 and 455 are outside it, 55 and 445 just inside its edges.
    // Under the grid the quarters are 100 pixels wide, so 150 and 250 are the first pixels of the
    // second and the third.
    const std::vector<ReleaseCase> cases{
        {"zone 1: up a sixth", {20, 30}, 0, up},
        {"zone 2: zoom in", {20, 80}, 0, zoomIn},
        {"zone 3: zoom out", {20, 130}, 0, zoomOut},
        {"zone 4: down a sixth", {20, 180}, 0, down},
        {"zone 10", {55, 30}, 3, up},
        {"zone 11", {55, 80}, 3, zoomIn},
        {"zone 12", {55, 130}, 3, zoomOut},
        {"zone 13", {55, 180}, 3, down},
        {"zone 14", {445, 30}, 2, up},
        {"zone 15", {445, 80}, 2, zoomIn},
        {"zone 16", {445, 130}, 2, zoomOut},
        {"zone 17", {445, 180}, 2, down},
        {"zone 18", {455, 30}, 1, up},
        {"zone 19", {455, 80}, 1, zoomIn},
        {"zone 20", {455, 130}, 1, zoomOut},
        {"zone 21", {455, 180}, 1, down},
        {"zone 5: X scroll towards the start",
         {60, 230},
         0,
         [](const CBelvarCtrl& c) {
             // The difference of 19 is that of 40..59: a scroll moves both ends by the same number
             // of points.
             return c.engine().m_LeftIndex < 40 && c.engine().m_RightIndex - c.engine().m_LeftIndex == 19;
         }},
        {"zone 8: X scroll towards the end",
         {440, 230},
         0,
         [](const CBelvarCtrl& c) {
             return c.engine().m_LeftIndex > 40 && c.engine().m_RightIndex - c.engine().m_LeftIndex == 19;
         }},
        {"zone 6: X zoom out",
         {150, 230},
         0,
         [](const CBelvarCtrl& c) { return c.engine().m_LeftIndex < 40 && c.engine().m_RightIndex > 59; }},
        {"zone 7: X zoom in",
         {250, 230},
         0,
         [](const CBelvarCtrl& c) { return c.engine().m_LeftIndex > 40 && c.engine().m_RightIndex < 59; }},
        {"zone 9: Y autoscale over the data 0..9",
         {20, 240},
         0,
         [](const CBelvarCtrl& c) {
             // The data's range of 9 gets a tenth of itself as a margin at each end: 0 - 0.9 =
             // -0.9 and 9 + 2 x 0.9 = 10.8. Without Alt the X view stays.
             return near(c.engine().m_Settings.math_min_y, -0.9) &&
                    near(c.engine().m_Settings.math_width_y, 10.8) && c.engine().m_LeftIndex == 40;
         }},
        {"zone 22: the legend folds out",
         {305, 10},
         0,
         [](const CBelvarCtrl& c) { return c.Legend().Expanded(); }},
        {"zone 30: the drag ends",
         {200, 100},
         0,
         [](const CBelvarCtrl& c) { return !c.Windows().Dragging() && c.Windows().Dragged() == -1; }},
        {"zone 0: the view stays",
         {200, 100},
         0,
         [](const CBelvarCtrl& c) {
             // The same point as in zone 30, but with no window being dragged: a plain release in
             // the grid neither moves the view nor asks for a curve to be chosen.
             return c.engine().m_LeftIndex == 40 && c.engine().m_RightIndex == 59 &&
                    near(c.engine().m_Settings.math_min_y, 0) && !c.engine().m_ChooseAtNextFrame &&
                    (c.engine().m_Settings.update & 0x4) == 0;
         }},
    };
    for (const ReleaseCase& rc : cases) {
        // A new control for each case, so that no scroll or zoom carries over into the next
        // expectation.
        CBelvarCtrl* c = new CBelvarCtrl();
        c->initNew();
        prepare(*c);
        // Starts at 1 because axis 0 is not an additional one; for rc.axis 0 this switches all the
        // additional axes off.
        for (int k = 1; k < kBelvarAxisCount; ++k)
            c->engine().m_Settings.axis[k].UseAxis = k == rc.axis ? 1 : 0;
        c->Legend().ShowToggle(300, 5, 10);
        // "zone 3: zoom out" does not begin with "zone 30", so only the drag case gets a visible
        // window and a drag under way.
        if (std::string(rc.what).starts_with("zone 30")) {
            AdditionalWindowRecord& w = c->engine().m_Settings.windows[2];
            w.Visible = 1;
            w.PointIndex = 45;
            w.WindowPointX = 200;
            w.WindowPointY = 100;
            c->Windows().StartDrag(2, CPoint());
        }
        // The value a press in the grid leaves, so that the release has a countdown to end.
        c->engine().m_Settings.timer = 6;
        c->OnLButtonUp(0, rc.at);
        EXPECT_TRUE(rc.effect(*c)) << rc.what;
        EXPECT_EQ(c->engine().m_Settings.timer, 0) << rc.what << ": the cursor-follow countdown ends";
        EXPECT_EQ(c->Input().Mouse().kind, 5) << rc.what;
        if (!std::string(rc.what).starts_with("zone 0")) {
            EXPECT_NE(c->engine().m_Settings.update & 0x4, 0) << rc.what << " redraws the view";
        }
        // The control is reference counted; giving up the reference takes the place of delete.
        c->release();
    }
}

// The same corner as zone 9, but with Alt it widens the X view to all 100 points and leaves the Y
// window alone. The autoscale event comes at once, while Modify is only flagged and sent by
// EndFrame().
TEST_F(Input, AutoscaleCornerWithAltShowsAllPointsAndFiresModifyAfterTheFrame) {
    ctl->Zones().SetAltOverride(true);
    ctl->OnLButtonUp(0, CPoint(20, 240));
    EXPECT_EQ(ctl->engine().m_LeftIndex, 0);
    EXPECT_EQ(ctl->engine().m_RightIndex, 99);
    EXPECT_TRUE(ctl->m_FireModify);
    EXPECT_TRUE(near(s().math_min_y, 0)) << "no Y autoscale";
    // Holds the sink by reference, so each call counts the lines present at that moment.
    const auto count = [&](const char* name) {
        return std::count(sink.lines.begin(), sink.lines.end(), name);
    };
    EXPECT_EQ(count("MakeEvent_AutoScale"), 1);
    EXPECT_EQ(count("Modify"), 0) << "Modify waits for the frame";
    ctl->EndFrame();
    EXPECT_EQ(count("Modify"), 1);
    sink.lines.clear();
    ctl->Zones().SetAltOverride(false);
    ctl->OnLButtonUp(0, CPoint(20, 30));
    EXPECT_EQ(count("MakeEvent_AutoScale"), 0) << "only the corner fires the autoscale event";
}

// Ctrl only records the point and leaves the choice to the next frame. Shift needs a chosen curve,
// so the same click is tried without and then with one; the choice is set by hand here because no
// frame is drawn.
TEST_F(Input, CtrlClickChoosesAndShiftClickAddsAWindowForTheChosenCurve) {
    click(MK_CONTROL, CPoint(210, 90));
    EXPECT_TRUE(ctl->engine().m_ChooseAtNextFrame);
    EXPECT_EQ(ctl->engine().m_ClickX, 210);
    EXPECT_EQ(ctl->engine().m_ClickY, 90);

    click(MK_SHIFT, CPoint(210, 90));
    EXPECT_EQ(s().windows[0].Visible, 0) << "no curve chosen";
    ctl->engine().ChangeNumber(2);
    s().valid[1] = 1;
    ctl->engine().m_ChosenGraphs = {1};
    ctl->engine().m_ChosenPos = 0;
    click(MK_SHIFT, CPoint(210, 90));
    EXPECT_EQ(s().windows[0].Visible, 1);
    EXPECT_EQ(s().windows[0].GraphIndex, 1) << "for the chosen curve";
    // The expected index comes from the engine's own conversion of the pixel, so the window must
    // sit at the point nearest to the click.
    EXPECT_EQ(s().windows[0].PointIndex, ctl->engine().NearestIndex(ctl->engine().PixelToX(210)));
    click(MK_SHIFT | MK_CONTROL, CPoint(210, 90));
    EXPECT_EQ(s().windows[1].Visible, 0) << "Shift only";
}

// A and D step by one point and stop at the ends of the view, 40 and 59, although the data run
// from 0 to 99. At an end neither the redraw bit nor the event flag is set.
TEST_F(Input, KeysMoveTheCursorWithinTheView) {
    const struct {
        int32_t px;
        UINT key;
        int32_t after;
    } cases[] = {{41, 'A', 40}, {40, 'A', 40}, {58, 'D', 59}, {59, 'D', 59}};
    for (const auto& c : cases) {
        ctl->engine().m_Px = c.px;
        s().update = 0;
        ctl->m_FireMouseWheel = false;
        ctl->OnKeyDown(c.key, 1, 0);
        const bool moved = c.after != c.px;
        EXPECT_EQ(ctl->engine().m_Px, c.after) << c.px << " " << char(c.key);
        EXPECT_EQ(s().position_of_cursor, c.after);
        EXPECT_EQ(ctl->m_FireMouseWheel, moved);
        EXPECT_EQ((s().update & 0x2) != 0, moved);
    }
    ctl->EndFrame();
    // Counted by name, since the keys put their own events into the sink too.
    EXPECT_EQ(std::count(sink.lines.begin(), sink.lines.end(), "MouseWheel"), 0)
        << "the last key did not move the cursor";
    sink.lines.clear();
    ctl->engine().m_Px = 50;
    ctl->OnKeyDown('D', 1, 0);
    ctl->EndFrame();
    EXPECT_EQ(std::count(sink.lines.begin(), sink.lines.end(), "MouseWheel"), 1);
}

TEST_F(Input, DeleteClearsTheSelectedWindowAndAltCombinationsAreSwallowed) {
    AdditionalWindowRecord& w = s().windows[5];
    w.Visible = 1;
    const std::u16string text = u"<Name>";
    std::copy(text.begin(), text.end(), w.Text);
    ctl->OnKeyDown(VK_DELETE, 1, 0);
    EXPECT_EQ(w.Visible, 1) << "no window selected";
    ctl->Windows().Select(5);
    ctl->OnKeyDown(VK_DELETE, 1, 0);
    EXPECT_EQ(w.Visible, 0);
    EXPECT_EQ(std::u16string(w.Text), u"");
    EXPECT_EQ(ctl->Windows().Selected(), -1);

    sink.lines.clear();
    // Bit 13 of the flags is the context code of the Windows key message, set while Alt is held.
    // The same key without it sets 0x100 and fires one event.
    ctl->OnKeyDown('N', 1, 0x2000);
    EXPECT_EQ(s().update & 0x100, 0);
    EXPECT_TRUE(sink.lines.empty()) << "no KeyDown event";
    ctl->OnKeyDown('N', 1, 0);
    EXPECT_NE(s().update & 0x100, 0);
    EXPECT_EQ(sink.lines.size(), 1u);
}

TEST_F(Input, MiddleAndRightDoubleClicksOnlyShowTheCursorAndFireDblClick) {
    struct Case {
        const char* what;
        void (CBelvarCtrl::*handler)(UINT, CPoint);
        CPoint at;
        bool showsZoneCursor;
    } const cases[] = {
        {"middle, on the Y zoom zone", &CBelvarCtrl::OnMButtonDblClk, {20, 80}, true},
        {"middle, in the grid", &CBelvarCtrl::OnMButtonDblClk, {200, 100}, true},
        {"right, on the Y zoom zone", &CBelvarCtrl::OnRButtonDblClk, {20, 80}, false},
        {"right, in the grid", &CBelvarCtrl::OnRButtonDblClk, {200, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, not a reference: s() returns the live settings, which the handler could change.
        const Struct_belvar before = s();
        const int32_t left = ctl->engine().m_LeftIndex, right = ctl->engine().m_RightIndex,
                      px = ctl->engine().m_Px;
        // Cleared so that a cursor found afterwards was set by this click.
        ctl->Zones().SetHitCursor(0);
        sink.lines.clear();
        (ctl->*c.handler)(0, c.at);
        EXPECT_EQ(sink.lines, std::vector<std::string>{"DblClick"});
        EXPECT_FALSE(ctl->PropSheet().Shown()) << "a double click opens no sheet";
        EXPECT_EQ(s().update, before.update);
        EXPECT_EQ(s().math_min_y, before.math_min_y);
        EXPECT_EQ(s().math_width_y, before.math_width_y);
        EXPECT_EQ(ctl->engine().m_LeftIndex, left);
        EXPECT_EQ(ctl->engine().m_RightIndex, right);
        EXPECT_EQ(ctl->engine().m_Px, px);
        // The middle one asks the hit test for the cursor of the zone
        // (shown when there is a window); the right one does not.
        EXPECT_EQ(ctl->Zones().HitCursor() != 0, c.showsZoneCursor);
    }
}

// The press that brings the focus back is made outside the grid and sets just 0x10; a second
// press, with the focus already held, sets just 0x2.
TEST_F(Input, FirstPressAfterLosingTheFocus) {
    ctl->OnSetFocus(nullptr);
    ctl->OnKillFocus(nullptr);
    EXPECT_FALSE(ctl->Input().Focused());
    ctl->OnLButtonDown(MK_LBUTTON, CPoint(20, 290));
    EXPECT_TRUE(ctl->Input().Focused());
    EXPECT_EQ(s().update, 0x10) << "a frame without the main cursor step";
    ctl->OnLButtonUp(0, CPoint(20, 290));
    s().update = 0;
    ctl->OnLButtonDown(MK_LBUTTON, CPoint(200, 100));
    EXPECT_EQ(s().update, 0x2) << "the press inside the grid steps the cursor, no focus bit";
    EXPECT_EQ(s().mouse_x, 200);
    EXPECT_EQ(s().timer, 6) << "from 100 points the step waits six ticks";
}

// The press sets the timer to 6: ticks 1 to 5 only count, tick 6 makes the first step and leaves
// -1, and while it is -1 each tick steps. The release puts it back to 0.
TEST_F(Input, CursorFollowTimerCountsDownThenStepsAtEveryTick) {
    prepare(*ctl);
    ctl->engine().ChangeSize(200);
    ctl->OnLButtonDown(MK_LBUTTON, CPoint(200, 100));
    ASSERT_EQ(s().timer, 6);
    for (int tick = 1; tick <= 5; ++tick) {
        // The bit would otherwise stay set from an earlier tick and hide one without a step.
        s().update = 0;
        ctl->Input().FollowTick();
        EXPECT_EQ(s().update & 0x2, 0) << tick;
    }
    for (int tick = 6; tick <= 8; ++tick) {
        s().update = 0;
        ctl->Input().FollowTick();
        EXPECT_NE(s().update & 0x2, 0) << tick;
        EXPECT_EQ(s().timer, -1);
    }
    ctl->OnLButtonUp(0, CPoint(200, 100));
    EXPECT_EQ(s().timer, 0);
}

TEST_F(Input, WheelNotchesByZone) {
    // Over the grid: the cursor steps one point the wheel's way.
    ctl->Input().WheelAt(0, 120, CPoint(200, 100));
    EXPECT_EQ(ctl->Input().Mouse().kind, 6);
    EXPECT_EQ(ctl->Input().Mouse().delta, 120);
    EXPECT_EQ(s().update, 0x2);
    // With 20 points across 400 pixels neighbours are about 21 pixels apart, so 30 pixels past
    // point 50 lies beyond point 51 and short of 52.
    EXPECT_EQ(s().mouse_x, ctl->engine().m_PointPx[50] + 30);
    EXPECT_EQ(ctl->FollowCursorIndex(50, true, s().mouse_x), 51);
    EXPECT_TRUE(ctl->m_FireMouseWheel);
    ctl->EndFrame();
    EXPECT_EQ(sink.lines, std::vector<std::string>{"MouseWheel"});

    // Over the second quarter of the value axis: the Y zoom.
    s().update = 0;
    // The wheel's sign gives the direction: backwards enlarges the window here, whereas a button
    // release at this very point zooms in.
    ctl->Input().WheelAt(0, -120, CPoint(20, 80));
    EXPECT_GT(s().math_width_y, 10);
    EXPECT_NE(s().update & 0x4, 0);
    // Over the X band's first quarter: a fine scroll.
    ctl->Input().WheelAt(0, -120, CPoint(60, 230));
    EXPECT_LT(ctl->engine().m_LeftIndex, 40);
}

// WheelAt with a modifier key only stores the notch; SmoothWheelStep gets it back through
// LastWheel() and applies one small part per call.
TEST_F(Input, SmoothWheelStepsRepeatTheNotchInTwentyFineParts) {
    // With Shift the notch itself changes nothing; the steps zoom Y.
    ctl->Input().WheelAt(MK_SHIFT, -120, CPoint(200, 100));
    EXPECT_TRUE(near(s().math_width_y, 10));
    double h = s().math_width_y;
    for (int k = 0; k < 20; ++k) {
        ctl->m_FireMouseWheel = false;
        ctl->Input().SmoothWheelStep(ctl->Input().LastWheel(), ctl->engine().m_Px);
        EXPECT_GT(s().math_width_y, h) << k;
        EXPECT_TRUE(ctl->m_FireMouseWheel);
        h = s().math_width_y;
    }
    // Over the value axis' first quarter: the window moves up a hundredth each step.
    s().math_min_y = 0;
    s().math_width_y = 10;
    ctl->Input().WheelAt(MK_CONTROL, 120, CPoint(20, 30));
    ctl->Input().SmoothWheelStep(ctl->Input().LastWheel(), ctl->engine().m_Px);
    // One hundredth of the height 10. The notch itself added nothing, or the sum would differ.
    EXPECT_TRUE(near(s().math_min_y, 0.1));
    EXPECT_TRUE(near(ctl->engine().m_Mathly, 0.1));
    // With Alt over the X band's third quarter: a fine X zoom about the cursor.
    ctl->Input().WheelAt(BelvarInput::kAltKeyFlag, 120, CPoint(250, 230));
    ctl->Input().SmoothWheelStep(ctl->Input().LastWheel(), ctl->engine().m_Px);
    // The view's ends are whole indices, so one fine step need not move both.
    EXPECT_TRUE(ctl->engine().m_LeftIndex > 40 || ctl->engine().m_RightIndex < 59);
}

// Place() is called without a control. A sheet that would cross an edge is moved back: 900 + 200
// exceeds 1024, so y becomes 1024 - 200 - 40 = 784, and 1100 + 300 exceeds 1280, so x becomes 1280
// - 300 - 20 = 960. Clicks from x = 1280 on belong to a second monitor of the same width, whose
// right edge is 2560.
TEST(SheetPlacement, StaysOnTheMonitorOfTheClickAndAboveTheTaskbar) {
    const CSize sheet(300, 200), screen(1280, 1024);
    const struct {
        CPoint at, placed;
    } cases[] = {
        {{100, 100}, {100, 100}},
        {{100, 900}, {100, 1024 - 200 - 40}},
        {{1100, 100}, {1280 - 300 - 20, 100}},
        {{1280 + 1100, 100}, {1280 + 1280 - 300 - 20, 100}},
        {{1280 + 50, 100}, {1280 + 50, 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BelvarSheet::Place(c.at, sheet, screen, 40), c.placed) << c.at.x << "," << c.at.y;
}

} // namespace
