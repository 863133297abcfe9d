// The main window's fixed tables and the panel rules that need no window.
#include <gtest/gtest.h>

#include <set>

#include "panel_table.h"

using namespace quillmar;

// Ids go into one set first, and insert reports a repeat, so this loop proves the template's ids
// unique before the lists are looked up in it. A control added to a layout or colour list but not
// to the template fails here by its id. The sizes are exact, so adding or dropping a layout
// control means changing the count as well.
TEST(Template, EveryLayoutAndListIdIsATemplateItem) {
    std::set<int> ids;
    for (const PanelItem& it : MainTemplate())
        EXPECT_TRUE(ids.insert(it.id).second) << "id " << it.id << " twice";
    EXPECT_EQ(NormalLayout().size(), 55u);
    EXPECT_EQ(CompactLayout().size(), 8u);
    for (const auto* list : {&NormalLayout(), &CompactLayout()})
        for (int id : *list)
            EXPECT_TRUE(ids.count(id)) << id;
    // The cast relies on the ColourKind values running from 0 to 4 without a gap.
    for (int k = 0; k < 5; ++k)
        for (int id : ControlList(ColourKind(k)))
            EXPECT_TRUE(ids.count(id)) << id;
    EXPECT_EQ(ControlList(kLabels).size(), 20u);
    EXPECT_EQ(ControlList(kRegulators).size(), 15u);
    // Just the sum of the two button lists is fixed: a button moved from one list to the other
    // still gives 14.
    EXPECT_EQ(ControlList(kHeadButtons).size() + ControlList(kFuncButtons).size(), 14u);
}

TEST(Template, PlacesAndPushButtons) {
    struct Case {
        int id;
        int x, y, cx, cy;
        bool toggle, bold;
    };
    const Case cases[] = {
        {1000, 6, 1, 246, 162, false, true},    {1034, 258, 0, 54, 18, true, true},
        {1037, 438, 0, 54, 18, false, true},    {1038, 498, 0, 54, 18, false, true},
        {1110, 498, 168, 54, 18, false, true},  {1106, 498, 72, 54, 19, false, true},
        {1154, 438, 96, 54, 13, false, true},   {1156, 378, 132, 54, 13, false, true},
        {1160, 378, 145, 54, 18, false, false}, {1127, 6, 168, 55, 18, true, false},
        {1100, 66, 168, 60, 18, true, true},    {1099, 132, 168, 60, 18, true, true},
        {1158, 198, 168, 54, 18, true, true},   {1167, 378, 108, 54, 18, false, false},
    };
    for (const Case& c : cases) {
        const PanelItem* it = FindItem(c.id);
        // ASSERT rather than EXPECT, because the lines below read through the pointer; a missing
        // item ends the test and the cases after it are not tried.
        ASSERT_NE(it, nullptr) << c.id;
        EXPECT_EQ((std::array{it->x, it->y, it->cx, it->cy}), (std::array{c.x, c.y, c.cx, c.cy})) << c.id;
        // The toggle column counts for buttons alone. Item 1106, for one, has false there but is
        // no button, or it would turn up in the push set below.
        if (it->kind == ItemKind::Button) {
            EXPECT_EQ(it->toggle, c.toggle) << c.id;
        }
        EXPECT_EQ(it->bold, c.bold) << c.id;
    }
    // Collects the whole template, not just the cases above, so a new button that does not latch
    // must be added to the expected set.
    std::set<int> push;
    for (const PanelItem& it : MainTemplate())
        if (it.kind == ItemKind::Button && !it.toggle) push.insert(it.id);
    EXPECT_EQ(push, (std::set<int>{1037, 1038, 1110}));
    EXPECT_EQ(LimitsOf(1054).min, -10.0);
    EXPECT_EQ(LimitsOf(1054).max, 5.0);
    EXPECT_EQ(LimitsOf(1040).min, -99.99);
}

