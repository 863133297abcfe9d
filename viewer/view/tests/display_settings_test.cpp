// The display settings the view takes from a document, and the view's own
// settings block: no window needed.
#include "display_language.h"
#include "GraphDisplay.h"

#include "report/Report.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Makes a ready document of the given number of columns, three samples each, with ids 0, 1, 2 and
// so on. Names are counted by units and not by columns, so a call without units leaves both lists
// empty.
void SetNumeric(CLorvaneDocCore& doc, std::size_t columns, std::vector<std::string> units = {}) {
    display_test::UseSourceLanguage();
    DocArrayStructure& d = doc.m_data;
    d.columns.assign(columns, std::vector<double>{0, 1, 2});
    d.columnIds.clear();
    for (std::size_t j = 0; j < columns; ++j)
        d.columnIds.push_back(static_cast<int32_t>(j));
    // The count has to be read here, before the next line moves units away; the other way round
    // there would be no names.
    d.columnNames.assign(units.size(), "n");
    d.columnUnits = std::move(units);
    d.dataReady = 1;
}

TEST(DisplaySettings, CurveTablesRunThePatternAsFarAsTheCurves) {
    // The tables have at least 200 entries and grow with the columns: 3 columns give 200, 241 give
    // 241 and 400 give 400.
    for (std::size_t columns : {3u, 241u, 400u}) {
        CLorvaneDocCore doc;
        SetNumeric(doc, columns);
        ViewGraphData g;
        TakeDisplaySettings(doc, g);
        const std::size_t expected = std::max<std::size_t>(columns, 200);
        ASSERT_EQ(g.m_curveColors.size(), expected);
        ASSERT_EQ(g.m_curveWidths.size(), expected);
        for (std::size_t i = 0; i < expected; ++i) {
            // Red sits in the low byte: 0x002020A8 has 0xA8 = 168 there. The three colours repeat
            // by index, so entry 240 is the first one again (240 % 3 = 0).
            const int32_t colours[] = {0x002020A8, 0x00A82020,
                                       0x00208020}; // RGB(168,32,32), (32,32,168), (32,128,32)
            EXPECT_EQ(g.m_curveColors[i], colours[i % 3]) << i;
            EXPECT_EQ(g.m_curveWidths[i], 1) << i;
        }
    }
}

// The document holds values other than the defaults and so does the view's m_mathLY, so the test
// fails both when a setting is taken from a document not ready and when an old view value is left
// standing.
TEST(DisplaySettings, ADocumentNotReadyGetsTheDefaults) {
    CLorvaneDocCore doc;
    doc.m_data.dataReady = 0;
    doc.m_data.TypeXAxis = 1;
    doc.m_data.ClrFon = 0x123456;
    doc.m_data.MathDX = 4;
    doc.m_data.hasGraphSettings = 1;
    ViewGraphData g;
    g.m_mathLY = 7;
    TakeDisplaySettings(doc, g);
    EXPECT_EQ(g.m_typeXAxis, 0);
    EXPECT_EQ(g.m_typeYAxis, 0);
    EXPECT_EQ(g.m_typeLine, 0);
    // This default is 1, unlike the zeros around it.
    EXPECT_EQ(g.m_spectr, 1);
    EXPECT_EQ(g.m_clrFon, 0xFFFFFF);
    EXPECT_EQ(g.m_mathDX, 0);
    EXPECT_EQ(g.m_mathLY, 0);
    EXPECT_EQ(g.m_hasSettingsBlock, 0);
}

