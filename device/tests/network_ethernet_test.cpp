// The exports of the command channel, the network calls, the settings,
// calibration and synchronisation on the Ethernet path: slot 3 has no USB
// device, so each call reaches its family's library, here the recording
// stand-in, which logs the calls with their records and blocks.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "recording/recording.h"
#include "varnik/os/driver.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/quorin.h"

// Checks what the exports do when a call goes to a family's library instead of the USB driver: the
// answer code, the calls the library logged and the bytes it was given. SetUp loads each library
// and then resets its state and device record. A test edits that state, plants a result by call
// name or a reply by command code, calls an export and reads the log back. The state lives in the
// loaded library and so is shared by all the tests of the process, which is why SetUp resets it.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using namespace varnik::quorin;
using Ops = std::vector<std::string>;

constexpr int32_t kIndex = 3;

// Finds the state inside the library the exports already use. RTLD_NOLOAD hands out that loaded
// copy and does not load one itself, so hasTransport must have run for the type first. The letters
// do not follow the type numbers: 15 is E and 16 is C, and whatever the chain does not name, here
// 19, ends at B.
RecordingState& stateOf(int32_t type) {
    const char* letter = type == 14   ? "A"
                         : type == 15 ? "E"
                         : type == 16 ? "C"
                         : type == 17 ? "D"
                         : type == 18 ? "F"
                                      : "B";
    std::string path = std::string(std::getenv("VARNIK_DRIVER_DIR")) + "/libKnet" + letter + ".so";
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << path;
    return *reinterpret_cast<RecordingStateFn>(dlsym(h, "Recording_State"))();
}
_ADC_INFO_EXT* device(RecordingState& s) {
    return reinterpret_cast<_ADC_INFO_EXT*>(s.device.data());
}
// Searches from the newest call backwards, so calls logged after the wanted one, such as an
// unlock, do not matter. Null when the call was not logged. The pointer leads into the log, so use
// it before the state is cleared or another export runs.
const RecordedCall* last(RecordingState& s, const std::string& op) {
    for (auto it = s.calls.rbegin(); it != s.calls.rend(); ++it)
        if (it->op == op) return &*it;
    return nullptr;
}
// Code at byte 0, status at byte 2, the rest 0; a test that needs a payload writes it from byte 8
// on.
std::array<uint8_t, 512> replyBlock(uint16_t code, uint16_t status) {
    std::array<uint8_t, 512> b{};
    std::memcpy(b.data(), &code, 2);
    std::memcpy(b.data() + 2, &status, 2);
    return b;
}
// Copies the bytes out because an offset need not be aligned for T; the caller keeps o + sizeof(T)
// inside the buffer.
template <typename T> T at(const uint8_t* p, std::size_t o) {
    T v;
    std::memcpy(&v, p + o, sizeof v);
    return v;
}

class NetworkEthernet : public ::testing::Test {
protected:
    // hasTransport has to come before stateOf, which finds only a library that is already loaded.
    // The record is zeroed before its few fields are set, so no test inherits another's values.
    void SetUp() override {
        varnik::os::driver::registerProvider(varnik_driver_provider());
        for (int32_t type : {14, 15, 16, 17, 18, 19}) {
            ASSERT_TRUE(traitsOf(type)->family->hasTransport()) << type; // loads the library
            RecordingState& s = stateOf(type);
            s.clear();
            s.device.fill(0);
            _ADC_INFO_EXT* d = device(s);
            d->DeviceIdentity = type == 18 ? 0x40003 : 0x4000B;
            d->BitsADC = 24;
            d->QuantityChannelADC = 4;
            d->QuantityChannelDAC = 1;
        }
    }
};

