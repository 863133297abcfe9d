/*
 * Checks the screen's state without any window: a test writes a public field of ScreenModel, calls
 * the matching change handler, and looks at what the handler left in the field, the channels, the
 * text fields and the traces. The order matters, because the field holds the raw value until its
 * handler has clamped or refused it. Stored state takes another path: DoPropExchange fills the
 * fields from a PropertyBag, and once OnWindowCreated has run they are within bounds and the trace
 * has its size. Two parameter tables cover clamping and refusal, and the closing test works on a
 * ChannelTrace alone.
 */
#include "screen_model.h"

#include <gtest/gtest.h>

using namespace orvenna;
using varnik::com::CPropExchange;
using varnik::com::PropertyBag;

namespace {

struct ClampCase {
    const char* label;
    std::function<void(ScreenModel&)> run;
};

class Clamps : public ::testing::TestWithParam<ClampCase> {};

TEST_P(Clamps, FollowTheHandlers) {
    ScreenModel m;
    GetParam().run(m);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Clamps,
    ::testing::Values(ClampCase{"NumFields -5 leaves none",
                                [](ScreenModel& m) {
                                    m.m_NumFields = -5;
                                    m.OnNumFieldsChanged();
                                    EXPECT_EQ(m.m_NumFields, 0);
                                    EXPECT_TRUE(m.m_TextFields.empty());
                                    // Six fixed records and one for the single channel stay when
                                    // no text field is left.
                                    EXPECT_EQ(m.m_Table.records.size(), 7u);
                                }},
                      ClampCase{"NumFields 21 after 30 drops the last nine",
                                [](ScreenModel& m) {
                                    m.m_NumFields = 30;
                                    m.OnNumFieldsChanged();
                                    m.SetTextFieldText(20, u"twenty");
                                    m.SetTextFieldText(29, u"last");
                                    // Shrinking cuts from the end: indexes 21 to 29 go, and 20
                                    // keeps its text. Reading a dropped index gives empty text
                                    // instead of failing.
                                    m.m_NumFields = 21;
                                    m.OnNumFieldsChanged();
                                    EXPECT_EQ(m.m_TextFields.size(), 21u);
                                    EXPECT_EQ(m.GetTextFieldText(20), u"twenty");
                                    EXPECT_EQ(m.GetTextFieldText(29), u"");
                                }},
                      ClampCase{"NumPoints 1 and 200000",
                                [](ScreenModel& m) {
                                    // A trace has at least 2 and at most 100000 points, and the
                                    // handler resizes the traces to the clamped number.
                                    m.m_NumPoints = 1;
                                    m.OnNumPointsChanged();
                                    EXPECT_EQ(m.m_NumPoints, 2);
                                    m.m_NumPoints = 200000;
                                    m.OnNumPointsChanged();
                                    EXPECT_EQ(m.m_NumPoints, 100000);
                                    EXPECT_EQ(m.m_Channels[0].m_Trace.pointCount(), 100000);
                                }},
                      ClampCase{"IndFirstVisible at NumPoints",
                                [](ScreenModel& m) {
                                    m.m_IndFirstVisible = m.m_NumPoints;
                                    m.OnIndFirstVisibleChanged();
                                    EXPECT_EQ(m.m_IndFirstVisible, m.m_NumPoints - 1);
                                    m.m_NumPointsVisible = -1;
                                    m.OnNumPointsVisibleChanged();
                                    EXPECT_EQ(m.m_NumPointsVisible, 0);
                                }},
                      ClampCase{"VisibleDelay -1 hides, 5 shows",
                                [](ScreenModel& m) {
                                    // One handler serves these flags and leaves 0 or 1 in the
                                    // markers: a negative value hides, a positive one shows.
                                    // m_VisibleMarkerX rules both X markers.
                                    m.m_VisibleDelay = -1;
                                    m.m_VisibleMarkerX = -1;
                                    m.OnVisibilityChanged();
                                    EXPECT_EQ(m.m_DelayMarker.m_Visible, 0);
                                    EXPECT_EQ(m.m_MarkerX1.m_Visible, 0) << "the automation true hides";
                                    m.m_VisibleDelay = 5;
                                    m.m_VisibleMarkerX = 1;
                                    m.OnVisibilityChanged();
                                    EXPECT_EQ(m.m_DelayMarker.m_Visible, 1);
                                    EXPECT_EQ(m.m_MarkerX2.m_Visible, 1);
                                }},
                      ClampCase{"ChannelCount 0 gives one, 3 adds hidden channels",
                                [](ScreenModel& m) {
                                    m.m_ChannelCount = 0;
                                    m.OnChannelCountChanged();
                                    EXPECT_EQ(m.m_Channels.size(), 1u);
                                    m.m_ChannelCount = 3;
                                    m.OnChannelCountChanged();
                                    ASSERT_EQ(m.m_Channels.size(), 3u);
                                    // Two separate flags: GetChannelVisible answers from the
                                    // channel's record, while m_Visible belongs to the marker on
                                    // the screen, and a channel added by the handler starts with
                                    // them different.
                                    EXPECT_EQ(m.GetChannelVisible(2), 1) << "the record says visible";
                                    EXPECT_EQ(m.m_Channels[2].m_Visible, 0) << "the marker stays hidden";
                                    EXPECT_EQ(m.m_Channels[2].m_Trace.pointCount(), m.m_NumPoints);
                                    m.m_ChannelCount = 2;
                                    m.OnChannelCountChanged();
                                    EXPECT_EQ(m.m_Table.channelOrder.size(), 2u);
                                }},
                      ClampCase{"AfterGlowStyle and Graphs",
                                [](ScreenModel& m) {
                                    m.m_AfterGlowStyle = 7;
                                    m.OnAfterGlowStyleChanged();
                                    EXPECT_EQ(m.m_AfterGlowStyle, 2);
                                    m.m_AfterGlowGraphs = -3;
                                    m.OnAfterGlowGraphsChanged();
                                    EXPECT_EQ(m.m_AfterGlowGraphs, 1);
                                    m.m_LeftBorder = -0.5;
                                    m.OnBorderChanged();
                                    EXPECT_EQ(m.m_Left, 0.0);
                                }}),
    [](const auto& info) {
        // gtest takes only letters, digits and underscores in a parameter's name, so other
        // characters become underscores: "NumFields -5 leaves none" turns into
        // NumFields__5_leaves_none. Labels must still differ after that.
        std::string n;
        for (const char* p = info.param.label; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST(ScreenModel, ConstructionStateHoldsUntilTheHostResizes) {
    ScreenModel m;
    EXPECT_EQ(m.m_Channels.size(), 1u);
    EXPECT_EQ(m.m_TextFields.size(), 20u);
    EXPECT_EQ(m.m_Table.records.size(), 6u + 1u + 20u);
    PropertyBag bag;
    bag.setVersion(varnik::com::makeVersion(1, 0));
    bag.set("ChannelCount", "3");
    bag.set("NumPoints", "500");
    CPropExchange load(bag, true);
    m.DoPropExchange(&load);
    // Creation follows the load, so the trace is sized by the stored 500 points and not by the
    // constructor's number.
    m.OnWindowCreated();
    EXPECT_EQ(m.m_Channels.size(), 1u) << "a stored count of 3 still has one channel";
    EXPECT_EQ(m.m_NumPointsVisible, 500) << "missing from the stream: the loaded NumPoints";
    EXPECT_EQ(m.m_IndFirstVisible, 1);
    EXPECT_EQ(m.m_Channels[0].m_Trace.pointCount(), 500);
    EXPECT_EQ(m.m_DelayMarker.m_Label, u"T");
    EXPECT_EQ(m.m_MarkerX2.pos(), 0.75);
}

TEST(ScreenModel, CreationClampsWhatAStreamAsksFor) {
    ScreenModel m;
    PropertyBag bag;
    bag.set("NumPoints", "2147483647");
    bag.set("AfterGlowCount", "0");
    bag.set("NumFields", "-9");
    CPropExchange load(bag, true);
    m.DoPropExchange(&load);
    m.OnWindowCreated();
    EXPECT_EQ(m.m_NumPoints, 100000);
    EXPECT_EQ(m.m_AfterGlowGraphs, 1);
    EXPECT_EQ(m.m_Channels[0].m_Trace.traceCount(), 1);
    EXPECT_EQ(m.m_NumFields, 0);
}

TEST(ScreenModel, PropertiesRoundTripUnderTheirPersistedNames) {
    ScreenModel a;
    a.m_AfterGlowGraphs = 7;
    a.m_ClrGrid = 0x123456;
    a.m_FontName = u"DejaVu Sans";
    PropertyBag bag;
    // One DoPropExchange serves both ways: false makes the exchange write to the bag, true makes
    // it read.
    CPropExchange save(bag, false);
    a.DoPropExchange(&save);
    // The stored name differs from the field's: m_AfterGlowGraphs lives in the stream as
    // AfterGlowCount, and a renamed key would no longer find the value in streams already saved.
    EXPECT_EQ(bag.get("AfterGlowCount"), "7");
    EXPECT_EQ(bag.names().size(), 31u);
    ScreenModel b;
    CPropExchange load(bag, true);
    b.DoPropExchange(&load);
    EXPECT_EQ(b.m_AfterGlowGraphs, 7);
    EXPECT_EQ(b.m_ClrGrid, 0x123456u);
    EXPECT_EQ(b.m_FontName, u"DejaVu Sans");
}

// Setters answer 1 for a valid index and 0 otherwise; getters fall back to 0 for an index out of
// range. Three channels and 21 fields make 2 and 20 the last valid ones.
TEST(ScreenModel, MethodsAnswerByIndexValidity) {
    ScreenModel m;
    m.m_ChannelCount = 3;
    m.OnChannelCountChanged();
    m.m_NumFields = 21;
    m.OnNumFieldsChanged();
    EXPECT_EQ(m.SetChannelColor(3, 0xFF), 0);
    EXPECT_EQ(m.SetChannelColor(2, 0x00FF8000), 1);
    EXPECT_EQ(m.GetChannelColor(2), 0x00FF8000u) << "the colour as set, not the floats' round trip";
    EXPECT_EQ(m.SetChannelColor(1, 0x8CE6F0), 1);
    EXPECT_EQ(m.GetChannelColor(1), 0x8CE6F0u);
    EXPECT_EQ(m.SetChannelColor(0, 0x808CE6F0u), 1);
    EXPECT_EQ(m.GetChannelColor(0), 0x8CE6F0u) << "the top byte is not kept";
    EXPECT_EQ(m.GetChannelColor(3), 0u);
    EXPECT_EQ(m.SetTextFieldText(20, u"Развертка"), 1);
    EXPECT_EQ(m.GetTextFieldText(20), u"Развертка");
    EXPECT_EQ(m.GetTextFieldX(21), 0.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m.SetTextFieldY(5, 0.1 * i), 1) << "the lock is free after each call";
    EXPECT_EQ(m.SetChannelLabel(1, u"Ch1"), 1);
    EXPECT_EQ(m.m_Channels[1].m_Label, u"Ch1") << "drawn in full";
    EXPECT_EQ(m.GetChannelLabel(1), u"C") << "read back as its first character";
    // A single double is enough here because both pushes have to be refused before they read a
    // sweep: channel 5 does not exist, and the cyclic push brings no samples.
    double never = 0;
    EXPECT_EQ(m.PutPointsChannel(5, &never), 0);
    EXPECT_EQ(m.SetChannelStyle(0, 9), 1) << "a valid index answers 1 even when the style is ignored";
    EXPECT_EQ(m.GetChannelStyle(0), VECTS);
    // A position is not held to the range 0 to 1: -0.2 is kept, both for the getter and in the
    // channel's record.
    EXPECT_EQ(m.SetChannelPos(0, -0.2), 1);
    EXPECT_EQ(m.GetChannelPos(0), -0.2);
    EXPECT_EQ(m.m_ChannelRecords[0].position, -0.2);
    EXPECT_EQ(m.PutPointsChannelCyc(0, &never, 0, 0), 0) << "a cyclic push without samples is refused";
    int redraws = 0;
    m.onRedraw = [&] { ++redraws; };
    m.PushToClipBoard();
    EXPECT_TRUE(m.m_CopyPending);
    EXPECT_EQ(redraws, 1);
}

// The values that size the traces are bounded before anything is allocated;
// a refused value leaves the value in force, traces and property alike.
struct BoundCase {
    const char* label;
    // Sizes in force before the put. They must fit the budget themselves, as the test asserts
    // success for each.
    int16_t channels, graphs;
    int32_t points;
    // What is put, and what then holds.
    const char* property;
    // Wide enough for NumPoints; the test narrows it to int16_t for the other two, so 32767 is the
    // largest value they can be given.
    int32_t value;
    varnik::com::HRESULT result;
    int32_t readBack;
};

class Bounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(Bounds, RefuseBeforeTheyAllocate) {
    const BoundCase& c = GetParam();
    ScreenModel m;
    // Graphs go last because the handlers check the product of all three sizes: 4 channels with
    // 1000 graphs fit at 4000 points but not at 5000.
    m.m_ChannelCount = c.channels;
    ASSERT_EQ(m.OnChannelCountChanged(), varnik::com::S_OK);
    m.m_NumPoints = c.points;
    ASSERT_EQ(m.OnNumPointsChanged(), varnik::com::S_OK);
    m.m_AfterGlowGraphs = c.graphs;
    ASSERT_EQ(m.OnAfterGlowGraphsChanged(), varnik::com::S_OK);
    const std::string p = c.property;
    varnik::com::HRESULT r = varnik::com::S_OK;
    int32_t back = 0;
    if (p == "AfterGlowGraphs") {
        m.m_AfterGlowGraphs = int16_t(c.value);
        r = m.OnAfterGlowGraphsChanged();
        back = m.m_AfterGlowGraphs;
    } else if (p == "NumPoints") {
        m.m_NumPoints = c.value;
        r = m.OnNumPointsChanged();
        back = m.m_NumPoints;
    } else {
        // Any other name ends up here, so a misspelt property in the table would quietly test the
        // channel count.
        m.m_ChannelCount = int16_t(c.value);
        r = m.OnChannelCountChanged();
        back = m.m_ChannelCount;
    }
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(back, c.readBack);
    // The traces hold what the properties say.
    EXPECT_EQ(m.m_Channels.size(), std::size_t(m.m_ChannelCount));
    for (const auto& ch : m.m_Channels) {
        EXPECT_EQ(ch.m_Trace.traceCount(), m.m_AfterGlowGraphs);
        EXPECT_EQ(ch.m_Trace.pointCount(), m.m_NumPoints);
        EXPECT_EQ(ch.m_Trace.traces().size(), std::size_t(m.m_AfterGlowGraphs));
    }
}

constexpr varnik::com::HRESULT kOk = varnik::com::S_OK, kRefused = varnik::com::E_INVALIDARG;

INSTANTIATE_TEST_SUITE_P(
    Table, Bounds,
    ::testing::Values(BoundCase{"graphs 32767 refused", 1, 10, 10000, "AfterGlowGraphs", 32767, kRefused, 10},
                      BoundCase{"graphs at the bound", 1, 10, 10000, "AfterGlowGraphs", 1000, kOk, 1000},
                      BoundCase{"graphs past the bound", 1, 10, 1000, "AfterGlowGraphs", 1001, kRefused, 10},
                      BoundCase{"graphs past the traces budget", 3, 2, 100000, "AfterGlowGraphs", 56,
                                kRefused, 2},
                      BoundCase{"graphs within the budget", 3, 2, 100000, "AfterGlowGraphs", 55, kOk, 55},
                      BoundCase{"points past the budget", 4, 1000, 4000, "NumPoints", 5000, kRefused, 4000},
                      BoundCase{"points clamped, then within", 1, 1, 10000, "NumPoints", 200000, kOk, 100000},
                      BoundCase{"channels past the bound", 2, 1, 10000, "ChannelCount", 65, kRefused, 2},
                      BoundCase{"channels at the bound", 2, 1, 10000, "ChannelCount", 64, kOk, 64},
                      BoundCase{"channels past the budget", 2, 800, 10000, "ChannelCount", 3, kRefused, 2}),
    [](const auto& info) {
        std::string n;
        for (const char* p = info.param.label; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST(ScreenModel, AStoredStateIsBoundedBeforeTheTracesAreMade) {
    // 9998 traces of 100000 points took 1.9 GB, 32767 ran out of memory.
    for (const char* graphs : {"9998", "32767"}) {
        ScreenModel m;
        PropertyBag bag;
        bag.set("AfterGlowCount", graphs);
        bag.set("NumPoints", "100000");
        bag.set("ChannelCount", "32767");
        CPropExchange load(bag, true);
        m.DoPropExchange(&load);
        m.OnWindowCreated();
        EXPECT_EQ(m.m_NumPoints, 100000);
        // Creation makes a single channel, so its graphs may use the whole budget: kMaxTracePoints
        // / 100000.
        EXPECT_EQ(m.m_AfterGlowGraphs, kMaxTracePoints / 100000) << graphs;
        EXPECT_EQ(m.m_Channels[0].m_Trace.traceCount(), m.m_AfterGlowGraphs);
        EXPECT_EQ(m.m_ChannelCount, kMaxChannelCount);
        // A host's later change is checked against what the stream left in force.
        m.m_ChannelCount = 2;
        // Two channels at a graph count that already uses up the budget for one would need about
        // twice as much, so the put is refused. The property returns to its bounded stored value,
        // while the single channel made at creation stays.
        EXPECT_EQ(m.OnChannelCountChanged(), varnik::com::E_INVALIDARG);
        EXPECT_EQ(m.m_ChannelCount, kMaxChannelCount);
        EXPECT_EQ(m.m_Channels.size(), 1u);
    }
}

TEST(ChannelTrace, ANewRingKeepsTheNewestAndTheirOrder) {
    ChannelTrace t;
    t.SetPointCount(3);
    t.SetTraceCount(3);
    for (double v : {1.0, 2.0, 3.0, 4.0}) {
        // PutPoints gets no length, so the array must hold the 3 values set by SetPointCount.
        const double sweep[3] = {v, v, v};
        t.PutPoints(sweep);
    }
    // Ring of 3 after four sweeps: 2, 3, 4, oldest first.
    t.SetTraceCount(2);
    ASSERT_EQ(t.traces().size(), 2u);
    EXPECT_EQ(t.traces()[0][1], 3.0);
    EXPECT_EQ(t.traces()[1][1], 4.0);
    // Growing from 3, 4 adds two copies of 4 at the end; current then points at the last of them,
    // index 3.
    t.SetTraceCount(4);
    ASSERT_EQ(t.traces().size(), 4u);
    EXPECT_EQ(t.traces()[1][1], 4.0);
    EXPECT_EQ(t.traces()[3][1], 4.0) << "grown with copies of the newest";
    EXPECT_EQ(t.current(), 3);
}

} // namespace
