// The data timer against the simulated board, moved on block by block: the
// board's clock is slowed to a standstill, the test writes the ring and the
// write position itself, and the engine's clock is the test's.
#include <cmath>
#include <cstddef>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "varnik/os/log.h"

namespace quillmar::test {
namespace {

class Loop : public Board {
protected:
    // A board of `divider` x 126-sample blocks keeping `keep` of each cycle.
    void start(int divider, int keep, const std::string& timeBase = "1.00 мс") {
        // An outside clock of 100 Hz divided by 65535: the board's own
        // producer writes nothing in a test's time.
        setBoard<int16_t>(offsetof(_ADC_INFO, EnaExtFreq), 1);
        setBoard<double>(offsetof(_ADC_INFO, ExtOporFreq), 100.0);
        setBoard<uint32_t>(offsetof(_ADC_INFO, Rate), 65535);
        ASSERT_TRUE(varnik::sim::SimControl::fixSweep(kDeviceType, 0, divider, uint16_t(keep)));
        setBoard<uint32_t>(784, 0);
        setTimeBase(timeBase);
        engine.clock = [this] { return now; };
        ASSERT_TRUE(openFirst());
        engine.ApplyPanel();
        state.m_nRunState = 1;
        state.m_bGeometryChanged = true;
        ASSERT_TRUE(engine.ConfigureAndStart());
        engine.UpdateRollMode();
        ring = state.m_Device.m_pRing;
        size = state.m_Device.m_nRingSize;
        ASSERT_NE(ring, nullptr);
        ASSERT_GT(size, 0);
    }
    // Writes `frames` frames at the write position and publishes the new one.
    void produce(int frames, const std::function<int16_t(int ch, int frame)>& sample) {
        for (int f = 0; f < frames; ++f) {
            ring[write] = sample(1, produced + f);
            ring[(write + 1) % size] = sample(2, produced + f);
            write = (write + 2) % size;
        }
        produced += frames;
        setBoard<uint32_t>(784, uint32_t(write));
    }
    void tick() {
        now += 100'000'000;
        engine.Tick(kTimerData);
    }
    static int16_t ramp(int ch, int frame) { return int16_t(ch == 1 ? frame % 1000 : -(frame % 1000)); }

    int64_t now = 1'000'000'000;
    int16_t* ring = nullptr;
    int size = 0, write = 0, produced = 0;
};

// A block is gathered as it arrives, but only a whole one becomes a sweep.
TEST_F(Loop, LessThanABlockIsGatheredButNotShownWhileTheScreenIsFed) {
    start(1, 126);
    produce(125, ramp);
    tick();
    EXPECT_EQ(state.m_Device.m_nReadPos, 250);
    EXPECT_FALSE(state.m_bNewData);
    for (double v : state.g_RawSweeps[1][0])
        ASSERT_EQ(v, 0.0);
    EXPECT_EQ(screen.feeds, 1);
    produce(1, ramp);
    tick();
    EXPECT_EQ(state.m_Device.m_nReadPos, 252);
    EXPECT_TRUE(state.m_bNewData);
    ASSERT_EQ(state.g_RawSweeps[1][0].size(), 126u);
    for (int i = 0; i < 126; ++i) {
        EXPECT_DOUBLE_EQ(state.g_RawSweeps[1][0][std::size_t(i)], (i % 1000) / 65536.0) << i;
        EXPECT_DOUBLE_EQ(state.g_RawSweeps[2][0][std::size_t(i)], -(i % 1000) / 65536.0) << i;
    }
}

// Long records up to the largest divider the board takes: a block of
// nearly the ring's size arrives over several ticks, a part at a time, and
// becomes one whole sweep, block after block, across the ring's end.
TEST_F(Loop, LongRecordsArriveWholeUpToTheLargestDivider) {
    for (int divider : {1024, 3900, 4096}) {
        SCOPED_TRACE(divider);
        start(divider, 126, "50.0 мс");
        ASSERT_FALSE(state.m_bRollMode);
        ASSERT_EQ(state.m_nBlockSize, divider * 126);
        const int block = divider * 126;
        auto sample = [](int ch, int f) { return int16_t((ch == 1 ? 1 : -1) * (f % 30011)); };
        for (int b = 0; b < 3; ++b) {
            // A fifth of the ring per tick: never a whole block at once.
            for (int left = block; left > 0;) {
                const int part = std::min(left, size / 10);
                produce(part, sample);
                left -= part;
                state.m_bNewData = false;
                tick();
                EXPECT_EQ(state.m_bNewData, left == 0) << "block " << b << " left " << left;
            }
            const Sweep& raw = state.g_RawSweeps[1][0];
            ASSERT_EQ(int(raw.size()), block);
            const int first = b * block;
            for (int i : {0, 1, block / 2, block - 1}) {
                EXPECT_DOUBLE_EQ(raw[std::size_t(i)], ((first + i) % 30011) / 65536.0) << b << " " << i;
                EXPECT_DOUBLE_EQ(state.g_RawSweeps[2][0][std::size_t(i)], -((first + i) % 30011) / 65536.0);
            }
        }
        EXPECT_EQ(engine.Overruns(), 0u);
        EXPECT_TRUE(screen.messages.empty());
        KStopADC(kDeviceType, 0);
        engine.Close();
        produced = write = 0;
    }
}

// A run whose sweeps stop coming says so on the screen once, not at every
// tick; a sweep that comes again ends it.
TEST_F(Loop, ASweepThatDoesNotArriveSaysSo) {
    start(16, 126);
    // The record says 1 MHz (a block every 2 ms); the test's board writes nothing.
    state.m_Device.m_pInfo->FreqADC = 1e6;
    for (int i = 0; i < 25; ++i)
        tick(); // 2.5 s without a block
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0], OscEngine::kSweepLateText);
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_EQ(screen.messages.size(), 1u);
    produce(16 * 126, ramp);
    tick();
    EXPECT_TRUE(state.m_bNewData);
    for (int i = 0; i < 15; ++i)
        tick();
    EXPECT_EQ(screen.messages.size(), 1u); // 1.5 s: within the patience again
}

