// Sample rates through the exports on the simulated devices: the clock rules
// of every type, the dividers and the external reference, interrupt sizes and
// converter presence, the standard lists and their cursors, the steps and the
// rate nearest a request. Each case starts from the device's default record
// (every test runs in a fresh runtime directory) and sets the fields it
// depends on; the device's own back-end and simulated board answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rates.h"
#include "varnik/os/driver.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

// Plants field values in a simulated device's record, calls the exported rate functions and
// compares the status and the rate they answer. The helpers put and get reach the record through
// SimControl rather than through the exports, so a test can build a state directly and also see
// what a setter really stored. The fixture registers the driver provider before a device is opened
// and closes what its open helper opened. Record fields and list cursors outlive a single call, so
// rows that reuse a type start from what earlier rows left, and their order matters.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using varnik::sim::SimControl;
// Yields a byte offset only and carries no type, so the width has to come from the template
// argument given to put or get and must match the field.
#define FIELD(name) offsetof(_ADC_INFO_EXT, name)

// The node of an index: types 0 to 3 hold two devices per board.
uint32_t nodeOf(int32_t type, int32_t index) {
    // Integer division pairs neighbours: indexes 2 and 3 of type 0 both give node 1, while index 3
    // of type 5 stays node 3.
    return type <= 3 ? uint32_t(index / 2) : uint32_t(index);
}
// T decides how many bytes are written, which is why callers spell it out: a plain 0 would deduce
// a four-byte int and run over the neighbour of a 16-bit field. A failed write ends put but not
// the calling test, because ASSERT returns just from the function it stands in.
template <typename T> void put(int32_t type, std::size_t offset, T v, int32_t index = 0) {
    ASSERT_TRUE(SimControl::setRecordBytes(type, nodeOf(type, index), offset, &v, sizeof v));
}
// The value starts zeroed, so a read that delivers nothing gives 0 rather than leftover stack
// bytes.
template <typename T> T get(int32_t type, std::size_t offset, int32_t index = 0) {
    T v{};
    SimControl::getRecordBytes(type, nodeOf(type, index), offset, &v, sizeof v);
    return v;
}

// Shared set-up for the tests here: a registered provider, a firmware directory, and a list of
// opened types that makes closing automatic.
class Rates : public ::testing::Test {
protected:
    // The provider has to be in place before the first KOpen. VARNIK_DATA_DIR must be set in the
    // environment, since the path is built straight from it; the firmware variable is overwritten,
    // so an inherited value cannot leak into the run.
    void SetUp() override {
        varnik::os::driver::registerProvider(varnik_driver_provider());
        auto firmware = std::filesystem::path(std::getenv("VARNIK_DATA_DIR")) / "firmware";
        std::filesystem::create_directories(firmware);
        setenv("VARNIK_FIRMWARE_DIR", firmware.c_str(), 1);
    }
    // GoogleTest runs this after a failed ASSERT in the body too, so devices are closed even when
    // a test stops halfway.
    void TearDown() override {
        for (int32_t t : opened_)
            KClose(t, 0);
    }
    // Opens index 0 of the given types. A type is recorded after its KOpen succeeded, so TearDown
    // does not close one that failed; a failure also skips the remaining types in the list.
    void open(std::initializer_list<int32_t> types) {
        for (int32_t t : types) {
            ASSERT_EQ(KOpen(t, 0), 0) << "type " << t;
            opened_.push_back(t);
        }
    }
    // Types opened at index 0, in opening order, kept for TearDown.
    std::vector<int32_t> opened_;
};

// A getter or setter case: the fields a case sets, the call and what it answers.
struct Case {
    const char* what;
    int32_t type;
    // May be null when the record needs no preparation; run checks before calling.
    std::function<void()> setup;
    std::function<int32_t(double*)> call;
    // Codes as the tests here meet them: 0 success, 2 the half is in the other role, 0x100 index
    // out of range, 0x200 a refused value or the end of a list, 0x300 a list cut short, 0x800 a
    // request to a board that is not open, 0xFF00 a call the type does not serve.
    int32_t status;
    // An expected -1 means the call must leave the output alone, since run seeds it with -1; an
    // expected 0 means the call must clear it.
    double hz;
};
// Prepares the record, makes the call and compares both answers, with the case's text attached to
// failures.
void run(const Case& c) {
    SCOPED_TRACE(c.what);
    if (c.setup) c.setup();
    double hz = -1;
    EXPECT_EQ(c.call(&hz), c.status);
    if (std::isnan(c.hz)) return;
    // The tolerance scales with the expected value, so 1.6e6 / 65535, about 24.4 Hz, is held as
    // tightly as 32 MHz. For an expected 0 it shrinks to 0 and the match must be exact.
    EXPECT_NEAR(hz, c.hz, std::abs(c.hz) * 1e-9);
}
// Binds the type and index 0, leaving the one-argument shape that Case::call needs.
auto adcFreq(int32_t type) {
    return [type](double* hz) { return KGetFreqADC(type, 0, hz); };
}
auto dacFreq(int32_t type) {
    return [type](double* hz) { return KGetFreqDAC(type, 0, hz); };
}
const double kAny = std::nan("");

