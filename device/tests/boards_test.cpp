// The direct boards (types 0 to 9 and 11) through the exports, against the
// simulated boards: the edge cases of each generation, the DSP image loader
// and the default records of the resets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boards.h"
#include "image.h"
#include "record.h"
#include "varnik/os/driver.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/boards.h"
#include "varnik/sim/drivers.h"

// Declared here by hand with C linkage, so it links by its plain name. SetUp hands the provider it
// returns to the driver layer before a test opens a board.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using namespace varnik::quorin;
using namespace varnik::quorin::direct;
using varnik::sim::BoardControl;
using varnik::sim::SimControl;

// The board node of an index: types 0-3 hold two sub-devices per board.
uint32_t nodeOf(int32_t type, int32_t index) {
    // Integer division pairs the sub-devices: indexes 2 and 3 of type 0 both give node 1, while
    // index 2 of type 4 is node 2.
    return type <= 3 ? uint32_t(index / 2) : uint32_t(index);
}

// Reads the simulated record directly, not through an export. The offset is in bytes and i counts
// elements of T, so T must have the field's exact width: element 3 of a uint16_t array lies 6
// bytes in, of a double array 24. Only the node is passed on, so indexes 0 and 1 of types 0 to 3
// read the same bytes; a check on one sub-device's own record goes through AdcGetData.
template <typename T> T stored(int32_t type, int32_t index, std::size_t offset, std::size_t i = 0) {
    T v{};
    SimControl::getRecordBytes(type, nodeOf(type, index), offset + i * sizeof(T), &v, sizeof v);
    return v;
}
// Changes a field without an export, to set up states such as a driver error. T fixes how many
// bytes are written, which is why calls name it explicitly. SetUp writes no record fields, so
// tests that leave a disturbing value put it back themselves.
template <typename T> void store(int32_t type, int32_t index, std::size_t offset, T v) {
    SimControl::setRecordBytes(type, nodeOf(type, index), offset, &v, sizeof v);
}
// The count belongs to a node, so for types 0 to 3 it covers both sub-devices. Tests compare it
// before and after a call and don't rely on its absolute value.
uint64_t requests(int32_t type, int32_t index) {
    return SimControl::requestCount(type, nodeOf(type, index));
}

class Boards : public ::testing::Test {
protected:
    // VARNIK_DATA_DIR must be set, because a path can't be built from the null that getenv gives
    // otherwise. This runs before each test; a firmware directory that already exists is no error.
    void SetUp() override {
        varnik::os::driver::registerProvider(varnik_driver_provider());
        firmware_ = std::filesystem::path(std::getenv("VARNIK_DATA_DIR")) / "firmware";
        std::filesystem::create_directories(firmware_);
        setenv("VARNIK_FIRMWARE_DIR", firmware_.c_str(), 1);
    }
    // A failed ASSERT here returns from this helper only. The failure is recorded, but the calling
    // test goes on with its next statement.
    void open(int32_t type, int32_t index) { ASSERT_EQ(AdcOpen(type, index), 0) << "type " << type; }
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the loader reads it. Binary mode keeps the \r\n of the section images as
    // written, and an earlier file of the same name is replaced.
    void image(const std::string& name, const std::string& text) {
        std::ofstream(firmware_ / name, std::ios::binary) << text;
    }
    std::filesystem::path firmware_;
};

// ---- the older generation, told on type 0 ----

TEST_F(Boards, AnIndexOutOfRangeSendsNothing) {
    // Both boards are opened first, so that the 0x100 below comes from the index and not from a
    // board that was never opened.
    open(0, 0);
    open(4, 0);
    struct Case {
        int32_t type, index;
    } cases[] = {{0, 8}, {4, 5}, {0, -1}};
    for (auto c : cases) {
        // The count watched is that of index 0, the board that is open.
        uint64_t before = requests(c.type, 0);
        EXPECT_EQ(AdcRate(c.type, c.index, 8000), 0x100) << c.type;
        double f;
        EXPECT_EQ(KGetDigitalResolutionADC(c.type, c.index, &f), 0x100);
        EXPECT_EQ(requests(c.type, 0), before) << c.type;
    }
}

TEST_F(Boards, RateDividersOutsideOneTo65535AreRefused) {
    open(0, 0);
    struct Case {
        uint32_t divider;
        int32_t result;
    } cases[] = {{0, 0x200}, {65536, 0x200}, {65535, 0}, {1, 0}};
    // Both ends of the range are accepted: divider 1 gives 1600000 Hz and 65535 gives about 24.4
    // Hz. The stored frequency must follow the stored divider.
    for (auto c : cases) {
        EXPECT_EQ(AdcRate(0, 0, c.divider), c.result) << c.divider;
        if (c.result == 0) {
            EXPECT_EQ(stored<uint32_t>(0, 0, off::Rate), c.divider);
            EXPECT_DOUBLE_EQ(stored<double>(0, 0, off::FreqADC), 1600000.0 / c.divider);
        }
    }
}

