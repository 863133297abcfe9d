// Families A, E and F on the Ethernet path: a slot without a USB device goes
// to the family's library, here the recording stand-in, which logs each call
// with its record and command block. Each operation's library call and
// arguments, the library's error with the Ethernet mark (and the operations
// that return it without), the locks of each family on this path, and the
// bounce block below 4 GiB that carries the caller's command block.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "family.h"
#include "recording/recording.h"
#include "varnik/os/driver.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

// Drives families A, E and F through their public calls and compares the result, the library calls
// in order and the bytes that travelled. The fixture registers the provider, requires the three
// transports and gives each library a known device record. A test may then force a result code or
// prepare a reply, both kept in the library's own state, before it makes the call. That state
// outlasts a test, so it is cleared before a new sequence is compared. One test also patches the
// simulated USB records to see which family turns to its library when the identity does not match.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using namespace varnik::quorin;
using Ops = std::vector<std::string>;

constexpr int32_t kIndex = 3; // the simulated drivers have one device of each type: slot 3 is on Ethernet

// Looks up the state inside the library already loaded for the family, because RTLD_NOLOAD never
// brings in a new copy. The path must therefore name the same file that the family's transport has
// loaded, under VARNIK_DRIVER_DIR.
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
// Walks backwards so that the newest call of this name wins, and returns null when there is none.
// Callers assert on null where the call itself is in question.
const RecordedCall* last(RecordingState& s, const std::string& op) {
    for (auto it = s.calls.rbegin(); it != s.calls.rend(); ++it)
        if (it->op == op) return &*it;
    return nullptr;
}
// Builds a reply as the command calls expect it: the code in bytes 0 and 1, the status in 2 and 3,
// the length in 4 to 7, and the payload from byte 8. Everything past the header is zero until a
// test writes to it. The length is only stored, so the caller has to place the payload itself.
std::array<uint8_t, 512> replyBlock(uint16_t code, uint16_t status, uint32_t length) {
    std::array<uint8_t, 512> b{};
    std::memcpy(b.data(), &code, 2);
    std::memcpy(b.data() + 2, &status, 2);
    std::memcpy(b.data() + 4, &length, 4);
    return b;
}

class Ethernet : public ::testing::Test {
protected:
    void SetUp() override {
        varnik::os::driver::registerProvider(varnik_driver_provider());
        ASSERT_TRUE(famA().hasTransport());
        ASSERT_TRUE(famE().hasTransport());
        ASSERT_TRUE(famF().hasTransport());
        // A and E get the identity 0x4000B and F gets 0x40003. The record is zeroed apart from
        // clear, which leaves it alone; tests rely on that when they clear the log and go on with
        // the same device.
        for (auto [family, identity] : {std::pair{"A", 0x4000Bu}, {"E", 0x4000Bu}, {"F", 0x40003u}}) {
            RecordingState& s = stateOf(family);
            s.clear();
            s.device.fill(0);
            _ADC_INFO_EXT* d = device(s);
            d->DeviceIdentity = identity;
            d->BitsADC = 24;
            d->QuantityChannelADC = 4;
            d->QuantityChannelDAC = 1;
            d->Rate = 320;
            d->RateDAC = 800;
            d->Revision = 3;
            d->OptionFlags = 0x4;
            d->DigitalResolADC = 0.001;
            d->DigitalResolDAC = 0.001;
            d->GeneratorCaps = 0x7;
            for (int i = 0; i < 4; ++i)
                d->Amplify[i] = 1.0;
        }
        s_ = &stateOf("A");
    }
    // Usable only once SetUp has run to its end. A failed ASSERT there leaves s_ null, but then
    // the test body does not run either.
    RecordingState& a() { return *s_; }
    RecordingState* s_ = nullptr;
};

