// Families C, D and B on the Ethernet path: a slot without a USB device goes
// to the family's library, here the recording stand-in, which logs each call
// with its record and, for the UART and command calls, the block its record
// points to. Each operation's library calls, the locks of each family on
// this path (C and D through the library's LockCommands, B through its own
// named lock only), the library's error with the Ethernet mark, the UART
// through blocks below 4 GiB, and what is refused on this path.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core.h"
#include "recording/recording.h"
#include "varnik/os/driver.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/quorin.h"

// Drives families C, D and B through their public calls on a slot without a USB device and checks
// what reaches the recording library. The fixture registers the driver provider, requires a
// transport for each family and then fills the library's device record. The state returned by
// stateOf holds the logged calls, the forced result codes and that record. It lives inside the
// loaded library and outlasts a test, so the tests clear it before the calls they compare.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using namespace varnik::quorin;
using Ops = std::vector<std::string>;

constexpr int32_t kIndex = 3; // the simulated drivers have one device of each type: slot 3 is on Ethernet

// RTLD_NOLOAD gives a handle only if the library is already in the process, so this reaches the
// copy that the calls under test use. VARNIK_DRIVER_DIR must be set, and SetUp asserts the
// transport before the first call here.
RecordingState& stateOf(const char* family) {
    std::string path = std::string(std::getenv("VARNIK_DRIVER_DIR")) + "/libKnet" + family + ".so";
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << path;
    auto fn = reinterpret_cast<RecordingStateFn>(dlsym(h, "Recording_State"));
    return *fn();
}
_ADC_INFO_EXT* device(RecordingState& s) {
    return reinterpret_cast<_ADC_INFO_EXT*>(s.device.data());
}
const _ADC_INFO_EXT* sent(const RecordedCall& c) {
    return reinterpret_cast<const _ADC_INFO_EXT*>(c.record.data());
}
// Searches from the newest call backwards, so a repeated operation yields its latest record. The
// result is null if op was not logged. It points into s.calls, so read it before the next library
// call or clear.
const RecordedCall* last(RecordingState& s, const std::string& op) {
    for (auto it = s.calls.rbegin(); it != s.calls.rend(); ++it)
        if (it->op == op) return &*it;
    return nullptr;
}

struct Family {
    int32_t type;
    const char* letter;
};
constexpr Family kFamilies[] = {{16, "C"}, {17, "D"}, {19, "B"}};

class EthernetBCD : public ::testing::Test {
protected:
    void SetUp() override {
        varnik::os::driver::registerProvider(varnik_driver_provider());
        ASSERT_TRUE(famC().hasTransport());
        ASSERT_TRUE(famD().hasTransport());
        ASSERT_TRUE(famB().hasTransport());
        for (const Family& f : kFamilies) {
            RecordingState& s = stateOf(f.letter);
            s.clear();
            // clear drops the logged calls and forced results but keeps the device record, so the
            // record is zeroed separately.
            s.device.fill(0);
            _ADC_INFO_EXT* d = device(s);
            d->DeviceIdentity = 0x4000B;
            d->QuantityChannelADC = f.type == 16 ? 16 : f.type == 17 ? 4 : 32;
            d->QuantityChannelDAC = 1;
            d->Revision = 3;
            d->ModaADC = 1;
            d->OptionFlags = 0x204;
            d->TypeConnection = 3;
            d->DigitalResolADC = 0.001;
            d->DigitalResolChanADC[0] = 0.002f;
        }
    }
    static RecordingState& of(int32_t type) { return stateOf(type == 16 ? "C" : type == 17 ? "D" : "B"); }
};

TEST_F(EthernetBCD, OpenAttachesThroughTheLibraryAndChecksTheIdentity) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.type);
        RecordingState& s = of(f.type);
        EXPECT_EQ(KOpen(f.type, kIndex), 0);
        EXPECT_EQ(s.ops(), (Ops{"Open", "GetData"}));
        s.clear();
        // The library still opens the slot, but the identity read back is refused with 0xC00, and
        // the Close that follows undoes the open.
        device(s)->DeviceIdentity = 0x40003;
        EXPECT_EQ(KOpen(f.type, kIndex), 0xC00);
        EXPECT_EQ(s.ops(), (Ops{"Open", "GetData", "Close"}));
        s.clear();
        // A failed Open is reported as 0xA00 and the library's 5 is not passed on, while KClose
        // below returns the library's 7 unchanged.
        s.results["Open"] = 5;
        EXPECT_EQ(KOpen(f.type, kIndex), 0xA00);
        s.clear();
        s.results["Close"] = 7;
        EXPECT_EQ(KClose(f.type, kIndex), 7);
    }
}

