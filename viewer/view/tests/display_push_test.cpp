// The push of a document into the graph, spectrogram and XY controls,
// compared call by call with the recording controls' log.
#include "display_fixture.h"
#include "recording_host_test.h"

#include "slices/LinkedAxes.h"

#include <gtest/gtest.h>

#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace display_test;
using varnik::fakes::RecordedCall;

namespace {

// Googletest makes a new fixture object for each test, so the document and the settings start from
// their defaults every time. The host with the controls comes from the base class.
class Push : public RecordingHostTest {
protected:
    // The view's first update: the settings, then the push.
    bool Show() {
        // The settings are taken before the log is cleared, so the log holds only what the push
        // itself does.
        TakeDisplaySettings(doc, g);
        varnik::fakes::clearRecordedCalls();
        return ShowDocumentInGraph(doc, g, host->targets);
    }
    // The value of the last put of `name`.
    static varnik::com::Variant LastPut(const std::string& name) {
        // Searches from the end, because one push may write a property twice and the later value
        // is the one that counts. Reads of the same name are passed over. An empty variant means
        // the property was never written, which the title test relies on.
        const std::vector<RecordedCall> calls = Recorded("Belvar");
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->kind == varnik::fakes::CallKind::Put && it->name == name) return it->args[0];
        return {};
    }
    // Keeps reads as well as puts and calls, so a count of "Xend" includes the times it was read
    // back.
    static std::vector<RecordedCall> CallsNamed(const std::string& name) {
        std::vector<RecordedCall> out;
        for (RecordedCall& c : Recorded("Belvar"))
            if (c.name == name) out.push_back(std::move(c));
        return out;
    }

    CLorvaneDocCore doc;
    ViewGraphData g;
};

// Pins the whole sequence for evenly spaced X. AltCoords is written twice, once with the settings
// and once when the X values are found uniform. Xend lies one mean step beyond the last value: 3 +
// (3 - 0) / 4 = 3.75. Mathdx is then the width read back, 3.75 - 0. The colours are the default
// pattern in decimal: 0x002020A8 is 2105512 and 0x00A82020 is 11018272.
TEST_F(Push, UniformXGoesInTheOrderOfThePush) {
    SetNumeric(doc, {{0, 1, 2, 3}, {5, 6, 7, 8}, {-1, -2, -3, -4}}, {"t", "a", "b"}, {"s", "V", "V"});
    ASSERT_TRUE(Show());
    const std::vector<std::string> expected{
        "AltCoords=0", "Spectr=0", "TypeXAxis=0", "TypeYAxis=0", "TypeLine=0", "ClrFon=16777215", "Size=4",
        "TextXAxis=\"t,  s\"", "TextYAxis=\"a,  V\"", "AltC(float[4])", "TypeAbs=2", "AltCoords=0",
        "Xfirst=0", "Xend=3.75", "Number=2",
        // curve 0
        "Ind=0", "ClrGrf=2105512", "LineWidth=1", "FormatY(\"a = %8.9g V\")", "PutChnText(\"a\",0)",
        "FormatX(\"t = %8.9g s\")", "Ind=0", "Paint(float[4])",
        // curve 1
        "Ind=1", "ClrGrf=11018272", "LineWidth=1", "FormatY(\"b = %8.9g V\")", "PutChnText(\"b\",1)",
        "Valid=1", "Ind=1", "Paint(float[4])",
        // scales, then the key read back
        "Xfirst?", "Xend?", "Mathlx=0", "Mathdx=3.75", "AutoScaleY()", "Size?", "Xend?", "Xfirst?"};
    EXPECT_EQ(Calls("Belvar"), expected);
    EXPECT_EQ(host->scrollBarUpdates, 1);
    EXPECT_EQ(g.m_xCoordMode, 0);
    const std::vector<RecordedCall> paints = CallsNamed("Paint");
    ASSERT_EQ(paints.size(), 2u);
    // Column 0 is X, so curve 1 carries column 2.
    EXPECT_EQ(paints[1].arrays[0], (std::vector<double>{-1, -2, -3, -4}));
}

