/*
 * Tests the colour scale from outside, as a container would use it, through invoke, mouse and key
 * handlers, property bags and painted pixels. The fixture makes a fresh control with an event sink
 * for each test; paint draws it into a bitmap, and windowed puts it in a real frame for tests that
 * need screen positions or cursors. Click and wheel tests paint first, as OnDraw is what records
 * where the bar lies. Tick, label and colour helpers are also called directly, so that expected
 * numbers can be compared without reading pixels.
 */
#include "wendra.h"

#include "varnik/ui/test_app.h"
#include "varnik/ui/test_events.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cmath>
#include <functional>

using namespace varnik::com;

namespace {

using Sink = varnik::ui::EventLines;

// Holds one initialised control of 60 x 185 pixels, its event sink and, on request, a frame. The
// control is owned by reference count and let go in TearDown.
class Scale : public ::testing::Test {
public:
    CWendraCtrl* ctl = nullptr;
    Sink sink;
    uint32_t cookie = 0;
    wxFrame* frame = nullptr;
    // A bar of 180 pixels: the bar runs from 2 to the height less 3.
    static constexpr int kW = 60, kH = 185;

    void SetUp() override {
        // A failure here ends SetUp with ctl still null, which is why TearDown checks it.
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        ctl = new CWendraCtrl();
        // Runs the property exchange that fills in the default colours; a control that is only
        // constructed does not have them yet.
        ctl->initNew();
        sink.ctl = ctl;
        ctl->connectionPoint().advise(&sink, &cookie);
    }
    void TearDown() override {
        if (ctl) {
            ctl->close();
            ctl->release();
        }
        // A wx frame is destroyed later, from the event loop, so the events are pumped once more
        // before the next test starts.
        if (frame) frame->Destroy();
        varnik::ui::pumpWx();
    }
    // A window at the frame's top left, for what asks where the pointer is.
    void windowed() {
        frame = new wxFrame(nullptr, wxID_ANY, "scale", wxPoint(0, 0), wxSize(200, 300));
        frame->Show();
        // A failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_EQ(ctl->createWindow(frame, Rect{0, 0, kW, kH}), S_OK);
        varnik::ui::pumpWx();
    }
    // Goes through invoke rather than the members, so the change handlers run and repair bad
    // values. The result is returned but not checked here.
    HRESULT put(DispId id, Variant v) { return ctl->invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr); }
    Variant get(DispId id) {
        Variant v;
        EXPECT_EQ(ctl->invoke(id, DISPATCH_PROPERTYGET, {}, &v), S_OK);
        return v;
    }
    double mathly() { return get(1).asR8(); }
    double mathdy() { return get(2).asR8(); }
    // The background gets a colour the scale is not expected to use, so a pixel that still has it
    // was not painted.
    wxImage paint(int w = kW, int h = kH, COLORREF fill = 0x123456) {
        wxBitmap bmp(w, h, 24);
        {
            // The drawing context lives in its own block because the bitmap has to be released
            // from it before it is converted.
            wxMemoryDC mdc(bmp);
            CDC dc(mdc);
            dc.FillSolidRect(CRect(0, 0, w, h), fill);
            ctl->DrawInto(dc, CRect(0, 0, w, h));
        }
        return bmp.ConvertToImage();
    }
    static COLORREF at(const wxImage& img, int x, int y) {
        return RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
    }
    // The middle row of zone z of the 180-pixel bar.
    static int zoneRow(int z) { return 2 + z * 36 + 18; }
};

