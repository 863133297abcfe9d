// The channel, format, clock, attenuation, gain and input-conditioning
// exports on the simulated boards and family devices: each table runs one
// family's rows through its back-end; the list arithmetic and the
// interface's own refusals run on any type. Every test runs in a fresh
// runtime directory, so each device starts from its board's default record;
// a case sets the fields it depends on.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "channels.h"
#include "varnik/os/driver.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/boards.h"
#include "varnik/sim/drivers.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using varnik::sim::BoardControl;
using varnik::sim::SimControl;
namespace chans = varnik::quorin::chans;

// Byte offset of a record field, the form in which put and get address the device's record.
#define FIELD(name) offsetof(_ADC_INFO_EXT, name)
// Writes a field of device 0's record directly, without going through an export. T sets how many
// bytes are written, so callers name it to match the field's width: a bare 4 would write an int's
// bytes over a 16-bit field and its neighbour. A failed ASSERT leaves only this helper, not the
// test that called it.
template <typename T> void put(int32_t type, std::size_t offset, T v) {
    ASSERT_TRUE(SimControl::setRecordBytes(type, 0, offset, &v, sizeof v)) << type;
}
// Reads a field the same way, so a row can check what an export really stored rather than what it
// reported. T must again have the field's width; v starts at zero, so the result is defined even
// if nothing is read.
template <typename T> T get(int32_t type, std::size_t offset) {
    T v{};
    SimControl::getRecordBytes(type, 0, offset, &v, sizeof v);
    return v;
}
// Adds option bits to those already set, so calls for different bits add up. It cannot clear a
// bit; a row that needs one gone writes the whole word with put.
void option(int32_t type, uint16_t bits) {
    put<uint16_t>(type, FIELD(OptionFlags), uint16_t(get<uint16_t>(type, FIELD(OptionFlags)) | bits));
}

class Channels : public ::testing::Test {
protected:
    // The provider has to be registered before the first KOpen, which is why it happens here and
    // not in openAll.
    void SetUp() override { varnik::os::driver::registerProvider(varnik_driver_provider()); }
    void TearDown() override {
        for (int32_t t : opened_)
            KClose(t, 0);
    }
    // A type is noted in opened_ only after its KOpen succeeded, so TearDown closes exactly what
    // was opened. The ASSERT returns from openAll alone: after a failure the remaining types stay
    // closed while the test body goes on.
    void openAll(std::initializer_list<int32_t> types) {
        for (int32_t t : types) {
            ASSERT_EQ(KOpen(t, 0), 0) << "type " << t;
            opened_.push_back(t);
        }
    }
    std::vector<int32_t> opened_;
};

// One call and what it answers: the status, and a check of the output or the device's record.
struct Case {
    const char* what;
    // Prepares the record or takes a counter's value just before the call; null when the row
    // builds on the state left by the one above.
    std::function<void()> before;
    std::function<int32_t()> call;
    int32_t status;
    // Runs after the call and may look at its output, the record or a request count; null when the
    // status says enough.
    std::function<bool()> after;
};
// Runs the rows in order on the same open devices, so a row may depend on the writes of earlier
// ones and moving it can change its result. The EXPECT checks let the later rows run after a
// failure. Callers keep outputs in static locals because the lambdas can use those without a
// capture.
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        if (c.before) c.before();
        EXPECT_EQ(c.call(), c.status) << c.what;
        if (c.after) {
            EXPECT_TRUE(c.after()) << c.what;
        }
    }
}

// ---- the list arithmetic and the codings ----

TEST(ChannelRows, PositionsOfCodesAndTheAttenuationCodings) {
    // Types 0 and 8 are picked because their codes run in opposite directions: type 0's rise with
    // the factor (51 is 4, 52 is 8), type 8's fall (4092 is 1, 3000 reads as 2). The search has to
    // cope with both.
    const chans::ChannelRow* zero = chans::channelRowOf(0);
    const chans::ChannelRow* eight = chans::channelRowOf(8);
    ASSERT_TRUE(zero && eight);
    struct {
        const chans::GainList& list;
        uint32_t code;
        int32_t position;
        double factor;
    } positions[] = {
        {zero->gains, 51, 3, 4},    // an exact code
        {zero->gains, 10, 0, 0.5},  // below every code: the first
        {zero->gains, 60, 5, 8},    // above every code: n, read as the last
        {eight->gains, 4092, 0, 1}, // type 8's code of factor 1
        {eight->gains, 3000, 1, 2}, // falling list: the first at or below
        {eight->gains, 100, 6, 32}, {chans::preAmpList(), 4095, 0, 4096.0 / 4095.0},
    };
    for (const auto& p : positions) {
        // A position may equal the number of entries. Code 60 lies above type 0's five codes and
        // gives position 5, which factorAt reads as the last entry, 8. The two functions are
        // therefore checked as a pair.
        EXPECT_EQ(chans::positionOf(p.list, p.code), p.position) << p.code;
        EXPECT_DOUBLE_EQ(chans::factorAt(p.list, p.position), p.factor) << p.code;
    }
    EXPECT_DOUBLE_EQ(chans::factorAt(chans::channelRowOf(4)->gains, 15), 13.335);
    struct {
        double wanted;
        int32_t code;
    } twelve[] = {{1.0, 4095}, {2.0, 4095}, {0.0005, 4}, {0.0, 4}, {NAN, 4}, {0.5, 2048}};
    // The code is the factor times 4096, held within 4 to 4095. So 0.5 gives 2048, 1.0 would give
    // 4096 and is cut to 4095, and 0.0005 gives about 2 and is raised to 4. NAN ends at 4 as well.
    // The factor reported back is the code divided by 4096, so 1.0 can never be reached exactly.
    for (const auto& t : twelve) {
        EXPECT_EQ(chans::twelveBitCode(t.wanted), t.code) << t.wanted;
        EXPECT_DOUBLE_EQ(chans::twelveBitFactor(chans::twelveBitWord(t.code)), t.code / 4096.0);
    }
    // The stored word is not the bare code: 4095 is 0xFFF but is kept as 0x7FF0. Checks of the
    // record therefore compare with twelveBitWord(code).
    EXPECT_EQ(chans::twelveBitWord(4095), 0x7FF0);
    struct {
        double wanted;
        int32_t step;
    } steps[] = {{1.0, 0}, {0.75, 0}, {0.5, 1}, {0.08, 1}, {0.07, 2}, {0.0, 2}};
    // The pairs bracket the two borders between the steps: one lies between 0.75 and 0.5, the
    // other between 0.08 and 0.07.
    for (const auto& s : steps)
        EXPECT_EQ(chans::attenStep(s.wanted), s.step) << s.wanted;
}