TEST(DisplaySettings, AReadyDocumentGivesItsSettingsAndItsCurvesUpToInd) {
    struct Case {
        // The last curve index to take, itself included: ind 1 takes entries 0 and 1, and -1 takes
        // none.
        int32_t ind;
        std::vector<int32_t> colours, widths;
        std::vector<int32_t> firstColours; // the table's first three after the take
        std::vector<int32_t> firstWidths;
    };
    // The pattern's own colours, expected wherever the document's list gives nothing.
    const int32_t a = 0x002020A8, b = 0x00A82020, c = 0x00208020;
    // The copy ends at ind or at the end of the list, whichever comes first, and colours and
    // widths are bounded apart. In the third case ind 2 finds one colour, so b and c stay, but all
    // three widths are taken. The huge ind of the last case must not run past three colours, and
    // its empty width list leaves the widths at 1.
    const Case cases[] = {
        {1, {10, 11, 12}, {4, 5, 6}, {10, 11, c}, {4, 5, 1}},
        {-1, {10, 11, 12}, {4, 5, 6}, {a, b, c}, {1, 1, 1}},
        {2, {10}, {4, 5, 6}, {10, b, c}, {4, 5, 6}},
        {2000000000, {10, 11, 12}, {}, {10, 11, 12}, {1, 1, 1}},
    };
    for (const Case& k : cases) {
        CLorvaneDocCore doc;
        SetNumeric(doc, 4);
        DocArrayStructure& d = doc.m_data;
        d.TypeXAxis = 1;
        d.TypeYAxis = 1;
        d.TypeLine = 3;
        d.ClrFon = -1;
        d.Spectr = 0;
        d.MathLX = 1.5f;
        d.MathDX = 2.5f;
        d.MathLY = -3;
        d.MathDY = 6;
        d.ind = k.ind;
        d.curveColors = k.colours;
        d.curveWidths = k.widths;
        ViewGraphData g;
        TakeDisplaySettings(doc, g);
        EXPECT_EQ(std::vector<int32_t>(g.m_curveColors.begin(), g.m_curveColors.begin() + 3), k.firstColours)
            << k.ind;
        EXPECT_EQ(std::vector<int32_t>(g.m_curveWidths.begin(), g.m_curveWidths.begin() + 3), k.firstWidths)
            << k.ind;
        // Four columns are below the minimum, and a huge ind does not enlarge the table either.
        EXPECT_EQ(g.m_curveColors.size(), 200u);
        EXPECT_EQ(g.m_typeXAxis, 1);
        EXPECT_EQ(g.m_typeYAxis, 1);
        EXPECT_EQ(g.m_typeLine, 3);
        EXPECT_EQ(g.m_clrFon, -1) << "kept as given; the push shows it white";
        EXPECT_EQ(g.m_spectr, 0);
        EXPECT_EQ(g.m_mathLX, 1.5f);
        EXPECT_EQ(g.m_mathDX, 2.5f);
        EXPECT_EQ(g.m_mathLY, -3.0f);
        EXPECT_EQ(g.m_mathDY, 6.0f);
    }
}

TEST(DisplaySettings, TheXKindChoosesTheCoordinateMode) {
    struct Case {
        int32_t xKind, mode, axisType;
    };
    // Kind 2 forces axis type 2 over the document's 1, while the other kinds keep the document's
    // type. A kind with no mode of its own, such as 7, is treated as kind 1.
    const Case cases[] = {{1, 0, 1}, {2, 1, 2}, {0, 2, 1}, {7, 0, 1}};
    for (const Case& c : cases) {
        CLorvaneDocCore doc;
        SetNumeric(doc, 2);
        doc.m_data.xKind = c.xKind;
        doc.m_data.TypeXAxis = 1;
        ViewGraphData g;
        // No case expects 5, so a take that left the mode unwritten would be caught.
        g.m_xCoordMode = 5;
        TakeDisplaySettings(doc, g);
        EXPECT_EQ(g.m_xCoordMode, c.mode) << c.xKind;
        EXPECT_EQ(g.m_typeXAxis, c.axisType) << c.xKind;
    }
}

TEST(DisplaySettings, TheDecibelTitleComesFromTheUnitOfColumnOne) {
    struct Case {
        std::vector<std::string> units;
        // How many column names the document has, set apart from the units: with two units but one
        // name the title's brackets stay empty.
        std::size_t names;
        const char* title;
    };
    // Column 1 is the second column, counted from 0. In the first case its unit loses its first
    // two characters, leaving "(1 мкм/с2)", and then the brackets and digits, leaving " мкм/с"
    // with its leading space, which goes between the brackets of the title.
    const Case cases[] = {
        {{"с", "дБ(1 мкм/с2)"}, 2, "дБ( мкм/с)"},
        {{"с", "дБВ"}, 2, "дБ(дБВ)"},      // three characters: kept whole
        {{"с", "(1,5.2)дБ"}, 2, "дБ(дБ)"}, // the first two go, then brackets, digits, ',' and '.'
        {{"с", "В", "дБ"}, 3, "дБ(В)"},    // found in a later unit, taken from column 1
        {{"Бар", "В"}, 2, "дБ(В)"},        // either character of "дБ" is enough
        {{"дБ"}, 1, "дБ()"},               // no column 1
        {{"с", "дБ"}, 1, "дБ()"},          // a name short
        {{"с", "В", "мкм"}, 3, ""},        // no decibel unit
    };
    for (const Case& c : cases) {
        CLorvaneDocCore doc;
        SetNumeric(doc, c.units.size(), c.units);
        doc.m_data.columnNames.resize(c.names, "n");
        ViewGraphData g;
        // The old title must go in each case, also in the last one, where no unit is in decibels
        // and the title ends up empty.
        g.m_yAxisTitle = "old";
        TakeDisplaySettings(doc, g);
        EXPECT_EQ(g.m_yAxisTitle, c.title) << c.units.back();
    }
}