// The divider is 1600000 over the request, with the fraction dropped and the result kept within 1
// to 65535. For 24000 the quotient is 66.67, so 66 is stored and the real frequency, about 24242
// Hz, lies above the request. 10 MHz is held at 1, and 1 Hz, which would need 1600000, at 65535.
TEST_F(Boards, FrequencyRequestsFindTheirDivider) {
    open(0, 0);
    struct Case {
        double request;
        uint32_t divider;
    } cases[] = {{25'000, 64}, {10'000'000, 1}, {1.0, 65535}, {24'000, 66}};
    for (auto c : cases) {
        double got = -1;
        EXPECT_EQ(AdcSetFreq(0, 0, c.request, &got), 0) << c.request;
        EXPECT_EQ(stored<uint32_t>(0, 0, off::Rate), c.divider) << c.request;
        EXPECT_DOUBLE_EQ(got, 1600000.0 / c.divider) << c.request;
    }
    // Starting from -1 shows that a refused request still writes its output, as 0.0.
    double got = -1;
    EXPECT_EQ(AdcSetFreq(0, 0, 0.0, &got), 0x200);
    EXPECT_EQ(got, 0.0);
    // NaN compares false with every number, so a check of the form "x <= 0" would not catch it.
    EXPECT_EQ(AdcSetFreq(0, 0, std::nan(""), &got), 0x200);
}

TEST_F(Boards, ASubDeviceInDacModeRefusesAdcOperationsAndTheReverse) {
    // Index 1 is the second sub-device of node 0; the end of the test uses the first one beside
    // it.
    open(0, 1);
    ASSERT_EQ(AdcSetTypeDac(0, 1), 0);
    uint32_t rate = 0;
    int32_t in = -1;
    SimControl::getRecordBytes(0, 0, off::Rate, &rate, 4);
    // A refused operation still costs one request, since the mode has to be read from the board
    // first. The two refusals below therefore add exactly two.
    uint64_t before = requests(0, 1);
    EXPECT_EQ(AdcRate(0, 1, 10), 2);
    EXPECT_EQ(AdcGetInput(0, 1, 0, &in), 2);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(requests(0, 1), before + 2); // the two reads, no write
    ASSERT_EQ(AdcSetTypeAdc(0, 1), 0);
    EXPECT_EQ(AdcAtten(0, 1, 0, 0x1230), 2);
    EXPECT_EQ(AdcRateDac(0, 1, 10), 2);
    // The other sub-device of the board keeps its own record and mode.
    open(0, 0);
    // Two different rates go to the two halves of one node. Each must come back from its own
    // index, and the value 2 no longer appears because index 1 is in ADC mode again.
    EXPECT_EQ(AdcRate(0, 0, 100), 0);
    EXPECT_EQ(AdcRate(0, 1, 200), 0);
    _ADC_INFO a{}, b{};
    EXPECT_EQ(AdcGetData(0, 0, &a), 0);
    EXPECT_EQ(AdcGetData(0, 1, &b), 0);
    EXPECT_EQ(a.Rate, 100u);
    EXPECT_EQ(b.Rate, 200u);
}

// Codes outside a table go to its nearest end: gain code 100 becomes 52 and 0 becomes 48. For the
// preamplifier the factor is 4096 over the stored code, so 600 snaps to 512 and gives 8.0, and 3
// snaps to 4 and gives 1024.0. Channel 3 is used so that the element offset is tested too.
TEST_F(Boards, GainsAndPreamplifiersSnapToTheirTables) {
    open(0, 0);
    struct Case {
        bool pre;
        int32_t code;
        uint16_t stored;
        double factor;
    } cases[] = {{false, 0, 48, 0.5},  {false, 100, 52, 8.0},
                 {false, 50, 50, 2.0}, {true, 5000, 4095, 4096.0 / 4095},
                 {true, 3, 4, 1024.0}, {true, 600, 512, 8.0}};
    for (auto c : cases) {
        EXPECT_EQ(c.pre ? AdcPreAmpl(0, 0, 3, c.code) : AdcAmplify(0, 0, 3, c.code), 0) << c.code;
        EXPECT_EQ(stored<uint16_t>(0, 0, c.pre ? off::PRUS : off::KodAmplify, 3), c.stored) << c.code;
        EXPECT_DOUBLE_EQ(stored<double>(0, 0, c.pre ? off::PreAmplify : off::Amplify, 3), c.factor) << c.code;
    }
    EXPECT_EQ(AdcAmplify(0, 0, 8, 49), 0x200);
    // Channel 8 is out of range as well, yet the result is 0x100 and not 0x200: the null check
    // comes before the channel check.
    EXPECT_EQ(AdcGetInput(0, 0, 8, nullptr), 0x100); // a null output is refused before anything is sent
    EXPECT_EQ(AdcPreAmpl(0, 0, 8, 4095), 0x200);
}