TEST_F(NetworkEthernet, NetworkCallsPassThroughWithTheLibrarysStatus) {
    struct Case {
        const char* what;
        int32_t type;
        int32_t (*call)(int32_t type);
        const char* op; // the library call logged, or null
        int32_t want;   // with the library answering 77
    } cases[] = {
        {"open of A", 14, [](int32_t t) { return KnetOpen(t, kIndex, 10, 20, "127.0.0.1", 5000); }, "Open",
         77},
        {"open of F", 18, [](int32_t t) { return KnetOpen(t, kIndex, 10, 20, "127.0.0.1", 5000); }, "Open",
         77},
        {"close of C", 16, [](int32_t t) { return KnetClose(t, kIndex, 1); }, "Close", 77},
        {"readiness of B", 19, [](int32_t t) { return KnetGetReady(t, kIndex); }, "GetReady", 77},
        {"readiness of D", 17,
         [](int32_t t) {
             char address[32];
             uint32_t port;
             return KnetGetReadyExt(t, kIndex, address, &port);
         },
         "GetReadyExt", 77},
        // The stand-in has no Scan, Bind, Subscribe or CancelOpen: missing, without the Ethernet mark.
        {"scan of A", 14, [](int32_t t) { return KnetScan(t, 0, 0); }, nullptr, 0xFF01},
        {"bind of E", 15, [](int32_t t) { return KnetBind(t, kIndex, "a", 1, "b"); }, nullptr, 0xFF01},
        {"subscribe of B", 19, [](int32_t t) { return KnetSubscribe(t, 1, nullptr, 0); }, nullptr, 0xFF01},
        {"cancel of C", 16, [](int32_t t) { return KnetCancelOpen(t, kIndex); }, nullptr, 0xFF01},
        // Family F's library has none of these: the exports do not serve it.
        {"bind of F", 18, [](int32_t t) { return KnetBind(t, kIndex, "a", 1, "b"); }, nullptr, 0xFF00},
        {"cancel of F", 18, [](int32_t t) { return KnetCancelOpen(t, kIndex); }, nullptr, 0xFF00},
    };
    for (const Case& c : cases) {
        RecordingState& s = stateOf(c.type);
        s.clear();
        // 77 has to come back unchanged: these calls do not add 0x100000 to a library's status as
        // KReceiveCommand does.
        if (c.op) s.results[c.op] = 77;
        EXPECT_EQ(c.call(c.type), c.want) << c.what;
        if (c.op) {
            // The whole log is compared, so an extra call such as a lock would fail too; the
            // assertion also guarantees that calls[0] exists.
            ASSERT_EQ(s.ops(), Ops{c.op}) << c.what;
            EXPECT_EQ(s.calls[0].slot, kIndex) << c.what;
        } else {
            EXPECT_TRUE(s.ops().empty()) << c.what;
        }
    }
}

TEST_F(NetworkEthernet, BlocksReachTheLibraryButDataNeedsADriver) {
    for (int32_t type : {14, 15, 16, 17, 18, 19}) {
        RecordingState& s = stateOf(type);
        alignas(8) uint8_t block[512] = {};
        uint16_t code = 4321;
        std::memcpy(block, &code, 2);
        int32_t size = 512;
        // Slot 3 has no driver handle, so data transfers stop at 0x800 with the size set to 0 and
        // nothing logged, while the command calls below go to the library.
        EXPECT_EQ(KSendDataDAC(type, kIndex, block, &size), 0x800) << type;
        EXPECT_EQ(size, 0);
        size = 512;
        EXPECT_EQ(KReceiveDataADC(type, kIndex, block, &size), 0x800) << type;
        EXPECT_TRUE(s.ops().empty()) << type;
        size = 512;
        EXPECT_EQ(KSendCommand(type, kIndex, block, &size), 0) << type;
        const RecordedCall* sent = last(s, "SendCommand");
        ASSERT_NE(sent, nullptr) << type;
        EXPECT_EQ(at<uint16_t>(sent->block.data(), 0), 4321) << type;
        s.results["ReceiveCommand"] = 6;
        size = 512;
        // The library's 6 is marked with 0x100000 and becomes 0x100006; the size falls from 512 to
        // 0 on the failure.
        EXPECT_EQ(KReceiveCommand(type, kIndex, block, &size), 0x100006) << type;
        EXPECT_EQ(size, 0) << type;
    }
}

