// The simulated drivers' own rules, through raw handles of the driver interface.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "varnik/os/driver.h"
#include "varnik/os/settings.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/sim/drivers.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();
extern "C" int32_t KbthOpen_Osc(int32_t slot, intptr_t, intptr_t, intptr_t);
extern "C" int32_t KbthClose_Osc(int32_t slot, intptr_t);
extern "C" int32_t KbthGetData_Osc(int32_t slot, intptr_t, void* record);

namespace {

using namespace varnik;
using quorin::interfaceClassOf;
namespace req = quorin::req;
using sim::SimControl;

class Sim : public ::testing::Test {
protected:
    void SetUp() override { os::driver::registerProvider(varnik_driver_provider()); }
    static std::unique_ptr<os::driver::Device> open(int32_t type, uint32_t pos = 0) {
        return os::driver::openInterface(interfaceClassOf(type), pos);
    }
    static _ADC_INFO_EXT read(os::driver::Device& d) {
        _ADC_INFO_EXT r{};
        EXPECT_TRUE(d.request(req::kGetData, &r, 1176));
        return r;
    }
};

TEST_F(Sim, OneDeviceOfEveryTypeByDefaultAndAnyCanBeTurnedOff) {
    for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 4106, 11, 12, 13, 14, 15, 16, 17, 18, 19})
        EXPECT_EQ(os::driver::countInterfaces(interfaceClassOf(type)), 1u) << type;
    os::settings::setDword(os::Root::Machine,
                           std::string(sim::kSimKey) + "/" + std::string(interfaceClassOf(13)), "Count", 0);
    EXPECT_EQ(os::driver::countInterfaces(interfaceClassOf(13)), 0u);
    EXPECT_EQ(open(13), nullptr);
}

TEST_F(Sim, AnApplyKeepsTheDevicesHoldByteOnlyARawWriteChangesIt) {
    auto d = open(13);
    ASSERT_NE(d, nullptr);
    _ADC_INFO_EXT r = read(*d);
    r.ModaADC = 0x0207;
    ASSERT_TRUE(d->request(req::kApplyInfo, &r, 1176));
    EXPECT_EQ(read(*d).ModaADC, 0x0007);
    r.ModaADC = 0x0201;
    ASSERT_TRUE(d->request(req::kPutData, &r, 1176));
    EXPECT_EQ(read(*d).ModaADC, 0x0201);
}

TEST_F(Sim, AHoldFlagGoesWithTheHandleThatSetIt) {
    auto holder = open(19);
    auto other = open(19);
    _ADC_INFO_EXT r = read(*holder);
    uint16_t modify = r.ModifyCode;
    r.ModaADC = 0x0100;
    ASSERT_TRUE(holder->request(req::kPutData, &r, 2048));
    EXPECT_EQ(read(*other).ModaADC & 0xFF00, 0x100);
    holder.reset(); // the handle closes: its flag is cleared, the change counted
    _ADC_INFO_EXT after = read(*other);
    EXPECT_EQ(after.ModaADC & 0xFF00, 0);
    EXPECT_EQ(after.ModifyCode, uint16_t(modify + 1));
}

TEST_F(Sim, TheDriverLockIsATryLockThatOnlyItsOwnerReleases) {
    auto a = open(6);
    auto b = open(6);
    EXPECT_TRUE(a->request(req::kLock, nullptr, 0));
    EXPECT_FALSE(b->request(req::kLock, nullptr, 0));
    EXPECT_TRUE(b->request(req::kUnlock, nullptr, 0)); // a non-owner's release does nothing
    EXPECT_FALSE(b->request(req::kLock, nullptr, 0));
    a.reset(); // a closed holder's lock comes back
    EXPECT_TRUE(b->request(req::kLock, nullptr, 0));
}