TEST(ChannelRows, OutputsOfTypesWithoutTheSideStayUntouched) {
    for (int32_t type : {11, 12, 13}) {
        // Both outputs start at 7, a value no refusal would plausibly write, so the checks at the
        // end of the loop notice a getter that clears its output before answering 0xFF00.
        int32_t on = 7;
        double f = 7;
        EXPECT_EQ(KGetOutputDAC(type, 0, 0, &on), 0xFF00) << type;
        EXPECT_EQ(KSetOutputDAC(type, 0, 0, 1), 0xFF00) << type;
        EXPECT_EQ(KSetChannelDAC(type, 0, 1), 0xFF00) << type;
        EXPECT_EQ(KGetAttenDAC(type, 0, 0, &f), 0xFF00) << type;
        EXPECT_EQ(KGetNumberOutputDAC(type, 0, &on), 0xFF00) << type;
        EXPECT_EQ(on, 7) << type;
        EXPECT_EQ(f, 7) << type;
    }
    int32_t v = 7;
    for (int32_t type : {4, 13, 20})
        EXPECT_EQ(KSetEnableExtFreq(type, 0, 1), 0xFF00) << type;
    EXPECT_EQ(KSetModaADC(14, 0, 0), 0xFF00);
    EXPECT_EQ(KGetInputModeADC(14, 0, 0, &v, &v), 0xFF00);
    EXPECT_EQ(KGetChargeADC(16, 0, 0, &v), 0xFF00);
    EXPECT_EQ(v, 0); // a known type without the option answers 0
}

// Every export of these rows refuses a device index outside its type's range,
// and a channel outside it, without touching memory it should not.
TEST(ChannelRows, IndicesAndChannelsOutOfRangeAreRefused) {
    // No device is opened here, so the refusals come from the exports' own checks. Index -1 tests
    // the lower bound and 1000 the upper one.
    for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 4106, 11, 12, 13, 14, 15, 16, 17, 18, 19}) {
        for (int32_t index : {-1, 1000}) {
            double f = 0, g = 0;
            int32_t v = 0;
            int16_t w = 0;
            // A braced list is evaluated from left to right, so the call number in a failure
            // message counts along the rows from 0: call 11 is KSetAttenDAC. Only a non-zero
            // status is asked for, as the exact code may differ between types.
            const int32_t statuses[] = {
                KSetInputADC(type, index, 0, 1),        KGetOutputDAC(type, index, 0, &v),
                KGetNumberInputADC(type, index, &v),    KGetQuantityChannelDAC(type, index, &v),
                KGetBitsADC(type, index, &v),           KGetDigitalResolChanADC(type, index, 0, &f),
                KGetModaADC(type, index, &v),           KSetEnableExtFreq(type, index, 0),
                AdcGetEnaExtStart(type, index, &w),     KSetCycleSampleADC(type, index, 0),
                KGetExtFreqADC(type, index, &f),        KSetAttenDAC(type, index, 0, 0.5, &f),
                KGetAttenExDAC(type, index, 0, &f, &g), AdcAtten(type, index, 0, 1),
                KGetListAmplifyADC(type, index, 0, &f), KSetNextAmplifyADC(type, index, 0, 1, &f),
                KSetAmplifyADC(type, index, 0, 10, &f), KGetAmplifyADC(type, index, 0, &f),
                KGetPreAmplifyADC(type, index, 0, &f),  KGetHCPADC(type, index, 0, &v),
                KSetHCPADC(type, index, 0, 1),          KSetInputDiffADC(type, index, 0, 1),
            };
            for (std::size_t i = 0; i < std::size(statuses); ++i)
                EXPECT_NE(statuses[i], 0) << "type " << type << " index " << index << " call " << i;
        }
    }
}

// ---- directly attached boards ----

