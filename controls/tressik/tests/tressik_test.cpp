/*
 * Checks the digit indicator in two ways: by puts, gets and calls through dispatch ids, as a host
 * makes them, and by calling its mouse and key handlers directly. A fixture creates a control
 * without a window and connects a sink that records fired events, so shown text, value and events
 * can be compared. Tests that aim at a digit paint into a bitmap first, because painting computes
 * the layout that hit testing and the aiming helper read. Tables of cases cover rounding, limits,
 * stored counts, highlight colours and bevel corners.
 */
#include "tressik.h"

#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace varnik::com;

namespace {

// Records the events a control fires.
struct Sink final : IDispatch {
    std::vector<std::pair<DispId, std::vector<Variant>>> events;
    // The sink is a member of the fixture, not a heap object, so the reference counts are
    // constants and release deletes nothing.
    HRESULT queryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    uint32_t addRef() override { return 2; }
    uint32_t release() override { return 1; }
    HRESULT invoke(DispId id, uint16_t, std::span<Variant> args, Variant*) override {
        // Copies the arguments: the span refers to the caller's storage, and the tests read the
        // events later.
        events.emplace_back(id, std::vector<Variant>(args.begin(), args.end()));
        return S_OK;
    }
    HRESULT getIdOfName(std::string_view, DispId*) override { return DISP_E_UNKNOWNNAME; }
    const TypeLibrary* typeLibrary() override { return nullptr; }
    int count(DispId id) const {
        int n = 0;
        for (auto& e : events)
            n += e.first == id;
        return n;
    }
};

class Indicator : public ::testing::Test {
protected:
    CTressikCtrl* ctl = nullptr;
    Sink sink;
    uint32_t cookie = 0;
    static constexpr int kW = 240, kH = 40;

    void SetUp() override {
        // A failed assertion leaves SetUp at once with ctl still null, which TearDown checks.
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        ctl = new CTressikCtrl();
        ctl->initNew();
        ctl->connectionPoint().advise(&sink, &cookie);
    }
    void TearDown() override {
        // Gives up the reference that came with new. The sink, being a member, is still alive at
        // this point.
        if (ctl) ctl->release();
    }
    HRESULT put(DispId id, Variant v) { return ctl->invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr); }
    Variant get(DispId id) {
        Variant v;
        EXPECT_EQ(ctl->invoke(id, DISPATCH_PROPERTYGET, {}, &v), S_OK);
        return v;
    }
    HRESULT call(DispId id, std::vector<Variant> args, Variant* out = nullptr) {
        return ctl->invoke(id, DISPATCH_METHOD, args, out);
    }
    float value() { return get(12).asR4(); }
    std::u16string shown() { return ctl->ShownText(); }
    // Besides giving the picture, a paint fits the font, and so fills in the layout fields that
    // placeCentre and HitTest use.
    wxImage paint() {
        wxBitmap bmp(kW, kH, 24);
        {
            // The device context must be gone before the bitmap is read, hence the inner block.
            wxMemoryDC mdc(bmp);
            CDC dc(mdc);
            ctl->DrawInto(dc, CRect(0, 0, kW, kH));
        }
        return bmp.ConvertToImage();
    }
    // The middle of digit place i after a paint.
    CPoint placeCentre(int i) {
        int x = ctl->m_TextLeft + ctl->m_SignWidth + i * ctl->m_CellWidth + ctl->m_CellWidth / 2;
        // Places after the point are shifted by its width; with eight places and three decimals
        // that starts at place 5.
        if (i >= ctl->m_NumCnt - ctl->m_NumDivCnt) x += ctl->m_PointWidth;
        return CPoint(x, kH / 2);
    }
    std::vector<float> modifies() const {
        std::vector<float> v;
        for (auto& e : sink.events)
            if (e.first == 1) v.push_back(e.second[0].asR4());
        return v;
    }
};

// The puts run in the order given, and the order matters: each is corrected against the properties
// as they stand at that moment.
struct ShowCase {
    const char* label;
    std::vector<std::pair<DispId, Variant>> puts;
    const char16_t* shown;
    float value;
};

