/*
 * Checks how a click picks a curve, how a pending settings block is taken over, and how curves get
 * their colours and axes. The choice tests fill in the drawn columns by hand, so they need no
 * layout or drawing. The settings tests copy the live block into the pending one, change a few
 * fields there and let ApplyPendingSettings compare, clamp and apply them; without that copy every
 * other field would count as a change too.
 */
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace graphengine;
using enginetest::makeEngine;

namespace {

// Curves 3 and 7 drawn over rows 100..120 in both columns of segment 0.
std::unique_ptr<GraphEngine> overlapping() {
    auto e = makeEngine(2, 10);
    e->m_HasLineGraphs = true;
    // Two columns enclose one segment, so segment 0 is the only one a click can fall into.
    e->m_LineColumns = {{17, 1}, {1017, 1}};
    e->m_DrawnColumns.assign(10, std::vector<DrawnColumn>(2));
    for (int c : {3, 7})
        e->m_DrawnColumns[c] = {{100, 110}, {105, 120}};
    return e;
}

// Each choice is a request followed by the calculation that answers it. The list stays {3, 7}
// while m_ChosenPos goes 1, 0, 1: the last curve comes first, and clicks at the same place step
// through the others. A miss empties the list and resets the position.
TEST(Choice, OverlappingCurvesCycle) {
    auto e = overlapping();
    const int32_t want[] = {7, 3, 7};
    for (int32_t w : want) {
        e->RequestChooseAt(500, 110);
        e->CalculateChosenGraphs();
        ASSERT_EQ(e->m_ChosenGraphs, (std::vector<int32_t>{3, 7}));
        EXPECT_EQ(e->m_ChosenGraphs[e->m_ChosenPos], w);
    }
    e->RequestChooseAt(500, 400); // nothing there
    e->CalculateChosenGraphs();
    EXPECT_TRUE(e->m_ChosenGraphs.empty());
    EXPECT_EQ(e->m_ChosenPos, 0);
}

TEST(Choice, SixteenRowsHitSeventeenMiss) {
    struct Case {
        int32_t y;
        bool hit;
    } cases[] = {{100 - 16, true}, {100 - 17, false}, {120 + 16, true}, {120 + 17, false}, {110, true}};
    for (const auto& c : cases) {
        auto e = overlapping();
        // The two columns together cover rows 100..120, so the reach is 84..136. The -1 stands for
        // no step column, as curve 3 is hit by its segment here.
        EXPECT_EQ(e->HitCurve(c.y, -1, 0, 3), c.hit) << c.y;
    }
    auto e = overlapping();
    EXPECT_FALSE(e->HitCurve(110, -1, 1, 3)); // no segment after the last column
    EXPECT_FALSE(e->HitCurve(110, -1, 0, 2)); // nothing drawn
    e->m_Settings.type_line[3] = 0;           // a step curve: its own column
    // Column 1 covers rows 105..120, which include 110. Column 2 lies past the two drawn ones and
    // cannot be hit.
    EXPECT_TRUE(e->HitCurve(110, 1, -1, 3));
    EXPECT_FALSE(e->HitCurve(110, 2, -1, 3));
}

TEST(Settings, PendingCaptionAloneChangesTheHeader) {
    auto e = makeEngine(10);
    std::memcpy(static_cast<void*>(&e->m_PendingSettings), &e->m_Settings, sizeof(Struct_belvar));
    EXPECT_FALSE(e->ApplyPendingSettings());
    std::u16string caption = u"Заголовок";
    // The count takes in the terminating zero, two bytes per character, so nothing of an older,
    // longer caption can follow the text.
    std::memcpy(e->m_PendingSettings.caption, caption.c_str(), (caption.size() + 1) * 2);
    EXPECT_TRUE(e->ApplyPendingSettings());
    EXPECT_EQ(e->m_TextHeader, caption);
    EXPECT_EQ(std::u16string(e->m_Settings.caption), caption);
    EXPECT_EQ(std::memcmp(&e->m_Settings, &e->m_PendingSettings, sizeof(Struct_belvar)), 0);
}

TEST(Settings, PendingValuesAreClamped) {
    auto e = makeEngine(10, 2);
    std::memcpy(static_cast<void*>(&e->m_PendingSettings), &e->m_Settings, sizeof(Struct_belvar));
    Struct_belvar& p = e->m_PendingSettings;
    p.type_grf[1] = 5;
    p.line_width[0] = 0;
    p.font_size = 50;
    p.fontSizeLegend = 2;
    p.type_y_axis = 7;
    p.digits_color = 0x123456;
    p.math_width_y = -1;
    // Borders no window has: taken into pixels, so the mappings cannot overflow.
    p.top_y = INT32_MAX;
    p.height_y = INT32_MAX;
    p.left_x = -5;
    // Set in both blocks, so the smallest height is not itself a pending change. The height of -1
    // is raised to it.
    e->m_Settings.upor_delta = p.upor_delta = 0.5;
    EXPECT_TRUE(e->ApplyPendingSettings());
    const Struct_belvar& s = e->m_Settings;
    EXPECT_EQ(s.type_grf[1], 2);
    EXPECT_EQ(s.line_width[0], 1);
    EXPECT_EQ(s.font_size, 30);
    EXPECT_EQ(s.fontSizeLegend, 8);
    EXPECT_EQ(s.type_y_axis, 1);
    EXPECT_TRUE(e->m_FontChanged);
    // One pending colour reaches two places: the engine's own field and the colour of axis 0.
    EXPECT_EQ(e->m_ClrDig, 0x123456u);
    EXPECT_EQ(s.axis[0].Color, 0x123456u);
    EXPECT_DOUBLE_EQ(s.math_width_y, 0.5);
    EXPECT_EQ(s.top_y, 65536);
    EXPECT_EQ(s.height_y, 65536);
    EXPECT_EQ(s.left_x, 0);
    // The clamped borders and height must still give a usable Y mapping.
    EXPECT_TRUE(e->UpdateScaleY());
}

TEST(Settings, PendingCountsGoThroughTheirHandlers) {
    auto e = makeEngine(10, 1);
    std::memcpy(static_cast<void*>(&e->m_PendingSettings), &e->m_Settings, sizeof(Struct_belvar));
    e->m_PendingSettings.number = 3;
    e->m_PendingSettings.size = 20;
    EXPECT_TRUE(e->ApplyPendingSettings());
    EXPECT_EQ(e->m_Settings.number, 3);
    EXPECT_EQ(e->m_Settings.size, 20);
    // 3 curves of 20 points each.
    EXPECT_EQ(e->m_Samples.Size(), 60);
    // A count the buffers cannot take never reaches the live block.
    e->m_PendingSettings.number = 500;
    e->m_PendingSettings.size = 1;
    e->ApplyPendingSettings();
    EXPECT_EQ(e->m_Settings.number, 3);
    EXPECT_EQ(e->m_Settings.size, 20);
}

TEST(Colours, AutomaticColouring) {
    auto e = makeEngine(10, 3);
    // A colour marked as the user's survives the automatic colouring; the other two curves take
    // theirs from the palette.
    e->MarkUserColor(2);
    e->m_Settings.graph_color[2] = 0xABCDEF;
    e->AssignCurveColors();
    EXPECT_EQ(e->m_Settings.graph_color[0], kBelvarPalette[0]);
    EXPECT_EQ(e->m_Settings.graph_color[1], kBelvarPalette[15]);
    EXPECT_EQ(e->m_Settings.graph_color[2], 0xABCDEFu);

    auto five = makeEngine(10, 5);
    five->AssignCurveColors();
    // Five curves are spread over the palette in steps of 11, so that neighbours differ clearly.
    const int want[] = {0, 11, 22, 33, 44};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(five->m_Settings.graph_color[c], kBelvarPalette[want[c]]) << c;

    auto warn = makeEngine(10, 7);
    for (int c = 0; c < 7; ++c)
        warn->m_Settings.graph_type_info[c] = 1;
    warn->AssignCurveColors();
    // The seventh warning curve starts again at the first colour.
    const int wantWarning[] = {0, 1, 2, 3, 4, 5, 0};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(warn->m_Settings.graph_color[c], kWarningCurveColors[wantWarning[c]]) << c;

    auto axes = makeEngine(10, 3);
    axes->m_Settings.graph_axis[1] = 1;
    axes->m_Settings.graph_axis[2] = 9; // outside 0..3: left alone
    axes->m_Settings.graph_color[2] = 1;
    // Curve 1 takes the first colour of the axis 1 list although it is the second curve: each list
    // is counted by itself.
    axes->m_Settings.graph_type_info[0] = 2;
    axes->AssignCurveColors();
    EXPECT_EQ(axes->m_Settings.graph_color[0], kInfoCurveColors[0]);
    EXPECT_EQ(axes->m_Settings.graph_color[1], kAxis1CurveColors[0]);
    EXPECT_EQ(axes->m_Settings.graph_color[2], 1u);
}

TEST(SmallOperations, AxisUseMixedTypesExtentsAndTooltips) {
    auto e = makeEngine(10, 3);
    e->m_Settings.graph_axis[1] = 2;
    e->UpdateAxisUse();
    EXPECT_FALSE(e->m_Settings.axis[1].UseAxis);
    EXPECT_TRUE(e->m_Settings.axis[2].UseAxis);
    EXPECT_FALSE(e->HasMixedLineTypes());
    e->m_Settings.type_line[2] = 0;
    EXPECT_TRUE(e->HasMixedLineTypes());

    std::vector<DrawnColumn> r = {{5, 9}, {kNotDrawn, kNotDrawn}, {2, 20}};
    int32_t largest = kNotDrawn, smallest = kNotDrawn;
    // With the last argument true both results come from the second row of each column: 9 and 20.
    // The first rows 5 and 2 play no part, and the column with nothing drawn is skipped.
    GraphEngine::ColumnRowExtent(r, 0, 3, largest, smallest, true);
    EXPECT_EQ(largest, 20);
    EXPECT_EQ(smallest, 9);
}

} // namespace
