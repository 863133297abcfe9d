// The header and legend's layout without a display, measured with a fixed
// face of 8 x 10 pixels a character: the X readout alone, missing and tiny
// samples, the folded and the unfolded legend of ten curves, the default X
// format, the header's spacing and formats that must stay text.
#include "belvar_fixture.h"

#include "graphui/UiTexts.h"

#include <gtest/gtest.h>

using namespace varnik::com;

namespace {

struct Legend : Control {
    static TextExtent measure(bool, const std::u16string& t) { return {int32_t(t.size()) * 8, 10}; }
    void SetUp() override {
        Control::SetUp();
        Struct_belvar& s = ctl->engine().m_Settings;
        s.left_x = 40;
        s.width_x = 400;
        s.top_y = 16;
        s.height_y = 300;
        s.bottom_y = 34; // H = 350
    }
    void curves(int n, float value) {
        ASSERT_EQ(put(8, Variant(int32_t(n))), S_OK);
        for (int32_t i = 0; i < ctl->engine().m_Samples.Size(); ++i)
            ctl->engine().m_Samples[i] = value;
        for (int k = 0; k < n; ++k)
            ctl->engine().m_Settings.valid[k] = 1;
    }
    LegendLayout layout() { return ctl->LayoutLegend(measure); }
};

TEST_F(Legend, XReadoutOnly) {
    curves(3, 1.0f);
    ctl->engine().m_Settings.showLegend = 2;
    const LegendLayout l = layout();
    EXPECT_TRUE(l.items.empty());
    EXPECT_FALSE(l.toggle);
    EXPECT_EQ(l.xText, u"x=   0.00");
    EXPECT_EQ(l.xY, 350 - 10 - 5);
    EXPECT_EQ(l.xX, 45);
    EXPECT_EQ(l.topY, 10 + 5); // the readout's height and its spacing
}

TEST_F(Legend, LegendOffDrawsNoReadout) {
    ctl->engine().m_Settings.showLegend = 0;
    const LegendLayout l = layout();
    EXPECT_FALSE(l.legend);
    EXPECT_EQ(l.topY, 16);
}

TEST_F(Legend, ItemTextsOfMissingTinyAndHostileSamples) {
    curves(4, 2.5f);
    Struct_belvar& s = ctl->engine().m_Settings;
    s.showLegend = 1;
    ctl->engine().m_Samples[1 * s.size] = -3.4028235e38f; // curve 1 at the cursor: missing
    ctl->engine().m_Samples[2 * s.size] = 1e-40f;         // curve 2: a denormal shown as 0
    std::u16string_view g = u"v=%g V", hostile = u"%s%n %g";
    std::copy(g.begin(), g.end(), s.frm2[2]);
    s.frm2[2][g.size()] = 0;
    std::copy(hostile.begin(), hostile.end(), s.frm2[3]);
    s.frm2[3][hostile.size()] = 0;
    ctl->Legend().SetExpanded(true);
    const LegendLayout l = layout();
    ASSERT_EQ(l.items.size(), 4u);
    EXPECT_EQ(l.items[0].text, u"y=   2.50");
    EXPECT_EQ(l.items[1].text, u"y=" + GetUiTexts()[UiText::kNoData]);
    EXPECT_EQ(l.items[2].text, u"v=0 V");
    EXPECT_EQ(l.items[3].text, u"%s%n %g"); // not a conversion: written as it is
    // Cells of 10 pixels after the readout ("x=   0.00": 72 + 24 -> 90).
    EXPECT_EQ(l.items[0].x, 40 + 90 + 5);
    EXPECT_EQ(l.items[1].x, 40 + 180 + 5); // (72 + 90 + 24) / 10 x 10 = 180
    EXPECT_EQ(l.items[0].colour, s.graph_color[0]);
}

TEST_F(Legend, TenCurvesFoldedAndUnfolded) {
    curves(10, 1.0f);
    Struct_belvar& s = ctl->engine().m_Settings;
    s.showLegend = 1;
    ctl->Legend().SetExpanded(false);
    const LegendLayout folded = layout();
    EXPECT_TRUE(folded.stoppedEarly);
    EXPECT_TRUE(folded.toggle);
    EXPECT_EQ(folded.rows, 1);
    for (const LegendItem& i : folded.items) {
        EXPECT_TRUE(i.printed);
        EXPECT_EQ(i.y, folded.xY);
    }
    EXPECT_LT(folded.items.size(), 10u);
    EXPECT_EQ(folded.n, 10);
    EXPECT_EQ(folded.bx, float(40 + 400 - 10 - 2));

    ctl->Legend().SetExpanded(true);
    const LegendLayout open = layout();
    EXPECT_TRUE(open.toggle);
    EXPECT_GT(open.rows, 1);
    EXPECT_LE(open.rows, 5);
    EXPECT_EQ(open.items.size(), 10u);
    EXPECT_EQ(open.items.back().y, open.xY - (open.rows - 1) * 15);
    EXPECT_EQ(open.topY, 350 - (open.xY - (open.rows - 1) * 15 - 5));

    // Forty curves fill the five rows and stop.
    curves(40, 1.0f);
    const LegendLayout full = layout();
    EXPECT_EQ(full.rows, 5);
    EXPECT_TRUE(full.stoppedEarly);
    EXPECT_LT(full.items.size(), 40u);
}

TEST_F(Legend, AnEmptyXFormatBecomesTheDefault) {
    Struct_belvar& s = ctl->engine().m_Settings;
    s.showLegend = 2;
    s.frm1[0] = 0;
    ctl->engine().m_XCoords[0] = 0.125;
    const LegendLayout l = layout();
    EXPECT_EQ(std::u16string(s.frm1), u"x = %.3g");
    EXPECT_EQ(l.xText, u"x = 0.125");
}

TEST_F(Legend, HeaderCentredWithItsSpacing) {
    Struct_belvar& s = ctl->engine().m_Settings;
    s.showLegend = 0;
    s.draw_header = 1;
    std::u16string_view c = u"Caption";
    std::copy(c.begin(), c.end(), s.caption);
    s.caption[c.size()] = 0;
    const LegendLayout l = layout();
    EXPECT_TRUE(l.header);
    EXPECT_EQ(l.captionX, 40 + (400 - 56) / 2);
    EXPECT_EQ(l.captionY, 350 - 10 - 5);
    // A tall caption spaces by a fifth of its height.
    const LegendLayout tall = ctl->LayoutLegend([](bool, const std::u16string& t) {
        return TextExtent{int32_t(t.size()) * 8, 40};
    });
    EXPECT_EQ(tall.captionY, 350 - 40 - 8);
}

} // namespace