TEST_F(Ethernet, FamilyAOpenAttachesThroughTheLibraryAndChecksTheIdentity) {
    EXPECT_EQ(KOpen(14, kIndex), 0);
    EXPECT_EQ(a().ops(), (Ops{"Open", "GetData"}));
    EXPECT_EQ(a().calls[0].slot, kIndex);
    a().clear();
    // Changed after clear and before KOpen, so the attach itself succeeds and only the identity
    // check can refuse it.
    device(a())->DeviceIdentity = 0x40003;
    EXPECT_EQ(KOpen(14, kIndex), 0xC00);
    EXPECT_EQ(a().ops(), (Ops{"Open", "GetData", "Close"})); // the open is undone
    a().clear();
    // The library's 5 does not reach the caller: a failed attach is reported as 0xA00, without the
    // Ethernet mark.
    a().results["Open"] = 5;
    EXPECT_EQ(KOpen(14, kIndex), 0xA00);
    a().clear();
    a().results["Close"] = 7;
    EXPECT_EQ(KClose(14, kIndex), 7); // the library's code as it is
}

TEST_F(Ethernet, FamilyARecordOperationsReachTheirLibraryCalls) {
    // call runs the operation, ops is its full call order, and check, if not null, inspects the
    // record that was sent.
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        Ops ops;
        std::function<void(const RecordingState&)> check;
    };
    double hz = 0;
    _ADC_INFO info{};
    // Family A logs no lock calls, so calls.back() is the operation's own write and not an unlock.
    // Mask 0x3 has two bits set and gives NumberInput 2. TypeADC is filled per operation: 1 when
    // the DAC is stopped, 2 when the calibration of a 24-bit ADC is set. The record starts with a
    // zero output word, so 0x55 differs from it and is sent.
    const Case cases[] = {
        {"info", [&] { return AdcGetInfo(14, kIndex, &info); }, {"GetInfo"}, nullptr},
        {"frequency",
         [&] { return KSetFreqADC(14, kIndex, 1e6, &hz); },
         {"GetData", "GetData", "PutInfo"},
         [](const RecordingState& s) { EXPECT_EQ(sent(s.calls.back())->Rate, 160u); }},
        {"channel",
         [&] { return KSetChannelADC(14, kIndex, 0x3); },
         {"GetData", "GetData", "PutInfo"},
         [](const RecordingState& s) { EXPECT_EQ(sent(s.calls.back())->NumberInput, 2); }},
        {"digital output",
         [&] { return KSetDigOutput(14, kIndex, 0x55); },
         {"GetData", "SetDigOutput"}, // written because it differs from the word read
         [](const RecordingState& s) { EXPECT_EQ(sent(s.calls.back())->DigitalOutput, 0x55u); }},
        {"digital enable",
         [&] { return AdcSetDigOutEnable(14, kIndex, 0x3); },
         {"GetData", "SetDigOutEnable"},
         [](const RecordingState& s) { EXPECT_EQ(sent(s.calls.back())->DigitalOutEnable, 0x3u); }},
        {"stop DAC",
         [&] { return AdcStopDac(14, kIndex); },
         {"Stop"},
         [](const RecordingState& s) { EXPECT_EQ(sent(s.calls.back())->TypeADC, 1); }},
        {"24-bit calibration",
         [&] { return KSetCalibrDataADC(14, kIndex, 1, 0.5, 0); },
         {"GetData", "SetResolution"},
         [](const RecordingState& s) { EXPECT_EQ(sent(s.calls.back())->TypeADC, 2); }},
    };
    for (const Case& c : cases) {
        a().clear();
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(a().ops(), c.ops) << c.what;
        for (const auto& call : a().calls)
            EXPECT_EQ(call.slot, kIndex) << c.what;
        if (c.check) c.check(a());
    }
}