TEST_F(Scale, DefaultsGiveTicksTenAndFiftyApartAndLabelsEveryTwenty) {
    const WendraSteps s = wendraSteps(100, 180);
    EXPECT_EQ(s.minor, 10);
    EXPECT_EQ(s.major, 50);
    EXPECT_EQ(s.label, 20);
    std::vector<int64_t> minor, major;
    // A mark carries its index k, counted in steps from 0, so k = 3 with a step of 10 stands for
    // 30.
    for (const auto& k : wendraMarks(WendraRun::Minor, 0, 100, 180, s.minor))
        minor.push_back(k.k);
    for (const auto& k : wendraMarks(WendraRun::Major, 0, 100, 180, s.major))
        major.push_back(k.k);
    EXPECT_EQ(minor, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Index 2 would be 100: the major run has no tick at the upper end, though the minor run does.
    EXPECT_EQ(major, (std::vector<int64_t>{0, 1}));
    std::vector<std::string> labels;
    std::vector<double> rows;
    for (const auto& k : wendraMarks(WendraRun::Label, 0, 100, 180, s.label)) {
        labels.push_back(wendraLabel(k.k, s.label));
        rows.push_back(k.y);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"0", "20", "40", "60", "80", "100"}));
    // Value 0 sits on row 179 and the whole span covers 178 rows, so 100 lands on row 1.
    EXPECT_DOUBLE_EQ(rows.back(), 179 - 100 * 178 / 100.0);

    // On the screen: the labels' ink of "0" ends above its tick at the
    // bottom, that of "100" starts below its tick at the top.
    put(6, Variant(uint32_t(0x0000FF)));
    const wxImage img = paint();
    // Right of the ticks, where only the labels' (smoothed) red ink lies.
    const int clear = (kW - 3) / 2 + 2;
    // Lists the rows that hold at least one reddish pixel, each row once. The loose thresholds
    // accept the softened edges of smoothed text.
    auto inkRows = [&](int from, int to) {
        std::vector<int> r;
        for (int y = from; y < to; ++y)
            for (int x = clear; x < kW - 3; ++x)
                if (img.GetRed(x, y) > 150 && img.GetGreen(x, y) < 120 && img.GetBlue(x, y) < 120) {
                    r.push_back(y);
                    break;
                }
        return r;
    };
    const auto top = inkRows(0, 30), bottom = inkRows(150, kH);
    ASSERT_FALSE(top.empty());
    ASSERT_FALSE(bottom.empty());
    EXPECT_GE(top.front(), 2) << "100 below its tick at row 1";
    EXPECT_LE(bottom.back(), 179) << "0 above its tick at row 179";
    EXPECT_EQ(ctl->m_BarHeight, 180);
}

TEST_F(Scale, ARefusedRangeBecomesItsDefault) {
    for (double bad : {0.0, -1.0, std::nan("")}) {
        // A valid value goes in first, so the 1e-5 below must come from refusing the bad one and
        // not from the previous round.
        put(2, Variant(5.0));
        put(2, Variant(bad));
        EXPECT_EQ(mathdy(), 1e-5) << bad;
    }
    put(1, Variant(NAN));
    EXPECT_EQ(mathly(), 0);
    put(1, Variant(-3.25));
    EXPECT_EQ(mathly(), -3.25);
    // AutoColor is not limited to 0 and 1; its handler stores what it is given.
    put(8, Variant(int32_t(7)));
    EXPECT_EQ(get(8).asInt(), 7);
}

// The zone to click and the state expected afterwards, starting from a range of 0 to 100.
struct ClickCase {
    int zone;
    double mathly, mathdy;
    int32_t autoColor;
};

class ScaleClicks : public Scale, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ScaleClicks, InEachFifth) {
    const ClickCase& c = GetParam();
    paint();
    // Starts from the opposite of the expected value, so the test shows that the fifth zone
    // switches the request on and the other four switch it off.
    put(8, Variant(int32_t(c.zone == 4 ? 0 : 1)));
    ctl->OnLButtonDown(MK_LBUTTON, CPoint(20, zoneRow(c.zone)));
    ctl->OnLButtonUp(0, CPoint(20, zoneRow(c.zone)));
    EXPECT_DOUBLE_EQ(mathly(), c.mathly);
    EXPECT_DOUBLE_EQ(mathdy(), c.mathdy);
    EXPECT_EQ(get(8).asInt(), c.autoColor);
    // The text after the button number is Shift, x and y; 1 is the left button.
    const std::string at = " 0 20 " + std::to_string(zoneRow(c.zone));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"MouseDown 1" + at, "MouseUp 1" + at}));
}

