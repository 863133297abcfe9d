// The spectrogram control without a window, called as a host calls it: every
// member by number, the property rules, the property exchange, the window
// rules and the pixel grid a paint builds before it draws.
#include "cindral.h"

#include "varnik/os/text.h"
#include "varnik/translation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace varnik::com;

namespace {

// Gives each test its own control in the state initNew leaves. The control is reference counted,
// so it is made with new and ended with release. A test may put another control into ctl, as the
// read-out test does; TearDown then releases the last one.
struct Control : ::testing::Test {
    CCindralCtrl* ctl = nullptr;
    void SetUp() override {
        cindralApp().ensureStarted();
        ctl = new CCindralCtrl();
        ctl->initNew();
    }
    void TearDown() override {
        if (ctl) ctl->release();
    }
    HRESULT put(DispId id, Variant v) { return ctl->invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr); }
    // Uses EXPECT because gtest's ASSERT macros return without a value, which does not compile in
    // a function that returns one.
    Variant get(DispId id) {
        Variant v;
        EXPECT_EQ(ctl->invoke(id, DISPATCH_PROPERTYGET, {}, &v), S_OK) << id;
        return v;
    }
    Variant call(DispId id, std::vector<Variant> args) {
        Variant r;
        EXPECT_EQ(ctl->invoke(id, DISPATCH_METHOD, args, &r), S_OK) << id;
        return r;
    }
    // The steps of a paint that need no OpenGL, over a plot of the given size.
    void layOut(int32_t width, int32_t height) {
        SpectrogramSettings& s = ctl->m_Model.settings;
        s.left_x = 30;
        s.top_y = 20;
        s.width_x = width;
        s.height_y = height;
    }
    // Clamping comes first, so that the scales and the grid are worked out for the window that is
    // shown. The results of SetXYpix and OptY are dropped here; ThePixelGridFollowsThePlot calls
    // the steps singly to check them.
    void cpuPaint() {
        ctl->ClampTimeWindow();
        ctl->ClampXWindow();
        ctl->ComputeScales();
        ctl->BuildPixelGrid();
        ctl->SetXYpix();
        ctl->OptY();
        ctl->DrawBitmap();
    }
};

// Compares both ways: each library member must be in the dispatch map, and the set of seen numbers
// then shows that the map holds none the library lacks. A member added on one side only fails
// here.
TEST_F(Control, EveryMemberOfTheTypeLibraryIsBoundByNumber) {
    const TypeLibrary* lib = ctl->typeLibrary();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->problem(), "");
    const TypeInterface* d = lib->findInterface("_DCindral");
    ASSERT_NE(d, nullptr);
    const DispatchMap& map = ctl->GetDispatchMap();
    std::set<DispId> seen;
    for (const TypeMember& t : d->members) {
        const DispatchMember* m = map.find(t.id);
        ASSERT_NE(m, nullptr) << t.name;
        EXPECT_FALSE(t.help.empty()) << t.name;
        seen.insert(t.id);
        // GetSaveFormat is a property get in the library and answers as a method.
        if (t.id != 57) {
            EXPECT_EQ(m->kind, t.kind) << t.name;
        }
    }
    for (const DispatchMember& m : map.members())
        EXPECT_TRUE(seen.count(m.id)) << m.name << " is not in the type library";
    // Number 50 stays free on both sides, so a call to it must answer DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(map.find(50), nullptr);
    EXPECT_EQ(map.find(57)->kind, MemberKind::Method);
    EXPECT_EQ(d->find(57)->kind, MemberKind::Property);
    EXPECT_EQ(d->find(57)->type, "BSTR");
    Variant r;
    EXPECT_EQ(ctl->invoke(50, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);

    // Both names of the members named twice find the same number.
    const struct {
        DispId id;
        const char *library, *late;
    } twice[] = {{55, "GetCindralColumn", "GetCindranColumn"},
                 {61, "MathCursorX", "MathCursor"},
                 {63, "GetPointerLineMassive", "GetPointerLineData"},
                 {64, "SetDataNext", "NextTime"}};
    // The map carries the late name and the library the other, yet getIdOfName must resolve both,
    // so that hosts using either spelling reach the same member.
    for (const auto& t : twice) {
        EXPECT_EQ(d->find(t.id)->name, t.library);
        EXPECT_EQ(map.find(t.id)->name, t.late);
        for (const char* name : {t.library, t.late}) {
            DispId id = 0;
            ASSERT_EQ(ctl->getIdOfName(name, &id), S_OK) << name;
            EXPECT_EQ(id, t.id) << name;
        }
    }
    const TypeInterface* events = lib->findInterface("_DCindralEvents");
    ASSERT_NE(events, nullptr);
    for (DispId id : {DISPID_MOUSEDOWN, DISPID_MOUSEUP, DISPID_KEYDOWN, DispId(1)}) {
        EXPECT_NE(events->find(id), nullptr) << id;
        EXPECT_NE(ctl->GetEventMap().find(id), nullptr) << id;
    }
    EXPECT_EQ(ctl->GetMiscStatus(), 0x20191u);
}