TEST_F(Channels, OlderBoardGainsPreamplifiersAndLists) {
    openAll({0, 8});
    static double f;
    // The gain rows build on each other. Code 60 lies past the list, at position 5, so one step
    // down lands on position 4 and writes 52; the factor stays 8 although the code changes. The
    // next step reaches position 3, code 51, factor 4. A wanted 9 is above every gain and takes
    // the last, 8.
    run({
        {"type 0: wanted 3 chooses 4", nullptr, [] { return KSetAmplifyADC(0, 0, 0, 3.0, &f); }, 0,
         [] { return f == 4 && get<uint16_t>(0, FIELD(KodAmplify)) == 51; }},
        {"type 0: wanted 9 chooses 8, the last", nullptr, [] { return KSetAmplifyADC(0, 0, 0, 9.0, &f); }, 0,
         [] { return f == 8 && get<uint16_t>(0, FIELD(KodAmplify)) == 52; }},
        {"a code beyond the list reads as the last", [] { put<uint16_t>(0, FIELD(KodAmplify), 60); },
         [] { return KGetAmplifyADC(0, 0, 0, &f); }, 0, [] { return f == 8; }},
        {"stepping down from it writes code 52", nullptr, [] { return KSetNextAmplifyADC(0, 0, 0, -1, &f); },
         0, [] { return f == 8 && get<uint16_t>(0, FIELD(KodAmplify)) == 52; }},
        {"stepping down again", nullptr, [] { return KSetNextAmplifyADC(0, 0, 0, -1, &f); }, 0,
         [] { return f == 4 && get<uint16_t>(0, FIELD(KodAmplify)) == 51; }},
        {"channel 8 is refused", nullptr, [] { return KGetAmplifyADC(0, 0, 8, &f); }, 0x200,
         [] { return f == 0; }},
        {"type 8: code 3000 reads as 2", [] { put<uint16_t>(8, FIELD(KodAmplify), 3000); },
         [] { return KGetAmplifyADC(8, 0, 0, &f); }, 0, [] { return f == 2; }},
        {"a preamplifier code of 0 is refused", [] { put<uint16_t>(0, FIELD(PRUS), 0); },
         [] { return KGetPreAmplifyADC(0, 0, 0, &f); }, 0x300, nullptr},
        {"preamplifier 3 chooses 4", nullptr, [] { return KSetPreAmplifyADC(0, 0, 0, 3.0, &f); }, 0,
         [] { return f == 4 && get<uint16_t>(0, FIELD(PRUS)) == 1024; }},
        {"the first preamplifier factor", nullptr, [] { return KGetListPreAmplifyADC(0, 0, 0, &f); }, 0,
         [] { return f == 4096.0 / 4095.0; }},
        {"type 8: the preamplifier is 1.0 without a write", nullptr,
         [] { return KSetPreAmplifyADC(8, 0, 0, 100.0, &f); }, 0, [] { return f == 1.0; }},
    });
    // The list walks its entries, ends with 1.0 and 0x200 until it restarts with 0.
    std::vector<double> seen;
    // The last index works as a command: 0 starts again at the first entry and 1 moves on to the
    // next. The place in the list is kept between the calls, which is why the loop can repeat the
    // same call.
    int32_t r = KGetListAmplifyADC(0, 0, 0, &f);
    while (r == 0) {
        seen.push_back(f);
        r = KGetListAmplifyADC(0, 0, 1, &f);
    }
    EXPECT_EQ(r, 0x200);
    EXPECT_EQ(f, 1.0);
    EXPECT_EQ(seen, (std::vector<double>{0.5, 1, 2, 4, 8}));
    // A further step after the end is refused again rather than wrapping round to the first gain.
    EXPECT_EQ(KGetListAmplifyADC(0, 0, 1, &f), 0x200);
    EXPECT_EQ(KGetListAmplifyADC(0, 0, 0, &f), 0);
    EXPECT_EQ(f, 0.5);
}