TEST_F(Loop, AWrappedWritePositionIsTakenModuloTheRing) {
    start(1, 126);
    state.m_Device.m_nReadPos = size - 126;
    write = size - 126;
    produce(126, [](int ch, int f) { return int16_t(ch * 100 + f); });
    ASSERT_EQ(write, 126);
    tick();
    EXPECT_EQ(state.m_Device.m_nReadPos, 126);
    for (int i = 0; i < 126; ++i) {
        EXPECT_DOUBLE_EQ(state.g_RawSweeps[1][0][std::size_t(i)], (100 + i) / 65536.0) << i;
        EXPECT_DOUBLE_EQ(state.g_RawSweeps[2][0][std::size_t(i)], (200 + i) / 65536.0) << i;
    }
}

TEST_F(Loop, RollModeAdvancesByTheKeptSamplesOfEachBlock) {
    start(4, 100, "100 мс");
    ASSERT_TRUE(state.m_bRollMode);
    ASSERT_EQ(state.m_nSweepLength, 400);
    produce(126, ramp);
    tick();
    EXPECT_EQ(state.m_Device.m_nRollPos, 100);
    produce(2 * 126, ramp);
    tick();
    EXPECT_EQ(state.m_Device.m_nRollPos, 300);
    // Only the kept samples of each cycle land, one after the other.
    EXPECT_DOUBLE_EQ(state.g_Display[1][99], 99 / 65536.0);
    EXPECT_DOUBLE_EQ(state.g_Display[1][100], 126 / 65536.0);
    EXPECT_EQ(screen.cycStart[1], 300);
    produce(126, ramp);
    tick();
    EXPECT_EQ(state.m_Device.m_nRollPos, 0); // wrapped at the sweep length
}

TEST_F(Loop, StoppedWithAfterglowFeedsEveryTrace) {
    start(1, 126);
    state.m_nRunState = 0;
    state.m_nAfterglow = 20;
    state.m_bRedrawPending = true;
    tick();
    EXPECT_EQ(screen.feeds, 20);
    tick();
    EXPECT_EQ(screen.feeds, 20);
}

TEST_F(Loop, AnOverrunResynchronises) {
    start(1, 126);
    produce(126, ramp);
    tick();
    ASSERT_EQ(state.m_Device.m_nReadPos, 252);
    produce(3 * 126 + 5, ramp);
    // More than a ring at the granted rate since the last poll: the position
    // cannot say how often the writer went round.
    now += int64_t(double(size) / engine.RingRate() * 1e9) + 1'000'000'000;
    engine.Tick(kTimerData);
    EXPECT_EQ(engine.Overruns(), 1u);
    EXPECT_EQ(state.m_Device.m_nReadPos, write);
    for (double v : state.g_RawSweeps[1][0])
        ASSERT_EQ(v, 0.0);
    std::ifstream log(varnik::os::eventLogFile());
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("lapped the reader"), std::string::npos);
    produce(126, ramp);
    tick();
    EXPECT_EQ(engine.Overruns(), 1u);
    EXPECT_EQ(state.m_Device.m_nReadPos, write);
}

