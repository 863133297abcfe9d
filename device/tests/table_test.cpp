// The type table and the operation tables seen through the exports: every
// export reaches its row's entry or answers 0xFF00, the oscilloscope
// family's exports on the simulated device, and no export writes through a
// null pointer argument.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "core.h"
#include "varnik/os/driver.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using namespace varnik::quorin;
using varnik::sim::SimControl;

class Table : public ::testing::Test {
protected:
    // Runs before each test, so the exports have their driver provider before the first KOpen or
    // table call.
    void SetUp() override { varnik::os::driver::registerProvider(varnik_driver_provider()); }
};

// ---- the walk of the table ----

constexpr int32_t kMarker = 0x5A5A;
// Shared by all the probe entries, so a test must reset it before each call it wants to measure.
struct ProbeLog {
    int calls = 0;
    int64_t first = -1; // the slot, for the entries that take one
};
ProbeLog gProbe;

// Pointers and floating-point values become -2, which cannot pass for a device slot, so a row that
// wrongly claims its entry takes the slot first fails the comparison.
template <typename T> int64_t asNumber(T v) {
    if constexpr (std::is_integral_v<T>)
        return int64_t(v);
    else
        return -2;
}
// Takes an entry's parameter list from its member pointer type, so one template yields a function
// of the exact signature for each entry. The function is static because Operations stores plain
// function pointers.
template <typename M> struct ProbeOf;
template <typename... A> struct ProbeOf<int32_t (*Operations::*)(A...)> {
    static int32_t entry(A... a) {
        ++gProbe.calls;
        // An entry without parameters would give an array of no elements, which does not compile,
        // so this branch is dropped for it.
        if constexpr (sizeof...(A) > 0) {
            int64_t values[] = {asNumber(a)...};
            gProbe.first = values[0];
        }
        return kMarker;
    }
};

// Every dispatching export called with its type, an index and default arguments.
template <typename... P>
int32_t callDefault(int32_t (*f)(int32_t, int32_t, P...), int32_t type, int32_t index) {
    // P is deduced from the export's own parameters after type and index; P{} then gives 0, 0.0 or
    // a null pointer for each.
    return f(type, index, P{}...);
}
// Accepts an index and drops it, so exports without one fit the same call shape as the others.
template <typename... P> int32_t callTypeOnly(int32_t (*f)(int32_t, P...), int32_t type, int32_t) {
    return f(type, P{}...);
}

// One export together with the means to inspect and patch its table entry. The std::function
// members hide the differing signatures, so the tests can loop over all the exports in the same
// way.
struct Dispatched {
    const char* name;
    bool slotFirst; // the entry takes the slot first
    std::function<int32_t(int32_t type, int32_t index)> call;
    std::function<bool(Operations&)> has;
    std::function<void(Operations&)> probe;
    std::function<void(Operations&)> clear;
    std::function<void(Operations&, Operations&)> restore;
};

// Entry is a template argument, so the lambdas know their member at compile time and need no
// captures. M is its pointer type, from which ProbeOf builds the matching replacement.
template <auto Entry>
Dispatched row(const char* name, bool slotFirst, std::function<int32_t(int32_t, int32_t)> call) {
    using M = decltype(Entry);
    return {name,
            slotFirst,
            std::move(call),
            [](Operations& o) { return (o.*Entry) != nullptr; },
            [](Operations& o) { o.*Entry = &ProbeOf<M>::entry; },
            [](Operations& o) { o.*Entry = nullptr; },
            [](Operations& o, Operations& saved) { o.*Entry = saved.*Entry; }};
}

