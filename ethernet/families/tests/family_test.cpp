// Each family's library as a program sees it: the size of the rings it maps,
// the range of ring sizes it accepts, what a refused open answers, and the
// family's own exports, present in its library and working, absent elsewhere.
// Every case loads the built libKnet<letter>.so and calls it by export name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "varnik/quorin/adc_info.h"

namespace {

// What one library is expected to do. The letter picks the file to load and also ends the name of
// each export looked up in it.
struct FamilyRow {
    char letter;
    uint32_t ring;        // ADC and DAC ring, in 16-bit samples
    uint32_t dacSmallest; // the smallest DAC ring size it accepts
    bool subscribe;       // exports KnetSubscribe_<letter>
    bool resolution;      // exports the DAC multiplexer and resolution calls
};
// GoogleTest finds this by argument-dependent look-up, so it must stay in the namespace of
// FamilyRow. Without it a failing case would print the row as raw bytes.
void PrintTo(const FamilyRow& row, std::ostream* os) {
    *os << row.letter;
}

// The smallest DAC ring is 2 * 512 * 64 = 65,536 samples, except for family B, which goes down to
// 2 * 512 * 2 = 2,048.
const FamilyRow kFamilies[] = {
    {'A', 5'160'960, 2 * 512 * 64, true, true},   {'B', 1'441'440, 2 * 512 * 2, true, false},
    {'C', 2'882'880, 2 * 512 * 64, false, false}, {'D', 9'437'184, 2 * 512 * 64, false, false},
    {'E', 4'194'304, 2 * 512 * 64, false, false},
};
constexpr uint32_t kAdcSmallest = 2 * 504 * 64; // the same for every family

const char* const kResolutionExports[] = {"GetDataDACMUX", "GetResolution", "SetResolution",
                                          "SaveResolution"};

using OpenFn = int32_t (*)(uint32_t, uint32_t, uint32_t, const char*, uint32_t);
using RecordFn = int32_t (*)(uint32_t, uint32_t, void*);
using DacMuxFn = int32_t (*)(uint32_t, uint32_t, void*, uint32_t*);
using Callback = void (*)(uint32_t, uint32_t, const void*, uint32_t, uintptr_t);
using SubscribeFn = int32_t (*)(uint32_t, Callback, uintptr_t);

class Library {
public:
    // The directory comes from VARNIK_LIB, or is the current one when that is unset. The path
    // always contains a slash, so dlopen does not search the system's library directories.
    // RTLD_LOCAL keeps the symbols of one family from serving another loaded in the same process.
    explicit Library(char letter) : letter_(1, letter) {
        const char* dir = std::getenv("VARNIK_LIB");
        const std::string path = std::string(dir ? dir : ".") + "/libKnet" + letter_ + ".so";
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    bool loaded() const { return handle_ != nullptr; }
    // Joins the name, for example KnetOpen_A, and gives nullptr when the library does not export
    // it. The caller vouches for the type F, as dlsym cannot check it. Assert loaded() first: a
    // null handle can make dlsym search the whole process instead of this library.
    template <typename F> F find(const std::string& op) const {
        return reinterpret_cast<F>(dlsym(handle_, ("Knet" + op + "_" + letter_).c_str()));
    }
    // A missing export gives -1, which is none of the codes the tests expect (0, 3 and 2048), so
    // it shows as a failure and not as a call through null.
    int32_t record(const char* op, uint32_t dev, _ADC_INFO_EXT& r) const {
        auto f = find<RecordFn>(op);
        return f ? f(dev, 0, &r) : -1;
    }

private:
    std::string letter_;
    void* handle_ = nullptr; // kept loaded: the library's threads run its code
};

class Family : public ::testing::TestWithParam<FamilyRow> {};

std::vector<uint32_t> stateEvents;
void onEvent(uint32_t, uint32_t event, const void* data, uint32_t length, uintptr_t user) {
    // Keeps only event 4 with a four-byte value, and only if the user value given to Subscribe
    // came back unchanged.
    if (event == 4 && length == 4 && user == 0x5EED)
        stateEvents.push_back(*static_cast<const uint32_t*>(data));
}

} // namespace

TEST_P(Family, RingsTheLibraryMaps) {
    const FamilyRow& f = GetParam();
    Library lib(f.letter);
    ASSERT_TRUE(lib.loaded()) << dlerror();
    auto open = lib.find<OpenFn>("Open");
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(open(3, 3000, 3000, "127.0.0.1", 5000), 0);
    // TypeADC selects the ring: 0 is the ADC's and 1 the DAC's. Each has its own size and address
    // fields in the record.
    for (int16_t selector : {int16_t(0), int16_t(1)}) {
        _ADC_INFO_EXT r{};
        r.TypeADC = selector;
        ASSERT_EQ(lib.record("Buffer", 3, r), 0);
        EXPECT_EQ(selector ? r.SizeBufferDAC : r.SizeBufferADC, f.ring) << "selector " << selector;
        EXPECT_NE(selector ? r.BufferDAC : r.BufferADC, 0u);
        // Passes the record that Buffer has just filled, so it has to follow that call with the
        // same r.
        EXPECT_EQ(lib.record("RemBuffer", 3, r), 0);
    }
}

TEST_P(Family, RingSizesItAccepts) {
    const FamilyRow& f = GetParam();
    Library lib(f.letter);
    ASSERT_TRUE(lib.loaded()) << dlerror();
    ASSERT_EQ(lib.find<OpenFn>("Open")(4, 3000, 3000, "127.0.0.1", 5000), 0);
    // Both limits are inclusive, and one sample beyond either answers 3. For the DAC ring of
    // family B, 2,048 and 1,441,440 are accepted, 2,047 and 1,441,441 are not.
    struct {
        int16_t selector;
        uint32_t size;
        int32_t expected;
    } cases[] = {{0, kAdcSmallest, 0},  {0, kAdcSmallest - 1, 3},  {0, f.ring, 0}, {0, f.ring + 1, 3},
                 {1, f.dacSmallest, 0}, {1, f.dacSmallest - 1, 3}, {1, f.ring, 0}, {1, f.ring + 1, 3}};
    for (const auto& c : cases) {
        _ADC_INFO_EXT r{};
        r.TypeADC = c.selector;
        (c.selector ? r.SizeBufferDAC : r.SizeBufferADC) = c.size;
        EXPECT_EQ(lib.record("BufferSize", 4, r), c.expected)
            << "selector " << c.selector << " size " << c.size;
    }
}

TEST_P(Family, RefusedOpens) {
    const FamilyRow& f = GetParam();
    Library lib(f.letter);
    ASSERT_TRUE(lib.loaded()) << dlerror();
    auto open = lib.find<OpenFn>("Open");
    // Each row differs from a valid open in one argument only, so each refusal has a single cause.
    // The second time-out is 3000 in every call.
    struct {
        uint32_t device, connect;
        const char* address;
        uint32_t port;
    } refused[] = {{5, 0, "127.0.0.1", 5000}, // no connect time-out
                   {5, 3000, "127.0.0.1", 0}, // no port
                   {5, 3000, "no-address", 5000},
                   {138, 3000, "127.0.0.1", 5000}}; // beyond the devices
    for (const auto& r : refused)
        EXPECT_EQ(open(r.device, r.connect, 3000, r.address, r.port), 2048) << r.device << " " << r.port;
    _ADC_INFO_EXT rec{};
    EXPECT_EQ(lib.record("GetInfo", 5, rec), 2048); // nothing was opened
}

TEST_P(Family, ItsOwnExports) {
    const FamilyRow& f = GetParam();
    Library lib(f.letter);
    ASSERT_TRUE(lib.loaded()) << dlerror();
    // Compared with the table in both directions: an export that appears in a family without the
    // calls fails just like one that is missing.
    for (const char* op : kResolutionExports)
        EXPECT_EQ(lib.find<void*>(op) != nullptr, f.resolution) << op;
    EXPECT_EQ(lib.find<void*>("Subscribe") != nullptr, f.subscribe);
    // The calls are made only where the table promises the export, since elsewhere find() gives a
    // null pointer.
    if (f.subscribe) {
        // The subscriber sees the device go through connecting to open.
        ASSERT_EQ(lib.find<SubscribeFn>("Subscribe")(4, onEvent, 0x5EED), 0);
        ASSERT_EQ(lib.find<OpenFn>("Open")(6, 3000, 3000, "127.0.0.1", 5000), 0);
        // 2 is the connecting state and 0 the open one. Both must have reached the callback by the
        // time Open returns, as nothing here waits for them.
        EXPECT_EQ(stateEvents, (std::vector<uint32_t>{2, 0}));
        EXPECT_EQ(lib.find<SubscribeFn>("Subscribe")(0, nullptr, 0), 0);
    }
    if (f.resolution) {
        ASSERT_EQ(lib.find<OpenFn>("Open")(7, 3000, 3000, "127.0.0.1", 5000), 0);
        uint32_t length = 0;
        // With no buffer given, the call must still succeed and report a length.
        EXPECT_EQ(lib.find<DacMuxFn>("GetDataDACMUX")(7, 0, nullptr, &length), 0);
        EXPECT_GT(length, 0u);
        _ADC_INFO_EXT r{};
        // Fills the record from the device first, so that the resolution calls below work on its
        // own values and not on zeros.
        ASSERT_EQ(lib.record("GetInfo", 7, r), 0);
        for (const char* op : {"GetResolution", "SetResolution", "SaveResolution"})
            EXPECT_EQ(lib.record(op, 7, r), 0) << op;
    }
}

// The letter becomes the end of the test's name, as in Families/Family.RefusedOpens/B, where the
// default would be a bare index.
INSTANTIATE_TEST_SUITE_P(Families, Family, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(1, info.param.letter); });