// The strings are compared byte for byte: padding blanks and look-alike Cyrillic and Latin letters
// count, so retyping a text that looks the same can fail.
TEST(TextTable, BlanksAndLettersKept) {
    EXPECT_STREQ(LabelText(1095), "   Вход    ");
    EXPECT_STREQ(LabelText(1059), "  Позиция  ");
    EXPECT_STREQ(LabelText(1154), " Сбор данных ");
    EXPECT_STREQ(ButtonCaption(1127), "РАЗВЕРНУТЬ");
    EXPECT_EQ(RegulatorEntries(1160)[1], "1 \xD1\x81"); // Cyrillic es
    EXPECT_EQ(RegulatorEntries(1167)[2], "SIN(X) / X"); // Latin
    const auto& other = OtherTexts();
    // The literal is cut in two because a hex escape takes in every hex digit after it: a "c"
    // straight behind \xBA would be read as part of the escape.
    EXPECT_NE(std::find(other.begin(), other.end(),
                        "\xD0\xBC\xD0\xBA"
                        "c"),
              other.end()); // "мк" + Latin c
    EXPECT_EQ(RegulatorEntries(1155), (std::vector<std::string>{"4", "8", "16", "32", "64"}));
    EXPECT_TRUE(RegulatorEntries(1104).empty());
}

// The last argument holds a bit for each edge that scales with the parent. With all four (15) and
// the width going from 800 to 1600, 387 becomes 774 and 468 becomes 936, while top and bottom stay
// because the height is still 300.
TEST(CtrlResize, DoubledWidthDoublesLeftAndRight) {
    const Box initial{0, 0, 800, 300};
    for (const Box& r : {Box{10, 20, 110, 40}, Box{0, 0, 800, 300}, Box{387, 5, 468, 31}}) {
        const Box b = ResizeBox(r, initial, Box{0, 0, 1600, 300}, 15);
        EXPECT_EQ(b, (Box{2 * r.left, r.top, 2 * r.right, r.bottom}));
    }
    // Without the scaling bits an edge keeps its place or the size beside it.
    const Box r{100, 50, 200, 80};
    EXPECT_EQ(ResizeBox(r, initial, Box{0, 0, 1600, 600}, 0), r);
    // Right and bottom scale by two, to 400 and 160, and the other edges follow at the old size:
    // 400 - 100 = 300 and 160 - 30 = 130.
    EXPECT_EQ(ResizeBox(r, initial, Box{0, 0, 1600, 600}, 4 | 8), (Box{300, 130, 400, 160}));
}

TEST(CtrlResize, CompactRow) {
    // The seven places are 117 apart, which is the span from 9 to 828 divided by seven. The last
    // therefore starts at 711 and not at the second box's 747, and the 81 width of the first box
    // is kept.
    const auto row = CompactRow(Box{9, 300, 90, 327}, Box{747, 300, 828, 327});
    const int lefts[7] = {9, 126, 243, 360, 477, 594, 711};
    for (int n = 0; n < 7; ++n) {
        EXPECT_EQ(row[std::size_t(n)].left, lefts[n]);
        EXPECT_EQ(row[std::size_t(n)].right - row[std::size_t(n)].left, 81);
        EXPECT_EQ(row[std::size_t(n)].top, 300);
    }
}

TEST(PanelRules, TimeBasePredicates) {
    struct Case {
        float t;
        bool fast, roll;
    };
    // The cases sit on both sides of each border: 1e-5 is still fast and 2.5e-5 is not, 0.1
    // already rolls and 0.05 does not. The values between are neither.
    for (const Case c : {Case{1e-5f, true, false}, Case{2.5e-5f, false, false}, Case{1e-6f, true, false},
                         Case{0.1f, false, true}, Case{0.05f, false, false}, Case{1.0f, false, true}}) {
        EXPECT_EQ(IsFastTimebase(c.t), c.fast) << c.t;
        EXPECT_EQ(IsRollTimebase(c.t), c.roll) << c.t;
    }
}