// The factors are floats widened to double. 0.8f is about 0.800000012, too far from 0.8 for
// EXPECT_DOUBLE_EQ to accept.
const double kZoom = double(0.8f), kCentre = double(0.1f);
// Zones 0 and 3 shift by a sixth of the span. Zone 1 zooms in to a span of 80 from 10, zone 2
// zooms out to 125 from -12.5; both keep the middle at 50. Zone 4 leaves the range alone.
INSTANTIATE_TEST_SUITE_P(Table, ScaleClicks,
                         ::testing::Values(ClickCase{0, 100.0 / 6, 100, 0},
                                           ClickCase{1, kCentre * 100, 100 * kZoom, 0},
                                           ClickCase{2, -kCentre*(100 / kZoom), 100 / kZoom, 0},
                                           ClickCase{3, -100.0 / 6, 100, 0}, ClickCase{4, 0, 100, 1}),
                         [](const auto& info) { return std::to_string(info.param.zone); });

struct WheelCase {
    const char* label;
    int y, delta;
    double mathly, mathdy;
};

class ScaleWheel : public Scale, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(ScaleWheel, InEachFifthAndOutside) {
    const WheelCase& c = GetParam();
    windowed();
    paint();
    // The handler takes screen coordinates as the system sends them, so the client point is
    // converted first; this is why the test needs a window.
    CPoint screen(20, c.y);
    ctl->ClientToScreen(&screen);
    ctl->OnMouseWheel(0, static_cast<short>(c.delta), screen);
    EXPECT_DOUBLE_EQ(mathly(), c.mathly) << c.label;
    EXPECT_DOUBLE_EQ(mathdy(), c.mathdy) << c.label;
    // The event is expected for each case, including those where the range does not move.
    EXPECT_EQ(sink.lines, std::vector<std::string>{"MouseWheel"}) << c.label;
}

