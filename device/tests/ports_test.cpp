// The exports of packets, the digital port, PWM, family A's options, the
// UART's interface checks, the device extras and the device files, end to end
// through each family's back-end and simulated board. Every test runs in a
// fresh runtime directory, so each starts from the boards' default records and
// sets the fields it depends on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "varnik/os/driver.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"
#include "varnik/sim/families.h"
#include "varnik/sim/families_bcd.h"

// Checks the K* and Adc* exports on three counts: the status returned, the value left in the
// output, and what reached the simulated board. A test opens the types it needs at index 0 through
// the fixture, then plants board state by writing record bytes directly, past the setters' own
// checks. It then calls the exports and compares the answers with the record, the request counters
// or what a registered command handler saw. Handlers keep their state in statics and globals
// outside the fixture, so a test that depends on such a value has to write it first. A handler
// must be registered before the call it is to answer, and the boards opened are closed again after
// each test.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using varnik::sim::SimControl;
using varnik::sim::SimFamilies;
using varnik::sim::SimFamiliesBCD;

// Gives the byte offset of a record field, since put and get address the record by offset.
// Elements of a 16-bit array are reached by adding 2 * k to it.
#define FIELD(name) offsetof(_ADC_INFO_EXT, name)

// Writes sizeof(T) bytes into the record of board 0, so callers name T explicitly to match the
// field's width: a plain literal would be deduced as int and overwrite the neighbouring field. A
// failed ASSERT_TRUE leaves this helper but not the test that called it.
template <typename T> void put(int32_t type, std::size_t offset, T v) {
    ASSERT_TRUE(SimControl::setRecordBytes(type, 0, offset, &v, sizeof v)) << "type " << type;
}
// Reads the field straight from the board's record, which shows what was really stored,
// independent of the matching getter. v starts as zero, so the comparison is defined even if
// nothing is copied into it.
template <typename T> T get(int32_t type, std::size_t offset) {
    T v{};
    SimControl::getRecordBytes(type, 0, offset, &v, sizeof v);
    return v;
}

// Request codes handed to the per-code counters. Counting one code lets a test say "no write
// happened" even when the export under test makes other requests, such as a read of the current
// state.
constexpr uint32_t kSetDigOutput = 0x222038, kSetDigOutEnable = 0x22203C, kApplyInfo = 0x222010;

// The family types with a digital port, and how a test counts a board's requests of one code.
struct PortType {
    // The family type code, passed as the first argument of the exports; the tests pair it with
    // index 0.
    int32_t type;
    uint64_t (*requests)(int32_t type, uint32_t position, uint32_t code); // null: not counted
};
// The simulated boards are split over two classes, each with its own counter, so the row carries
// the right function. Types 10 and 13 have none: they take part in the test of values and are
// skipped where writes are counted.
const PortType kPortTypes[] = {
    {10, nullptr},
    {13, nullptr},
    {14, SimFamilies::requests},
    {15, SimFamilies::requests},
    {16, SimFamiliesBCD::requests},
    {17, SimFamiliesBCD::requests},
    {18, SimFamilies::requests},
    {19, SimFamiliesBCD::requests},
};

// Keeps the list of opened boards, so that a test needs no closing code of its own, even when a
// fatal assertion ends it early.
class Ports : public ::testing::Test {
protected:
    // The provider has to be registered before the first KOpen, and SetUp runs ahead of each test
    // body.
    void SetUp() override { varnik::os::driver::registerProvider(varnik_driver_provider()); }
    // googletest calls this also after a failed assertion in the body, so boards and whatever runs
    // on them do not reach into the next test.
    void TearDown() override {
        for (int32_t t : opened_)
            KClose(t, 0);
    }
    // Records a type once its KOpen has succeeded, so TearDown closes just what was opened. A
    // failure stops this loop but returns to the test body, which goes on with the remaining types
    // unopened.
    void open(std::initializer_list<int32_t> types) {
        for (int32_t t : types) {
            ASSERT_EQ(KOpen(t, 0), 0) << "type " << t;
            opened_.push_back(t);
        }
    }
    // Type codes opened by this test, each at index 0, in the order of opening.
    std::vector<int32_t> opened_;
};

// ---- packets ----