// The mark 0x100000 is combined with the library's code, and the record setters add the step that
// failed: 0x1000 for reading and 0x2000 for writing. A 5 from GetData thus becomes 0x101005 and a
// 6 from PutInfo 0x102006. Calls that send their own request, such as SetDigOutput, add no step,
// so 9 becomes 0x100009.
TEST_F(Ethernet, FamilyALibraryErrorsCarryTheEthernetMark) {
    double hz = 0;
    a().results["GetData"] = 5;
    EXPECT_EQ(KSetFreqADC(14, kIndex, 1e6, &hz), 0x100005 | 0x1000);
    a().clear();
    a().results["PutInfo"] = 6;
    EXPECT_EQ(KSetChannelADC(14, kIndex, 1), 0x100006 | 0x2000);
    a().clear();
    a().results["SetDigOutput"] = 9;
    EXPECT_EQ(KSetDigOutput(14, kIndex, 1), 0x100009);
    a().clear();
    a().results["SetResolution"] = 4;
    EXPECT_EQ(KSetCalibrDataADC(14, kIndex, 1, 0.5, 0), 0x100004);
    a().clear();
    device(a())->BitsADC = 16;
    EXPECT_EQ(KSetCalibrDataADC(14, kIndex, 1, 0.5, 0), 0x800); // 16-bit calibration travels only over USB
}

TEST_F(Ethernet, FamilyACommandBlocksTravelInABounceBlockBelow4GiB) {
    alignas(8) uint8_t block[600] = {};
    const uint16_t code = 777;
    std::memcpy(block, &code, 2);
    // A marker far behind the code in the first two bytes, to show that the body of the block is
    // copied and not just its header.
    block[100] = 0x42;
    int32_t size = 600;
    EXPECT_EQ(KSendCommand(14, kIndex, block, &size), 0);
    const RecordedCall* c = last(a(), "SendCommand");
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->hasBlock);
    EXPECT_NE(c->blockAddress, 0u);
    // The library must see another address than the caller's buffer, which may lie above 4 GiB.
    // The cast widens the recorded address so that whole pointers are compared.
    EXPECT_NE(uintptr_t(c->blockAddress), reinterpret_cast<uintptr_t>(block));
    EXPECT_EQ(c->blockAddress, fam::lastBounceAddress(famA(), kIndex));
    EXPECT_EQ(c->blockSize, 600u);
    EXPECT_EQ(c->block[100], 0x42);
    EXPECT_EQ(size, 600); // the capacity the library left
    // Replies are keyed by command code. The byte at offset 8 is the first of the payload, and
    // finding it in the caller's block shows that the bounce block is copied back after the call.
    a().replies[777] = replyBlock(777, 0, 4);
    a().replies[777][8] = 0x99;
    size = 512;
    EXPECT_EQ(KReceiveCommand(14, kIndex, block, &size), 0);
    EXPECT_EQ(block[8], 0x99);
    a().results["SendCommand"] = 3;
    // size is overwritten by each call, so it is set again before the next one; a library error
    // leaves it at 0.
    size = 512;
    EXPECT_EQ(KSendCommand(14, kIndex, block, &size), 0x100003);
    EXPECT_EQ(size, 0);
    // One byte short of 512 is refused. SendCommand is still set to fail with 3, so the plain
    // 0x100 instead of 0x100003 shows that the refusal is not the library's.
    size = 511;
    EXPECT_EQ(KSendCommand(14, kIndex, block, &size), 0x100);
}