TEST_F(Legend, ItemsShowTheCurvesNames) {
    curves(5, 2.5f);
    Struct_belvar& s = ctl->engine().m_Settings;
    s.showLegend = 1;
    ctl->engine().m_Samples[3 * s.size] = -3.4028235e38f; // curve 3 at the cursor: missing
    const auto name = [&](int k, std::u16string_view text) {
        ASSERT_EQ(call(41, {Variant(std::u16string(text)), Variant(int32_t(k))}), S_OK); // PutChnText
    };
    const auto format = [&](int k, std::u16string_view f) {
        std::copy(f.begin(), f.end(), s.frm2[k]);
        s.frm2[k][f.size()] = 0;
    };
    name(0, u"Сигнал 0");
    name(1, u"U1");
    format(1, u"U = %.1f V"); // the host's own label stays after the name
    name(2, u"50% duty");     // a per-cent sign of a name is text
    name(3, u"gone");
    ctl->Legend().SetExpanded(true);
    const LegendLayout l = layout();
    ASSERT_EQ(l.items.size(), 5u);
    EXPECT_EQ(l.items[0].text, u"Сигнал 0=   2.50");
    EXPECT_EQ(l.items[1].text, u"U1: U = 2.5 V");
    EXPECT_EQ(l.items[2].text, u"50% duty=   2.50");
    EXPECT_EQ(l.items[3].text, u"gone=" + GetUiTexts()[UiText::kNoData]);
    EXPECT_EQ(l.items[4].text, u"y=   2.50") << "no name: the format's own label";
}