const std::vector<Dispatched>& dispatched() {
    // Each export line of operations.def expands to one row here, while QUORIN_OP expands to
    // nothing. Bit forms are called with bit 33 rather than a default 0. An export added to the
    // .def file is thus covered by the walks below without further work.
    static const std::vector<Dispatched> all = {
#define QUORIN_OP(entry, signature)
#define QUORIN_EXPORT(name, entry, parameters, arguments)                                                    \
    row<&Operations::entry>(#name, true, [](int32_t t, int32_t i) { return callDefault(&name, t, i); }),
#define QUORIN_TYPE_EXPORT(name, entry, parameters, arguments)                                               \
    row<&Operations::entry>(#name, false, [](int32_t t, int32_t i) { return callTypeOnly(&name, t, i); }),
#define QUORIN_BIT_FORM(name, entry)                                                                         \
    row<&Operations::entry>(#name, true, [](int32_t t, int32_t i) { return name(t, i, 33); }),
#include "operations.def"
#undef QUORIN_OP
#undef QUORIN_EXPORT
#undef QUORIN_TYPE_EXPORT
#undef QUORIN_BIT_FORM
    };
    return all;
}

// Returns pointers into the live table, not copies, so what a test patches through t->ops is what
// the exports then use. Rows without operations are included, and callers must check ops for null.
std::vector<const TypeTraits*> rows() {
    std::size_t n;
    const TypeTraits* t = typeTable(&n);
    std::vector<const TypeTraits*> v;
    for (std::size_t i = 0; i < n; ++i)
        v.push_back(&t[i]);
    return v;
}

// For each pair of type and export, the entry is first replaced by a probe, then cleared, then put
// back. The probe shows that the export dispatches to the right member with the right slot; the
// cleared entry shows the answer for a missing operation.
TEST_F(Table, EveryExportReachesItsRowsEntryOrAnswersNotSupported) {
    for (const TypeTraits* t : rows()) {
        for (const Dispatched& d : dispatched()) {
            std::string what = std::string(d.name) + " type " + std::to_string(t->code);
            // A type without operations has nothing to patch; each export must answer 0xFF00 for
            // it.
            if (!t->ops) {
                gProbe = {};
                EXPECT_EQ(d.call(t->code, 0), 0xFF00) << what;
                continue;
            }
            // Taken before the probe goes in, since the original pointer is needed for the restore
            // at the end of the loop.
            Operations saved = *t->ops;
            d.probe(*t->ops);
            gProbe = {};
            int32_t index = t->maxIndex; // the last device of the type: its slot shows the slot base
            EXPECT_EQ(d.call(t->code, index), kMarker) << what;
            EXPECT_EQ(gProbe.calls, 1) << what;
            // With a slot base of 10 and a last index of 3, for example, the probe must see 13;
            // index 0 alone would not show whether the index is added.
            if (d.slotFirst) {
                EXPECT_EQ(gProbe.first, t->slotBase + index) << what;
            }
            // For types with this flag the index is checked before dispatch: one past the last
            // device answers 0x100 and the probe must not run. Other types are not held to this.
            if (t->has(kFrontIndex) && d.slotFirst) {
                gProbe = {};
                EXPECT_EQ(d.call(t->code, t->maxIndex + 1), 0x100) << what;
                EXPECT_EQ(gProbe.calls, 0) << what;
            }
            d.clear(*t->ops);
            gProbe = {};
            EXPECT_EQ(d.call(t->code, 0), 0xFF00) << what;
            EXPECT_EQ(gProbe.calls, 0) << what;
            // Must come last in the loop, or later exports and tests would meet the cleared entry.
            // The checks above use EXPECT, not ASSERT, so a failed one still gets here.
            d.restore(*t->ops, saved);
        }
    }
}

// Runs the real entries with default arguments. Other error codes are accepted, since zeros and
// null pointers are often refused; only 0xFF00 would mean that a filled entry was not reached.
TEST_F(Table, NoExportAnswersNotSupportedWhereItsRowHasTheEntry) {
    for (const TypeTraits* t : rows()) {
        if (!t->ops) continue;
        for (const Dispatched& d : dispatched())
            if (d.has(*t->ops)) {
                EXPECT_NE(d.call(t->code, 0), 0xFF00) << d.name << " type " << t->code;
            }
    }
}

// Bit 33 is 1 modulo 32, so the mask is 1 << 1 = 2. Bit -1 wraps to 31 and gives 0x80000000.
TEST_F(Table, ABitFormPassesTheBitModulo32AsAMask) {
    Operations saved = famOsc();
    // Static so that the lambda can write it without a capture; a capturing lambda would not
    // convert to the plain function pointer the table holds.
    static uint32_t seen;
    famOsc().setBitMaskDigOutput = [](int32_t, uint32_t mask) {
        seen = mask;
        return 0;
    };
    EXPECT_EQ(KSetBitDigOutput(13, 0, 33), 0);
    EXPECT_EQ(seen, 2u);
    EXPECT_EQ(KSetBitDigOutput(13, 0, -1), 0);
    EXPECT_EQ(seen, 0x80000000u);
    // The family table is shared by all the tests in the process, so the real entry has to go
    // back.
    famOsc().setBitMaskDigOutput = saved.setBitMaskDigOutput;
}

// ---- the oscilloscope family's exports ----

_ADC_INFO record13() {
    // Starts zeroed, so a read that fails without writing leaves zeros for the checks, not stray
    // bytes.
    _ADC_INFO r{};
    EXPECT_EQ(KGetData(13, 0, &r), 0);
    return r;
}

// One step of the scenario: a call, the status it must answer and a condition checked right after
// it. The condition also guards refusals, for instance that a refused divider left the old one in
// place.
struct OscCase {
    const char* what;
    std::function<int32_t()> call;
    int32_t status;
    std::function<bool()> holds; // what must hold afterwards
};

// The rows run in order on one open device, and many build on the state left by earlier ones. The
// output word goes 5, then 7 with bit 1 set, 6 with bit 0 cleared, 2 with bit 2 cleared and 0x32
// once mask 0x30 is added. Inserting or moving a row can break the ones after it.
TEST_F(Table, TheOscilloscopeExportsReachTheFamilysOperations) {
    ASSERT_EQ(KOpen(13, 0), 0);
    // Static so the captureless lambdas can share them. They keep their values between rows: value
    // is 1 before channel 2 is refused, so finding 0 afterwards proves the refused call wrote it.
    static double hz;
    static uint32_t word;
    static int32_t value;
    // The rate rows divide a base of 100 MHz: divider 250 gives 400 kHz. A request of 3 MHz needs
    // 33.33, which is cut to 33, and the frequency reported back is the real one, about 3.03 MHz.
    // A request of 1 Hz would need 100,000,000 and is refused with the divider still at 33.
    const OscCase cases[] = {
        {"AdcRate sets the divider", [] { return AdcRate(13, 0, 250); }, 0,
         [] { return record13().Rate == 250; }},
        {"AdcGetRate reads it back", [] { return AdcGetRate(13, 0, &word); }, 0, [] { return word == 250; }},
        {"KGetFreqADC is the base clock over the divider", [] { return KGetFreqADC(13, 0, &hz); }, 0,
         [] { return hz == 100'000'000.0 / 250; }},
        {"AdcGetFreq is its twin", [] { return AdcGetFreq(13, 0, &hz); }, 0,
         [] { return hz == 100'000'000.0 / 250; }},
        {"AdcRate refuses divider 0", [] { return AdcRate(13, 0, 0); }, 0x200,
         [] { return record13().Rate == 250; }},
        {"KSetFreqADC 1 MHz takes divider 100", [] { return KSetFreqADC(13, 0, 1e6, &hz); }, 0,
         [] { return hz == 1e6 && record13().Rate == 100; }},
        {"KSetFreqADC 3 MHz truncates the divider to 33", [] { return AdcSetFreq(13, 0, 3e6, &hz); }, 0,
         [] { return hz == 100'000'000.0 / 33 && record13().Rate == 33; }},
        {"KSetFreqADC refuses a request of 0 and answers 0", [] { return KSetFreqADC(13, 0, 0, &hz); }, 0x200,
         [] { return hz == 0 && record13().Rate == 33; }},
        {"KSetFreqADC 1 Hz needs a divider the device lacks", [] { return KSetFreqADC(13, 0, 1, &hz); },
         0x2200, [] { return hz == 0 && record13().Rate == 33; }},
        {"KSetChannelADC 1 enables channel 0 alone", [] { return KSetChannelADC(13, 0, 1); }, 0,
         [] { return record13().Channel == 1; }},
        {"KGetInputADC channel 0 is on", [] { return KGetInputADC(13, 0, 0, &value); }, 0,
         [] { return value == 1; }},
        {"KGetInputADC channel 1 is off", [] { return KGetInputADC(13, 0, 1, &value); }, 0,
         [] { return value == 0; }},
        {"AdcChannel 3 enables both", [] { return AdcChannel(13, 0, 3); }, 0,
         [] { return record13().Channel == 3; }},
        {"AdcGetInput channel 1 is on now", [] { return AdcGetInput(13, 0, 1, &value); }, 0,
         [] { return value == 1; }},
        {"KSetChannelADC refuses mask 4", [] { return KSetChannelADC(13, 0, 4); }, 0x200,
         [] { return record13().Channel == 3; }},
        {"KGetInputADC refuses channel 2", [] { return KGetInputADC(13, 0, 2, &value); }, 0x200,
         [] { return value == 0; }},
        {"AdcAmplify code 7 snaps to 3", [] { return AdcAmplify(13, 0, 1, 7); }, 0,
         [] { return record13().KodAmplify[1] == 3 && record13().Amplify[1] == 1000.0; }},
        {"AdcAmplify refuses channel 2", [] { return AdcAmplify(13, 0, 2, 1); }, 0x200, [] { return true; }},
        {"KSetDigOutput writes the word", [] { return KSetDigOutput(13, 0, 5); }, 0,
         [] { return record13().DigitalOutput == 5; }},
        {"KGetDigOutput reads it", [] { return KGetDigOutput(13, 0, &word); }, 0, [] { return word == 5; }},
        {"KSetBitDigOutput 33 sets bit 1", [] { return KSetBitDigOutput(13, 0, 33); }, 0,
         [] { return record13().DigitalOutput == 7; }},
        {"KClrBitMaskDigOutput clears bit 0", [] { return KClrBitMaskDigOutput(13, 0, 1); }, 0,
         [] { return record13().DigitalOutput == 6; }},
        {"KClrBitDigOutput 2 clears bit 2", [] { return KClrBitDigOutput(13, 0, 2); }, 0,
         [] { return record13().DigitalOutput == 2; }},
        {"KSetBitMaskDigOutput sets the mask's bits", [] { return KSetBitMaskDigOutput(13, 0, 0x30); }, 0,
         [] { return record13().DigitalOutput == 0x32; }},
        {"AdcSetDigOutEnable writes the mask", [] { return AdcSetDigOutEnable(13, 0, 0xF0); }, 0,
         [] { return record13().DigitalOutEnable == 0xF0; }},
        {"AdcGetDigOutEnable reads it", [] { return AdcGetDigOutEnable(13, 0, &word); }, 0,
         [] { return word == 0xF0; }},
        {"KSetBitMaskDigOutEnable adds bits", [] { return KSetBitMaskDigOutEnable(13, 0, 0x0F); }, 0,
         [] { return record13().DigitalOutEnable == 0xFF; }},
        {"KClrBitMaskDigOutEnable all bits clears the mask",
         [] { return KClrBitMaskDigOutEnable(13, 0, 0xFFFFFFFF); }, 0,
         [] { return record13().DigitalOutEnable == 0; }},
        {"KSetBitDigOutEnable 4", [] { return KSetBitDigOutEnable(13, 0, 4); }, 0,
         [] { return record13().DigitalOutEnable == 0x10; }},
        {"KClrBitDigOutEnable 4", [] { return KClrBitDigOutEnable(13, 0, 4); }, 0,
         [] { return record13().DigitalOutEnable == 0; }},
        {"KGetQuantityChannelDigPort is the record's",
         [] { return KGetQuantityChannelDigPort(13, 0, &value); }, 0,
         [] { return value == record13().QuantityChannelDigPort; }},
        {"slot 5 is out of range", [] { return KSetChannelADC(13, 5, 1); }, 0x100, [] { return true; }},
        {"slot 5 of a getter answers 0x100 and 0", [] { return KGetFreqADC(13, 5, &hz); }, 0x100,
         [] { return hz == 0; }},
        {"the oscilloscope has no DAC rate", [] { return KGetFreqDAC(13, 0, &hz); }, 0xFF00,
         [] { return true; }},
    };
    for (const auto& c : cases) {
        // The call must run before the condition, which reads what it left behind. A failed row
        // does not stop the loop, though rows that depend on it may then fail too.
        EXPECT_EQ(c.call(), c.status) << c.what;
        EXPECT_TRUE(c.holds()) << c.what;
    }
}

// Counts the requests that reach the simulated device, to show that setting the word reads the
// record first and writes only on a difference.
TEST_F(Table, AWholeWordIsWrittenOnlyWhenItChanges) {
    ASSERT_EQ(KOpen(13, 0), 0);
    ASSERT_EQ(KSetDigOutput(13, 0, 9), 0);
    // Taken after the first 9 is stored, so the next call with 9 finds nothing to change.
    uint64_t before = SimControl::requestCount(13, 0);
    EXPECT_EQ(KSetDigOutput(13, 0, 9), 0);
    EXPECT_EQ(SimControl::requestCount(13, 0), before + 1); // the read alone
    EXPECT_EQ(KSetDigOutput(13, 0, 10), 0);
    // Three in total since the count was taken: the lone read for the repeated 9, then a read and
    // a write for 10.
    EXPECT_EQ(SimControl::requestCount(13, 0), before + 3); // read and write
}

// ---- null pointers ----

struct NullRecord {
    const char* name;
    int32_t (*call)(int32_t type);
};
const NullRecord kRecordExports[] = {
    {"AdcGetInfo", [](int32_t t) { return AdcGetInfo(t, 0, nullptr); }},
    {"KGetInfo", [](int32_t t) { return KGetInfo(t, 0, nullptr); }},
    {"AdcGetData", [](int32_t t) { return AdcGetData(t, 0, nullptr); }},
    {"KGetData", [](int32_t t) { return KGetData(t, 0, nullptr); }},
    {"KGetDataExt", [](int32_t t) { return KGetDataExt(t, 0, nullptr); }},
    {"KGetInfoExt", [](int32_t t) { return KGetInfoExt(t, 0, nullptr); }},
    {"AdcPutInfo", [](int32_t t) { return AdcPutInfo(t, 0, nullptr); }},
    {"KPutInfo", [](int32_t t) { return KPutInfo(t, 0, nullptr); }},
};

// The device is opened first, so the 0x100 cannot be put down to a closed device.
TEST_F(Table, EveryRecordExportRefusesANullRecordOnAnOpenDevice) {
    ASSERT_EQ(KOpen(13, 0), 0);
    for (const auto& e : kRecordExports)
        EXPECT_EQ(e.call(13), 0x100) << e.name;
}

TEST_F(Table, TheRawReadersOfEveryTypeRefuseANullRecord) {
    for (const TypeTraits* t : rows()) {
        // Rows served as Diagnosis are left out of this rule.
        if (t->served == Served::Diagnosis) continue;
        // The result is not checked: the null record must be refused whether or not this type
        // opens.
        KOpen(t->code, 0);
        for (const auto& e : kRecordExports) {
            std::string name = e.name;
            // Selects by name, so of the shared list only AdcGetData, KGetData and KGetDataExt are
            // tried here; the Info exports are held to the rule for type 13 alone, in the test
            // above.
            if (name.find("Data") == std::string::npos) continue;
            EXPECT_EQ(e.call(t->code), 0x100) << name << " type " << t->code;
        }
    }
}

// Every export of the library, called with each type code, index 0, zero
// values and null pointers on opened devices: none may crash.
int32_t kUnknownType = 0; // the type every_export.inc passes
struct ExportCall {
    const char* name;
    int32_t (*call)(void* canary);
};
const ExportCall kEveryExport[] = {
#include "every_export.inc"
};

// Return codes are ignored: the test passes if the process survives every call. A write through a
// null pointer would end the whole test program.
TEST_F(Table, NoExportWritesThroughANullPointer) {
    for (const TypeTraits* t : rows()) {
        // The calls in every_export.inc take their type from this variable, so it must be set
        // before the inner loop.
        kUnknownType = t->code;
        KOpen(t->code, 0);
        for (const auto& e : kEveryExport) {
            // Adds the export's name and the type to any check that fails inside the call.
            SCOPED_TRACE(std::string(e.name) + " type " + std::to_string(t->code));
            e.call(nullptr);
        }
    }
}

} // namespace
