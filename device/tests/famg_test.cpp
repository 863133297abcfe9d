// Family G (types 10 and 4106) through the exports, on the simulated boards:
// the slots of the two classes, channel masks and differential pairs, rate
// steps of the standard table and of the slow variant, the digital mode, the
// pulse-width block and the holds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "board_record.h"
#include "core.h"
#include "famG.h"
#include "varnik/os/driver.h"
#include "varnik/os/settings.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

// Drives the library's calls for one device family and checks the answer code, the record the
// simulated board then holds and, in some tests, the library's own slot and hold state. The
// fixture registers the driver provider and opens type 10 at index 0; a test then prepares the
// board by writing record bytes directly, makes a call and reads the record back. Most tests are
// tables whose rows share one board: a row starts from what the rows above it left, so moving or
// removing one changes what later rows must expect.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using namespace varnik::quorin;
using varnik::sim::SimControl;

class FamilyG : public ::testing::Test {
protected:
    // The provider has to be registered before KOpen, which needs the simulated driver behind it.
    // A failed open is fatal here, so the test body does not run on a closed slot.
    void SetUp() override {
        varnik::os::driver::registerProvider(varnik_driver_provider());
        ASSERT_EQ(KOpen(10, 0), 0);
    }
};

// Returns a copy, so a record kept in a variable does not follow later calls and must be fetched
// again after each change.
_ADC_INFO_EXT board(int32_t type = 10) {
    return boardtest::boardRecord(type);
}
// Writes past the library, straight into the type 10 board's record at a byte offset. T sets the
// width of the value handed on, so callers spell it out: a bare literal would be deduced as int,
// not as a 16-bit field.
template <typename T> void poke(std::size_t offset, T value) {
    boardtest::pokeRecord(10, offset, value);
}

TEST_F(FamilyG, TheSecondClassServesType4106FromSlot137) {
    // Both request counts are taken before the open, so the checks below can tell which board it
    // talked to: the first count must stand still while the second grows.
    uint64_t first = SimControl::requestCount(10, 0);
    uint64_t second = SimControl::requestCount(4106, 0);
    ASSERT_EQ(KOpen(4106, 0), 0);
    EXPECT_NE(famG().slots[137].handle, nullptr);
    EXPECT_EQ(SimControl::requestCount(10, 0), first);
    EXPECT_GT(SimControl::requestCount(4106, 0), second);
    EXPECT_EQ(KSetChannelADC(4106, 0, 3), 0);
    EXPECT_EQ(board(4106).Channel, 3u);
    EXPECT_EQ(board(10).Channel, 1u);
    // This call takes a slot number instead of type and index. 274 is twice 137, the slot where
    // the second class starts, and must be refused with 0x100.
    EXPECT_EQ(FamG_SetRateADC(274, 10), 0x100);
}

using Case = boardtest::BoardCase;
void runCases(const std::vector<Case>& cases) {
    boardtest::runBoardCases(10, cases);
}

// With 4 channels, 0x8001 passes because bit 0 lies within 0xF, and bit 15 is still written and
// counted, giving NumberInput 2. 0x30 has no bit within 0xF, so it is refused and the record keeps
// 0x8001.
TEST_F(FamilyG, ChannelsGainsAndPairs) {
    // Static so that the lambdas without captures can name it. It also keeps its value between
    // rows: the refused channel 16 must leave the 0 that channel 15 stored.
    static int32_t on;
    runCases({
        {"a mask beyond 16 bits", nullptr, [] { return KSetChannelADC(10, 0, 0x10000); }, 0x200,
         [](auto& r) { return r.Channel == 1; }},
        {"mask 0 is refused", nullptr, [] { return KSetChannelADC(10, 0, 0); }, 0x200,
         [](auto& r) { return r.Channel == 1; }},
        {"a mask that shares a bit with 4 channels is written as given", [] { poke<uint16_t>(832, 4); },
         [] { return KSetChannelADC(10, 0, 0x8001); }, 0,
         [](auto& r) { return r.Channel == 0x8001 && r.NumberInput == 2; }},
        {"a mask outside the 4 channels is refused", nullptr, [] { return KSetChannelADC(10, 0, 0x30); },
         0x200, [](auto& r) { return r.Channel == 0x8001; }},
        {"a pair's second channel enables the pair through its first",
         [] {
             // Mask 0x9 asks for channels 0 and 3. Channel 3 is the second of its pair, so its bit
             // moves to channel 2: 0x1 | 0x4 = 0x5, still two inputs.
             poke<uint16_t>(832, 16);
             poke<uint32_t>(1116, 0x2); // channels 2 and 3 form a pair
         },
         [] { return KSetChannelADC(10, 0, 0x9); }, 0,
         [](auto& r) { return r.Channel == 0x5 && r.NumberInput == 2; }},
        {"channel 15 answers", nullptr, [] { return KGetInputADC(10, 0, 15, &on); }, 0,
         [](auto&) { return on == 0; }},
        {"channel 16 is refused", nullptr, [] { return KGetInputADC(10, 0, 16, &on); }, 0x200,
         [](auto&) { return on == 0; }},
        {"every gain code becomes 0 of factor 1", nullptr, [] { return AdcAmplify(10, 0, 15, 3); }, 0,
         [](auto& r) { return r.KodAmplify[15] == 0 && r.Amplify[15] == 1.0 && r.PreAmplify[15] == 1.0; }},
        {"a DAC mask above 3", nullptr, [] { return KSetChannelDAC(10, 0, 4); }, 0x200,
         [](auto& r) { return r.ChannelDAC == 1; }},
        {"DAC mask 3", nullptr, [] { return KSetChannelDAC(10, 0, 3); }, 0,
         [](auto& r) { return r.ChannelDAC == 3; }},
    });
}