TEST_F(Control, PropertiesKeepTheirRules) {
    // Each case puts its values in order and reads one property back. The order matters for
    // Mathdx: its limit depends on the X range, the size and Mathlx put before it, and 10 + 88.5 =
    // 98.5 is where the window has to end. FontSize goes to the nearer limit, 40 to 26 and 2 to 6,
    // while DeltaT 0 is ignored and the earlier 2.5 stays.
    const struct {
        const char* what;
        std::vector<std::pair<DispId, Variant>> puts;
        DispId read;
        double want;
    } cases[] = {
        {"FontSize 40", {{16, Variant(int32_t(40))}}, 16, 26},
        {"FontSize 2", {{16, Variant(int32_t(2))}}, 16, 6},
        {"Mathdx 1,000 with Xfirst 0, Xend 99, Size 100, Mathlx 10",
         {{1, Variant(0.0)},
          {2, Variant(99.0)},
          {13, Variant(int32_t(100))},
          {9, Variant(10.0)},
          {10, Variant(1000.0)}},
         10,
         88.5},
        {"CommentInd 9", {{29, Variant(int32_t(9))}}, 29, 7},
        {"DeltaT 0 keeps the step", {{6, Variant(2.5)}, {6, Variant(0.0)}}, 6, 2.5},
        {"Mathdy -1", {{12, Variant(-1.0)}}, 12, 0.001},
        {"Reference 0", {{23, Variant(0.0)}}, 23, 0.001},
        {"TypeYAxis 7", {{18, Variant(int32_t(7))}}, 18, 2},
        {"TypeXAxis -3", {{19, Variant(int32_t(-3))}}, 19, 0},
        {"AltCoords 5", {{24, Variant(int32_t(5))}}, 24, 1},
    };
    for (const auto& c : cases) {
        auto* fresh = new CCindralCtrl();
        fresh->initNew();
        for (const auto& [id, v] : c.puts) {
            Variant value = v;
            ASSERT_EQ(fresh->invoke(id, DISPATCH_PROPERTYPUT, {&value, 1}, nullptr), S_OK) << c.what;
        }
        Variant r;
        ASSERT_EQ(fresh->invoke(c.read, DISPATCH_PROPERTYGET, {}, &r), S_OK) << c.what;
        Variant d;
        ASSERT_EQ(r.changeType(VarType::R8, d), S_OK);
        EXPECT_DOUBLE_EQ(d.asR8(), c.want) << c.what;
        EXPECT_TRUE(fresh->IsModified()) << c.what;
        fresh->release();
    }
    // FontSize 2 is stored as 6, so bottom_y 10 shows that the layout follows the limited value,
    // not the one put.
    ASSERT_EQ(put(16, Variant(int32_t(2))), S_OK);
    EXPECT_EQ(ctl->m_Model.settings.bottom_y, 10) << "the notification sets FontSize + 4";
    // CommentInd, number 29, picks the text that property 30 reads and writes. Slot 3 must still
    // be empty after slot 0 was written, and going back to 0 must find its text again.
    ASSERT_EQ(put(30, Variant(u"первый")), S_OK);
    ASSERT_EQ(put(29, Variant(int32_t(3))), S_OK);
    EXPECT_EQ(get(30).asText(), u"");
    ASSERT_EQ(put(29, Variant(int32_t(0))), S_OK);
    EXPECT_EQ(get(30).asText(), u"первый");
    ASSERT_EQ(put(4, Variant(int32_t(0x80000005))), S_OK) << "system colours come as negative I4";
    EXPECT_EQ(get(4).asUInt(), 0x80000005u);
}