TEST_F(Sim, ControlsFailPlugAndSetFields) {
    auto d = open(9);
    SimControl::failNext(9, 0, req::kGetData, 2);
    _ADC_INFO_EXT r{};
    EXPECT_FALSE(d->request(req::kGetData, &r, 1176));
    EXPECT_FALSE(d->request(req::kGetData, &r, 1176));
    EXPECT_TRUE(d->request(req::kGetData, &r, 1176));
    uint16_t serial = 4321;
    SimControl::setRecordBytes(9, 0, 910, &serial, 2);
    EXPECT_EQ(read(*d).SerialNumberDSP, 4321);
    EXPECT_FALSE(SimControl::setRecordBytes(9, 0, 2047, &serial, 2)); // beyond the record
    SimControl::plug(9, 0, false);
    EXPECT_FALSE(d->request(req::kGetData, &r, 1176));
    SimControl::plug(9, 0, true);
    EXPECT_FALSE(d->request(req::kGetData, &r, 1176)); // a handle from before the re-plug stays stale
    EXPECT_TRUE(read(*open(9)).DeviceIdentity == 0x4000B);
}

TEST_F(Sim, CommandBlocksGoToTheirTypesHandlersAndRepliesQueue) {
    SimControl::registerCommandHandler(14, 23, [](int32_t, const uint8_t* request, uint8_t* reply) {
        std::memcpy(reply, request, 2);
        reply[8] = 'L';
    });
    auto d = open(14);
    uint8_t block[512] = {};
    block[0] = 23;
    ASSERT_TRUE(d->request(req::kProcessBlock, block, 512));
    EXPECT_EQ(block[0], 23);
    EXPECT_EQ(block[8], 'L');
    uint8_t empty[512];
    ASSERT_TRUE(d->request(req::kReceiveBlock, empty, 512));
    EXPECT_EQ(empty[0], 0); // nothing yet
    uint8_t sent[512] = {};
    sent[0] = 23;
    ASSERT_TRUE(d->request(req::kSendBlock, sent, 512));
    ASSERT_TRUE(d->request(req::kReceiveBlock, empty, 512));
    EXPECT_EQ(empty[0], 23);
    EXPECT_EQ(empty[8], 'L');
    uint8_t unknown[512] = {};
    unknown[0] = 99;
    ASSERT_TRUE(open(16)->request(req::kProcessBlock, unknown, 512));
    EXPECT_EQ(unknown[0], 99);
    EXPECT_NE(unknown[2], 0); // the device does not know the command
}

TEST_F(Sim, RingsUnmapOnlyWhatWasMappedForTheNode) {
    auto d = open(13);
    _ADC_INFO_EXT r{};
    r.SizeBufferADC = 4096;
    ASSERT_TRUE(d->request(req::kSetBufferSize, &r, 1176));
    EXPECT_EQ(r.ErrorCode, 0u);
    ASSERT_TRUE(d->request(req::kMapRing, &r, 1176));
    EXPECT_NE(r.BufferADC, 0u);
    EXPECT_EQ(r.SizeBufferADC, 4096u);
    _ADC_INFO_EXT foreign{};
    foreign.BufferADC = r.BufferADC + 2;
    ASSERT_TRUE(d->request(req::kUnmapRing, &foreign, 1176));
    EXPECT_NE(foreign.ErrorCode, 0u);
    auto g = open(10);
    _ADC_INFO_EXT other{};
    other.BufferADC = r.BufferADC;
    ASSERT_TRUE(g->request(req::kUnmapRing, &other, 1176));
    EXPECT_NE(other.ErrorCode, 0u); // another node's ring is not touched
    ASSERT_TRUE(d->request(req::kUnmapRing, &r, 1176));
    EXPECT_EQ(r.ErrorCode, 0u);
    r.SizeBufferADC = 3;
    ASSERT_TRUE(d->request(req::kSetBufferSize, &r, 1176));
    EXPECT_EQ(r.ErrorCode, 0x200u);
}