TEST_F(Ports, PacketTypesWithoutPacketsOrSettersAnswerByTheTable) {
    // Starting at -1 makes an output that was never written tell itself apart from a real answer
    // of 0 or 1.
    int32_t v = -1, w = -1;
    EXPECT_EQ(KSetSizePacketADC(14, 0, 128), 0xFF00); // family A derives its packet size
    EXPECT_EQ(KSetSizePacketDAC(13, 0, 128), 0xFF00);
    EXPECT_EQ(KGetQuantityPacketsADC(5, 0, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(KGetMaxQuantityPacketsDAC(9, 0, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(KGetQuantityPacketsADC(11, 0, &v), 0xFF00);
    EXPECT_EQ(KGetQuantityPacketsDAC(20, 0, &v), 0xFF00);
    for (int32_t t : {0, 2, 11, 20}) {
        v = w = -1;
        // The expected value is not a constant: for these types a packet size getter must agree
        // with the interrupt getter, in status and, where it succeeds, in value.
        const int32_t status = KGetInterruptADC(t, 0, &w);
        EXPECT_EQ(KGetSizePacketADC(t, 0, &v), status) << "type " << t;
        // An unserved interrupt getter answers 0 through its local; the packet getter leaves its output.
        if (status == 0) {
            EXPECT_EQ(v, w) << "type " << t;
        }
        EXPECT_EQ(KGetMaxSizePacketDAC(t, 0, &v), KGetMaxInterruptDAC(t, 0, &w)) << "type " << t;
    }
    // Neither setter may pretend to work on these types. The two function names share one
    // signature, which is what lets the list be deduced.
    for (auto set : {KSetSizePacketADC, KSetQuantityPacketsDAC})
        for (int32_t t : {0, 9, 11, 20})
            EXPECT_EQ(set(t, 0, 64), 0xFF00) << "type " << t;
    EXPECT_EQ(KSetSizePacketADC(12, 0, 100), 0x1800); // type 12 not open: its read request fails
    // Neither type 15 nor type 10 is open here, yet the answer is the index's own 0x100 and not
    // the failed read's 0x1800 seen above: the index is checked first.
    EXPECT_EQ(KSetQuantityPacketsADC(15, 137, 1), 0x100);
    EXPECT_EQ(KSetQuantityPacketsADC(10, -1, 1), 0x100);
}

TEST_F(Ports, PacketSettersWriteTheFieldAndTheCallerReadsBack) {
    open({13, 15, 18});
    // Pairs a setter with the getter that must show its effect. readBack is checked after a
    // refusal too, where it is the value from before the call. The rows depend on their order: no
    // earlier row touches type 18's ADC size, so it is still the initial 256 when the last two
    // run.
    struct Case {
        const char* what;
        int32_t type;
        int32_t (*set)(int32_t, int32_t, int32_t);
        int32_t (*getter)(int32_t, int32_t, int32_t*);
        int32_t value, status, readBack;
    } cases[] = {
        {"oscilloscope ADC size, kept as set", 13, KSetSizePacketADC, KGetSizePacketADC, 512, 0, 512},
        {"oscilloscope ADC count", 13, KSetQuantityPacketsADC, KGetQuantityPacketsADC, 3, 0, 3},
        {"family F DAC size", 18, KSetSizePacketDAC, KGetSizePacketDAC, 300, 0, 300},
        {"family F ADC count", 18, KSetQuantityPacketsADC, KGetQuantityPacketsADC, 7, 0, 7},
        {"66000 is out of range, nothing written", 18, KSetSizePacketADC, KGetSizePacketADC, 66000, 0x200,
         256},
        {"a negative size is out of range", 18, KSetSizePacketADC, KGetSizePacketADC, -1, 0x200, 256},
    };
    for (const Case& c : cases) {
        // Counts requests of every code, so a refused value must not have caused even a read of
        // the record.
        const uint64_t applied = SimControl::requestCount(c.type, 0);
        EXPECT_EQ(c.set(c.type, 0, c.value), c.status) << c.what;
        if (c.status != 0) {
            EXPECT_EQ(SimControl::requestCount(c.type, 0), applied) << c.what;
        }
        int32_t v = -1;
        EXPECT_EQ(c.getter(c.type, 0, &v), 0) << c.what;
        EXPECT_EQ(v, c.readBack) << c.what;
    }
    // Family E derives its ADC count from the inputs and the rate: the caller reads it back.
    EXPECT_EQ(KSetSizePacketADC(15, 0, 512), 0);
    // Samples per second over all inputs, taken from the record after the size was set, so that
    // the expectation follows the board's own inputs and rate.
    const double perSecond = get<uint16_t>(15, FIELD(NumberInput)) * get<double>(15, FIELD(FreqADC));
    int32_t count = 0;
    EXPECT_EQ(KGetQuantityPacketsADC(15, 0, &count), 0);
    // Packets of 512 samples per hundredth of a second, cut to a whole number and at least 1. A
    // product of 1,024,000 would give 1024000 / 512 / 100 = 20, while 40,000 gives 0.78, cut to 0
    // and raised to 1.
    EXPECT_EQ(count, std::max(1, int32_t(perSecond / 512 / 100)));
    EXPECT_NE(count, 8); // the board's first count was replaced
}

TEST_F(Ports, FamiliesAAndEClearModifyCodeInEveryPacketSetter) {
    open({14, 15});
    for (int32_t t : {14, 15}) {
        // A nonzero value is planted so that the 0 read afterwards can come from the setter alone.
        put<uint16_t>(t, FIELD(ModifyCode), 5);
        EXPECT_EQ(KSetQuantityPacketsDAC(t, 0, 2), 0) << "type " << t;
        EXPECT_EQ(get<uint16_t>(t, FIELD(ModifyCode)), 0) << "type " << t;
    }
}

// ---- digital port ----

TEST_F(Ports, DigitalWordsBitsAndMasksOnEveryFamily) {
    // All the boards are opened before the loop over the exports, so the types are worked on side
    // by side in one process.
    for (const PortType& p : kPortTypes)
        open({p.type});
    for (const PortType& p : kPortTypes) {
        const int32_t t = p.type;
        const std::string what = "type " + std::to_string(t);
        uint32_t word = 7;
        // Starts from a known word, as the bit calls change what is there. Then 33 & 31 = 1 sets
        // 0x2, -1 & 31 = 31 adds 0x80000000, and clearing bit 1 leaves 0x80000000 alone.
        EXPECT_EQ(KSetDigOutput(t, 0, 0), 0) << what;
        EXPECT_EQ(KSetBitDigOutput(t, 0, 33), 0) << what; // bit 33 mod 32
        EXPECT_EQ(KGetDigOutput(t, 0, &word), 0) << what;
        EXPECT_EQ(word, 2u) << what;
        EXPECT_EQ(KSetBitDigOutput(t, 0, -1), 0) << what; // -1 & 31
        // The Adc getter is mixed in with the K getter on purpose of the check: both have to
        // report the same word.
        EXPECT_EQ(AdcGetDigOutput(t, 0, &word), 0) << what;
        EXPECT_EQ(word, 0x80000002u) << what;
        EXPECT_EQ(KClrBitDigOutput(t, 0, 1), 0) << what;
        EXPECT_EQ(KGetDigOutput(t, 0, &word), 0) << what;
        EXPECT_EQ(word, 0x80000000u) << what;
        // The mask calls combine with the word in force: 0x5 | 0xA = 0xF, then 0xF without 0x3 =
        // 0xC.
        EXPECT_EQ(KSetDigOutEnable(t, 0, 0x5), 0) << what;
        EXPECT_EQ(KSetBitMaskDigOutEnable(t, 0, 0xA), 0) << what;
        EXPECT_EQ(KGetDigOutEnable(t, 0, &word), 0) << what;
        EXPECT_EQ(word, 0xFu) << what;
        EXPECT_EQ(KClrBitMaskDigOutEnable(t, 0, 0x3), 0) << what;
        EXPECT_EQ(AdcGetDigOutEnable(t, 0, &word), 0) << what;
        EXPECT_EQ(word, 0xCu) << what;

        // Input lines cannot be driven through the exports, so the word is planted in the record,
        // from where the getter's request has to fetch it.
        put<uint32_t>(t, FIELD(DigitalInput), 0xA5A5u);
        EXPECT_EQ(KGetDigInput(t, 0, &word), 0) << what; // its own request
        EXPECT_EQ(word, 0xA5A5u) << what;
        // The number of lines is a property of the board's record and not of the type, hence 12
        // must come back on each type.
        put<uint16_t>(t, FIELD(QuantityChannelDigPort), 12);
        int32_t lines = 0;
        EXPECT_EQ(KGetQuantityChannelDigPort(t, 0, &lines), 0) << what;
        EXPECT_EQ(lines, 12) << what;
    }
}

TEST_F(Ports, AWholeWordOrAMaskThatChangesNothingWritesNothing) {
    for (const PortType& p : kPortTypes)
        if (p.requests) open({p.type});
    for (const PortType& p : kPortTypes) {
        // A type without a counter cannot show whether a write was made.
        if (!p.requests) continue;
        const int32_t t = p.type;
        const std::string what = "type " + std::to_string(t);
        // Read the counter afresh at each call, so the same lambda serves for the value before and
        // after.
        auto outputs = [&] { return p.requests(t, 0, kSetDigOutput); };
        auto enables = [&] { return p.requests(t, 0, kSetDigOutEnable); };
        // The first write brings the mask to a known state; the counter is read after it, so that
        // this write does not count against the calls below.
        ASSERT_EQ(KSetDigOutEnable(t, 0, 0x30), 0) << what;
        uint64_t before = enables();
        EXPECT_EQ(KSetDigOutEnable(t, 0, 0x30), 0) << what; // already set
        // 0x30 is bits 4 and 5, so bit 4 is set already and the new word equals the old one.
        EXPECT_EQ(KSetBitDigOutEnable(t, 0, 4), 0) << what;
        EXPECT_EQ(enables(), before) << what;
        ASSERT_EQ(KSetDigOutput(t, 0, 0xF0F0), 0) << what;
        before = outputs();
        // An empty mask leaves 0xF0F0 as it is, so no request may go out, though the call still
        // reports success.
        EXPECT_EQ(KSetBitMaskDigOutput(t, 0, 0), 0) << what;
        EXPECT_EQ(outputs(), before) << what;
        // Eight bits are set in 0xF0F0. Clearing them has to take one request with the final word
        // and not one request for each bit.
        EXPECT_EQ(KClrBitMaskDigOutput(t, 0, 0xFFFFFFFFu), 0) << what;
        EXPECT_EQ(outputs(), before + 1) << what; // one write clears every bit
        EXPECT_EQ(get<uint32_t>(t, FIELD(DigitalOutput)), 0u) << what;
    }
}

TEST_F(Ports, TypesWithoutADigitalPortAnswerNotSupported) {
    // This test opens no board, so the refusals have to come from the type alone and not from a
    // failed exchange with a device.
    for (int32_t t : {0, 3, 5, 9, 11, 12, 20}) {
        uint32_t word = 9;
        int32_t n = 9;
        const std::string what = "type " + std::to_string(t);
        EXPECT_EQ(KGetDigInput(t, 0, &word), 0xFF00) << what;
        EXPECT_EQ(AdcGetDigOutput(t, 0, &word), 0xFF00) << what;
        EXPECT_EQ(KSetDigOutput(t, 0, 1), 0xFF00) << what;
        EXPECT_EQ(KSetBitDigOutEnable(t, 0, 1), 0xFF00) << what;
        EXPECT_EQ(KClrBitMaskDigOutput(t, 0, 1), 0xFF00) << what;
        EXPECT_EQ(KGetQuantityChannelDigPort(t, 0, &n), 0xFF00) << what;
        EXPECT_EQ(KGetDigitalMode(t, 0, &n), 0xFF00) << what;
        EXPECT_EQ(KSetDigitalMode(t, 0, 1), 0xFF00) << what;
    }
    int32_t mode;
    // These types do have a digital port, with no mode to report. Type 16 reports its mode but
    // refuses to have it set.
    for (int32_t t : {13, 14, 15, 17, 18})
        EXPECT_EQ(KGetDigitalMode(t, 0, &mode), 0xFF00) << "type " << t;
    EXPECT_EQ(KSetDigitalMode(16, 0, 1), 0xFF00);
}

TEST_F(Ports, FamilyGPortModesFromTheModeByte) {
    open({10});
    // With 0x40 set, the mode is 2 plus four times the low two bits: 0x41 gives 1 * 4 + 2 = 6 and
    // 0x43 gives 3 * 4 + 2 = 14. Next to 0x40 the bit 0x80 makes no difference, so 0xC1 is 6
    // again; without 0x40 it gives mode 1.
    struct Case {
        uint8_t low;
        bool modes;
        int32_t status, mode;
    } cases[] = {
        {0x00, true, 0, 0}, {0x80, true, 0, 1},  {0x41, true, 0, 6},
        {0xC1, true, 0, 6}, {0x43, true, 0, 14}, {0x41, false, 0xFF, 0},
    };
    for (const Case& c : cases) {
        put<uint8_t>(10, FIELD(ModaADC), c.low);
        // The two values differ in bit 0x80 alone, which says whether the board has port modes.
        // Without it the getter answers 0xFF and still clears its output from -1 to 0.
        put<uint16_t>(10, FIELD(OptionFlags), c.modes ? 0xC8 : 0x48);
        int32_t mode = -1;
        EXPECT_EQ(KGetDigitalMode(10, 0, &mode), c.status) << int(c.low);
        EXPECT_EQ(mode, c.mode) << int(c.low);
    }
    put<uint16_t>(10, FIELD(OptionFlags), 0xC8);
    // Clears the byte left by the last row, so the one found below is the setter's work.
    put<uint8_t>(10, FIELD(ModaADC), 0);
    EXPECT_EQ(KSetDigitalMode(10, 0, 7), 0); // bit 1 set: sub-mode (7 >> 2) & 3 = 1
    int32_t mode = -1;
    EXPECT_EQ(KGetDigitalMode(10, 0, &mode), 0);
    // 7 does not come back as 7: the byte keeps 0x40 and the sub-mode 1, and reading that yields 1
    // * 4 + 2 = 6. Bit 0 of the requested mode is lost once bit 1 is set.
    EXPECT_EQ(mode, 6);
    const uint64_t before = SimControl::requestCount(10, 0);
    EXPECT_EQ(KSetDigitalMode(10, 0, 4), 0); // no bit 1: the byte stays, the record is still written
    // Strictly more than before + 1 means at least two requests, so a single read of the record
    // would not pass.
    EXPECT_GT(SimControl::requestCount(10, 0), before + 1);
    EXPECT_EQ(get<uint8_t>(10, FIELD(ModaADC)), 0x41);
    EXPECT_EQ(KSetDigitalMode(10, 137, 1), 0x100);
}

TEST_F(Ports, FamiliesCAndBReportMode0OnlyWithTheModeFlag) {
    open({16, 19});
    for (int32_t t : {16, 19}) {
        // Starts at 5, so the 0 expected with the flag set must have been written by the getter.
        int32_t mode = 5;
        put<uint16_t>(t, FIELD(OptionFlags), 0x80);
        EXPECT_EQ(KGetDigitalMode(t, 0, &mode), 0) << "type " << t;
        EXPECT_EQ(mode, 0) << "type " << t;
        put<uint16_t>(t, FIELD(OptionFlags), 0);
        EXPECT_EQ(KGetDigitalMode(t, 0, &mode), 0xFF) << "type " << t;
    }
    int32_t mode;
    EXPECT_EQ(KGetDigitalMode(16, 1, &mode), 0xFF); // no device there: the read fails
}

// ---- PWM ----

TEST_F(Ports, PwmSettingsWithinTheirRanges) {
    open({10});
    int32_t found = 7;
    // Only the status is checked on type 14; the 1 below is then the answer of type 10, as found
    // began at 7.
    EXPECT_EQ(KFindPWM(14, 0, &found), 0xFF00);
    EXPECT_EQ(KFindPWM(10, 0, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(KFindPWM(10, 137, &found), 0x100);

    // Each argument has its own code: a divider of 1 gives 0x200, a period of 1024 gives 0x400.
    // The pair after them shows that 1023 is the longest period and that a divider may fill all 16
    // bits.
    EXPECT_EQ(KSetFreqPWM(10, 0, 1, 100), 0x200);
    EXPECT_EQ(KSetFreqPWM(10, 0, 2, 1024), 0x400);
    EXPECT_EQ(KSetFreqPWM(10, 0, 65535, 1023), 0);
    EXPECT_EQ(get<uint16_t>(10, FIELD(DividerPWM)), 65535);
    EXPECT_EQ(get<uint16_t>(10, FIELD(PeriodPWM)), 1023);

    // The period bounds the next call, so it is set to a round number first. Values out of range
    // are clamped and not refused: duties to 0..1000, so -5 becomes 0 and 2000 becomes 1000, and
    // shifts to 0..999, so both 1000 and 1200 become 999.
    put<uint16_t>(10, FIELD(PeriodPWM), 1000);
    EXPECT_EQ(KSetOnDutyPWM(10, 0, -5, 500, 2000, 1000, 1200), 0);
    const uint16_t duty[5] = {0, 500, 1000, 999, 999};
    // The first three arguments land in OnDutyPWM and the last two in ShiftPWM, each element two
    // bytes wide.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(get<uint16_t>(10, FIELD(OnDutyPWM) + 2 * k), duty[k]) << k;
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(get<uint16_t>(10, FIELD(ShiftPWM) + 2 * k), duty[3 + k]) << k;

    put<uint16_t>(10, FIELD(ControlPWM), 0x2); // output 2 runs
    // A nonzero argument picks an output and a zero leaves it as it is. Outputs 1 and 3 add 0x5 to
    // 0x2 and give 0x7, the next call finds output 1 running already, and stopping output 2 leaves
    // 0x5.
    EXPECT_EQ(KStartPWM(10, 0, 1, 0, 1), 0);
    EXPECT_EQ(get<uint16_t>(10, FIELD(ControlPWM)), 0x7);
    EXPECT_EQ(KStartPWM(10, 0, 1, 0, 0), 0);
    EXPECT_EQ(get<uint16_t>(10, FIELD(ControlPWM)), 0x7);
    EXPECT_EQ(KStopPWM(10, 0, 0, 1, 0), 0);
    EXPECT_EQ(get<uint16_t>(10, FIELD(ControlPWM)), 0x5);
}

TEST_F(Ports, RegulatorBlockOfAtMost504Bytes) {
    open({10});
    // The handler captures nothing, so what it observes has to live in statics that the test body
    // can read.
    static std::atomic<uint32_t> seen{0};
    static std::atomic<int> blocks{0};
    // Plays the device. In a block the command code is at byte 0, a status word at 2, the data
    // length at 4 and the data from 8. The reply echoes this header and then puts status 3 over
    // bytes 2 and 3.
    SimControl::registerCommandHandler(10, 5, [](int32_t, const uint8_t* request, uint8_t* reply) {
        std::memcpy(reply, request, 8);
        uint32_t length;
        std::memcpy(&length, request + 4, 4);
        seen = length;
        ++blocks;
        const uint16_t status = 3;
        std::memcpy(reply + 2, &status, 2);
    });
    uint8_t data[504] = {1, 2, 3};
    // One byte more than the largest block. It is refused, as is the negative length, without a
    // command being sent, and the caller's length stays as it was.
    int32_t length = 505;
    EXPECT_EQ(KRegulatorPWM(10, 0, data, &length), 0x200);
    EXPECT_EQ(length, 505);
    length = -1;
    EXPECT_EQ(KRegulatorPWM(10, 0, data, &length), 0x200);
    // Read before the valid call, so it proves that neither refused length reached the handler.
    EXPECT_EQ(blocks.load(), 0);
    length = 10;
    EXPECT_EQ(KRegulatorPWM(10, 0, data, &length), 3); // the reply's status word
    EXPECT_EQ(length, 10);
    EXPECT_EQ(seen.load(), 10u);
    EXPECT_EQ(KRegulatorPWM(14, 0, data, &length), 0xFF00);
}

// ---- family A's indications and options ----

uint16_t gIndication[4];
// Counts the indication commands the device received, which shows whether a call sent one even if
// it hands back no value.
std::atomic<int> gIndicationBlocks{0};
// Keeps one state per indication kind. The value 2 in a request is a query and leaves the state
// alone, any other value replaces it, and in both cases the reply carries the current state as two
// bytes from byte 8.
void indicationHandler(int32_t, const uint8_t* request, uint8_t* reply) {
    uint16_t code, value;
    std::memcpy(&code, request, 2);
    std::memcpy(&value, request + 8, 2);
    // Maps 0x560, 0x561 and 0x562 to kinds 0 to 2 and the rest, here 0x564, to 3. The codes are
    // not contiguous: 0x563 belongs to the stroboscope, which has its own handler below.
    const int kind = code == 0x560 ? 0 : code == 0x561 ? 1 : code == 0x562 ? 2 : 3;
    ++gIndicationBlocks;
    if (value != 2) gIndication[kind] = value;
    const uint32_t length = 2;
    std::memcpy(reply, &code, 2);
    std::memcpy(reply + 4, &length, 4);
    std::memcpy(reply + 8, &gIndication[kind], 2);
}

TEST_F(Ports, IndicationsAreCommandsOfTheirKind) {
    open({14});
    // One handler serves the four codes, as it tells the kind from the code in the request.
    for (uint16_t code : {0x560, 0x561, 0x562, 0x564})
        SimControl::registerCommandHandler(14, code, indicationHandler);
    int32_t on = 7;
    EXPECT_EQ(KGetHighlightDevice(15, 0, &on), 0xFF00);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(KSetDeviceIndication(14, 200, 4, 1), 0xFF00); // the kind before the index
    EXPECT_EQ(KSetDeviceIndication(14, 137, 3, 1), 0x100);
    // Any state is reduced to on or off along the way: 5 is set and 1 is read back.
    EXPECT_EQ(KSetHighlightDevice(14, 0, 5), 0);
    EXPECT_EQ(KGetHighlightDevice(14, 0, &on), 0);
    EXPECT_EQ(on, 1);
    // On and then off, so the 0 read back is the result of the second call and not just the
    // initial state.
    EXPECT_EQ(KSetErrorIndication(14, 0, 1), 0);
    EXPECT_EQ(KSetErrorIndication(14, 0, 0), 0);
    EXPECT_EQ(KGetErrorIndication(14, 0, &on), 0);
    EXPECT_EQ(on, 0);
    // Kind 3 has no named export in this test, so the device's own copy is looked at.
    EXPECT_EQ(KSetDeviceIndication(14, 0, 3, 1), 0);
    EXPECT_EQ(gIndication[3], 1);
    const int before = gIndicationBlocks;
    EXPECT_EQ(KGetDeviceIndication(14, 0, 2, nullptr), 0); // a null output still queries
    EXPECT_EQ(gIndicationBlocks, before + 1);
    // No board at index 1 and no family-A library: the exchange's 0xFF01 carries no flag.
    EXPECT_EQ(KGetHighlightDevice(14, 1, &on), 0xFF01);
    EXPECT_EQ(KSetStroboscope(14, 1, 1, 1), 0xFF01);
}

TEST_F(Ports, StroboscopeTakesTwoNonNegativeValues) {
    open({14});
    // Filled by the handler from the two 32-bit values that start at byte 8 of the request.
    static int32_t values[2];
    static std::atomic<int> calls{0};
    SimControl::registerCommandHandler(14, 0x563, [](int32_t, const uint8_t* request, uint8_t* reply) {
        std::memcpy(values, request + 8, 8);
        ++calls;
        std::memcpy(reply, request, 2);
    });
    // One negative value is enough to refuse the pair, and the device must not see the other one
    // either, hence the count of 0.
    EXPECT_EQ(KSetStroboscope(14, 0, 10, -1), 0x100);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(KSetStroboscope(14, 0, 10, 20), 0);
    EXPECT_EQ(values[0], 10);
    EXPECT_EQ(values[1], 20);
    EXPECT_EQ(KSetStroboscope(15, 0, 1, 1), 0xFF00);
}

TEST_F(Ports, FilterAndStopButtonNeedMoreThan16Bits) {
    open({14});
    int32_t v = 7;
    // With 16 bits the getter and the setters are refused, and the getter clears its output from 7
    // to 0.
    put<uint16_t>(14, FIELD(BitsADC), 16);
    EXPECT_EQ(KGetChannelStatusFilter(14, 0, &v), 0xFF00);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(KSetChannelStatusFilter(14, 0, 3), 0xFF00);
    EXPECT_EQ(KGetExternalStopButton(14, 0, &v), 0xFF00);

    // Raising the width in the record is enough to make the same calls work, so the decision is
    // taken from the record at each call and not fixed when the board is opened.
    put<uint16_t>(14, FIELD(BitsADC), 24);
    EXPECT_EQ(KSetChannelStatusFilter(14, 0, 0x1234), 0);
    EXPECT_EQ(KGetChannelStatusFilter(14, 0, &v), 0);
    EXPECT_EQ(v, 0x1234);
    put<uint16_t>(14, FIELD(OptionFlags), 0x8);
    EXPECT_EQ(KSetExternalStopButton(14, 0, 1), 0xFF00); // no button without OptionFlags bit 2
    put<uint16_t>(14, FIELD(OptionFlags), 0xC);
    // A bit outside the button's own state is planted to see that it survives: setting the state
    // to 1 must give 0x10 | 0x1 = 0x11.
    put<uint32_t>(14, FIELD(ExternalStopButton), 0x10);
    // The state is 0 or 1, with no rounding of other values to "on" as the indications do.
    EXPECT_EQ(KSetExternalStopButton(14, 0, 2), 0x200);
    EXPECT_EQ(KSetExternalStopButton(14, 0, -1), 0x200);
    // Taken after the refused calls, so the comparison covers just the call that asks for the
    // state already in force.
    const uint64_t applied = SimFamilies::requests(14, 0, kApplyInfo);
    EXPECT_EQ(KSetExternalStopButton(14, 0, 0), 0); // as it is: nothing written
    EXPECT_EQ(SimFamilies::requests(14, 0, kApplyInfo), applied);
    EXPECT_EQ(KSetExternalStopButton(14, 0, 1), 0);
    EXPECT_EQ(get<uint32_t>(14, FIELD(ExternalStopButton)), 0x11u); // the other bits kept
    EXPECT_EQ(KGetExternalStopButton(14, 0, &v), 0);
    EXPECT_EQ(v, 1);
}

// ---- UART: the interface's own checks ----

TEST_F(Ports, UartExportsServeFamiliesCDAndBOnly) {
    open({16});
    uint8_t buf[16];
    // The length goes in as the size of the buffer and comes out as the number of bytes handled,
    // so it is set again before each call that matters.
    int32_t length = 16;
    EXPECT_EQ(KReadUART(18, 0, buf, &length), 0xFF00);
    EXPECT_EQ(KWriteBufUART(14, 0, buf, &length), 0xFF00);
    EXPECT_EQ(KSwitchUART(16, 0, 1, 2), 0xFF00); // family B's alone
    length = 16;
    // A refused index also clears the length, so a caller who ignores the status finds no bytes to
    // process.
    EXPECT_EQ(KReadUART(16, 137, buf, &length), 0x100);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(KStopBufReadingUART(16, 0), 0); // nothing buffered: at once
    EXPECT_EQ(KStopBufWritingUART(16, 0), 0);
    EXPECT_EQ(KStartBufReadingUART(16, 0), 0);
    EXPECT_EQ(KStartBufReadingUART(16, 0), 0); // the one thread goes on
    EXPECT_EQ(KStartBufWritingUART(16, 0), 0);
    // The two directions differ on a second start: reading answers 0 again, writing answers 200.
    EXPECT_EQ(KStartBufWritingUART(16, 0), 200);
    int32_t free = 1;
    // Asked while both buffered directions are running; free starts at 1 so that the 0 has to come
    // from the call.
    EXPECT_EQ(KFindUART(16, 0, &free), 0);
    EXPECT_EQ(free, 0);
    // Ends both directions while the board is still open, ahead of the KClose in TearDown.
    EXPECT_EQ(KStopBufReadingUART(16, 0), 0);
    EXPECT_EQ(KStopBufWritingUART(16, 0), 0);
}

// Polls every 10 ms and gives up after 20 seconds, returning false so that the caller's ASSERT
// ends the test and it does not hang. The condition is tried before the first sleep, so one that
// holds already costs no time.
template <typename F> bool waitFor(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_F(Ports, BufferedUartCountsAtTheExports) {
    open({16});
    constexpr uint32_t kBlock = 0x2220C8;
    std::vector<uint8_t> bytes(4000, 0x5A);
    // The bytes wait in the device before buffered reading starts, so the thread finds them in its
    // first rounds.
    ASSERT_TRUE(SimFamiliesBCD::feedUart(16, 0, bytes.data(), 100));
    ASSERT_EQ(KStartBufReadingUART(16, 0), 0);
    // An empty device shows that the bytes were fetched, but not yet that they are in the buffer
    // KReadBufUART takes from.
    ASSERT_TRUE(waitFor([] { return SimFamiliesBCD::uartPending(16, 0) == 0; }));
    const uint64_t reads = SimFamiliesBCD::requests(16, 0, kBlock);
    // Hence the wait for two further block requests: by the time the thread asks again, it has
    // dealt with the reply that emptied the device. Without it the read below could come too early
    // and find fewer than 100 bytes.
    ASSERT_TRUE(waitFor([&] { return SimFamiliesBCD::requests(16, 0, kBlock) >= reads + 2; }));
    std::vector<uint8_t> got(1000);
    int32_t length = 1000;
    EXPECT_EQ(KReadBufUART(16, 0, got.data(), &length), 0);
    EXPECT_EQ(length, 100);
    // The second read finds the buffer empty. That is a success with length 0, unlike the 0x200
    // given once reading has been stopped.
    length = 1000;
    EXPECT_EQ(KReadBufUART(16, 0, got.data(), &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(KStopBufReadingUART(16, 0), 0);
    length = 1000;
    EXPECT_EQ(KReadBufUART(16, 0, got.data(), &length), 0x200); // no reading any more
    EXPECT_EQ(length, 0);

    ASSERT_TRUE(SimFamiliesBCD::setUart(16, 0, 4096, 0, 0)); // the device takes nothing
    // With the device taking nothing, what is written stays in the buffer, which makes the free
    // room exact: 4096 - 4000 = 96.
    ASSERT_EQ(KStartBufWritingUART(16, 0), 0);
    length = 4000;
    EXPECT_EQ(KWriteBufUART(16, 0, bytes.data(), &length), 0);
    EXPECT_EQ(length, 4000);
    length = 500;
    // A partial write is still status 0, so a caller has to compare the returned length with the
    // one it asked for.
    EXPECT_EQ(KWriteBufUART(16, 0, bytes.data(), &length), 0);
    EXPECT_EQ(length, 96); // the room left of 4096
    EXPECT_EQ(KStopBufWritingUART(16, 0), 0);
}

// ---- device extras ----

TEST_F(Ports, DspDacBufferIsRaisedToTheTypesMinimumThenCutToTheMaximum) {
    open({14, 16});
    // The minimum is 4096 for type 14 and 128 for type 16. The second row shows the order of the
    // two steps: 100 is raised to 4096 and then cut to 2000, so the board's maximum wins even over
    // the type's minimum.
    struct Case {
        int32_t type;
        uint32_t maximum, request, stored;
    } cases[] = {
        {14, 8192, 100, 4096}, {14, 2000, 100, 2000},  {14, 8192, 6000, 6000},
        {16, 8192, 100, 128},  {16, 8192, 9000, 8192},
    };
    for (const Case& c : cases) {
        // Planted for each row, as the maximum is read from the board's record and would otherwise
        // carry over from the row before.
        put<uint32_t>(c.type, FIELD(MaxSizeBufferDSPDAC), c.maximum);
        EXPECT_EQ(KSetSizeBufferDSPDAC(c.type, 0, c.request), 0) << c.type << " " << c.request;
        int32_t size = 0, max = 0;
        EXPECT_EQ(KGetSizeBufferDSPDAC(c.type, 0, &size), 0);
        EXPECT_EQ(KGetMaxSizeBufferDSPDAC(c.type, 0, &max), 0);
        EXPECT_EQ(size, int32_t(c.stored)) << c.type << " " << c.request;
        EXPECT_EQ(max, int32_t(c.maximum));
    }
    EXPECT_EQ(KSetSizeBufferDSPDAC(13, 0, 100), 0xFF00);
}

TEST_F(Ports, CapabilitiesAndSoftAttenuation) {
    open({14, 15});
    int32_t v = 7;
    // The capabilities are the option flags handed out unchanged.
    put<uint16_t>(14, FIELD(OptionFlags), 0x4C);
    EXPECT_EQ(KGetDeviceCapabilities(14, 0, &v), 0);
    EXPECT_EQ(v, 0x4C);
    // Soft attenuation takes both a late enough revision and the flag 0x4. The two rows of type 14
    // differ in the revision alone, 2 against 3, so the flag by itself is not enough; type 15 is
    // found at revision 4.
    struct Case {
        int32_t type;
        uint16_t revision, flags;
        int32_t found;
    } cases[] = {{14, 2, 0x4, 0}, {14, 3, 0x4, 1}, {15, 3, 0x0, 0}, {15, 4, 0x4, 1}};
    for (const Case& c : cases) {
        put<uint16_t>(c.type, FIELD(Revision), c.revision);
        put<uint16_t>(c.type, FIELD(OptionFlags), c.flags);
        // Set back to 7 so that a 0 in the table must be written by this call.
        v = 7;
        EXPECT_EQ(KFindSoftAtten(c.type, 0, &v), 0);
        EXPECT_EQ(v, c.found) << c.type << " revision " << c.revision;
    }
    EXPECT_EQ(KFindSoftAtten(16, 0, &v), 0xFF00);
    EXPECT_EQ(KGetDeviceCapabilities(5, 0, &v), 0xFF00);
}

TEST_F(Ports, LabelOfFortyCyrillicCharactersDoesNotFitItsBytes) {
    open({14});
    EXPECT_EQ(KSetDeviceLabel(14, 0, u"Стенд 3"), 0);
    std::u16string text;
    // Runs through the 32 capital letters from U+0410 on and starts over. Each takes two bytes in
    // UTF-8, so the limit met is one of bytes and not of characters.
    for (int i = 0; i < 40; ++i)
        text += char16_t(u'А' + i % 32);
    // The first 32 characters take 64 bytes of UTF-8: refused, the stored label stays.
    EXPECT_EQ(KSetDeviceLabel(14, 0, text.c_str()), 0x200);
    char16_t back[64];
    EXPECT_EQ(KGetDeviceLabel(14, 0, back, 64), 0);
    // The label set before the refused one must come back whole, so a refusal may not leave a
    // partly written label behind.
    EXPECT_EQ(std::u16string(back), u"Стенд 3");
    // A mark in the first character shows that a refused getter ends the string at once: the
    // caller gets an empty label and not the old contents of its buffer.
    back[0] = u'x';
    EXPECT_EQ(KGetDeviceLabel(14, 0, back, 16), 0x200);
    EXPECT_EQ(back[0], 0);
    back[0] = u'x';
    EXPECT_EQ(KGetDeviceLabel(15, 0, back, 64), 0xFF00);
    EXPECT_EQ(back[0], 0);
}

TEST_F(Ports, FamilyBLabelTravelsInTheSameBlocks) {
    open({19});
    // Stands for the device's label memory, shared by the two handlers: command 24 fills it and
    // command 23 returns it.
    static uint8_t stored[32];
    static uint32_t storedLength = 0;
    SimControl::registerCommandHandler(19, 24, [](int32_t, const uint8_t* request, uint8_t* reply) {
        std::memcpy(&storedLength, request + 4, 4);
        std::memcpy(stored, request + 8, 32);
        std::memcpy(reply, request, 2);
    });
    SimControl::registerCommandHandler(19, 23, [](int32_t, const uint8_t* request, uint8_t* reply) {
        std::memcpy(reply, request, 2);
        std::memcpy(reply + 4, &storedLength, 4);
        std::memcpy(reply + 8, stored, 32);
    });
    EXPECT_EQ(KSetDeviceLabel(19, 0, u"Стенд 7"), 0);
    EXPECT_EQ(storedLength, 13u); // five two-byte characters, a blank, a digit and the terminator
    // The last byte of the 32-byte block is zero although the text uses just 13, so the text is
    // terminated within the block.
    EXPECT_EQ(stored[31], 0);
    char16_t back[40];
    EXPECT_EQ(KGetDeviceLabel(19, 0, back, 40), 0);
    EXPECT_EQ(std::u16string(back), u"Стенд 7");
    // The room is judged by the buffer's size and not by the label's: seven characters would fit
    // into 31, and the call is refused all the same.
    EXPECT_EQ(KGetDeviceLabel(19, 0, back, 31), 0x200);
    EXPECT_EQ(KGetDeviceLabel(19, 137, back, 40), 0x100);
}

TEST_F(Ports, BuiltinGeneratorStatesAndSine) {
    open({14});
    // The capabilities allow the generator's functions and the state starts with all of them off.
    // Both words are read from the record.
    put<uint16_t>(14, FIELD(GeneratorCaps), 0x7);
    put<uint16_t>(14, FIELD(GeneratorState), 0);
    int32_t on = 7;
    EXPECT_EQ(KSetEnableBuiltinGenerator(14, 0, 1), 0);
    EXPECT_EQ(KGetEnableBuiltinGenerator(14, 0, &on), 0);
    EXPECT_EQ(on, 1);
    const uint64_t applied = SimFamilies::requests(14, 0, kApplyInfo);
    EXPECT_EQ(KSetEnableBuiltinGenerator(14, 0, 1), 0); // no change: nothing written
    EXPECT_EQ(SimFamilies::requests(14, 0, kApplyInfo), applied);
    EXPECT_EQ(KSet1PPSBuiltinGenerator(14, 0, 1), 0);
    EXPECT_EQ(KGet1PPSBuiltinGenerator(14, 0, &on), 0);
    EXPECT_EQ(on, 1);
    // Both switches share this word, so 0x5 shows that turning on the second kept the bit of the
    // first.
    EXPECT_EQ(get<uint16_t>(14, FIELD(GeneratorState)), 0x5);

    // The size of one DAC step, by which amplitude and offset are converted between physical
    // values and the integers in the record.
    put<float>(14, FIELD(DigitalResolChanDAC), 0.001f);
    // The frequency is stored as a whole number by cutting off the fraction: 50.7 becomes 50, not
    // 51.
    EXPECT_EQ(KSetSineBuiltinGenerator(14, 0, 1, 50.7, 0.0, 0.0), 0);
    EXPECT_EQ(get<int32_t>(14, FIELD(SineAmplitude)), 0);
    EXPECT_EQ(get<int32_t>(14, FIELD(SineFrequency)), 50);
    // Values far beyond 32 bits must stop at the limits and not wrap. The limit is the largest
    // multiple of 8, 0x7FFFFFF8, and 0x80000008 is the same number negated.
    EXPECT_EQ(KSetSineBuiltinGenerator(14, 0, 1, 50.0, 1e12, -1e12), 0);
    EXPECT_EQ(get<uint32_t>(14, FIELD(SineAmplitude)), 0x7FFFFFF8u);
    EXPECT_EQ(get<uint32_t>(14, FIELD(SineOffset)), 0x80000008u);
    put<int32_t>(14, FIELD(SineAmplitude), 1414);
    put<int32_t>(14, FIELD(SineOffset), -200);
    double f = 0, a = 0, o = 0;
    EXPECT_EQ(KGetSineBuiltinGenerator(14, 0, &on, &f, &a, &o), 0);
    EXPECT_EQ(on, 1);
    EXPECT_DOUBLE_EQ(f, 50.0);
    // The stored amplitude is a peak value and the getter returns the effective one: 1414 * 0.001
    // = 1.414, divided by the square root of 2, is about 0.99985. The offset is scaled alone, -200
    // * 0.001 = -0.2. The tolerance absorbs the resolution being stored as a float.
    EXPECT_NEAR(a, 1414 * 0.001 / 1.41421356237, 1e-6);
    EXPECT_NEAR(o, -0.2, 1e-6);

    // Without the capabilities the same calls are refused, whatever state is still stored in the
    // record.
    put<uint16_t>(14, FIELD(GeneratorCaps), 0);
    EXPECT_EQ(KSetEnableBuiltinGenerator(14, 0, 1), 0xFF00);
    EXPECT_EQ(KGet1PPSBuiltinGenerator(14, 0, &on), 0xFF00);
    EXPECT_EQ(KGetSineBuiltinGenerator(14, 0, &on, &f, &a, &o), 0xFF00);
}

TEST_F(Ports, DacMultiplexerChecksInTheirOrder) {
    open({14});
    int32_t v = 7;
    put<uint16_t>(14, FIELD(DacMuxCaps), 0);
    EXPECT_EQ(KCheckModeDACMUX(14, 0, 53), 0xFF00);
    EXPECT_EQ(KGetWaitDACMUX(14, 0, &v), 0x601);
    // A wait of 0 is refused for its value before the mode is looked at; the valid 5 on the next
    // line gets as far as the mode check and its 0x601.
    EXPECT_EQ(KSetWaitDACMUX(14, 0, 0), 0x200);
    EXPECT_EQ(KSetWaitDACMUX(14, 0, 5), 0x601);
    put<uint16_t>(14, FIELD(DacMuxCaps), 1);
    EXPECT_EQ(KCheckModeDACMUX(14, 0, 52), 0xFF00);
    EXPECT_EQ(KCheckModeDACMUX(14, 0, 53), 0);
    // The multiplexer's capability does not open every mode: 1 stays refused, as does 52 in the
    // check above.
    EXPECT_EQ(KSetModeDACMUX(14, 0, 1), 0xFF00);
    EXPECT_EQ(KSetWaitDACMUX(14, 0, 5), 0x601); // not in mode 53
    EXPECT_EQ(KSetModeDACMUX(14, 0, 53), 0);
    EXPECT_EQ(KGetModeDACMUX(14, 0, &v), 0);
    EXPECT_EQ(v, 53);
    put<uint16_t>(14, FIELD(DacMuxWait), 9);
    const uint64_t applied = SimFamilies::requests(14, 0, kApplyInfo);
    EXPECT_EQ(KSetWaitDACMUX(14, 0, 5), 0x602); // a wait in force: nothing changes
    EXPECT_EQ(SimFamilies::requests(14, 0, kApplyInfo), applied);
    EXPECT_EQ(KResetWaitDACMUX(14, 0, 5), 0x602);
    put<uint16_t>(14, FIELD(DacMuxWait), 0);
    // A request not yet taken over blocks a new one with a code of its own, apart from the 0x602
    // for a wait that is in force.
    put<uint16_t>(14, FIELD(DacMuxWaitRequest), 3);
    EXPECT_EQ(KSetWaitDACMUX(14, 0, 5), 0x603);
    put<uint16_t>(14, FIELD(DacMuxWaitRequest), 0);
    EXPECT_EQ(KSetWaitDACMUX(14, 0, 5), 0x604); // the simulated device never takes the wait over
    // The request stays in the record after the timeout status, so it has to be cleared before
    // another wait could be asked for without meeting 0x603.
    EXPECT_EQ(get<uint16_t>(14, FIELD(DacMuxWaitRequest)), 5);
    EXPECT_EQ(KGetDataDACMUX(14, 0, 1, &v), 0xFF01); // no family-A library: no flag added
    EXPECT_EQ(KGetDataDACMUX(15, 0, 1, &v), 0xFF00);
}

// The 32-byte settings block as the simulated device holds it, kept between commands.
uint8_t gTenso[32];
// Command 1392 stores the block and 1393 returns it with length 32. Any other code, here 1394, is
// acknowledged with its code echoed and length 0.
void tensoHandler(int32_t, const uint8_t* request, uint8_t* reply) {
    uint16_t code;
    std::memcpy(&code, request, 2);
    if (code == 1392) std::memcpy(gTenso, request + 8, 32);
    const uint32_t length = code == 1393 ? 32 : 0;
    std::memcpy(reply, &code, 2);
    std::memcpy(reply + 4, &length, 4);
    if (code == 1393) std::memcpy(reply + 8, gTenso, 32);
}

TEST_F(Ports, TensoSettingsByChannel) {
    open({14});
    for (uint16_t code : {1392, 1393, 1394})
        SimControl::registerCommandHandler(14, code, tensoHandler);
    // Four physical inputs and no virtual ones make 3 the last valid channel, so channel 4 below
    // is the first one refused.
    put<uint16_t>(14, FIELD(QuantityChannelADC), 4);
    put<uint16_t>(14, FIELD(QuantityChannelVirtual), 0);
    int32_t value = 7, first = 7, second = 7;
    // 256 is one more than a byte holds and is answered with 0x100, while a wrong channel gets
    // 0x200.
    EXPECT_EQ(KSetSettingsTenso(14, 0, 1, 10, 256, 0), 0x100);
    EXPECT_EQ(KSetSettingsTenso(14, 0, 4, 10, 1, 2), 0x200); // beyond the physical inputs
    EXPECT_EQ(KSetSettingsTenso(14, 0, 2, 1000, 0x12, 0x34), 0);
    EXPECT_EQ(KGetSettingsTenso(14, 0, 2, &value, &first, &second), 0);
    EXPECT_EQ(value, 1000);
    EXPECT_EQ(first, 0x12);
    EXPECT_EQ(second, 0x34);
    EXPECT_EQ(KSaveSettingsTenso(14, 0), 0);
    EXPECT_EQ(KSetDefaultSettingsTenso(14, 0), 0);
    // Channel 2 held other values just before, so 0 and 0x7F prove that the defaults replaced the
    // stored settings and that the getter sees the change.
    EXPECT_EQ(KGetSettingsTenso(14, 0, 2, &value, &first, &second), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(first, 0x7F);
    EXPECT_EQ(second, 0x7F);
    EXPECT_EQ(KGetSettingsTenso(14, 0, -1, &value, &first, &second), 0x200);
    EXPECT_EQ(value, 0);
}

TEST_F(Ports, DacFilterAndActuatorReportAWrongReplyAsNotSupported) {
    open({14, 19});
    int32_t on = 7;
    put<uint16_t>(14, FIELD(BitsADC), 16);
    EXPECT_EQ(KGetLPFDAC(14, 0, &on), 0xFF00);
    put<uint16_t>(14, FIELD(BitsADC), 24);
    static uint16_t filter = 0;
    // The length the device claims in its reply, kept variable so that the test can shorten the
    // reply without another handler.
    static uint32_t filterLength = 2;
    SimControl::registerCommandHandler(14, 1408, [](int32_t, const uint8_t* request, uint8_t* reply) {
        std::memcpy(&filter, request + 8, 2);
        std::memcpy(reply, request, 2);
    });
    SimControl::registerCommandHandler(14, 1409, [](int32_t, const uint8_t* request, uint8_t* reply) {
        std::memcpy(reply, request, 2);
        std::memcpy(reply + 4, &filterLength, 4);
        std::memcpy(reply + 8, &filter, 2);
    });
    EXPECT_EQ(KSetLPFDAC(14, 0, 1), 0);
    EXPECT_EQ(KGetLPFDAC(14, 0, &on), 0);
    EXPECT_EQ(on, 1);
    filterLength = 1; // too short to carry the state
    EXPECT_EQ(KGetLPFDAC(14, 0, &on), 0);
    EXPECT_EQ(on, 0);
    // A device that answers the actuator with another code does not know it.
    SimControl::registerCommandHandler(19, 1538, [](int32_t, const uint8_t*, uint8_t* reply) {
        // A reply is matched to its request by the echoed code, so any code other than 1538 will
        // do here.
        const uint16_t other = 1;
        std::memcpy(reply, &other, 2);
    });
    EXPECT_EQ(KSetActuator(19, 0, 1), 0xFF00);
    EXPECT_EQ(KGetActuator(14, 0, &on), 0xFF00);
    static uint32_t actuator = 0;
    // Registering the same code again replaces the handler, which turns the device into one that
    // knows the command.
    SimControl::registerCommandHandler(19, 1538, [](int32_t, const uint8_t* request, uint8_t* reply) {
        std::memcpy(&actuator, request + 8, 4);
        std::memcpy(reply, request, 2);
    });
    SimControl::registerCommandHandler(19, 1537, [](int32_t, const uint8_t* request, uint8_t* reply) {
        std::memcpy(reply, request, 2);
        std::memcpy(reply + 8, &actuator, 4);
    });
    EXPECT_EQ(KSetActuator(19, 0, 0x12345), 0);
    EXPECT_EQ(KGetActuator(19, 0, &on), 0);
    EXPECT_EQ(on, 0x12345); // a 32-bit state
}

TEST_F(Ports, DefaultSettingsByTheDriverRequest) {
    open({10, 14, 16});
    for (int32_t t : {10, 14, 16}) {
        // The reset to defaults has to be exactly one request: the driver does it as a whole, with
        // no reading and writing back of the record.
        const uint64_t before = SimControl::requestCount(t, 0);
        EXPECT_EQ(KSetDefaultInfo(t, 0), 0) << "type " << t;
        EXPECT_EQ(SimControl::requestCount(t, 0), before + 1) << "type " << t;
    }
    EXPECT_EQ(KSetDefaultInfo(10, 1), 0x800); // no device: neither a handle nor a library path
    EXPECT_EQ(KSetDefaultInfo(18, 0), 0xFF00);
    EXPECT_EQ(KSetDefaultInfo(12, 0), 0xFF00);
}

TEST_F(Ports, VibrationLevelNeedsAResolution) {
    open({14});
    // Four inputs make channel 0 a valid one, so the refusal is due to the resolution and not to
    // the channel.
    put<uint16_t>(14, FIELD(QuantityChannelADC), 4);
    // Both the per-channel resolution and the common one are set to zero, so that neither can
    // stand in for the other.
    put<float>(14, FIELD(DigitalResolChanADC), 0.0f);
    put<double>(14, FIELD(DigitalResolADC), 0.0);
    SimFamilies::reset(14, 0);
    EXPECT_EQ(KSetVibrationControlParams(14, 0, 0, 100.0, 1, 2.0, nullptr, 0), 0x200);
    uint8_t block[512];
    EXPECT_FALSE(SimFamilies::lastCommand(14, 0, 1301, block)); // nothing sent
}

// Getters of a known type without the operation clear their outputs; an
// unknown type code leaves them alone.
TEST_F(Ports, GettersClearTheirOutputsOnAKnownTypeOnly) {
    struct Case {
        const char* name;
        // Brings getters with different parameters to one shape. Further outputs are passed as
        // null, which the getters have to accept while still clearing the one that is given.
        std::function<int32_t(int32_t type, int32_t* out)> call;
    } cases[] = {
        {"KGetDeviceIndication", [](int32_t t, int32_t* o) { return KGetDeviceIndication(t, 0, 0, o); }},
        {"KGetErrorIndication", [](int32_t t, int32_t* o) { return KGetErrorIndication(t, 0, o); }},
        {"KGetChannelStatusFilter", [](int32_t t, int32_t* o) { return KGetChannelStatusFilter(t, 0, o); }},
        {"KGetExternalStopButton", [](int32_t t, int32_t* o) { return KGetExternalStopButton(t, 0, o); }},
        {"KGetSizeBufferDSPDAC", [](int32_t t, int32_t* o) { return KGetSizeBufferDSPDAC(t, 0, o); }},
        {"KGetMaxSizeBufferDSPDAC", [](int32_t t, int32_t* o) { return KGetMaxSizeBufferDSPDAC(t, 0, o); }},
        {"KGetDeviceCapabilities", [](int32_t t, int32_t* o) { return KGetDeviceCapabilities(t, 0, o); }},
        {"KFindSoftAtten", [](int32_t t, int32_t* o) { return KFindSoftAtten(t, 0, o); }},
        {"KGetEnableBuiltinGenerator",
         [](int32_t t, int32_t* o) { return KGetEnableBuiltinGenerator(t, 0, o); }},
        {"KGet1PPSBuiltinGenerator", [](int32_t t, int32_t* o) { return KGet1PPSBuiltinGenerator(t, 0, o); }},
        {"KGetSineBuiltinGenerator",
         [](int32_t t, int32_t* o) { return KGetSineBuiltinGenerator(t, 0, o, nullptr, nullptr, nullptr); }},
        {"KGetActuator", [](int32_t t, int32_t* o) { return KGetActuator(t, 0, o); }},
        {"KGetModeDACMUX", [](int32_t t, int32_t* o) { return KGetModeDACMUX(t, 0, o); }},
        {"KGetWaitDACMUX", [](int32_t t, int32_t* o) { return KGetWaitDACMUX(t, 0, o); }},
        {"KGetDataDACMUX", [](int32_t t, int32_t* o) { return KGetDataDACMUX(t, 0, 0, o); }},
        {"KGetSettingsTenso",
         [](int32_t t, int32_t* o) { return KGetSettingsTenso(t, 0, 0, o, nullptr, nullptr); }},
        {"KGetLPFDAC", [](int32_t t, int32_t* o) { return KGetLPFDAC(t, 0, o); }},
    };
    for (const Case& c : cases) {
        int32_t out = 7;
        // Type 5 is known but has none of these operations. Type 21 is unknown and gets the same
        // status, so the output alone tells the two cases apart: 0 against the untouched 7.
        EXPECT_EQ(c.call(5, &out), 0xFF00) << c.name;
        EXPECT_EQ(out, 0) << c.name;
        out = 7;
        EXPECT_EQ(c.call(21, &out), 0xFF00) << c.name;
        EXPECT_EQ(out, 7) << c.name;
    }
}

// ---- device files ----

int32_t collect(const void*, uint32_t, uint32_t, uint32_t, void*) {
    // Both calls that pass this callback expect a refusal, so it has no data to check and merely
    // fits the signature.
    return 0;
}

TEST_F(Ports, FileExportsByType) {
    open({14, 15, 16});
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t buffer[64];
    uint32_t length = 64;
    EXPECT_EQ(KSaveFile(15, 0, "a.txt", data, 8), 0xFF00);
    // Type 15 can read files though it cannot save them. The test demands no more than that
    // reading is not refused as unsupported, since no such file was stored.
    EXPECT_NE(KReadFile(15, 0, "a.txt", buffer, &length), 0xFF00);
    length = 64;
    EXPECT_EQ(KReadFile(12, 0, "a.txt", buffer, &length), 0xFF00);
    EXPECT_EQ(length, 0u);
    length = 64;
    EXPECT_EQ(KSaveFile(14, 0, nullptr, data, 8), 2);
    EXPECT_EQ(KReadFile(14, 0, nullptr, buffer, &length), 2);
    // A missing name is noticed before the type is judged: type 20 answers 2 here, but 0xFF00
    // further down when the name is valid.
    EXPECT_EQ(KReadFile(20, 0, nullptr, buffer, &length), 2);
    EXPECT_EQ(KReadFileEx(14, 0, ".", 4, 0, collect, nullptr), 2);
    EXPECT_EQ(KSaveFile(16, 0, ":#3", data, 8), 3); // family C keeps no memory areas
    EXPECT_EQ(KSaveFile(10, 137, "a.txt", data, 8), 0x100);
    EXPECT_EQ(KReadFileEx(20, 0, "a.txt", 0, 0, collect, nullptr), 0xFF00);
    EXPECT_EQ(KSaveFile(14, 0, "a.txt", data, 8), 0);
    // The length goes in as the room in the buffer and comes out as the size of the file, so 64
    // must turn into 8.
    length = 64;
    EXPECT_EQ(KReadFile(14, 0, "a.txt", buffer, &length), 0);
    // Fatal, so the comparison below runs only when all 8 bytes were really read.
    ASSERT_EQ(length, 8u);
    EXPECT_EQ(std::memcmp(buffer, data, 8), 0);
}

} // namespace