TEST_F(Ethernet, FamilyASettingsBlocksReturnTheLibrarysCodeWithoutTheMark) {
    // code is the command number expected in the first two bytes of the block. It tells the
    // settings apart, since they all travel through ProcessCommand.
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        uint16_t code;
    };
    uint8_t v[5];
    const Case cases[] = {
        {"label", [] { return KSetDeviceLabel(14, kIndex, u"Net"); }, 24},
        {"time synchronisation", [&] { return KReadSettingsPTP(14, kIndex, v, v + 1, v + 2, v + 3, v + 4); },
         1025},
        {"vibration", [] { return KSetVibrationControlParams(14, kIndex, 0, 1.0, 0, 0, nullptr, 0); }, 1301},
    };
    for (const Case& c : cases) {
        a().clear();
        // The forced 3 must come back as 3, not as 0x100003: these settings calls return the
        // library's code bare.
        a().results["ProcessCommand"] = 3;
        EXPECT_EQ(c.call(), 3) << c.what;
        const RecordedCall* call = last(a(), "ProcessCommand");
        ASSERT_NE(call, nullptr) << c.what;
        uint16_t code;
        std::memcpy(&code, call->block.data(), 2);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(call->blockSize, 512u) << c.what;
    }
    a().clear();
    // Code and status match the request here, yet the reply is refused with 0x900, so a good
    // header alone is not enough. The 9 put into v[0] must be gone afterwards, because outputs are
    // cleared even when the call fails.
    a().replies[1025] = replyBlock(1025, 0, 252);
    std::memcpy(a().replies[1025].data() + 8, "KYT1", 4);
    v[0] = 9;
    EXPECT_EQ(KReadSettingsPTP(14, kIndex, v, v + 1, v + 2, v + 3, v + 4), 0x900);
    EXPECT_EQ(v[0], 0);
    // Reading the label asks with code 23, and the reply is filed under it but carries 22 inside.
    // The code in the reply is compared with the request, hence 0x900.
    a().replies[23] = replyBlock(22, 0, 0); // a reply for another command
    char16_t label[32];
    EXPECT_EQ(KGetDeviceLabel(14, kIndex, label, 32), 0x900);
    EXPECT_EQ(KSetDeviceLabel(14, kIndex, u"Стенд"), 0);
    const RecordedCall* call = last(a(), "ProcessCommand");
    // The label goes in as UTF-16 and travels as UTF-8 from byte 8. Five Cyrillic letters take two
    // bytes each, and with the closing zero that makes the 11 bytes compared.
    EXPECT_EQ(0, std::memcmp(call->block.data() + 8, u8"Стенд", 11));
}

TEST_F(Ethernet, FamilyANetworkSettingsTravelIn16BitSlots) {
    uint8_t address[4] = {9, 9, 9, 9}, mask[4], gateway[4], mac[6], o1, o2;
    uint16_t port = 9, w1, w2;
    // A 16-bit device has no such settings and gets 0x100800. The nines in address and port must
    // still be wiped, and the OR is zero only if both are.
    device(a())->BitsADC = 16;
    EXPECT_EQ(KReadSettingsEthernet(14, kIndex, address, &port, mask, gateway, mac, &o1, &o2, &w1, &w2),
              0x100800);
    EXPECT_EQ(address[0] | port, 0);
    device(a())->BitsADC = 24;
    auto reply = replyBlock(21, 0, 44);
    // Each value takes a whole 16-bit slot, even where the output is a single byte. Slots 0 to 3
    // are the address, 4 the port, 5 to 8 the mask, 9 to 12 the gateway, 13 to 18 the mac, 19 and
    // 20 the two single bytes, 21 and 22 the two words. So mac[5] comes from slot 18, which holds
    // 7.
    const uint16_t slots[] = {192, 168, 1, 20, 4000, 255, 255, 255, 0, 192,    168,   1,
                              1,   2,   3, 4,  5,    6,   7,   8,   9, 0x1234, 0x5678};
    std::memcpy(reply.data() + 8, slots, sizeof slots);
    a().replies[21] = reply;
    EXPECT_EQ(KReadSettingsEthernet(14, kIndex, address, &port, mask, gateway, mac, &o1, &o2, &w1, &w2), 0);
    EXPECT_EQ(address[3], 20);
    EXPECT_EQ(port, 4000);
    EXPECT_EQ(mask[3], 0);
    EXPECT_EQ(gateway[3], 1);
    EXPECT_EQ(mac[5], 7);
    EXPECT_EQ(o1, 8);
    EXPECT_EQ(o2, 9);
    EXPECT_EQ(w1, 0x1234);
    EXPECT_EQ(w2, 0x5678);
    // The code is right, but a status other than zero makes the reply unusable and gives 0x900
    // with the mark.
    a().replies[21] = replyBlock(21, 1, 0);
    EXPECT_EQ(KReadSettingsEthernet(14, kIndex, address, &port, mask, gateway, mac, &o1, &o2, &w1, &w2),
              0x100900);
    EXPECT_EQ(address[0] | port, 0); // every output starts at zero
    a().clear();
    address[0] = 172;
    port = 1500;
    EXPECT_EQ(KSaveSettingsEthernet(14, kIndex, address, &port, mask, gateway, mac, &o1, &o2, 0x1111, 0x2222),
              0);
    const RecordedCall* call = last(a(), "ProcessCommand");
    ASSERT_NE(call, nullptr);
    // Saving uses the same 23 slots as reading, sent with code 22. Slot 4 is the port and the last
    // two slots are the words passed by value. mask, gateway and the others still hold zeros from
    // the failed read.
    uint16_t got[23];
    std::memcpy(got, call->block.data() + 8, sizeof got);
    EXPECT_EQ(call->block[0], 22);
    EXPECT_EQ(got[0], 172);
    EXPECT_EQ(got[4], 1500);
    EXPECT_EQ(got[21], 0x1111);
    EXPECT_EQ(got[22], 0x2222);
    // Unlike the label, time synchronisation and vibration calls, the network settings do add the
    // mark to the library's code.
    a().results["ProcessCommand"] = 2;
    EXPECT_EQ(KSaveSettingsEthernet(14, kIndex, address, &port, mask, gateway, mac, &o1, &o2, 0, 0),
              0x100002);
}