// ---- the rate model ----

TEST_F(Rates, TheDirectBoardsAnswerTheirClockRules) {
    open({0, 4, 5, 7, 8, 11, 12});
    // Rates follow from a base clock over the divider: type 5 gives 32 MHz / 16 = 2 MHz on its
    // DAC. The two sides of type 7 differ: 15625 / 5 = 3125 Hz for the ADC, but 500000 / 4 =
    // 125000 Hz for the DAC.
    const Case cases[] = {
        {"a divider of 0 counts as 1", 0, [] { put<uint32_t>(0, FIELD(Rate), 0); }, adcFreq(0), 0, 1.6e6},
        {"a divider of 70000 counts as 65535", 0, [] { put<uint32_t>(0, FIELD(Rate), 70000); }, adcFreq(0), 0,
         1.6e6 / 65535},
        {"the DAC rate of a half in ADC role", 0, [] { put<uint32_t>(0, FIELD(RateDAC), 40); }, dacFreq(0), 2,
         0},
        {"type 5 with Rate 0 runs at 32 MHz", 5, [] { put<uint32_t>(5, FIELD(Rate), 0); }, adcFreq(5), 0,
         32e6},
        {"type 5 DAC", 5, [] { put<uint32_t>(5, FIELD(RateDAC), 16); }, dacFreq(5), 0, 2e6},
        {"type 4 answers Rate itself", 4, [] { put<uint32_t>(4, FIELD(Rate), 48000); }, adcFreq(4), 0, 48000},
        {"type 7 ADC", 7, [] { put<uint32_t>(7, FIELD(Rate), 5); }, adcFreq(7), 0, 3125},
        {"type 7 DAC", 7, [] { put<uint32_t>(7, FIELD(RateDAC), 4); }, dacFreq(7), 0, 125000},
        {"type 8 divides by its inputs", 8,
         [] {
             // 8 MHz / 10 / 4 inputs = 200 kHz; without the input count the answer would be 800
             // kHz.
             put<uint32_t>(8, FIELD(Rate), 10);
             put<uint16_t>(8, FIELD(NumberInput), 4);
         },
         adcFreq(8), 0, 200000},
        {"type 11 falls back to its own clock from an external 0", 11,
         [] {
             // The external clock is switched on but reads 0, so the answer comes from 50 MHz /
             // 100 = 500 kHz instead of an error.
             put<uint32_t>(11, FIELD(Rate), 100);
             put<int16_t>(11, FIELD(EnaExtFreq), 1);
             put<double>(11, FIELD(ExtOporFreq), 0.0);
         },
         adcFreq(11), 0, 500000},
        {"type 11 has no DAC: the output is left", 11, nullptr, dacFreq(11), 0xFF00, -1},
    };
    for (const Case& c : cases)
        run(c);
}

TEST_F(Rates, TypeTwelveFollowsItsRateMode) {
    open({12});
    struct Mode {
        // The whole 16-bit word matters, not just its low byte: 0x0102 has low byte 2, yet as 258
        // it is not below 16, so 80 MHz / 10 stays 8 MHz. Plain 0x0002 divides that by 20 and
        // gives 400 kHz.
        uint16_t moda;
        uint32_t rate;
        int32_t status;
        double hz;
    } cases[] = {
        {0x0000, 10, 0, 8e6},  {0x0002, 10, 0, 4e5},   // m 2 divides by 20
        {0x0102, 10, 0, 8e6},                          // the word is not below 16: no decimation
        {0x0009, 1, 0, 80e3},  {0x0014, 1, 0, 50000},  // m 20
        {0x0023, 1, 0, 1000},  {0x002F, 1, 0, 25000},  // m 35, m 47 (the last entry)
        {0x003C, 1, 0, 500},   {0x0030, 1, 0, 500000}, // m 60 (limited to the last), m 48
        {0x0046, 1, 0x200, 0}, {0x00FF, 1, 0x200, 0},  // m 70 and 255: no rate mode
    };
    // Both fields are written in each pass, so these rows do not depend on their order. A mode
    // without a rate must clear the output as well as answer 0x200.
    for (auto c : cases) {
        SCOPED_TRACE(c.moda);
        put<uint16_t>(12, FIELD(ModaADC), c.moda);
        put<uint32_t>(12, FIELD(Rate), c.rate);
        double hz = -1;
        EXPECT_EQ(AdcGetFreq(12, 0, &hz), c.status);
        EXPECT_DOUBLE_EQ(hz, c.hz);
    }
}