class IndicatorShows : public Indicator, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(IndicatorShows, DigitsAndValue) {
    const auto& c = GetParam();
    for (auto& [id, v] : c.puts)
        ASSERT_EQ(put(id, v), S_OK) << c.label;
    EXPECT_EQ(shown(), std::u16string(c.shown)) << c.label;
    EXPECT_FLOAT_EQ(value(), c.value) << c.label;
    EXPECT_TRUE(sink.events.empty()) << "a value set by the host fires nothing";
}

// NumDivCnt 12 is cut to 7 by the default eight places. The NumCnt cases put NumDivCnt to 0 first
// so that the ones digit falls in the last place; with three decimals a single place would show
// the thousandths. With Max at -20000 the value 1 exceeds it, so ApplyFrom raises Max to Min and
// the value follows; the last case mirrors this at the upper end. The bool arrives as the number
// -1, not as 1.
INSTANTIATE_TEST_SUITE_P(
    Table, IndicatorShows,
    ::testing::Values(
        ShowCase{"defaults show one", {}, u" 00001.000", 1.0f},
        ShowCase{"negative", {{12, Variant(-1.5f)}}, u"-00001.500", -1.5f},
        ShowCase{"a fraction below 0.7 of the last place is dropped",
                 {{12, Variant(12.3456f)}},
                 u" 00012.345",
                 12.345f},
        ShowCase{"0.7 of the last place rounds up", {{12, Variant(12.3457f)}}, u" 00012.346", 12.346f},
        ShowCase{"above Max is cut", {{12, Variant(20000.0f)}}, u" 09999.999", 9999.999f},
        ShowCase{"Min raises the value", {{12, Variant(5.0f)}, {11, Variant(10.0f)}}, u" 00010.000", 10.0f},
        ShowCase{"NumDivCnt is cut to NumCnt - 1", {{15, Variant(int16_t(12))}}, u" 1.0000000", 1.0f},
        ShowCase{"NumCnt 0 becomes 1", {{15, Variant(int16_t(0))}, {14, Variant(int16_t(0))}}, u" 1", 1.0f},
        ShowCase{"NumCnt 11 becomes 10",
                 {{15, Variant(int16_t(0))}, {14, Variant(int16_t(11))}},
                 u" 0000000001",
                 1.0f},
        ShowCase{"a bool puts raw", {{12, Variant::rawBool(-1)}}, u"-00001.000", -1.0f},
        ShowCase{"Max below Min is raised to Min", {{10, Variant(-20000.0f)}}, u"-09999.999", -9999.999f},
        ShowCase{"Min above Max is cut to Max", {{11, Variant(20000.0f)}}, u" 09999.999", 9999.999f}),
    [](const auto& info) {
        // googletest takes letters, digits and underscores in a case name, so other characters are
        // replaced; labels must still differ afterwards. The cast keeps std::isalnum defined for
        // bytes above 127.
        std::string n;
        for (const char* p = info.param.label; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST_F(Indicator, CountsAreClampedOnTheInterface) {
    put(15, Variant(int16_t(12)));
    EXPECT_EQ(get(15).asInt(), 7);
    put(14, Variant(int16_t(0)));
    EXPECT_EQ(get(14).asInt(), 1);
    put(14, Variant(int16_t(11)));
    EXPECT_EQ(get(14).asInt(), 10);
}

// 3e38 with three decimals is about 3e41, far past 2^64, so SplitValue has to reduce it with fmod
// to the lowest ten places before it converts to an integer.
TEST_F(Indicator, HugeMaxWithTenPlacesKeepsLowDigitsDefined) {
    put(14, Variant(int16_t(10)));
    put(10, Variant(3e38f));
    put(12, Variant(3e38f));
    EXPECT_FLOAT_EQ(value(), ctl->m_Value);
    for (int i = 0; i < 10; ++i)
        EXPECT_LE(ctl->m_Digits[i], 9);
    // Where the conversion is defined, the reduction changes nothing.
    put(12, Variant(123456.789f));
    EXPECT_EQ(shown(), u" 0123456.789");
}

TEST_F(Indicator, WheelStepsThePlaceUnderThePointer) {
    paint();
    const CPoint last = placeCentre(7);
    CPoint screen = last; // no window: screen and client agree
    ctl->OnMouseWheel(0, 120, screen);
    EXPECT_FLOAT_EQ(value(), 1.001f) << "one unit of the last place";
    ctl->OnMouseWheel(0, -120, screen);
    EXPECT_FLOAT_EQ(value(), 1.0f);
    ctl->OnMouseWheel(0, 120, placeCentre(4));
    EXPECT_FLOAT_EQ(value(), 2.0f) << "the ones place";
    // Compared exactly: DeriveValue divides in double and then rounds to float, which gives the
    // same floats as the literals.
    EXPECT_EQ(modifies(), (std::vector<float>{1.001f, 1.0f, 2.0f}));

    Variant r;
    // Member 17 sets a step of 0.5 for the last place. From 1.2 the sum 1.7 holds three whole
    // steps, giving 1.5; from there the sum 2.0 is already a multiple. The call returns 0, and the
    // step is read back through member 18.
    ASSERT_EQ(call(17, {Variant(0.5f)}, &r), S_OK);
    EXPECT_EQ(r.asInt(), 0);
    put(12, Variant(1.2f));
    ctl->OnMouseWheel(0, 120, screen);
    EXPECT_FLOAT_EQ(value(), 1.5f) << "(1.2 + 0.5) truncated to a multiple of 0.5";
    ctl->OnMouseWheel(0, 120, screen);
    EXPECT_FLOAT_EQ(value(), 2.0f);
    ASSERT_EQ(call(18, {}, &r), S_OK);
    EXPECT_FLOAT_EQ(r.asR4(), 0.5f);
}

// Starts from 00001.000 with place 4, the ones, selected. The first Backspace clears place 6,
// which is already 0, so 7.2 is reported a second time; the second one clears the 2 in place 5.
TEST_F(Indicator, ClickThenKeysEditDigits) {
    paint();
    ctl->OnLButtonDown(MK_LBUTTON, placeCentre(4));
    EXPECT_EQ(ctl->m_Selected, 4);
    ctl->OnLButtonUp(0, placeCentre(4));
    ctl->OnKeyUp('7', 1, 0);
    EXPECT_FLOAT_EQ(value(), 7.0f);
    EXPECT_EQ(ctl->m_Selected, 5) << "moves one place right";
    // VK_NUMPAD0 + 2 is 98, a code from the keypad range, where '7' above came from the top row.
    ctl->OnKeyUp(VK_NUMPAD0 + 2, 1, 0);
    EXPECT_FLOAT_EQ(value(), 7.2f);
    EXPECT_EQ(ctl->m_Selected, 6);
    ctl->OnKeyUp(VK_BACK, 1, 0);
    EXPECT_EQ(ctl->m_Selected, 5);
    ctl->OnKeyUp(VK_BACK, 1, 0);
    EXPECT_FLOAT_EQ(value(), 7.0f);
    EXPECT_EQ(ctl->m_Selected, 4) << "Backspace clears the selected place and moves left";
    const float before = value();
    ctl->OnKeyUp(VK_SHIFT, 1, 0);
    EXPECT_FLOAT_EQ(value(), before);
    EXPECT_EQ(modifies(), (std::vector<float>{7.0f, 7.2f, 7.2f, 7.0f, 7.0f}))
        << "Shift fires Modify with the unchanged value";
}

// Three texts give three events, though the second changes nothing. 123456 is cut to Max before
// its event, so the host gets the value that is shown.
TEST_F(Indicator, EditTextTakesANumberAndAlwaysFires) {
    ctl->ApplyEditText(u"  42.5");
    EXPECT_FLOAT_EQ(value(), 42.5f);
    ctl->ApplyEditText(u"abc");
    EXPECT_FLOAT_EQ(value(), 42.5f) << "a text that is no number leaves the value";
    ctl->ApplyEditText(u"123456");
    EXPECT_FLOAT_EQ(value(), 9999.999f);
    EXPECT_EQ(modifies(), (std::vector<float>{42.5f, 42.5f, 9999.999f}));
    put(12, Variant(-3.25f));
    EXPECT_EQ(ctl->FormatValue(), u"  -3.250") << "eight wide, three decimals";
}

// A disabled control still fits its font when painted, so placeCentre is valid here and the
// ignored input does land on digits.
TEST_F(Indicator, DisabledDrawsGreyIgnoresInputAndStillReportsMoves) {
    Variant r;
    ASSERT_EQ(call(16, {Variant(int32_t(0))}, &r), S_OK);
    EXPECT_EQ(r.asInt(), 0);
    wxImage img = paint();
    int bgr = 0, text = 0;
    // Leaves out three pixels at each edge, more than the two that the bevel takes.
    for (int y = 3; y < kH - 3; ++y)
        for (int x = 3; x < kW - 3; ++x) {
            COLORREF c = RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
            bgr += c == CTressikCtrl::kDisabledBgr;
            text += c == CTressikCtrl::kDisabledText;
        }
    EXPECT_GT(bgr, (kW - 6) * (kH - 6) / 2);
    // Smoothed glyph edges may have mixed colours, so a small number of pixels in the exact text
    // colour is enough.
    EXPECT_GT(text, 20);
    ctl->OnLButtonDown(MK_LBUTTON, placeCentre(4));
    EXPECT_EQ(ctl->m_Selected, -1);
    ctl->OnKeyUp('5', 1, 0);
    ctl->OnMouseWheel(0, 120, placeCentre(7));
    // Has to return before InPlaceEdit, whose modal dialog would hold up the test.
    ctl->OnLButtonDblClk(0, placeCentre(7));
    EXPECT_FLOAT_EQ(value(), 1.0f);
    ctl->OnMouseMove(MK_LBUTTON | MK_SHIFT | MK_XBUTTON1, CPoint(5, 6));
    // A single event shows that the click, key, wheel and double click above fired none, while the
    // move did.
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].first, DISPID_MOUSEMOVE);
    const auto& a = sink.events[0].second;
    // The 1 is the left button. In the next value 1 stands for Shift and 4 for Alt, which the
    // control reports for the first X button.
    EXPECT_EQ(a[0].asInt(), 1);
    EXPECT_EQ(a[1].asInt(), 1 | 4);
    EXPECT_EQ(a[2].asInt(), 5);
    EXPECT_EQ(a[3].asInt(), 6);
}

// step is the expected change per band level, negative where the glow darkens. Levels reach 3, so
// 51 means up to 153 more in the middle bands.
struct GlowCase {
    const char* label;
    COLORREF background;
    int step;
};

class IndicatorGlow : public Indicator, public ::testing::WithParamInterface<GlowCase> {};

TEST_P(IndicatorGlow, SelectedDigitGlowsInEightBands) {
    const COLORREF bgr = GetParam().background;
    put(6, Variant(uint32_t(bgr)));
    // The first paint supplies the layout; the selection is then set by hand, and the second paint
    // draws the highlight.
    paint();
    ctl->m_Selected = 2;
    wxImage img = paint();
    const int step = GetParam().step;
    // Repeats Highlight's left edge in whole numbers: 4 percent of the cell, which is 0 for a cell
    // 22 wide.
    const int left = ctl->m_TextLeft + ctl->m_SignWidth + 2 * ctl->m_CellWidth + ctl->m_CellWidth * 4 / 100;
    static constexpr int kBand[8] = {0, 1, 2, 3, 3, 2, 1, 0};
    for (int k = 1; k < 7; ++k) { // the outer bands lie under the bevel
        // The middle row of the band: at height 40, band 1 covers rows 5 to 9 and row 7 is read.
        const int y = (k * kH / 8 + (k + 1) * kH / 8) / 2;
        auto ch = [&](int c) { return std::min(255, c + kBand[k] * step); };
        // The digit's glyph covers part of the row: take the row's commonest
        // colour other than the digit's own.
        std::map<COLORREF, int> seen;
        for (int x = left; x < left + ctl->m_CellWidth; ++x)
            ++seen[RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y))];
        seen.erase(ctl->m_ClrText);
        ASSERT_FALSE(seen.empty());
        auto most =
            std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; });
        EXPECT_EQ(most->first, RGB(ch(GetRValue(bgr)), ch(GetGValue(bgr)), ch(GetBValue(bgr))))
            << "band " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, IndicatorGlow,
                         ::testing::Values(
                             // the largest fifth of the way to white: 255 / 5
                             GlowCase{"dark background glows lighter", RGB(0, 40, 100), 51},
                             // (255 - 200) / 5 = 11 is below 20: the step turns to -20
                             GlowCase{"light background glows darker", RGB(200, 220, 240), -20},
                             // one channel at 255 is capped there
                             GlowCase{"a full channel stays at 255", RGB(255, 0, 0), 51}),
                         [](const auto& info) { return std::to_string(info.index); });

