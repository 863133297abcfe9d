// The property sheet pages' rules without windows: the line and fill choice,
// the grid codes, the edges, the width and font size checks, the header
// cleaning, the legend controls, the grouping by axis with its apply, the
// scale radios and the additional windows with their list and tags.
#include "propsheet/PageLogic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace propsheet;

namespace {

// Gives a block whose first graphs are switched on; what is not set here keeps the defaults of
// Struct_belvar. Tests then change just the fields they are about. The count must fit the valid
// array, as it is not checked.
std::unique_ptr<Struct_belvar> block(int graphs) {
    auto b = std::make_unique<Struct_belvar>();
    b->number = graphs;
    for (int i = 0; i < graphs; ++i)
        b->valid[i] = 1;
    return b;
}

// Used only for failure messages: units outside ASCII become a question mark, so a surrogate pair
// prints as two. It must not be used to compare texts.
std::string utf8(std::u16string_view s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

} // namespace

// Graph 0 has no predecessor, graph 1 follows graph 0, which is on, and graph 2 follows graph 1,
// which is off. Fill and line type are the same for all three, so the predecessor alone decides
// the result.
TEST(ExtraOption, PreviousGraphIsOfferedOnlyAfterAGraphThatIsOn) {
    auto b = block(3);
    b->valid[1] = 0;
    for (int g = 0; g < 3; ++g)
        b->type_fill[g] = 1, b->type_line[g] = 1;
    struct Case {
        int graph;
        bool previous;
    } cases[] = {{0, false}, {1, true}, {2, false}};
    for (auto c : cases) {
        ExtraOptionState s;
        ASSERT_TRUE(s.load(b.get(), c.graph));
        EXPECT_EQ(s.previousEnabled, c.previous) << "graph " << c.graph;
        EXPECT_TRUE(s.positiveEnabled);
    }
}

TEST(ExtraOption, PointsSwitchFillOffAndBrokenLineOffersItAgain) {
    auto b = block(2);
    b->type_line[1] = 0, b->type_fill[1] = 1, b->type_grf[1] = 0;
    ExtraOptionState s;
    ASSERT_TRUE(s.load(b.get(), 1));
    // 348 selects line type 2, points. That clears the fill and also disables the fill radio and
    // the three fill modes.
    s.click(348);
    EXPECT_EQ(s.lineType, 2);
    EXPECT_EQ(s.fillOn, 0);
    EXPECT_FALSE(s.fillOnEnabled);
    EXPECT_FALSE(s.positiveEnabled || s.alternatingEnabled || s.previousEnabled);
    // Going back to 347 makes fill available again but does not restore it: the earlier choice is
    // lost and fillOn stays 0 until the user clicks.
    s.click(347);
    EXPECT_TRUE(s.fillOnEnabled);
    EXPECT_EQ(s.fillOn, 0);
}

// The stored mode 2 refers to the previous graph, which is off here. Loading turns the fill off
// but keeps the mode at 2, and the other two modes can still be chosen.
TEST(ExtraOption, StoredFillFromAnOffPreviousGraphOpensWithFillOff) {
    auto b = block(2);
    b->valid[0] = 0;
    b->type_line[1] = 0, b->type_fill[1] = 1, b->type_grf[1] = 2;
    ExtraOptionState s;
    ASSERT_TRUE(s.load(b.get(), 1));
    EXPECT_EQ(s.fillOn, 0);
    EXPECT_EQ(s.fillMode, 2);
    EXPECT_FALSE(s.previousEnabled);
    EXPECT_TRUE(s.positiveEnabled);
    EXPECT_TRUE(s.alternatingEnabled);
}

TEST(ExtraOption, ApplyWritesAllThreeAndRefusesBadGraphs) {
    auto b = block(2);
    ExtraOptionState s;
    // A null block, a negative graph and one far too large make load return false. At the end
    // apply must refuse the large index as well, even though its state came from a valid load.
    EXPECT_FALSE(s.load(nullptr, 0));
    EXPECT_FALSE(s.load(b.get(), -1));
    EXPECT_FALSE(s.load(b.get(), 240));
    ASSERT_TRUE(s.load(b.get(), 1));
    // 351 turns the fill on, 354 picks mode 1 and 347 picks line type 1. The line type comes last
    // to show that this click leaves the fill and its mode alone.
    s.click(351);
    s.click(354);
    s.click(347);
    ASSERT_TRUE(s.apply(b.get(), 1));
    EXPECT_EQ(b->type_line[1], 1);
    EXPECT_EQ(b->type_fill[1], 1);
    EXPECT_EQ(b->type_grf[1], 1);
    EXPECT_FALSE(s.apply(b.get(), 240));
}

// Goes from code to flags and back for the whole table. This works only while no two rows share
// the same flags, since recomputeCode could then return just one of their codes.
TEST(GridCodes, EveryRowGivesItsFlagsAndBack) {
    for (const auto& row : kGridCodes) {
        GridPageState s;
        s.code = row.code;
        s.init();
        EXPECT_EQ(s.flags, row.flags) << row.code;
        // The dependency is crosswise: horizontal lines start from the marks of the vertical axis,
        // so they need verticalMarking, and vertical lines need horizontalMarking.
        EXPECT_EQ(s.horizontalLinesEnabled, row.flags.verticalMarking != 0) << row.code;
        EXPECT_EQ(s.verticalLinesEnabled, row.flags.horizontalMarking != 0) << row.code;
        // Spoils the code first, so that the check below passes only if recomputeCode really
        // writes it.
        s.code = -1;
        s.recomputeCode();
        EXPECT_EQ(s.code, row.code);
    }
}

// Code 2 has no row in the table. init then leaves the flags as they were and still derives the
// enabled states from them.
TEST(GridCodes, UnknownCodeKeepsTheFlags) {
    GridPageState s;
    s.flags = {0, 1, 0, 1};
    s.code = 2;
    s.init();
    EXPECT_EQ(s.flags, (GridFlags{0, 1, 0, 1}));
    EXPECT_FALSE(s.horizontalLinesEnabled);
}

// Unchecking a marking also drops the lines that depend on it. Code 1 becomes 13 when 241 is
// unchecked, and checking it again gives 5, not 1; a separate click on 243 leads from 5 back to 1.
TEST(GridCodes, Clicks) {
    struct Case {
        int32_t code;
        int id;
        bool checked;
        int32_t expect;
        bool hLinesEnabled;
        bool vLinesEnabled;
    } cases[] = {
        {5, 243, true, 1, true, true},    // both markings on, horizontal lines added
        {0, 241, false, 12, false, true}, // vertical lines on: 12
        {1, 241, false, 13, false, true}, // vertical lines off: 13
        {13, 241, true, 5, true, true},   // checking again leaves the lines clear but enabled
        {0, 242, false, 17, true, false},   {21, 243, true, 17, true, false},
        {17, 241, false, 29, false, false}, {5, 244, true, 4, true, true},
    };
    for (const auto& c : cases) {
        GridPageState s;
        s.code = c.code;
        s.init();
        s.click(c.id, c.checked);
        EXPECT_EQ(s.code, c.expect) << c.code << " " << c.id;
        EXPECT_EQ(s.horizontalLinesEnabled, c.hLinesEnabled) << c.code << " " << c.id;
        EXPECT_EQ(s.verticalLinesEnabled, c.vLinesEnabled) << c.code << " " << c.id;
    }
}

// For axis type 0 the upper edge is minimum plus width, -1.5 + 0.25 = -1.25. For type 1 the window
// holds exponents of ten, so minimum 1 and width 2 give 10 and 10 to the power 3, that is 1000.
TEST(Edges, YEdgesFromTheWindow) {
    struct Case {
        int32_t type;
        double min, width;
        std::u16string lower, upper;
    } cases[] = {
        {0, 0, 2, u"0", u"2"},
        {1, 1, 2, u"10", u"1000"},
        {0, -1.5, 0.25, u"-1.5", u"-1.25"},
    };
    for (const auto& c : cases) {
        Struct_belvar b;
        b.type_y_axis = c.type, b.math_min_y = c.min, b.math_width_y = c.width;
        double lower = 7, upper = 8;
        fillYEdges(b, lower, upper);
        EXPECT_EQ(formatEdge(lower), c.lower);
        EXPECT_EQ(formatEdge(upper), c.upper);
    }
    Struct_belvar b;
    b.type_y_axis = 1, b.math_min_y = std::numeric_limits<double>::infinity();
    // 7 and 8 are markers: with an infinite minimum fillYEdges must leave both outputs untouched,
    // and any write would show.
    double lower = 7, upper = 8;
    fillYEdges(b, lower, upper);
    EXPECT_EQ(lower, 7);
    EXPECT_EQ(upper, 8);
}

// formatEdge gives the shortest digits that read back as the same double. 0.1 + 0.2 is not the
// double nearest to 0.3 and so needs 17 digits, and 2.3f keeps its float rounding once widened.
TEST(Edges, EdgesAreWrittenShortestAndReadBackAsTheSameValue) {
    struct Case {
        double value;
        std::u16string text;
    } cases[] = {
        {2.3, u"2.3"},
        {-0.2 + 2.5, u"2.3"},
        {0.1 + 0.2, u"0.30000000000000004"},
        {double(2.3f), u"2.299999952316284"},
        {1e20, u"1e+20"},
        {-3e19, u"-3e+19"},
        {1e-7, u"1e-07"},
        {123456.75, u"123456.75"},
        {-0.0, u"0"},
        {1000, u"1000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatEdge(c.value), c.text) << c.value;
        // Compared exactly, not within a tolerance, because an edge that is shown and read again
        // must not drift. Minus zero is written as "0" and loses its sign, which the comparison
        // does not notice.
        EXPECT_EQ(readEdge(formatEdge(c.value)), c.value == 0 ? 0 : c.value) << c.value;
    }
}

// A comma counts as a decimal point, and blanks around the number and a leading plus are accepted.
// Unreadable or empty text gives 0, so the caller cannot tell it from a typed zero.
TEST(Edges, ReadingAcceptsBothPointsAndGivesZeroForText) {
    struct Case {
        std::u16string text;
        double value;
    } cases[] = {{u"2.5", 2.5}, {u"2,5", 2.5}, {u" -3 ", -3}, {u"1e3", 1000},
                 {u"abc", 0},   {u"", 0},      {u"+4", 4}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(readEdge(c.text), c.value) << utf8(c.text);
}

// Widths are clamped to 1 to 5, even for a number too long for an integer. An empty text or a lone
// minus counts as 1. Text with other characters, such as "2a", takes nothing and shows the width
// passed in, here 4.
TEST(LineWidth, TypedTexts) {
    struct Case {
        std::u16string text;
        std::u16string shown;
        std::optional<int32_t> taken;
    } cases[] = {
        {u"12", u"5", 5}, {u" 3 ", u"3", 3}, {u"-7", u"1", 1}, {u"2a", u"4", std::nullopt},
        {u"", u"1", 1},   {u"-", u"1", 1},   {u"0", u"1", 1},  {u"99999999999999", u"5", 5},
    };
    for (const auto& c : cases) {
        auto r = checkLineWidthText(c.text, 4);
        EXPECT_EQ(r.shown, c.shown) << utf8(c.text);
        EXPECT_EQ(r.taken, c.taken) << utf8(c.text);
    }
}

// Unlike the line width, a size out of range is not clamped: 40 leaves the old 11 and does not
// become 30. Both limits, 8 and 30, are accepted.
TEST(FontSize, KeptIn8To30) {
    struct Case {
        std::u16string text;
        int32_t kept;
    } cases[] = {{u"40", 11}, {u"12", 12}, {u"abc", 11}, {u"8", 8}, {u"30", 30}, {u"7", 11}, {u"", 11}};
    for (const auto& c : cases)
        EXPECT_EQ(fontSizeAfterEdit(c.text, 11), c.kept) << utf8(c.text);
}

// Only the first line survives, trimmed at both ends and cut to 199 units; a text of blanks
// becomes empty.
TEST(Header, Cleaning) {
    const std::u16string longLine(250, u'x');
    struct Case {
        std::u16string text;
        std::u16string clean;
    } cases[] = {
        {u"  first line  \r\n  second line ", u"first line"},
        {longLine, longLine.substr(0, 199)},
        {u"   ", u""},
        {u"plain", u"plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanHeaderText(c.text), c.clean) << utf8(c.text);
    // A pair at the cut is not split.
    std::u16string pair(198, u'a');
    // The emoji takes units 199 and 200, so a plain cut at 199 would keep half of it. The whole
    // pair is dropped and 198 units remain.
    pair += u"\U0001F600b";
    EXPECT_EQ(cleanHeaderText(pair), std::u16string(198, u'a'));
}

// Mode 0 is no legend, 1 all values and 2 abscissa values only. An unknown mode such as 7 shows
// the legend as checked but gives no value for the radio.
TEST(Legend, ControlsOfEachModeAndModesAfterClicks) {
    auto m0 = legendControlsOf(0);
    EXPECT_FALSE(m0.legendChecked);
    EXPECT_FALSE(m0.radiosEnabled);
    auto m2 = legendControlsOf(2);
    EXPECT_TRUE(m2.legendChecked);
    EXPECT_TRUE(m2.radiosEnabled);
    // allValues is an optional, and an empty one does not equal false. This therefore also
    // requires that mode 2 sets the radio explicitly.
    EXPECT_EQ(m2.allValues, false);
    EXPECT_EQ(m2.abscissaOnly, true);
    auto m1 = legendControlsOf(1);
    EXPECT_EQ(m1.allValues, true);
    auto m7 = legendControlsOf(7);
    EXPECT_TRUE(m7.legendChecked);
    EXPECT_FALSE(m7.allValues.has_value());
    // With the legend unchecked the result is 0 although the radio says all values.
    EXPECT_EQ(legendModeAfter(false, true), 0);
    EXPECT_EQ(legendModeAfter(true, true), 1);
    EXPECT_EQ(legendModeAfter(true, false), 2);
}

// Axis 2 comes first because graph 0 uses it, and graph 2 joins that group later. Graph 3 names
// axis 9 and appears in no group.
TEST(DisplayTree, GroupsInOrderOfFirstUse) {
    auto b = block(4);
    int axes[] = {2, 0, 2, 9};
    for (int i = 0; i < 4; ++i)
        b->graph_axis[i] = axes[i];
    auto groups = groupGraphsByAxis(*b);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].axis, 2);
    EXPECT_EQ(groups[0].graphs, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(groups[1].axis, 0);
    EXPECT_EQ(groups[1].graphs, (std::vector<int32_t>{1}));
}

// Axis use is worked out anew from the graphs left on. Graph 2 switches axis 1 on, axis 3 loses
// its only graph and axis 2 had none, so both go off. Axis 0 keeps its 0 although graph 0 is on
// and uses it.
TEST(DisplayTree, ApplyMarksAxesInUseAndLeavesAxisZero) {
    auto b = block(3);
    b->graph_axis[0] = 0, b->graph_axis[1] = 3, b->graph_axis[2] = 1;
    b->axis[0].UseAxis = 0;
    b->axis[2].UseAxis = 1;
    b->axis[3].UseAxis = 1;
    applyGraphChecks(*b, {{0, true}, {1, false}, {2, true}});
    EXPECT_EQ(b->valid[1], 0);
    EXPECT_EQ(b->valid[2], 1);
    EXPECT_EQ(b->axis[0].UseAxis, 0);
    EXPECT_EQ(b->axis[1].UseAxis, 1);
    EXPECT_EQ(b->axis[2].UseAxis, 0);
    EXPECT_EQ(b->axis[3].UseAxis, 0);
}

// alt_coords decides which horizontal scales are offered: 0 allows uniform and logarithmic, 1 only
// the octave fraction, 2 only uniform. In the second case xType becomes 2 although type_x_axis
// holds 0.
TEST(Scale, RadiosByXSourceAndClicks) {
    struct Case {
        int32_t altCoords;
        int32_t typeX;
        int32_t xType;
        bool uniform, log, octave;
    } cases[] = {
        {0, 1, 1, true, true, false},
        {1, 0, 2, false, false, true},
        {2, 0, 0, true, false, false},
    };
    for (const auto& c : cases) {
        Struct_belvar b;
        b.alt_coords = c.altCoords, b.type_x_axis = c.typeX;
        ScalePageState s;
        s.fill(b, false);
        s.init();
        EXPECT_EQ(s.xType, c.xType);
        EXPECT_EQ(s.uniformXEnabled, c.uniform);
        EXPECT_EQ(s.logXEnabled, c.log);
        EXPECT_EQ(s.octaveXEnabled, c.octave);
    }
    ScalePageState s;
    // 240 belongs to the vertical scale and 273 to the horizontal one, so the second click must
    // not disturb yType.
    s.click(240);
    s.click(273);
    EXPECT_EQ(s.yType, 1);
    EXPECT_EQ(s.xType, 2);
}

// The ids do not run in the order of the tags: 505 is DeltaX and 504 is DeltaY. The Russian words
// are part of the inserted tag and tell the user to replace i with the window number. An id
// without a tag gives an empty text.
TEST(Tags, MenuCommands) {
    EXPECT_EQ(tagOfCommand(501), u"<Name>");
    EXPECT_EQ(tagOfCommand(502), u"<ValueX>");
    EXPECT_EQ(tagOfCommand(503), u"<ValueY>");
    EXPECT_EQ(tagOfCommand(505), u"<DeltaX><Li(замените i на номер окна)>");
    EXPECT_EQ(tagOfCommand(504), u"<DeltaY><Li(замените i на номер окна)>");
    EXPECT_EQ(tagOfCommand(506), u"");
}

TEST(Windows, NoVisibleWindowDisablesTheControls) {
    auto b = block(2);
    WindowsPage page(b.get());
    // Index 5 names a window that is not visible, so init must reset it to -1 instead of keeping a
    // selection that the list cannot show.
    page.currentIndex = 5;
    page.init();
    EXPECT_EQ(page.currentIndex, -1);
    EXPECT_FALSE(page.controlsEnabled());
    EXPECT_TRUE(page.listTexts().empty());
}

TEST(Windows, AddTakesTheFirstFreeWindow) {
    auto b = block(2);
    // A graph that is switched off stays in the binding list as a disabled entry, so positions in
    // that list still match graph numbers.
    b->valid[0] = 0;
    b->position_of_cursor = 0;
    for (int i : {0, 2}) {
        b->windows[i].Visible = 1;
        setFieldText(b->windows[i].Text, kBelvarWindowTextUnits, u"w");
    }
    WindowsPage page(b.get());
    page.cursorPoint = 17;
    page.init();
    EXPECT_EQ(page.bindingEntries().size(), 2u);
    EXPECT_FALSE(page.bindingEntries()[0].enabled);
    ASSERT_TRUE(page.add());
    // Windows 0 and 2 are taken, so slot 1 is used. The list shows slot numbers counted from 1,
    // and the new window lands between the other two.
    EXPECT_EQ(page.currentIndex, 1);
    EXPECT_EQ(page.listTexts(), (std::vector<std::u16string>{u"1", u"2", u"3"}));
    EXPECT_EQ(page.selectedPosition(), 1);
    EXPECT_EQ(fieldText(b->windows[1].Text, kBelvarWindowTextUnits), kNewWindowText);
    EXPECT_EQ(b->windows[1].TextColor, kBelvarPalette[1]);
    EXPECT_EQ(b->windows[1].PointIndex, 17);
    EXPECT_EQ(b->windows[1].GraphIndex, 0); // the binding window 0 showed
    // The edit control gets line ends as CR LF; storeText takes the CR out again before the text
    // goes into the block.
    EXPECT_EQ(page.editText(), u"<Name>\r\n<ValueY>\r\n<ValueX>");
}

TEST(Windows, AddWithAll99InUseChangesNothing) {
    auto b = block(1);
    // The loop variable has to be a reference, otherwise only copies would be marked visible and
    // add would find a free slot.
    for (auto& w : b->windows) {
        w.Visible = 1;
        setFieldText(w.Text, kBelvarWindowTextUnits, u"w");
    }
    // A refused add must not touch other settings of the block either; the legend font size stands
    // in for them.
    const int32_t legendSize = b->fontSizeLegend;
    WindowsPage page(b.get());
    page.currentIndex = 4;
    page.init();
    EXPECT_FALSE(page.addEnabled());
    EXPECT_FALSE(page.add());
    EXPECT_EQ(page.currentIndex, 4);
    EXPECT_EQ(b->fontSizeLegend, legendSize);
}

// currentIndex is the slot in the block, while the position counts visible windows only: slot 5 is
// position 1 among 1, 5 and 7. After the removal the list holds 1 and 7, so position 1 then means
// slot 7.
TEST(Windows, SelectedOnOpenAndDeleteSelectsTheFirstRemaining) {
    auto b = block(1);
    for (int i : {1, 5, 7}) {
        b->windows[i].Visible = 1;
        b->windows[i].FonColor = 0x123456;
        setFieldText(b->windows[i].Text, kBelvarWindowTextUnits, u"w");
    }
    // This value stands for the automatic colour. Selecting the window replaces it with the actual
    // colour and writes that into the block, as the last two checks show.
    b->windows[7].FonColor = 0xFFFFFFFF;
    WindowsPage page(b.get());
    page.currentIndex = 5;
    page.init();
    EXPECT_EQ(page.selectedPosition(), 1);
    EXPECT_EQ(page.currentFonColor, 0x123456u);
    page.remove();
    EXPECT_EQ(page.currentIndex, 1);
    EXPECT_EQ(page.selectedPosition(), 0);
    EXPECT_EQ(b->windows[5].Visible, 0);
    EXPECT_EQ(b->windows[5].Text[0], u'\0');
    page.selectPosition(1);
    EXPECT_EQ(page.currentIndex, 7);
    EXPECT_EQ(page.currentFonColor, page.automaticFonColor); // automatic colour taken and stored
    EXPECT_EQ(b->windows[7].FonColor, page.automaticFonColor);
}

// Returns are removed and line feeds kept. 398 letters plus a pair make 400 units; the limit of
// 399 would fall inside the pair, so it is left out entirely and 398 units are stored.
TEST(Windows, StoredTextDropsReturnsAndStopsAt399UnitsWithoutSplittingAPair) {
    auto b = block(1);
    b->windows[0].Visible = 1;
    setFieldText(b->windows[0].Text, kBelvarWindowTextUnits, u"w");
    WindowsPage page(b.get());
    page.init();
    page.storeText(u"a\r\nb");
    EXPECT_EQ(fieldText(b->windows[0].Text, kBelvarWindowTextUnits), u"a\nb");
    page.storeText(std::u16string(500, u'z'));
    EXPECT_EQ(fieldText(b->windows[0].Text, kBelvarWindowTextUnits).size(), 399u);
    std::u16string pair(398, u'a');
    pair += u"\U0001F600";
    page.storeText(pair);
    EXPECT_EQ(fieldText(b->windows[0].Text, kBelvarWindowTextUnits), std::u16string(398, u'a'));
    page.selectBinding(0);
    EXPECT_EQ(b->windows[0].GraphIndex, 0);
}