TEST_F(Ethernet, FamilyELocksThroughTheLibraryAndKeepsSettingsToUsb) {
    RecordingState& e = stateOf("E");
    EXPECT_EQ(KOpen(15, kIndex), 0);
    e.clear();
    EXPECT_EQ(KSetChannelADC(15, kIndex, 3), 0);
    EXPECT_EQ(e.ops(), (Ops{"LockCommands", "GetData", "GetData", "PutInfo", "UnLockCommands"}));
    e.clear();
    const uint8_t x[6] = {};
    const uint16_t port = 2000;
    // The refusal comes inside the lock, so the log shows the lock taken and released with nothing
    // sent between.
    EXPECT_EQ(KSaveSettingsEthernet(15, kIndex, x, &port, x, x, x, x, x, 0, 0), 0x800);
    EXPECT_EQ(e.ops(), (Ops{"LockCommands", "UnLockCommands"}));
    e.clear();
    EXPECT_EQ(KSetCalibrDataADC(15, kIndex, 0, 1, 0), 0x800);
    alignas(8) uint8_t block[512] = {};
    const uint16_t code = 300;
    std::memcpy(block, &code, 2);
    int32_t size = 512;
    e.clear();
    EXPECT_EQ(KProcessCommand(15, kIndex, block, &size), 0);
    // Family E makes one exchange out of two library calls, where family A has a single
    // ProcessCommand. Both run under one lock, so a command from elsewhere that takes the lock
    // cannot come between the request and its reply.
    EXPECT_EQ(e.ops(), (Ops{"LockCommands", "SendCommand", "ReceiveCommand", "UnLockCommands"}));
    EXPECT_EQ(size, 512);
    // The send succeeds and only the receive fails, which still fails the whole exchange: the code
    // carries the mark and size drops to 0.
    e.results["ReceiveCommand"] = 4;
    EXPECT_EQ(KProcessCommand(15, kIndex, block, &size), 0x100004);
    EXPECT_EQ(size, 0);
    e.clear();
    e.replies[1026] = replyBlock(1025, 0, 0); // a save answered with the read's code
    EXPECT_EQ(KSaveSettingsPTP(15, kIndex, 1, 1, 1, 2, 3), 0x900);
    e.replies[1026] = replyBlock(1026, 0, 0);
    EXPECT_EQ(KSaveSettingsPTP(15, kIndex, 1, 1, 1, 2, 3), 0);
    // A failing send in a settings call returns the plain 6, while the same exchange through
    // KProcessCommand adds the mark.
    e.results["SendCommand"] = 6;
    EXPECT_EQ(KSaveSettingsPTP(15, kIndex, 1, 1, 1, 2, 3), 6);
    KClose(15, kIndex);
}