// With eight places and three decimals, places 0 to 4 lie before the point and 5 to 7 after it.
// The first group tests l < x and the second l <= x, so the same kind of border pixel gives
// different answers. Rows count up to and including the bottom: y = 40 hits, 41 does not.
TEST_F(Indicator, HitTestBordersOfIntegerAndFractionPlaces) {
    paint();
    const int tl = ctl->m_TextLeft, sw = ctl->m_SignWidth, cw = ctl->m_CellWidth, pw = ctl->m_PointWidth;
    struct Hit {
        const char* label;
        CPoint p;
        int place;
    };
    const Hit cases[] = {
        {"left border of the first integer place is outside", {tl + sw, kH / 2}, -1},
        {"just inside the first integer place", {tl + sw + 1, kH / 2}, 0},
        {"border between two integer places hits neither", {tl + sw + 2 * cw, kH / 2}, -1},
        {"left border of the first fraction place is inside", {tl + sw + pw + 5 * cw, kH / 2}, 5},
        {"last pixel of the last fraction place", {tl + sw + pw + 8 * cw - 1, kH / 2}, 7},
        {"past the last place", {tl + sw + pw + 8 * cw, kH / 2}, -1},
        {"the point between the places", {tl + sw + 5 * cw + pw / 2, kH / 2}, -1},
        {"the bottom row of the fitted rectangle counts", {tl + sw + cw / 2, kH}, 0},
        {"below it does not", {tl + sw + cw / 2, kH + 1}, -1},
    };
    for (const Hit& h : cases)
        EXPECT_EQ(ctl->HitTest(h.p), h.place) << h.label;
}