TEST_F(Loop, AWholeTickMeasuresAndSendsTheResults) {
    state.m_bAutomation = true;
    state.m_MeasureRows = {MeasureRow::Measuring(0, 0), MeasureRow::Measuring(0, 3),
                           MeasureRow::Measuring(1, 6), MeasureRow::Measuring(0, 15),
                           MeasureRow::Measuring(1, 4)};
    start(16, 126);
    ASSERT_EQ(state.m_nSweepPoints, 2016);
    const double period = 126.0;
    produce(16 * 126, [&](int ch, int f) {
        return int16_t(std::lround(8000 * std::sin(2 * M_PI * f / period - (ch == 2 ? M_PI / 2 : 0))));
    });
    tick();
    ASSERT_TRUE(state.m_bNewData);
    ASSERT_EQ(results.arrays[3].size(), 5u);
    const double dt = double(0.001f * 1.15f * 10) / state.m_nSweepLength;
    EXPECT_NEAR(results.arrays[3][0], 1 / (period * dt), 1 / (period * dt) * 1e-3);
    EXPECT_NEAR(results.arrays[3][1], 2 * 8000 / 65536.0 * 10, 0.01); // peak to peak, 1 V per division
    EXPECT_NEAR(results.arrays[3][3], 90, 1);
    ASSERT_EQ(results.arrays[0].size(), std::size_t(2 * state.m_nPointsShown));
    EXPECT_NEAR(results.arrays[0][0], 10 * 1000 * state.g_Display[1][std::size_t(state.m_nTriggerOffset)],
                1e-3);
    // Math channel: the sum by default.
    EXPECT_DOUBLE_EQ(state.g_Display[0][5], state.g_Display[1][5] + state.g_Display[2][5]);
    EXPECT_EQ(state.g_Previous[1], state.g_Display[1]);
}

// More than 25000 shown points per channel would overflow the 200000-byte
// result area: result 0 then carries every k-th point, k = ceil(shown /
// 25000), channel 1's block before channel 2's.
TEST_F(Loop, AWideSweepIsThinnedToTheResultArea) {
    state.m_bAutomation = true;
    start(256, 126);
    const int shown = state.m_nPointsShown;
    ASSERT_GT(shown, 25000);
    produce(256 * 126, [](int ch, int f) { return int16_t(ch == 1 ? f % 20000 : -(f % 20000)); });
    tick();
    const int k = (shown + 24999) / 25000;
    const int per = (shown + k - 1) / k;
    const auto& r = results.arrays[0];
    ASSERT_EQ(r.size(), std::size_t(2 * per));
    EXPECT_LE(r.size() * sizeof(float), 200000u);
    for (int ch = 1; ch <= 2; ++ch)
        for (int i : {0, 1, per / 2, per - 1}) {
            const double want =
                10 * 1000 * state.g_Display[std::size_t(ch)][std::size_t(state.m_nTriggerOffset + i * k)];
            EXPECT_NEAR(r[std::size_t((ch - 1) * per + i)], want, std::fabs(want) * 1e-6 + 1e-3)
                << "channel " << ch << " point " << i;
        }
    EXPECT_NE(r[1], r[0]); // distinct samples: a wrong step would show
}

// The cursor modes and the empty table send zeros; so does, in the
// measurement mode, a row without a source or with the kind "Нет".
TEST_F(Loop, OnlyTheMeasurementModeMeasures) {
    state.m_bAutomation = true;
    state.m_MeasureRows = {MeasureRow::Measuring(0, 0), MeasureRow::Measuring(2, 0),
                           MeasureRow::Measuring(-1, 3), MeasureRow::Measuring(0, 16),
                           MeasureRow::Measuring(1, 4)};
    start(16, 126);
    struct Case {
        int mode;
        bool measured[5];
    } cases[] = {{kTableMeasure, {true, false, false, false, true}},
                 {kTableXMarkers, {}},
                 {kTableYMarkers, {}},
                 {kTableNone, {}}};
    for (const Case& c : cases) {
        state.m_nTableMode = c.mode;
        produce(16 * 126,
                [](int, int f) { return int16_t(std::lround(8000 * std::sin(2 * M_PI * f / 126.0))); });
        tick();
        ASSERT_EQ(results.arrays[3].size(), 5u) << c.mode;
        for (int i = 0; i < 5; ++i) {
            const float v = results.arrays[3][std::size_t(i)];
            if (c.measured[i])
                EXPECT_GT(v, 0) << "mode " << c.mode << " row " << i;
            else
                EXPECT_EQ(v, 0) << "mode " << c.mode << " row " << i; // no value sends 0
        }
    }
}