// The last 100000 rows must not reach the control or influence the extent.
TEST_F(Push, SixHundredThousandRowsAreCutToTheGraphsLimit) {
    const std::size_t rows = 600000;
    std::vector<double> x = Ramp(rows, 2.0, 0.25), y = Ramp(rows, 0, 1);
    SetNumeric(doc, {x, y}, {"t", "y"}, {"s", "V"});
    ASSERT_TRUE(Show());
    // The maximum comes from the last row sent, not the last row held: 2 + 499999 * 0.25 =
    // 125001.75. Xend adds 124999.75 / 500000, just under one step, and gives about 125002.
    const double max = x[499999], min = x[0];
    EXPECT_EQ(LastPut("Size").asInt(), 500000);
    EXPECT_DOUBLE_EQ(LastPut("Xfirst").asR8(), min);
    EXPECT_DOUBLE_EQ(LastPut("Xend").asR8(), max + (max - min) / 500000);
    EXPECT_DOUBLE_EQ(host->range.m_xFirst, min);
    EXPECT_DOUBLE_EQ(host->range.m_xEnd, max + (max - min) / 500000);
    EXPECT_EQ(host->range.m_pointCount, 500000);
    EXPECT_DOUBLE_EQ(host->range.m_xStep, 0.25);
    const std::vector<RecordedCall> sent = CallsNamed("AltC");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].arrays[0].size(), 500000u);
    // AltC takes floats, so the expected double is narrowed in the same way before the comparison.
    EXPECT_EQ(sent[0].arrays[0].back(), static_cast<float>(max));
    const std::vector<RecordedCall> paints = CallsNamed("Paint");
    ASSERT_EQ(paints.size(), 1u);
    // Whole numbers below 2^24 survive the conversion to float, so 499999 can be compared exactly.
    EXPECT_EQ(paints[0].arrays[0].back(), 499999.0);
}