TEST_F(Indicator, BevelSegmentsOverlapInTheirOrder) {
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW),
                   high = GetSysColor(COLOR_BTNHIGHLIGHT), light = GetSysColor(COLOR_3DLIGHT);
    // With two equal colours a pixel could not tell which line was drawn last.
    if (shadow == dark || shadow == high || shadow == light || dark == high || dark == light || high == light)
        GTEST_SKIP() << "the theme gives two bevel colours alike";
    wxImage img = paint();
    const int L = 0, T = 0, R = kW, B = kH;
    struct Pixel {
        const char* label;
        int x, y;
        COLORREF colour;
    };
    // The pixels sit mainly where bevel lines cross, and each label names the line that must lie
    // on top there. At R - 1, T the top shadow remains because a vertical line stops one pixel
    // short of T.
    const Pixel cases[] = {
        {"top dark shadow over the right light", R - 2, T + 1, dark},
        {"right highlight over the top dark shadow", R - 1, T + 1, high},
        {"top shadow alone at the top right", R - 1, T, shadow},
        {"top shadow at the top left", L, T, shadow},
        {"left dark shadow over the top dark shadow", L + 1, T + 1, dark},
        {"left dark shadow over the bottom light", L + 1, B - 2, dark},
        {"bottom highlight over the left dark shadow", L + 1, B - 1, high},
        {"left shadow over the bottom highlight", L, B - 1, shadow},
        {"left shadow over the bottom light", L, B - 2, shadow},
        {"bottom highlight over the right light", R - 2, B - 1, high},
        {"right light under nothing later", R - 2, B - 2, light},
        {"right highlight", R - 1, B / 2, high},
    };
    for (const Pixel& p : cases)
        EXPECT_EQ(RGB(img.GetRed(p.x, p.y), img.GetGreen(p.x, p.y), img.GetBlue(p.x, p.y)), p.colour)
            << p.label;
}