// A position left by a larger ring is taken into the new, smaller one, on
// both request numberings; a size the driver refuses changes nothing.
TEST_F(Sim, ANewRingSizeKeepsThePositionInsideTheRing) {
    struct Case {
        int32_t type;
        uint32_t code;
        uint32_t position, size, expected;
    };
    const Case cases[] = {
        {13, req::kSetBufferSize, 5'000'000, 65536, 5'000'000 % 65536},
        {13, req::kSetBufferSize, 1000, 65536, 1000},
        {13, req::kSetBufferSize, 70000, 16, 70000}, // below the smallest ring: refused
        {4, req::kOldSetBufferSize, 300'001, 1000, 1},
    };
    for (const auto& c : cases) {
        auto d = open(c.type);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(SimControl::setRecordBytes(c.type, 0, 784, &c.position, 4));
        _ADC_INFO_EXT r{};
        r.SizeBufferADC = c.size;
        ASSERT_TRUE(d->request(c.code, &r, 1176));
        uint32_t now = 0;
        ASSERT_TRUE(SimControl::getRecordBytes(c.type, 0, 784, &now, 4));
        EXPECT_EQ(now, c.expected) << c.type << " " << c.position << " " << c.size;
    }
}

// A producer that cannot keep up with the clock (here a tone no table serves
// at 50 MHz, so every sample is computed) says so in the record's Overflow;
// the next start clears it, and a run it keeps up with leaves it clear (a
// slow rate, so a producer held off its processor by a loaded machine still
// stays well within half the ring).
TEST_F(Sim, AProducerBehindTheClockMarksAnOverflowUntilTheNextStart) {
    const std::string key = std::string(sim::kSimKey) + "/" + std::string(interfaceClassOf(9));
    struct Case {
        uint32_t tone1;
        double rate;
        uint32_t overflow;
    };
    for (const Case& c : {Case{1, 50'000'000.0, 1}, Case{1000, 10'000.0, 0}}) {
        os::settings::setDword(os::Root::Machine, key, "Tone1Hz", c.tone1);
        auto d = open(9);
        ASSERT_NE(d, nullptr);
        _ADC_INFO_EXT r = read(*d);
        r.SizeBufferADC = 65536;
        ASSERT_TRUE(d->request(req::kSetBufferSize, &r, 1176));
        r = read(*d);
        r.FreqADC = c.rate;
        r.Channel = 3;
        ASSERT_TRUE(d->request(req::kPutData, &r, 1176));
        _ADC_INFO_EXT start{};
        ASSERT_TRUE(d->request(req::kStart, &start, 1176));
        EXPECT_EQ(start.Overflow, 0u) << c.rate; // cleared by the start
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(read(*d).Overflow, c.overflow) << c.rate;
        _ADC_INFO_EXT stop{};
        ASSERT_TRUE(d->request(req::kStop, &stop, 1176));
    }
    os::settings::deleteValue(os::Root::Machine, key, "Tone1Hz");
}

// The Bluetooth stand-in counts opens: a program that opened twice (an open
// and an exclusive hold) still reads after the hold's close.
TEST_F(Sim, TheBluetoothStandInClosesAtTheLastClose) {
    _ADC_INFO_EXT r{};
    ASSERT_EQ(KbthOpen_Osc(2, 0, 0, 0), 0);
    ASSERT_EQ(KbthOpen_Osc(2, 0, 0, 0), 0);
    EXPECT_EQ(KbthClose_Osc(2, 0), 0);
    EXPECT_EQ(KbthGetData_Osc(2, 0, &r), 0);
    EXPECT_EQ(r.DeviceIdentity, 0x4000Bu);
    EXPECT_EQ(KbthClose_Osc(2, 0), 0);
    EXPECT_EQ(KbthGetData_Osc(2, 0, &r), 0x800);
    EXPECT_EQ(KbthClose_Osc(2, 0), 0); // a close too many changes nothing
}

// VARNIK_SIM_BT_OSC_SLOTS says how many slots answer; anything but 0..5 keeps five.
TEST_F(Sim, TheBluetoothStandInServesTheSlotsItIsToldTo) {
    struct Case {
        const char* value;
        int served;
    } cases[] = {{"0", 0}, {"2", 2}, {"5", 5}, {"", 5}, {"7", 5}, {"-1", 5}, {"x", 5}};
    for (const Case& c : cases) {
        ::setenv("VARNIK_SIM_BT_OSC_SLOTS", c.value, 1);
        for (int slot = 0; slot < 5; ++slot) {
            const bool opened = KbthOpen_Osc(slot, 0, 0, 0) == 0;
            EXPECT_EQ(opened, slot < c.served) << "value '" << c.value << "' slot " << slot;
            if (opened) KbthClose_Osc(slot, 0);
        }
    }
    ::unsetenv("VARNIK_SIM_BT_OSC_SLOTS");
}

} // namespace