// The same view goes through three takes: a block without the flag, both, and the flag without a
// block. The last one also shows that a flag set by an earlier take is cleared again.
TEST(DisplaySettings, TheDocumentsBlockIsCopiedWhenItHasOne) {
    CLorvaneDocCore doc;
    SetNumeric(doc, 2);
    doc.m_data.graphSettings = std::make_unique<Struct_belvar>();
    doc.m_data.graphSettings->number = 17;
    doc.m_data.graphSettings->x_end = 42.5;
    ViewGraphData g;
    TakeDisplaySettings(doc, g);
    EXPECT_EQ(g.m_hasSettingsBlock, 0) << "the flag is not set";

    doc.m_data.hasGraphSettings = 1;
    TakeDisplaySettings(doc, g);
    EXPECT_EQ(g.m_hasSettingsBlock, 1);
    ASSERT_NE(g.m_settingsBlock, nullptr);
    // The view has to keep a block of its own: the document's is destroyed below while the view
    // lives on. The next check compares the contents byte by byte.
    EXPECT_NE(g.m_settingsBlock.get(), doc.m_data.graphSettings.get());
    EXPECT_EQ(std::memcmp(g.m_settingsBlock.get(), doc.m_data.graphSettings.get(), sizeof(Struct_belvar)), 0);

    doc.m_data.graphSettings.reset();
    TakeDisplaySettings(doc, g);
    EXPECT_EQ(g.m_hasSettingsBlock, 0) << "a flag without a block";
}

TEST(DisplaySettings, TheViewsBlockStartsWithTheGraphsDefaults) {
    ViewGraphData g;
    ASSERT_NE(g.m_settingsBlock, nullptr);
    EXPECT_EQ(g.m_settingsBlock->sizeofgrid, kBelvarBlockSize);
    EXPECT_EQ(g.m_settingsBlock->type_struct, kBelvarTypeStruct);
    // Entries far inside the arrays are checked, so defaults written to the first elements alone
    // would not pass.
    EXPECT_EQ(g.m_settingsBlock->windows[98].FonColor, 0xD2D2D2u);
    EXPECT_EQ(g.m_settingsBlock->axis[3].Multiplicative, 1.0f);
}

TEST(DisplaySettings, ABlockThatCannotBeHadIsReportedAndTheViewGoesOnWithout) {
    std::vector<std::string> lines;
    ReportSink old = SetReportSink([&](std::string_view line) { lines.emplace_back(line); });
    // The constructor gets its block from the function passed in, and a null from it stands for a
    // block that could not be made.
    ViewGraphData g([]() -> Struct_belvar* { return nullptr; });
    // The sink above refers to the local lines, so the old one is put back before the first
    // assertion: a failed ASSERT leaves the test at once, and the sink would outlive what it
    // writes to.
    SetReportSink(std::move(old));
    EXPECT_EQ(g.m_settingsBlock, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Объект не создан. Приложение = Lorvane.exe, файл = LorvaneView, функция = "
                        "ViewGraphData::ViewGraphData. Point 4001_EXIT\n\n");

    // This document has both block and flag, but the view has nowhere to copy the block to, so its
    // own flag must stay 0 and the take must not touch the null pointer.
    CLorvaneDocCore doc;
    SetNumeric(doc, 2);
    doc.m_data.graphSettings = std::make_unique<Struct_belvar>();
    doc.m_data.hasGraphSettings = 1;
    TakeDisplaySettings(doc, g);
    EXPECT_EQ(g.m_hasSettingsBlock, 0);
}

} // namespace