// min is part of the case because the fit adds a cell for the minus sign when it is below 0.
struct StoredCountCase {
    const char* label;
    const char* numCnt;
    const char* min;
    int16_t places;
    const char16_t* shown;
};

class IndicatorStoredCounts : public Indicator, public ::testing::WithParamInterface<StoredCountCase> {};

// Stored values skip the interface's corrections; a count outside the ten
// places must neither index past them nor divide the fit by zero.
TEST_P(IndicatorStoredCounts, AreTakenIntoTheTenPlaces) {
    const auto& c = GetParam();
    PropertyBag bag;
    // The bag holds the keys that DoPropExchange reads; those not set here take their defaults. 7
    // differs from the default 1, so the shown text proves that the value was loaded.
    bag.setVersion(makeVersion(1, 0));
    bag.set("NumCnt", c.numCnt);
    bag.set("NumDivCnt", "0");
    bag.set("Min", c.min);
    bag.set("Val", "7");
    ASSERT_EQ(ctl->load(bag), S_OK);
    EXPECT_EQ(ctl->m_NumCnt, c.places) << c.label;
    EXPECT_EQ(shown(), std::u16string(c.shown)) << c.label;
    paint();
    // Place 9 is the last of ten, so the key writes the end of the digit array. With a count of 0
    // the place lies outside, and both the paint and the key have to ignore it.
    ctl->m_Selected = 9;
    ctl->OnKeyUp('3', 1, 0);
    paint();
}