// With the external clock on and ExtOporFreq 0, the types that take the
// external clock as it is refuse (0x200, output 0); the others fall back.
TEST_F(Rates, AZeroExternalClockIsRefusedWhereTheRuleTakesItAsItIs) {
    open({0, 1, 2, 3, 5, 6});
    struct Zero {
        int32_t type;
        int32_t status;
        double hz; // Rate 10
    } cases[] = {{0, 0x200, 0}, {1, 0x200, 0}, {5, 0x200, 0}, {2, 0, 1e5}, {3, 0, 1e5}, {6, 0, 1.6e5}};
    // With Rate 10 the fallback shows which internal clock is used: types 2 and 3 answer 1 MHz /
    // 10, type 6 answers 1.6 MHz / 10.
    for (auto c : cases) {
        SCOPED_TRACE(c.type);
        put<uint32_t>(c.type, FIELD(Rate), 10);
        put<int16_t>(c.type, FIELD(EnaExtFreq), 1);
        put<double>(c.type, FIELD(ExtOporFreq), 0.0);
        double hz = -1;
        EXPECT_EQ(AdcGetFreq(c.type, 0, &hz), c.status);
        EXPECT_DOUBLE_EQ(hz, c.hz);
    }
    // Type 5 still has its external clock on and at 0 from the loop. The setter must refuse before
    // it writes, so the divider is remembered here and compared afterwards.
    const uint32_t before = get<uint32_t>(5, FIELD(Rate));
    double hz = -1;
    EXPECT_EQ(AdcSetFreq(5, 0, 1e6, &hz), 0x200);
    EXPECT_EQ(hz, 0);
    EXPECT_EQ(get<uint32_t>(5, FIELD(Rate)), before);
    // Rate is still 10 from the loop, so 10 MHz / 10 = 1 MHz. This also shows that the refused set
    // did not disturb the divider.
    put<double>(5, FIELD(ExtOporFreq), 10e6); // a real external clock is taken
    EXPECT_EQ(AdcGetFreq(5, 0, &hz), 0);
    EXPECT_DOUBLE_EQ(hz, 1e6);
}

TEST_F(Rates, AHalfAnswersOnlyForItsRole) {
    open({0});
    // A half of type 0 serves one side at a time. After this switch the ADC getter and the ADC
    // list answer 2, while the DAC calls work: 8 MHz / 40 = 200 kHz.
    ASSERT_EQ(AdcSetTypeDac(0, 0), 0);
    put<uint32_t>(0, FIELD(RateDAC), 40);
    double hz = -1;
    EXPECT_EQ(AdcGetFreq(0, 0, &hz), 2);
    EXPECT_EQ(hz, 0);
    EXPECT_EQ(AdcGetFreqDac(0, 0, &hz), 0);
    EXPECT_DOUBLE_EQ(hz, 8e6 / 40);
    EXPECT_EQ(AdcGetListFreq(0, 0, 0, &hz), 2);
    EXPECT_EQ(AdcGetListFreqDac(0, 0, 0, &hz), 0);
    EXPECT_EQ(hz, 200000);
}

TEST_F(Rates, FamilyGDividesByItsInputsUnlessOnItsSlowClock) {
    open({10});
    put<uint32_t>(10, FIELD(Rate), 100);
    put<uint16_t>(10, FIELD(NumberInput), 4);
    // 0x40 selects the slow clock. The expected 6 MHz / 100 = 60 kHz ignores the four inputs set
    // above; dividing by them would give 15 kHz.
    put<uint16_t>(10, FIELD(ModaADC), 0x40);
    double hz = -1;
    EXPECT_EQ(AdcGetFreq(10, 0, &hz), 0);
    EXPECT_DOUBLE_EQ(hz, 6e6 / 100);
}

TEST_F(Rates, DividersAreReadAndWrittenPerSide) {
    open({4, 6, 15, 16, 19});
    uint32_t v = 7;
    put<uint32_t>(4, FIELD(Rate), 12345);
    EXPECT_EQ(AdcGetRate(4, 0, &v), 0);
    EXPECT_EQ(v, 12345u);
    put<uint32_t>(6, FIELD(RateDAC), 77);
    EXPECT_EQ(AdcGetRateDac(6, 0, &v), 0);
    EXPECT_EQ(v, 77u);
    EXPECT_EQ(AdcGetRateDac(12, 0, &v), 0xFF00);
    EXPECT_EQ(AdcGetRate(20, 0, &v), 0xFF00);
    // Refused values lie just outside the range: 0 below it and 65536 one past the largest 16-bit
    // divider.
    struct Write {
        int32_t type;
        bool dac;
        uint32_t divider;
        int32_t status;
    } writes[] = {{16, false, 160, 0}, {16, true, 4, 0},         {16, true, 0, 0x200},
                  {15, true, 5, 0},    {15, true, 65536, 0x200}, {19, true, 0, 0x200}};
    for (auto w : writes) {
        SCOPED_TRACE(std::to_string(w.type) + (w.dac ? " DAC " : " ADC ") + std::to_string(w.divider));
        EXPECT_EQ((w.dac ? AdcRateDac : AdcRate)(w.type, 0, w.divider), w.status);
        // A refused write has no stored value to compare, so just the accepted rows are read back
        // through the getter of the same side.
        if (w.status != 0) continue;
        EXPECT_EQ((w.dac ? AdcGetRateDac : AdcGetRate)(w.type, 0, &v), 0);
        EXPECT_EQ(v, w.divider);
    }
    EXPECT_EQ(AdcRate(16, 137, 10), 0x100);
}