TEST_F(EthernetBCD, OperationsReachTheirLibraryCallsUnderEachFamilysLock) {
    // One operation with its expected result and exact call order. check looks into the logged
    // records afterwards and is null where the order says enough.
    struct Case {
        const char* what;
        int32_t type;
        std::function<int32_t()> call;
        int32_t result;
        Ops ops;
        std::function<void(RecordingState&)> check;
    };
    double hz = 0;
    uint8_t quartz[64]; // the whole time record
    float v[5];
    // A setter reads the record twice and then writes it with PutInfo. C and D put the library's
    // lock around that, B logs none. The channel count sent follows the mask: 0x3 has two bits set
    // and gives NumberInput 2, 0xFF has eight and gives 8. StopDSP goes out before the lock is
    // taken, and C's refused default calibration still releases its lock.
    const Case cases[] = {
        {"C channel: the library's lock around the read and apply",
         16,
         [] { return KSetChannelADC(16, kIndex, 0x3); },
         0,
         {"LockCommands", "GetData", "GetData", "PutInfo", "UnLockCommands"},
         [](RecordingState& s) { EXPECT_EQ(sent(*last(s, "PutInfo"))->NumberInput, 2); }},
        {"D frequency",
         17,
         [&] { return AdcSetFreq(17, kIndex, 10'000, &hz); },
         0,
         {"LockCommands", "GetData", "GetData", "PutInfo", "UnLockCommands"},
         [](RecordingState& s) { EXPECT_EQ(sent(*last(s, "PutInfo"))->Rate, 10u); }},
        {"B channel: its own lock only",
         19,
         [] { return KSetChannelADC(19, kIndex, 0xFF); },
         0,
         {"GetData", "GetData", "PutInfo"},
         [](RecordingState& s) { EXPECT_EQ(sent(*last(s, "PutInfo"))->NumberInput, 8); }},
        {"C quartz start",
         16,
         [] { return KStartSynhrQuartz(16, kIndex); },
         0,
         {"LockCommands", "ConfigSynhrQuartz", "UnLockCommands"},
         [](RecordingState& s) {
             const auto& r = last(s, "ConfigSynhrQuartz")->record;
             EXPECT_EQ(r[904], 1);
             EXPECT_EQ(r[906], 1);
         }},
        {"B quartz trim",
         19,
         [] { return KTrimmingQuartz(19, kIndex, -300); },
         0,
         {"ConfigSynhrQuartz"},
         [](RecordingState& s) {
             // A trim of -300 arrives as the magnitude 300 at offset 908, with 2 at offset 904
             // where a start has 1. memcpy reads the four bytes without relying on their
             // alignment.
             const auto& r = last(s, "ConfigSynhrQuartz")->record;
             uint32_t value;
             std::memcpy(&value, r.data() + 908, 4);
             EXPECT_EQ(r[904], 2);
             EXPECT_EQ(r[906], 1);
             EXPECT_EQ(value, 300u);
         }},
        {"D quartz time", 17, [&] { return KGetSynhrTimeQuartz(17, kIndex, quartz); }, 0,
         Ops{"LockCommands", "GetSynhrTimeQuartz", "UnLockCommands"}, nullptr},
        {"C UART configuration",
         16,
         [] { return KSetConfigUART(16, kIndex, 9600, 3, 1); },
         0,
         {"LockCommands", "ConfigUART", "UnLockCommands"},
         [](RecordingState& s) {
             // Both arguments share this byte: 3 in the low four bits and 1 in the next four, 1 *
             // 16 + 3 = 0x13.
             const auto& r = last(s, "ConfigUART")->record;
             EXPECT_EQ(r[906], 0x13);
         }},
        {"D stop of the signal processor, then the start time",
         17,
         [] { return Adc_StopDSP(17, kIndex); },
         0,
         {"StopDSP", "LockCommands", "GetData", "GetData", "PutInfo", "UnLockCommands"},
         nullptr},
        {"B service values", 19, [&] { return KReadUT(19, kIndex, v, v + 1, v + 2, v + 3, v + 4); }, 0,
         Ops{"ReadUT"}, nullptr},
        {"B default calibration: nothing is sent", 19, [] { return KSetDefaultCalibrData(19, kIndex); },
         0x800, Ops{"GetData"}, nullptr},
        {"C default calibration: USB only", 16, [] { return KSetDefaultCalibrData(16, kIndex); }, 0x800,
         Ops{"LockCommands", "GetData", "UnLockCommands"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingState& s = of(c.type);
        s.clear();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(s.ops(), c.ops);
        if (c.check) c.check(s);
    }
}

TEST_F(EthernetBCD, TheLibrarysErrorsCarryTheEthernetMark) {
    // 0x100000 is the Ethernet mark, with the library's code in the low bits. A failing PutInfo
    // also adds 0x2000, so 5 becomes 0x100000 + 0x2000 + 5 = 0x102005, whereas 9 from the other
    // calls becomes 0x100009.
    struct Case {
        int32_t type;
        const char* op;
        std::function<int32_t()> call;
        int32_t result;
    } cases[] = {
        {16, "PutInfo", [] { return KSetChannelADC(16, kIndex, 1); }, 0x102005},
        {19, "ReadUT", [] { return KReadUT(19, kIndex, nullptr, nullptr, nullptr, nullptr, nullptr); },
         0x100009},
        {17, "StopDSP", [] { return Adc_StopDSP(17, kIndex); }, 0x100009},
        {16, "ConfigSynhrQuartz", [] { return KStopSynhrQuartz(16, kIndex); }, 0x100009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        RecordingState& s = of(c.type);
        s.clear();
        s.results[c.op] = c.op == std::string("PutInfo") ? 5 : 9;
        EXPECT_EQ(c.call(), c.result);
    }
}

TEST_F(EthernetBCD, UartTravelsInBlocksBelow4GiB) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.type);
        RecordingState& s = of(f.type);
        s.clear();
        // Two limits are told apart here: the block carries 504 of the 600 bytes, and the library
        // then takes 300 of those.
        s.uartAccept = 300;
        std::vector<uint8_t> data(600);
        // The factor 3 is odd, so the pattern repeats only after 256 bytes and data shifted by a
        // few bytes would not compare equal.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 3 + 1);
        int32_t n = 600;
        ASSERT_EQ(KWriteUART(f.type, kIndex, data.data(), &n), 0);
        EXPECT_EQ(n, 300); // the library says how much it took
        const RecordedCall* w = last(s, "WriteUART");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->blockSize, 504u);
        EXPECT_NE(w->blockAddress, 0u);
        EXPECT_EQ(0, std::memcmp(w->block.data(), data.data(), 300));
        // The 0xEE filler shows where copying stops: byte 299 is the last one written, and byte
        // 300 must keep its value.
        std::vector<uint8_t> got(600, 0xEE);
        // n is both request and result. The write left 300 in it, so the full request is set
        // again.
        n = 600;
        ASSERT_EQ(KReadUART(f.type, kIndex, got.data(), &n), 0);
        EXPECT_EQ(last(s, "ReadUART")->blockSize, 504u);
        ASSERT_EQ(n, 300);
        EXPECT_EQ(0, std::memcmp(got.data(), data.data(), 300));
        EXPECT_EQ(got[300], 0xEE);
        s.results["ReadUART"] = 4;
        // On a library error the count comes back as 0, not as the 10 asked for.
        n = 10;
        EXPECT_EQ(KReadUART(f.type, kIndex, got.data(), &n), 0x100004);
        EXPECT_EQ(n, 0);
        // The lock of the exchange: C and D the library's, B its own.
        const Ops ops = s.ops();
        const bool libraryLock = std::find(ops.begin(), ops.end(), "LockCommands") != ops.end();
        EXPECT_EQ(libraryLock, f.type != 19);
    }
}

} // namespace