// The expected rates all fit 96,000,000 / divider, shared among the channels for the ADC: 192
// gives 500 kHz, 240 gives 400 kHz, and 240 with two channels gives 200 kHz on each. A step of 0
// reports the present rate without moving the divider.
TEST_F(FamilyG, RatesAndTheirSteps) {
    static double hz;
    runCases({
        {"one channel at 500 kHz steps up to nothing faster",
         [] {
             // Clears the pairs so that mask 3 further down counts as two channels; as a pair,
             // channels 0 and 1 would fold into one and the rate would not halve.
             poke<uint32_t>(1116, 0);
             ASSERT_EQ(KSetChannelADC(10, 0, 1), 0);
             ASSERT_EQ(AdcRate(10, 0, 192), 0);
         },
         [] { return KSetNextFreqADC(10, 0, 1, &hz); }, 0,
         [](auto& r) { return hz == 500'000 && r.Rate == 192 && r.FreqADC == 500'000; }},
        {"one step down is 400 kHz, divider 240", nullptr, [] { return KSetNextFreqADC(10, 0, -1, &hz); }, 0,
         [](auto& r) { return hz == 400'000 && r.Rate == 240; }},
        {"two channels halve the rate of each", [] { ASSERT_EQ(KSetChannelADC(10, 0, 3), 0); },
         [] { return KSetNextFreqADC(10, 0, 0, &hz); }, 0,
         [](auto& r) { return hz == 200'000 && r.FreqADC == 200'000 && r.MaxFreqADC == 250'000; }},
        {"the DAC steps from 100 kHz to 160 kHz", nullptr, [] { return KSetNextFreqDAC(10, 0, 1, &hz); }, 0,
         [](auto& r) { return hz == 160'000 && r.RateDAC == 600 && r.FreqDAC == 160'000; }},
        {"the DAC divider out of range", nullptr, [] { return AdcRateDac(10, 0, 65536); }, 0x200,
         [](auto& r) { return r.RateDAC == 600; }},
        {"DAC packets follow its rate", [] { poke<uint16_t>(1126, 100); },
         [] { return AdcRateDac(10, 0, 960); }, 0,
         [](auto& r) { return r.QuantityPacketsDAC == 500 && r.FreqDAC == 100'000; }},
        {"the slow variant keeps the ADC at 10 kHz at most",
         [] {
             // Turns the board into the slow variant for this row and the two after it.
             poke<uint16_t>(92, 4);
             ASSERT_EQ(KSetChannelADC(10, 0, 1), 0);
         },
         [] { return AdcRate(10, 0, 96); }, 0,
         [](auto& r) {
             // Divider 96 would mean 1 MHz, so it is raised to 9,600 for the 10 kHz limit. The
             // DAC, left at divider 960 by the row above, is brought down to 16 kHz as well:
             // 96,000,000 / 6,000.
             return r.Rate == 9'600 && r.FreqADC == 10'000 && r.MaxFreqADC == 10'000 &&
                    r.MaxFreqDAC == 16'000 && r.FreqDAC == 16'000 && r.RateDAC == 6'000;
         }},
        {"the slow ADC steps below the DAC", nullptr, [] { return KSetNextFreqADC(10, 0, 1, &hz); }, 0,
         [](auto& r) { return hz == 10'000 && r.Rate == 9'600; }},
        {"the slow DAC steps above the ADC", nullptr, [] { return KSetNextFreqDAC(10, 0, -1, &hz); }, 0,
         [](auto& r) { return hz == 16'000 && r.RateDAC == 6'000; }},
    });
}

// The checks mask ModaADC with 0xFF because its high byte carries the hold marks. The last row
// expects 0x43 from the row before, since a refused mode change must leave the record alone.
TEST_F(FamilyG, TheDigitalMode) {
    runCases({
        {"a record with ModaADC 0x40 runs one channel at the ADC's rate",
         [] { ASSERT_EQ(KSetChannelADC(10, 0, 0xF), 0); },
         [] {
             // Starts from the board's present record because KPutInfo takes a whole one; fields
             // not set here go back as they were read.
             _ADC_INFO r{};
             KGetData(10, 0, &r);
             r.ModaADC = 0x40;
             r.Rate = 500;
             r.ChannelDiff = 1;
             return KPutInfo(10, 0, &r);
         },
         0,
         [](auto& r) {
             // The four channels enabled in the setup shrink to channel 0, the requested pair is
             // dropped, and the DAC divider takes the ADC's 500.
             return r.NumberInput == 1 && r.Channel == 1 && r.RateDAC == 500 && r.ChannelDiff == 0 &&
                    r.MaxFreqDAC == 1'000'000;
         }},
        {"in the digital mode the DAC divider drives the ADC's", nullptr,
         [] { return AdcRateDac(10, 0, 200); }, 0, [](auto& r) { return r.Rate == 200 && r.RateDAC == 200; }},
        {"mode 0 leaves the digital mode", nullptr, [] { return KSetDigitalMode(10, 0, 0); }, 0,
         [](auto& r) { return (r.ModaADC & 0xFF) == 0 && r.MaxFreqDAC == 500'000; }},
        {"mode 1 is 0x80", nullptr, [] { return KSetDigitalMode(10, 0, 1); }, 0,
         [](auto& r) { return (r.ModaADC & 0xFF) == 0x80; }},
        {"mode 14 is 0x40 with sub-mode 3", [] { ASSERT_EQ(KSetDigitalMode(10, 0, 0), 0); },
         [] { return KSetDigitalMode(10, 0, 14); }, 0, [](auto& r) { return (r.ModaADC & 0xFF) == 0x43; }},
        {"a device without the capability answers 255", [] { poke<uint16_t>(8, 0x08); },
         [] { return KSetDigitalMode(10, 0, 0); }, 255, [](auto& r) { return (r.ModaADC & 0xFF) == 0x43; }},
    });
}

// Any non-zero argument selects its output, 5 and -1 included, and a zero leaves that output as it
// is: 1 joined by 2 and 4 gives 7, and stopping output 2 leaves 5. The refused divider row passes
// a period of 100 and expects 1000 to remain, so nothing is written in part.
TEST_F(FamilyG, ThePulseWidthBlock) {
    runCases({
        {"output 1 started twice sets bit 0 alone", [] { ASSERT_EQ(KStartPWM(10, 0, 1, 0, 0), 0); },
         [] { return KStartPWM(10, 0, 1, 0, 0); }, 0, [](auto& r) { return r.ControlPWM == 1; }},
        {"outputs 2 and 3 join it", nullptr, [] { return KStartPWM(10, 0, 0, 5, -1); }, 0,
         [](auto& r) { return r.ControlPWM == 7; }},
        {"stopping output 2", nullptr, [] { return KStopPWM(10, 0, 0, 1, 0); }, 0,
         [](auto& r) { return r.ControlPWM == 5; }},
        {"divider 1 is refused", nullptr, [] { return KSetFreqPWM(10, 0, 1, 100); }, 0x200,
         [](auto& r) { return r.PeriodPWM == 1000; }},
        {"period 1024 is refused", nullptr, [] { return KSetFreqPWM(10, 0, 2, 1024); }, 0x400,
         [](auto& r) { return r.PeriodPWM == 1000; }},
        {"divider and period are written", nullptr, [] { return KSetFreqPWM(10, 0, 65535, 400); }, 0,
         [](auto& r) { return r.DividerPWM == 65535 && r.PeriodPWM == 400; }},
        {"duties are clamped to the period, the two values below it", nullptr,
         [] { return KSetOnDutyPWM(10, 0, 500, -3, 200, 400, 399); }, 0,
         [](auto& r) {
             // The period is 400 from the row above. A duty may equal it, so 500 becomes 400 and
             // -3 becomes 0; a shift must stay under it, so 400 becomes 399.
             return r.OnDutyPWM[0] == 400 && r.OnDutyPWM[1] == 0 && r.OnDutyPWM[2] == 200 &&
                    r.ShiftPWM[0] == 399 && r.ShiftPWM[1] == 399;
         }},
    });
}

TEST_F(FamilyG, InitRestoresTheDefaultsOfEachVariant) {
    ASSERT_EQ(KSetChannelADC(10, 0, 3), 0);
    ASSERT_EQ(KInitDSP(10, 0, nullptr), 0);
    _ADC_INFO_EXT r = board();
    EXPECT_EQ(r.Channel, 0xFFFFu);
    EXPECT_EQ(r.NumberInput, 16);
    EXPECT_EQ(r.Rate, 240u); // 25 kHz on each of 16 channels
    EXPECT_DOUBLE_EQ(r.FreqADC, 25'000);
    EXPECT_EQ(r.RateDAC, 960u);
    EXPECT_EQ(r.QuantityPacketsADC, 16);
    EXPECT_EQ(r.InterruptADC, 16u * r.MaxSizePacketADC);
    poke<uint16_t>(92, 4);
    ASSERT_EQ(KInitDSP(10, 0, nullptr), 0);
    // Fetched again, since r still holds the record of the first initialisation.
    r = board();
    EXPECT_EQ(r.Channel, 1u);
    // 96,000,000 / 19,200 is 5 kHz, half of the 10 kHz this variant allows.
    EXPECT_EQ(r.Rate, 19'200u);
    EXPECT_DOUBLE_EQ(r.FreqADC, 5'000);
    EXPECT_DOUBLE_EQ(r.FreqDAC, 16'000);
}

TEST_F(FamilyG, HoldsOfThisProcess) {
    ASSERT_EQ(KExclusive1Open(10, 0), 0);
    EXPECT_EQ(famGHolds().shared(0), 1);
    EXPECT_EQ(board().ModaADC & 0xFF00, 0x100);
    EXPECT_EQ(KExclusive1Open(10, 0), 0x800); // held, by this process too
    EXPECT_EQ(KSetChannelADC(10, 0, 3), 0);   // the holder itself works on
    // Remembered so the check after the release can show that closing the hold does not close the
    // slot.
    int32_t count = famG().slots[0].count;
    ASSERT_EQ(KExclusive1Close(10, 0), 0);
    EXPECT_EQ(famGHolds().shared(0), 0);
    EXPECT_EQ(board().ModaADC & 0xFF00, 0);
    EXPECT_EQ(famG().slots[0].count, count); // the release leaves the hold's open in place
    // Nothing is held any more, so a second release is an error and not a silent success.
    EXPECT_EQ(KExclusive1Close(10, 0), 0x200);
    // A kind-1 hold refuses only its own mark; a kind-2 hold any mark.
    poke<uint16_t>(720, 0x0400);
    EXPECT_EQ(KExclusive1Open(10, 0), 0);
    // The release must clear its own mark and leave 0x0400 standing, as the refusal on the next
    // line depends on it.
    ASSERT_EQ(KExclusive1Close(10, 0), 0);
    EXPECT_EQ(KExclusive2Open(10, 0), 0x200);
    EXPECT_EQ(famGHolds().shared(0), 0); // the refused hold took its bit back
}

TEST_F(FamilyG, TheCommandBlockIsCheckedAndExchanged) {
    alignas(8) uint8_t block[512] = {};
    // One byte short of the 512 the block must have.
    int32_t size = 511;
    EXPECT_EQ(KSendCommand(10, 0, block, &size), 0x100);
    EXPECT_EQ(KSendCommand(10, 0, nullptr, &size), 0x100);
    size = 512;
    uint16_t code = 999;
    std::memcpy(block, &code, 2);
    EXPECT_EQ(KProcessCommand(10, 0, block, &size), 0);
    EXPECT_EQ(size, 512);
    // The reply comes back in the same block: the command code in the first two bytes, the status
    // in the next two.
    uint16_t reply[2];
    std::memcpy(reply, block, 4);
    EXPECT_EQ(reply[0], 999); // an unknown command comes back with a non-zero status
    EXPECT_NE(reply[1], 0);
}

} // namespace