// Here 100 acts as a command rather than an axis type: the least value drawn, 3, becomes property
// 40 and the span 9 - 3 = 6 property 41. Property 19 itself then reads 2.
TEST_F(Control, TypeXAxis100TakesTheColourRangeOfTheImageAsLastDrawn) {
    ASSERT_EQ(put(13, Variant(int32_t(4))), S_OK);
    ASSERT_EQ(put(25, Variant(int32_t(2))), S_OK);
    ASSERT_TRUE(ctl->m_Model.AllocateBuffers());
    const float rows[2][4] = {{3, 4, 5, 6}, {6, 7, 8, 9}};
    // Only the address of a row is passed and no length, so each array must hold Size floats, four
    // here.
    for (const auto& r : rows)
        call(45, {Variant(static_cast<const void*>(r))});
    layOut(300, 200);
    ctl->ResetTimeWindow();
    cpuPaint();
    EXPECT_EQ(ctl->m_Model.first_visible_row, 0);
    EXPECT_EQ(ctl->m_Model.last_visible_row, 1);
    ASSERT_EQ(put(19, Variant(int32_t(100))), S_OK);
    EXPECT_FLOAT_EQ(get(40).asR4(), 3);
    EXPECT_FLOAT_EQ(get(41).asR4(), 6);
    EXPECT_EQ(get(19).asInt(), 2);
}

// The paint reads only some of the 600 rows, so a range collected from painted rows would miss a
// peak elsewhere. The test plants one in a skipped row and expects it to count.
TEST_F(Control, TheAutomaticColourRangeReadsRowsACompressedPaintLeftOut) {
    ASSERT_EQ(put(13, Variant(int32_t(4))), S_OK);
    ASSERT_EQ(put(25, Variant(int32_t(600))), S_OK);
    ASSERT_TRUE(ctl->m_Model.AllocateBuffers());
    const float row[4] = {1, 2, 3, 4};
    for (int i = 0; i < 600; ++i)
        call(45, {Variant(static_cast<const void*>(row))});
    layOut(300, 100);
    ctl->ResetTimeWindow();
    cpuPaint();
    ASSERT_TRUE(ctl->m_RowOrderPartial) << "600 rows in 100 pixels: only the rows the resize reads";
    int32_t skipped = -1;
    for (int32_t i = 0; i < 600 && skipped < 0; ++i)
        if (!ctl->m_ResizeY.setup.sourceRowUsed(i)) skipped = i;
    ASSERT_GE(skipped, 0);
    // The image is stored row by row, four points each, so this is point 2 of the skipped row.
    // With the least value 1, the span becomes 50 - 1 = 49.
    ctl->m_Model.image[std::size_t(skipped) * 4 + 2] = 50;
    ASSERT_EQ(put(19, Variant(int32_t(100))), S_OK);
    EXPECT_FLOAT_EQ(get(40).asR4(), 1);
    EXPECT_FLOAT_EQ(get(41).asR4(), 49) << "the row the paint left out is in the range";
}

