// Families C, D and B (types 16, 17, 19) on their simulated USB boards,
// through the exports: the rate arithmetic of each family, the normalisation
// of a written record (differential pairs, mode 0's single input, divider
// tables, family B's rate index), the start time, the bounds of the setters,
// family B's calibration fetch, default calibration and service values, the
// unbuffered UART and the quartz requests. Each case starts from the board's
// default record (every test runs in a fresh runtime directory) and sets the
// fields it depends on.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "uart.h"
#include "varnik/os/driver.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"
#include "varnik/sim/families_bcd.h"

// Declared by hand with C linkage, so the name must match the library's symbol exactly. The
// fixture hands the returned provider to registerProvider before the test body opens a board.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using varnik::sim::SimControl;
using varnik::sim::SimFamiliesBCD;
namespace req = varnik::quorin::req;

// Stores straight into the simulated device's record and bypasses the exports, so nothing is
// normalised. It writes sizeof v bytes, which is why callers name T explicitly: it must have the
// field's width, or neighbouring bytes change too. A failed ASSERT leaves only this helper, and
// the calling test goes on.
template <typename T> void put(int32_t type, std::size_t offset, T v) {
    ASSERT_TRUE(SimControl::setRecordBytes(type, 0, offset, &v, sizeof v));
}
// The call's result is ignored and v starts at zero, so a read that delivers nothing shows up as
// 0. As with put, T must match the width of the stored field.
template <typename T> T get(int32_t type, std::size_t offset) {
    T v{};
    SimControl::getRecordBytes(type, 0, offset, &v, sizeof v);
    return v;
}
// Offsets come from the extended record. Array elements are reached by adding bytes:
// FIELD(KodAmplify) + 4 is the third uint16_t, FIELD(Amplify) + 16 the third double.
#define FIELD(name) offsetof(_ADC_INFO_EXT, name)

class FamiliesBCD : public ::testing::Test {
protected:
    void SetUp() override { varnik::os::driver::registerProvider(varnik_driver_provider()); }
    // gtest runs this even after a fatal failure in the test body, so the boards that were opened
    // are closed in that case as well.
    void TearDown() override {
        for (int32_t t : opened_)
            KClose(t, 0);
    }
    // A type is remembered only after its open succeeded, so TearDown closes nothing that was not
    // opened. The ASSERT ends this helper at the first failure, and the remaining types then stay
    // unopened.
    void openAll(std::initializer_list<int32_t> types) {
        for (int32_t t : types) {
            ASSERT_EQ(KOpen(t, 0), 0) << "type " << t;
            opened_.push_back(t);
        }
    }
    // Writes the device's record back with `change` applied, through the record export.
    template <typename F> int32_t putInfo(int32_t type, F change) {
        // Read, change, write back: fields that the callback leaves alone return with the values
        // the device already held, including those a test has just put. EXPECT is used because
        // ASSERT needs a function returning void; the write's result goes to the caller to check.
        _ADC_INFO r{};
        EXPECT_EQ(KGetData(type, 0, &r), 0);
        change(r);
        return KPutInfo(type, 0, &r);
    }
    std::vector<int32_t> opened_;
};

// ---- family C ----