TEST_F(NetworkEthernet, ProcessOfFamiliesAAndBKeepsTheRepliesStatusInTheBlock) {
    for (int32_t type : {14, 19}) {
        RecordingState& s = stateOf(type);
        s.replies[4321] = replyBlock(4321, 9);
        alignas(8) uint8_t block[512] = {};
        uint16_t code = 4321;
        std::memcpy(block, &code, 2);
        int32_t size = 512;
        // Answer 0 only means that the exchange took place; the device's own status 9 stays at
        // byte 2 for the caller.
        EXPECT_EQ(KProcessCommand(type, kIndex, block, &size), 0) << type;
        EXPECT_EQ(at<uint16_t>(block, 2), 9) << type;
        EXPECT_EQ(s.ops(), (Ops{"ProcessCommand"})) << type;
        s.results["ProcessCommand"] = 2;
        EXPECT_EQ(KProcessCommand(type, kIndex, block, &size), 0x100002) << type;
    }
}

TEST_F(NetworkEthernet, SettingsOnTheNetwork) {
    uint8_t address[4], mask[4], gateway[4], mac[6], o1, o2;
    uint16_t port = 5000, w1, w2;
    EXPECT_EQ(KReadSettingsEthernet(15, kIndex, address, &port, mask, gateway, mac, &o1, &o2, &w1, &w2),
              0x800);
    port = 5000; // the read set every output to 0
    EXPECT_EQ(KSaveSettingsEthernet(15, kIndex, address, &port, mask, gateway, mac, &o1, &o2, 0, 0), 0x800);
    // With 16 bits family A's answer carries the 0x100000 mark, which family E's plain 0x800 above
    // lacks.
    device(stateOf(14))->BitsADC = 16;
    EXPECT_EQ(KReadSettingsEthernet(14, kIndex, address, &port, mask, gateway, mac, &o1, &o2, &w1, &w2),
              0x100800);
    // network_test.cpp shows family A refusing ports outside 1025 to 63482 with 0x200, so a port
    // of 0 must not reach the save.
    port = 5000;
    EXPECT_EQ(KSaveSettingsEthernet(14, kIndex, address, &port, mask, gateway, mac, &o1, &o2, 0, 0),
              0x100800);

    // A PTP reply of another tag: 0x900 with every output 0.
    device(stateOf(14))->BitsADC = 24;
    auto ptp = replyBlock(1025, 0);
    std::memcpy(ptp.data() + 8, "KYT1", 4);
    ptp[12] = 3;
    ptp[16] = 5;
    stateOf(14).replies[1025] = ptp;
    uint8_t v[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(KReadSettingsPTP(14, kIndex, &v[0], &v[1], &v[2], &v[3], &v[4]), 0x900);
    for (uint8_t x : v)
        EXPECT_EQ(x, 0);

    // Family B's PTP store: the reply's status as a 16-bit value, the library's error as it is.
    RecordingState& b = stateOf(19);
    b.replies[1026] = replyBlock(1026, 0x42);
    EXPECT_EQ(KSaveSettingsPTP(19, kIndex, 1, 1, 7, 8, 9), 0x42);
    const RecordedCall* c = last(b, "ProcessCommand");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->blockSize, 512u);
    EXPECT_EQ(at<uint16_t>(c->block.data(), 0), 1026);
    // Both switches are on, the first as bit 0 and the second as bit 1: 1 | 2 = 3.
    EXPECT_EQ(at<uint32_t>(c->block.data(), 12), 3u);
    b.results["ProcessCommand"] = 5;
    EXPECT_EQ(KSaveSettingsPTP(19, kIndex, 1, 1, 7, 8, 9), 5);
}