// The negative count goes with Min 0 because, left as it is, -1 + 1 + 0 would give the fit zero
// cells to divide by.
INSTANTIATE_TEST_SUITE_P(Table, IndicatorStoredCounts,
                         ::testing::Values(StoredCountCase{"fifty places", "50", "-1", 10, u" 0000000007"},
                                           StoredCountCase{"negative count", "-1", "0", 0, u" "},
                                           StoredCountCase{"ten stays", "10", "0", 10, u" 0000000007"}),
                         [](const auto& info) { return std::to_string(info.index); });

// A stored count of places after the point beyond the ten scaled the value
// by 10^53: the value saved changed again at the next load.
TEST_F(Indicator, AStoredValueSurvivesSaveAndLoadWhateverItsPlacesAfterThePoint) {
    PropertyBag bag;
    bag.setVersion(makeVersion(1, 0));
    bag.set("NumCnt", "8");
    bag.set("NumDivCnt", "53");
    bag.set("Val", "1");
    ASSERT_EQ(ctl->load(bag), S_OK);
    EXPECT_LE(ctl->m_NumDivCnt, 10);
    // Compares the saves before and after one more load, not the value with the stored 1: the
    // first load may already have reduced it to the places shown.
    PropertyBag first, second;
    ctl->save(first, true);
    ASSERT_EQ(ctl->load(first), S_OK);
    ctl->save(second, true);
    EXPECT_EQ(first.toText(), second.toText());
}