// The steps are 1, 1 and 8, so one start and one end cannot describe the axis. The coordinates are
// sent as they are, the mode becomes 1, and neither Xend nor the page range is written.
TEST_F(Push, UnevenXIsSentAsExplicitCoordinates) {
    SetNumeric(doc, {{0, 1, 2, 10}, {1, 2, 3, 4}}, {"t", "a"}, {"s", "V"});
    ASSERT_TRUE(Show());
    const std::vector<std::string> calls = Calls("Belvar");
    const auto altc = std::find(calls.begin(), calls.end(), "AltC(float[4])");
    ASSERT_NE(altc, calls.end());
    // The three calls have to be adjacent: the mode switches to 1 only after the coordinates have
    // been handed over.
    EXPECT_EQ(std::vector<std::string>(altc, altc + 3),
              (std::vector<std::string>{"AltC(float[4])", "TypeAbs=2", "AltCoords=1"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "AltCoords=0"), 1) << "only the settings' own";
    EXPECT_TRUE(CallsNamed("Xend").size() == 2u) << "no Xend written: the two reads only";
    EXPECT_EQ(g.m_xCoordMode, 1);
    EXPECT_EQ(host->range.m_xEnd, -1.0) << "the page's range is left as it was";
    EXPECT_EQ(host->range.m_pointCount, 0);
}

// Wall-clock OLE dates: day 45413 is 2024-05-01.
double Date(double seconds) {
    // The whole part counts days and the fraction is the time of day, so Date(43200) is 45413.5,
    // noon.
    return 45413.0 + seconds / 86400.0;
}

// Checks the date branch from the first call to the last. The titles are written twice: first the
// general ones, which treat column 0 as X, then the time title for X and the first curve's title
// for Y, which replace them. Unlike the uniform case, Xend is the last date itself with no step
// added.
TEST_F(Push, DatesGoWithTheirTimeTitlesAndFormat) {
    // Three rows a second: the step is the first mean step that is not 0.
    std::vector<double> dates;
    // Integer division gives rows 0 to 2 second 0, rows 3 to 5 second 1 and rows 6 to 8 second 2.
    for (int i = 0; i < 9; ++i)
        dates.push_back(Date(i / 3));
    SetDates(doc, dates, {Ramp(9), Ramp(9, 1)}, {"T", "P"}, {"°C", "°C"});
    ASSERT_TRUE(Show());
    const std::vector<std::string> expected{"AltCoords=2",
                                            "Spectr=0",
                                            "TypeXAxis=0",
                                            "TypeYAxis=0",
                                            "TypeLine=0",
                                            "ClrFon=16777215",
                                            "Size=9",
                                            "TextXAxis=\"T,  °C\"",
                                            "TextYAxis=\"P,  °C\"",
                                            "TextXAxis=\"Время\"",
                                            "TextYAxis=\"T,  °C\"",
                                            "AltCoords=2",
                                            "AltDate(double[9])",
                                            "Number=2",
                                            "Ind=0",
                                            "ClrGrf=2105512",
                                            "LineWidth=1",
                                            "FormatY(\"T %8.9g °C\")",
                                            "PutChnText(\"T\",0)",
                                            "FormatX(\"%2d:%02d:%02d %02d.%02d.%04d\")",
                                            "Paint(float[9])",
                                            "Ind=1",
                                            "ClrGrf=11018272",
                                            "LineWidth=1",
                                            "FormatY(\"P %8.9g °C\")",
                                            "PutChnText(\"P\",1)",
                                            "Valid=1",
                                            "Paint(float[9])",
                                            "Xfirst=" + varnik::com::Variant(dates[0]).toDisplay(),
                                            "Xend=" + varnik::com::Variant(dates[8]).toDisplay(),
                                            "Xfirst?",
                                            "Xend?",
                                            "Mathlx=" + varnik::com::Variant(dates[0]).toDisplay(),
                                            "Mathdx=" + varnik::com::Variant(dates[8] - dates[0]).toDisplay(),
                                            "AutoScaleY()",
                                            "Size?",
                                            "Xend?",
                                            "Xfirst?"};
    EXPECT_EQ(Calls("Belvar"), expected);
    EXPECT_EQ(g.m_xCoordMode, 2);
    // The mean step from row 0 is 0 at rows 1 and 2; at row 3 it is one second over three rows, a
    // third of a second.
    EXPECT_DOUBLE_EQ(host->range.m_xStep, (dates[3] - dates[0]) / 3);
    EXPECT_EQ(host->range.m_xFirst, dates[0]);
    EXPECT_EQ(host->range.m_xEnd, dates[8]);
    EXPECT_EQ(host->range.m_pointCount, 9);
}

// With three dates over the limit the two ends differ: the control's Xend is row 499999, the last
// one sent, while the page range runs on to row 500002. The range's point count is still the
// number sent.
TEST_F(Push, MoreThanHalfAMillionDatesEndAtTheLastOneShown) {
    const std::size_t rows = 500003;
    std::vector<double> dates(rows);
    for (std::size_t i = 0; i < rows; ++i)
        dates[i] = Date(static_cast<double>(i));
    SetDates(doc, dates, {Ramp(rows)}, {"T"}, {"°C"});
    ASSERT_TRUE(Show());
    EXPECT_EQ(LastPut("Size").asInt(), 500000);
    EXPECT_EQ(LastPut("Xend").asR8(), dates[499999]);
    EXPECT_EQ(host->range.m_xEnd, dates.back()) << "the page scrolls over every date";
    EXPECT_EQ(host->range.m_pointCount, 500000);
    const std::vector<RecordedCall> sent = CallsNamed("AltDate");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].arrays[0].size(), 500000u);
    EXPECT_EQ(sent[0].arrays[0].back(), dates[499999]);
}

// The dates must decide the axis even when the X kind says numeric. If column 0 were taken for X
// here, no curve would be left to paint.
TEST_F(Push, ASignalOnADateAxisIsDrawnAgainstItsDates) {
    // A long signal file or an import: X kind 1, the dates and one curve,
    // no X column.
    std::vector<double> dates(6);
    for (std::size_t i = 0; i < dates.size(); ++i)
        dates[i] = Date(static_cast<double>(i));
    SetDates(doc, dates, {Ramp(6)}, {"noise"}, {"V"});
    // Has to follow SetDates, which sets the kind to 0.
    doc.m_data.xKind = 1;
    ASSERT_TRUE(Show());
    EXPECT_EQ(LastPut("Size").asInt(), 6);
    EXPECT_EQ(CallsNamed("AltDate").size(), 1u);
    const std::vector<RecordedCall> painted = CallsNamed("Paint");
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].arrays[0].back(), 5.0);
    EXPECT_EQ(host->range.m_xEnd, dates.back());
}