TEST_F(Rates, AFastTypeFourteenKeepsItsDacBelowItsAdc) {
    open({14});
    // The 24-bit width and the ADC divider 160 together set up the fast state the DAC limit
    // depends on.
    put<uint16_t>(14, FIELD(BitsADC), 24);
    ASSERT_EQ(AdcRate(14, 0, 160), 0);
    double adc = 0;
    ASSERT_EQ(AdcGetFreq(14, 0, &adc), 0);
    // 80e6 / 8000 is 10 kHz. The ADC has to run above that, or the request below would not meet
    // the limit this test is about.
    ASSERT_GT(adc, 80e6 / 8000);
    // The call answers 0 although it does not store 8000: the read-back gives 3200. Success
    // therefore does not prove that the requested divider was taken.
    EXPECT_EQ(AdcRateDac(14, 0, 8000), 0);
    uint32_t v = 0;
    EXPECT_EQ(AdcGetRateDac(14, 0, &v), 0);
    EXPECT_EQ(v, 3200u);
}

TEST_F(Rates, TheExternalReferenceIsSetPerSide) {
    open({0, 16, 17});
    EXPECT_EQ(AdcSetExtFreq(0, 0, 0.0), 0x200);
    EXPECT_EQ(AdcSetExtFreq(0, 8, 1e6), 0x100);
    EXPECT_EQ(AdcSetExtFreq(0, 0, 4e6), 0);
    // Storing a reference does not switch to it; this flag does.
    put<int16_t>(0, FIELD(EnaExtFreq), 1);
    put<uint32_t>(0, FIELD(Rate), 8);
    double hz = -1;
    EXPECT_EQ(AdcGetFreq(0, 0, &hz), 0);
    // The reference replaces the 8 MHz board clock ahead of the fixed division by 5: 4 MHz / 5 =
    // 800 kHz, and the divider 8 makes it 100 kHz.
    EXPECT_DOUBLE_EQ(hz, 4e6 / 5 / 8); // the board's clock is the reference now
    // Type 16 keeps a separate reference field per side, so the two setters must not overwrite
    // each other. On type 17 the DAC setter lands in the ADC's field.
    EXPECT_EQ(KSetExtFreqDAC(16, 0, 2.5e6), 0);
    EXPECT_EQ(get<double>(16, FIELD(ExtOporFreqDAC)), 2.5e6);
    EXPECT_EQ(KSetExtFreqADC(16, 0, 1.5e6), 0);
    EXPECT_EQ(get<double>(16, FIELD(ExtOporFreq)), 1.5e6);
    EXPECT_EQ(AdcSetExtFreqDac(17, 0, 3e6), 0); // one clock for both sides
    EXPECT_EQ(get<double>(17, FIELD(ExtOporFreq)), 3e6);
    EXPECT_EQ(AdcSetExtFreq(13, 0, 1e6), 0xFF00);
}

// ---- interrupt sizes and presence ----

TEST_F(Rates, InterruptSizesAreConfirmedOrSet) {
    open({0, 6, 14});
    // Types 14 and 6 compare the requested size with these fields: the same value is confirmed,
    // another is refused with 0x200. They are planted first so that the table knows which size
    // matches.
    put<uint32_t>(14, FIELD(MaxInterruptADC), 1024);
    put<uint32_t>(6, FIELD(MaxInterruptDAC), 256);
    struct Size {
        const char* what;
        // A plain function pointer lets the K and Adc names share one table, ADC and DAC setters
        // alike.
        int32_t (*call)(int32_t, int32_t, int32_t);
        int32_t type, index, size, status;
    } cases[] = {
        {"type 14 at its size", AdcInterrupt, 14, 0, 1024, 0},
        {"type 14 at another size", AdcInterrupt, 14, 0, 512, 0x200},
        {"type 6 DAC at its size", KSetInterruptDAC, 6, 0, 256, 0},
        {"type 6 DAC at another size", AdcInterruptDac, 6, 0, 128, 0x200},
        {"type 17 takes any size", KSetInterruptADC, 17, 3, 5, 0},
        {"type 17 past its slots", AdcInterrupt, 17, 137, 5, 0x100},
        {"type 12 has no DAC", AdcInterruptDac, 12, 0, 5, 0xFF00},
        {"type 10 has no size setter", AdcInterrupt, 10, 0, 5, 0xFF00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(c.type, c.index, c.size), c.status) << c.what;
    EXPECT_EQ(get<uint32_t>(14, FIELD(MaxInterruptADC)), 1024u); // confirming changes nothing
    // Type 0 sets it through its back-end: the getter reads it back.
    ASSERT_EQ(AdcInterrupt(0, 0, 640), 0);
    int32_t size = -1;
    EXPECT_EQ(KGetInterruptADC(0, 0, &size), 0);
    EXPECT_EQ(size, 640);
}

// Unlike the frequency getters, which leave their output alone on 0xFF00, these integer getters
// write 0 on the failures tested here. The -1 seed makes that visible. Type 5 is deliberately not
// opened, so its presence request fails with 0x800.
TEST_F(Rates, SizeAndPresenceGettersLeaveZeroOnFailure) {
    open({6, 14});
    put<uint32_t>(14, FIELD(MaxInterruptDAC), 2048);
    put<uint16_t>(6, FIELD(EnableDAC), 1);
    struct Get {
        const char* what;
        int32_t (*call)(int32_t, int32_t, int32_t*);
        int32_t type, index, status, value;
    } cases[] = {
        {"largest DAC size of type 14", KGetMaxInterruptDAC, 14, 0, 0, 2048},
        {"type 6 has a DAC", AdcGetEnableDac, 6, 0, 0, 1},
        {"type 0 index 8 is out of range", AdcGetMaxInterrupt, 0, 8, 0x100, 0},
        {"type 20 has no interrupt size", KGetInterruptADC, 20, 0, 0xFF00, 0},
        {"type 13 has no DAC size", KGetInterruptDAC, 13, 0, 0xFF00, 0},
        {"a closed board's request fails", AdcGetEnableAdc, 5, 0, 0x800, 0},
    };
    for (const auto& c : cases) {
        int32_t v = -1;
        EXPECT_EQ(c.call(c.type, c.index, &v), c.status) << c.what;
        EXPECT_EQ(v, c.value) << c.what;
    }
}

// ---- lists and cursors ----

struct Walk {
    // 0 restarts the list; another number moves the cursor on by one, whatever its value.
    int32_t entry, status;
    double hz;
};
// Makes the calls in order at index 0. The cursor belongs to the library, not to this helper, so a
// walk that begins with a nonzero entry continues where an earlier call stopped.
void walk(const char* what, int32_t (*list)(int32_t, int32_t, int32_t, double*), int32_t type,
          std::vector<Walk> calls) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
        double hz = -1;
        EXPECT_EQ(list(type, 0, calls[i].entry, &hz), calls[i].status) << what << ", call " << i;
        EXPECT_DOUBLE_EQ(hz, calls[i].hz) << what << ", call " << i;
    }
}

