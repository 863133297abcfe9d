// The measurement table's read-outs: the marker arithmetic of the cursor
// modes, the units their texts take, "?" where no value exists, and the kind
// lists with their row defaults.
#include <gtest/gtest.h>

#include <cmath>

#include "quillmar/measure.h"
#include "quillmar/readout.h"

using namespace quillmar;

namespace {

class Readout : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultScales(s); }
    ReadoutScales scales() {
        return {s.m_TimeBaseScale, s.m_VoltScales[1], s.m_FrequencyScale, s.m_PhaseScale};
    }
    OscState s;
};

TEST_F(Readout, XMarkerKinds) {
    Sweep display(1000);
    for (int i = 0; i < 1000; ++i)
        display[std::size_t(i)] = i / 10000.0; // 0 .. 0.0999 of the screen
    CursorInputs c;
    c.x1 = 0.3, c.x2 = -0.1, c.delay = 0.1;
    c.timeBase = 0.001, c.voltsPerDiv = 0.5;
    c.markerX1Pos = 0.53, c.markerX2Pos = 0.49; // samples 530 and 490
    c.display = &display;
    c.pointsShown = 1000;
    struct Case {
        int kind;
        double value; // what the text shows, in the unit the scale picks
        const char* unit;
    } cases[] = {
        {0, 20, "мВ"},               // |v(X2) - v(X1)| x 10 x 0.5 V = 0.004 x 5 V
        {1, 400, "мкс"},             // |0.3 - -0.1| x 1 ms = 0.4 ms
        {2, 200, "мкс"},             // (0.3 - 0.1) x 1 ms
        {3, 0.053 * 5 * 1000, "мВ"}, // 265 mV
        {4, -200, "мкс"},
        {5, 0.049 * 5 * 1000, "мВ"},
        {6, 2.5, "кГц"}, // 1 / 0.4 ms
    };
    for (const Case& k : cases) {
        const std::string t = XCursorText(k.kind, c, scales());
        EXPECT_NE(t.find(k.unit), std::string::npos) << k.kind << ": " << t;
        EXPECT_NEAR(std::strtod(t.c_str(), nullptr), k.value, std::fabs(k.value) * 0.01)
            << k.kind << ": " << t;
    }
    EXPECT_EQ(XCursorText(7, c, scales()), " "); // "Нет"
    EXPECT_EQ(XCursorText(-1, c, scales()), " ");
}

// Coincident X markers: no finite frequency. A marker beyond the shown
// samples reads the last one; no samples at all read "?".
TEST_F(Readout, WhatHasNoValue) {
    Sweep display{0.01, 0.02, 0.03};
    CursorInputs c;
    c.x1 = c.x2 = 0.2, c.timeBase = 0.001, c.voltsPerDiv = 1;
    c.display = &display, c.pointsShown = 3;
    EXPECT_EQ(XCursorText(6, c, scales()), "?");
    c.markerX1Pos = 5.0;
    EXPECT_EQ(SampleUnderMarker(c, c.markerX1Pos), 0.03);
    c.markerX1Pos = -5.0;
    EXPECT_EQ(SampleUnderMarker(c, c.markerX1Pos), 0.01);
    c.display = nullptr;
    EXPECT_EQ(XCursorText(3, c, scales()), "?");
    EXPECT_EQ(MeasurementText(kFrequency, 0.0, 1, 0.001, scales()), "?");
    EXPECT_EQ(MeasurementText(kPhase, 0.0, 1, 0.001, scales()), "?");
    EXPECT_EQ(MeasurementText(kRms, std::nullopt, 1, 0.001, scales()), "?");
    EXPECT_EQ(MeasurementText(16, 1.0, 1, 0.001, scales()), ""); // "Нет"
}

TEST_F(Readout, YMarkerKindsShowTheSpan) {
    CursorInputs c;
    c.y1 = 0.1, c.y2 = -0.1, c.voltsPerDiv = 0.2;
    for (int kind : {0, 1, 2}) {
        const std::string t = YCursorText(kind, c, scales());
        EXPECT_NEAR(std::strtod(t.c_str(), nullptr), 40, 0.1) << t;
        EXPECT_NE(t.find("мВ"), std::string::npos) << t;
    }
    EXPECT_EQ(YCursorText(3, c, scales()), " ");
}

TEST_F(Readout, MeasurementUnitsByKind) {
    struct Case {
        int kind;
        double value;
        const char* unit;
    } cases[] = {{kFrequency, 1500, "кГц"}, {kPeriod, 0.002, "мс"}, {kRise, 3e-6, "мкс"},
                 {kPeakToPeak, 0.5, "мВ"},  {kRms, 2.0, "В"},       {kPhase, 90, "°"}};
    for (const Case& k : cases) {
        const std::string t = MeasurementText(k.kind, k.value, 1, 0.001, scales());
        EXPECT_NE(t.find(k.unit), std::string::npos) << k.kind << ": " << t;
    }
}

TEST(MeasureRowDefaults, KindsCutToEachModesList) {
    ASSERT_EQ(KindList(kTableMeasure).size(), 17u);
    ASSERT_EQ(KindList(kTableXMarkers).size(), 8u);
    ASSERT_EQ(KindList(kTableYMarkers).size(), 4u);
    EXPECT_EQ(KindList(kTableMeasure).back(), "Нет");
    EXPECT_EQ(KindList(kTableXMarkers)[6], "Частота");
    const MeasureRow r4 = MeasureRow::Default(4);
    EXPECT_EQ(r4.kind, (std::array<int32_t, 3>{4, 4, 3}));
    EXPECT_EQ(r4.source, (std::array<int32_t, 3>{0, 0, 0}));
    for (int m = 1; m <= 3; ++m)
        EXPECT_EQ(int(KindList(m).size()), kKindCount[std::size_t(m)]);
}

} // namespace

namespace {

// The spectrum window's frequency axis: 4000 points over 0.01 s with 2001
// values; the unit goes up when the step passes half the next factor.
TEST_F(Readout, SpectrumAxis) {
    const SpectrumAxis a = ComputeSpectrumAxis(4000, 0.01f, 2001, s.m_FrequencyScale);
    EXPECT_EQ(a.transform, 4096);
    EXPECT_NEAR(a.span, 97705.08, 0.01);
    EXPECT_NEAR(a.step, 48.83, 0.01);
    EXPECT_EQ(s.m_FrequencyScale.UnitText(a.unit), "Гц");
    EXPECT_EQ(a.xEnd, 97705);
    struct Case {
        double step;
        const char* unit;
    } cases[] = {{400, "Гц"}, {499, "Гц"}, {600, "кГц"}, {400e3, "кГц"}, {600e3, "МГц"}};
    // 1000 points, q = 501: step = 1000 / (2 d) x 501 / 1024 / 501 = 0.48828125 / d.
    for (const Case& c : cases) {
        const SpectrumAxis b = ComputeSpectrumAxis(1000, 0.48828125 / c.step, 501, s.m_FrequencyScale);
        EXPECT_EQ(s.m_FrequencyScale.UnitText(b.unit), c.unit) << c.step << " step " << b.step;
    }
    EXPECT_EQ(ComputeSpectrumAxis(1000, 0, 501, s.m_FrequencyScale).xEnd, 0); // no duration: no axis
}

} // namespace
