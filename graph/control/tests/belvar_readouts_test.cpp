// The readout texts: a point's name, Y and X texts, the window templates
// with their tags and deltas, window placement, and the span, fraction and
// format helpers.
#include "belvar_fixture.h"

#include "graphui/UiTexts.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace varnik::com;

namespace {

// Copies the text to the front of a fixed buffer and writes the terminator itself, since a
// string_view need not carry one. The text must be shorter than N so that the terminator fits.
template <std::size_t N> void setText(char16_t (&out)[N], std::u16string_view t) {
    std::copy(t.begin(), t.end(), out);
    out[t.size()] = 0;
}

TEST(ReadoutHelpers, FormatSpan) {
    // 90061.5 is 86400 + 3600 + 60 + 1.5 seconds: one day, hour, minute and second, with the half
    // dropped. Leading units that are zero are left out, but zero seconds still print as "00".
    EXPECT_EQ(FormatSpan(90061.5), u"1:01:01:01");
    EXPECT_EQ(FormatSpan(3725.4), u"1:02:05");
    EXPECT_EQ(FormatSpan(42), u"42");
    EXPECT_EQ(FormatSpan(0), u"00");
    EXPECT_EQ(FormatSpan(60), u"1:00");
}

TEST(ReadoutHelpers, TidyFraction) {
    // The decimals kept depend on the magnitude: 12.3456 keeps two, -0.012345 keeps three.
    const struct { double in, out; } cases[] = {{12.3456, 12.35}, {-0.012345, -0.012}, {7, 7}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(TidyFraction(c.in), c.out, 1e-6) << c.in;
    // NaN needs its own check because a comparison by distance fails for it whatever comes back.
    EXPECT_TRUE(std::isnan(TidyFraction(NAN)));
}

TEST(ReadoutHelpers, SplitFormatLabelUnit) {
    // The label ends before the '=', the unit is what follows the conversion letter, and the
    // blanks around both are trimmed. A format without '%' is all label.
    const struct {
        std::u16string format, label, unit;
    } cases[] = {
        {u"x=%7.2f", u"x", u""},
        {u"U = %g   mV ", u"U", u"mV"},
        {u"plain", u"plain", u""},
        {u"a=%5.1e  Hz", u"a", u"Hz"},
    };
    for (const auto& c : cases) {
        std::u16string label, unit;
        SplitFormatLabelUnit(c.format, label, unit);
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(unit, c.unit);
    }
}

TEST(ReadoutHelpers, ReverseIndexOf) {
    const std::vector<int> v = {4, 5, 6, 5};
    // The result counts from the last element back to the first match: 4 at index 0 gives 4 - 1 -
    // 0 = 3, and 5, first met at index 1, gives 2 although another 5 ends the vector.
    EXPECT_EQ(ReverseIndexOf(v, 4), 3);
    EXPECT_EQ(ReverseIndexOf(v, 5), 2);
    EXPECT_EQ(ReverseIndexOf(v, 9), -1);
    EXPECT_EQ(ReverseIndexOf(std::vector<int>{}, 1), -1);
}

struct Readouts : Control {
    void SetUp() override {
        Control::SetUp();
        ASSERT_EQ(put(8, Variant(int32_t(2))), S_OK);
        Struct_belvar& s = ctl->engine().m_Settings;
        // Samples lie curve after curve, so curve 1 starts at s.size. Curve 0 is flat, while curve
        // 1 equals its point index, which lets a Y delta be read straight off two indices.
        for (int32_t i = 0; i < s.size; ++i) {
            ctl->engine().m_Samples[i] = 1234.5f;
            ctl->engine().m_Samples[s.size + i] = float(i);
        }
        s.valid[1] = 1;
        setText(s.frm2[0], u"y=%7.2f mV");
    }
};

TEST_F(Readouts, PointReadoutTexts) {
    Struct_belvar& s = ctl->engine().m_Settings;
    std::u16string n, y, x;
    ctl->engine().m_XCoords[25] = 25.5;
    ASSERT_TRUE(ctl->PointReadout(0, 25, n, y, x));
    EXPECT_EQ(n, u"y");
    // 1234.5 comes out as 1235, not with the two decimals of "%7.2f"; the format supplies the
    // unit.
    EXPECT_EQ(y, u"Y: 1235 mV");
    EXPECT_EQ(x, u"X: 25.50"); // frm1 "x=%7.2f": the value and nothing after 'f'
    // -FLT_MAX marks a missing sample: the no-data text replaces the number and the unit as well.
    ctl->engine().m_Samples[25] = -FLT_MAX;
    ASSERT_TRUE(ctl->PointReadout(0, 25, n, y, x));
    EXPECT_EQ(y, u"Y: " + GetUiTexts()[UiText::kNoData]);
    // Without '%' the format is the name and the value stands alone.
    setText(s.frm1, u"time");
    ctl->engine().m_XCoords[3] = 0.25;
    ASSERT_TRUE(ctl->PointReadout(0, 3, n, y, x));
    EXPECT_EQ(x, u"X: 0.25");
    // Curve 5 is beyond the two in use. The texts fall back to their bare prefixes, so nothing of
    // the previous call remains in them.
    EXPECT_FALSE(ctl->PointReadout(5, 3, n, y, x));
    EXPECT_EQ(y, u"Y:");
    EXPECT_EQ(x, u"X:");
    EXPECT_FALSE(ctl->PointReadout(0, s.size, n, y, x));
}

TEST_F(Readouts, WindowTemplates) {
    Struct_belvar& s = ctl->engine().m_Settings;
    s.windows[0] = {};
    s.windows[0].Visible = 1;
    s.windows[0].GraphIndex = 1;
    s.windows[0].PointIndex = 10;
    // Both windows sit on curve 1, at points 10 and 40, so the deltas are 40 - 10 = 30 in Y and 4
    // - 1.5 = 2.5 in X.
    s.windows[1] = s.windows[0];
    s.windows[1].PointIndex = 40;
    ctl->engine().m_XCoords[10] = 1.5;
    ctl->engine().m_XCoords[40] = 4;
    std::u16string n, y, x;
    ctl->PointReadout(1, 10, n, y, x);
    // The number in <L2> counts windows from 1, so it means windows[1]. Text between a delta tag
    // and its <L> tag is dropped, and a tag that is never closed swallows the rest.
    const struct {
        std::u16string tpl, out;
    } cases[] = {
        {u"<Name>: <ValueY>", n + u": " + y},
        {u"a<Unknown>b", u"ab"},
        {u"end <Val", u"end "},
        {u"<DeltaY><L2>", u"δY: 30"},
        {u"<DeltaX> and <L2>!", u"δX: 2.5!"},
        {u"<DeltaY><L0>", u""},
        {u"<DeltaY> plain", u" plain"},
        {u"<DeltaY><Lx>!", u"!"}, // unreadable: the text goes on after the tag
        {u"<DeltaY><L3>", u""},   // window 3 is not visible
        {u"<DeltaY><L99999999999>", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ctl->ExpandWindowText(1, 0, 10, c.tpl), c.out) << std::string(c.tpl.begin(), c.tpl.end());
}

TEST_F(Readouts, AddingWindowsUntilAllAreInUse) {
    Struct_belvar& s = ctl->engine().m_Settings;
    for (AdditionalWindowRecord& w : s.windows)
        w.Visible = 0;
    EXPECT_EQ(ctl->AddWindowAtPoint(7), 0);
    EXPECT_EQ(s.windows[0].FonColor, 0xD2D2D2u);
    EXPECT_EQ(s.windows[0].PointIndex, 7);
    EXPECT_EQ(std::u16string(s.windows[0].Text), u"<Name>\n<ValueY>\n<ValueX>");
    for (AdditionalWindowRecord& w : s.windows)
        w.Visible = 1;
    const Struct_belvar before = s;
    // With no free window the call reports -1 and must leave the block as it was, byte for byte.
    EXPECT_EQ(ctl->AddWindowAtPoint(7), -1);
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
}

TEST_F(Readouts, WindowAnchorStaysInsideTheGrid) {
    Struct_belvar& s = ctl->engine().m_Settings;
    s.left_x = 40;
    s.width_x = 400;
    s.top_y = 20;
    s.height_y = 300;
    // The grid rectangle has just changed, so the point pixels and the Y mapping must be computed
    // again before an anchor is asked for.
    ASSERT_TRUE(ctl->engine().LayoutFrame());
    ASSERT_TRUE(ctl->engine().UpdateScaleY());
    AdditionalWindowRecord w{};
    w.Visible = 1;
    w.GraphIndex = 1;
    w.PointIndex = 50;
    // The grid spans 40 to 440 and 20 to 320. A 60 x 20 window is held by its centre, half its
    // size plus 12 pixels inside the edge: 0, 0 moves to 82, 42, while 200, 100 stays.
    const struct {
        int32_t px, py, cx, cy;
    } cases[] = {
        {0, 0, 40 + 30 + 12, 20 + 10 + 12}, {1000, 1000, 440 - 30 - 12, 320 - 10 - 12}, {200, 100, 200, 100}};
    for (const auto& c : cases) {
        w.WindowPointX = c.px;
        w.WindowPointY = c.py;
        int32_t x = 0, y = 0;
        const CPoint p = ctl->WindowAnchor(w, x, y, 60, 20);
        EXPECT_EQ(p.x, c.cx);
        EXPECT_EQ(p.y, c.cy);
        // x and y return the pixel of the curve point itself, not of the window.
        EXPECT_EQ(x, ctl->engine().m_PointPx[50]);
        EXPECT_EQ(y, ctl->SampleRow(1, 50));
    }
    EXPECT_TRUE(ctl->IsWindowPointShown(w));
    w.PointIndex = s.size;
    EXPECT_FALSE(ctl->IsWindowPointShown(w));
}

} // namespace