TEST_F(Rates, AListIsWalkedFromEntryZeroToItsEnd) {
    open({0, 4});
    // Past the last entry, 2500 Hz, the call keeps answering 0x200 with 0 and does not wrap round;
    // asking for entry 0 starts again at 25000.
    walk("type 0 ADC", AdcGetListFreq, 0,
         {{0, 0, 25000},
          {1, 0, 20000},
          {1, 0, 10000},
          {1, 0, 5000},
          {1, 0, 2500},
          {1, 0x200, 0},
          {1, 0x200, 0},
          {0, 0, 25000}});
    // Entry 7 answers 20000, the second rate, which shows that the number is not used as a
    // position.
    walk("an entry other than 0 is the next", KGetListFreqADC, 0, {{0, 0, 25000}, {7, 0, 20000}});
    walk("type 5 DAC, without a device read", KGetListFreqDAC, 5, {{0, 0, 4e6}, {1, 0, 3.2e6}});
    walk("type 13 has no DAC list", AdcGetListFreqDac, 13, {{0, 0xFF00, -1}});
}

TEST_F(Rates, DirectListsFollowTheInputsAndTheMode) {
    open({8, 9});
    // Two inputs halve the ADC list to 100 and 50 kHz, while the DAC list of the same device still
    // starts at 200 kHz.
    put<uint16_t>(8, FIELD(NumberInput), 2);
    walk("type 8 ADC with two inputs", AdcGetListFreq, 8, {{0, 0, 100000}, {1, 0, 50000}});
    walk("type 8 DAC", AdcGetListFreqDac, 8, {{0, 0, 200000}, {1, 0, 100000}});
    put<uint16_t>(9, FIELD(ModaADC), 1);
    walk("type 9 in its fast mode", AdcGetListFreq, 9, {{0, 0, 500000}, {1, 0, 250000}, {1, 0x200, 0}});
    put<uint16_t>(9, FIELD(ModaADC), 0);
    walk("type 9 DAC", AdcGetListFreqDac, 9, {{0, 0, 200000}, {3, 0, 100000}});
}

TEST_F(Rates, FamilyGListsFollowTheConnectionTheModeAndTheInputs) {
    open({10});
    struct Variant {
        const char* what;
        uint16_t connection, moda, inputs;
        bool dac;
        double first, second;
    } cases[] = {
        {"the walk skips 1 MHz", 0, 0, 1, false, 500000, 400000},
        {"on the slow clock it starts at 1 MHz", 0, 0x40, 1, false, 1e6, 500000},
        {"two inputs halve the ADC entries", 0, 0, 2, false, 250000, 200000},
        {"the low-rate link", 4, 0, 1, false, 10000, 5000},
        {"the low-rate link's DAC", 4, 0, 1, true, 16000, 10000},
    };
    // The three fields are rewritten for each variant, so the connection or slow clock of one row
    // cannot carry over into the next.
    for (const auto& c : cases) {
        put<uint16_t>(10, FIELD(TypeConnection), c.connection);
        put<uint16_t>(10, FIELD(ModaADC), c.moda);
        put<uint16_t>(10, FIELD(NumberInput), c.inputs);
        walk(c.what, c.dac ? AdcGetListFreqDac : AdcGetListFreq, 10, {{0, 0, c.first}, {1, 0, c.second}});
    }
}