TEST_F(Loop, ADelayMarkerFarLeftStillTriggers) {
    start(16, 126);
    screen.delay = -0.5;
    produce(16 * 126, [](int, int f) { return int16_t(std::lround(8000 * std::sin(2 * M_PI * f / 100.0))); });
    tick();
    EXPECT_TRUE(engine.Faults().empty());
    EXPECT_EQ(screen.feeds, 1);
}

// Without a channel to search, the shown window stays where it was.
TEST_F(Loop, ATriggerSourceOutsideTheChannelsSkipsTheDisplayStartSearch) {
    panel.indices[ctl::kInterpolation] = 1;
    panel.indices[ctl::kTriggerSource] = 5;
    start(1, 126);
    ASSERT_GT(state.m_nInterp, 1);
    const int before = state.m_nDisplayStart;
    produce(126, [](int, int f) { return int16_t(std::lround(8000 * std::sin(2 * M_PI * f / 40.0))); });
    tick();
    EXPECT_TRUE(state.m_bNewData);
    EXPECT_EQ(state.m_nDisplayStart, before);
    EXPECT_TRUE(engine.Faults().empty());
}

// A fault in the chain abandons that tick only, and is logged once per kind.
TEST_F(Loop, AFaultAbandonsTheTickAndIsLoggedOnce) {
    start(1, 126);
    state.g_Display[0].resize(10); // a math channel shorter than the sweep
    for (int i = 0; i < 3; ++i) {
        produce(126, ramp);
        tick();
    }
    ASSERT_EQ(engine.Faults().size(), 1u);
    EXPECT_EQ(engine.Faults().at("array index"), 3u);
    std::ifstream log(varnik::os::eventLogFile());
    std::stringstream text;
    text << log.rdbuf();
    const std::string all = text.str();
    const auto first = all.find("tick abandoned");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(all.find("tick abandoned", first + 1), std::string::npos);
    EXPECT_EQ(state.m_Device.m_nReadPos, 3 * 252); // the copies were made before the fault
}

TEST(Geometry, ShownPointsInterpolationAndLimits) {
    struct Case {
        int points;
        float T, D;
        int kind, interp, length, shown;
        bool ok;
    };
    const float d = 0.0115f, t = 0.01f;
    const int shown126 = int(std::trunc(double(t) / double(d) * 126));
    const std::vector<Case> cases = {
        {4096, t, d, 1, 1, 4096, int(std::trunc(double(t) / double(d) * 4096)), true},
        {126, t, d, 0, 1, 126, shown126, true},
        {126, t, d, 1, int(std::ceil(2000.0 / shown126)), int(std::ceil(2000.0 / shown126)) * 125 + 1, 0,
         true},
        {126, t, d, 2, 32, 32 * 125 + 1, 0, true},
        {126, t, d, 7, int(std::ceil(2000.0 / shown126)), int(std::ceil(2000.0 / shown126)) * 125 + 1, 0,
         true},
        {126, t, 0.0f, 0, 1, 126, 126, true}, // no duration: the whole sweep
        {126, t, 0.0f, 1, 16, 2001, 2001, true},
        {126, 1e-12f, d, 1, 2000, 2000 * 125 + 1, 1, true}, // never 0 shown
        {1 << 19, 1e-12f, d, 1, 0, 0, 0, false},            // an interpolated sweep beyond the limit
        {0, t, d, 1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        auto g = ComputeSweepGeometry(c.points, c.T, c.D, c.kind);
        ASSERT_EQ(g.has_value(), c.ok) << c.points << " " << c.kind;
        if (!g) continue;
        EXPECT_EQ(g->interp, c.interp) << c.points << " " << c.kind;
        EXPECT_EQ(g->length, c.length) << c.points << " " << c.kind;
        if (c.shown) {
            EXPECT_EQ(g->shown, c.shown) << c.points << " " << c.kind;
        }
        EXPECT_GE(g->shown, 1);
        EXPECT_EQ(g->offset, int(std::trunc((g->length - g->shown) * 0.5)));
    }
}

} // namespace
} // namespace quillmar::test