TEST_F(Indicator, AStepTooFineForTheValueKeepsIt) {
    // The order of the puts counts: Max is raised before Value, or 9.9e9 would be cut to 9999.999,
    // and ten places without decimals are needed to hold it.
    put(15, Variant(int16_t(0)));
    put(14, Variant(int16_t(10)));
    put(10, Variant(3e38f));
    put(12, Variant(9.9e9f));
    ASSERT_EQ(call(17, {Variant(1e-9f)}), S_OK);
    paint();
    // Place 9 is the last, where the step replaces the unit. 9.9e9 / 1e-9 = 9.9e18 is above the
    // limit of 9.2e18 in StepPlace, so the sum is not cut to a multiple, and in float the sum
    // equals the old value.
    ctl->OnMouseWheel(0, 120, placeCentre(9));
    EXPECT_FLOAT_EQ(value(), 9.9e9f) << "9.9e18 steps have no 64-bit integer to be truncated through";
    ASSERT_EQ(call(17, {Variant(1000.0f)}), S_OK);
    // Here the quotient is about 9.9e6 and the cut applies. Floats near 9.9e9 lie 1024 apart, so
    // the result is a rounded one, within what EXPECT_FLOAT_EQ tolerates.
    ctl->OnMouseWheel(0, 120, placeCentre(9));
    EXPECT_FLOAT_EQ(value(), 9.9e9f + 1000.0f) << "where they have, the step applies";
}

TEST_F(Indicator, BagRoundTripsAndMissingValuesTakeDefaults) {
    put(10, Variant(500.0f));
    put(11, Variant(-20.0f));
    put(12, Variant(12.5f));
    put(9, Variant(u"Arial"));
    put(1, Variant(uint8_t(0)));
    PropertyBag bag;
    ASSERT_EQ(ctl->save(bag, true), S_OK);
    // Goes through the text form as well, so a value damaged in printing or parsing would show.
    auto text = PropertyBag::fromText(bag.toText());
    ASSERT_TRUE(text);
    CTressikCtrl* other = new CTressikCtrl();
    ASSERT_EQ(other->load(*text), S_OK);
    EXPECT_FLOAT_EQ(other->m_Max, 500.0f);
    EXPECT_FLOAT_EQ(other->m_Min, -20.0f);
    EXPECT_FLOAT_EQ(other->m_Value, 12.5f);
    EXPECT_EQ(other->m_FontFace, u"Arial");
    EXPECT_EQ(other->m_BevelUp, 0);
    EXPECT_EQ(other->ShownText(), u" 00012.500");
    // other still holds Min = -20 from the load before; getting -9999.999 shows that a missing key
    // resets the field and does not keep its old content.
    text->erase("Min");
    text->set("Val", "-30000");
    ASSERT_EQ(other->load(*text), S_OK);
    EXPECT_FLOAT_EQ(other->m_Min, -9999.999f);
    EXPECT_FLOAT_EQ(other->m_Value, -9999.999f) << "the loaded value is clamped after the exchange";
    // Created in this test, so released here; TearDown releases just the fixture's own control.
    other->release();
}

TEST_F(Indicator, DescribesItselfAsRegistered) {
    EXPECT_EQ(ctl->GetMiscStatus(), 0xA0191u);
    EXPECT_TRUE(ctl->GetControlFlags() & pointerInactive);
    // The page's identifier is the module's base identifier with 3 added to its last digits.
    EXPECT_EQ(ctl->GetPropPageIDs(),
              std::vector<Guid>{*Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C1003}")});
    EXPECT_EQ(ctl->GetUserTypeName(), u"Tressik Control");
    const TypeLibrary& lib = *ctl->typeLibrary();
    EXPECT_EQ(lib.problem(), "");
    EXPECT_EQ(lib.findInterface("_DTressikEvents")->find(DISPID_MOUSEMOVE), nullptr)
        << "fired though not described";
    DispId id = 0;
    // The member is declared as NumDivCnt and found in lower case, so the lookup ignores case.
    EXPECT_EQ(ctl->getIdOfName("numdivcnt", &id), S_OK);
    EXPECT_EQ(id, 15);
    CTressikPropPage page(tressikApp());
    EXPECT_EQ(page.caption(), u"General");
    EXPECT_EQ(page.helpFile(), u"Tressik.HLP");
    EXPECT_EQ(page.fieldCount(), 0);
    page.addRef(); // lives on the stack
}

} // namespace