TEST_F(Channels, OlderBoardAttenuationClocksAndSwitches) {
    openAll({0, 2, 4, 7});
    // The attenuation rows for type 0 need this, and so does the row in which AdcGetModa answers 2
    // because the half is not working as an ADC.
    ASSERT_EQ(AdcSetTypeDac(0, 0), 0); // the half works as a DAC
    static double f;
    static int32_t v;
    static int16_t w;
    // Request count taken in a row's before step and compared in its after step. It makes visible
    // which calls reach the driver: one request means a read without a write, and none means the
    // answer came without the device.
    static uint64_t before;
    // Where a row joins two calls with |, status 0 means that both returned 0. The rows on
    // EnaExtFreq show one stored word of 0xFFFF read in two ways: widened with its sign it is -1,
    // and kept in 16 bits it is 0xFFFF.
    run({
        {"1.0 writes code 4095", nullptr, [] { return KSetAttenDAC(0, 0, 0, 1.0, &f); }, 0,
         [] { return f == 4095 / 4096.0 && get<uint16_t>(0, FIELD(Atten)) == chans::twelveBitWord(4095); }},
        {"the same factor again writes nothing", [] { before = SimControl::requestCount(0, 0); },
         [] { return KSetAttenDAC(0, 0, 0, 1.0, &f); }, 0,
         [] { return SimControl::requestCount(0, 0) - before == 1; }}, // the read only
        {"0.0005 writes code 4", nullptr, [] { return KSetAttenDAC(0, 0, 0, 0.0005, &f); }, 0,
         [] { return f == 4 / 4096.0 && get<uint16_t>(0, FIELD(Atten)) == chans::twelveBitWord(4); }},
        {"the word reads back as its factor", nullptr, [] { return KGetAttenDAC(0, 0, 0, &f); }, 0,
         [] { return f == 4 / 4096.0; }},
        {"the DAC half has no mode", nullptr, [] { return AdcGetModa(0, 0, &v); }, 2, nullptr},
        {"its ADC bits still answer", [] { put<uint16_t>(0, FIELD(BitsADC), 14); },
         [] { return KGetBitsADC(0, 0, &v); }, 0, [] { return v == 14; }},
        {"types 4 and 7 report 1.0 without a request", [] { before = SimControl::requestCount(4, 0); },
         [] { return KSetAttenDAC(4, 0, 0, 0.3, &f) | KSetAttenDAC(7, 0, 1, 0.3, &f); }, 0,
         [] { return f == 1.0 && SimControl::requestCount(4, 0) == before; }},
        {"type 4 has one DAC channel", nullptr, [] { return KSetAttenDAC(4, 0, 1, 0.3, &f); }, 0x200,
         nullptr},
        {"a raw code on type 4's channel 0 changes nothing", nullptr, [] { return AdcAtten(4, 0, 0, 5); }, 0,
         nullptr},
        {"type 2's DAC start is the half's only start", [] { ASSERT_EQ(AdcSetTypeAdc(2, 0), 0); },
         [] { return KSetEnableExtStartDAC(2, 0, 1); }, 0,
         [] { return get<int16_t>(2, FIELD(EnaExtStart)) == 1; }},
        {"type 3 index 8", [] { v = 7; }, [] { return KGetEnableExtStart(3, 8, &v); }, 0x100,
         [] { return v == 0; }},
        {"type 4's clock is 0", nullptr, [] { return KGetExtFreqADC(4, 0, &f); }, 0, [] { return f == 0; }},
        {"type 7's ADC clock", nullptr, [] { return KGetExtFreqADC(7, 0, &f); }, 0,
         [] { return f == 15'625; }},
        {"type 7's DAC clock", nullptr, [] { return KGetExtFreqDAC(7, 0, &f); }, 0,
         [] { return f == 500'000; }},
        {"a word of 0xFFFF is -1 in the K getter", [] { put<int16_t>(0, FIELD(EnaExtFreq), -1); },
         [] { return KGetEnableExtFreq(0, 0, &v); }, 0, [] { return v == -1; }},
        {"and 16 bits in the older one", [] { w = 0; }, [] { return AdcGetEnaExtFreq(0, 0, &w); }, 0,
         [] { return uint16_t(w) == 0xFFFF; }},
        {"type 0 keeps a configured external clock of 0 Hz", [] { put<double>(0, FIELD(ExtOporFreq), 0.0); },
         [] { return KGetExtFreqDAC(0, 0, &f); }, 0, [] { return f == 0; }},
        {"type 2 falls back to its own clock",
         [] {
             // Both fields are set so that the fallback is really reached: the external clock is
             // enabled but its frequency is 0, and type 2 then reports 2e6. Type 0 in the row
             // above answers the 0 as it stands.
             put<int16_t>(2, FIELD(EnaExtFreq), 1);
             put<double>(2, FIELD(ExtOporFreq), 0.0);
         },
         [] { return KGetExtFreqADC(2, 0, &f); }, 0, [] { return f == 2e6; }},
        {"type 2's clock on the ADC half of a DAC request", nullptr, [] { return KGetExtFreqDAC(2, 0, &f); },
         2, nullptr},
        {"cycle sampling of type 4", nullptr, [] { return KSetCycleSampleADC(4, 0, 1); }, 0,
         [] { return get<int16_t>(4, FIELD(CycleADC)) == 1; }},
        {"the DAC cycle of type 0", nullptr, [] { return KSetCycleSampleDAC(0, 0, 1); }, 0,
         [] { return get<uint32_t>(0, FIELD(CycleDAC)) == 1; }},
        {"the external cycle value", nullptr, [] { return KSetExtCycleDAC(7, 0, 77); }, 0,
         [] { return get<uint32_t>(7, FIELD(ExtCycle)) == 77; }},
    });
}

TEST_F(Channels, MasksOfZeroAndTheSingleChannelSwitches) {
    openAll({1, 4, 5, 7, 8, 6, 9});
    // Whether an empty mask is allowed depends on the type: these accept it, while types 6 and 9
    // below answer 0x200. It also clears type 4's mask, so the first row of the table can expect
    // exactly 0x80, which is bit 7 alone.
    for (int32_t type : {1, 4, 5, 7, 8})
        EXPECT_EQ(KSetChannelADC(type, 0, 0), 0) << type;
    for (int32_t type : {6, 9})
        EXPECT_EQ(KSetChannelADC(type, 0, 0), 0x200) << type;
    static int32_t v;
    static double f;
    static uint64_t before;
    // Single-channel switches change one bit of a mask, so DAC output 1 is tested as bit value 2.
    // For type 9 the same output is refused with 0x2200. The last rows read fields placed by put,
    // which shows that the getters take their answer from the record.
    run({
        {"type 4 switches channel 7 on", nullptr, [] { return KSetInputADC(4, 0, 7, 1); }, 0,
         [] { return get<uint32_t>(4, FIELD(Channel)) == 0x80; }},
        {"channel 8 is refused before the read", nullptr, [] { return KSetInputADC(4, 0, 8, 1); }, 0x200,
         nullptr},
        {"type 7 switches DAC output 1", nullptr, [] { return KSetOutputDAC(7, 0, 1, 1); }, 0,
         [] { return (get<uint32_t>(7, FIELD(ChannelDAC)) & 2) != 0; }},
        {"and reads it", nullptr, [] { return KGetOutputDAC(7, 0, 1, &v); }, 0, [] { return v == 1; }},
        {"type 9's DAC mask takes output 0 only", nullptr, [] { return KSetOutputDAC(9, 0, 1, 1); }, 0x2200,
         nullptr},
        {"types 5 and 8 report 1.0 without a request", [] { before = SimControl::requestCount(5, 0); },
         [] { return KSetAttenDAC(5, 0, 0, 0.3, &f) | KSetAttenDAC(8, 0, 0, 0.3, &f); }, 0,
         [] { return f == 1.0 && SimControl::requestCount(5, 0) == before; }},
        {"a raw code on type 8's channel 1", nullptr, [] { return AdcAtten(8, 0, 1, 5); }, 0x200, nullptr},
        {"the device's resolution for any channel of type 6",
         [] { put<double>(6, FIELD(DigitalResolADC), 0.5); },
         [] { return KGetDigitalResolChanADC(6, 0, -5, &f); }, 0, [] { return f == 0.5; }},
        {"the in-use count", [] { put<uint16_t>(7, FIELD(NumberInput), 3); },
         [] { return KGetNumberInputADC(7, 0, &v); }, 0, [] { return v == 3; }},
    });
}

TEST_F(Channels, IcpSupplyOfTheBoards) {
    openAll({1, 9});
    static int32_t v;
    // Both counters are taken before the call and compared afterwards, as only differences mean
    // anything on a device that has already been used.
    static uint64_t releases, before;
    // Type 1 is driven by its own request and type 9 by changing the record under a driver lock,
    // so only type 9's rows count releases. Channel 3 is bit value 0x8 and channel 1 is 0x2.
    run({
        {"type 1 has the option", [] { option(1, 0x2); }, [] { return KFindHCPADC(1, 0, &v); }, 0,
         [] { return v == 1; }},
        {"type 1 switches channel 3 by its request", nullptr, [] { return KSetHCPADC(1, 0, 3, 1); }, 0,
         [] { return get<uint32_t>(1, FIELD(HCPChannel)) == 0x8; }},
        {"and reads it by its request", nullptr, [] { return KGetHCPADC(1, 0, 3, &v); }, 0,
         [] { return v == 1; }},
        {"type 1 channel 8", nullptr, [] { return KSetHCPADC(1, 0, 8, 1); }, 0x200, nullptr},
        {"type 9 to the state it has: locked, read, released, nothing written",
         [] {
             // With the mask cleared, switching channel 1 off asks for the state it already has.
             // The counters are taken after this write, so the preparation cannot be part of the
             // difference.
             put<uint32_t>(9, FIELD(HCPChannel), 0);
             releases = BoardControl::releaseCount(9, 0);
             before = SimControl::requestCount(9, 0);
         },
         [] { return KSetHCPADC(9, 0, 1, 0); }, 0,
         [] {
             // Three requests are the lock, the read and the release; a write would make a fourth.
             return BoardControl::releaseCount(9, 0) == releases + 1 &&
                    SimControl::requestCount(9, 0) - before == 3;
         }},
        {"type 9 switches channel 1 on", nullptr, [] { return KSetHCPADC(9, 0, 1, 1); }, 0,
         [] { return get<uint32_t>(9, FIELD(HCPChannel)) == 0x2; }},
        {"a refused driver lock is still released",
         [] {
             // Makes the simulated driver refuse the lock. The call must then answer 0x300, yet
             // the release count still has to grow by one, so the release may not depend on the
             // lock having succeeded.
             BoardControl::refuseLock(9, 0, true);
             releases = BoardControl::releaseCount(9, 0);
         },
         [] { return KSetHCPADC(9, 0, 1, 0); }, 0x300,
         [] {
             // The refusal is lifted before the result is checked, so it cannot outlast this row,
             // whatever the comparison gives.
             BoardControl::refuseLock(9, 0, false);
             return BoardControl::releaseCount(9, 0) == releases + 1;
         }},
    });
}

// ---- families ----

TEST_F(Channels, FamilyRowsOfChannelsFormatsAndModes) {
    openAll({14, 16, 17, 19});
    static int32_t v;
    static double f;
    // With a quantity of 4 the channels are bits 0 to 3, so 0x10 names only a channel that does
    // not exist. Type 17 has a quantity of 2 and is given 0x8 for the same reason. Each family
    // runs through its own back-end, hence one row each.
    run({
        {"type 14: a mask only above its channels", [] { put<uint16_t>(14, FIELD(QuantityChannelADC), 4); },
         [] { return KSetChannelADC(14, 0, 0x10); }, 0x200, nullptr},
        {"type 16: likewise", [] { put<uint16_t>(16, FIELD(QuantityChannelADC), 4); },
         [] { return KSetChannelADC(16, 0, 0x10); }, 0x200, nullptr},
        {"type 17: likewise", [] { put<uint16_t>(17, FIELD(QuantityChannelADC), 2); },
         [] { return KSetChannelADC(17, 0, 0x8); }, 0x200, nullptr},
        {"type 19: likewise", [] { put<uint16_t>(19, FIELD(QuantityChannelADC), 4); },
         [] { return KSetChannelADC(19, 0, 0x10); }, 0x200, nullptr},
        {"type 16 has no virtual channels", [] { v = 7; },
         [] { return KGetQuantityChannelVirtual(16, 0, &v); }, 0, [] { return v == 0; }},
        {"type 14's virtual channels", [] { put<uint16_t>(14, FIELD(QuantityChannelVirtual), 2); },
         [] { return KGetQuantityChannelVirtual(14, 0, &v); }, 0, [] { return v == 2; }},
        {"a channel resolution of 0 is the device's in single precision",
         [] {
             // The device's resolution is stored as a double but answered through single
             // precision, so 0.1 comes back as 0.10000000149011612. The row with 0.25 can compare
             // exactly, since that value has an exact binary form.
             put<double>(14, FIELD(DigitalResolADC), 0.1);
             // Channel resolutions are an array of floats, so channel 3 lies three floats past the
             // field's start.
             put<float>(14, FIELD(DigitalResolChanADC) + 3 * sizeof(float), 0.0f);
         },
         [] { return KGetDigitalResolChanADC(14, 0, 3, &f); }, 0, [] { return f == 0.10000000149011612; }},
        {"a channel's own resolution", [] { put<float>(14, FIELD(DigitalResolChanADC), 0.25f); },
         [] { return KGetDigitalResolChanADC(14, 0, 0, &f); }, 0, [] { return f == 0.25; }},
        {"channel 16 of type 14", nullptr, [] { return KGetDigitalResolChanADC(14, 0, 16, &f); }, 0x200,
         nullptr},
        {"type 17 takes mode 3 and keeps the exclusive byte",
         [] { put<uint16_t>(17, FIELD(ModaADC), 0x0200); }, [] { return KSetModaADC(17, 0, 3); }, 0,
         [] { return get<uint16_t>(17, FIELD(ModaADC)) == 0x0203; }},
        {"and answers the low byte", nullptr, [] { return KGetModaADC(17, 0, &v); }, 0,
         [] { return v == 3; }},
        {"type 16 refuses mode 2", nullptr, [] { return KSetModaADC(16, 0, 2); }, 0x200, nullptr},
        {"type 14 refuses an external clock", nullptr, [] { return KSetEnableExtFreq(14, 0, 1); }, 0xFF00,
         [] { return get<int16_t>(14, FIELD(EnaExtFreq)) == 0; }},
        {"and switches it off", nullptr, [] { return KSetEnableExtFreq(14, 0, 0); }, 0, nullptr},
        {"type 17's DAC clock is the ADC's", nullptr, [] { return KSetEnableExtFreqDAC(17, 0, 1); }, 0,
         [] { return KGetEnableExtFreq(17, 0, &v) == 0 && v == 1; }},
        {"type 19's DAC start is the ADC's", nullptr, [] { return KSetEnableExtStartDAC(19, 0, 1); }, 0,
         [] {
             // One call has to set both words, as the two halves of type 19 share the start.
             return get<int16_t>(19, FIELD(EnaExtStart)) == 1 && get<int16_t>(19, FIELD(EnaExtStartDAC)) == 1;
         }},
        {"type 16's DAC clock alone", nullptr, [] { return KSetEnableExtFreqDAC(16, 0, 1); }, 0,
         [] {
             // The opposite case: type 16 keeps the clocks apart, so the ADC's word must still be
             // 0.
             return get<int16_t>(16, FIELD(EnaExtFreqDAC)) == 1 && get<int16_t>(16, FIELD(EnaExtFreq)) == 0;
         }},
        {"type 19's preamplifier", nullptr, [] { return KSetPreAmplifyADC(19, 0, 0, 2.0, &f); }, 0x200,
         [] { return f == 0; }},
        {"type 16's gain is 1.0", nullptr, [] { return KGetAmplifyADC(16, 0, 15, &f); }, 0,
         [] { return f == 1.0; }},
    });
}

TEST_F(Channels, FamilyGainsAndAttenuation) {
    openAll({14, 15, 16});
    static double f;
    // Wanted 12 and 13 bracket type 15's border between 10 and 100. Type 20's rule of half to
    // twice the gain would choose 10 for both, so the two rules cannot be exchanged. For type 16
    // the stored word is the factor times 65536, held within 256 and 65280; channel 1's word lies
    // two bytes after channel 0's.
    run({
        {"type 15: wanted 12 chooses 10", nullptr, [] { return KSetAmplifyADC(15, 0, 0, 12.0, &f); }, 0,
         [] { return f == 10 && get<uint16_t>(15, FIELD(KodAmplify)) == 1; }},
        {"type 15: wanted 13 chooses 100", nullptr, [] { return KSetAmplifyADC(15, 0, 0, 13.0, &f); }, 0,
         [] { return f == 100 && get<uint16_t>(15, FIELD(KodAmplify)) == 2; }},
        {"type 14 at 24 bits: stepping up from code 2 stays", [] { put<uint16_t>(14, FIELD(BitsADC), 24); },
         [] { return KSetAmplifyADC(14, 0, 0, 5000.0, &f) | KSetNextAmplifyADC(14, 0, 0, 1, &f); }, 0,
         [] { return get<uint16_t>(14, FIELD(KodAmplify)) == 2; }},
        {"type 16: 1.0 is what the back-end stores at most", [] { option(16, 0x4); },
         [] { return KSetAttenDAC(16, 0, 1, 1.0, &f); }, 0,
         [] { return f == 65280 / 65536.0 && get<uint16_t>(16, FIELD(Atten) + 2) == 65280; }},
        {"type 16: 0.0 is the least", nullptr, [] { return KSetAttenDAC(16, 0, 1, 0.0, &f); }, 0,
         [] { return f == 256 / 65536.0 && get<uint16_t>(16, FIELD(Atten) + 2) == 256; }},
        {"type 16 reads it back", nullptr, [] { return KGetAttenDAC(16, 0, 1, &f); }, 0,
         [] { return f == 256 / 65536.0; }},
        {"type 16's second value is ignored", nullptr, [] { return KSetAttenExDAC(16, 0, 0, 0.5, &f, 0.9); },
         0, [] { return f == 0.5; }},
        {"type 15 at revision 2: 0.5 selects step 1",
         [] {
             // Step 1 applies only with both the attenuator option, bit 0x4, and revision 2 in
             // place. The factor reported is then the step's own, about 0.1, and not the wanted
             // 0.5.
             option(15, 0x4);
             put<uint16_t>(15, FIELD(Revision), 2);
         },
         [] { return KSetAttenDAC(15, 0, 0, 0.5, &f); }, 0,
         [] { return get<uint16_t>(15, FIELD(Atten)) == 1 && std::abs(f - 0.1) < 1e-9; }},
        {"type 14 without the attenuator: a raw code writes nothing",
         [] {
             // Clears the attenuator bit and keeps the other options. The 0x1111 written next is a
             // marker: the call still answers 0, so only the unchanged word shows that nothing was
             // stored.
             put<uint16_t>(14, FIELD(OptionFlags), uint16_t(get<uint16_t>(14, FIELD(OptionFlags)) & ~0x4));
             put<uint16_t>(14, FIELD(Atten), 0x1111);
         },
         [] { return AdcAtten(14, 0, 0, 0x2222); }, 0,
         [] { return get<uint16_t>(14, FIELD(Atten)) == 0x1111; }},
        {"type 14 at revision 2: any code is stored as 0xFFFF",
         [] {
             // Sets the bit again that the row above cleared; without it the raw code would be
             // ignored whatever the revision.
             option(14, 0x4);
             put<uint16_t>(14, FIELD(Revision), 2);
         },
         [] { return AdcAtten(14, 0, 0, 0x2222); }, 0,
         [] { return get<uint16_t>(14, FIELD(Atten)) == 0xFFFF; }},
    });
    // Type 14 at 24 bits lists its first three gains only.
    std::vector<double> seen;
    // Relies on the table above having left BitsADC at 24. The third gain, 100, has code 2, which
    // is why stepping up from code 2 stayed there.
    int32_t r = KGetListAmplifyADC(14, 0, 0, &f);
    while (r == 0) {
        seen.push_back(f);
        r = KGetListAmplifyADC(14, 0, 1, &f);
    }
    EXPECT_EQ(r, 0x200);
    EXPECT_EQ(seen, (std::vector<double>{1, 10, 100}));
}

TEST_F(Channels, FamilyInputConditioning) {
    openAll({14, 16});
    static int32_t v;
    // Differential inputs are switched in pairs, with one mask bit for two channels: 3 / 2 and 2 /
    // 2 are both 1, so channels 2 and 3 share bit value 0x2. The refused channel 16 also sets the
    // output to 0, which the 7 put there beforehand makes visible.
    run({
        {"type 16: channel 3's pair is channels 2 and 3", nullptr,
         [] { return KSetInputDiffADC(16, 0, 3, 1); }, 0,
         [] { return (get<uint32_t>(16, FIELD(ChannelDiff)) & 0x2) != 0; }},
        {"channel 2 reports the pair", nullptr, [] { return KGetInputDiffADC(16, 0, 2, &v); }, 0,
         [] { return v == 1; }},
        {"channel 16 is refused", [] { v = 7; }, [] { return KGetInputDiffADC(16, 0, 16, &v); }, 0x200,
         [] { return v == 0; }},
        {"type 14 with 8 channels, 2 virtual: channel 6 has no ICP supply",
         [] {
             // Eight channels of which two are virtual leave 0 to 5 with an ICP supply, so 6 is
             // the first one refused and 5 the last one accepted. The options and quantities set
             // here also serve the rows below.
             option(14, 0x2 | 0x800);
             put<uint16_t>(14, FIELD(QuantityChannelADC), 8);
             put<uint16_t>(14, FIELD(QuantityChannelVirtual), 2);
         },
         [] { return KGetHCPADC(14, 0, 6, &v); }, 0x200, nullptr},
        {"channel 5 has", nullptr, [] { return KSetHCPADC(14, 0, 5, 1); }, 0,
         [] { return (get<uint32_t>(14, FIELD(HCPChannel)) & 0x20) != 0; }},
        {"the charge input wins over the ICP supply",
         [] {
             // Bit value 0x2 is channel 1, set in both masks to create the conflict. It stays in
             // the charge mask, so switching channel 4 on afterwards gives 0x2 | 0x10 = 0x12.
             put<uint32_t>(14, FIELD(HCPChannel), 0x2);
             put<uint32_t>(14, FIELD(ChargeChannel), 0x2);
         },
         [] { return KGetHCPADC(14, 0, 1, &v); }, 0, [] { return v == 0; }},
        {"the charge switch", nullptr, [] { return KSetChargeADC(14, 0, 4, 1); }, 0,
         [] { return get<uint32_t>(14, FIELD(ChargeChannel)) == 0x12; }},
        {"and its state", nullptr, [] { return KGetChargeADC(14, 0, 4, &v); }, 0, [] { return v == 1; }},
        {"the charge option", nullptr, [] { return KFindChargeADC(14, 0, &v); }, 0, [] { return v == 1; }},
    });
}

TEST_F(Channels, FamilyGTypesAndTheOtherFamilies) {
    openAll({10, 4106, 12, 13});
    static double f;
    static int32_t v;
    // Type 10's pair is written through channel 1 and read through channel 0. Revision 2, set for
    // type 12's gain row, also holds for the row that lists its three gains. The mode word 0x0301
    // has 1 in its low byte, and only that is answered.
    run({
        {"type 4106 index 0 is slot 137", nullptr, [] { return KSetInputADC(4106, 0, 1, 1); }, 0,
         [] { return (get<uint32_t>(4106, FIELD(Channel)) & 0x2) != 0; }},
        {"type 4106 index 137", nullptr, [] { return KSetInputADC(4106, 137, 1, 1); }, 0x100, nullptr},
        {"type 10 reports 1.0 without an attenuator", nullptr, [] { return KSetAttenDAC(10, 0, 1, 0.5, &f); },
         0, [] { return f == 1.0; }},
        {"type 10's clock", nullptr, [] { return KGetExtFreqADC(10, 0, &f); }, 0, [] { return f == 96e6; }},
        {"type 10's pairs", nullptr, [] { return KSetInputDiffADC(10, 0, 1, 1); }, 0,
         [] { return KGetInputDiffADC(10, 0, 0, &v) == 0 && v == 1; }},
        {"type 12 at revision 2: 1000 chooses 100", [] { put<uint16_t>(12, FIELD(Revision), 2); },
         [] { return KSetAmplifyADC(12, 0, 0, 1000.0, &f); }, 0,
         [] { return get<uint16_t>(12, FIELD(KodAmplify)) == 2; }},
        {"type 13's resolution for any channel", [] { put<double>(13, FIELD(DigitalResolADC), 0.25); },
         [] { return KGetDigitalResolChanADC(13, 0, 40, &f); }, 0, [] { return f == 0.25; }},
        {"type 13 has no DAC clock", nullptr, [] { return KGetExtFreqDAC(13, 0, &f); }, 0xFF00, nullptr},
        {"type 12 at revision 2 offers three gains", nullptr,
         [] {
             return KGetListAmplifyADC(12, 0, 0, &f) | KGetListAmplifyADC(12, 0, 1, &f) |
                    KGetListAmplifyADC(12, 0, 1, &f);
         },
         0, [] { return f == 100 && KGetListAmplifyADC(12, 0, 1, &f) == 0x200; }},
        {"type 12's mode is its low byte", [] { put<uint16_t>(12, FIELD(ModaADC), 0x0301); },
         [] { return KGetModaADC(12, 0, &v); }, 0, [] { return v == 1; }},
    });
}

// Two callers switching different channels of one device at once never
// undo each other's change: each finds its own channel as it left it.
TEST_F(Channels, ConcurrentSwitchesOfDifferentChannelsKeepBoth) {
    // One device is enough, since the test is about two threads changing bits of the same mask
    // word. Were the read and the write back not kept together, one thread could store an old mask
    // over the other's change.
    openAll({14});
    put<uint16_t>(14, FIELD(QuantityChannelADC), 16);
    // Channel 0 is on from the start and neither thread touches it, so the mask never becomes
    // empty while channels 2 and 3 are both off.
    ASSERT_EQ(KSetChannelADC(14, 0, 1), 0);
    std::atomic<int> lost{0};
    // Counts failures instead of asserting, with an atomic because both threads add to it. Each
    // read back starts from -1, which matches neither wanted state, so a value left unwritten
    // counts as lost. Every pass ends with the channel off, hence the last call that leaves it on.
    auto toggle = [&lost](int32_t channel) {
        for (int i = 0; i < 1000; ++i) {
            for (int32_t want : {1, 0}) {
                int32_t on = -1;
                KSetInputADC(14, 0, channel, want);
                if (KGetInputADC(14, 0, channel, &on) != 0 || on != want) ++lost;
            }
        }
        KSetInputADC(14, 0, channel, 1);
    };
    std::thread a(toggle, 2), b(toggle, 3);
    a.join();
    b.join();
    EXPECT_EQ(lost.load(), 0);
    // Channels 0, 2 and 3 are left on: 0x1 | 0x4 | 0x8 = 0xD. This also catches a change lost in
    // the last switches, which no thread reads back.
    EXPECT_EQ(get<uint32_t>(14, FIELD(Channel)), 0xDu);
}

} // namespace