TEST_F(Control, PropertiesPersistInTheirOrder) {
    ASSERT_EQ(put(5, Variant(uint32_t(0x102030))), S_OK);
    ASSERT_EQ(put(13, Variant(int32_t(250))), S_OK);
    ASSERT_EQ(put(25, Variant(int32_t(40))), S_OK);
    ASSERT_EQ(put(16, Variant(int32_t(20))), S_OK);
    ASSERT_EQ(put(6, Variant(0.25)), S_OK);
    ASSERT_EQ(put(38, Variant(55.5)), S_OK);
    ASSERT_EQ(put(17, Variant(u"DejaVu Serif")), S_OK);
    ASSERT_EQ(put(22, Variant(u"Время, с")), S_OK);
    PropertyBag bag;
    ASSERT_EQ(ctl->save(bag, true), S_OK);
    const std::vector<std::string> order{
        "ClrFon",   "ClrDig",    "ClrGrd",     "ClrLeg",     "Size",      "Number",   "TypeAbs",
        "MakeUpor", "Px",        "Py",         "CommentInd", "Black",     "FontSize", "Xfirst",
        "Xend",     "Mathly",    "Mathdy",     "Mathlx",     "Mathdx",    "DeltaT",   "UporNis",
        "UporVerh", "Reference", "CommentSTR", "FontName",   "TextXAxis", "TextYAxis"};
    // The bag may hold further names, so only the listed ones are kept. Comparing whole vectors
    // checks the order and also that none is missing or stored twice.
    std::vector<std::string> names = bag.names();
    std::vector<std::string> ours;
    for (const std::string& n : names)
        if (std::find(order.begin(), order.end(), n) != order.end()) ours.push_back(n);
    EXPECT_EQ(ours, order);
    EXPECT_EQ(bag.version(), 0x00010000u) << "version 1.0";

    auto* loaded = new CCindralCtrl();
    ASSERT_EQ(loaded->load(bag), S_OK);
    const cindral::CCindralModel& m = loaded->m_Model;
    EXPECT_EQ(m.m_ClrFon, 0x102030u);
    EXPECT_EQ(m.m_Size, 250);
    EXPECT_EQ(m.m_Number, 40);
    EXPECT_EQ(m.m_FontSize, 20);
    EXPECT_EQ(m.m_DeltaT, 0.25);
    EXPECT_EQ(m.m_UporVerh, 55.5);
    EXPECT_EQ(m.m_FontName, u"DejaVu Serif");
    EXPECT_EQ(m.m_TextYAxis, u"Время, с");
    // The record takes the values the exchange lists, and the colour range the time window.
    EXPECT_EQ(m.settings.size, 250);
    EXPECT_EQ(m.settings.fon_color, 0x102030u);
    EXPECT_FLOAT_EQ(m.settings.delta_t, 0.25f);
    EXPECT_FLOAT_EQ(m.settings.color_min, float(m.m_Mathly));
    EXPECT_FLOAT_EQ(m.settings.color_width, float(m.m_Mathdy));
    EXPECT_EQ(m.allocatedSize(), 0) << "buffers are made with the window";
    PropertyBag again;
    // Saving the loaded control must give the same text, so a property that load changes shows up
    // even if it is not checked above.
    ASSERT_EQ(loaded->save(again, true), S_OK);
    EXPECT_EQ(again.toText(), bag.toText());
    loaded->release();

    // Stored values out of their ranges are taken as the puts take them.
    auto hostile = PropertyBag::fromText("Version=1.0\nFontSize=400\nCommentInd=-3\nDeltaT=-1\nMathdy=0\n");
    ASSERT_TRUE(hostile);
    auto* odd = new CCindralCtrl();
    // The text leaves out most properties, yet load must succeed and limit those it finds:
    // FontSize 400 to 26 and CommentInd -3 to 0. For DeltaT and Mathdy only a positive result is
    // required.
    ASSERT_EQ(odd->load(*hostile), S_OK);
    EXPECT_EQ(odd->m_Model.m_FontSize, 26);
    EXPECT_EQ(odd->m_Model.m_CommentInd, 0);
    EXPECT_GT(odd->m_Model.m_DeltaT, 0);
    EXPECT_GT(odd->m_Model.m_Mathdy, 0);
    odd->release();
}