// The block describes four curves and the document has six, so the test covers both sides of that
// border. The block goes out first, and the axis and title settings that would override it are not
// written.
TEST_F(Push, ASettingsBlockKeepsTheStylesOfTheCurvesItDescribes) {
    auto block = std::make_unique<Struct_belvar>();
    block->number = 4;
    // Above the graph's limit on purpose: the copy handed to the control must hold 500000. The
    // grid size of 0 must likewise be filled in before the block is sent.
    block->size = 600000;
    block->sizeofgrid = 0;
    doc.m_data.graphSettings = std::move(block);
    doc.m_data.hasGraphSettings = 1;
    // One X column and six curves.
    std::vector<std::vector<double>> columns(7, Ramp(5));
    SetNumeric(doc, columns, {"t", "a", "b", "c", "d", "e", "f"}, {"s", "V", "V", "V", "V", "V", "V"});
    ASSERT_TRUE(Show());
    const std::vector<std::string> calls = Calls("Belvar");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "OutWindPtr(block)");
    EXPECT_EQ(calls[1], "ClrFon=16777215");
    EXPECT_EQ(calls[2], "Size=5");
    const std::vector<RecordedCall> out = CallsNamed("OutWindPtr");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].argTexts[0], "block:sizeofgrid=294816,size=500000,number=4");
    EXPECT_EQ(g.m_settingsBlock->size, 500000);
    EXPECT_EQ(out[0].args[0].asPtr(), g.m_settingsBlock.get()) << "the view's own copy, by address";
    // Only puts fail the check; reading one of these properties back is allowed.
    for (const char* absent : {"AltCoords", "Spectr", "TypeXAxis", "TextXAxis", "TextYAxis", "TypeAbs",
                               "Xfirst", "Xend", "Mathlx", "AutoScaleY"})
        for (const RecordedCall& c : CallsNamed(absent))
            EXPECT_NE(c.kind, varnik::fakes::CallKind::Put) << absent << " is the block's";
    // Columns 1..4 keep the block's styles; curves 4 and 5 (columns 5, 6) get the view's.
    std::vector<std::string> styled;
    // Style calls carry no curve number, so each is tied to the latest Ind written before it. The
    // starting -1 would show up as "ClrGrf-1" if a style came before any Ind.
    int32_t ind = -1;
    for (const RecordedCall& c : Recorded("Belvar")) {
        if (c.name == "Ind") ind = static_cast<int32_t>(c.args[0].asInt());
        if (c.name == "ClrGrf" || c.name == "FormatY" || c.name == "LineWidth")
            styled.push_back(c.name + std::to_string(ind));
    }
    EXPECT_EQ(styled, (std::vector<std::string>{"ClrGrf4", "LineWidth4", "FormatY4", "ClrGrf5", "LineWidth5",
                                                "FormatY5"}));
    EXPECT_EQ(CallsNamed("Paint").size(), 6u);
}

struct TitleCase {
    std::vector<std::string> units;
    const char* yTitle; // nullptr: no Y title written
};

// The Y title depends on the units of the curves. A decibel unit on the first curve gives the
// decibel title, with the digits of "1 мкм/с2" dropped. Equal plain units give the first curve's
// name and unit. Different plain units, as with В and А, give no title, since one could not be
// true of both curves.
TEST_F(Push, AxisTitlesJoinNameAndUnitWithACommaAndTwoBlanks) {
    const TitleCase cases[] = {
        {{"с", "дБ(1 мкм/с2)", "дБ(1 мкм/с2)"}, "дБ( мкм/с)"},
        {{"с", "дБВ", "В"}, "дБ(дБВ)"},
        {{"с", "В", "В"}, "a,  В"},
        {{"с", "В", "А"}, nullptr},
    };
    for (const TitleCase& c : cases) {
        // A fresh document and fresh settings for each case keep one case's title out of the next.
        CLorvaneDocCore d;
        SetNumeric(d, {Ramp(4), Ramp(4), Ramp(4)}, {"t", "a", "b"}, c.units);
        ViewGraphData v;
        TakeDisplaySettings(d, v);
        varnik::fakes::clearRecordedCalls();
        ASSERT_TRUE(ShowDocumentInGraph(d, v, host->targets));
        EXPECT_EQ(LastPut("TextXAxis").asUtf8(), "t,  с") << c.units[1];
        const varnik::com::Variant y = LastPut("TextYAxis");
        if (c.yTitle)
            EXPECT_EQ(y.asUtf8(), c.yTitle) << c.units[1];
        else
            EXPECT_TRUE(y.isEmpty()) << c.units[1];
    }
}

