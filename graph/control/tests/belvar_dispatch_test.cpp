// The graph control's dispatch interface as a host sees it: what each
// property accepts and reads back, what it writes into the settings block,
// the data and view methods' results and effects, and the settings exchange.
#include "belvar_fixture.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

using namespace varnik::com;

namespace {

// The int32_t parameter fixes the argument's type, so a literal such as 0x1000 or -1 reaches the
// control as a 32-bit integer. A test of a wrong argument type depends on that.
Variant i4(int32_t v) {
    return Variant(v);
}
// Erases the element type: float, double, index and colour arrays all travel as a bare address.
// Each caller must therefore pair the DISPID with the right element type and enough elements.
Variant ptr(const void* p) {
    return Variant(p);
}

TEST(BelvarInterface, TypeLibraryAndDispatchTableAgree) {
    belvarApp().ensureStarted();
    const TypeLibrary* lib = belvarApp().com().typeLibrary();
    ASSERT_NE(lib, nullptr);
    const TypeInterface* disp = lib->findInterface("_DBelvar");
    const TypeInterface* events = lib->findInterface("_DBelvarEvents");
    ASSERT_NE(disp, nullptr);
    ASSERT_NE(events, nullptr);
    // insert() reports through its second member whether the id was new, so a DISPID used by two
    // members fails here with its number.
    std::set<DispId> ids;
    for (const BelvarMember& m : belvarMembers()) {
        EXPECT_TRUE(ids.insert(m.disp.id).second) << "DISPID " << m.disp.id << " twice";
        const auto it = std::find_if(disp->members.begin(), disp->members.end(),
                                     [&](const TypeMember& t) { return t.id == m.disp.id; });
        // Checked in both directions: a member flagged as being in the type library must be found
        // there, and one not flagged must be absent. The kind is compared only for those found.
        EXPECT_EQ(it != disp->members.end(), m.inTypeLibrary) << m.disp.name;
        if (it != disp->members.end()) {
            EXPECT_EQ(it->kind, m.disp.kind) << m.disp.name;
        }
    }
    // The names a host binds by, and the type library's names where they differ.
    struct Name {
        DispId id;
        const char* dispatch;
        const char* typeLibrary;
    } names[] = {{106, "PaintWihtSize", "Paint_s"},
                 {107, "PaintDoubleWithSize", "PaintDouble_s"},
                 {120, "AltDateAppend", "AltDateNewTime"},
                 {102, "GraphAxis", "GraphType"},
                 {108, "GetLeftBorderGrid", "LeftBorderGrid"},
                 {110, "ChangeLegendSize", "LegendSize"},
                 {49, "OutWindPtr", "OutWindPtr"}};
    CBelvarCtrl* ctl = new CBelvarCtrl();
    for (const Name& n : names) {
        const auto it = std::find_if(disp->members.begin(), disp->members.end(),
                                     [&](const TypeMember& t) { return t.id == n.id; });
        ASSERT_NE(it, disp->members.end()) << n.id;
        EXPECT_EQ(it->name, n.typeLibrary);
        // Must hold before the next line, which dereferences the same lookup.
        ASSERT_NE(ctl->GetDispatchMap().find(n.id), nullptr);
        EXPECT_EQ(ctl->GetDispatchMap().find(n.id)->name, n.dispatch);
    }
    DispId id = 0;
    // Row 102 above shows that its dispatch name is GraphAxis too, yet the lookup by name must
    // give 91. A host binding late by this name therefore reaches 91, and 102 has to be addressed
    // by number.
    ASSERT_EQ(ctl->getIdOfName("GraphAxis", &id), S_OK);
    EXPECT_EQ(id, 91);
    std::set<DispId> eventIds, declared;
    for (const EventEntry& e : ctl->GetEventMap().entries())
        eventIds.insert(e.id);
    for (const TypeMember& t : events->members)
        declared.insert(t.id);
    // Compared as sets, so the order of the two tables does not matter, only that each event the
    // control can fire is declared and the reverse.
    EXPECT_EQ(eventIds, declared);
    // The literal list pins the ids themselves: an event dropped from both tables at once would
    // still pass the comparison above.
    EXPECT_EQ(eventIds, (std::set<DispId>{-605, -607, -601, -602, 1, 2, 3, 4, 5}));
    ctl->release();
}

// ---- properties: what a put reads back and leaves in the block

struct PropertyCase {
    // Becomes the end of the test's name, so it must be unique within the table and hold only
    // letters and digits.
    const char* label;
    DispId id;
    Variant value;
    // What the property returns after the put, compared as an integer.
    int64_t readBack;
    // Picks the field of the settings block to compare. It is null where a row checks only the
    // property.
    std::function<int64_t(const Struct_belvar&)> field;
    // Expected value of that field; without a field it is not looked at, and the 0 in such rows is
    // only a filler.
    int64_t stored;
};

class Properties : public Control, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(Properties, ClampAndStore) {
    const PropertyCase& c = GetParam();
    // Three curves first, then curve 1 as the current one. The order matters because an index
    // beyond the curves is clamped to the last. With curve 1 current, the per-curve properties
    // land in element [1], which the table's field functions read.
    ASSERT_EQ(put(8, i4(3)), S_OK);
    ASSERT_EQ(put(18, i4(1)), S_OK);
    ASSERT_EQ(put(c.id, c.value), S_OK);
    EXPECT_EQ(get(c.id).asInt(), c.readBack);
    // Calling an empty std::function would throw, so rows without a field stop at the read-back.
    if (c.field) {
        EXPECT_EQ(c.field(ctl->engine().m_Settings), c.stored);
    }
}

// Most rows put a value outside the range and expect the nearest limit: for 39, 0 becomes 1 and 11
// becomes 10. Others do not clamp: 21 keeps 0x15 unchanged, 36 given 5 and 100 given 2 read back
// 0, and 108 ignores -1 and still reads 16. With 100 points the cursor put to 500 stops at index
// 99, and with three curves the index 500 becomes 2.
const PropertyCase kProperties[] = {
    {"TypeLine7", 9, i4(7), 4, [](const Struct_belvar& s) { return s.type_line[1]; }, 4},
    {"TypeLineNegative", 9, i4(-1), 0, [](const Struct_belvar& s) { return s.type_line[1]; }, 0},
    {"TypeGrf5", 10, i4(5), 2, [](const Struct_belvar& s) { return s.type_grf[1]; }, 2},
    {"LineWidth0", 39, i4(0), 1, [](const Struct_belvar& s) { return s.line_width[1]; }, 1},
    {"LineWidth11", 39, i4(11), 10, [](const Struct_belvar& s) { return s.line_width[1]; }, 10},
    {"FontSize5", 35, i4(5), 8, [](const Struct_belvar& s) { return s.font_size; }, 8},
    {"FontSize31", 35, i4(31), 30, [](const Struct_belvar& s) { return s.font_size; }, 30},
    {"TypeFill3", 38, i4(3), 1, [](const Struct_belvar& s) { return s.type_fill[1]; }, 1},
    {"ValidNegative", 20, i4(-4), 0, [](const Struct_belvar& s) { return s.valid[1]; }, 0},
    {"Spectr5", 44, i4(5), 1, nullptr, 0},
    {"SpectrNegative", 44, i4(-2), 0, nullptr, 0},
    {"MakeUpor7", 22, i4(7), 1, [](const Struct_belvar& s) { return s.make_upor; }, 1},
    {"TypeYAxis5", 37, i4(5), 1, [](const Struct_belvar& s) { return s.type_y_axis; }, 1},
    {"TypeYAxisNegative", 37, i4(-3), 0, [](const Struct_belvar& s) { return s.type_y_axis; }, 0},
    {"AltCoords5", 48, i4(5), 2, [](const Struct_belvar& s) { return s.alt_coords; }, 2},
    {"TypeXAxis5Restored", 36, i4(5), 0, nullptr, 0},
    {"CommentInd12", 59, i4(12), 8, nullptr, 0},
    {"TypeAbs", 21, i4(0x15), 0x15, [](const Struct_belvar& s) { return s.type_abs; }, 0x15},
    {"ShowScalePropPage", 40, i4(0), 0, [](const Struct_belvar& s) { return s.show_scale_prop_page; }, 0},
    {"ShowLegend7", 84, i4(7), 2, [](const Struct_belvar& s) { return s.showLegend; }, 2},
    {"GraphAxis9", 91, i4(9), 3, [](const Struct_belvar& s) { return s.graph_axis[1]; }, 3},
    {"GraphType2", 102, i4(2), 2, [](const Struct_belvar& s) { return s.graph_type_info[1]; }, 2},
    {"DrawHeader5", 99, i4(5), 1, [](const Struct_belvar& s) { return s.draw_header; }, 1},
    {"StaticWidthAxis2", 100, i4(2), 0, nullptr, 0},
    {"ShowCursor0", 101, i4(0), 0, [](const Struct_belvar& s) { return s.showCursor; }, 0},
    {"LegendSize40", 110, i4(40), 30, [](const Struct_belvar& s) { return s.fontSizeLegend; }, 30},
    {"LeftBorderGridNegativeIgnored", 108, i4(-1), 16, nullptr, 0},
    {"EnableBoundaryXvalues7", 134, i4(7), 1, nullptr, 0},
    {"PxBeyondTheEnd", 17, i4(500), 99, [](const Struct_belvar& s) { return s.position_of_cursor; }, 99},
    {"IndBeyondTheCurves", 18, i4(500), 2, [](const Struct_belvar& s) { return s.ind; }, 2},
};
INSTANTIATE_TEST_SUITE_P(Belvar, Properties, ::testing::ValuesIn(kProperties),
                         [](const auto& i) { return std::string(i.param.label); });

// One control is carried through all the blocks of this test, so each block starts from what the
// earlier ones left: the curve count of 3 and the current curve 2 hold to the end.
TEST_F(Control, PropertyEdgeCases) {
    // A logarithmic Y scale stores base 0 for the curve; the property keeps 1.
    ASSERT_EQ(put(37, i4(1)), S_OK);
    ASSERT_EQ(put(10, i4(1)), S_OK);
    EXPECT_EQ(get(10).asInt(), 1);
    EXPECT_EQ(ctl->engine().m_Settings.type_grf[0], 0);
    // Back to the linear scale, because the limits below are expected raw: on a logarithmic scale
    // the 50.0 put further down would be stored as its decimal logarithm, about 1.7.
    ASSERT_EQ(put(37, i4(0)), S_OK);

    // Ind beyond the curves selects the last and loads its values.
    ASSERT_EQ(put(8, i4(3)), S_OK);
    // Written straight into the block, past the properties, so that the values read below can only
    // have come from selecting curve 2.
    ctl->engine().m_Settings.graph_color[2] = 0x123456;
    ctl->engine().m_Settings.line_width[2] = 7;
    ASSERT_EQ(put(18, i4(500)), S_OK);
    EXPECT_EQ(get(18).asInt(), 2);
    EXPECT_EQ(get(2).asInt(), 0x123456);
    EXPECT_EQ(get(39).asInt(), 7);
    // A negative index other than -1 keeps the frame from drawing.
    ASSERT_EQ(put(18, i4(-5)), S_OK);
    EXPECT_TRUE(ctl->m_NegativeIndFlag);
    ASSERT_EQ(put(18, i4(-1)), S_OK);
    EXPECT_FALSE(ctl->m_NegativeIndFlag);
    // The negative puts leave the block's index at 2, from the put of 500 above. Only the flag
    // tells that a negative index was given.
    EXPECT_EQ(ctl->engine().m_Settings.ind, 2);

    // Refused limits read back as before.
    ASSERT_EQ(put(23, Variant(-1e8)), S_OK);
    // A refused put still answers S_OK, so a host learns of the refusal only by reading the
    // property back. The value refused here equals the lower limit, which the next check shows to
    // be -1e8.
    EXPECT_EQ(get(23).asR8(), 1e8);
    ASSERT_EQ(put(24, Variant(NAN)), S_OK);
    EXPECT_EQ(get(24).asR8(), -1e8);
    ASSERT_EQ(put(26, Variant(-1.0)), S_OK);
    EXPECT_EQ(get(26).asR8(), 1e-6);
    ASSERT_EQ(put(12, Variant(INFINITY)), S_OK);
    EXPECT_EQ(get(12).asR8(), 100.0);
    ASSERT_EQ(put(23, Variant(50.0)), S_OK);
    EXPECT_EQ(ctl->engine().m_Settings.upor_up, 50.0);

    // Texts.
    ASSERT_EQ(put(45, Variant(std::u16string(u"  мВ , "))), S_OK);
    // The blanks on both sides and the comma left hanging at the end are dropped.
    EXPECT_EQ(std::u16string(ctl->engine().m_Settings.axis[0].Text), u"мВ");
    ASSERT_EQ(put(45, Variant(std::u16string(u"   "))), S_OK);
    EXPECT_EQ(std::u16string(ctl->engine().m_Settings.axis[0].Text), u"");
    ASSERT_EQ(put(46, Variant(std::u16string(u" время, с "))), S_OK);
    // A comma with text behind it belongs to the caption and stays; only the outer blanks go.
    EXPECT_EQ(std::u16string(ctl->engine().m_Settings.text_x_axis), u"время, с");
    ASSERT_EQ(put(122, Variant(std::u16string(u"первая\nвторая"))), S_OK);
    // The caption ends at the line break, and the property reads back the shortened text, not the
    // one that was put.
    EXPECT_EQ(std::u16string(ctl->engine().m_Settings.caption), u"первая");
    EXPECT_EQ(get(122).asText(), u"первая");
    ASSERT_EQ(put(34, Variant(std::u16string(300, u'ш'))), S_OK);
    // Of 300 characters 199 remain. The field must still be terminated, since the string built
    // here reads up to the first zero.
    EXPECT_EQ(std::u16string(ctl->engine().m_Settings.font_name).size(), 199u);
    EXPECT_TRUE(ctl->engine().m_FontChanged);
    ASSERT_EQ(put(59, i4(4)), S_OK);
    ASSERT_EQ(put(60, Variant(std::u16string(u"  опыт 4  "))), S_OK);
    // Property 59 chooses the slot and 60 reads or writes the text in it, so 59 must be put first.
    // Slot 0 stays empty while slot 4 keeps its text across the switch.
    EXPECT_EQ(ctl->m_Comments[4], u"опыт 4");
    ASSERT_EQ(put(59, i4(0)), S_OK);
    EXPECT_EQ(get(60).asText(), u"");
    ASSERT_EQ(put(59, i4(4)), S_OK);
    EXPECT_EQ(get(60).asText(), u"опыт 4");

    // An unchanged value axis does not redraw.
    ctl->engine().m_Settings.update = 0;
    ASSERT_EQ(put(91, i4(0)), S_OK);
    EXPECT_EQ(ctl->engine().m_Settings.update, 0);
    ASSERT_EQ(put(91, i4(1)), S_OK);
    // Only bit 4 is tested, as the put may set other bits of the mask as well.
    EXPECT_EQ(ctl->engine().m_Settings.update & 4, 4);

    // Colours redraw; the background is also the clear colour.
    ctl->engine().m_Settings.update = 0;
    ASSERT_EQ(put(1, i4(0x0000FF)), S_OK);
    EXPECT_EQ(ctl->engine().m_Settings.fon_color, 0xFFu);
    // The lowest byte of a colour is red, so 0x0000FF gives the components 1, 0, 0. The alpha is
    // 1.
    EXPECT_EQ(ctl->m_ClearColor, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(ctl->engine().m_Settings.update & 4, 4);
    ASSERT_EQ(put(5, i4(0x00FF00)), S_OK);
    // Property 5 writes to value axis 0 even though the current curve, 2, was just assigned to
    // axis 1.
    EXPECT_EQ(ctl->engine().m_Settings.axis[0].Color, 0xFF00u);
    // A system colour passes as a negative I4 and is kept as its bits.
    ASSERT_EQ(put(3, i4(static_cast<int32_t>(0x80000005))), S_OK);
    EXPECT_EQ(ctl->engine().m_Settings.grid_color, 0x80000005u);

    // Booleans pass raw.
    ASSERT_EQ(put(77, Variant(int16_t(-1))), S_OK);
    // The value is not turned into 1: the Automation true, -1, comes back and is stored as it was
    // given.
    EXPECT_EQ(get(77).asInt(), -1);
    EXPECT_EQ(ctl->engine().m_HideZeros, -1);
}

TEST_F(Control, XRangeAndMode) {
    // 101 points over 0 to 100 are spaced by exactly 1, so in this test a point's index equals its
    // X value whenever that range is set.
    ASSERT_EQ(put(7, i4(101)), S_OK);
    ctl->engine().m_Settings.update = 0;
    ASSERT_EQ(put(12, Variant(100.0)), S_OK);
    EXPECT_EQ(ctl->engine().m_Settings.update, 0) << "an unchanged end";
    Variant step;
    ASSERT_EQ(call(68, {}, &step), S_OK);
    // Half of the spacing: (100 - 0) / (101 - 1) = 1, and half of it is 0.5.
    EXPECT_DOUBLE_EQ(step.asR8(), 0.5);

    ASSERT_EQ(put(12, Variant(200.0)), S_OK);
    EXPECT_EQ(ctl->engine().m_Settings.x_end, 200.0);
    EXPECT_EQ(ctl->engine().m_XCoords[100], 200.0);
    // A new end spreads the points evenly again: the spacing becomes 200 / 100 = 2, so point 50
    // lies at 100.
    EXPECT_DOUBLE_EQ(ctl->engine().m_XCoords[50], 100.0);
    EXPECT_EQ(ctl->engine().m_Settings.update & 4, 4);
    // Less than an eighth of the spacing (2 / 8) is noise.
    ctl->engine().m_Settings.update = 0;
    ASSERT_EQ(put(12, Variant(200.2)), S_OK);
    // 200.2 differs from the end by 0.2, which is under the 0.25 threshold; the put succeeds but
    // neither the block nor the redraw bit changes.
    EXPECT_EQ(ctl->engine().m_Settings.x_end, 200.0);
    EXPECT_EQ(ctl->engine().m_Settings.update, 0);
    ASSERT_EQ(put(11, Variant(10.0)), S_OK);
    EXPECT_EQ(ctl->engine().m_XCoords[0], 10.0);
    EXPECT_EQ(ctl->engine().m_Settings.x_first, 10.0);
    // A start beyond the end changes nothing.
    ASSERT_EQ(put(11, Variant(300.0)), S_OK);
    EXPECT_EQ(ctl->engine().m_XCoords[0], 10.0);
    EXPECT_EQ(ctl->engine().m_Settings.x_first, 10.0);

    // The visible window by X value.
    ASSERT_EQ(put(11, Variant(0.0)), S_OK);
    ASSERT_EQ(put(12, Variant(100.0)), S_OK);
    ASSERT_EQ(put(13, Variant(20.2)), S_OK);
    // A window edge goes to the nearest point: 20.2 becomes index 20. The property then reads that
    // point's X, 20.0, and not the value that was put.
    EXPECT_EQ(ctl->engine().m_LeftIndex, 20);
    EXPECT_EQ(ctl->engine().m_RightIndex, 100);
    EXPECT_DOUBLE_EQ(get(13).asR8(), 20.0);
    ASSERT_EQ(put(14, Variant(10.0)), S_OK);
    // Property 14 is the width of the window counted from its left edge: 20 + 10 gives index 30.
    // Property 113 below sets the right edge itself, so 45.4 gives index 45.
    EXPECT_EQ(ctl->engine().m_RightIndex, 30);
    EXPECT_DOUBLE_EQ(get(14).asR8(), 10.0);
    ASSERT_EQ(put(113, Variant(45.4)), S_OK);
    EXPECT_EQ(ctl->engine().m_RightIndex, 45);
    EXPECT_DOUBLE_EQ(get(113).asR8(), 45.0);
    ASSERT_EQ(put(13, Variant(NAN)), S_OK);
    EXPECT_EQ(ctl->engine().m_LeftIndex, 20);

    // In the time mode the uniform range is left alone.
    ASSERT_EQ(put(48, i4(2)), S_OK);
    ASSERT_EQ(put(12, Variant(500.0)), S_OK);
    // The put answers S_OK all the same, so the host has to read the end back to see that nothing
    // moved.
    EXPECT_EQ(ctl->engine().m_Settings.x_end, 100.0);
    EXPECT_EQ(ctl->engine().m_XCoords[100], 100.0);
    // The X scale follows the mode.
    ASSERT_EQ(put(36, i4(1)), S_OK);
    EXPECT_EQ(get(36).asInt(), 0);
    ASSERT_EQ(put(48, i4(1)), S_OK);
    ASSERT_EQ(put(36, i4(0)), S_OK);
    // The mode decides, whatever the host puts: in mode 2 a put of 1 reads back 0, and in mode 1 a
    // put of 0 reads back 2.
    EXPECT_EQ(get(36).asInt(), 2);
}

TEST_F(Control, YWindowAndLimits) {
    struct Case {
        const char* label;
        int32_t typeY;
        // Upper and lower limit of the Y axis, put through 23 and 24 before the value under test.
        double uporVerh, uporNis;
        // 15 for the bottom of the window, 16 for its height.
        DispId id;
        double value;
        double mathly, mathdy; // the properties after the put
        // On a logarithmic scale the block holds decades while the properties keep plain values.
        // For a bottom of 10 and a height of 2 the block gets log10(10) = 1 and log10(12) -
        // log10(10) = log10(2 / 10 + 1), about 0.079. A bottom of 0 has no logarithm and is
        // replaced by 1e-6, hence -6.
        double minY, widthY;   // the block's window
    } cases[] = {
        {"bottom", 0, 1e8, -1e8, 15, -1.0, -1.0, 2.0, -1.0, 2.0},
        {"bottom below the lower limit", 0, 1e8, -5, 15, -9.0, -5.0, 2.0, -5.0, 2.0},
        {"top above the upper limit", 0, 10, -1e8, 16, 50.0, 0.0, 10.0, 0.0, 10.0},
        {"bottom not finite", 0, 1e8, -1e8, 15, NAN, 0.0, 2.0, 0.0, 2.0},
        {"height not finite", 0, 1e8, -1e8, 16, INFINITY, 0.0, 2.0, 0.0, 2.0},
        {"log bottom", 1, 1e8, 1e-8, 15, 10.0, 10.0, 2.0, 1.0, std::log10(2.0 / 10.0 + 1)},
        {"log bottom of 0", 1, 1e8, 1e-8, 15, 0.0, 1e-6, 2.0, -6.0, std::log10(2.0 / 1e-6 + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Rebuilds the control for each row, since a window or limit left by the row before would
        // change the outcome. The calls stay paired: this TearDown ends the SetUp before it, and
        // the framework's own TearDown ends the last one.
        TearDown();
        SetUp();
        ASSERT_EQ(put(23, Variant(c.uporVerh)), S_OK);
        ASSERT_EQ(put(24, Variant(c.uporNis)), S_OK);
        // The scale type goes in after the limits and before the value, so the value is already
        // judged under the scale the row names.
        ASSERT_EQ(put(37, i4(c.typeY)), S_OK);
        ASSERT_EQ(put(c.id, Variant(c.value)), S_OK);
        EXPECT_DOUBLE_EQ(get(15).asR8(), c.mathly);
        EXPECT_DOUBLE_EQ(get(16).asR8(), c.mathdy);
        EXPECT_DOUBLE_EQ(ctl->engine().m_Settings.math_min_y, c.minY);
        EXPECT_DOUBLE_EQ(ctl->engine().m_Settings.math_width_y, c.widthY);
    }
    // With the limits on, a lower limit above the window moves the window.
    TearDown();
    SetUp();
    ASSERT_EQ(put(22, i4(1)), S_OK);
    ASSERT_EQ(put(24, Variant(1.0)), S_OK);
    EXPECT_DOUBLE_EQ(get(15).asR8(), 1.0);
    // The window was 0 to 2. Raising the bottom to 1 keeps the top at 2, so the height shrinks to
    // 1. The upper limit of 1.5 below cuts it again, to 1.5 - 1 = 0.5.
    EXPECT_DOUBLE_EQ(get(16).asR8(), 1.0);
    EXPECT_EQ(ctl->engine().m_Settings.upor_down, 1.0);
    ASSERT_EQ(put(23, Variant(1.5)), S_OK);
    EXPECT_DOUBLE_EQ(get(16).asR8(), 0.5);
    // On a logarithmic scale the limits are kept as decades.
    ASSERT_EQ(put(37, i4(1)), S_OK);
    ASSERT_EQ(put(23, Variant(1000.0)), S_OK);
    EXPECT_DOUBLE_EQ(ctl->engine().m_Settings.upor_up, 3.0);
    ASSERT_EQ(put(23, Variant(-5.0)), S_OK);
    // A negative limit has no logarithm and is refused. The property still answers in plain units,
    // 1000, although the block holds 3.
    EXPECT_DOUBLE_EQ(get(23).asR8(), 1000.0);
}

// ---- data methods

TEST_F(Control, LoadingSamples) {
    // 100 elements, one for each point of the single curve the control starts with. Method 28 is
    // given no length, so the buffer must be at least this long.
    std::vector<float> f(100, 0.0f);
    std::vector<double> d(100, 0.0);
    f[3] = 2.5f;
    d[4] = 1e300;
    d[5] = -7.25;
    struct Case {
        const char* label;
        DispId id;
        std::vector<Variant> args;
        // 0 for success, -2 where there is nothing to read from, -3 where the size given is not
        // exactly the number of points: 99 and 101 both fail against 100.
        int64_t result;
    } cases[] = {
        {"Paint", 28, {ptr(f.data())}, 0},
        {"Paint of null", 28, {ptr(nullptr)}, -2},
        {"Paint_s of the size", 106, {ptr(f.data()), i4(100)}, 0},
        {"Paint_s one short", 106, {ptr(f.data()), i4(99)}, -3},
        {"PaintDouble", 76, {ptr(d.data())}, 0},
        {"PaintDouble of null", 76, {ptr(nullptr)}, -2},
        {"PaintDouble_s one over", 107, {ptr(d.data()), i4(101)}, -3},
        // PaintNet answers what Paint did (not 0 whatever happened).
        {"PaintNet of null", 53, {ptr(nullptr)}, -2},
        {"PaintNet", 53, {ptr(f.data())}, 0},
        {"ClearGraphs", 96, {i4(0)}, 0},
        {"ClearGraph", 97, {i4(1)}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callInt(c.id, c.args), c.result) << c.label;
    // An address never travels in 32 bits: an integer where one is wanted
    // is a type mismatch.
    for (DispId id : {53, 54, 55}) {
        Variant r;
        // The call fails before the method can answer: a null pointer gives method 53's own result
        // of -2, while an integer gives a dispatch error and no result.
        EXPECT_EQ(call(id, {i4(0x1000)}, &r), DISP_E_TYPEMISMATCH) << id;
    }
    // A double beyond the float range is an infinity, never undefined.
    EXPECT_EQ(callInt(76, {ptr(d.data())}), 0);
    EXPECT_EQ(ctl->engine().m_Samples[4], INFINITY);
    EXPECT_EQ(ctl->engine().m_Samples[5], -7.25f);
    EXPECT_EQ(callInt(28, {ptr(f.data())}), 0);
    EXPECT_EQ(ctl->engine().m_Samples[3], 2.5f);
    EXPECT_EQ(ctl->engine().m_NewData[0], 1);
    // While the buffers are being replaced nothing is copied.
    ctl->engine().m_Reallocating = true;
    // The flag is set by hand to imitate a replacement in progress, and must be cleared again or
    // the loads further down would be turned away too.
    EXPECT_EQ(callInt(28, {ptr(f.data())}), -113);
    ctl->engine().m_Reallocating = false;
    // A negative current curve takes no samples.
    ASSERT_EQ(put(18, i4(-1)), S_OK);
    EXPECT_EQ(callInt(28, {ptr(f.data())}), -2);
    ASSERT_EQ(put(18, i4(0)), S_OK);

    // Hidden zeros: the smallest normal float, with the sample's sign.
    f.assign(100, 0.0f);
    f[1] = -0.0f;
    // Below the smallest normal float, about 1.18e-38, so it counts as a zero and is expected to
    // be replaced like one.
    f[2] = 1e-40f;
    ASSERT_EQ(put(77, Variant(int16_t(-1))), S_OK);
    EXPECT_EQ(callInt(28, {ptr(f.data())}), 0);
    EXPECT_EQ(ctl->engine().m_Samples[0], FLT_MIN);
    EXPECT_EQ(ctl->engine().m_Samples[1], -FLT_MIN);
    EXPECT_EQ(ctl->engine().m_Samples[2], FLT_MIN);
    EXPECT_EQ(callInt(97, {i4(0)}), 0);
    // What clearing writes depends on property 77: -FLT_MAX while zeros are hidden, and 0 once
    // they are shown again, as checked below.
    EXPECT_EQ(ctl->engine().m_Samples[99], -FLT_MAX);
    ASSERT_EQ(put(77, Variant(int16_t(0))), S_OK);
    EXPECT_EQ(callInt(97, {i4(0)}), 0);
    EXPECT_EQ(ctl->engine().m_Samples[99], 0.0f);

    // More curves: the first kept, the new ones without data.
    ASSERT_EQ(put(8, i4(3)), S_OK);
    EXPECT_EQ(ctl->engine().m_Samples[0], 0.0f);
    // The curves lie one after another in a single buffer, 100 samples each, so elements 100 to
    // 299 belong to the two new curves. NaN marks a sample without data.
    EXPECT_TRUE(std::isnan(ctl->engine().m_Samples[100]));
    EXPECT_TRUE(std::isnan(ctl->engine().m_Samples[299]));
    ASSERT_EQ(put(18, i4(2)), S_OK);
    Variant p;
    ASSERT_EQ(call(85, {}, &p), S_OK);
    // The pointer is to the current curve's first sample: curve 2 starts at 2 * 100 = 200. It
    // points into the control's own buffer, not into a copy. The X values of 86 are likewise the
    // control's own.
    EXPECT_EQ(p.asPtr(), ctl->engine().m_Samples.At(200));
    ASSERT_EQ(call(86, {}, &p), S_OK);
    EXPECT_EQ(p.asPtr(), ctl->engine().m_XCoords.Data());
    EXPECT_EQ(callInt(96, {i4(1)}), 0);
    // The argument 1 asks for -FLT_MAX even though zeros are shown now. Both the first sample of
    // curve 0 and the last of curve 2 are checked, because 96 clears all the curves while 97 takes
    // one index.
    EXPECT_EQ(ctl->engine().m_Samples[299], -FLT_MAX);
    EXPECT_EQ(ctl->engine().m_Samples[0], -FLT_MAX);
    EXPECT_EQ(callInt(93, {}), 1);

    void* info = nullptr;
    // The slot is itself a pointer: the call stores an address in info. That address is the
    // control's own member, so it is valid only as long as the control lives.
    Variant out = Variant::byRef(VarType::Ptr, &info);
    ASSERT_EQ(call(127, {out}), S_OK);
    EXPECT_EQ(info, &ctl->m_DrawPointsInfo);
}

TEST_F(Control, ExplicitAndTimeX) {
    ASSERT_EQ(put(7, i4(4)), S_OK);
    // Three arrays that must not replace the grid: one starts at 0, one falls, one holds a NaN.
    // Each call still answers S_OK, and the four points keep the even range from 0 to 100.
    const float zeroFirst[] = {0, 1, 2, 3}, falling[] = {4, 3, 2, 1}, withNan[] = {1, NAN, 3, 4};
    const float good[] = {10, 20, 40, 80};
    for (const float* x : {zeroFirst, falling, withNan}) {
        ASSERT_EQ(call(32, {ptr(x)}), S_OK);
        EXPECT_EQ(ctl->engine().m_XCoords[0], 0.0);
        EXPECT_DOUBLE_EQ(ctl->engine().m_XCoords[3], 100.0);
    }
    ASSERT_EQ(put(48, i4(1)), S_OK);
    ASSERT_EQ(call(32, {ptr(good)}), S_OK);
    EXPECT_EQ(ctl->engine().m_XCoords[2], 40.0);
    EXPECT_EQ(get(11).asR8(), 10.0);
    EXPECT_EQ(get(12).asR8(), 80.0);
    // Each value of the accepted array is twice the one before it, which gives the ratio of 2.
    EXPECT_DOUBLE_EQ(ctl->engine().m_RatioX, 2.0);
    // The same rule for the array of doubles: one infinite value at the end is enough to refuse
    // the whole array, and the 80 from before stays.
    const double infSum[] = {1, 2, 3, INFINITY};
    ASSERT_EQ(call(109, {ptr(infSum)}), S_OK);
    EXPECT_EQ(ctl->engine().m_XCoords[3], 80.0);

    // Time X.
    struct Case {
        const char* label;
        int32_t altCoords;
        DispId id;
        // For 119 and 132 these are a time in days and an interval in seconds. The time must lie
        // after 25569, the Automation date of 1 January 1970; that day itself is refused.
        std::vector<Variant> args;
        int64_t result;
    } cases[] = {
        {"not the time mode", 0, 119, {Variant(25570.0), Variant(1.0)}, -2},
        {"at 1970", 2, 119, {Variant(25569.0), Variant(1.0)}, -2},
        {"no interval", 2, 119, {Variant(25570.0), Variant(0.0)}, -2},
        {"interval not finite", 2, 132, {Variant(25570.0), Variant(INFINITY)}, -2},
        {"no step yet", 2, 121, {i4(1)}, -2},
    };
    // The last row needs a control on which no interval has been accepted yet, so these cases run
    // before the successful call of 119 below.
    for (const Case& c : cases) {
        ASSERT_EQ(put(48, i4(c.altCoords)), S_OK);
        EXPECT_EQ(callInt(c.id, c.args), c.result) << c.label;
    }
    ASSERT_EQ(put(48, i4(2)), S_OK);
    EXPECT_EQ(callInt(119, {Variant(25570.0), Variant(0.5)}), 0);
    // The coordinates are in days, so an interval in seconds is divided by the 86400 seconds of a
    // day.
    const double halfSecond = 0.5 / 86400;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(ctl->engine().m_XCoords[i], 25570.0 - (3 - i) * halfSecond, 1e-9) << i;
    EXPECT_EQ(ctl->engine().m_XCoords[3], 25570.0);
    EXPECT_NEAR(ctl->engine().m_HalfStepX, halfSecond / 2, 1e-12);
    // The number of new points must be at least 1 and less than all of them: with four points both
    // 0 and 4 are refused, while 2 is accepted below.
    EXPECT_EQ(callInt(121, {i4(4)}), -30);
    EXPECT_EQ(callInt(121, {i4(0)}), -30);
    EXPECT_EQ(callInt(120, {}), 0);
    // Appending moves the whole grid on by one interval: the last point goes from 0 to +1
    // interval, the first from -3 to -2.
    EXPECT_NEAR(ctl->engine().m_XCoords[3], 25570.0 + halfSecond, 1e-9);
    EXPECT_NEAR(ctl->engine().m_XCoords[0], 25570.0 - 2 * halfSecond, 1e-9);
    EXPECT_EQ(callInt(121, {i4(2)}), 0);
    // Two more intervals on top of the one just appended: the last point goes from +1 to +3, and
    // point 1 from -1 to +1.
    EXPECT_NEAR(ctl->engine().m_XCoords[3], 25570.0 + 3 * halfSecond, 1e-9);
    EXPECT_NEAR(ctl->engine().m_XCoords[1], 25570.0 + halfSecond, 1e-9);
    EXPECT_EQ(get(12).asR8(), ctl->engine().m_XCoords[3]);

    EXPECT_EQ(callInt(132, {Variant(25570.0), Variant(1.0)}), 0);
    // 132 takes the time of the first point where 119 takes that of the last: with 1 second
    // between four points the last one lies 3 seconds after the time given.
    EXPECT_NEAR(ctl->engine().m_XCoords[3], 25570.0 + 3.0 / 86400, 1e-9);
    EXPECT_NEAR(static_cast<double>(ctl->m_LastTime), ctl->engine().m_XCoords[3], 1e-9);

    // An array of time values: refused ones leave the grid without content.
    const double times[] = {25570.0, 25570.5, 25571.0, 25572.0}, badTimes[] = {25570.0, 1, 2, NAN};
    ASSERT_EQ(call(52, {ptr(badTimes)}), S_OK);
    // The call itself answers S_OK, so this flag is what shows the refusal. A valid array sets it
    // again.
    EXPECT_FALSE(ctl->m_ContentEnabled);
    ASSERT_EQ(call(52, {ptr(times)}), S_OK);
    EXPECT_TRUE(ctl->m_ContentEnabled);
    EXPECT_EQ(ctl->engine().m_XCoords[1], 25570.5);
    EXPECT_EQ(get(11).asR8(), 25570.0);
}

// ---- the visible window

TEST_F(Control, VisibleWindow) {
    struct Case {
        const char* label;
        DispId id;
        std::vector<Variant> args;
        int64_t result;
        int32_t left, cursor, right; // after the call
        // Whether bit 4 of the update mask is set by the call. Refused calls and an unchanged
        // window must leave it clear.
        bool redraw;
    } cases[] = {
        {"index pair equal", 137, {i4(5), i4(5)}, -2, 0, 0, 99, false},
        {"index pair unchanged", 137, {i4(0), i4(99)}, 0, 0, 0, 99, false},
        {"index pair beyond the end", 137, {i4(0), i4(100)}, -2, 0, 0, 99, false},
        {"index pair", 137, {i4(10), i4(20)}, 0, 10, 0, 20, true},
        {"cursor before the window", 139, {i4(10), i4(3), i4(20)}, 0, 10, 10, 20, true},
        {"cursor after the window", 139, {i4(10), i4(30), i4(20)}, 0, 10, 20, 20, true},
        {"X values", 115, {Variant(30.3), Variant(60.6)}, 0, 30, 0, 61, true},
        {"X values reversed", 115, {Variant(60.0), Variant(30.0)}, -2, 0, 0, 99, false},
        {"X value not finite", 115, {Variant(NAN), Variant(30.0)}, -2, 0, 0, 99, false},
        {"X cursor outside", 117, {Variant(10.0), Variant(40.0), Variant(30.0)}, -2, 0, 0, 99, false},
        {"X with cursor", 117, {Variant(10.0), Variant(20.0), Variant(30.0)}, 0, 10, 20, 30, true},
    };
    ASSERT_EQ(put(7, i4(100)), S_OK);
    // 100 points from 0 to 99 are spaced by 1, so an X value and an index are the same number in
    // the rows above.
    ASSERT_EQ(put(12, Variant(99.0)), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every row starts from the full window with the cursor at 0. The mask is cleared only
        // after these resets, because they can ask for a redraw themselves.
        ASSERT_EQ(call(137, {i4(0), i4(99)}), S_OK);
        ASSERT_EQ(put(17, i4(0)), S_OK);
        ctl->engine().m_Settings.update = 0;
        EXPECT_EQ(callInt(c.id, c.args), c.result);
        EXPECT_EQ(ctl->engine().m_LeftIndex, c.left);
        // The methods treat the cursor differently: 137 and 115 leave it at 0 even outside the new
        // window, 139 pulls it to the nearer edge (3 becomes 10, 30 becomes 20), and 117 refuses
        // the whole call when the cursor's X lies outside.
        EXPECT_EQ(ctl->engine().m_Px, c.cursor);
        // X values go to the nearest point, so 60.6 gives index 61.
        EXPECT_EQ(ctl->engine().m_RightIndex, c.right);
        EXPECT_EQ((ctl->engine().m_Settings.update & 4) != 0, c.redraw);
    }
    // Reading the window back through by-reference slots.
    ASSERT_EQ(call(139, {i4(10), i4(15), i4(20)}), S_OK);
    int32_t l = -1, cur = -1, r = -1;
    double lx = 0, cx = 0, rx = 0;
    EXPECT_EQ(callInt(136, {Variant::byRef(VarType::I4, &l), Variant::byRef(VarType::I4, &r)}), 0);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(r, 20);
    // An empty argument is no slot to write to, and the method answers with its own code instead
    // of a dispatch error.
    EXPECT_EQ(callInt(136, {Variant::byRef(VarType::I4, &l), Variant()}), -10);
    // A plain pointer serves as an output slot as well as a by-reference one, and both forms may
    // be mixed in one call. The caller must then supply a variable of the right type.
    EXPECT_EQ(callInt(138, {Variant::byRef(VarType::I4, &l), ptr(&cur), Variant::byRef(VarType::I4, &r)}), 0);
    EXPECT_EQ(cur, 15);
    ASSERT_EQ(call(116, {Variant::byRef(VarType::R8, &lx), Variant::byRef(VarType::R8, &cx), ptr(&rx)}),
              S_OK);
    EXPECT_DOUBLE_EQ(lx, 10.0);
    EXPECT_DOUBLE_EQ(cx, 15.0);
    EXPECT_DOUBLE_EQ(rx, 20.0);
    ASSERT_EQ(call(135, {Variant(2.0)}), S_OK);
    // An X left of the window does not move the window: the cursor stops at the left edge, 10.
    EXPECT_EQ(ctl->engine().m_Px, 10);
    ASSERT_EQ(call(135, {Variant(17.2)}), S_OK);
    EXPECT_EQ(ctl->engine().m_Px, 17);
    ASSERT_EQ(call(87, {}), S_OK);
    EXPECT_EQ(ctl->engine().m_LeftIndex, 0);
    EXPECT_EQ(ctl->engine().m_RightIndex, 99);
    EXPECT_EQ(callInt(133, {}), -1);

    // Readout formats and names.
    EXPECT_EQ(callInt(30, {Variant(std::u16string())}), -1);
    EXPECT_EQ(callInt(30, {Variant(std::u16string(u"t=%.3f с"))}), 0);
    EXPECT_EQ(std::u16string(ctl->engine().m_Settings.frm1), u"t=%.3f с");
    EXPECT_EQ(callInt(31, {Variant(std::u16string(u"u=%g В"))}), 0);
    EXPECT_EQ(std::u16string(ctl->engine().m_Settings.frm2[0]), u"u=%g В");
    EXPECT_EQ(callInt(41, {Variant(std::u16string(u"канал 7")), i4(239)}), 0);
    EXPECT_EQ(std::u16string(ctl->engine().m_Settings.graph_text[239]), u"канал 7");
    // The answer is 0 for index 240 as for 239, so the result does not tell the host whether the
    // index was within range; 103 answers -1 for its index 240.
    EXPECT_EQ(callInt(41, {Variant(std::u16string(u"x")), i4(240)}), 0);
}

// ---- settings exchange

TEST_F(Control, OutWindPtrTakesAWholeBlock) {
    auto block = std::make_unique<Struct_belvar>();
    // Starts from the control's own current settings, so each refusal below comes from the one
    // field that was changed.
    ASSERT_EQ(callInt(50, {ptr(block.get())}), 1);
    block->type_struct = 2018;
    EXPECT_EQ(callInt(49, {ptr(block.get())}), -1);
    // Each spoiled field is put right before the next is spoiled, or the later checks would fail
    // for the earlier reason.
    block->type_struct = kBelvarTypeStruct;
    block->x_end = block->x_first;
    EXPECT_EQ(callInt(49, {ptr(block.get())}), -1);
    block->x_end = 1000;
    // The right index is inclusive, so an index equal to the number of points is already one past
    // the last.
    block->indexViewX_rigth = block->size;
    EXPECT_EQ(callInt(49, {ptr(block.get())}), -1);
    EXPECT_EQ(callInt(49, {ptr(nullptr)}), -1);
    // A refused block leaves nothing behind: the end is still 100, although the blocks refused
    // last carried 1000.
    EXPECT_EQ(ctl->engine().m_Settings.x_end, 100.0);

    block->indexViewX_left = 10;
    block->indexViewX_rigth = 20;
    block->number = 3;
    block->fon_color = 0x102030;
    block->math_min_y = -4;
    block->math_width_y = 8;
    EXPECT_EQ(callInt(49, {ptr(block.get())}), 1);
    EXPECT_EQ(get(8).asInt(), 3);
    // Taking the block also resizes the sample buffer: 3 curves of 100 points make 300.
    EXPECT_EQ(ctl->engine().m_Samples.Size(), 300);
    EXPECT_EQ(get(1).asInt(), 0x102030);
    // Red comes from the lowest byte: 0x102030 gives 0x30, 0x20, 0x10, each divided by 255.
    EXPECT_EQ(ctl->m_ClearColor, (std::array<float, 4>{0x30 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 1.0f}));
    EXPECT_DOUBLE_EQ(get(12).asR8(), 1000.0);
    EXPECT_EQ(ctl->engine().m_LeftIndex, 10);
    EXPECT_EQ(ctl->engine().m_RightIndex, 20);
    EXPECT_EQ(get(15).asR8(), -4.0);
    EXPECT_EQ(get(16).asR8(), 8.0);
    EXPECT_EQ(ctl->engine().m_Settings.update & 4, 4);
    // What it took is what it gives back.
    auto back = std::make_unique<Struct_belvar>();
    // Read into a fresh block, so the values compared cannot be left over from the one the host
    // passed in.
    ASSERT_EQ(callInt(50, {ptr(back.get())}), 1);
    EXPECT_EQ(back->number, 3);
    EXPECT_DOUBLE_EQ(back->x_end, 1000.0);
    EXPECT_EQ(back->indexViewX_left, 10);
}

} // namespace

namespace {

// ---- overlays

TEST_F(Control, Overlays) {
    struct Case {
        const char* label;
        DispId id;
        std::vector<Variant> args;
        int64_t result;
    } refused[] = {
        {"axis 4",
         90,
         {i4(4), i4(1), Variant(std::u16string(u"x")), i4(0), Variant(1.0f), Variant(0.0f)},
         -1},
        {"axis -1",
         90,
         {i4(-1), i4(1), Variant(std::u16string(u"x")), i4(0), Variant(1.0f), Variant(0.0f)},
         -1},
        {"window 99", 92, {i4(99), i4(1), i4(0), i4(0), i4(0), i4(0), Variant(std::u16string(u"t"))}, -1},
        {"cursor 240", 103, {i4(240), i4(0), i4(0), i4(1), i4(0), i4(-1), i4(0)}, -1},
        {"cursor -1", 103, {i4(-1), i4(0), i4(0), i4(1), i4(0), i4(-1), i4(0)}, -1},
        {"cursor position 240", 104, {i4(240), i4(3), Variant(1.5)}, -1},
        {"colour lines -1", 79, {i4(-1)}, -1},
        {"line without lines", 81, {i4(0), Variant(std::u16string(u"n"))}, -1},
        {"mark without marks", 72, {i4(0), Variant(std::u16string(u"n"))}, -1},
        {"remove without marks", 75, {i4(0)}, -1},
        {"move without marks", 74, {i4(0), Variant(1.0)}, -1},
    };
    for (const Case& c : refused)
        EXPECT_EQ(callInt(c.id, c.args), c.result) << c.label;
    // The refused cursor calls must not switch on the use of additional cursors.
    EXPECT_EQ(ctl->engine().m_Settings.flagUsingAddCursors, 0);

    // Marks keep their order; a removal moves the later ones down.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(callInt(71, {Variant(i * 10.0), Variant(std::u16string(1, char16_t(u'a' + i)))}), i + 1);
    // Adding and removing both return the number of marks now present. After the first is removed,
    // the mark at 10 with the text b answers to index 0, so a host that keeps indices must lower
    // those behind a removed mark.
    EXPECT_EQ(callInt(75, {i4(0)}), 2);
    double x = 0;
    std::u16string t;
    EXPECT_EQ(callInt(73, {i4(0), Variant::byRef(VarType::R8, &x), Variant::byRef(VarType::Text, &t)}), 0);
    EXPECT_EQ(x, 10.0);
    EXPECT_EQ(t, u"b");
    EXPECT_EQ(callInt(74, {i4(1), Variant(25.0)}), 0);
    EXPECT_EQ(callInt(72, {i4(1), Variant(std::u16string(u"z"))}), 0);
    // The position comes back through a plain pointer, and the empty argument says that the text
    // is not wanted. Here that is allowed, while 136 answers -10 to an empty slot.
    EXPECT_EQ(callInt(73, {i4(1), Variant(static_cast<const void*>(&x)), Variant()}), 0);
    EXPECT_EQ(x, 25.0);
    EXPECT_EQ(ctl->Marks().At(1)->text, u"z");

    // Cursors: clamped, the graph outside the curves 0, colour -1 the cursor colour.
    EXPECT_EQ(callInt(103, {i4(0), i4(9), i4(5), i4(1), i4(500), i4(-1), i4(7)}), 0);
    // The record after the call above: shape 9 becomes 4, the flags 5 and 7 become 1, and graph
    // 500 becomes 0. Being a reference into the block, r also shows what the later calls of 104
    // and 105 do.
    const CursorRecord& r = ctl->engine().m_Settings.cursors[0];
    EXPECT_EQ(r.Shape, 4);
    EXPECT_EQ(r.ViewLine, 1);
    EXPECT_EQ(r.Visible, 1);
    EXPECT_EQ(r.IndexGraph, 0);
    EXPECT_EQ(r.Color, static_cast<int32_t>(ctl->engine().m_Settings.cursor_color));
    EXPECT_EQ(r.BindGraph, 1);
    EXPECT_EQ(ctl->engine().m_Settings.flagUsingAddCursors, 1);
    EXPECT_EQ(callInt(104, {i4(0), i4(42), Variant(1.5)}), 0);
    EXPECT_EQ(r.PositionX, 42);
    EXPECT_EQ(r.PositionY, 1.5);
    // Every one of the 240 records the frame draws can be addressed.
    EXPECT_EQ(callInt(103, {i4(239), i4(1), i4(0), i4(1), i4(0), i4(0x00FF00), i4(0)}), 0);
    EXPECT_EQ(ctl->engine().m_Settings.cursors[239].Visible, 1);
    EXPECT_EQ(ctl->engine().m_Settings.cursors[239].Shape, 1);
    EXPECT_EQ(callInt(104, {i4(239), i4(9), Variant(0.5)}), 0);
    EXPECT_EQ(ctl->engine().m_Settings.cursors[239].PositionX, 9);
    ASSERT_EQ(call(105, {}), S_OK);
    // 105 hides the cursors from the first record to the last, both of which were visible until
    // now.
    EXPECT_EQ(r.Visible, 0);
    EXPECT_EQ(ctl->engine().m_Settings.cursors[239].Visible, 0);
    ASSERT_EQ(call(111, {i4(5)}), S_OK);
    EXPECT_EQ(ctl->engine().m_Settings.flagUsingAddCursors, 1);

    // Value axes.
    EXPECT_EQ(callInt(90, {i4(2), i4(1), Variant(std::u16string(u"мА")), i4(0x0000FF), Variant(2.0f),
                           Variant(-1.0f)}),
              0);
    const AxisRecord& axis = ctl->engine().m_Settings.axis[2];
    EXPECT_EQ(axis.UseAxis, 1);
    EXPECT_EQ(std::u16string(axis.Text), u"мА");
    EXPECT_EQ(axis.Color, 0xFFu);
    EXPECT_EQ(axis.Multiplicative, 2.0f);
    EXPECT_EQ(axis.Additive, -1.0f);

    // Additional windows: placed 200 pixels right of and above the point,
    // or at the grid's centre for a point without a pixel.
    ctl->engine().m_Settings.left_x = 10;
    ctl->engine().m_Settings.width_x = 1000;
    ctl->engine().m_Settings.top_y = 10;
    ctl->engine().m_Settings.height_y = 600;
    // The points get their pixel columns here. The grid's position and size must be set before it,
    // and the column of point 5 can be read only after it.
    ASSERT_TRUE(ctl->engine().LayoutFrame());
    const int32_t px = ctl->engine().m_PointPx[5];
    // Makes sure that point 5 really lies inside the grid; otherwise the window would go to the
    // centre and the placement below would be tested against the wrong rule.
    ASSERT_GT(px, 10);
    ASSERT_LT(px, 10 + 1000);
    ctl->engine().m_Samples[5] = 1.0f;
    // The Y scale must be brought up to date after the sample is changed and before the row is
    // worked out, so that the row expected here matches the one the method finds.
    ctl->engine().UpdateScaleY();
    const int32_t row = ctl->engine().YToRow(1.0, 0);
    EXPECT_EQ(
        callInt(92, {i4(3), i4(1), i4(0), i4(5), i4(0x123), i4(0x456), Variant(std::u16string(u"<Name>"))}),
        0);
    const AdditionalWindowRecord& w = ctl->engine().m_Settings.windows[3];
    EXPECT_EQ(w.Visible, 1);
    // The host's colours are kept (the frame draws in its own).
    EXPECT_EQ(w.TextColor, 0x123u);
    EXPECT_EQ(w.FonColor, 0x456u);
    EXPECT_EQ(w.WindowPointX, px + 200);
    // Above the point only while that stays within the grid, whose top is 10. For a row of 150 the
    // result would be -50, so the window goes below, to 350.
    EXPECT_EQ(w.WindowPointY, row - 200 >= 10 ? row - 200 : row + 200);
    ctl->engine().m_Samples[6] = NAN;
    EXPECT_EQ(callInt(92, {i4(4), i4(1), i4(0), i4(6), i4(0), i4(0), Variant(std::u16string())}), 0);
    // A NaN sample has no pixel row, so the window takes the centre: half of 1000 and half of 600,
    // each added to the grid's offset of 10.
    EXPECT_EQ(ctl->engine().m_Settings.windows[4].WindowPointX, 10 + 500);
    EXPECT_EQ(ctl->engine().m_Settings.windows[4].WindowPointY, 10 + 300);
    ASSERT_EQ(call(124, {i4(-1), i4(0)}), S_OK);
    EXPECT_EQ(ctl->engine().m_Settings.windows[3].Visible, 0);
    ASSERT_EQ(put(17, i4(7)), S_OK);
    ASSERT_EQ(call(123, {i4(0), i4(-1)}), S_OK);
    EXPECT_EQ(ctl->engine().m_Settings.windows[0].Visible, 1);
    // The point index -1 means the cursor's position, which was just put to 7.
    EXPECT_EQ(ctl->engine().m_Settings.windows[0].PointIndex, 7);
    EXPECT_EQ(ctl->engine().m_Settings.windows[0].FonColor, 0xD2D2D2u);
    EXPECT_EQ(std::u16string(ctl->engine().m_Settings.windows[0].Text), u"<Name>\n<ValueY>\n<ValueX>");
    ASSERT_EQ(call(123, {i4(0), i4(2)}), S_OK);
    // Window 0 is in use from the call before, so this one fills window 1.
    EXPECT_EQ(ctl->engine().m_Settings.windows[1].TextColor, kBelvarPalette[1]);
    EXPECT_TRUE(ctl->engine().m_ChosenGraphs.empty());

    // Colour lines.
    EXPECT_EQ(callInt(79, {i4(2)}), 0);
    EXPECT_EQ(ctl->m_ColorLines[1].background, 0xFFFFFFu);
    // Parallel arrays: the elements with the same index make one span, here 0 to 5 in 0x0000FF and
    // 10 to 20 in 0x00FF00. The count passed last applies to all three arrays.
    const int32_t begins[] = {0, 10}, ends[] = {5, 20};
    const uint32_t colours[] = {0x0000FF, 0x00FF00};
    const double t0[] = {25570.0, 25571.0}, t1[] = {25570.5, 25571.5};
    EXPECT_EQ(callInt(82, {i4(1), ptr(begins), ptr(ends), ptr(colours), i4(2)}), 0);
    EXPECT_EQ(ctl->m_ColorLines[1].spans[1].endIndex, 20);
    EXPECT_EQ(ctl->m_ColorLines[1].spans[1].colour, 0xFF00u);
    EXPECT_EQ(ctl->m_ColorLines[1].pixelSpans.size(), 2u);
    EXPECT_EQ(callInt(82, {i4(1), ptr(begins), ptr(ends), ptr(colours), i4(-1)}), -1);
    // A null array is refused as long as the count asks for spans. With a count of 0, as in the
    // next call, null is accepted and the line is left with no spans.
    EXPECT_EQ(callInt(82, {i4(1), ptr(nullptr), ptr(ends), ptr(colours), i4(2)}), -1);
    EXPECT_EQ(callInt(82, {i4(0), ptr(nullptr), ptr(nullptr), ptr(nullptr), i4(0)}), 0);
    EXPECT_TRUE(ctl->m_ColorLines[0].spans.empty());
    EXPECT_EQ(callInt(83, {i4(0), ptr(t0), ptr(t1), ptr(colours), i4(2)}), 0);
    // 82 gives spans by point index and 83 by time; the flag records which pair of bounds in the
    // spans applies.
    EXPECT_FALSE(ctl->m_ColorLines[0].byIndex);
    EXPECT_EQ(ctl->m_ColorLines[0].spans[1].endTime, 25571.5);
    EXPECT_EQ(callInt(80, {i4(0), i4(0x010203)}), 0);
    EXPECT_EQ(ctl->m_ColorLines[0].background, 0x010203u);
    EXPECT_EQ(callInt(81, {i4(0), Variant(std::u16string(u"режим"))}), 0);
    EXPECT_EQ(ctl->m_ColorLines[0].name, u"режим");
    EXPECT_EQ(callInt(79, {i4(0)}), 0);
    EXPECT_TRUE(ctl->m_ColorLines.empty());

    // Indication frame, rifts, log-Y switch.
    ASSERT_EQ(call(126, {i4(0x00FF00), i4(256), i4(4)}), S_OK);
    EXPECT_EQ(ctl->m_BorderAlpha, 255);
    EXPECT_EQ(ctl->m_BorderColor, 0xFF00u);
    EXPECT_EQ(ctl->m_BorderWidth, 4);
    ASSERT_EQ(call(126, {i4(0x00FF00), i4(0), i4(4)}), S_OK);
    // The alpha is kept between 1 and 255: 256 became 255 above, and 0 becomes 1.
    EXPECT_EQ(ctl->m_BorderAlpha, 1);
    ASSERT_EQ(call(125, {i4(1)}), S_OK);
    EXPECT_TRUE(ctl->m_BorderIndication);
    ASSERT_EQ(call(70, {Variant(1.0), Variant(2.0), i4(5)}), S_OK);
    ASSERT_EQ(call(94, {Variant(-1.0), Variant(0.5), i4(3)}), S_OK);
    EXPECT_EQ(ctl->m_RiftX.stop, 2.0);
    // 70 fills the X rift and 94 the Y rift; the arguments are start, stop and least width, in
    // that order.
    EXPECT_EQ(ctl->m_RiftY.start, -1.0);
    EXPECT_EQ(ctl->m_RiftY.minWidth, 3);
    ASSERT_EQ(call(112, {i4(0)}), S_OK);
    EXPECT_FALSE(ctl->m_AllowLogY);

    // Without an off-screen picture the bitmap methods say the rendering failed.
    std::vector<unsigned char> bits(16);
    EXPECT_EQ(callInt(128, {Variant::byRef(VarType::Ptr, bits.data())}), -1);
    EXPECT_EQ(callInt(129, {ptr(bits.data()), i4(0)}), -1);

    // Tooltips: one per point, texts joined.
    Variant b;
    ASSERT_EQ(call(63, {Variant(std::u16string(u"пик")), i4(-1)}, &b), S_OK);
    // The result is an Automation boolean: 0 means that no tooltip was added, as for point -1, and
    // -1 means success.
    EXPECT_EQ(b.asInt(), 0);
    ASSERT_EQ(call(63, {Variant(std::u16string(u"пик")), i4(4)}, &b), S_OK);
    EXPECT_EQ(b.asInt(), -1);
    ASSERT_EQ(call(63, {Variant(std::u16string(u"спад")), i4(4)}, &b), S_OK);
    // Asserted rather than expected, since the next lines read the first zone. Two texts for point
    // 4 must share one zone.
    ASSERT_EQ(ctl->ToolTips().Zones().size(), 1u);
    EXPECT_EQ(ctl->ToolTips().Zones()[0].text, u"пик; спад");
    EXPECT_EQ(ctl->ToolTips().Zones()[0].right, 20);
    ASSERT_EQ(call(64, {}, &b), S_OK);
    EXPECT_EQ(b.asInt(), -1);
    EXPECT_TRUE(ctl->ToolTips().Zones().empty());
}

} // namespace