TEST_F(Ethernet, FamilyFOpensWithoutIdentityAndLocksThroughTheLibrary) {
    RecordingState& f = stateOf("F");
    // Neither of the identities used elsewhere, yet the open succeeds and the log holds Open
    // alone, with no GetData to check it.
    device(f)->DeviceIdentity = 0x12345;
    EXPECT_EQ(KOpen(18, kIndex), 0);
    EXPECT_EQ(f.ops(), (Ops{"Open"}));
    f.clear();
    EXPECT_EQ(AdcAtten(18, kIndex, 0, 1000), 0);
    EXPECT_EQ(f.ops(), (Ops{"LockCommands", "GetData", "GetData", "PutInfo", "UnLockCommands"}));
    // Index 3 is the PutInfo, after the lock at 0 and the two reads at 1 and 2.
    EXPECT_EQ(sent(f.calls[3])->Atten[0], 1000);
    uint8_t b[6];
    uint16_t p, w;
    EXPECT_EQ(KReadSettingsEthernet(18, kIndex, b, &p, b, b, b, b, b, &w, &w), 0x800);
    EXPECT_EQ(KSetDefaultCalibrData(18, kIndex), 0x800);
    // The older library serves device numbers up to 130.
    f.lastDevice = 130;
    // 131 is one past the limit just set, and the refusal is 0x100 with the Ethernet mark.
    EXPECT_EQ(KSetDigOutput(18, 131, 1), 0x100100);
    // The limit sits in the library's state, which later tests share, so it is raised again before
    // going on.
    f.lastDevice = 136;
    KClose(18, kIndex);
}

TEST_F(Ethernet, AUsbDeviceOfAnotherIdentityLeavesFamilyFToItsLibraryAndFamilyARefused) {
    const uint32_t other = 0x4000B;
    // Slot 0 has a simulated USB device, and this overwrites the four identity bytes in its
    // record. 0x4000B is not what family F takes over USB, so KOpen turns to the library instead
    // of refusing.
    ASSERT_TRUE(
        varnik::sim::SimControl::setRecordBytes(18, 0, offsetof(_ADC_INFO_EXT, DeviceIdentity), &other, 4));
    RecordingState& f = stateOf("F");
    EXPECT_EQ(KOpen(18, 0), 0);
    EXPECT_EQ(f.ops(), (Ops{"Open"}));
    f.clear();
    EXPECT_EQ(KSetDigOutput(18, 0, 1), 0);
    // the slot now goes to the library, which is read before the word is written
    EXPECT_EQ(f.ops(), (Ops{"LockCommands", "GetData", "SetDigOutput", "UnLockCommands"}));
    // If the library cannot open the slot either, the caller gets the identity refusal 0xC00 and
    // not 0xA00.
    f.results["Open"] = 1;
    EXPECT_EQ(KOpen(18, 0), 0xC00);
    // The reverse case: family A now finds 0x40003 on its USB device.
    const uint32_t f3 = 0x40003;
    ASSERT_TRUE(
        varnik::sim::SimControl::setRecordBytes(14, 0, offsetof(_ADC_INFO_EXT, DeviceIdentity), &f3, 4));
    a().clear();
    EXPECT_EQ(KOpen(14, 0), 0xC00);
    EXPECT_EQ(a().ops(), Ops{}); // family A does not fall back to its library
}