TEST_F(NetworkEthernet, CalibrationOnTheNetwork) {
    RecordingState& c = stateOf(16);
    EXPECT_EQ(KSetCalibrDataADC(16, kIndex, 0, 1.0, 0.0), 0x800);
    EXPECT_EQ(KSetCalibrDataDAC(16, kIndex, 0, 1.0, 0.0), 0x800);
    // Each write takes the lock and gives it back although it fails with 0x800, and logs no other
    // call.
    EXPECT_EQ(c.ops(), (Ops{"LockCommands", "UnLockCommands", "LockCommands", "UnLockCommands"}));
    for (int32_t type : {15, 16, 17, 18, 19}) {
        EXPECT_EQ(KReadCalibrData(type, kIndex), 0x800) << type;
        EXPECT_EQ(KSaveCalibrData(type, kIndex), 0x800) << type;
    }
    // Family A asks its library for the resolution, which the stand-in lacks.
    EXPECT_EQ(KReadCalibrData(14, kIndex), 0x10FF01);
    EXPECT_EQ(KSaveCalibrData(14, kIndex), 0x10FF01);
    // With 16 bits the store no longer needs the resolution call and ends at 0x800; the read goes
    // on to GetData, whose 3 becomes 0x100003.
    device(stateOf(14))->BitsADC = 16;
    EXPECT_EQ(KSaveCalibrData(14, kIndex), 0x800);
    stateOf(14).results["GetData"] = 3;
    EXPECT_EQ(KReadCalibrData(14, kIndex), 0x100003);
}

TEST_F(NetworkEthernet, QuartzAndMasterOnTheNetwork) {
    // The value travels as a sign word, 1 for negative, and a magnitude: -300 becomes 1 and 300,
    // while 0 has sign 0.
    struct Trim {
        int32_t value;
        uint16_t command, sign, magnitude;
    } trims[] = {{-300, 2, 1, 300}, {300, 2, 0, 300}, {0, 2, 0, 0}};
    for (int32_t type : {16, 17, 19}) {
        RecordingState& s = stateOf(type);
        for (const Trim& t : trims) {
            s.clear();
            EXPECT_EQ(KTrimmingQuartz(type, kIndex, t.value), 0) << type;
            const RecordedCall* c = last(s, "ConfigSynhrQuartz");
            ASSERT_NE(c, nullptr) << type;
            EXPECT_EQ(at<uint16_t>(c->record.data(), 904), t.command);
            EXPECT_EQ(at<uint16_t>(c->record.data(), 906), t.sign);
            EXPECT_EQ(at<uint16_t>(c->record.data(), 908), t.magnitude);
        }
        s.clear();
        EXPECT_EQ(KStartSynhrQuartz(type, kIndex), 0);
        const RecordedCall* c = last(s, "ConfigSynhrQuartz");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(at<uint16_t>(c->record.data(), 904), 1);
        EXPECT_EQ(at<uint16_t>(c->record.data(), 906), 1);
        s.results["ConfigSynhrQuartz"] = 4;
        EXPECT_EQ(KStopSynhrQuartz(type, kIndex), 0x100004);
        s.results.clear();

        // The time record: zeroed first, then copied from the exchange record.
        uint8_t record[64];
        std::memset(record, 0xEE, sizeof record);
        EXPECT_EQ(KGetSynhrTimeQuartz(type, kIndex, record), 0);
        for (uint8_t x : record)
            EXPECT_EQ(x, 0);

        // Starts from 0 so the 1 below is the export's own write into the library's record; the
        // read must then report the same flag.
        device(s)->MasterSynchr = 0;
        EXPECT_EQ(KSetMasterSynchr(type, kIndex, 1), 0) << type;
        EXPECT_EQ(device(s)->MasterSynchr, 1) << type;
        int32_t flag = 0;
        EXPECT_EQ(KGetMasterSynchr(type, kIndex, &flag), 0);
        EXPECT_EQ(flag, 1);
    }
}

} // namespace