TEST_F(FamiliesBCD, FamilyCFrequencyIsTheFastestTableRateBelowOneAndAHalfTimesTheRequest) {
    openAll({16});
    // In mode 1 the figures follow 8000 / (divider * inputs): 8000 / 8 = 1000 for one input, 8000
    // / (4 * 2) = 1000 for two. Divider 4 with one input would give 2000, above the limit of 1500.
    // In mode 0 they follow 50000 / divider. At 1 Hz the limit is 1.5, so divider 20000 with its
    // 2.5 Hz is too fast and 50000 is taken.
    struct Case {
        const char* what;
        uint16_t mode, revision;
        uint32_t channel;
        double request;
        uint32_t rate;
        double obtained;
    } cases[] = {
        {"mode 1, one input, revision 3, 1000 Hz", 1, 3, 0x1, 1000, 8, 1000},
        {"mode 1, two inputs share the converter", 1, 3, 0x3, 1000, 4, 1000},
        {"revision 2, mode 0: the short table", 0, 2, 0x1, 10'000, 10, 5000},
        {"mode 0, a request above the fastest rate", 0, 3, 0x1, 1e6, 1, 50'000},
        {"mode 0, 1 Hz: the slowest divider", 0, 3, 0x1, 1, 50'000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put<uint16_t>(16, FIELD(ModaADC), c.mode);
        put<uint16_t>(16, FIELD(Revision), c.revision);
        put<uint32_t>(16, FIELD(Channel), c.channel);
        // put does not count the inputs as an apply would, so the count is stored here to agree
        // with the mask.
        put<uint16_t>(16, FIELD(NumberInput), uint16_t(std::popcount(c.channel)));
        // Divider 3 is not the expected result of any case, so a setter that left the field
        // untouched would fail.
        put<uint32_t>(16, FIELD(Rate), 3);
        double out = 0;
        ASSERT_EQ(AdcSetFreq(16, 0, c.request, &out), 0);
        EXPECT_EQ(get<uint32_t>(16, FIELD(Rate)), c.rate);
        EXPECT_DOUBLE_EQ(out, c.obtained);
    }
}

TEST_F(FamiliesBCD, FamilyCApplyKeepsOneDifferentialInputInMode0AndSnapsTheDivider) {
    openAll({16});
    struct Case {
        const char* what;
        uint16_t mode;
        // deviceChannel is the mask the device holds before the write; mode 0 compares the new
        // mask with it. From 0x1 to 0x9 the new bit is input 3, which belongs to pair 1 (inputs 2
        // and 3), so 0x4 and pair bit 2 are sent. In mode 1, mask 0x22 with pairs 0x5 moves inputs
        // 1 and 5 down to 0 and 4, giving 0x11.
        uint32_t deviceChannel, channel, diff, rate;
        uint32_t sentChannel, sentDiff, sentRate;
    } cases[] = {
        {"mode 0: the newly set input 3 rounded down to its pair", 0, 0x1, 0x9, 0, 5, 0x4, 2, 5},
        {"mode 0: unchanged mask keeps its lowest input", 0, 0x30, 0x30, 0, 5, 0x10, 4, 5},
        {"mode 1: a differential pair is kept as its even input", 1, 0x1, 0x2, 1, 1, 0x1, 1, 1},
        {"mode 1: pairs 0 and 2 from their odd inputs", 1, 0x1, 0x22, 0x5, 1, 0x11, 0x5, 1},
        {"mode 0 divider 3 becomes 5", 0, 0x1, 0x1, 0, 3, 0x1, 1, 5},
        {"mode 0 divider 65535 becomes 50000", 0, 0x1, 0x1, 0, 65535, 0x1, 1, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put<uint16_t>(16, FIELD(ModaADC), c.mode);
        // This has to come before putInfo, because the old mask decides which input counts as
        // newly set in mode 0.
        put<uint32_t>(16, FIELD(Channel), c.deviceChannel);
        ASSERT_EQ(putInfo(16,
                          [&](_ADC_INFO& r) {
                              r.Channel = c.channel;
                              r.ChannelDiff = c.diff;
                              r.Rate = c.rate;
                          }),
                  0);
        EXPECT_EQ(get<uint32_t>(16, FIELD(Channel)), c.sentChannel);
        EXPECT_EQ(get<uint32_t>(16, FIELD(ChannelDiff)), c.sentDiff);
        EXPECT_EQ(get<uint32_t>(16, FIELD(Rate)), c.sentRate);
        // The count follows the mask that was sent, not the one requested: 0x9 asks for two
        // inputs, but mode 0 sends 0x4 and counts one.
        EXPECT_EQ(get<uint16_t>(16, FIELD(NumberInput)), std::popcount(c.sentChannel));
    }
}

TEST_F(FamiliesBCD, FamilyCSynchronisationLinesOfMasterAndSlave) {
    openAll({16});
    ASSERT_EQ(putInfo(16,
                      [](_ADC_INFO& r) {
                          r.MasterSynchr = 1;
                          r.EnaExtStart = 1;
                          r.EnaExtFreqDAC = 1;
                      }),
              0);
    // Mask 0xE0 isolates bits 5 to 7. With external start and DAC clock both enabled, bits 5 and 7
    // are set and bit 6 is clear, in the output word and in the enable word alike.
    EXPECT_EQ(get<uint32_t>(16, FIELD(DigitalOutput)) & 0xE0, 0xA0u);
    EXPECT_EQ(get<uint32_t>(16, FIELD(DigitalOutEnable)) & 0xE0, 0xA0u);
    EXPECT_DOUBLE_EQ(get<double>(16, FIELD(ExtOporFreq)), 14'880'000.0); // the master's own clock in mode 1
    // A slave listens: the enable bits of its lines go, and with them bits 8..31.
    put<uint32_t>(16, FIELD(DigitalOutEnable), 0x1FFFF);
    ASSERT_EQ(putInfo(16,
                      [](_ADC_INFO& r) {
                          r.MasterSynchr = 0;
                          r.EnaExtStart = 1;
                          r.EnaExtFreqDAC = 0;
                          r.EnaExtFreq = 0;
                      }),
              0);
    // Starting from 0x1FFFF, dropping bits 8 and up leaves 0xFF, and clearing bit 7 gives 0x7F.
    // Bits 5 and 6 survive with only the external start enabled.
    EXPECT_EQ(get<uint32_t>(16, FIELD(DigitalOutEnable)), 0x7Fu);
}

TEST_F(FamiliesBCD, FamilyCStepsAndSettersWithinTheirBounds) {
    openAll({16});
    put<uint16_t>(16, FIELD(ModaADC), 0);
    put<uint32_t>(16, FIELD(Rate), 1);
    double out = 0;
    // A positive step means faster, that is, a smaller divider. At either end of the table the
    // step still succeeds, keeps the divider and reports the frequency in force.
    ASSERT_EQ(AdcSetNextFreq(16, 0, 1, &out), 0);
    EXPECT_EQ(get<uint32_t>(16, FIELD(Rate)), 1u);
    EXPECT_DOUBLE_EQ(out, 50'000.0);
    put<uint32_t>(16, FIELD(Rate), 50000);
    ASSERT_EQ(AdcSetNextFreq(16, 0, -1, &out), 0);
    EXPECT_EQ(get<uint32_t>(16, FIELD(Rate)), 50000u);
    ASSERT_EQ(AdcSetNextFreq(16, 0, 1, &out), 0);
    // One step is one table entry and not one unit: the neighbour of 50000 is 20000.
    EXPECT_EQ(get<uint32_t>(16, FIELD(Rate)), 20000u);

    // In mode 1 each input-count table is stepped while the count the last
    // apply left falls in its range: a stored count of 1 for two inputs
    // steps 4 to 2 in the one-input table, then 2 to 1 in the two-input one.
    put<uint16_t>(16, FIELD(ModaADC), 1);
    put<uint32_t>(16, FIELD(Channel), 0x3);
    put<uint32_t>(16, FIELD(ChannelDiff), 0);
    put<uint16_t>(16, FIELD(NumberInput), 1);
    put<uint32_t>(16, FIELD(Rate), 4);
    ASSERT_EQ(AdcSetNextFreq(16, 0, 1, &out), 0);
    EXPECT_EQ(get<uint32_t>(16, FIELD(Rate)), 1u);
    // The reported frequency uses the two inputs in the mask, not the stored count of 1: 8000 / (1
    // * 2) = 4000.
    EXPECT_DOUBLE_EQ(out, 4000.0);
    put<uint16_t>(16, FIELD(ModaADC), 0);

    // No adjustable gain: any code becomes 0 with factor 1.
    ASSERT_EQ(AdcAmplify(16, 0, 2, 3), 0);
    EXPECT_EQ(get<uint16_t>(16, FIELD(KodAmplify) + 4), 0);
    EXPECT_DOUBLE_EQ(get<double>(16, FIELD(Amplify) + 16), 1.0);

    // The exports run while this array is being built; the loop only compares their results. Taken
    // together, inputs end at 15, outputs at 1, an ADC mask must be nonzero and fit 16 bits, and a
    // DAC mask may not use bit 2.
    struct Bound {
        const char* what;
        int32_t result;
    } bounds[] = {
        {"input 16", AdcAmplify(16, 0, 16, 0)},   {"output 2", AdcAtten(16, 0, 2, 1000)},
        {"mask 0", KSetChannelADC(16, 0, 0)},     {"mask above 16 bits", KSetChannelADC(16, 0, 0x10000)},
        {"DAC mask 4", KSetChannelDAC(16, 0, 4)}, {"ICP of input 16", AdcSetHCP(16, 0, 16, 1)},
    };
    for (const Bound& b : bounds)
        EXPECT_EQ(b.result, 0x200) << b.what;

    const uint8_t address[4] = {10, 0, 0, 2}, mask[4] = {255, 0, 0, 0}, gateway[4] = {10, 0, 0, 1},
                  mac[6] = {2, 0, 0, 0, 0, 1}, one = 1;
    // Counted before the refused calls, so the comparison after the loop shows that a port out of
    // range is turned down before this request is sent.
    const uint64_t applies = SimFamiliesBCD::requests(16, 0, 0x222090);
    for (uint16_t port : {uint16_t(1024), uint16_t(63483)})
        EXPECT_EQ(KSaveSettingsEthernet(16, 0, address, &port, mask, gateway, mac, &one, &one, 0, 0), 0x200);
    EXPECT_EQ(SimFamiliesBCD::requests(16, 0, 0x222090), applies);
    const uint16_t port = 6000;
    // Port 6000 lies inside the bounds. The settings are then read back through the matching
    // export, and the trailing 8 has to return in the last word.
    ASSERT_EQ(KSaveSettingsEthernet(16, 0, address, &port, mask, gateway, mac, &one, &one, 7, 8), 0);
    uint8_t a[4], m[4], g[4], h[6], b1, b2;
    uint16_t p, w1, w2;
    ASSERT_EQ(KReadSettingsEthernet(16, 0, a, &p, m, g, h, &b1, &b2, &w1, &w2), 0);
    EXPECT_EQ(p, 6000);
    EXPECT_EQ(0, std::memcmp(a, address, 4));
    EXPECT_EQ(w2, 8);
}

TEST_F(FamiliesBCD, FamilyCIcpSupplyIsWrittenOnlyOnAChange) {
    openAll({16});
    const uint64_t before = SimFamiliesBCD::requests(16, 0, req::kApplyInfo);
    ASSERT_EQ(AdcSetHCP(16, 0, 5, 1), 0);
    // Input 5 is bit 5 of the mask, 1 << 5 = 0x20.
    EXPECT_EQ(get<uint32_t>(16, FIELD(HCPChannel)), 0x20u);
    // The same call again succeeds but finds the bit already set, so the request count below rises
    // by one for the two calls.
    ASSERT_EQ(AdcSetHCP(16, 0, 5, 1), 0);
    EXPECT_EQ(SimFamiliesBCD::requests(16, 0, req::kApplyInfo), before + 1);
}

TEST_F(FamiliesBCD, AttenuationReachesTheDeviceOnlyWithAnAttenuator) {
    openAll({16, 17});
    // The word is held between 256 and 65280: 100 is raised to 256, 70000 is cut to 65280, and the
    // factor is word / 65536. Capabilities 0x204 and 0x200 differ in bit 2, which marks the
    // attenuator. The cases depend on their order: the last one expects the 65280 that the second
    // left on output 0.
    struct Case {
        int32_t type, output;
        uint16_t capabilities;
        int32_t value;
        uint16_t word;
        double factor;
    } cases[] = {
        {16, 1, 0x204, 1000, 1000, 1000 / 65536.0},
        {16, 0, 0x204, 70000, 65280, 65280 / 65536.0},
        {17, 3, 0x204, 100, 256, 256 / 65536.0},
        {16, 0, 0x200, 1000, 65280, 65280 / 65536.0}, // no attenuator: nothing is written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
        put<uint16_t>(c.type, FIELD(OptionFlags), c.capabilities);
        ASSERT_EQ(AdcAtten(c.type, 0, c.output, c.value), 0);
        EXPECT_EQ(get<uint16_t>(c.type, FIELD(Atten) + 2 * c.output), c.word);
        EXPECT_DOUBLE_EQ(get<double>(c.type, FIELD(AttenFactorDAC) + 8 * c.output), c.factor);
    }
    // Without an attenuator every apply sends word 0 and factor 1.
    ASSERT_EQ(KSetChannelADC(16, 0, 1), 0);
    // The last case left the capability word at 0x200, so the apply made by KSetChannelADC
    // replaces the leftover 65280.
    EXPECT_EQ(get<uint16_t>(16, FIELD(Atten)), 0);
    EXPECT_DOUBLE_EQ(get<double>(16, FIELD(AttenFactorDAC)), 1.0);
}

TEST_F(FamiliesBCD, StartTimeIsSecondsSince1970) {
    openAll({16, 19});
    // Times are counted in units of 100 ns from 1601, and 116444736000000000 is the start of 1970.
    // One day later is 864000000000 units, stored as 86400 seconds. A remainder of 9999999 units
    // is just short of a second and is cut to 0. Time 0 is accepted as a special value and stores
    // 0, while time 1 is refused as too early.
    struct Case {
        uint64_t fileTime;
        int32_t result;
        uint64_t stored;
    } cases[] = {
        {116444736000000000ull, 0, 0},
        {116445600000000000ull, 0, 86400},
        {116444736009999999ull, 0, 0},
        {0, 0, 0},
        {116444735990000000ull, 0x200, 77}, // before 1970: refused, the record unchanged
        {1, 0x200, 77},
    };
    for (int32_t type : {16, 19})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << " time " << c.fileTime);
            // The marker 77 tells a refused call, which leaves it in place, from an accepted one,
            // which overwrites it even when the result is 0.
            put<uint64_t>(type, FIELD(StartTime), 77);
            // The export takes the 64-bit time as two halves, the low one first.
            EXPECT_EQ(KSetStartTime(type, 0, uint32_t(c.fileTime), uint32_t(c.fileTime >> 32)), c.result);
            EXPECT_EQ(get<uint64_t>(type, FIELD(StartTime)), c.stored);
        }
    EXPECT_EQ(KSetStartTime(17, 0, 1, 0), 0xFF00); // family D keeps no start time of its own
}

TEST_F(FamiliesBCD, TheExclusiveHoldLivesInTheRecordAndApplyLeavesIt) {
    for (int32_t type : {16, 17, 19}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(KExclusive1Open(type, 0), 0);
        // The hold is bit 0x100 of the mode field, above the low byte that carries the mode.
        EXPECT_EQ(get<uint16_t>(type, FIELD(ModaADC)) & 0x100, 0x100);
        // The hold does not nest: a second open is refused even for the caller that already has
        // it, and a single close then releases it.
        EXPECT_EQ(KExclusive1Open(type, 0), 0x200);
        // A setter's normalised record carries no hold byte; the device keeps its own.
        ASSERT_EQ(KSetChannelADC(type, 0, 1), 0);
        EXPECT_EQ(get<uint16_t>(type, FIELD(ModaADC)) & 0x100, 0x100);
        EXPECT_EQ(KExclusive1Close(type, 0), 0);
        EXPECT_EQ(get<uint16_t>(type, FIELD(ModaADC)) & 0x100, 0);
    }
}

// ---- family D ----

TEST_F(FamiliesBCD, FamilyDRatesByRevisionAndMode) {
    openAll({17});
    // On revision 1 the ADC divider is ten times the DAC divider: DAC 2 gives ADC 20, DAC 1 gives
    // ADC 10. On revision 3 both dividers are equal, and the mode picks the table: a request for 5
    // becomes 6 in mode 2 and 10 in mode 1.
    struct Setter {
        const char* what;
        uint16_t revision, mode;
        uint32_t rate;
        // Lambdas without captures convert to this plain function pointer, so setters with
        // different signatures share one table. Those that report no frequency ignore out and
        // carry -1 as the expected value.
        int32_t (*set)(double* out);
        uint32_t sentRate, sentDac;
        double obtained; // < 0: not checked
    } cases[] = {
        {"revision 1, 20 kHz", 1, 1, 1, [](double* o) { return AdcSetFreq(17, 0, 20'000, o); }, 10, 1,
         10'000},
        {"revision 1, DAC divider 2 at ADC 10", 1, 1, 10, [](double*) { return AdcRateDac(17, 0, 2); }, 20, 2,
         -1},
        {"revision 1, DAC divider 1 at ADC 20", 1, 1, 20, [](double*) { return AdcRateDac(17, 0, 1); }, 10, 1,
         -1},
        {"revision 3, mode 2, ADC divider 5", 3, 2, 1, [](double*) { return AdcRate(17, 0, 5); }, 6, 6, -1},
        {"revision 3, mode 1, ADC divider 5", 3, 1, 1, [](double*) { return AdcRate(17, 0, 5); }, 10, 10, -1},
        {"revision 3, mode 1, 10 kHz", 3, 1, 1, [](double* o) { return AdcSetFreq(17, 0, 10'000, o); }, 10,
         10, 10'000},
    };
    for (const Setter& c : cases) {
        SCOPED_TRACE(c.what);
        put<uint16_t>(17, FIELD(Revision), c.revision);
        put<uint16_t>(17, FIELD(ModaADC), c.mode);
        // The starting divider matters to the DAC cases, which have to move the ADC divider from
        // 10 to 20 and from 20 to 10.
        put<uint32_t>(17, FIELD(Rate), c.rate);
        double out = 0;
        ASSERT_EQ(c.set(&out), 0);
        EXPECT_EQ(get<uint32_t>(17, FIELD(Rate)), c.sentRate);
        EXPECT_EQ(get<uint32_t>(17, FIELD(RateDAC)), c.sentDac);
        if (c.obtained >= 0) {
            EXPECT_DOUBLE_EQ(out, c.obtained);
        }
    }
}

TEST_F(FamiliesBCD, FamilyDApplyMasksItsFourChannelsAndBounds) {
    openAll({17});
    // Bits 4 and 5 lie beyond the four channels, so the written mask becomes 0. The write still
    // succeeds, and the input count does not fall below 1.
    ASSERT_EQ(putInfo(17, [](_ADC_INFO& r) { r.Channel = 0x30; }), 0);
    EXPECT_EQ(get<uint32_t>(17, FIELD(Channel)), 0u);
    EXPECT_EQ(get<uint16_t>(17, FIELD(NumberInput)), 1);
    // Preset to 7 so that the check below proves a refused call stores 0 in its output.
    int32_t on = 7;
    EXPECT_EQ(AdcAtten(17, 0, 4, 1000), 0x200);
    EXPECT_EQ(AdcGetInput(17, 0, 4, &on), 0x200);
    EXPECT_EQ(on, 0);
    // Mask 16 is bit 4, the first one past the channels. The setter refuses it, whereas the record
    // write above silently masks such bits away.
    EXPECT_EQ(KSetChannelADC(17, 0, 16), 0x200);
    EXPECT_EQ(AdcSetHCP(17, 0, 0, 1), 0xFF00); // no ICP supply on family D
}

TEST_F(FamiliesBCD, SignalProcessorStopClearsTheStartTime) {
    openAll({16, 17, 19});
    for (int32_t type : {16, 17, 19}) {
        SCOPED_TRACE(type);
        // A nonzero time has to be there beforehand, or the final check for 0 would prove nothing.
        put<uint64_t>(type, FIELD(StartTime), 12345);
        const uint64_t stops = SimFamiliesBCD::requests(type, 0, req::kStopDsp);
        EXPECT_EQ(Adc_StopDSP(type, 0), 0);
        EXPECT_EQ(SimFamiliesBCD::requests(type, 0, req::kStopDsp), stops + 1);
        EXPECT_EQ(get<uint64_t>(type, FIELD(StartTime)), 0u);
    }
}

// ---- family B ----

TEST_F(FamiliesBCD, FamilyBRateIndexAndInputCount) {
    openAll({19});
    // The rate is an index into a table where a larger index is slower: 0 is 2500 Hz, 2 is 500, 3
    // is 250 and 5 is 50. Index 9 is held to 5, the last entry. The input count is the number of
    // set bits, so 0x00F0F000 gives 8.
    struct Case {
        uint32_t rate, channel;
        uint32_t sentRate;
        double freq;
        uint16_t inputs;
    } cases[] = {
        {9, 0x1, 5, 50, 1},
        {0, 0x1, 0, 2500, 1},
        {3, 0xFFFFFFFF, 3, 250, 32},
        {2, 0x00F0F000, 2, 500, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " channel " << c.channel);
        ASSERT_EQ(putInfo(19,
                          [&](_ADC_INFO& r) {
                              r.Rate = c.rate;
                              r.Channel = c.channel;
                          }),
                  0);
        EXPECT_EQ(get<uint32_t>(19, FIELD(Rate)), c.sentRate);
        EXPECT_DOUBLE_EQ(get<double>(19, FIELD(FreqADC)), c.freq);
        EXPECT_EQ(get<uint16_t>(19, FIELD(NumberInput)), c.inputs);
        EXPECT_EQ(get<uint32_t>(19, FIELD(RateDAC)), 1u);
    }
    // The bound comes from the device's own record. With 8 channels, mask 0x100 is the first bit
    // outside and is refused, although a 32-bit mask was accepted above.
    put<uint16_t>(19, FIELD(QuantityChannelADC), 8);
    EXPECT_EQ(KSetChannelADC(19, 0, 0x100), 0x200);
    EXPECT_EQ(KSetChannelADC(19, 0, 0), 0x200);
    EXPECT_EQ(AdcAtten(19, 0, 1, 1000), 0x200);
    EXPECT_EQ(KSetChannelDAC(19, 0, 2), 0x200);
}

TEST_F(FamiliesBCD, FamilyBRecordReadFetchesTheCalibrationTableWhenItCarriesNone) {
    openAll({19});
    float ratios[32];
    int32_t offsets[32];
    // Each channel gets its own ratio and offset, so a table shifted by one or read in the wrong
    // order shows up in the checks.
    for (int i = 0; i < 32; ++i) {
        ratios[i] = 0.001f * float(i + 1);
        offsets[i] = 100 + i;
    }
    ratios[3] = 0; // not calibrated: the resolution stands in
    // The last argument is the command number the reply will carry. 19 matches the request; the
    // later call with 18 imitates an answer to something else.
    ASSERT_TRUE(SimFamiliesBCD::setCalibration(19, 0, ratios, offsets, 19));
    const double resolution = get<double>(19, FIELD(DigitalResolADC));
    // The baseline is taken just before the read, so the difference counts only the fetch made by
    // KGetDataExt.
    const uint64_t fetches = SimFamiliesBCD::commands(19, 0, 19);
    _ADC_INFO_EXT r{};
    ASSERT_EQ(KGetDataExt(19, 0, &r), 0);
    uint32_t length = 0;
    EXPECT_EQ(SimFamiliesBCD::commands(19, 0, 19, &length), fetches + 1);
    EXPECT_EQ(length, 66u);
    EXPECT_FLOAT_EQ(r.DigitalResolChanADC[0], 0.001f);
    EXPECT_FLOAT_EQ(r.DigitalResolChanADC[3], float(resolution));
    EXPECT_FLOAT_EQ(r.DigitalResolChanADC[31], 0.032f);
    // Only the zero ratio of channel 3 is replaced; its offset, 100 + 3, is still taken from the
    // table.
    EXPECT_EQ(r.CalibrOffsetADC[3], 103);

    // A reply for another command leaves the resolution everywhere and no offsets.
    ASSERT_TRUE(SimFamiliesBCD::setCalibration(19, 0, ratios, offsets, 18));
    // r still holds the first table, so the read must overwrite both parts. The new fetch also
    // shows that the first table was not kept in the device's record, since a record with a
    // calibration would have sent no command.
    ASSERT_EQ(KGetDataExt(19, 0, &r), 0);
    EXPECT_FLOAT_EQ(r.DigitalResolChanADC[0], float(resolution));
    EXPECT_EQ(r.CalibrOffsetADC[5], 0);

    // A record that carries a calibration of its own sends no block.
    put<float>(19, FIELD(DigitalResolChanADC), 0.5f);
    // Setting channel 0 alone is enough for the record to count as calibrated, so this count must
    // not change.
    const uint64_t now = SimFamiliesBCD::commands(19, 0, 19);
    ASSERT_EQ(KGetDataExt(19, 0, &r), 0);
    EXPECT_EQ(SimFamiliesBCD::commands(19, 0, 19), now);
    EXPECT_FLOAT_EQ(r.DigitalResolChanADC[0], 0.5f);
}

TEST_F(FamiliesBCD, FamilyBDefaultCalibrationIsSentTwice) {
    openAll({19});
    const uint64_t before = SimFamiliesBCD::commands(19, 0, 20);
    ASSERT_EQ(KSetDefaultCalibrData(19, 0), 0);
    uint32_t length = 0;
    EXPECT_EQ(SimFamiliesBCD::commands(19, 0, 20, &length), before + 2);
    EXPECT_EQ(length, 64u);
    // The layout is 32 float ratios, 32 int32 offsets from byte 128, then the DAC resolution at
    // byte 256. Index 31 is checked because it is the last entry, where a table filled too short
    // would show.
    uint8_t payload[264];
    ASSERT_TRUE(SimFamiliesBCD::lastDefaultCalibration(19, 0, payload));
    float ratio;
    int32_t offset;
    std::memcpy(&ratio, payload + 31 * 4, 4);
    std::memcpy(&offset, payload + 128 + 31 * 4, 4);
    EXPECT_FLOAT_EQ(ratio, float(get<double>(19, FIELD(DigitalResolADC))));
    EXPECT_EQ(offset, 0);
    std::memcpy(&ratio, payload + 256, 4);
    EXPECT_FLOAT_EQ(ratio, float(get<double>(19, FIELD(DigitalResolDAC))));
}

TEST_F(FamiliesBCD, FamilyBServiceValuesAreScaled) {
    openAll({19});
    // Four unsigned readings share one scale and the signed one has its own: 1000 * 0.001 = 1 and
    // -50 * 0.5 = -25. The reading 65535 must come out as 65535 and not as -1, which would betray
    // a signed conversion.
    struct Case {
        uint16_t readings[4];
        int16_t signedReading;
        float scale, signedScale;
        float expected[5];
    } cases[] = {
        {{1000, 2000, 0, 0}, -50, 0.001f, 0.5f, {1.0f, 2.0f, 0, 0, -25.0f}},
        {{65535, 1, 2, 3}, 32767, 1.0f, -1.0f, {65535.0f, 1.0f, 2.0f, 3.0f, -32767.0f}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SimFamiliesBCD::setService(19, 0, c.readings, c.signedReading, c.scale, c.signedScale));
        // Preset to 9, a value no case expects, so an output that was never written is noticed.
        float v[5] = {9, 9, 9, 9, 9};
        ASSERT_EQ(KReadUT(19, 0, &v[0], &v[1], &v[2], &v[3], &v[4]), 0);
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(v[i], c.expected[i]) << i;
    }
    EXPECT_EQ(KReadUT(16, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0xFF00);
}

// ---- UART and quartz ----

TEST_F(FamiliesBCD, UnbufferedUartReadsAtMostOneBlock) {
    openAll({16, 17, 19});
    for (int32_t type : {16, 17, 19}) {
        SCOPED_TRACE(type);
        SimFamiliesBCD::reset(type, 0);
        const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        ASSERT_TRUE(SimFamiliesBCD::feedUart(type, 0, ten, 10));
        uint8_t buf[600];
        // The fill pattern makes buf[10] a guard: the read must not touch the buffer past the ten
        // bytes it reports.
        std::memset(buf, 0xEE, sizeof buf);
        // n goes in as the room in the buffer and comes back as the number of bytes received. The
        // request itself is cut from 600 to one block of 504.
        int32_t n = 600;
        ASSERT_EQ(KReadUART(type, 0, buf, &n), 0);
        uint32_t asked = 0;
        SimFamiliesBCD::commands(type, 0, 773, &asked);
        EXPECT_EQ(asked, 504u);
        ASSERT_EQ(n, 10);
        EXPECT_EQ(0, std::memcmp(buf, ten, 10));
        EXPECT_EQ(buf[10], 0xEE);

        // A write goes out, loops back, and a device taking part of it says so (family B) or not (C, D).
        ASSERT_TRUE(SimFamiliesBCD::setUart(type, 0, 4096, 300, 0));
        std::vector<uint8_t> data(600, 0x5A);
        n = 600;
        ASSERT_EQ(KWriteUART(type, 0, data.data(), &n), 0);
        // Of 600 bytes one block of 504 is sent, and the device is set to take 300. Family B
        // reports those 300, while C and D report the 504 sent; the loopback holds 300 for all
        // three.
        EXPECT_EQ(n, type == 19 ? 300 : 504);
        EXPECT_EQ(SimFamiliesBCD::uartPending(type, 0), 300u);
    }
    int32_t n = 4;
    // Device 137 was never opened. The call fails with 0x100 and still sets n to 0, so a caller
    // that goes by the count alone sees no data.
    EXPECT_EQ(KReadUART(16, 137, nullptr, &n), 0x100);
    EXPECT_EQ(n, 0);
}

TEST_F(FamiliesBCD, UartConfigurationRecord) {
    openAll({16, 17, 19});
    // The word is the format combined with the flags shifted left by four: 8 with 7 gives 0x08 |
    // 0x70 = 0x78. The two can overlap: format 0x1F already contains bit 4, so flag 1 changes
    // nothing.
    struct Case {
        int32_t format, flags;
        uint16_t word;
    } cases[] = {{3, 0, 0x3}, {0x1F, 1, 0x1F}, {8, 7, 0x78}, {0, 2, 0x20}};
    for (int32_t type : {16, 17, 19})
        for (const Case& c : cases) {
            ASSERT_EQ(KSetConfigUART(type, 0, 115200, c.format, c.flags), 0);
            uint8_t bytes[8];
            ASSERT_TRUE(SimFamiliesBCD::uartConfig(type, 0, bytes));
            uint16_t one, word;
            uint32_t speed;
            // The eight bytes hold a 16-bit 1, the 16-bit word and the 32-bit speed. memcpy takes
            // them apart because a byte array need not be aligned for the wider types.
            std::memcpy(&one, bytes, 2);
            std::memcpy(&word, bytes + 2, 2);
            std::memcpy(&speed, bytes + 4, 4);
            EXPECT_EQ(one, 1);
            EXPECT_EQ(word, c.word) << "type " << type << " format " << c.format << " flags " << c.flags;
            EXPECT_EQ(speed, 115200u);
        }
}

TEST_F(FamiliesBCD, QuartzCommandsReachTheBoardAndTheTimeReadReturnsTheirCounts) {
    openAll({16, 17, 19});
    for (int32_t type : {16, 17, 19}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(KStartSynhrQuartz(type, 0), 0);
        // Started twice and stopped once, so that the two counters differ and cannot be mistaken
        // for each other.
        ASSERT_EQ(KStartSynhrQuartz(type, 0), 0);
        ASSERT_EQ(KStopSynhrQuartz(type, 0), 0);
        ASSERT_EQ(KTrimmingQuartz(type, 0, -17), 0);
        SimFamiliesBCD::Quartz q{};
        ASSERT_TRUE(SimFamiliesBCD::quartz(type, 0, &q));
        EXPECT_EQ(q.starts, 2u);
        EXPECT_EQ(q.stops, 1u);
        EXPECT_EQ(q.trims, 1u);
        EXPECT_EQ(q.lastTrim, -17);
        // A second trim replaces -17, so the time read must return the latest value. It is
        // positive because the words below are compared as unsigned.
        ASSERT_EQ(KTrimmingQuartz(type, 0, 40), 0);
        uint8_t out[64]; // the whole time record: the export zeroes all of it
        ASSERT_EQ(KGetSynhrTimeQuartz(type, 0, out), 0);
        uint64_t words[4];
        uint32_t small[3];
        // Four 64-bit words come first, then three 32-bit ones from byte 32. The third 64-bit word
        // is not earlier than the second, and the fourth is their difference.
        std::memcpy(words, out, 32);
        std::memcpy(small, out + 32, 12);
        EXPECT_EQ(words[0], 1'000'000'000u); // CLOCK_MONOTONIC in nanoseconds
        EXPECT_GT(words[1], 0u);
        EXPECT_GE(words[2], words[1]);
        EXPECT_EQ(words[3], words[2] - words[1]);
        EXPECT_EQ(small[0], 2u); // the device's words: starts, stops, the last trim
        EXPECT_EQ(small[1], 1u);
        EXPECT_EQ(small[2], 40u);
    }
    EXPECT_EQ(KGetSynhrTimeQuartz(16, 0, nullptr), 0x100);
}

TEST(UartRing, AnOverflowKeepsTheNewest4096Bytes) {
    namespace uart = varnik::quorin::fam::uart;
    // In the first case 4000 + 200 passes the end at 4096, so the write position wraps to 104. The
    // count would be 4200, so the 104 oldest bytes go and the read position moves on to 104. In
    // the third case 510 bytes fit and the read position stays. A full ring has equal positions,
    // just like an empty one, so only the count tells them apart.
    struct Case {
        uint32_t readPos, writePos, count, n;
        uint32_t readAfter, writeAfter, countAfter;
    } cases[] = {
        {0, 4000, 4000, 200, 104, 104, 4096},
        {4000, 3904, 4000, 200, 8, 8, 4096},
        {10, 20, 10, 500, 10, 520, 510},
        {0, 0, 4096, 500, 500, 500, 4096},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> ring(uart::kRing), bytes(c.n);
        for (uint32_t i = 0; i < c.n; ++i)
            bytes[i] = uint8_t(i + 1);
        uint32_t rp = c.readPos, wp = c.writePos, count = c.count;
        uart::receive(ring.data(), wp, rp, count, bytes.data(), c.n);
        EXPECT_EQ(rp, c.readAfter);
        EXPECT_EQ(wp, c.writeAfter);
        EXPECT_EQ(count, c.countAfter);
        // Adding kRing - 1 steps back one place without the unsigned position dropping below zero.
        // The bytes run 1, 2, 3 and so on modulo 256, so for 500 bytes the last one is 244.
        EXPECT_EQ(ring[(c.writeAfter + uart::kRing - 1) % uart::kRing], uint8_t(c.n)); // the newest byte last
    }
}

} // namespace