TEST_F(Control, TracesAreDebugLinesWithTheirLabel) {
    ::setenv("VARNIK_DEBUG", "1", 1);
    // VARNIK_DEBUG is set just for the captured calls and removed before the checks, so that later
    // tests run without it. The null text must not show up as (null) in the output.
    testing::internal::CaptureStderr();
    cindral::TraceStatus("%s. stErr = %d\n", "OptY 4", -6);
    cindral::TraceStatus(nullptr);
    const std::string out = testing::internal::GetCapturedStderr();
    ::unsetenv("VARNIK_DEBUG");
    EXPECT_NE(out.find("OptY 4. stErr = -6\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("(null)"), std::string::npos);
}

TEST_F(Control, FreshControlStartsAsConstructed) {
    const SpectrogramSettings& s = ctl->m_Model.settings;
    EXPECT_EQ(std::u16string(s.m_sfrm2), u"x=%7.1f y=%7.1f z=%7.1f");
    EXPECT_EQ(s.left_x, 30);
    EXPECT_EQ(s.width_x, 300);
    EXPECT_EQ(ctl->m_Model.current_row, -1);
    EXPECT_FLOAT_EQ(s.color_min, 0);
    EXPECT_FLOAT_EQ(s.color_width, 100);
    EXPECT_EQ(get(18).asInt(), 0);
    EXPECT_EQ(get(17).asText(), u"Arial");
    EXPECT_EQ(get(30).asText(), u"Test");
    EXPECT_FALSE(ctl->IsModified());
    // Member 57 is a method in the map and a property in the library, so both kinds of call must
    // give the same text.
    const std::u16string filter = call(57, {}).asText();
    Variant asProperty;
    ASSERT_EQ(ctl->invoke(57, DISPATCH_PROPERTYGET, {}, &asProperty), S_OK)
        << "read as the library's property get";
    EXPECT_EQ(asProperty.asText(), filter);
    EXPECT_NE(filter.find(TranslateText(std::u16string_view(u"Все файлы"))), std::u16string::npos)
        << filter.size();
    EXPECT_EQ(cindral::UiTextOf(cindral::UiText::kNoData), TranslateText(std::u16string_view(u"нет данных")));
}

TEST_F(Control, SizesBelowTheMinimumsKeepThePlotAt80Pixels) {
    SpectrogramSettings& s = ctl->m_Model.settings;
    s.top_y = 20;
    s.bottom_y = 18;
    s.width_x = 500;
    s.height_y = 400;
    ctl->m_Model.needs_layout = false;
    // With left_x 30, top_y 20 and bottom_y 18, the least window is 110 by 118. This one is a
    // pixel short both ways, so the plot is set to 80 by 80; the second call is exactly at the
    // limit and must leave the sizes alone.
    ctl->OnSize(0, 30 + 79, 20 + 18 + 79);
    EXPECT_EQ(s.width_x, 80);
    EXPECT_EQ(s.height_y, 80);
    EXPECT_TRUE(ctl->m_Model.needs_layout);
    s.width_x = 500;
    s.height_y = 400;
    ctl->OnSize(0, 30 + 80, 20 + 18 + 80);
    EXPECT_EQ(s.width_x, 500) << "at the minimum the layout of the next paint decides";
    EXPECT_EQ(s.height_y, 400);
}

TEST_F(Control, TheWindowsStayInsideTheImage) {
    SpectrogramSettings& s = ctl->m_Model.settings;
    // With delta_t 1 and 100 rows the image runs from -0.5 to 99.5, half a row beyond the first
    // and last times. Two rows are widened to five; 500 is cut to 100 from -0.5; and 90 + 20 = 110
    // overshoots, so the start moves back to 99.5 - 20 = 79.5 with the width kept.
    const struct {
        const char* what;
        float minY, widthY, wantMinY, wantWidthY;
        bool minHeight;
    } time[] = {
        {"narrower than five rows", 10, 2, 10, 5, true},
        {"beyond both ends", -10, 500, -0.5, 100, false},
        {"past the last row", 90, 20, 79.5, 20, false},
    };
    s.delta_t = 1;
    s.number = 100;
    for (const auto& c : time) {
        s.math_min_y = c.minY;
        s.math_width_y = c.widthY;
        ctl->ClampTimeWindow();
        EXPECT_FLOAT_EQ(s.math_min_y, c.wantMinY) << c.what;
        EXPECT_FLOAT_EQ(s.math_width_y, c.wantWidthY) << c.what;
        EXPECT_EQ(ctl->m_MinHeightReached, c.minHeight) << c.what;
    }
    ctl->ResetTimeWindow();
    EXPECT_FLOAT_EQ(s.math_min_y, -0.5f);
    EXPECT_FLOAT_EQ(s.math_width_y, 100);

    // Uniform X: a step that cannot move x_first leaves the window as it is.
    s.size = 100;
    s.x_first = s.x_end = 5;
    s.math_min_x = -7;
    s.math_width_x = 1000;
    ctl->ClampXWindow();
    EXPECT_FLOAT_EQ(s.math_min_x, -7);
    EXPECT_FLOAT_EQ(s.math_width_x, 1000);
    s.x_first = 0;
    s.x_end = 99;
    s.math_width_x = 0.5f;
    ctl->ClampXWindow();
    // The limit 3 * 100 / 99 is about 3.03, so the width 0.5 grows to that, and the start moves
    // from -7 to -0.5.
    EXPECT_FLOAT_EQ(s.math_width_x, 3 * 100.0f / 99) << "at least three steps";
    EXPECT_FLOAT_EQ(s.math_min_x, -0.5f) << "from the left edge of the first point";
    s.math_min_x = 98;
    s.math_width_x = 500;
    ctl->ClampXWindow();
    EXPECT_FLOAT_EQ(s.math_width_x, 100);
    EXPECT_FLOAT_EQ(s.math_min_x, -0.5f) << "to the right edge of the last point";
    s.size = 1;
    s.math_width_x = 0.5f;
    ctl->ClampXWindow();
    EXPECT_FLOAT_EQ(s.math_width_x, 0.5f) << "one point has no step";
}

TEST_F(Control, ThePixelGridFollowsThePlot) {
    // The first case gives each point 300 / 100 = 3 pixels, with one pixel of play either way. The
    // second has eight points to a pixel column and two rows to a pixel row, so both axes compress
    // and each column is exactly one pixel wide.
    const struct {
        const char* what;
        int32_t size, number, width, height;
        bool compressX, compressY;
        int32_t maxColumns, minCellWidth, maxCellWidth;
    } cases[] = {
        {"100 points in 300 pixels", 100, 50, 300, 200, false, false, 100, 2, 4},
        {"4,000 points in 500 pixels", 4000, 600, 500, 300, true, true, 499, 1, 1},
    };
    for (const auto& c : cases) {
        auto* x = new CCindralCtrl();
        x->initNew();
        cindral::CCindralModel& m = x->m_Model;
        m.SetSize(c.size);
        m.SetNumber(c.number);
        ASSERT_TRUE(m.AllocateBuffers()) << c.what;
        m.SetXfirst(0);
        m.SetXend(c.size - 1);
        m.SetMathlx(0);
        m.SetMathdx(c.size);
        SpectrogramSettings& s = m.settings;
        s.left_x = 30;
        s.top_y = 20;
        s.width_x = c.width;
        s.height_y = c.height;
        x->ResetTimeWindow();
        x->ClampTimeWindow();
        x->ClampXWindow();
        x->ComputeScales();
        x->BuildPixelGrid();
        EXPECT_EQ(x->m_CompressX, c.compressX) << c.what;
        ASSERT_EQ(x->SetXYpix(), 0) << c.what;
        ASSERT_EQ(x->OptY(), 0) << c.what;
        EXPECT_EQ(x->m_CompressY, c.compressY) << c.what;
        EXPECT_LE(m.pixel_columns, c.maxColumns) << c.what;
        EXPECT_GT(m.pixel_columns, c.maxColumns * 9 / 10) << c.what;
        const int32_t* cb = m.pixel_columns_bounds.data();
        // Column j lies between bounds j and j + 1, so there must be one bound more than there are
        // columns; the last one has to stay left of the plot's right edge.
        for (int32_t j = 0; j < m.pixel_columns; ++j) {
            EXPECT_GE(cb[j + 1] - cb[j], c.minCellWidth) << c.what << " column " << j;
            EXPECT_LE(cb[j + 1] - cb[j], c.maxCellWidth) << c.what << " column " << j;
        }
        EXPECT_LT(cb[m.pixel_columns], s.left_x + s.width_x) << c.what;
        EXPECT_LE(x->m_PixelRows, c.height) << c.what;
        x->release();
    }
}

TEST_F(Control, ValuesMapOntoThePaletteThroughTheColourRange) {
    // Palette positions of both palettes: red in the low byte.
    EXPECT_EQ(cindral::PaletteColor(0, false), 0x000000u);
    EXPECT_EQ(cindral::PaletteColor(0.1, false), 0xB40000u) << "blue 255 x sqrt(0.5)";
    // With the 0.1 above, these positions are the middles of five equal parts of the palette. At
    // each, one channel is at B4, which is 180, from 255 x sqrt(0.5) = 180.3 cut down, and the
    // other two are at 0 or 255.
    const struct {
        double t;
        uint32_t want;
    } colours[] = {{0.3, 0xFFB400}, {0.5, 0xB4FF00}, {0.7, 0x00FFB4}, {0.9, 0x00B4FF}};
    for (const auto& c : colours)
        EXPECT_EQ(cindral::PaletteColor(c.t, false), c.want) << c.t;
    EXPECT_EQ(cindral::PaletteColor(1, false), 0x0000FFu);
    EXPECT_EQ(cindral::PaletteColor(0, true), 0xFFFFFFu);
    EXPECT_EQ(cindral::PaletteColor(0.5, true), 0x7F7F7Fu);
    EXPECT_EQ(cindral::PaletteColor(1, true), 0x000000u);

    // One row of 3 points: color_min, color_min + color_width and NaN.
    cindral::CCindralModel& m = ctl->m_Model;
    m.SetSize(3);
    m.SetNumber(10);
    ASSERT_TRUE(m.AllocateBuffers());
    ctl->RebuildPalette();
    // A value's place in the palette is (value - color_min) / color_width: -2 gives 0 and so entry
    // 0, and 6 gives (6 + 2) / 8 = 1 and so entry 2000.
    m.settings.color_min = -2;
    m.settings.color_width = 8;
    const float row[3] = {-2, 6, std::numeric_limits<float>::quiet_NaN()};
    // All ten rows are the same, so it does not matter which of them the first cells of rgb_cells
    // show.
    for (int i = 0; i < 10; ++i)
        m.PaintNotDraw(row);
    m.SetXfirst(0);
    m.SetXend(2);
    layOut(300, 200);
    ctl->ResetTimeWindow();
    // From -0.5 and 3 wide, the window holds points 0, 1 and 2 with half a step at either end, so
    // column j shows point j.
    m.settings.math_min_x = -0.5f;
    m.settings.math_width_x = 3;
    cpuPaint();
    ASSERT_EQ(m.pixel_columns, 3);
    const uint8_t* rgb = m.rgb_cells.data();
    auto cell = [&](int j) {
        return uint32_t(rgb[j * 3]) | uint32_t(rgb[j * 3 + 1]) << 8 | uint32_t(rgb[j * 3 + 2]) << 16;
    };
    EXPECT_EQ(cell(0), m.palette[0]);
    EXPECT_EQ(cell(1), m.palette[2000]);
    EXPECT_EQ(cell(2), m.palette[0]) << "NaN takes entry 0";
}

} // namespace

namespace {

struct ReadoutCase {
    const char* what;
    std::vector<std::pair<DispId, Variant>> puts;
    const char16_t* format; // through Formatxy; null keeps the default
    float cell;             // the value of the cursor cell
    bool dates;
    std::u16string expected;
};

} // namespace

TEST_F(Control, TheReadOutPrintsTheCursorCellThroughACheckedFormat) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::u16string noData = cindral::UiTextOf(cindral::UiText::kNoData);
    ASSERT_FALSE(noData.empty());
    // The default %7.1f pads 1.0 to seven places, hence the four spaces. NaN prints as nan through
    // %f, but with a %g for the value the no-data text replaces everything from the first %g on,
    // so in x=%g t=%f z=%g the x value goes too. Other conversions and a fourth %f come out as
    // literal text.
    const ReadoutCase cases[] = {
        {"the default format", {}, nullptr, 2.5f, false, u"x=    1.0 y=    0.0 z=    2.5"},
        {"NaN through the default %f", {}, nullptr, nan, false, u"x=    1.0 y=    0.0 z=    nan"},
        {"a last %g conversion becomes the no-data text", {}, u"x=%g t=%f z=%g", nan, false, u"x=" + noData},
        {"the no-data text replaces from the first %g on",
         {},
         u"x=%.1f t=%.1f z=%5g!",
         nan,
         false,
         u"x=1.0 t=0.0 z=" + noData},
        {"a finite value keeps its %g", {}, u"x=%.1f t=%.1f z=%g", 0.25f, false, u"x=1.0 t=0.0 z=0.25"},
        {"the fourth %f prints a percent sign", {}, u"%.0f %.0f %.0f %f", 7, false, u"1 0 7 %f"},
        {"%n, %s, %d and * are printed literally", {}, u"%.1f %n %s %d %*f", 7, false, u"1.0 %n %s %d %*f"},
        {"no conversion is read past the arguments", {}, u"a %% b", 7, false, u"a % b"},
        {"a width of 1,000 is literal text", {}, u"%1000f|%.1f", 7, false, u"%1000f|1.0"},
        {"explicit X at the cursor point", {{24, Variant(int32_t(1))}}, u"%.2f", 0, false, u"4.00"},
        {"the date of the row instead of the time",
         {},
         u"x=%.1f t=%7.1f z=%.1f",
         3,
         true,
         u"x=1.0 t=03.01.2000 12:00:00    z=3.0"},
    };
    for (const ReadoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        ctl->release();
        ctl = new CCindralCtrl();
        ctl->initNew();
        put(13, Variant(int32_t(4)));
        put(25, Variant(int32_t(10)));
        for (const auto& [id, v] : c.puts)
            ASSERT_EQ(put(id, v), S_OK);
        ASSERT_TRUE(ctl->m_Model.AllocateBuffers());
        const float coords[4] = {1, 2, 4, 8};
        ctl->m_Model.AltC(coords);
        ctl->m_Model.cursor_point = 2;
        ctl->m_Model.cursor_row = 0;
        // The value fills the whole row, so the read-out finds it with the cursor at point 0 or at
        // point 2.
        const std::vector<float> row{c.cell, c.cell, c.cell, c.cell};
        ctl->m_Model.PaintNotDraw(row.data());
        if (c.dates) {
            ASSERT_EQ(ctl->m_Model.SetData(36528.5), 0); // 3 January 2000, noon
        }
        if (c.format) call(26, {Variant(std::u16string(c.format))});
        ctl->ComputeScales();
        ctl->m_Model.ordinate_dates = c.dates;
        // Cases without puts read point 0; the explicit X case keeps point 2, whose coordinate is
        // 4, and so expects 4.00.
        if (c.puts.empty()) ctl->m_Model.cursor_point = 0;
        EXPECT_EQ(varnik::os::utf16ToUtf8(ctl->ReadoutText()), varnik::os::utf16ToUtf8(c.expected));
    }
}

