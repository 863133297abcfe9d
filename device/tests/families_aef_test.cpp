// Families A, E and F (types 14, 15, 18) on their simulated USB boards,
// through the exports: the rate arithmetic, the normalisation of a written
// record, channels, gains, attenuation, the command-block settings, the
// calibration writes, the model name and the built-in generator. Each case
// starts from the board's default record (every test runs in a fresh
// runtime directory) and sets the fields it depends on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "varnik/os/driver.h"
#include "varnik/os/settings.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"
#include "varnik/sim/families.h"

// Drives simulated boards of three types through the exported calls and checks the result code,
// the record the board then holds and, where it matters, how many requests reached the driver. A
// test opens its types, pokes the record fields the call depends on with put, makes the call and
// reads the fields back with get. Pokes bypass the exports, so they cost no export call and are
// not normalised. Most tests walk a table of cases on one open board, where the record carries
// over from row to row. For that reason a loop sets its input fields again before the call.
// Request counters are compared as differences, since opening and earlier calls also send
// requests.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using varnik::sim::SimControl;
using varnik::sim::SimFamilies;
namespace req = varnik::quorin::req;

// The request code that carries calibration writes; tests count it and make it fail.
constexpr uint32_t kCalibration = 0x222080;

// T sets how many bytes are written, so it has to be the width of the field, not of the value at
// hand. A failed assertion here leaves this helper but not the test that called it.
template <typename T> void put(int32_t type, std::size_t offset, T v) {
    ASSERT_TRUE(SimControl::setRecordBytes(type, 0, offset, &v, sizeof v));
}
// The caller names T because it cannot be deduced from the arguments; a type wider than the field
// would take in its neighbour.
template <typename T> T get(int32_t type, std::size_t offset) {
    T v{};
    SimControl::getRecordBytes(type, 0, offset, &v, sizeof v);
    return v;
}
// Gives a byte offset, so an array element is reached by adding index times element size:
// FIELD(KodAmplify) + 10 is element 5 of an array of uint16_t.
#define FIELD(name) offsetof(_ADC_INFO_EXT, name)

// Counts the record writes that reached the driver. Comparing it before and after a call shows
// whether the call found nothing to change.
uint64_t applies(int32_t type) {
    return SimFamilies::requests(type, 0, req::kApplyInfo);
}

// SetUp registers the provider but opens nothing, so a test can poke the record before the first
// KOpen. Types opened through openAll are closed once in TearDown; a test that calls KOpen itself
// has to balance it with KClose.
class Families : public ::testing::Test {
protected:
    void SetUp() override { varnik::os::driver::registerProvider(varnik_driver_provider()); }
    void open(int32_t type) { ASSERT_EQ(KOpen(type, 0), 0) << "type " << type; }
    void TearDown() override {
        for (int32_t t : opened_)
            KClose(t, 0);
    }
    void openAll(std::initializer_list<int32_t> types) {
        for (int32_t t : types) {
            open(t);
            opened_.push_back(t);
        }
    }
    std::vector<int32_t> opened_;
};

// ---- family A: rates ----