TEST_F(Rates, ListsWithoutAnEndAndCutListsStopAtOnce) {
    open({12, 14, 17, 19});
    put<uint16_t>(12, FIELD(ModaADC), 70);
    walk("type 12 in mode 70", AdcGetListFreq, 12, {{0, 0x200, 0}, {1, 0x200, 0}});
    put<uint16_t>(17, FIELD(Revision), 5);
    walk("type 17 of revision 5", AdcGetListFreq, 17, {{0, 0x200, 0}});
    put<uint16_t>(19, FIELD(EnableDAC), 0);
    walk("type 19 without a DAC", AdcGetListFreqDac, 19, {{0, 0x200, 0}});
    // The cut needs this whole combination: mode 0, the external clock on and the device not the
    // master. Entry 0 still answers a rate, and the next step gives 0x300, distinct from the 0x200
    // of a list that has run out.
    put<uint16_t>(14, FIELD(ModaADC), 0);
    put<int16_t>(14, FIELD(EnaExtFreq), 1);
    put<double>(14, FIELD(ExtOporFreq), 10e6);
    put<int16_t>(14, FIELD(MasterSynchr), 0);
    double first = 0;
    EXPECT_EQ(AdcGetListFreq(14, 0, 0, &first), 0);
    EXPECT_GT(first, 0);
    // Starts at entry 1 on purpose: it continues from the entry 0 read just above.
    walk("type 14 on an external clock", AdcGetListFreq, 14, {{1, 0x300, 0}});
    put<int16_t>(14, FIELD(MasterSynchr), 1); // the master keeps its list
    EXPECT_EQ(AdcGetListFreq(14, 0, 0, &first), 0);
    EXPECT_EQ(AdcGetListFreq(14, 0, 1, &first), 0);
}

TEST_F(Rates, DividerListsAnswerTheRateOfACopyAndLeaveTheDevice) {
    open({19});
    // The list is computed from dividers, so a shortcut that wrote them into the record would
    // change the running rate. Comparing Rate before and after the walk rules that out.
    const uint32_t before = get<uint32_t>(19, FIELD(Rate));
    walk("type 19", AdcGetListFreq, 19,
         {{0, 0, 2500}, {1, 0, 1000}, {1, 0, 500}, {1, 0, 250}, {1, 0, 100}, {1, 0, 50}, {1, 0x200, 0}});
    EXPECT_EQ(get<uint32_t>(19, FIELD(Rate)), before);
}