const double kWheelZoom = double(0.98f), kStep = double(0.01f);
// Here the sign of the turn gives the direction, so zones 0 and 3 both move up by 1 for +120.
// Zooming in gives a span of 98 from 1, which again keeps the middle at 50.
INSTANTIATE_TEST_SUITE_P(
    Table, ScaleWheel,
    ::testing::Values(WheelCase{"top shifts up", Scale::zoneRow(0), 120, kStep * 100, 100},
                      WheelCase{"top shifts down", Scale::zoneRow(0), -120, -kStep * 100, 100},
                      WheelCase{"second zooms in", Scale::zoneRow(1), 120, kStep * 100, 100 * kWheelZoom},
                      WheelCase{"middle zooms out", Scale::zoneRow(2), -120, -kStep*(100 / kWheelZoom),
                                100 / kWheelZoom},
                      WheelCase{"fourth shifts", Scale::zoneRow(3), 120, kStep * 100, 100},
                      WheelCase{"bottom does nothing", Scale::zoneRow(4), 120, 0, 100},
                      WheelCase{"below the window does nothing", Scale::kH + 5, 120, 0, 100},
                      WheelCase{"above the window does nothing", -3, 120, 0, 100}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(Scale, RepeatedZoomingStopsAtTheSmallestSpan) {
    paint();
    // Going from 100 to 1e-12 in steps of 0.8 takes about 145 clicks, so 200 reach the limit, and
    // the extra click below shows that it holds.
    for (int i = 0; i < 200; ++i)
        ctl->OnLButtonDown(MK_LBUTTON, CPoint(20, zoneRow(1)));
    EXPECT_EQ(mathdy(), 1e-12);
    ctl->OnLButtonDown(MK_LBUTTON, CPoint(20, zoneRow(1)));
    EXPECT_EQ(mathdy(), 1e-12);
}

// At 50 the span of 1e-12 is 5e13 minor steps from 0: the 32-bit start index
// of old overflowed; counted in 64 bits the picture is drawn, and past 2^53
// steps it has no ticks and no labels at all.
TEST_F(Scale, ARangeZoomedFarFromZeroDrawsWithoutAFault) {
    put(1, Variant(50.0));
    paint();
    // Each click also raises the lower limit by a tenth of the current span, so it ends near 100
    // and not at 50.
    for (int i = 0; i < 200; ++i)
        ctl->OnLButtonDown(MK_LBUTTON, CPoint(20, zoneRow(1)));
    ASSERT_EQ(mathdy(), 1e-12);
    const WendraSteps s = wendraSteps(1e-12, 180);
    EXPECT_FALSE(wendraMarks(WendraRun::Minor, mathly(), 1e-12, 180, s.minor).empty());
    paint();
    // 9.9e15 / 0.125 is about 7.9e16 steps, well past 2^53, which is about 9.007e15.
    EXPECT_TRUE(wendraMarks(WendraRun::Minor, 9.9e15, 0.5, 180, 0.5 / 4).empty()) << "2^53 steps away";
    // 9.0e14 / 0.1 is 9.0e15 steps, just under that limit.
    EXPECT_FALSE(wendraMarks(WendraRun::Minor, 9.0e14, 0.5, 180, 0.1).empty()) << "below 2^53";
    // A step that is NaN or zero has to give an empty list, as no index can be counted with it.
    EXPECT_TRUE(wendraMarks(WendraRun::Minor, 1, 100, 180, NAN).empty());
    EXPECT_TRUE(wendraMarks(WendraRun::Minor, 1, 100, 180, 0).empty());
}

TEST_F(Scale, BarRowsFollowThePalettes) {
    struct Case {
        int32_t black;
        bool external;
    };
    for (const Case c : {Case{0, true}, Case{0, false}, Case{1, true}}) {
        put(3, Variant(c.black));
        Variant flag = Variant::fromBool(c.external);
        ASSERT_EQ(ctl->invoke(9, DISPATCH_METHOD, {&flag, 1}, nullptr), S_OK);
        const wxImage img = paint();
        for (int y = 2; y < 182; ++y) {
            // The same fraction OnDraw uses: 1 on row 2, 1/180 on row 181.
            const double r = (182.0 - y) / 180;
            ASSERT_EQ(at(img, 4, y), wendraBarColour(r, c.black != 0, c.external)) << y;
            // Column 19, just before the ticks start at 20. Together with column 4, the bar's
            // first, it shows that a row has one colour across.
            ASSERT_EQ(at(img, (kW - 3) / 2 - 8 - 1, y), // left of the ticks
                      wendraBarColour(r, c.black != 0, c.external));
        }
    }
    // Green comes to 38 here, since the square root of 4/180 is about 0.149.
    EXPECT_EQ(wendraBarColour(1.0 / 180, false, false), RGB(0, int(std::sqrt(4.0 / 180) * 255.9), 255))
        << "without the external palette the bottom is blue";
    // Blue comes to 42, from the square root of 5/180.
    EXPECT_EQ(wendraBarColour(1.0 / 180, false, true), RGB(0, 0, int(std::sqrt(5.0 / 180) * 255.9)))
        << "with it, almost black";
    EXPECT_EQ(wendraBarColour(1, false, true), RGB(255, 0, 0));
    EXPECT_EQ(wendraBarColour(0.5, false, true), RGB(0, 255, int(std::sqrt(0.5) * 255.9)));
    EXPECT_EQ(wendraBarColour(1, true, true), 0u);
}

TEST_F(Scale, TooSmallStaysBlank) {
    // Five pixels go to the borders, so 12 leaves the required 7 and 11 leaves only 6. Each
    // direction is tried at its limit while the other is ample.
    for (auto [w, h, blank] :
         {std::tuple{11, 200, true}, {200, 11, true}, {12, 200, false}, {200, 12, false}}) {
        const wxImage img = paint(w, h);
        int touched = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                touched += at(img, x, y) != 0x123456u;
        EXPECT_EQ(touched == 0, blank) << w << " x " << h;
    }
}

TEST_F(Scale, DefaultColoursComeFromTheSystemColours) {
    EXPECT_EQ(ctl->m_ClrFon, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(ctl->m_ClrGrd, GetSysColor(COLOR_WINDOW) ^ 0xFF80FF) << "no container: the window colour";
    EXPECT_EQ(ctl->m_ClrDig, ctl->m_ClrGrd);
    // Constructed but never initialised, so it shows the members' starting values before any
    // property exchange.
    CWendraCtrl* fresh = new CWendraCtrl();
    EXPECT_EQ(fresh->m_ClrFon, 15u) << "until the exchange";
    EXPECT_EQ(fresh->m_ClrGrd, 0xFF80FFu);
    EXPECT_EQ(fresh->m_ExPalette, 1);
    fresh->release();
}

TEST_F(Scale, BagKeepsSixPropertiesAndNotTheRequests) {
    put(1, Variant(-2.5));
    put(8, Variant(int32_t(1)));
    Variant off = Variant::fromBool(false);
    // Both requests now differ from their starting values, so finding 0 and 1 in the loaded
    // control proves that neither was saved.
    ctl->invoke(9, DISPATCH_METHOD, {&off, 1}, nullptr);
    PropertyBag bag;
    ASSERT_EQ(ctl->save(bag, true), S_OK);
    EXPECT_EQ(bag.names(), (std::vector<std::string>{"_ExtentX", "_ExtentY", "Mathly", "Mathdy", "Black",
                                                     "ClrFon", "ClrGrd", "ClrDig"}));
    CWendraCtrl* other = new CWendraCtrl();
    // Passing the bag through its text form also checks that the values survive being written out
    // and parsed.
    ASSERT_EQ(other->load(*PropertyBag::fromText(bag.toText())), S_OK);
    EXPECT_EQ(other->m_Mathly, -2.5);
    EXPECT_EQ(other->m_AutoColor, 0);
    EXPECT_EQ(other->m_ExPalette, 1);
    other->release();
}

TEST_F(Scale, StockEventsAndTheZoneCursorOnTheWindow) {
    windowed();
    paint();
    wxWindow* w = ctl->GetSafeHwnd();
    for (int z = 0; z < kWendraZones; ++z) {
        wxMouseEvent move(wxEVT_MOTION);
        move.SetPosition(wxPoint(20, zoneRow(z)));
        // Sent through the window's own handler, so the path from a wx event to OnMouseMove is
        // tested as well.
        w->GetEventHandler()->ProcessEvent(move);
        EXPECT_TRUE(w->GetCursor().IsSameAs(ctl->m_Cursors[z])) << z;
    }
    // The last move left the cursor of zone 4, so this press has to change it, and the middle
    // press at zone 4 has to change it back.
    ctl->OnRButtonDown(MK_RBUTTON, CPoint(20, zoneRow(0)));
    EXPECT_TRUE(w->GetCursor().IsSameAs(ctl->m_Cursors[0]));
    ctl->OnRButtonUp(0, CPoint(20, zoneRow(0)));
    ctl->OnMButtonDown(MK_MBUTTON, CPoint(20, zoneRow(4)));
    EXPECT_TRUE(w->GetCursor().IsSameAs(ctl->m_Cursors[4]));
    ctl->OnMButtonUp(0, CPoint(20, zoneRow(4)));
    ctl->OnKeyDown('A', 1, 0);
    const std::string top = std::to_string(zoneRow(0)), bottom = std::to_string(zoneRow(4));
    // Buttons are reported as 2 for right and 4 for middle; pointer moves add no line.
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"MouseDown 2 0 20 " + top, "MouseUp 2 0 20 " + top,
                                                    "MouseDown 4 0 20 " + bottom, "MouseUp 4 0 20 " + bottom,
                                                    "KeyDown 65 0"}));
}