TEST_F(Families, FamilyAFrequencyIsTheFastestTableRateBelowTheRequestWithMargin) {
    // The rate is 80 MHz over the divider, and over the decimation when that is on: 80,000,000 /
    // 160 / 20 = 25,000 Hz in mode 2. A margin of a tenth fits the last two rows: 95,000 x 1.1 =
    // 104,500 admits the 100,000 Hz of mode 5, but 90,000 x 1.1 = 99,000 does not, so mode 1 with
    // 50,000 Hz is next.
    openAll({14});
    struct Case {
        const char* what;
        uint16_t bits, mode;
        double request;
        uint32_t rate;
        uint16_t modeAfter;
        double obtained;
    } cases[] = {
        {"16-bit, decimation off, 400 kHz", 16, 0, 400'000, 200, 0, 400'000},
        {"16-bit, decimation off, 1 Hz: the slowest divider", 16, 0, 1, 800, 0, 100'000},
        {"16-bit, decimation off, 1 MHz: the fastest divider", 16, 0, 1e6, 160, 0, 500'000},
        {"16-bit, decimation on, 30 kHz: mode 2 at divider 160", 16, 1, 30'000, 160, 2, 25'000},
        {"24-bit fast, decimation on, 95 kHz: mode 5 divides by 5", 24, 3, 95'000, 160, 5, 100'000},
        {"24-bit fast, decimation on, 90 kHz: then mode 1", 24, 3, 90'000, 160, 1, 50'000},
    };
    for (const Case& c : cases) {
        put<uint16_t>(14, FIELD(BitsADC), c.bits);
        put<uint16_t>(14, FIELD(ModaADC), c.mode);
        put<double>(14, FIELD(MaxFreqADC), 100'000.0);
        // 999 is not a divider expected by a row, so a call that left Rate alone would fail the
        // check.
        put<uint32_t>(14, FIELD(Rate), 999);
        double hz = -1;
        EXPECT_EQ(KSetFreqADC(14, 0, c.request, &hz), 0) << c.what;
        EXPECT_DOUBLE_EQ(hz, c.obtained) << c.what;
        EXPECT_EQ(get<uint32_t>(14, FIELD(Rate)), c.rate) << c.what;
        EXPECT_EQ(get<uint16_t>(14, FIELD(ModaADC)) & 0xFF, c.modeAfter) << c.what;
    }
}

// 80,000,000 / 200 is exactly the 400,000 Hz requested. The call still has to report the rate
// through hz, although it sends no record.
TEST_F(Families, FamilyAFrequencyAtTheCurrentRateWritesNothing) {
    openAll({14});
    put<uint16_t>(14, FIELD(BitsADC), 16);
    put<uint32_t>(14, FIELD(Rate), 200);
    const uint64_t before = applies(14);
    double hz = 0;
    EXPECT_EQ(KSetFreqADC(14, 0, 400'000, &hz), 0);
    EXPECT_DOUBLE_EQ(hz, 400'000);
    EXPECT_EQ(applies(14), before);
}

// With decimation on, the divider is split by 10, 20, 100 and 200 (modes 1 to 4) until the
// quotient is no more than 160. For 4000 the quotients are 400, 200 and 40, which ends in mode 3.
// 1234 is no multiple of 10 and stays whole in mode 1, and 160 needs no split. With decimation off
// the divider is just limited to 1 through 65535.
TEST_F(Families, FamilyADividerSplitsIntoModeAndClockDividerWithDecimation) {
    openAll({14});
    struct Case {
        uint16_t mode;
        uint32_t divider, rate;
        uint16_t modeAfter;
    } cases[] = {
        {1, 1600, 160, 1},
        {1, 4000, 40, 3},
        {2, 1234, 1234, 1},
        {1, 160, 160, 1},
        // A quotient still above 160 after the largest factor stays at mode 4.
        {1, 64000, 320, 4},
        {0, 0, 1, 0},
        {0, 70000, 65535, 0},
    };
    put<uint16_t>(14, FIELD(BitsADC), 16);
    // The mode is poked for each row because it decides whether the divider is split, and the
    // previous call may have changed it.
    for (const Case& c : cases) {
        put<uint16_t>(14, FIELD(ModaADC), c.mode);
        EXPECT_EQ(AdcRate(14, 0, c.divider), 0) << c.divider;
        EXPECT_EQ(get<uint32_t>(14, FIELD(Rate)), c.rate) << c.divider;
        EXPECT_EQ(get<uint16_t>(14, FIELD(ModaADC)) & 0xFF, c.modeAfter) << c.divider;
    }
}

// A step moves to the neighbour in the divider table: up from 320 (250 kHz) to 200 (400 kHz), down
// again to 320.
TEST_F(Families, FamilyAStepOfTheAdcRateReturnsTheApplyResultWithoutItsMark) {
    openAll({14});
    put<uint16_t>(14, FIELD(BitsADC), 16);
    put<uint32_t>(14, FIELD(Rate), 320);
    double hz = 0;
    EXPECT_EQ(KSetNextFreqADC(14, 0, 1, &hz), 0);
    EXPECT_EQ(get<uint32_t>(14, FIELD(Rate)), 200u);
    EXPECT_DOUBLE_EQ(hz, 400'000);
    EXPECT_EQ(KSetNextFreqADC(14, 0, -1, &hz), 0);
    EXPECT_EQ(get<uint32_t>(14, FIELD(Rate)), 320u);
    // Rate is back at 320 here, so the step up has something to write and the armed failure is
    // met. The ADC step returns the bare 0x800, while the DAC step adds 0x2000 to the same failure
    // and returns 0x2800.
    SimControl::failNext(14, 0, req::kApplyInfo);
    EXPECT_EQ(KSetNextFreqADC(14, 0, 1, &hz), 0x800);
    SimControl::failNext(14, 0, req::kApplyInfo);
    EXPECT_EQ(KSetNextFreqDAC(14, 0, 1, &hz), 0x2800);
}

// A request of 1 Hz would lead to the slowest divider. The limit stops it at 3200, because
// 80,000,000 / 3200 = 25,000 Hz.
TEST_F(Families, FamilyADacOfA24BitDeviceNeverRunsBelow25kHzBesideAFasterAdc) {
    openAll({14});
    put<uint16_t>(14, FIELD(BitsADC), 24);
    put<uint16_t>(14, FIELD(ModaADC), 0);
    double hz = 0;
    EXPECT_EQ(KSetFreqDAC(14, 0, 1, &hz), 0);
    EXPECT_EQ(get<uint32_t>(14, FIELD(RateDAC)), 3200u); // 8000 would give 10 kHz
    EXPECT_DOUBLE_EQ(hz, 25'000);
}

// ---- family A: channels, gains, attenuation, written records ----

TEST_F(Families, FamilyAChannelMasksOutsideTheDeviceAreRefused) {
    openAll({14});
    put<uint16_t>(14, FIELD(QuantityChannelADC), 8);
    struct Case {
        uint32_t mask;
        int32_t result;
        bool reachesDevice;
    } cases[] = {{0, 0x200, false}, {0x10000, 0x200, false}, {0x100, 0x200, true}, {0x81, 0, true}};
    for (const Case& c : cases) {
        const uint64_t before = SimControl::requestCount(14, 0);
        EXPECT_EQ(KSetChannelADC(14, 0, c.mask), c.result) << c.mask;
        // Compares the total request count, not just applies, so that a mere read of the record
        // would show as well.
        EXPECT_EQ(SimControl::requestCount(14, 0) != before, c.reachesDevice) << c.mask;
    }
    EXPECT_EQ(get<uint32_t>(14, FIELD(Channel)), 0x81u);
    // 0x81 has two bits set, inputs 0 and 7, and the count of inputs follows the mask.
    EXPECT_EQ(get<uint16_t>(14, FIELD(NumberInput)), 2);
    EXPECT_EQ(KSetChannelDAC(14, 0, 4), 0x200);
}

// A put repairs what KSetChannelADC refuses. If the mask has no bit among the eight physical
// inputs, bit 0 is added and the upper bits stay: 0x100 becomes 0x101, and 0 becomes 1.
TEST_F(Families, FamilyAWrittenRecordWithoutPhysicalInputsGetsInputZero) {
    openAll({14});
    put<uint16_t>(14, FIELD(QuantityChannelADC), 8);
    _ADC_INFO info{};
    ASSERT_EQ(AdcGetInfo(14, 0, &info), 0);
    info.Channel = 0x100; // a bit above the eight physical inputs only
    ASSERT_EQ(KPutInfo(14, 0, &info), 0);
    EXPECT_EQ(get<uint32_t>(14, FIELD(Channel)), 0x101u);
    info.Channel = 0;
    ASSERT_EQ(KPutInfo(14, 0, &info), 0);
    EXPECT_EQ(get<uint32_t>(14, FIELD(Channel)), 1u);
    EXPECT_EQ(get<uint16_t>(14, FIELD(NumberInput)), 1);
}

// The packet size is a whole number of frames, a frame being inputs times words per sample. The
// packet count is lowered to what 10 ms of data fill, but not raised: 24-bit data above 50 kHz
// would allow 4 x 250,000 / 160 / 100 = 62, and the 8 asked for stay.
TEST_F(Families, FamilyAWrittenRecordGetsPacketsOfWholeFramesAndAtMostOneInterruptPer10ms) {
    openAll({14});
    struct Case {
        const char* what;
        uint16_t bits, flags;
        uint32_t rate;
        uint16_t packetsBefore;
        uint16_t size, packets, packetsDac;
    } cases[] = {
        // g = 2 inputs x 1 word; 1024 / 2 whole frames; 2 x 250 kHz / 1024 / 100 = 4.88
        {"16-bit", 16, 0x4, 320, 8, 1024, 4, 97},
        // g = 2 x 2 words; the 24-bit attenuator models take 40 frames above 50 kHz
        {"24-bit above 50 kHz", 24, 0x4, 320, 8, 160, 8, 97},
        {"24-bit at 50 kHz", 24, 0x4, 1600, 8, 100, 8, 97},
        {"24-bit without the attenuator bit", 24, 0x0, 320, 8, 1024, 8, 97},
        {"at least one packet", 16, 0x4, 800, 1, 1024, 1, 97},
    };
    // With the attenuator bit, 24-bit packets take 40 frames of 4 words, 160, at 250 kHz and 25
    // frames, 100, at 50 kHz. Rate 1600 gives exactly 50 kHz, so that row pins the border to the
    // slower side.
    for (const Case& c : cases) {
        put<uint16_t>(14, FIELD(BitsADC), c.bits);
        put<uint16_t>(14, FIELD(OptionFlags), c.flags);
        _ADC_INFO info{};
        ASSERT_EQ(AdcGetInfo(14, 0, &info), 0);
        // Channel 3 selects two inputs, the factor 2 in the frame sizes of the table.
        info.Channel = 3;
        info.WordsADC = c.bits > 16 ? 2 : 1;
        info.WordsDAC = 1;
        info.NumberOutDAC = 1;
        info.Rate = c.rate;
        // The DAC settings are the same in all rows, so the expected DAC packet count must not
        // depend on the ADC side. 97 packets of 256 words are 24,832 words, close to 50 ms at
        // 80,000,000 / 160 = 500,000 Hz.
        info.RateDAC = 160;
        info.MaxSizePacketADC = 1024;
        info.SizePacketDAC = 256;
        info.QuantityPacketsADC = c.packetsBefore;
        ASSERT_EQ(KPutInfo(14, 0, &info), 0) << c.what;
        EXPECT_EQ(get<uint16_t>(14, FIELD(SizePacketADC)), c.size) << c.what;
        EXPECT_EQ(get<uint16_t>(14, FIELD(QuantityPacketsADC)), c.packets) << c.what;
        EXPECT_EQ(get<uint16_t>(14, FIELD(QuantityPacketsDAC)), c.packetsDac) << c.what;
    }
}

// Opening compares the stored FreqDAC with the rate computed from RateDAC, rounded to single
// precision. 80,000,000 / 160 = 500,000 fits a float exactly and nothing is written. 80,000,000 /
// 3 does not, so even the right double counts as different and is written once more.
TEST_F(Families, FamilyAOpenWritesTheRatesWhenTheDacRateDiffersInSinglePrecision) {
    struct Case {
        uint32_t rateDac;
        double freqDac;
        uint64_t writes;
    } cases[] = {
        {160, 500'000.0, 0},
        {160, 400'000.0, 1},
        {3, 80e6 / 3, 1}, // the same rate, but not a single-precision number
    };
    for (const Case& c : cases) {
        // Poked before KOpen, since the comparison under test happens during the open.
        put<uint32_t>(14, FIELD(RateDAC), c.rateDac);
        put<double>(14, FIELD(FreqDAC), c.freqDac);
        const uint64_t before = SimFamilies::requests(14, 0, req::kPutData);
        ASSERT_EQ(KOpen(14, 0), 0);
        EXPECT_EQ(SimFamilies::requests(14, 0, req::kPutData) - before, c.writes) << c.freqDac;
        EXPECT_DOUBLE_EQ(get<double>(14, FIELD(FreqDAC)), c.writes ? 80e6 / c.rateDac : c.freqDac);
        // Closed in each row so that the next KOpen opens the device anew instead of raising the
        // count of an open one.
        ASSERT_EQ(KClose(14, 0), 0);
    }
}

// The put returns 0 even when it does not take the mode: the device's own state decides whether
// decimation is on, and the written record can choose a mode only within that state.
TEST_F(Families, FamilyAWriteCannotSwitchDecimationOnOrOff) {
    openAll({14});
    put<uint16_t>(14, FIELD(BitsADC), 16);
    _ADC_INFO info{};
    ASSERT_EQ(AdcGetInfo(14, 0, &info), 0);
    info.ModaADC = 2;
    ASSERT_EQ(KPutInfo(14, 0, &info), 0);
    EXPECT_EQ(get<uint16_t>(14, FIELD(ModaADC)) & 0xFF, 0);
    put<uint16_t>(14, FIELD(ModaADC), 1);
    // The poke changed the device behind info, so the record is read again before the next put.
    ASSERT_EQ(AdcGetInfo(14, 0, &info), 0);
    info.ModaADC = 3; // within "on" the mode may change
    ASSERT_EQ(KPutInfo(14, 0, &info), 0);
    EXPECT_EQ(get<uint16_t>(14, FIELD(ModaADC)) & 0xFF, 3);
    // A kind-1 hold in the high byte is not decimation: the divider of a device without it stays.
    put<uint16_t>(14, FIELD(ModaADC), 0x100);
    ASSERT_EQ(AdcGetInfo(14, 0, &info), 0);
    info.Rate = 400;
    ASSERT_EQ(KPutInfo(14, 0, &info), 0);
    EXPECT_EQ(get<uint32_t>(14, FIELD(Rate)), 400u);
    EXPECT_EQ(get<uint16_t>(14, FIELD(ModaADC)), 0x100);
}

// 16-bit devices have four gains, 1, 10, 100 and 1000, and 24-bit devices the first three. A code
// past the end takes the last one, so code 7 becomes 3 or 2 and the call still succeeds.
TEST_F(Families, FamilyAGainCodesSnapToTheTableOfTheResolution) {
    openAll({14});
    struct Case {
        uint16_t bits;
        int32_t code;
        uint16_t sent;
        double factor;
    } cases[] = {{16, 7, 3, 1000.0}, {24, 7, 2, 100.0}, {16, 1, 1, 10.0}, {24, 0, 0, 1.0}};
    for (const Case& c : cases) {
        put<uint16_t>(14, FIELD(BitsADC), c.bits);
        EXPECT_EQ(AdcAmplify(14, 0, 5, c.code), 0);
        // Input 5 is at byte 5 x 2 = 10 among the codes and at byte 5 x 8 = 40 among the factors.
        EXPECT_EQ(get<uint16_t>(14, FIELD(KodAmplify) + 10), c.sent) << c.bits << " " << c.code;
        EXPECT_DOUBLE_EQ(get<double>(14, FIELD(Amplify) + 40), c.factor) << c.bits << " " << c.code;
    }
    EXPECT_EQ(AdcAmplify(14, 0, 16, 0), 0x200);
}

// With revision 3 and flag 0x4 the value is sent as a fraction of 65536: 0.5 becomes 32768. Larger
// values stop at 0xFFFF, which reads back as 65535 / 65536 and not as 1. Revision 2 is sent 0xFFFF
// whatever was asked, and without the flag the reported factor is exactly 1.
TEST_F(Families, FamilyAAttenuationIsAFractionFromRevision3) {
    openAll({14});
    struct Case {
        uint16_t revision, flags;
        double value;
        uint16_t sent;
        double obtained;
    } cases[] = {
        {3, 0x4, 0.5, 32768, 0.5},
        {2, 0x4, 0.5, 0xFFFF, 65535.0 / 65536.0},
        {3, 0x4, 2.0, 0xFFFF, 65535.0 / 65536.0},
        {3, 0x0, 0.5, 0xFFFF, 1.0},
    };
    for (const Case& c : cases) {
        put<uint16_t>(14, FIELD(Revision), c.revision);
        put<uint16_t>(14, FIELD(OptionFlags), c.flags);
        // A value that no row expects, so that a call that writes nothing is not mistaken for one
        // that does.
        put<uint16_t>(14, FIELD(Atten), 0x1234);
        double obtained = 0;
        EXPECT_EQ(AdcSetAtt(14, 0, 0, c.value, &obtained), 0);
        EXPECT_DOUBLE_EQ(obtained, c.obtained) << c.revision << " " << c.value;
        if (c.flags) {
            EXPECT_EQ(get<uint16_t>(14, FIELD(Atten)), c.sent) << c.revision << " " << c.value;
        }
    }
    double obtained = 0;
    EXPECT_EQ(AdcSetAtt(14, 0, 2, 0.5, &obtained), 0x200);
}

// The pokes move Channel and DigitalOutput away from their defaults first, otherwise the reset
// could do nothing and still pass. FreqADC has to agree with the new divider: 80,000,000 / 320 =
// 250,000 Hz.
TEST_F(Families, FamilyAResetWritesTheDefaults) {
    openAll({14});
    put<uint16_t>(14, FIELD(BitsADC), 16);
    put<uint32_t>(14, FIELD(Channel), 5);
    put<uint32_t>(14, FIELD(DigitalOutput), 0xFF);
    EXPECT_EQ(KInitDSP(14, 0, nullptr), 0);
    EXPECT_EQ(get<uint32_t>(14, FIELD(Channel)), 0xFFFFu);
    EXPECT_EQ(get<uint32_t>(14, FIELD(Rate)), 320u);
    EXPECT_EQ(get<uint32_t>(14, FIELD(RateDAC)), 160u);
    EXPECT_DOUBLE_EQ(get<double>(14, FIELD(FreqADC)), 250'000);
    EXPECT_EQ(get<uint32_t>(14, FIELD(DigitalOutput)), 0u);
}

// The mask is added to the bits already set, so 0x1 over 0x5 changes nothing and sends no request.
// KClrBitDigOutput takes a bit number and not a mask: clearing bit 2 turns 0x5 into 0x1.
TEST_F(Families, FamilyADigitalBitsAreWrittenOnlyWhenTheyChange) {
    openAll({14});
    EXPECT_EQ(KSetBitMaskDigOutput(14, 0, 0x5), 0);
    EXPECT_EQ(get<uint32_t>(14, FIELD(DigitalOutput)), 0x5u);
    const uint64_t before = SimFamilies::requests(14, 0, req::kSetDigOutput);
    EXPECT_EQ(KSetBitMaskDigOutput(14, 0, 0x1), 0);
    EXPECT_EQ(SimFamilies::requests(14, 0, req::kSetDigOutput), before);
    EXPECT_EQ(KClrBitDigOutput(14, 0, 2), 0);
    EXPECT_EQ(get<uint32_t>(14, FIELD(DigitalOutput)), 0x1u);
}

// ---- family A: command blocks and settings ----

TEST_F(Families, FamilyANetworkPortOutsideItsRangeIsRefusedBeforeTheDevice) {
    // The accepted ports run from 1025 to 63482, and the loops test both ends and the values just
    // outside them. The refusal must leave the total request count alone, so the port is checked
    // before the device is read.
    openAll({14});
    const uint8_t address[4] = {10, 0, 0, 7}, mask[4] = {255, 255, 0, 0}, gateway[4] = {10, 0, 0, 1};
    const uint8_t mac[6] = {2, 3, 4, 5, 6, 7}, option1 = 9, option2 = 8;
    for (uint16_t port : {uint16_t(1024), uint16_t(63483)}) {
        const uint64_t before = SimControl::requestCount(14, 0);
        EXPECT_EQ(KSaveSettingsEthernet(14, 0, address, &port, mask, gateway, mac, &option1, &option2, 1, 2),
                  0x200);
        EXPECT_EQ(SimControl::requestCount(14, 0), before);
    }
    for (uint16_t port : {uint16_t(1025), uint16_t(63482)}) {
        // The two trailing words have different values, here and in the options, so that a swapped
        // pair would show in the read-back.
        EXPECT_EQ(KSaveSettingsEthernet(14, 0, address, &port, mask, gateway, mac, &option1, &option2, 0x1111,
                                        0x2222),
                  0);
        uint8_t a[4], m[4], g[4], h[6], o1, o2;
        uint16_t p, w1, w2;
        EXPECT_EQ(KReadSettingsEthernet(14, 0, a, &p, m, g, h, &o1, &o2, &w1, &w2), 0);
        EXPECT_EQ(p, port);
        EXPECT_EQ(0, std::memcmp(a, address, 4));
        EXPECT_EQ(0, std::memcmp(m, mask, 4));
        EXPECT_EQ(0, std::memcmp(g, gateway, 4));
        EXPECT_EQ(0, std::memcmp(h, mac, 6));
        EXPECT_EQ(o1, 9);
        EXPECT_EQ(o2, 8);
        EXPECT_EQ(w1, 0x1111);
        EXPECT_EQ(w2, 0x2222);
    }
}

// Turns the pointers into strings so that EXPECT_EQ compares the text and not the addresses.
std::u16string utf16(const char16_t* s) {
    return std::u16string(s);
}

// Length counts UTF-8 bytes with the terminator: five Cyrillic letters take 5 x 2 + 1 = 11. A long
// ASCII text is cut to 31 characters and a zero, but twenty Cyrillic letters need 40 bytes and are
// refused instead of cut. An unpaired surrogate has no UTF-8 form. A null text stores an empty
// label of length 0.
TEST_F(Families, FamilyALabelTravelsAsUtf8WithItsLastByteZero) {
    openAll({14});
    struct Case {
        const char* what;
        const char16_t* text;
        int32_t result;
        uint32_t length;
        const char* stored; // the 32 stored bytes begin with this
        const char16_t* readBack;
    } cases[] = {
        {"40 characters", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", 0, 32,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
        {"short text with its terminator", u"Stand 3", 0, 8, "Stand 3", u"Stand 3"},
        {"Cyrillic", u"Стенд", 0, 11, "\xD0\xA1\xD1\x82\xD0\xB5\xD0\xBD\xD0\xB4", u"Стенд"},
        {"null", nullptr, 0, 0, "", u""},
        {"more than 32 bytes of UTF-8", u"СтендСтендСтендСтенд", 0x200, 0, "", u""},
        {"an unpaired surrogate", u"ab\xD800", 0x200, 0, "", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KSetDeviceLabel(14, 0, c.text), c.result) << c.what;
        // A refused text has no stored form of its own, so the row ends here.
        if (c.result != 0) continue;
        uint8_t bytes[32];
        // Starts at a length no row expects, so the check fails if the simulator does not fill it
        // in.
        uint32_t length = 99;
        ASSERT_TRUE(SimFamilies::label(14, 0, bytes, &length));
        EXPECT_EQ(length, c.length) << c.what;
        EXPECT_EQ(0, std::memcmp(bytes, c.stored, std::strlen(c.stored))) << c.what;
        EXPECT_EQ(bytes[31], 0) << c.what;
        char16_t out[40];
        EXPECT_EQ(KGetDeviceLabel(14, 0, out, 40), 0) << c.what;
        EXPECT_EQ(utf16(out), utf16(c.readBack)) << c.what;
    }
    // 31 characters are one too few for the call, which refuses but still leaves an empty string
    // in the buffer. The x placed there beforehand makes that visible.
    char16_t small[31] = {u'x'};
    EXPECT_EQ(KGetDeviceLabel(14, 0, small, 31), 0x200);
    EXPECT_EQ(small[0], 0);
}

// The values are read back from a block that carries a tag. The reader accepts null for values the
// caller does not want.
TEST_F(Families, FamilyATimeSynchronisationSettingsNeedTheirTag) {
    openAll({14});
    EXPECT_EQ(KSaveSettingsPTP(14, 0, 1, 0, 7, 8, 9), 0);
    uint8_t a = 9, b = 9, c = 0, d = 0, e = 0;
    EXPECT_EQ(KReadSettingsPTP(14, 0, &a, &b, &c, &d, &e), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(d, 8);
    EXPECT_EQ(e, 9);
    EXPECT_EQ(KReadSettingsPTP(14, 0, nullptr, &b, nullptr, nullptr, &e), 0);
    // With a foreign tag the read fails with 0x900 and zeroes its outputs. The variables still
    // hold 1, 7, 8 and 9 from the first read, so the zeros prove that the call cleared them.
    SimFamilies::setPtpTag(14, 0, "ABCD");
    EXPECT_EQ(KReadSettingsPTP(14, 0, &a, &b, &c, &d, &e), 0x900);
    EXPECT_EQ(a | b | c | d | e, 0);
}

// The level is converted to converter codes with the input's own gain and ratio, then cut towards
// zero: 250 / 1000 x 10 / ratio.
TEST_F(Families, FamilyAVibrationLevelTravelsInCodes) {
    openAll({14});
    // Kept as a float and used as such in the expected level. 0.001f is slightly more than 0.001,
    // so the quotient is just under 2500 and is cut to 2499; the literal 0.001 would predict
    // another code.
    const float ratio = 0.001f;
    put<float>(14, FIELD(DigitalResolChanADC) + 3 * 4, ratio);
    put<double>(14, FIELD(Amplify) + 3 * 8, 10.0);
    const uint8_t extra[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(KSetVibrationControlParams(14, 0, 3, 250.0, 6, 1.5, extra, 5), 0);
    uint8_t block[512];
    // Fetches the command block as the device received it. The payload starts at byte 8, and its
    // length at byte 4 counts four values of 4 bytes and the 5 extra bytes: 4 x 4 + 5 = 21.
    ASSERT_TRUE(SimFamilies::lastCommand(14, 0, 1301, block));
    uint32_t length, input, mode;
    int32_t level;
    float value;
    std::memcpy(&length, block + 4, 4);
    std::memcpy(&input, block + 8, 4);
    std::memcpy(&level, block + 12, 4);
    std::memcpy(&mode, block + 16, 4);
    std::memcpy(&value, block + 20, 4);
    EXPECT_EQ(length, 21u);
    EXPECT_EQ(input, 3u);
    EXPECT_EQ(level, int32_t(std::trunc(250.0 / 1000 * 10.0 / double(ratio))));
    EXPECT_EQ(mode, 6u);
    EXPECT_FLOAT_EQ(value, 1.5f);
    EXPECT_EQ(0, std::memcmp(block + 24, extra, 5));
    EXPECT_EQ(KSetVibrationControlParams(14, 0, 16, 1.0, 0, 0, nullptr, 0), 0x200);
}

// The size goes in as the buffer's capacity and comes back as the length of the reply. A buffer
// that is too small gets 0x300 and no data, while a null buffer is a plain question for the size
// and succeeds. For a reply of 600 the size still says 600, but 504 bytes are copied, a block of
// 512 less its 8 leading bytes.
TEST_F(Families, FamilyADiagnosticsBufferTooSmallGetsTheNeededSize) {
    openAll({14});
    struct Case {
        uint32_t reply;
        bool withBuffer;
        int32_t size, result, sizeAfter;
        std::size_t copied;
    } cases[] = {
        {40, true, 10, 0x300, 40, 0},
        {40, false, 0, 0, 40, 0},
        {40, true, 100, 0, 40, 40},
        {600, true, 1000, 0, 600, 504}, // a reply longer than the block carries its payload only
    };
    for (const Case& c : cases) {
        SimFamilies::setDiagnosticsLength(14, 0, c.reply);
        // The fill byte marks what was not written. The count below ends at the first 0xEE, so the
        // simulated reply must not contain that byte.
        std::vector<uint8_t> buf(1000, 0xEE);
        int32_t size = c.size;
        EXPECT_EQ(KGetVibrationControlDiagnostics(14, 0, c.withBuffer ? buf.data() : nullptr, &size),
                  c.result);
        EXPECT_EQ(size, c.sizeAfter);
        std::size_t copied = 0;
        while (copied < buf.size() && buf[copied] != 0xEE)
            ++copied;
        EXPECT_EQ(copied, c.copied) << c.reply << " " << c.size;
    }
    // Without a size there is nowhere to report the length, so the call is refused.
    EXPECT_EQ(KGetVibrationControlDiagnostics(14, 0, nullptr, nullptr), 0x200);
}

// The second identical call must add no record write. The frequency is cut to 1000, the amplitude
// is multiplied by the square root of 2 before it is turned into codes, about 2828 here, and the
// offset is converted without that factor.
TEST_F(Families, FamilyAGeneratorWritesOnlyAChangeAndSaturatesItsCodes) {
    openAll({14});
    const float ratio = 0.0005f;
    put<float>(14, FIELD(DigitalResolChanDAC), ratio);
    const uint64_t before = applies(14);
    EXPECT_EQ(KSetSineBuiltinGenerator(14, 0, 1, 1000.7, 1.0, -0.5), 0);
    EXPECT_EQ(KSetSineBuiltinGenerator(14, 0, 1, 1000.7, 1.0, -0.5), 0);
    EXPECT_EQ(applies(14), before + 1);
    EXPECT_EQ(get<uint16_t>(14, FIELD(GeneratorState)) & 0x2, 0x2);
    EXPECT_EQ(get<int32_t>(14, FIELD(SineFrequency)), 1000);
    EXPECT_EQ(get<int32_t>(14, FIELD(SineAmplitude)), int32_t(1.41421356237 / double(ratio)));
    EXPECT_EQ(get<int32_t>(14, FIELD(SineOffset)), int32_t(-0.5 / double(ratio)));
    // The limits are symmetric: 0x80000008 is the negative of 0x7FFFFFF8. Both stay inside the
    // int32_t range, so an oversized value cannot wrap round to the other sign.
    EXPECT_EQ(KSetSineBuiltinGenerator(14, 0, 0, 1e12, 1e9, -1e9), 0);
    EXPECT_EQ(get<uint16_t>(14, FIELD(GeneratorState)) & 0x2, 0);
    EXPECT_EQ(get<uint32_t>(14, FIELD(SineFrequency)), 0x7FFFFFF8u);
    EXPECT_EQ(get<uint32_t>(14, FIELD(SineAmplitude)), 0x7FFFFFF8u);
    EXPECT_EQ(get<uint32_t>(14, FIELD(SineOffset)), 0x80000008u);
    put<uint16_t>(14, FIELD(GeneratorCaps), 0x5);
    EXPECT_EQ(KSetSineBuiltinGenerator(14, 0, 1, 10, 1, 0), 0xFF00);
}

// The offset is converted with the ratio that was in force before the call: 3 x 10 / 0.5 = 60,
// where the new 0.25 would give 120. Inputs past 15 and outputs past 1 are refused.
TEST_F(Families, FamilyACalibrationWritesCarryTheirSelector) {
    openAll({14});
    put<uint16_t>(14, FIELD(BitsADC), 24);
    put<float>(14, FIELD(DigitalResolChanADC) + 2 * 4, 0.5f);
    put<double>(14, FIELD(Amplify) + 2 * 8, 10.0);
    EXPECT_EQ(KSetCalibrDataADC(14, 0, 2, 0.25, 3.0), 0);
    EXPECT_FLOAT_EQ(get<float>(14, FIELD(DigitalResolChanADC) + 2 * 4), 0.25f);
    EXPECT_EQ(get<int32_t>(14, FIELD(CalibrOffsetADC) + 2 * 4), 60); // 3 * 10 / 0.5
    // A ratio of 0 would be a divisor, so this case checks that the new ratio is stored and the
    // offset becomes 0.
    put<float>(14, FIELD(DigitalResolChanDAC) + 1 * 4, 0.0f);
    EXPECT_EQ(KSetCalibrDataDAC(14, 0, 1, 0.125, 3.0), 0);
    EXPECT_FLOAT_EQ(get<float>(14, FIELD(DigitalResolChanDAC) + 4), 0.125f);
    EXPECT_EQ(get<int32_t>(14, FIELD(CalibrOffsetDAC) + 4), 0); // an old ratio of 0 gives no offset
    EXPECT_EQ(KSetCalibrDataADC(14, 0, 16, 1, 0), 0x200);
    EXPECT_EQ(KSetCalibrDataDAC(14, 0, 2, 1, 0), 0x200);
    // The differential entry exists only beside a single DAC output.
    uint64_t before = SimFamilies::requests(14, 0, kCalibration);
    // Returns 0 although nothing is sent, so the request count is the only sign that the entry was
    // left out.
    EXPECT_EQ(KSetCalibrDataDiffDAC(14, 0, 0, 0.5, 0), 0);
    EXPECT_EQ(SimFamilies::requests(14, 0, kCalibration), before);
    put<uint16_t>(14, FIELD(QuantityChannelDAC), 1);
    EXPECT_EQ(KSetCalibrDataDiffDAC(14, 0, 0, 0.75, 0), 0);
    EXPECT_EQ(SimFamilies::requests(14, 0, kCalibration), before + 1);
    // The differential ratio takes the place of the second output, element 1, which a device with
    // a single output does not use.
    EXPECT_FLOAT_EQ(get<float>(14, FIELD(DigitalResolChanDAC) + 4), 0.75f);
    // At 16 bits the differential call fails with 0x800, while the plain ADC calibration still
    // works and stores its ratio.
    put<uint16_t>(14, FIELD(BitsADC), 16);
    EXPECT_EQ(KSetCalibrDataDiffDAC(14, 0, 0, 0.75, 0), 0x800);
    EXPECT_EQ(KSetCalibrDataADC(14, 0, 4, 0.0625, 99), 0);
    EXPECT_FLOAT_EQ(get<float>(14, FIELD(DigitalResolChanADC) + 4 * 4), 0.0625f);
}

// A 24-bit device takes three writes per input and two per output: 16 x 3 + 2 x 2 = 52, or 4 x 3 +
// 2 = 14. The 16-bit row needs two writes in total, in spite of its 16 inputs and 2 outputs.
TEST_F(Families, FamilyADefaultCalibrationWritesEveryStep) {
    openAll({14});
    struct Case {
        uint16_t bits, inputs, outputs;
        uint64_t writes;
    } cases[] = {{24, 16, 2, 16 * 3 + 2 * 2}, {24, 4, 1, 4 * 3 + 2}, {16, 16, 2, 2}};
    for (const Case& c : cases) {
        put<uint16_t>(14, FIELD(BitsADC), c.bits);
        put<uint16_t>(14, FIELD(QuantityChannelADC), c.inputs);
        put<uint16_t>(14, FIELD(QuantityChannelDAC), c.outputs);
        const uint64_t before = SimFamilies::requests(14, 0, kCalibration);
        EXPECT_EQ(KSetDefaultCalibrData(14, 0), 0);
        EXPECT_EQ(SimFamilies::requests(14, 0, kCalibration) - before, c.writes) << c.bits << " " << c.inputs;
    }
    // The first calibration write fails, and the call has to report it instead of going on to
    // success.
    SimControl::failNext(14, 0, kCalibration);
    EXPECT_EQ(KSetDefaultCalibrData(14, 0), 0x800);
}

// At revisions 0 and 1 the name is put together from the record: the mode selects the digit 6 or
// 3, and for type 14 the number of inputs selects the last letter. In mode 1 flag 0x2 decides
// between the letters W and X and the letters J and Y. The revision 3 rows show a name from
// outside that table.
TEST_F(Families, ModelNamesComeFromTheTableBelowRevision2) {
    openAll({14, 15});
    struct Case {
        int32_t type;
        uint16_t revision, mode, flags, inputs;
        const char* name;
    } cases[] = {
        {14, 3, 0, 0, 16, "KytMA8"}, {14, 1, 0, 0, 4, "MA6W"},   {14, 1, 0, 0, 16, "MA6X"},
        {14, 1, 1, 2, 4, "MA3W"},    {14, 1, 1, 2, 8, "MA3X"},   {14, 1, 1, 0, 4, "MA3J"},
        {14, 0, 1, 0, 8, "MA3Y"},    {15, 3, 0, 0, 2, "KytME2"}, {15, 1, 1, 0, 2, "ME3P"},
        {15, 1, 0, 0, 2, "ME6P"},
    };
    for (const Case& c : cases) {
        put<uint16_t>(c.type, FIELD(Revision), c.revision);
        put<uint16_t>(c.type, FIELD(ModaADC), c.mode);
        put<uint16_t>(c.type, FIELD(OptionFlags), c.flags);
        put<uint16_t>(c.type, FIELD(QuantityChannelADC), c.inputs);
        char name[16] = {};
        EXPECT_EQ(KGetNameDevice(c.type, 0, name, sizeof name), 0);
        EXPECT_STREQ(name, c.name) << c.type << " revision " << c.revision;
    }
}

// The key is built from the interface class of the type, so the settings apply to the boards of
// that class. They are written before the board is opened, and the attenuation call shows that the
// revision also changes behaviour, not just the record.
TEST_F(Families, BoardVariantsComeFromTheMachineSettingsOfTheirClass) {
    const std::string key =
        std::string(varnik::sim::kSimKey) + "/" + std::string(varnik::quorin::interfaceClassOf(14));
    varnik::os::settings::setDword(varnik::os::Root::Machine, key, "BitsADC", 16);
    varnik::os::settings::setDword(varnik::os::Root::Machine, key, "Revision", 2);
    openAll({14});
    EXPECT_EQ(get<uint16_t>(14, FIELD(BitsADC)), 16);
    EXPECT_EQ(get<uint16_t>(14, FIELD(Revision)), 2);
    double obtained = 0;
    EXPECT_EQ(AdcSetAtt(14, 0, 0, 0.5, &obtained), 0);
    EXPECT_EQ(get<uint16_t>(14, FIELD(Atten)), 0xFFFF); // no adjustable attenuation below revision 3
}

// The wanted factor is rounded up to the next gain, even when a lower one is nearer: 50 gives 100
// and 2 gives 10. Past the top it takes the highest. The two steps follow on from that result, up
// and then down, and stop at the ends of the table: at 24 bits 100 stays 100 and then falls to 10.
TEST_F(Families, GainFactorsAndInputsThroughTheFactorAndBitExports) {
    openAll({14, 15, 18});
    struct Case {
        int32_t type;
        uint16_t bits;
        double wanted;
        double factor, next, previous;
    } cases[] = {
        {14, 16, 50.0, 100.0, 1000.0, 100.0},
        {14, 24, 5000.0, 100.0, 100.0, 10.0},
        {15, 16, 2.0, 10.0, 100.0, 10.0},
        {18, 24, 100.0, 1.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        put<uint16_t>(c.type, FIELD(BitsADC), c.bits);
        double factor = 0;
        EXPECT_EQ(AdcSetAmplify(c.type, 0, 1, c.wanted, &factor), 0) << c.type;
        EXPECT_DOUBLE_EQ(factor, c.factor) << c.type << " " << c.bits;
        EXPECT_EQ(AdcSetNextAmplify(c.type, 0, 1, 1, &factor), 0) << c.type;
        EXPECT_DOUBLE_EQ(factor, c.next) << c.type << " " << c.bits;
        EXPECT_EQ(AdcSetNextAmplify(c.type, 0, 1, -1, &factor), 0) << c.type;
        EXPECT_DOUBLE_EQ(factor, c.previous) << c.type << " " << c.bits;
        // Input 1 goes on before input 0 goes off, so the mask does not become empty in between.
        // Switching off the last input fails with 0x2200, the setter's 0x200 plus the mark 0x2000.
        EXPECT_EQ(AdcSetInput(c.type, 0, 1, 1), 0) << c.type;
        EXPECT_EQ(AdcSetInput(c.type, 0, 0, 0), 0) << c.type;
        EXPECT_EQ(get<uint32_t>(c.type, FIELD(Channel)), 2u) << c.type;
        EXPECT_EQ(AdcSetInput(c.type, 0, 1, 0), 0x2200) << c.type; // no input left: the setter refuses
    }
}

// ---- family E ----

TEST_F(Families, FamilyERatesComeFromItsTables) {
    openAll({15});
    double hz = 0;
    EXPECT_EQ(KSetFreqADC(15, 0, 100'000, &hz), 0);
    EXPECT_EQ(get<uint32_t>(15, FIELD(Rate)), 20u);
    EXPECT_DOUBLE_EQ(hz, 50'000);
    put<uint32_t>(15, FIELD(Rate), 4);
    const uint64_t before = applies(15);
    EXPECT_EQ(KSetNextFreqADC(15, 0, 1, &hz), 0);
    EXPECT_EQ(get<uint32_t>(15, FIELD(Rate)), 4u);
    EXPECT_EQ(applies(15), before);
    EXPECT_EQ(KSetNextFreqADC(15, 0, -1, &hz), 0);
    EXPECT_EQ(get<uint32_t>(15, FIELD(Rate)), 20u);
    put<uint16_t>(15, FIELD(ModaADC), 1);
    EXPECT_EQ(KSetFreqDAC(15, 0, 150'000, &hz), 0);
    EXPECT_EQ(get<uint32_t>(15, FIELD(RateDAC)), 10u); // 1 MHz / 5 is not below 165 kHz
    EXPECT_DOUBLE_EQ(hz, 100'000);
}

// A divider between two entries takes the larger one, 30 becoming 40, and one past the end takes
// the last, 5000 becoming 4000. Gain code 9 is likewise limited to 2.
TEST_F(Families, FamilyEWrittenRecordSnapsItsDividersAndKeepsTheDevicesMode) {
    openAll({15});
    _ADC_INFO info{};
    ASSERT_EQ(AdcGetInfo(15, 0, &info), 0);
    info.Rate = 30;
    info.KodAmplify[1] = 9;
    ASSERT_EQ(KPutInfo(15, 0, &info), 0);
    EXPECT_EQ(get<uint32_t>(15, FIELD(Rate)), 40u);
    EXPECT_EQ(get<uint16_t>(15, FIELD(KodAmplify) + 2), 2);
    // info still holds Rate 30, because the put did not write its result back to the caller's
    // record as far as this check relies on it. The same 30 now becomes 100 instead of 40.
    info.ModaADC = 1; // snaps by the table of the written mode, but the device keeps its own
    ASSERT_EQ(KPutInfo(15, 0, &info), 0);
    EXPECT_EQ(get<uint32_t>(15, FIELD(Rate)), 100u);
    EXPECT_EQ(get<uint16_t>(15, FIELD(ModaADC)), 0);
    EXPECT_EQ(AdcRate(15, 0, 5000), 0);
    EXPECT_EQ(get<uint32_t>(15, FIELD(Rate)), 4000u);
}

// Below revision 3 the code picks an entry from a short table, where 1 is 0.1 and 2 is 0.01, and
// larger codes take the last. From revision 3 the code is a fraction of 65536 and is sent as it
// is. This family has one DAC output, so output 1 is refused.
TEST_F(Families, FamilyEAttenuationCodesByRevision) {
    openAll({15});
    struct Case {
        uint16_t revision;
        int32_t code;
        uint16_t sent;
        double factor;
    } cases[] = {{2, 5, 2, 0.01}, {3, 5, 5, 5.0 / 65536}, {2, 1, 1, 0.1}};
    for (const Case& c : cases) {
        put<uint16_t>(15, FIELD(Revision), c.revision);
        put<uint16_t>(15, FIELD(Atten), 0);
        EXPECT_EQ(AdcAtten(15, 0, 0, c.code), 0);
        EXPECT_EQ(get<uint16_t>(15, FIELD(Atten)), c.sent) << c.revision;
        double factor = 0;
        EXPECT_EQ(KGetAttenDAC(15, 0, 0, &factor), 0);
        EXPECT_DOUBLE_EQ(factor, c.factor) << c.revision;
    }
    EXPECT_EQ(AdcAtten(15, 0, 1, 1), 0x200);
}

// The device has two inputs and one output, so masks 4 and 2 are the first ones outside.
// KSetHCPADC takes an input number and stores a mask: input 1 becomes 2. Repeating the setting
// writes nothing.
TEST_F(Families, FamilyEChannelsAndSupply) {
    openAll({15});
    EXPECT_EQ(KSetChannelADC(15, 0, 4), 0x200);
    EXPECT_EQ(KSetChannelADC(15, 0, 2), 0);
    EXPECT_EQ(get<uint32_t>(15, FIELD(Channel)), 2u);
    EXPECT_EQ(KSetChannelDAC(15, 0, 2), 0x200);
    EXPECT_EQ(KSetHCPADC(15, 0, 1, 1), 0);
    EXPECT_EQ(get<uint32_t>(15, FIELD(HCPChannel)), 2u);
    const uint64_t before = applies(15);
    EXPECT_EQ(KSetHCPADC(15, 0, 1, 1), 0);
    EXPECT_EQ(applies(15), before);
    EXPECT_EQ(KSetHCPADC(15, 0, 2, 1), 0x200);
}

// Both settings blocks and the calibration take the same path as in family A. The offset again
// uses the old ratio: 2 x 10 / 0.5 = 40.
TEST_F(Families, FamilyESettingsAndCalibrationOverUsb) {
    openAll({15});
    const uint8_t address[4] = {10, 1, 2, 3}, mask[4] = {255, 0, 0, 0}, gateway[4] = {10, 1, 2, 1};
    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6}, option1 = 1, option2 = 2;
    const uint16_t port = 2000;
    EXPECT_EQ(KSaveSettingsEthernet(15, 0, address, &port, mask, gateway, mac, &option1, &option2, 3, 4), 0);
    uint8_t a[4], m[4], g[4], h[6], o1, o2;
    uint16_t p, w1, w2;
    EXPECT_EQ(KReadSettingsEthernet(15, 0, a, &p, m, g, h, &o1, &o2, &w1, &w2), 0);
    EXPECT_EQ(p, 2000);
    EXPECT_EQ(0, std::memcmp(a, address, 4));
    EXPECT_EQ(KSaveSettingsPTP(15, 0, 0, 1, 4, 5, 6), 0);
    uint8_t s1, s2, v1, v2, v3;
    EXPECT_EQ(KReadSettingsPTP(15, 0, &s1, &s2, &v1, &v2, &v3), 0);
    EXPECT_EQ(s2, 1);
    EXPECT_EQ(v3, 6);
    put<float>(15, FIELD(DigitalResolChanADC) + 4, 0.5f);
    put<double>(15, FIELD(Amplify) + 8, 10.0);
    EXPECT_EQ(KSetCalibrDataADC(15, 0, 1, 0.25, 2.0), 0);
    EXPECT_FLOAT_EQ(get<float>(15, FIELD(DigitalResolChanADC) + 4), 0.25f);
    EXPECT_EQ(get<int32_t>(15, FIELD(CalibrOffsetADC) + 4), 40);
    EXPECT_EQ(KSetCalibrDataADC(15, 0, 2, 0.25, 2.0), 0x200);
    // The inputs take 2 x 3 writes at both revisions. The single output adds one write at revision
    // 3 and three at revision 2.
    struct Case {
        uint16_t revision;
        uint64_t writes;
    } cases[] = {{3, 2 * 3 + 1}, {2, 2 * 3 + 3}};
    for (const Case& c : cases) {
        put<uint16_t>(15, FIELD(Revision), c.revision);
        const uint64_t before = SimFamilies::requests(15, 0, kCalibration);
        EXPECT_EQ(KSetDefaultCalibrData(15, 0), 0);
        EXPECT_EQ(SimFamilies::requests(15, 0, kCalibration) - before, c.writes) << c.revision;
    }
}

// ---- family F ----

TEST_F(Families, FamilyFRatesByRevisionAndMode) {
    openAll({18});
    struct Case {
        const char* what;
        uint16_t revision, mode;
        double request;
        uint32_t rate, rateDac;
        double obtained;
    } cases[] = {
        {"revision 1, 40 kHz, margin 1.5", 1, 0, 40'000, 2, 2, 50'000},
        {"revision 1, 100 kHz", 1, 0, 100'000, 1, 1, 100'000},
        {"revision 1, 7 kHz", 1, 0, 7'000, 10, 1, 10'000},
        {"revision 1, 1 kHz: the slowest divider", 1, 0, 1'000, 20, 2, 5'000},
        {"revision 2 mode 1, 30 kHz, margin 1.1", 2, 1, 30'000, 4, 4, 25'000},
        {"revision 3 mode 2, 30 kHz at 12.288 MHz", 3, 2, 30'000, 3, 3, 32'000},
    };
    for (const Case& c : cases) {
        put<uint16_t>(18, FIELD(Revision), c.revision);
        put<uint16_t>(18, FIELD(ModaADC), c.mode);
        put<uint32_t>(18, FIELD(Rate), 999);
        double hz = 0;
        EXPECT_EQ(KSetFreqADC(18, 0, c.request, &hz), 0) << c.what;
        EXPECT_EQ(get<uint32_t>(18, FIELD(Rate)), c.rate) << c.what;
        EXPECT_EQ(get<uint32_t>(18, FIELD(RateDAC)), c.rateDac) << c.what;
        EXPECT_DOUBLE_EQ(hz, c.obtained) << c.what;
    }
}

TEST_F(Families, FamilyFWrittenRecordKeepsFourChannelsAndDrivesTheSynchronisationLines) {
    openAll({18});
    struct Case {
        uint32_t channel;
        uint16_t master, extStart, extFreq;
        uint32_t sent, output, enable;
        uint16_t inputs;
    } cases[] = {
        {0x35, 0, 0, 0, 0x5, 0, 0, 2},
        {0, 0, 0, 0, 0, 0, 0, 1},
        {0x1, 1, 1, 0, 0x1, 0x80, 0x80, 1},
        {0x1, 1, 1, 1, 0x1, 0xC0, 0xC0, 1},
    };
    for (const Case& c : cases) {
        _ADC_INFO info{};
        ASSERT_EQ(AdcGetInfo(18, 0, &info), 0);
        info.Channel = c.channel;
        info.MasterSynchr = int16_t(c.master);
        info.EnaExtStart = int16_t(c.extStart);
        info.EnaExtFreq = int16_t(c.extFreq);
        // Cleared in each row, since the record just read still has the lines of the row before.
        info.DigitalOutput = 0;
        info.DigitalOutEnable = 0;
        ASSERT_EQ(KPutInfo(18, 0, &info), 0);
        EXPECT_EQ(get<uint32_t>(18, FIELD(Channel)), c.sent) << c.channel;
        EXPECT_EQ(get<uint16_t>(18, FIELD(NumberInput)), c.inputs) << c.channel;
        EXPECT_EQ(get<uint32_t>(18, FIELD(DigitalOutput)), c.output) << c.channel;
        EXPECT_EQ(get<uint32_t>(18, FIELD(DigitalOutEnable)), c.enable) << c.channel;
        // The DAC's external start has no value of its own here; it follows that of the ADC.
        EXPECT_EQ(get<int16_t>(18, FIELD(EnaExtStartDAC)), int16_t(c.extStart));
    }
}

// Values are held between 256 and 65280, so 100 goes up and 66000 comes down. Without flag 0x4 the
// call succeeds but sends nothing, which only the request count can show.
TEST_F(Families, FamilyFAttenuationIsLimitedAndReachesTheDevice) {
    openAll({18});
    put<uint16_t>(18, FIELD(OptionFlags), 0x4);
    struct Case {
        int32_t value;
        uint16_t stored;
    } cases[] = {{100, 256}, {66000, 65280}, {1000, 1000}};
    for (const Case& c : cases) {
        EXPECT_EQ(AdcAtten(18, 0, 1, c.value), 0);
        EXPECT_EQ(get<uint16_t>(18, FIELD(Atten) + 2), c.stored) << c.value;
    }
    EXPECT_EQ(AdcAtten(18, 0, 4, 1000), 0x200);
    put<uint16_t>(18, FIELD(OptionFlags), 0);
    const uint64_t before = applies(18);
    EXPECT_EQ(AdcAtten(18, 0, 1, 5000), 0);
    EXPECT_EQ(applies(18), before);
}

// Four inputs and four outputs make 16 the first mask outside. A gain code is accepted but stored
// as 0. The reset selects all four inputs and mode 1 with divider 2: 100,000 / 2 = 50,000 Hz.
TEST_F(Families, FamilyFChannelsGainsAndReset) {
    openAll({18});
    EXPECT_EQ(KSetChannelADC(18, 0, 16), 0x200);
    EXPECT_EQ(KSetChannelADC(18, 0, 0), 0x200);
    EXPECT_EQ(KSetChannelDAC(18, 0, 16), 0x200);
    EXPECT_EQ(KSetChannelADC(18, 0, 0xA), 0);
    EXPECT_EQ(get<uint16_t>(18, FIELD(NumberInput)), 2);
    EXPECT_EQ(AdcAmplify(18, 0, 2, 3), 0);
    EXPECT_EQ(get<uint16_t>(18, FIELD(KodAmplify) + 4), 0); // no gains in this family
    EXPECT_EQ(KInitDSP(18, 0, nullptr), 0);
    EXPECT_EQ(get<uint32_t>(18, FIELD(Channel)), 0xFu);
    EXPECT_EQ(get<uint16_t>(18, FIELD(ModaADC)) & 0xFF, 1);
    EXPECT_EQ(get<uint32_t>(18, FIELD(Rate)), 2u);
    EXPECT_DOUBLE_EQ(get<double>(18, FIELD(FreqADC)), 50'000);
}

// At revision 1 a change of the DAC divider keeps the ratio between the two: ADC 10 beside DAC 1
// becomes 20 beside 2. At revision 2 DAC 4 beside ADC 20 gives 40, and the DAC then takes the same
// 40. A divider between two entries takes the larger one: 5 becomes 10, or 6 in mode 2.
TEST_F(Families, FamilyFDividersFollowEachOtherByRevision) {
    openAll({18});
    struct Case {
        const char* what;
        uint16_t revision, mode;
        uint32_t rateBefore;
        // A std::function, because the step rows capture hz by reference and such lambdas do not
        // convert to a function pointer.
        std::function<int32_t()> call;
        uint32_t rate, rateDac;
    };
    double hz = 0;
    const Case cases[] = {
        {"revision 1, ADC divider 10", 1, 0, 2, [] { return AdcRate(18, 0, 10); }, 10, 1},
        {"revision 1, ADC divider 5 snaps to 10", 1, 0, 2, [] { return AdcRate(18, 0, 5); }, 10, 1},
        {"revision 1, DAC divider 2 doubles ADC 10", 1, 0, 10, [] { return AdcRateDac(18, 0, 2); }, 20, 2},
        {"revision 1, DAC divider 1 halves ADC 2", 1, 0, 2, [] { return AdcRateDac(18, 0, 1); }, 1, 1},
        {"revision 2 mode 1, DAC 4 beside ADC 20", 2, 1, 20, [] { return AdcRateDac(18, 0, 4); }, 40, 40},
        {"revision 2 mode 2, divider 5 snaps to 6", 2, 2, 2, [] { return AdcRate(18, 0, 5); }, 6, 6},
        {"revision 2 mode 1, a step down", 2, 1, 4, [&] { return KSetNextFreqADC(18, 0, -1, &hz); }, 10, 10},
        {"revision 1, a DAC step down", 1, 0, 1, [&] { return KSetNextFreqDAC(18, 0, -1, &hz); }, 2, 2},
    };
    for (const Case& c : cases) {
        put<uint16_t>(18, FIELD(Revision), c.revision);
        put<uint16_t>(18, FIELD(ModaADC), c.mode);
        put<uint32_t>(18, FIELD(Rate), c.rateBefore);
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(get<uint32_t>(18, FIELD(Rate)), c.rate) << c.what;
        EXPECT_EQ(get<uint32_t>(18, FIELD(RateDAC)), c.rateDac) << c.what;
    }
}

// One channel is changed by rewriting the table it belongs to, so the default calibration needs
// two requests, one for the ADC and one for the DAC. Afterwards input 3 has the device's common
// ratio again in place of the 0.25 written first.
TEST_F(Families, FamilyFCalibrationWritesWholeTables) {
    openAll({18});
    EXPECT_EQ(KSetCalibrDataADC(18, 0, 3, 0.25, 99), 0);
    EXPECT_FLOAT_EQ(get<float>(18, FIELD(DigitalResolChanADC) + 12), 0.25f);
    EXPECT_EQ(KSetCalibrDataDAC(18, 0, 1, 0.5, 99), 0);
    EXPECT_FLOAT_EQ(get<float>(18, FIELD(DigitalResolChanDAC) + 4), 0.5f);
    EXPECT_EQ(KSetCalibrDataADC(18, 0, 4, 0.25, 0), 0x200);
    const uint64_t before = SimFamilies::requests(18, 0, kCalibration);
    EXPECT_EQ(KSetDefaultCalibrData(18, 0), 0);
    EXPECT_EQ(SimFamilies::requests(18, 0, kCalibration) - before, 2u);
    EXPECT_FLOAT_EQ(get<float>(18, FIELD(DigitalResolChanADC) + 12),
                    float(get<double>(18, FIELD(DigitalResolADC))));
}

// Works on two handles to one device below the exports. The lock counts its holder's requests, so
// two locks need two unlocks before the other handle gets in.
TEST_F(Families, FamilyFDriverLockIsRecursivePerHandle) {
    auto first = SimControl::openNode(18, 0), second = SimControl::openNode(18, 0);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->request(req::kLock, nullptr, 0));
    EXPECT_TRUE(first->request(req::kLock, nullptr, 0));
    EXPECT_FALSE(second->request(req::kLock, nullptr, 0));
    EXPECT_TRUE(first->request(req::kUnlock, nullptr, 0));
    EXPECT_FALSE(second->request(req::kLock, nullptr, 0)); // one lock of the first is still taken
    EXPECT_TRUE(first->request(req::kUnlock, nullptr, 0));
    EXPECT_TRUE(second->request(req::kLock, nullptr, 0));
    EXPECT_TRUE(second->request(req::kUnlock, nullptr, 0));
}

// ---- open, identity and the path without a library ----

TEST_F(Families, OpenChecksTheIdentityAndAnOpenWithoutDeviceOrLibraryIsNotFound) {
    struct Case {
        int32_t type;
        uint32_t wrongIdentity;
    } cases[] = {{14, 0x40003}, {15, 0x40003}, {18, 0x4000B}};
    for (const Case& c : cases) {
        put<uint32_t>(c.type, FIELD(DeviceIdentity), c.wrongIdentity);
        EXPECT_EQ(KOpen(c.type, 0), 0xC00) << c.type;
        // Each row's wrong identity is the right one for the other group, so the conditional swaps
        // the two values.
        put<uint32_t>(c.type, FIELD(DeviceIdentity), c.wrongIdentity == 0x40003 ? 0x4000Bu : 0x40003u);
        EXPECT_EQ(KOpen(c.type, 0), 0) << c.type;
        EXPECT_EQ(KOpen(c.type, 0), 0) << c.type;
        EXPECT_EQ(KClose(c.type, 0), 0);
        EXPECT_EQ(KClose(c.type, 0), 0);
        // Slot 3 has no USB device, and the test finds no Ethernet library.
        EXPECT_EQ(KOpen(c.type, 3), 0xA00) << c.type;
        EXPECT_EQ(KClose(c.type, 3), 0xFF01) << c.type;
        double hz = 0;
        // Bit 0x1000 is already set in 0x10FF01, so this call and the next expect the same number.
        EXPECT_EQ(KSetFreqADC(c.type, 3, 1000, &hz), 0x10FF01 | 0x1000) << c.type;
        EXPECT_EQ(KSetDigOutput(c.type, 3, 1), 0x10FF01) << c.type;
        EXPECT_EQ(KOpen(c.type, 137), 0x100) << c.type;
    }
}

// Unplugging and plugging in again leaves the first open with a dead handle. The second KOpen has
// to replace it and still count as a second open; if the count started again at one, the first
// KClose would shut the device and the second request would fail.
TEST_F(Families, AStaleHandleIsReplacedAndKeepsTheOpenCount) {
    ASSERT_EQ(KOpen(14, 0), 0);
    SimControl::plug(14, 0, false);
    SimControl::plug(14, 0, true);
    EXPECT_EQ(KOpen(14, 0), 0); // the old handle no longer answers: a new one takes its place
    double hz = 0;
    EXPECT_EQ(KSetFreqADC(14, 0, 400'000, &hz), 0);
    EXPECT_EQ(KClose(14, 0), 0);
    EXPECT_EQ(KSetFreqADC(14, 0, 200'000, &hz), 0); // one open remains
    EXPECT_EQ(KClose(14, 0), 0);
}

} // namespace