// The level is the top 12 bits of the word with their highest bit flipped, over 4096. 0xFFFF keeps
// 0xFFF, which flips to 0x7FF, or 2047/4096. 0x8000 flips to 0 and is raised to the minimum of 4,
// stored as 0x8040. Codes outside 16 bits are not masked but go to an end: -5 to the lowest level,
// 0x12345 to the highest.
TEST_F(Boards, AttenuationIsNormalisedAndWrittenOnlyWhenItChanges) {
    open(0, 0);
    ASSERT_EQ(AdcSetTypeDac(0, 0), 0);
    struct Case {
        int32_t code;
        uint16_t stored;
        double factor;
    } cases[] = {{0x7FF0, 0x7FF0, 4095.0 / 4096}, {0x0000, 0x0000, 0.5},    {0x8000, 0x8040, 4.0 / 4096},
                 {0xFFFF, 0xFFF0, 2047.0 / 4096}, {-5, 0x8040, 4.0 / 4096}, {0x12345, 0x7FF0, 4095.0 / 4096}};
    for (auto c : cases) {
        EXPECT_EQ(AdcAtten(0, 0, 0, c.code), 0) << c.code;
        EXPECT_EQ(stored<uint16_t>(0, 0, off::Atten), c.stored) << c.code;
        EXPECT_DOUBLE_EQ(stored<double>(0, 0, off::AttenFactor), c.factor) << c.code;
        // The comparison is made on the normalised word: 0xFFFF repeated finds 0xFFF0 stored and
        // sends no write.
        uint64_t before = requests(0, 0);
        EXPECT_EQ(AdcAtten(0, 0, 0, c.code), 0);
        EXPECT_EQ(requests(0, 0), before + 1) << "the same code again: only the read";
    }
    EXPECT_EQ(AdcAtten(0, 0, 1, 0), 0x200); // type 0 has one attenuated output
}

TEST_F(Boards, AFailedReadOfAReadModifyWriteIs0x1800) {
    open(0, 0);
    // The same AdcRate call fails at two different requests. 0x1800 is the 0x800 of the second
    // case with 0x1000 added, which tells a caller that the read failed and the change was never
    // sent.
    SimControl::failNext(0, 0, 0x22206C);
    EXPECT_EQ(AdcRate(0, 0, 10), 0x1800);
    SimControl::failNext(0, 0, 0x22200C);
    EXPECT_EQ(AdcRate(0, 0, 10), 0x800);
}

TEST_F(Boards, GetDataWithADriverErrorIs0x800AndKeepsTheError) {
    open(0, 0);
    store<uint32_t>(0, 0, off::ErrorCode, 5);
    _ADC_INFO r{};
    // The record is filled in even though the call reports failure, so a caller can still look up
    // the error code in it.
    EXPECT_EQ(AdcGetData(0, 0, &r), 0x800);
    EXPECT_EQ(r.ErrorCode, 5u);
    store<uint32_t>(0, 0, off::ErrorCode, 0);
}