// The second plotted column has only four rows, so the shorter length sets the point count and
// both arrays are cut to four. Column 0 is not plotted.
TEST_F(Push, ThePlotterGetsColumnsOneAndTwoWhenThereAreThree) {
    doc.m_data.plotter = 1;
    SetNumeric(doc, {Ramp(5), Ramp(5, 1), Ramp(4, 2)}, {"t", "X", "Y"}, {"s", "м", "Н"});
    ASSERT_TRUE(Show());
    std::vector<int> members;
    for (const RecordedCall& c : Recorded("VarnikXYPlotter"))
        if (c.kind != varnik::fakes::CallKind::Get) members.push_back(c.id);
    // The member ids of the puts and calls in order, with the read of PointCount left out.
    EXPECT_EQ(members, (std::vector<int>{64, 65, 1, 2, 19, 43, 55}));
    EXPECT_EQ(Calls("VarnikXYPlotter"),
              (std::vector<std::string>{"TitleX=\"X, м\"", "TitleY=\"Y, Н\"", "FormatX(\"X = %.3f м\")",
                                        "FormatY(\"Y = %.3f Н\")", "PointCount=4", "PointCount?",
                                        "SetPoints(float[4],float[4])", "DrawPoints()"}));
    const std::vector<RecordedCall> points = Recorded("VarnikXYPlotter");
    // Entry 6 of the full log is SetPoints, because the read of PointCount is counted here.
    EXPECT_EQ(points[6].arrays[0], (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(points[6].arrays[1], (std::vector<double>{2, 3, 4, 5}));
    EXPECT_FALSE(Calls("Belvar").empty()) << "the graph is pushed after the plot";

    // Two columns: the plot is left as it was.
    CLorvaneDocCore two;
    // With two columns there is no column 2 to serve as Y, so not even a title may be written.
    two.m_data.plotter = 1;
    SetNumeric(two, {Ramp(5), Ramp(5)}, {"t", "X"}, {"s", "м"});
    varnik::fakes::clearRecordedCalls();
    ShowDocumentInXYPlot(two, host->targets);
    EXPECT_TRUE(Calls("VarnikXYPlotter").empty());
}

// 241 columns are X and exactly 240 curves; 300 columns leave 299 curves, of which 59 are dropped.
// Both lie past the 200 entries the tables start with, so the colours of the later curves exist
// only if the tables have grown.
TEST_F(Push, EveryCurveUpToTheGraphsLimitGetsAColour) {
    for (std::size_t columns : {241u, 300u}) {
        CLorvaneDocCore d;
        SetNumeric(d, std::vector<std::vector<double>>(columns, Ramp(3)));
        ViewGraphData v;
        TakeDisplaySettings(d, v);
        varnik::fakes::clearRecordedCalls();
        ASSERT_TRUE(ShowDocumentInGraph(d, v, host->targets));
        EXPECT_EQ(LastPut("Number").asInt(), 240) << columns;
        EXPECT_EQ(CallsNamed("Paint").size(), 240u) << columns;
        const std::vector<RecordedCall> colours = CallsNamed("ClrGrf");
        ASSERT_EQ(colours.size(), 240u) << columns;
        for (std::size_t i = 0; i < colours.size(); ++i)
            EXPECT_EQ(colours[i].args[0].asUInt(), static_cast<uint32_t>(DefaultCurveColor(i))) << i;
    }
}

// With no data ready nothing can be drawn and the push returns false, yet the spectrogram still
// has to be found by its linked neighbours. Size, Xfirst and Xend are read from the control and
// together make the key.
TEST_F(Push, ASpectrogramOnlyRegistersItsWindowForLinkedAxes) {
    // Set before the log is cleared, so that only the three reads remain in it.
    host->spectrogram.SetSize(64);
    host->spectrogram.SetXfirst(10.0);
    host->spectrogram.SetXend(500.0);
    doc.m_data.spectrogram = 1;
    doc.m_data.dataReady = 0;
    TakeDisplaySettings(doc, g);
    varnik::fakes::clearRecordedCalls();
    EXPECT_FALSE(ShowDocumentInGraph(doc, g, host->targets));
    EXPECT_TRUE(Calls("Belvar").empty());
    EXPECT_EQ(Calls("Cindral"), (std::vector<std::string>{"Size?", "Xend?", "Xfirst?"}));
    const auto& groups = GetLinkedAxesRegistry().groups();
    const auto it = groups.find(LinkedKey{64, 10.0, 500.0});
    ASSERT_NE(it, groups.end());
    EXPECT_NE(std::find(it->second.begin(), it->second.end(), host->spectrogram.GetSafeHwnd()),
              it->second.end());
    // The registry is reached globally and not owned by the test, so the window is taken out by
    // hand before it goes away with the host.
    GetLinkedAxesRegistry().Unregister(host->spectrogram.GetSafeHwnd());
}

// The key uses the extent as the control returns it, so its end is the extended 3.75 and not the
// last X value 3.
TEST_F(Push, TheGraphIsRegisteredUnderTheExtentItReportsBack) {
    SetNumeric(doc, {{0, 1, 2, 3}, {1, 1, 1, 1}});
    ASSERT_TRUE(Show());
    const auto& groups = GetLinkedAxesRegistry().groups();
    const auto it = groups.find(LinkedKey{4, 0.0, 3.75});
    ASSERT_NE(it, groups.end());
    EXPECT_NE(std::find(it->second.begin(), it->second.end(), host->graph.GetSafeHwnd()), it->second.end());
    GetLinkedAxesRegistry().Unregister(host->graph.GetSafeHwnd());
}

// Covers both ways of having no graph: a wrapper whose control was never created and a null
// pointer. The push returns false and the resend returns 0.
TEST_F(Push, AGraphNeverCreatedGetsNothingAndTheDocumentIsNotShown) {
    CBelvarctrl1 absent;
    GraphDisplayTargets t;
    t.graph = &absent;
    SetNumeric(doc, {Ramp(4), Ramp(4)});
    TakeDisplaySettings(doc, g);
    varnik::fakes::clearRecordedCalls();
    EXPECT_FALSE(ShowDocumentInGraph(doc, g, t));
    t.graph = nullptr;
    EXPECT_FALSE(ShowDocumentInGraph(doc, g, t));
    EXPECT_EQ(ResendFromFraction(doc, 500000, t), 0);
    // Looks at the log of all controls, not just the graph's.
    EXPECT_TRUE(varnik::fakes::recordedCalls().empty());
}

struct OffsetCase {
    double frequency;
    double offset;
    const char* px; // nullptr: no cursor written
};

// The cursor row is offset times frequency: 5 * 10 = 50, which is the row where X is 5.0 at a step
// of 0.1. A negative product, from either factor, lies before row 0, and NaN gives no row at all;
// in these cases Px must not be written.
TEST_F(Push, TheStepOffsetPutsTheCursorOnItsRow) {
    const OffsetCase cases[] = {
        {10.0, 5.0, "Px=50"},
        {10.0, -5.0, nullptr},        // before the data
        {std::nan(""), 5.0, nullptr}, // a step that is no number
        {-10.0, 5.0, nullptr},
    };
    for (const OffsetCase& c : cases) {
        CLorvaneDocCore d;
        SetNumeric(d, {Ramp(100, 0, 0.1), Ramp(100)});
        d.m_data.stepOffset = c.offset;
        d.m_data.currentRequest.frequency = c.frequency;
        ViewGraphData v;
        TakeDisplaySettings(d, v);
        varnik::fakes::clearRecordedCalls();
        ASSERT_TRUE(ShowDocumentInGraph(d, v, host->targets));
        const std::vector<std::string> calls = Calls("Belvar");
        // Finding the text at position 0 means the call starts with "Px=", whatever row follows.
        const auto px = std::find_if(calls.begin(), calls.end(),
                                     [](const std::string& s) { return s.rfind("Px=", 0) == 0; });
        if (c.px) {
            ASSERT_NE(px, calls.end()) << c.frequency;
            EXPECT_EQ(*px, c.px);
        } else {
            EXPECT_EQ(px, calls.end()) << c.frequency << " " << c.offset;
        }
    }
}

struct ResendCase {
    // In millionths of the curve's own length, so 500000 is the middle.
    LPARAM fraction;
    int32_t size;       // Size written for curve 0
    std::size_t start1; // first row sent of each curve
    std::size_t start2;
};

// The fraction applies to each curve's own rows: half of 1000000 is row 500000, and half of 600000
// is row 300000. The return value is the start row of the last curve. Size follows curve 0: the
// rows left after its start, capped at 500000.
TEST_F(Push, ResendingStartsEachCurveAtItsFraction) {
    const std::size_t n1 = 1000000, n2 = 600000;
    SetNumeric(doc, {Ramp(n1), Ramp(n1, 0, 2), Ramp(n2, 0, 3)});
    const ResendCase cases[] = {
        {500000, 500000, 500000, 300000},
        {0, 500000, 0, 0},    // at most what the graph is given at once
        {-20, 500000, 0, 0},  // before the start
        {1000000, 0, n1, n2}, // past the end: nothing left to send
    };
    for (const ResendCase& c : cases) {
        varnik::fakes::clearRecordedCalls();
        EXPECT_EQ(ResendFromFraction(doc, c.fraction, host->targets), static_cast<int>(c.start2))
            << c.fraction;
        const std::vector<std::string> calls = Calls("Belvar");
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[0], "Number=2");
        EXPECT_EQ(calls[1], "Ind=0");
        EXPECT_EQ(calls[2], "Size=" + std::to_string(c.size));
        const std::vector<RecordedCall> paints = CallsNamed("Paint");
        ASSERT_EQ(paints.size(), 2u);
        // Each array holds what the control copies: its point count.
        const std::size_t held = static_cast<std::size_t>(host->graph.GetSize());
        for (const RecordedCall& p : paints)
            EXPECT_EQ(p.arrays[0].size(), held);
        if (c.start1 < n1) {
            // Curve 0 is column 1, which rises by 2 a row, so the first value reveals the start
            // row: 1000000 means row 500000. Curve 1 rises by 3, so row 300000 gives 900000.
            EXPECT_EQ(paints[0].arrays[0][0], 2.0 * static_cast<double>(c.start1));
        }
        if (c.start2 < n2) {
            EXPECT_EQ(paints[1].arrays[0][0], 3.0 * static_cast<double>(c.start2));
        }
        // From row 300000 the second column has 300000 values left, while the control takes
        // 500000. Indexes 0 to 299999 hold data, ending at 3 * 599999 = 1799997, and the rest is
        // padding.
        if (c.fraction == 500000) {
            EXPECT_EQ(paints[1].arrays[0][299999], 3.0 * (n2 - 1)) << "the column's end";
            EXPECT_EQ(paints[1].arrays[0][300000], 0.0) << "then zeros";
        }
        EXPECT_TRUE(CallsNamed("AltDate").empty());
        // A size below 2 does not change the control's count.
        EXPECT_EQ(host->graph.GetSize(), c.size < 2 ? 500000 : c.size);
    }
}

// A quarter of 800000 rows is row 200000. The 600000 rows left are capped at 500000, so the last
// one sent is row 699999. Dates and curve must start at the same row, or the values would be drawn
// against the wrong times.
TEST_F(Push, ResendingADateDocumentSendsTheDatesFromTheStart) {
    const std::size_t rows = 800000;
    std::vector<double> dates(rows);
    for (std::size_t i = 0; i < rows; ++i)
        dates[i] = Date(static_cast<double>(i));
    SetDates(doc, dates, {Ramp(rows)});
    EXPECT_EQ(ResendFromFraction(doc, 250000, host->targets), 200000);
    const std::vector<std::string> calls = Calls("Belvar");
    // Size is read back before the arrays go out, since that count sets their length, and the
    // dates precede the curve.
    EXPECT_EQ(calls, (std::vector<std::string>{"Number=1", "Ind=0", "Size=500000", "Size?",
                                               "AltDate(double[500000])", "Paint(float[500000])"}));
    const std::vector<RecordedCall> sent = CallsNamed("AltDate");
    EXPECT_EQ(sent[0].arrays[0][0], dates[200000]);
    EXPECT_EQ(sent[0].arrays[0].back(), dates[699999]);
}

} // namespace