// The divider lists of the family types: how many entries each variant walks.
TEST_F(Rates, EachDividerListVariantHasItsLength) {
    open({14, 15, 16, 17, 19});
    struct Variant {
        const char* what;
        int32_t type;
        bool dac;
        uint16_t moda, revision, inputs, bits;
        // Entries answered with status 0 before the list ends with 0x200.
        int length;
    } cases[] = {
        {"type 14 dividers", 14, false, 0, 0, 1, 16, 5},
        {"type 14 modes", 14, false, 1, 0, 1, 16, 4},
        {"type 14 DAC of a 24-bit device", 14, true, 0, 0, 1, 24, 4},
        {"type 14 DAC in a mode", 14, true, 1, 0, 1, 16, 5},
        {"type 15 without decimation", 15, false, 0, 0, 1, 16, 7},
        {"type 15 with decimation", 15, false, 1, 0, 1, 16, 6},
        {"type 15 DAC", 15, true, 0, 0, 1, 16, 3},
        {"type 16 of revision 2", 16, false, 0, 2, 1, 16, 3},
        {"type 16 without a mode", 16, false, 0, 3, 1, 16, 15},
        {"type 16 with three inputs", 16, false, 1, 3, 3, 16, 11},
        {"type 16 with nine inputs", 16, false, 1, 3, 9, 16, 9},
        {"type 16 DAC", 16, true, 0, 3, 1, 16, 7},
        {"type 17 of revision 1", 17, false, 0, 1, 1, 16, 4},
        {"type 17 of revision 2, mode 3", 17, false, 3, 2, 1, 16, 8},
        {"type 17 DAC of revision 0", 17, true, 0, 0, 1, 16, 2},
        {"type 17 DAC of revision 3", 17, true, 0, 3, 1, 16, 7},
        {"type 19", 19, false, 0, 0, 1, 16, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fields that select a variant are set for every row, even where a type may not need them,
        // because several rows share one device. The DAC's external clock is switched off for the
        // same reason.
        put<uint16_t>(c.type, FIELD(ModaADC), c.moda);
        put<uint16_t>(c.type, FIELD(Revision), c.revision);
        put<uint16_t>(c.type, FIELD(NumberInput), c.inputs);
        put<uint16_t>(c.type, FIELD(BitsADC), c.bits);
        put<int16_t>(c.type, FIELD(EnaExtFreqDAC), 0);
        // Taken after the variant is set up, so a later difference can come just from walking the
        // list.
        const uint32_t rate = get<uint32_t>(c.type, FIELD(Rate)),
                       rateDac = get<uint32_t>(c.type, FIELD(RateDAC));
        int n = 0;
        double hz = 0;
        int32_t s;
        // n is both the count and the entry number: the first call passes 0 and rewinds, later
        // ones step. The bound of 100 stops a list that never ends; s would then be 0 and the
        // check for 0x200 fails.
        while ((s = (c.dac ? AdcGetListFreqDac : AdcGetListFreq)(c.type, 0, n, &hz)) == 0 && n < 100) {
            EXPECT_GT(hz, 0) << "entry " << n;
            ++n;
        }
        EXPECT_EQ(s, 0x200);
        EXPECT_EQ(n, c.length);
        EXPECT_EQ(get<uint32_t>(c.type, FIELD(Rate)), rate);
        EXPECT_EQ(get<uint32_t>(c.type, FIELD(RateDAC)), rateDac);
    }
}

TEST_F(Rates, TypeTwelveListsFollowItsRateMode) {
    open({12});
    put<uint16_t>(12, FIELD(ModaADC), 0);
    walk("mode 0", AdcGetListFreq, 12, {{0, 0, 500000}, {1, 0, 400000}});
    put<uint16_t>(12, FIELD(ModaADC), 5);
    walk("mode 5", AdcGetListFreq, 12, {{0, 0, 50000}, {1, 0, 25000}});
    // Mode 20 has a single rate, the same 50 kHz the frequency getter answers for 0x0014, so the
    // second call is already past the end.
    put<uint16_t>(12, FIELD(ModaADC), 20);
    walk("mode 20", AdcGetListFreq, 12, {{0, 0, 50000}, {1, 0x200, 0}});
    walk("no DAC", AdcGetListFreqDac, 12, {{0, 0xFF00, -1}});
}

TEST_F(Rates, TypeNineteensDacHasItsOneRate) {
    open({19});
    // A 3 is planted in the record so that the setter has something to correct: whatever frequency
    // is asked for, here 12345 Hz, the divider goes back to 1.
    put<uint32_t>(19, FIELD(RateDAC), 3);
    double hz = -1;
    EXPECT_EQ(KSetFreqDAC(19, 0, 12345, &hz), 0);
    EXPECT_EQ(get<uint32_t>(19, FIELD(RateDAC)), 1u);
    // Seeded differently from hz, so two outputs that were both left untouched would not compare
    // as equal.
    double now = -2;
    EXPECT_EQ(AdcGetFreqDac(19, 0, &now), 0);
    EXPECT_DOUBLE_EQ(hz, now);
    put<uint32_t>(19, FIELD(RateDAC), 2);
    EXPECT_EQ(AdcSetNextFreqDac(19, 0, -1, &hz), 0);
    EXPECT_EQ(get<uint32_t>(19, FIELD(RateDAC)), 1u);
    EXPECT_DOUBLE_EQ(hz, now);
}

TEST_F(Rates, TwoThreadsWalkingOneListLeaveTheCursorWhole) {
    open({4});
    // Every eighth call rewinds and the others step, so the two threads keep moving the same
    // cursor. The answers are not checked, as they depend on how the calls interleave; what counts
    // is that a rewind after both joins gives the list from its start.
    auto walker = [] {
        for (int i = 0; i < 200; ++i) {
            double hz;
            AdcGetListFreq(4, 0, i % 8, &hz);
        }
    };
    std::thread a(walker), b(walker);
    a.join();
    b.join();
    walk("after the threads", AdcGetListFreq, 4, {{0, 0, 48000}, {1, 0, 40000}});
}

// ---- steps ----

struct StepCase {
    const char* what;
    int32_t type;
    // Its meaning depends on the type: type 0 divides 1.6 MHz by it, so 80 is 20 kHz; type 4 takes
    // it as the rate itself; on type 19 it picks an entry, 0 being 2500 Hz and 5 being 50 Hz.
    uint32_t divider; // written first with AdcRate
    // +1 goes to a faster entry, -1 to a slower one, and 0 settles on an entry without moving. At
    // the ends the rate stays put.
    int32_t step;
    double hz;
};

TEST_F(Rates, AStepMovesToTheNeighbouringEntry) {
    open({0, 4, 11, 13, 19});
    // Starting rates off the list are pulled onto it: divider 53 is about 30.2 kHz, above every
    // entry, and goes to 25000; divider 1600 is 1 kHz, below every entry, and a step of 0 gives
    // 2500.
    const StepCase cases[] = {
        {"type 0 at 20 kHz, up", 0, 80, +1, 25000},
        {"type 0 at 20 kHz, down", 0, 80, -1, 10000},
        {"type 0 at 20 kHz, stay", 0, 80, 0, 20000},
        {"type 0 above every entry, up", 0, 53, +1, 25000},
        {"type 0 below every entry, stay", 0, 1600, 0, 2500},
        {"type 4 at 44.1 kHz, up", 4, 44100, +1, 48000},
        {"type 11 at 500 kHz, up is faster", 11, 100, +1, 1e6},
        {"type 11 at 500 kHz, down is slower", 11, 100, -1, 100000},
        {"type 19 at its fastest, up stays", 19, 0, +1, 2500},
        {"type 19 at its slowest, down stays", 19, 5, -1, 50},
        {"type 19 one down", 19, 1, -1, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(AdcRate(c.type, 0, c.divider), 0);
        double hz = -1;
        EXPECT_EQ(KSetNextFreqADC(c.type, 0, c.step, &hz), 0);
        EXPECT_DOUBLE_EQ(hz, c.hz);
        double now = -1;
        // Read back through the getter, so a step that answered the new rate without moving the
        // device would fail.
        EXPECT_EQ(AdcGetFreq(c.type, 0, &now), 0);
        EXPECT_DOUBLE_EQ(now, c.hz);
    }
    double hz = -1;
    EXPECT_EQ(AdcSetNextFreq(13, 0, +1, &hz), 0); // the oscilloscope steps through its back-end's base clock
    EXPECT_GT(hz, 0);
    EXPECT_EQ(AdcSetNextFreqDac(11, 0, +1, &hz), 0xFF00);
    EXPECT_EQ(AdcSetNextFreq(0, 8, +1, &hz), 0x100);
}

// ---- the rate nearest a request ----

TEST_F(Rates, TheNearestRateIsSetAndAnswered) {
    open({4, 5, 7, 8, 10, 16, 19});
    struct Nearest {
        const char* what;
        int32_t type;
        bool dac;
        std::function<void()> setup;
        double request;
        int32_t status;
        double hz;
        // Offset of the divider to check, with 0 meaning no check, as in the refused rows. A field
        // at offset 0 could therefore not be tested this way.
        std::size_t field;
        uint32_t divider;
    } cases[] = {
        {"type 5 at 3 MHz", 5, false, nullptr, 3e6, 0, 3.2e6, FIELD(Rate), 10},
        {"type 8 with four inputs", 8, false, [] { put<uint16_t>(8, FIELD(NumberInput), 4); }, 25000, 0,
         25000, FIELD(Rate), 80},
        {"type 4 above its range", 4, false, nullptr, 96000, 0, 48000, FIELD(Rate), 48000},
        {"type 4 at 0", 4, false, nullptr, 0, 0, 8000, FIELD(Rate), 8000},
        {"type 7 at 0.001 Hz", 7, false, nullptr, 0.001, 0, 15625.0 / 65535, FIELD(Rate), 65535},
        {"type 5 DAC", 5, true, nullptr, 1e6, 0, 1e6, FIELD(RateDAC), 32},
        {"type 19 at 1005 Hz", 19, false, nullptr, 1005, 0, 1000, FIELD(Rate), 1},
        {"type 19 at 1020 Hz keeps its rate", 19, false, nullptr, 1020, 0, 1000, FIELD(Rate), 1},
        {"type 10 on its slow clock", 10, false,
         [] {
             put<uint16_t>(10, FIELD(ModaADC), 0x40);
             put<uint16_t>(10, FIELD(NumberInput), 2);
         },
         1000, 0, 1000, FIELD(Rate), 3000},
        {"type 5 at 0", 5, false, nullptr, 0, 0x200, 0, 0, 0},
        {"type 7 below 0", 7, true, nullptr, -5, 0x200, 0, 0, 0},
        {"type 10 at 0", 10, false, nullptr, 0, 0x200, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setup) c.setup();
        double hz = -1;
        EXPECT_EQ((c.dac ? KSetFreqDAC : KSetFreqADC)(c.type, 0, c.request, &hz), c.status);
        EXPECT_DOUBLE_EQ(hz, c.hz);
        if (c.field) {
            EXPECT_EQ(get<uint32_t>(c.type, c.field), c.divider);
        }
    }
    // Type 16's DAC takes the first divider whose rate is below 1.1 times the request.
    double hz = -1;
    ASSERT_EQ(AdcSetFreqDac(16, 0, 100000, &hz), 0);
    EXPECT_LT(hz, 110000);
    double listed = 0, prev = 0;
    ASSERT_EQ(AdcGetListFreqDac(16, 0, 0, &listed), 0);
    // The list runs from fast to slow, so the first entry under 110 kHz is the one the setter
    // should have chosen. If the list ended before that, the ASSERT inside would stop the loop.
    while (listed >= 110000) {
        prev = listed;
        ASSERT_EQ(AdcGetListFreqDac(16, 0, 1, &listed), 0);
    }
    EXPECT_DOUBLE_EQ(hz, listed);
    (void)prev;
}

TEST_F(Rates, DividersFromQuotientsAreTruncatedAndLimited) {
    using varnik::quorin::rates::clampDivider;
    // 0.4 would truncate to 0, which cannot divide, so it is raised to 1. Negative and NaN
    // quotients go to the upper limit, 65535, meaning the slowest rate rather than the fastest.
    struct Q {
        double q;
        uint32_t d;
    } cases[] = {{0.4, 1}, {10.67, 10}, {65535.9, 65535}, {70000, 65535}, {-3, 65535}, {std::nan(""), 65535}};
    for (auto c : cases)
        EXPECT_EQ(clampDivider(c.q), c.d) << c.q;
}

} // namespace