// Every operation of the three families on this path, with the library calls it makes in order.
TEST_F(Ethernet, EachOperationMakesItsLibraryCalls) {
    // type picks the library whose log is compared, and result is the expected return value, since
    // some refusals also make library calls.
    struct Case {
        int32_t type;
        const char* what;
        std::function<int32_t()> call;
        int32_t result;
        Ops ops;
    };
    double hz = 0;
    char name[16];
    _ADC_INFO info{};
    alignas(8) uint8_t block[512] = {};
    int32_t size = 512;
    uint8_t v[5];
    int32_t length = 0;
    // The two usual orders for changing the record: two reads and a write, bare for A, and inside
    // the library's lock for E and F.
    const Ops setter{"GetData", "GetData", "PutInfo"};
    const Ops locked{"LockCommands", "GetData", "GetData", "PutInfo", "UnLockCommands"};
    // The order is part of the expectation, so an added or moved library call fails the case. A's
    // default calibration is one read followed by 14 SetResolution calls. In the resets of E and F
    // each stop and the info call take the lock separately, one GetData runs outside it, and the
    // final writes share one lock. Reading the name of E takes no lock. E's time synchronisation
    // gives 0x900 although its library calls succeed, as no reply was prepared.
    const Case cases[] = {
        {14,
         "reset",
         [] { return KInitDSP(14, kIndex, nullptr); },
         0,
         {"Stop", "Stop", "GetInfo", "GetData", "PutData", "GetData", "GetData", "PutInfo"}},
        {14, "name", [&] { return KGetNameDevice(14, kIndex, name, 16); }, 0, {"GetData"}},
        {14,
         "hold",
         [] { return KExclusive1Open(14, kIndex); },
         0,
         {"Open", "GetData", "GetData", "PutData"}},
        {14, "hold ends", [] { return KExclusive1Close(14, kIndex); }, 0, {"GetData", "PutData", "Close"}},
        {14,
         "generator",
         [] { return KSetSineBuiltinGenerator(14, kIndex, 1, 100, 1, 0); },
         0,
         {"GetInfo", "GetData", "PutInfo"}},
        {14,
         "diagnostics",
         [&] { return KGetVibrationControlDiagnostics(14, kIndex, nullptr, &length); },
         0,
         {"ProcessCommand"}},
        {14, "attenuation", [&] { return AdcSetAtt(14, kIndex, 0, 0.25, &hz); }, 0, setter},
        {14, "gain", [] { return AdcAmplify(14, kIndex, 1, 2); }, 0, setter},
        {14, "rate step", [&] { return KSetNextFreqADC(14, kIndex, 1, &hz); }, 0, setter},
        {14, "DAC rate", [&] { return KSetFreqDAC(14, kIndex, 1e6, &hz); }, 0, setter},
        {14, "divider", [] { return AdcRate(14, kIndex, 200); }, 0, setter},
        {14, "written record", [&] { return KPutInfo(14, kIndex, &info); }, 0, setter},
        {14,
         "enable bit",
         [] { return KSetBitMaskDigOutEnable(14, kIndex, 1); },
         0,
         {"GetData", "SetDigOutEnable"}},
        {14,
         "time synchronisation saved",
         [] { return KSaveSettingsPTP(14, kIndex, 1, 0, 1, 2, 3); },
         0,
         {"ProcessCommand"}},
        {14, "stop", [] { return AdcStop(14, kIndex); }, 0, {"Stop"}},
        {14,
         "default calibration",
         [] { return KSetDefaultCalibrData(14, kIndex); },
         0,
         {"GetData", "SetResolution", "SetResolution", "SetResolution", "SetResolution", "SetResolution",
          "SetResolution", "SetResolution", "SetResolution", "SetResolution", "SetResolution",
          "SetResolution", "SetResolution", "SetResolution", "SetResolution"}},
        {14, "command", [&] { return KProcessCommand(14, kIndex, block, &size); }, 0, {"ProcessCommand"}},
        {14,
         "DAC calibration",
         [] { return KSetCalibrDataDAC(14, kIndex, 0, 0.5, 0); },
         0,
         {"GetData", "SetResolution"}},
        {15,
         "info",
         [&] { return AdcGetInfo(15, kIndex, &info); },
         0,
         {"LockCommands", "GetInfo", "UnLockCommands"}},
        {15, "attenuation", [] { return AdcAtten(15, kIndex, 0, 1); }, 0, locked},
        {15, "supply", [] { return KSetHCPADC(15, kIndex, 0, 1); }, 0, locked},
        {15, "frequency", [&] { return KSetFreqADC(15, kIndex, 100'000, &hz); }, 0, locked},
        {15, "divider", [] { return AdcRate(15, kIndex, 40); }, 0, locked},
        {15, "written record", [&] { return KPutInfo(15, kIndex, &info); }, 0, locked},
        {15,
         "time synchronisation",
         [&] { return KReadSettingsPTP(15, kIndex, v, v + 1, v + 2, v + 3, v + 4); },
         0x900,
         {"LockCommands", "SendCommand", "ReceiveCommand", "UnLockCommands"}},
        {15, "name", [&] { return KGetNameDevice(15, kIndex, name, 16); }, 0, {"GetData"}},
        {15, "stop", [] { return AdcStopDac(15, kIndex); }, 0, {"LockCommands", "Stop", "UnLockCommands"}},
        {15,
         "reset",
         [] { return KInitDSP(15, kIndex, nullptr); },
         0,
         {"LockCommands", "Stop", "UnLockCommands", "LockCommands", "Stop", "UnLockCommands", "LockCommands",
          "GetInfo", "UnLockCommands", "GetData", "LockCommands", "PutData", "GetData", "PutInfo",
          "UnLockCommands"}},
        {15,
         "hold",
         [] { return KExclusive1Open(15, kIndex); },
         0,
         {"Open", "GetData", "LockCommands", "GetData", "PutData", "UnLockCommands"}},
        {18, "frequency", [&] { return KSetFreqADC(18, kIndex, 30'000, &hz); }, 0, locked},
        {18, "external clock", [] { return KSetExtFreqADC(18, kIndex, 1e6); }, 0, locked},
        {18, "divider", [] { return AdcRate(18, kIndex, 4); }, 0, locked},
        {18, "DAC divider", [] { return AdcRateDac(18, kIndex, 2); }, 0, locked},
        {18, "written record", [&] { return KPutInfo(18, kIndex, &info); }, 0, locked},
        {18, "stop", [] { return AdcStop(18, kIndex); }, 0, {"LockCommands", "Stop", "UnLockCommands"}},
        {18,
         "calibration",
         [] { return KSetCalibrDataADC(18, kIndex, 0, 1, 0); },
         0x800,
         {"LockCommands", "GetData", "UnLockCommands"}},
        {18,
         "reset",
         [] { return KInitDSP(18, kIndex, nullptr); },
         0,
         {"LockCommands", "Stop", "UnLockCommands", "LockCommands", "Stop", "UnLockCommands", "LockCommands",
          "GetInfo", "UnLockCommands", "GetData", "LockCommands", "PutData", "GetData", "PutInfo",
          "UnLockCommands"}},
        {18,
         "digital output",
         [] { return KSetDigOutput(18, kIndex, 3); },
         0,
         {"LockCommands", "GetData", "SetDigOutput", "UnLockCommands"}},
    };
    for (const Case& c : cases) {
        RecordingState& s = stateOf(c.type == 14 ? "A" : c.type == 15 ? "E" : "F");
        // KPutInfo sends info, so it is refilled with the current family's record before each
        // call; otherwise it would hold another family's data or what AdcGetInfo left. Only the
        // leading part that fits _ADC_INFO is copied from the longer record.
        std::memcpy(&info, s.device.data(), sizeof info);
        s.clear();
        EXPECT_EQ(c.call(), c.result) << c.type << " " << c.what;
        EXPECT_EQ(s.ops(), c.ops) << c.type << " " << c.what;
        // Every logged call must carry the caller's slot, including the lock calls and the steps
        // inside a reset.
        for (const auto& call : s.calls)
            EXPECT_EQ(call.slot, kIndex) << c.type << " " << c.what;
    }
}

} // namespace
