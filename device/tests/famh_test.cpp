// Family H (type 12) through the exports, on the simulated board: its mode
// classes, the decimation search, the rate steps by mode, the rate request
// with its 10 % margin, the gain table of each revision and the read failures.
#include <gtest/gtest.h>

#include <cstring>

#include "board_record.h"
#include "core.h"
#include "famH.h"
#include "varnik/os/driver.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

// Runs calls on one simulated board of type 12 and compares the result code and the board's record
// afterwards. The table tests hand rows to boardtest::runBoardCases: a label, an optional
// preparation that pokes the record, the call, the expected code and a check on the record. The
// rows of a table share the board and run in order, so a row without a preparation starts from
// what the row before it left. The last test arms driver failures and calls two functions of the
// family directly with index 8.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using namespace varnik::quorin;
using boardtest::BoardCase;
using varnik::sim::SimControl;

class FamilyH : public ::testing::Test {
protected:
    // The provider has to be registered before KOpen, which reaches the board through it. A fatal
    // failure here makes gtest skip the test body, so no test runs on a board that did not open.
    void SetUp() override {
        varnik::os::driver::registerProvider(varnik_driver_provider());
        ASSERT_EQ(KOpen(12, 0), 0);
    }
};

// T fixes the number of bytes written, so a call has to name the width of the record field: the
// mode is a uint16_t at 720, the clock a double at 744.
template <typename T> void poke(std::size_t offset, T value) {
    boardtest::pokeRecord(12, offset, value);
}
void mode(uint16_t m) {
    poke<uint16_t>(720, m);
}
// The mode number sits in the low byte. The high byte is masked off so that bits there do not
// disturb a comparison.
uint8_t modeOf(const _ADC_INFO_EXT& r) {
    return uint8_t(r.ModaADC & 0xFF);
}