TEST(PanelRules, AfterglowEntries) {
    struct Case {
        int entry, graphs, style;
    };
    // Entries outside the list, here 6 and -1, give the same as entry 0: one graph, style 0.
    for (const Case c : {Case{0, 1, 0}, Case{1, 10, 0}, Case{2, 20, 0}, Case{3, 50, 0}, Case{4, 10, 1},
                         Case{5, 10, 2}, Case{6, 1, 0}, Case{-1, 1, 0}}) {
        EXPECT_EQ(AfterglowFor(c.entry).graphs, c.graphs) << c.entry;
        EXPECT_EQ(AfterglowFor(c.entry).style, c.style) << c.entry;
    }
}

TEST(PanelRules, TriggerMarkerAndProbe) {
    // The same two numbers give 0.7 or 0.9 by the flag alone. The DOUBLE_EQ form allows for the
    // last bits of rounding.
    EXPECT_DOUBLE_EQ(TriggerMarker(3, 1, true), 0.7);
    EXPECT_DOUBLE_EQ(TriggerMarker(3, 1, false), 0.9);
    EXPECT_DOUBLE_EQ(ProbeRange(1).min, 0.02);
    EXPECT_DOUBLE_EQ(ProbeRange(1).max, 50);
    EXPECT_DOUBLE_EQ(ProbeRange(0).min, 0.002);
}

TEST(PanelState, DefaultsOfAReset) {
    COscData d;
    // Set before the reset, so that a reset which began to clear this entry would be noticed
    // below.
    d.inverted[0] = 1;
    d.ResetSettings();
    EXPECT_EQ(d.pos[1], 2.5f);
    EXPECT_EQ(d.pos[2], -2.5f);
    EXPECT_EQ(d.level, 3.0f);
    EXPECT_EQ(d.timeBase, 0.00025f);
    EXPECT_EQ(d.interpolation, 1);
    EXPECT_EQ(d.inverted[0], 1); // the math channel's entry is left as it was
    EXPECT_EQ((std::array{d.shown[0], d.shown[1], d.shown[2]}), (std::array{0, 1, 1}));
    COscColor c;
    c.SetDefaultColours();
    EXPECT_EQ(c.channel[1], 0x8CE6F0u);
    EXPECT_EQ(c.on[kIndicators].text, 0x20A5DAu);
}

TEST(About, VersionLine) {
    EXPECT_EQ(AboutLine("Quillmar версия %d.%d.%d.%d", 1, 2, 3, 4), "Quillmar версия 1.2.3.4");
}

namespace {

// The spectrum window at 800 x 600: both graphs, one, and channel 2 alone in
// the first place; the top row.
TEST(SpectrumWindow, LayoutFractions) {
    // An empty box stands for a graph that is not shown and is not compared. Two graphs are 253
    // high with 12 between them, so they end at 587; a single one ends at 588.
    struct Case {
        int flags[2];
        bool shown[2];
        quillmar::Box first, second;
    } cases[] = {
        {{1, 1}, {true, true}, {16, 69, 16 + 768, 69 + 253}, {16, 334, 16 + 768, 334 + 253}},
        {{1, 0}, {true, false}, {16, 69, 16 + 768, 69 + 519}, {}},
        {{0, 1}, {false, true}, {}, {16, 69, 16 + 768, 69 + 519}},
    };
    for (const Case& c : cases) {
        const quillmar::SpectrumLayout l = quillmar::LayOutSpectrum(800, 600, c.flags);
        EXPECT_EQ(l.shown[0], c.shown[0]);
        EXPECT_EQ(l.shown[1], c.shown[1]);
        if (c.shown[0]) {
            EXPECT_EQ(l.graph[0], c.first) << c.flags[0] << c.flags[1];
        }
        if (c.shown[1]) {
            EXPECT_EQ(l.graph[1], c.second) << c.flags[0] << c.flags[1];
        }
        // The top row is the same in all three cases, whatever the flags. The caption ends at 520,
        // where the regulator begins.
        EXPECT_EQ(l.button[0], (quillmar::Box{40, 12, 160, 57}));
        EXPECT_EQ(l.button[1], (quillmar::Box{200, 12, 320, 57}));
        EXPECT_EQ(l.caption, (quillmar::Box{400, 12, 520, 57}));
        EXPECT_EQ(l.regulator, (quillmar::Box{520, 12, 680, 57}));
    }
}

} // namespace