TEST_F(Scale, DescribesItselfAsRegistered) {
    EXPECT_EQ(ctl->GetMiscStatus(), 0x20191u);
    EXPECT_FALSE(wendraApp().info().insertable);
    const TypeLibrary& lib = *ctl->typeLibrary();
    EXPECT_EQ(lib.problem(), "");
    const TypeInterface* itf = lib.findInterface("_DWendra");
    for (DispId id = 1; id <= 8; ++id)
        EXPECT_NE(itf->find(id), nullptr) << id;
    EXPECT_EQ(itf->find(9), nullptr) << "OnSetExPalette is in the dispatch map only";
    EXPECT_NE(ctl->GetDispatchMap().find(9), nullptr);
    Variant r;
    EXPECT_EQ(ctl->invoke(DISPID_ABOUTBOX, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND) << "no About box";
    // Redraw can be called without a window and answers 0.
    EXPECT_EQ(ctl->invoke(4, DISPATCH_METHOD, {}, &r), S_OK);
    EXPECT_EQ(r.asInt(), 0);
    CWendraPropPage page(wendraApp());
    EXPECT_EQ(page.helpFile(), u"");
    EXPECT_EQ(wendraApp().resources.dialog(200)->items.size(), 1u) << "one placeholder label";
    page.addRef();
    for (int id : {201, 202, 203, 204, 205})
        EXPECT_NE(wendraApp().resources.cursor(id), nullptr) << id;
}

} // namespace