TEST_F(FamilyH, ChannelGainAndThePutThatChangesClass) {
    // Static because a lambda with an empty capture list can name a local variable only if it has
    // static storage.
    static double factor;
    boardtest::runBoardCases(
        12, {
                {"mask 3 is refused", nullptr, [] { return KSetChannelADC(12, 0, 3); }, 0x200,
                 [](auto& r) { return r.Channel == 1; }},
                {"mask 1", nullptr, [] { return KSetChannelADC(12, 0, 1); }, 0,
                 [](auto& r) { return r.Channel == 1; }},
                {"code 7 snaps to 3 of four codes", nullptr, [] { return AdcAmplify(12, 0, 0, 7); }, 0,
                 [](auto& r) { return r.KodAmplify[0] == 3 && r.Amplify[0] == 1000.0; }},
                {"revision 2 has three codes", [] { poke<uint16_t>(1156, 2); },
                 [] { return AdcAmplify(12, 0, 0, 3); }, 0,
                 [](auto& r) { return r.KodAmplify[0] == 2 && r.Amplify[0] == 100.0; }},
                {"the gain is read back as its factor", nullptr,
                 [] { return KGetAmplifyADC(12, 0, 0, &factor); }, 0, [](auto&) { return factor == 100.0; }},
                {"channel 1 has no gain", nullptr, [] { return AdcAmplify(12, 0, 1, 0); }, 0x200,
                 [](auto&) { return true; }},
                {"a put of mode 20 while the device runs mode 0", [] { mode(0); },
                 [] {
                     // Starting from the board's current record leaves the mode and Rate as the
                     // two differences. Mode 20 is of another class than the running mode 0: the
                     // put succeeds, but the mode stays 0 and Rate 77 gives way to 320, which is
                     // 80,000,000 / 320 = 250,000 Hz.
                     _ADC_INFO r{};
                     KGetData(12, 0, &r);
                     r.ModaADC = 20;
                     r.Rate = 77;
                     return KPutInfo(12, 0, &r);
                 },
                 0, [](auto& r) { return modeOf(r) == 0 && r.Rate == 320 && r.FreqADC == 250'000; }},
                {"a put within the class keeps its mode", [] { mode(3); },
                 [] {
                     // Modes 3 and 5 share a class, so both values are taken. Mode 5 decimates by
                     // 1000: 80,000,000 / 8 / 1000 = 10,000 Hz.
                     _ADC_INFO r{};
                     KGetData(12, 0, &r);
                     r.ModaADC = 5;
                     r.Rate = 8;
                     return KPutInfo(12, 0, &r);
                 },
                 0, [](auto& r) { return modeOf(r) == 5 && r.Rate == 8 && r.FreqADC == 10'000; }},
                {"an external clock divides the rate",
                 [] {
                     mode(0);
                     poke<int16_t>(714, 1);
                     poke<double>(744, 40'000'000.0);
                 },
                 [] { return AdcRate(12, 0, 100); }, 0,
                 [](auto& r) { return r.FreqADC == 400'000 && r.BaseFreqADC == 40'000'000; }},
            });
}

// The search multiplies the divider by 10 and divides it by one decimation after the other until
// the clock over the quotient is fast enough. Divider 1000 gives 10,000: over 10 it is 1000 (80
// kHz), over 20 it is 500 (160 kHz), over 100 it is 100 (800 kHz), which ends the search in mode
// 3.
TEST_F(FamilyH, TheDecimationSearchStaysInsideItsTable) {
    struct Search {
        uint16_t startMode;
        uint32_t divider;
        uint8_t mode;
        uint32_t rate;
    };
    const Search cases[] = {
        {3, 1000, 3, 100},  // 80 and 160 kHz go on, 800 kHz stops
        {3, 1005, 1, 1005}, // 20 does not divide 10 050: the search keeps decimation 10
        {3, 60000, 5, 600}, // every decimation divides: the last entry ends it
        {0, 1000, 0, 1000}, // mode 0 has no decimation
        {40, 7, 1, 7},      // a fixed-rate mode becomes mode 1... and the put keeps the class
    };
    for (const auto& c : cases) {
        mode(c.startMode);
        int32_t st = AdcRate(12, 0, c.divider);
        auto r = boardtest::boardRecord(12);
        // The row before left Rate at 1000 and mode() pokes the mode alone, so the 320 expected
        // here was written by this call and is no leftover.
        if (c.startMode >= 16) { // a setter cannot leave the fixed-rate class either
            EXPECT_EQ(st, 0);
            EXPECT_EQ(modeOf(r), 40) << c.divider;
            EXPECT_EQ(r.Rate, 320u) << c.divider;
            continue;
        }
        EXPECT_EQ(st, 0) << c.divider;
        EXPECT_EQ(modeOf(r), c.mode) << c.divider;
        EXPECT_EQ(r.Rate, c.rate) << c.divider;
    }
    EXPECT_EQ(AdcRate(12, 0, 0), 0x200);
}

// Modes from 16 up have fixed rates, so a step changes the mode: 33 goes to 32, and 57 at the slow
// end stays. The request margin counts from the fixed rate: 500,000 x 0.9 = 450,000 still takes
// mode 48, while 449,999 falls to mode 49. In mode 0 the quotient 80,000,000 / 300,000 = 266.7 is
// cut to 266, so the rate obtained, about 300,752 Hz, lies slightly above the request.
TEST_F(FamilyH, StepsAndRequestsByMode) {
    static double hz;
    boardtest::runBoardCases(
        12, {
                {"mode 0 at 500 kHz cannot go faster",
                 [] {
                     mode(0);
                     ASSERT_EQ(AdcRate(12, 0, 160), 0);
                 },
                 [] { return KSetNextFreqADC(12, 0, 1, &hz); }, 0,
                 [](auto& r) { return hz == 500'000 && r.Rate == 160; }},
                {"one step down is 400 kHz", nullptr, [] { return KSetNextFreqADC(12, 0, -1, &hz); }, 0,
                 [](auto& r) { return hz == 400'000 && r.Rate == 200; }},
                {"mode 7 steps in the tenth of the clock", [] { mode(7); },
                 [] { return KSetNextFreqADC(12, 0, 0, &hz); }, 0,
                 [](auto& r) { return hz == 50'000 && r.FreqADC == 50'000; }},
                {"mode 20 is 50 kHz", [] { mode(20); }, [] { return KSetNextFreqADC(12, 0, -1, &hz); }, 0,
                 [](auto& r) { return hz == 50'000 && modeOf(r) == 16 && r.MaxFreqADC == 50'000; }},
                {"mode 33 steps to mode 32",
                 [] {
                     mode(33);
                     poke<double>(728, 2'500.0);
                 },
                 [] { return KSetNextFreqADC(12, 0, 1, &hz); }, 0,
                 [](auto& r) { return hz == 5'000 && modeOf(r) == 32 && r.MaxFreqADC == 5'000; }},
                {"mode 57 cannot go slower",
                 [] {
                     mode(57);
                     poke<double>(728, 500.0);
                 },
                 [] { return KSetNextFreqADC(12, 0, -1, &hz); }, 0,
                 [](auto& r) { return hz == 500 && modeOf(r) == 57; }},
                {"a request within 10 % of a fixed rate takes it", [] { mode(50); },
                 [] { return KSetFreqADC(12, 0, 450'000, &hz); }, 0,
                 [](auto& r) { return hz == 500'000 && modeOf(r) == 48; }},
                {"just below it, the next", nullptr, [] { return KSetFreqADC(12, 0, 449'999, &hz); }, 0,
                 [](auto& r) { return hz == 400'000 && modeOf(r) == 49; }},
                {"below every rate, the slowest", nullptr, [] { return KSetFreqADC(12, 0, 1, &hz); }, 0,
                 [](auto& r) { return hz == 500 && modeOf(r) == 57; }},
                {"mode 0 takes the divider under the request", [] { mode(0); },
                 [] { return KSetFreqADC(12, 0, 300'000, &hz); }, 0,
                 [](auto& r) { return r.Rate == 266 && hz == 80'000'000.0 / 266; }},
                {"a request of 0 is refused", nullptr, [] { return KSetFreqADC(12, 0, 0, &hz); }, 0x200,
                 [](auto& r) { return r.Rate == 266 && hz == 0; }},
            });
}

TEST_F(FamilyH, ReadFailuresAndBounds) {
    // The result code tells which request broke the call, so the two armed requests have to give
    // different codes, 0x1800 and 0x2800.
    SimControl::failNext(12, 0, 0x222004);
    EXPECT_EQ(KSetChannelADC(12, 0, 1), 0x1800);
    SimControl::failNext(12, 0, 0x222010);
    EXPECT_EQ(AdcRate(12, 0, 100), 0x2800);
    _ADC_INFO r{};
    EXPECT_EQ(FamH_PutInfo(8, &r), 0x1100);
    EXPECT_EQ(FamH_SetRateADC(8, 10), 0x100);
    int32_t size = 512;
    alignas(8) uint8_t block[512] = {};
    EXPECT_EQ(KSendCommand(12, 0, block, &size), 0);
    EXPECT_EQ(size, 512);
    EXPECT_EQ(KInitDSP(12, 0, nullptr), 0);
    auto b = boardtest::boardRecord(12);
    EXPECT_EQ(b.Channel, 1u);
    EXPECT_EQ(b.BaseFreqADC, 80'000'000.0);
}

} // namespace