TEST_F(Boards, GetInfoOfTypes0And1CompletesEvenWithAnError) {
    struct Case {
        int32_t type;
        bool completes;
    } cases[] = {{0, true}, {1, true}, {2, false}, {5, false}};
    // AdcGetInfo returns the board's error code itself, 7, where AdcGetData returns 0x800.
    // Completing the record shows in Rate: types 0 and 1 raise the stored 0 to 1 despite the
    // error, types 2 and 5 leave it at 0.
    for (auto c : cases) {
        open(c.type, 0);
        store<uint32_t>(c.type, 0, off::Rate, 0);
        store<uint32_t>(c.type, 0, off::ErrorCode, 7);
        _ADC_INFO r{};
        EXPECT_EQ(AdcGetInfo(c.type, 0, &r), 7) << c.type;
        EXPECT_EQ(r.Rate, c.completes ? 1u : 0u) << c.type;
        store<uint32_t>(c.type, 0, off::ErrorCode, 0);
    }
    _ADC_INFO r{};
    ASSERT_EQ(AdcGetInfo(0, 0, &r), 0);
    EXPECT_EQ(r.Rate, 1u);
    EXPECT_DOUBLE_EQ(r.FreqADC, 1600000.0);
    // Type 2 has a different base from type 0: divider 8 giving 125000 Hz means 1000000 Hz.
    store<uint32_t>(2, 0, off::Rate, 8);
    ASSERT_EQ(AdcGetInfo(2, 0, &r), 0);
    EXPECT_DOUBLE_EQ(r.FreqADC, 125'000.0);
}

// ---- the single-slot older boards ----

TEST_F(Boards, Type8SetsOneGainForAllChannels) {
    open(8, 0);
    // The channel argument is still range-checked, 31 being the last valid one, but the gain goes
    // to all 32 channels. Code 300 snaps to 256, factor 16.0.
    EXPECT_EQ(AdcAmplify(8, 0, 31, 300), 0);
    for (int c = 0; c < 32; ++c) {
        EXPECT_EQ(stored<uint16_t>(8, 0, off::KodAmplify, c), 256) << c;
        EXPECT_DOUBLE_EQ(stored<double>(8, 0, off::Amplify, c), 16.0) << c;
    }
    EXPECT_EQ(AdcAmplify(8, 0, 32, 300), 0x200);
    // The number of inputs is the count of set bits in the mask, and the top rate is shared among
    // them: 0xF0 has four, so 200000 / 4 = 50000. An empty mask stores 0 inputs and keeps the full
    // 200000, so the count is not used as a divisor there.
    EXPECT_EQ(AdcChannel(8, 0, 0), 0);
    EXPECT_EQ(stored<uint16_t>(8, 0, off::NumberInput), 0);
    EXPECT_DOUBLE_EQ(stored<double>(8, 0, off::MaxFreqADC), 200000.0);
    EXPECT_EQ(AdcChannel(8, 0, 0xF0), 0);
    EXPECT_EQ(stored<uint16_t>(8, 0, off::NumberInput), 4);
    EXPECT_DOUBLE_EQ(stored<double>(8, 0, off::MaxFreqADC), 50000.0);
}

TEST_F(Boards, Type4TakesItsRateInHertz) {
    open(4, 0);
    struct Case {
        uint32_t rate;
        int32_t result;
    } cases[] = {{7999, 0x200}, {48001, 0x200}, {8000, 0}, {48000, 0}};
    // Here the rate is a frequency and not a divider, with both 8000 and 48000 allowed.
    for (auto c : cases) {
        EXPECT_EQ(AdcRate(4, 0, c.rate), c.result) << c.rate;
        if (c.result == 0) {
            EXPECT_EQ(stored<uint32_t>(4, 0, off::Rate), c.rate);
        }
    }
    // AdcPutInfo corrects where AdcRate refuses: 100 is raised to 8000, and so is RateDAC, which
    // is 0 in this zeroed record.
    _ADC_INFO r{};
    r.Rate = 100;
    EXPECT_EQ(AdcPutInfo(4, 0, &r), 0);
    EXPECT_EQ(stored<uint32_t>(4, 0, off::Rate), 8000u);
    EXPECT_EQ(stored<uint32_t>(4, 0, off::RateDAC), 8000u);
}

TEST_F(Boards, Type5ReportsTheClockInUse) {
    open(5, 0);
    double f = 0;
    EXPECT_EQ(AdcGetExtFreq(5, 0, &f), 0);
    EXPECT_EQ(f, 32000000.0);
    // The enable field decides which clock is reported; until it is set, the answer is the board's
    // own 32 MHz.
    store<int16_t>(5, 0, off::EnaExtFreq, 1);
    store<double>(5, 0, off::ExtOporFreq, 10e6);
    EXPECT_EQ(AdcGetExtFreq(5, 0, &f), 0);
    EXPECT_EQ(f, 10e6);
}

// ---- the newer generation ----

TEST_F(Boards, Type6SnapsTheGainWhenItApplies) {
    open(6, 0);
    // Code 5 is not refused; it is stored as 17, with the matching factor 10.0.
    EXPECT_EQ(AdcAmplify(6, 0, 0, 5), 0);
    EXPECT_EQ(stored<uint16_t>(6, 0, off::KodAmplify), 17);
    EXPECT_DOUBLE_EQ(stored<double>(6, 0, off::Amplify), 10.0);
}

TEST_F(Boards, Type9StepsThroughItsStandardRates) {
    open(9, 0);
    ASSERT_EQ(AdcRate(9, 0, 320), 0);
    ASSERT_DOUBLE_EQ(stored<double>(9, 0, off::FreqADC), 25'000.0);
    // Steps are taken from the current rate, here 8000000 / 320 = 25000. The second +1 finds 50000
    // already at the top of the list and succeeds without moving, so the -1 lands back on 25000.
    struct Case {
        int32_t step;
        double freq;
        uint32_t divider;
    } cases[] = {{+1, 50000, 160}, {+1, 50000, 160}, {-1, 25'000, 320}};
    for (auto c : cases) {
        double got = 0;
        EXPECT_EQ(KSetNextFreqADC(9, 0, c.step, &got), 0);
        EXPECT_DOUBLE_EQ(got, c.freq);
        EXPECT_EQ(stored<uint32_t>(9, 0, off::Rate), c.divider);
    }
    // In this mode the same divider of 320 gives ten times the frequency, 250000 Hz, while
    // BaseFreqADC still reads 8000000. Code that works out the frequency from the base and the
    // divider must take the mode into account.
    store<uint16_t>(9, 0, off::ModaADC, 1);
    ASSERT_EQ(AdcRate(9, 0, 320), 0);
    EXPECT_DOUBLE_EQ(stored<double>(9, 0, off::FreqADC), 250'000.0);
    EXPECT_DOUBLE_EQ(stored<double>(9, 0, off::BaseFreqADC), 8000000.0);
    double got = 0;
    EXPECT_EQ(KSetNextFreqADC(9, 0, +1, &got), 0);
    EXPECT_EQ(stored<uint32_t>(9, 0, off::Rate), 160u);
    store<uint16_t>(9, 0, off::ModaADC, 0);
}

TEST_F(Boards, Type9ArgumentsAndTheAttenuator) {
    open(9, 0);
    // The channel argument is a mask of two channels: 1 to 3 are valid, while 0 selects none and 4
    // names a third.
    EXPECT_EQ(AdcChannel(9, 0, 0), 0x200);
    EXPECT_EQ(AdcChannel(9, 0, 4), 0x200);
    EXPECT_EQ(AdcChannel(9, 0, 3), 0);
    EXPECT_EQ(stored<uint32_t>(9, 0, off::Channel), 3u);
    EXPECT_EQ(AdcAmplify(9, 0, 0, 2), 0);
    EXPECT_DOUBLE_EQ(stored<double>(9, 0, off::Amplify), 100.0);
    EXPECT_EQ(AdcAmplify(9, 0, 0, 7), 0);
    EXPECT_EQ(stored<uint16_t>(9, 0, off::KodAmplify), 3);
    uint16_t before = stored<uint16_t>(9, 0, off::Atten);
    EXPECT_EQ(AdcAtten(9, 0, 0, 0x4000), 0); // no attenuator: nothing written
    EXPECT_EQ(stored<uint16_t>(9, 0, off::Atten), before);
    // With this capability the word is a plain 16-bit fraction: 0x4000 / 65536 = 0.25. Type 0
    // would read the same word as 3072/4096, or 0.75.
    store<uint16_t>(9, 0, off::Capabilities, 4);
    EXPECT_EQ(AdcAtten(9, 0, 1, 0x4000), 0);
    EXPECT_EQ(stored<uint16_t>(9, 0, off::Atten, 1), 0x4000);
    EXPECT_DOUBLE_EQ(stored<double>(9, 0, off::AttenFactor, 1), 0.25);
    store<uint16_t>(9, 0, off::Capabilities, 0);
}

TEST_F(Boards, ARefusedDriverLockIs0x300AndIsStillReleased) {
    open(9, 0);
    BoardControl::refuseLock(9, 0, true);
    // The release is expected even after a refused lock, so the count must rise by one for the
    // failed AdcRate.
    uint64_t releases = BoardControl::releaseCount(9, 0);
    EXPECT_EQ(AdcRate(9, 0, 100), 0x300);
    EXPECT_EQ(BoardControl::releaseCount(9, 0), releases + 1);
    _ADC_INFO r{};
    EXPECT_EQ(AdcGetInfo(9, 0, &r), 0x300);
    EXPECT_EQ(AdcPutInfo(9, 0, &r), 0x300);
    EXPECT_EQ(KInitDSP(9, 0, nullptr), 0x300 | 0x1000); // the reset's GetInfo
    BoardControl::refuseLock(9, 0, false);
}

TEST_F(Boards, GetDataOfTheNewerDevicesReportsAnOverflow) {
    for (int32_t type : {6, 9, 11}) {
        open(type, 0);
        _ADC_INFO r{};
        EXPECT_EQ(AdcGetData(type, 0, &r), 0) << type;
        // The overflow gets its own status, 0x900, apart from the 0x800 of a driver error.
        BoardControl::setOverflow(type, 0, true);
        EXPECT_EQ(AdcGetData(type, 0, &r), 0x900) << type;
        BoardControl::setOverflow(type, 0, false);
    }
}

TEST_F(Boards, ResetAndPutInfoIndexChecks) {
    open(9, 0);
    open(11, 0);
    // An index out of range gives the usual 0x100, here with 0x1000 added, as in the reset that
    // fails on a refused lock.
    EXPECT_EQ(KInitDSP(9, 137, nullptr), 0x1100);
    uint64_t before = requests(11, 0);
    _ADC_INFO r{};
    EXPECT_EQ(AdcPutInfo(11, 5, &r), 0x100);
    EXPECT_EQ(requests(11, 0), before);
}

TEST_F(Boards, TheLastCloseOfTypes6And9ClosesTheHandle) {
    for (int32_t type : {6, 9}) {
        open(type, 0);
        open(type, 0);
        // Three opens need three closes. After the first close the handle still answers; after the
        // third the same query fails with 0x800.
        open(type, 0);
        EXPECT_EQ(AdcClose(type, 0), 0);
        double f;
        EXPECT_EQ(KGetDigitalResolutionADC(type, 0, &f), 0) << "count 2: the handle is kept";
        EXPECT_EQ(AdcClose(type, 0), 0);
        EXPECT_EQ(AdcClose(type, 0), 0);
        EXPECT_EQ(KGetDigitalResolutionADC(type, 0, &f), 0x800) << "closed";
    }
}

// ---- the DSP loader ----

std::vector<std::pair<uint32_t, uint32_t>> words(int32_t type, int32_t index) {
    // The low bit of the index picks the DSP on a two-sub-device board: index 3 of type 0 is DSP 1
    // of node 1. Other types have only DSP 0 here.
    return BoardControl::dspWords(type, nodeOf(type, index), uint32_t(type <= 3 ? index & 1 : 0));
}
using Words = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(Boards, SectionImagesLoadProgramAndDataWithTheFirstWordLast) {
    struct Case {
        const char* text;
        int32_t index;
        Words expected;
    } cases[] = {
        {"@PA 10\r\n1 2\r\n#\r\n@DA 20\r\n7 8\r\n#\r\n@PA 100\r\n3\r\n#\r\n",
         0,
         {{0, 0}, {0x10, 1}, {0x11, 2}, {0x100, 3}, {0x4020, 7}, {0x4021, 8}, {0x8000, 0}}},
        {"junk @PA 0 AA BB # @DA 0 0x5 #", 0, {{0, 0xAA}, {1, 0xBB}, {0x4000, 5}, {0x8000, 0}}},
        {"@PA 40 FFFFFF #", 1, {{0, 1}, {0x40, 0xFFFFFF}, {0x8000, 0}}},
    };
    // Data sections land 0x4000 higher, so @DA 20 starts at 0x4020. Text before the first section
    // is skipped, and a 0x prefix is accepted. Word 0 is written even when the image has none; in
    // these cases it then holds 0 for index 0 and 1 for index 1.
    for (auto& c : cases) {
        open(0, c.index);
        // Without this, words loaded by the previous case would still be there and spoil the exact
        // comparison.
        BoardControl::clearDsp(0, 0);
        image("case.txt", c.text);
        EXPECT_EQ(KInitDSP(0, c.index, "case.txt"), 0) << c.text;
        EXPECT_EQ(words(0, c.index), c.expected) << c.text;
    }
}

TEST_F(Boards, BlockImagesMakeWordsOfPairsBelow0x4000) {
    open(4, 0);
    // Each block is a count, a hex address, a third number that doesn't reach the DSP, and then
    // the data. Below 0x4000 two numbers form one word, high byte first, and only the low byte of
    // each is used: 12 and 134 give 0x1234. From 0x4000 on each number is a word of its own.
    image("dsp-type4.txt", "4 10 99 12 134 56 78\n2 4000 0 11 22\n");
    EXPECT_EQ(KInitDSP(4, 0, nullptr), 0);
    EXPECT_EQ(words(4, 0), (Words{{0x10, 0x1234}, {0x11, 0x5678}, {0x4000, 0x11}, {0x4001, 0x22}}));
}

TEST_F(Boards, VerifyMismatchesAreCounted) {
    open(0, 0);
    std::string zeros = "@PA 10";
    for (int i = 0; i < 300; ++i)
        zeros += " 0";
    image("zeros.txt", zeros + " #");
    image("three.txt", "@PA 10 0 0 0 1 1 1 #");
    BoardControl::setStuckBits(0, 0, 1);
    // The low byte of the status is the number of mismatches, held at 255: 300 wrong words give
    // 0x900 + 0xFF. In three.txt only the three zeros differ, as a stuck low bit doesn't change a
    // 1, hence 0x903.
    EXPECT_EQ(KInitDSP(0, 0, "zeros.txt"), 0x9FF);
    EXPECT_EQ(KInitDSP(0, 0, "three.txt"), 0x903);
    BoardControl::setStuckBits(0, 0, 0);
    EXPECT_EQ(KInitDSP(0, 0, "three.txt"), 0);
}

TEST_F(Boards, MissingImagesAndBadNames) {
    open(0, 0);
    EXPECT_EQ(KInitDSP(0, 0, "absent.txt"), 0x200);
    // A missing image is noticed with the DSP already halted, and it stays halted.
    EXPECT_TRUE(BoardControl::halted(0, 0));
    image("bad.txt", "@PA 10 12 zz #");
    // Emptied first, so that the check below proves the whole image is parsed before its first
    // word is written; 12 is valid and comes before zz.
    BoardControl::clearDsp(0, 0);
    EXPECT_EQ(KInitDSP(0, 0, "bad.txt"), 0x200);
    EXPECT_TRUE(words(0, 0).empty()) << "a bad image writes nothing";
    // Names that could lead out of the firmware directory are refused before the board gets a
    // single request, unlike the absent file above.
    for (const char* name : {"../x", "/etc/passwd", "a/b", ".", ".."}) {
        uint64_t before = requests(0, 0);
        EXPECT_EQ(KInitDSP(0, 0, name), 0x200) << name;
        EXPECT_EQ(requests(0, 0), before) << name;
    }
    std::string longName(5000, 'a');
    EXPECT_EQ(KInitDSP(0, 0, longName.c_str()), 0x200);
}

TEST_F(Boards, TheFirstWriteFailingIs0x2800) {
    open(0, 0);
    image("one.txt", "@PA 10 1 #");
    // The status is 0x800 with 0x2000 added, which sets a failed load apart from the 0x1800 of a
    // failed read.
    SimControl::failNext(0, 0, 0x222060);
    EXPECT_EQ(KInitDSP(0, 0, "one.txt"), 0x2800);
}

TEST_F(Boards, Type1ChoosesItsImageAndInterruptByRevision) {
    open(1, 0);
    image("dsp-type1.txt", "@PA 10 1 #");
    image("dsp-type1-hcp.txt", "@PA 10 2 #");
    struct Case {
        uint32_t revision, word, interrupt;
    } cases[] = {{5, 1, 1280}, {6, 2, 640}, {3, 1, 640}};
    // Image and interrupt are chosen separately: revision 6 takes the second image, while revision
    // 5 alone gets 1280. Revision 3 shares its image with 5 and its interrupt value with 6.
    for (auto c : cases) {
        BoardControl::setRevision(1, 0, c.revision);
        int32_t rev = 0;
        EXPECT_EQ(traitsOf(1)->board->getBoardRevision(0, &rev),
                  0); // no export: the reset and the mode switch ask
        EXPECT_EQ(uint32_t(rev), c.revision);
        EXPECT_EQ(KInitDSP(1, 0, ""), 0);
        // Entry 0 is the word at address 0, which the loader adds; the image's own word at 0x10 is
        // entry 1.
        EXPECT_EQ(words(1, 0)[1].second, c.word) << c.revision;
        EXPECT_EQ(stored<uint32_t>(1, 0, off::InterruptADC), c.interrupt) << c.revision;
    }
}

// The default record of every type's reset, written for the outside check
// (tests/check_default_records.py) when VARNIK_RECORD_OUT names a directory.
TEST_F(Boards, EveryResetSendsItsDefaultRecord) {
    for (int32_t t : {0, 1, 2, 3})
        image("dsp-type" + std::to_string(t) + ".txt", "@PA 10 1 2 # @DA 0 3 #");
    // Type 1 may ask for either name, depending on the board's revision, so both files must exist.
    image("dsp-type1-hcp.txt", "@PA 10 1 2 # @DA 0 3 #");
    // These types read the block format. Types 6, 9 and 11 get no image here, and their resets
    // must still succeed.
    for (int32_t t : {4, 5, 7, 8})
        image("dsp-type" + std::to_string(t) + ".txt", "2 10 0 1 2\n1 4000 0 3\n");
    const char* out = std::getenv("VARNIK_RECORD_OUT");
    for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}) {
        open(type, 0);
        EXPECT_EQ(KInitDSP(type, 0, nullptr), 0) << type;
        uint8_t rec[1176];
        // This is the record the reset sent; the checks below compare it with what the board
        // returns through AdcGetData.
        ASSERT_TRUE(BoardControl::defaultRecord(type, 0, 0, rec)) << type;
        if (out)
            std::ofstream(std::filesystem::path(out) / ("type" + std::to_string(type) + ".bin"),
                          std::ios::binary)
                .write(reinterpret_cast<char*>(rec), sizeof rec);
        // The board keeps what the reset left.
        _ADC_INFO r{};
        EXPECT_EQ(AdcGetData(type, 0, &r), 0) << type;
        EXPECT_EQ(r.Channel, Rec(rec).u32(off::Channel)) << type;
        EXPECT_EQ(r.Rate, Rec(rec).u32(off::Rate)) << type;
    }
}

// The reset of type 9 sends words 0xFFFF (factor 1.0) on both DAC channels;
// the apply that follows completes them as the sixteen-bit fraction of a
// board with the attenuator, and as word 1, factor 1.0 on one without.
TEST_F(Boards, Type9ResetAttenuationThroughTheApply) {
    struct Case {
        uint16_t options;
        uint16_t word;
        double factor;
    } const cases[] = {{4, 0xFFFF, 65535.0 / 65536}, {0, 1, 1.0}};
    open(9, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        store<uint16_t>(9, 0, off::Capabilities, c.options);
        // A known old word, so that a reset that left the attenuation alone would be noticed.
        store<uint16_t>(9, 0, off::Atten, 0x1234);
        ASSERT_EQ(KInitDSP(9, 0, nullptr), 0);
        uint8_t sent[1176];
        ASSERT_TRUE(BoardControl::defaultRecord(9, 0, 0, sent));
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(Rec(sent).u16(off::Atten, ch), 0xFFFF) << ch;
            EXPECT_EQ(Rec(sent).f64(off::AttenFactor, ch), 1.0) << ch;
            // The sent and the stored word differ on purpose: the reset sends 0xFFFF in both
            // cases, and only the apply makes it depend on the capabilities.
            EXPECT_EQ(stored<uint16_t>(9, 0, off::Atten, ch), c.word) << ch;
            EXPECT_DOUBLE_EQ(stored<double>(9, 0, off::AttenFactor, ch), c.factor) << ch;
            double factor = 0;
            EXPECT_EQ(KGetAttenDAC(9, 0, ch, &factor), 0);
            EXPECT_DOUBLE_EQ(factor, c.factor) << ch;
        }
        EXPECT_EQ(stored<uint16_t>(9, 0, off::Atten, 2), 0) << "the third word is cleared";
    }
    store<uint16_t>(9, 0, off::Capabilities, 0);
}

TEST(Image, HexTokens) {
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
    } cases[] = {{"ff", 0xFF},      {"0x10", 0x10},    {"0XaB", 0xAB}, {"FFFFFFFF", 0xFFFFFFFF},
                 {"100000000", {}}, {"-1", {}},        {"0x", {}},     {"1g", {}},
                 {"", {}},          {"00000000001", 1}};
    // The limit is on the value and not on the length: eleven digits with leading zeros still give
    // 1, while 100000000 needs 33 bits and is refused. A bare 0x has no digits and gives no value.
    for (auto c : cases)
        EXPECT_EQ(parseHex(c.text), c.value) << c.text;
}

TEST(Image, BlocksWithoutDataAndOddCounts) {
    // A block with count 0 adds no word, and parsing goes on after it. In the second block 1 and 2
    // form 0x102 and the lone 3 is dropped, without shifting the block that follows.
    auto p = parseBlockImage("0 10 0\n3 20 0 1 2 3\n1 4001 0 9");
    ASSERT_TRUE(p);
    // The odd third number of a 24-bit word is dropped with its block.
    EXPECT_EQ(p->words.size(), 2u);
    EXPECT_EQ(p->words[0].address, 0x20u);
    EXPECT_EQ(p->words[0].value, 0x102u);
    EXPECT_EQ(p->words[1].address, 0x4001u);
    // One token that isn't hex refuses the whole image, not just its block.
    EXPECT_FALSE(parseBlockImage("2 10 0 x 1"));
}

} // namespace