TEST_F(Control, FormatxyStoresWhatGetFormatXYReturns) {
    EXPECT_EQ(call(44, {}).asText(), u"x=%7.1f y=%7.1f z=%7.1f");
    // The read-out has three values to print, so the fourth %f is stored as %%f and comes out as
    // text. A format of 300 characters is cut to 199.
    call(26, {Variant(std::u16string(u"a%f b%f c%f d%f"))});
    EXPECT_EQ(call(44, {}).asText(), u"a%f b%f c%f d%%f");
    call(26, {Variant(std::u16string(300, u'q'))});
    EXPECT_EQ(call(44, {}).asText(), std::u16string(199, u'q'));
}

TEST_F(Control, MathCursorXMovesTheCursorPointInXUnits) {
    // The explicit coordinates are 1, 2, 4 and 8, and nearness goes by ratio: for 3, 4 / 3 = 1.33
    // beats 3 / 2 = 1.5, so point 2; for 2.5, 2.5 / 2 = 1.25 beats 4 / 2.5 = 1.6, so point 1.
    // Values beyond an end take the point at that end.
    const struct {
        const char* what;
        int32_t altCoords;
        double put;
        int32_t px;
        double readBack;
    } cases[] = {
        {"uniform 0..99 over 100 points", 0, 50, 50, 50},
        {"uniform: beyond Xend is the last point", 0, 500, 99, 99},
        {"explicit: 3 is nearer 4 than 2 in ratio", 1, 3, 2, 4},
        {"explicit: 2.5 is nearer 2", 1, 2.5, 1, 2},
        {"explicit: an exact coordinate", 1, 8, 3, 8},
        {"explicit: below the first", 1, -5, 0, 1},
    };
    // One control runs all the cases, so each puts the size and the coordinate mode again before
    // AllocateBuffers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(1, Variant(0.0));
        put(2, Variant(99.0));
        put(13, Variant(c.altCoords ? int32_t(4) : int32_t(100)));
        put(24, Variant(c.altCoords));
        ASSERT_TRUE(ctl->m_Model.AllocateBuffers());
        const float coords[4] = {1, 2, 4, 8};
        if (c.altCoords) ctl->m_Model.AltC(coords);
        ASSERT_EQ(put(61, Variant(c.put)), S_OK);
        EXPECT_EQ(ctl->m_Model.cursor_point, c.px);
        EXPECT_EQ(get(34).asInt(), c.px);
        EXPECT_DOUBLE_EQ(get(61).asR8(), c.readBack);
    }
    // Px out of range reads the nearer end until the next paint brings it in.
    ctl->m_Model.cursor_point = 17;
    // The last case left four explicit coordinates, so point 17 is read as point 3, whose
    // coordinate is 8.
    EXPECT_DOUBLE_EQ(get(61).asR8(), 8);
}

TEST_F(Control, DrawPictureWithoutADeviceContextOrWindowDrawsNothing) {
    // A null device context, and a control without a window to render.
    call(56, {Variant(static_cast<const void*>(nullptr)), Variant(int32_t(0)), Variant(int32_t(0)),
              Variant(int32_t(100)), Variant(int32_t(100))});
    // The helper above already expects S_OK, so a null device context is no error to the host.
    // RenderToDib reports the lack of a window by returning false and leaves the image unset.
    wxImage img;
    EXPECT_FALSE(ctl->RenderToDib(CRect(0, 0, 100, 100), img));
    EXPECT_FALSE(img.IsOk());
}
