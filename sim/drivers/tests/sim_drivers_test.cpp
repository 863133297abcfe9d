// The simulated drivers' own rules, through raw handles of the driver interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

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

// What backs the mapping that holds `address` in this process, as the
// kernel lists it (empty when nothing is mapped there).
std::string mappingOf(uintptr_t address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        uintptr_t from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) != 2 || address < from || address >= to)
            continue;
        const auto slash = line.find('/');
        return slash == std::string::npos ? std::string("anonymous") : line.substr(slash);
    }
    return {};
}

// A ring is written at the stream's rate: it lives in shared memory, which
// is never written back to a disk, not in a file of the runtime directory.
TEST_F(Sim, RingsAndStatesAreSharedMemory) {
    for (int32_t type : {13, 10}) {
        auto d = open(type);
        _ADC_INFO_EXT r{};
        r.SizeBufferADC = 8192;
        ASSERT_TRUE(d->request(req::kSetBufferSize, &r, 1176));
        ASSERT_TRUE(d->request(req::kMapRing, &r, 1176));
        ASSERT_NE(r.BufferADC, 0u) << type;
        EXPECT_EQ(mappingOf(r.BufferADC).rfind("/dev/shm/", 0), 0u) << type << ": " << mappingOf(r.BufferADC);
        ASSERT_TRUE(d->request(req::kUnmapRing, &r, 1176));
    }
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        EXPECT_EQ(line.find(".shm"), std::string::npos) << "a block in a file: " << line;
}

// A position left by a larger ring is taken into the new, smaller one, on
// both request numberings; a size the driver refuses changes nothing.
TEST_F(Sim, ANewRingSizeKeepsThePositionInsideTheRing) {
    struct Case {
        int32_t type;
        uint32_t code;
        uint32_t position, size, expected;
    };
    {
        // Inputs without a range: a plain converter, its record's sweep as it was.
        auto d = open(13);
        _ADC_INFO_EXT r = read(*d);
        ASSERT_TRUE(d->request(req::kApplyInfo, &r, 1176));
        const _ADC_INFO_EXT back = read(*d);
        EXPECT_EQ(quorin::oscSettings(&back).Divider, 1);
        EXPECT_EQ(quorin::oscSettings(&back).SweepDuration, 0.01f);
    }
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

// Each type's samples are the tone times the factor of its own gain table
// for the channel's code (type 6: code 0 halves, 1 is unity, 17 is ten),
// clipped at full scale; a code outside the table leaves the tone as it is.
TEST_F(Sim, SamplesFollowTheBoardsOwnGainTable) {
    struct Case {
        int32_t type;
        uint16_t code;
        double peak;
    };
    for (const Case& c :
         {Case{6, 0, 4000}, Case{6, 1, 8000}, Case{6, 2, 16000}, Case{6, 17, 32767}, Case{6, 5, 8000},
          Case{9, 0, 8000}, Case{9, 1, 32767}, Case{11, 0, 8000}, Case{15, 2, 32767}}) {
        SCOPED_TRACE(std::to_string(c.type) + " code " + std::to_string(c.code));
        auto d = open(c.type);
        ASSERT_NE(d, nullptr);
        _ADC_INFO_EXT r = read(*d);
        r.SizeBufferADC = 65536;
        ASSERT_TRUE(d->request(req::kSetBufferSize, &r, 1176));
        r = read(*d);
        r.FreqADC = 100'000.0;
        r.Channel = 1;
        r.KodAmplify[0] = c.code;
        ASSERT_TRUE(d->request(req::kPutData, &r, 1176));
        ASSERT_TRUE(d->request(req::kMapRing, &r, 1176));
        const auto* ring = reinterpret_cast<const int16_t*>(uintptr_t(r.BufferADC));
        ASSERT_NE(ring, nullptr);
        const uint32_t from = read(*d).PointerADC;
        _ADC_INFO_EXT start{};
        ASSERT_TRUE(d->request(req::kStart, &start, 1176));
        // 1 kHz at 100 kHz: a whole period within 100 samples.
        uint32_t at = from;
        for (int i = 0; i < 500 && (at + 65536 - from) % 65536 < 2000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            at = read(*d).PointerADC;
        }
        _ADC_INFO_EXT stop{};
        ASSERT_TRUE(d->request(req::kStop, &stop, 1176));
        ASSERT_GE((at + 65536 - from) % 65536, 2000u) << "the ring did not move";
        double peak = 0;
        for (uint32_t k = from; k != (from + 2000) % 65536; k = (k + 1) % 65536)
            peak = std::max(peak, std::fabs(double(ring[k])));
        EXPECT_NEAR(peak, c.peak, 1.0);
        ASSERT_TRUE(d->request(req::kUnmapRing, &r, 1176));
    }
}

// The older boards' start feeds the ring too, at the record's rate, and
// their stop ends it.
TEST_F(Sim, AnOlderBoardsStartFeedsItsRing) {
    for (int32_t type : {0, 1, 2, 3, 4, 5, 7, 8}) {
        SCOPED_TRACE(type);
        auto d = open(type);
        ASSERT_NE(d, nullptr);
        double rate = 100'000.0;
        ASSERT_TRUE(
            SimControl::setRecordBytes(type, 0, offsetof(_ADC_INFO_EXT, FreqADC), &rate, sizeof rate));
        auto pointer = [&] {
            uint32_t p = 0;
            SimControl::getRecordBytes(type, 0, offsetof(_ADC_INFO_EXT, PointerADC), &p, 4);
            return p;
        };
        const uint32_t from = pointer();
        _ADC_INFO_EXT start{}; // sub-device 0, side 0: the ADC
        ASSERT_TRUE(d->request(req::kOldStart, &start, 1176));
        uint32_t at = from;
        for (int i = 0; i < 500 && at == from; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            at = pointer();
        }
        EXPECT_NE(at, from) << "the ring never moved";
        _ADC_INFO_EXT stop{};
        ASSERT_TRUE(d->request(req::kOldStop, &stop, 1176));
        // Stopped: the position stays (the producer's last step may still land).
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const uint32_t stopped = pointer();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(pointer(), stopped);
    }
}

// The oscilloscope board plans the sweep its record asks: whole 126-sample
// cycles at the clock `Rate` sets, a slower clock for a sweep longer than
// 4096 cycles, a faster one (one cycle, down to divider 20) or equivalent
// time for one shorter than a cycle; it reads back what it did. A duration read back and
// asked again gives the same sweep.
TEST_F(Sim, TheOscilloscopeBoardPlansTheSweepItsRecordAsks) {
    struct Case {
        float asked;
        uint32_t rate;
        int32_t divider;
        uint16_t keep;
        uint32_t rateUsed;
        double duration;
    };
    const Case cases[] = {
        {0.002875f, 100, 23, 126, 100, 23 * 126e-6},        // the reset panel at 1 MHz
        {0.0115f, 100, 92, 126, 100, 92 * 126e-6},          // 1 ms per division
        {0.575f, 111, 4075, 126, 112, 4075 * 126 * 112e-8}, // 50 ms per division: the clock slows
        {0.516096f, 100, 4096, 126, 100, 4096 * 126e-6},    // exactly the longest sweep
        {0.000115f, 100, 1, 126, 92, 126 * 92e-8},          // 10 us per division: a faster clock
        {1.15e-6f, 100, 1, 126, 20, 1.15e-6},               // 100 ns per division: equivalent time
        {0.0001f, 2, 40, 126, 2, 40 * 126 * 2e-8},          // the program's own fast clock
    };
    auto d = open(13);
    ASSERT_NE(d, nullptr);
    for (const Case& c : cases) {
        _ADC_INFO_EXT r = read(*d);
        r.Rate = c.rate;
        r.BaseFreqADC = 100'000'000.0;
        const float range[2] = {2.0f, 2.0f}; // inputs given a range: the board records sweeps
        std::memcpy(reinterpret_cast<uint8_t*>(&r) + 60, range, sizeof range);
        quorin::OscSettings o = quorin::oscSettings(&r);
        o.SweepDuration = c.asked;
        quorin::setOscSettings(&r, o);
        ASSERT_TRUE(d->request(req::kApplyInfo, &r, 1176));
        r = read(*d);
        o = quorin::oscSettings(&r);
        EXPECT_EQ(o.Divider, c.divider) << c.asked;
        EXPECT_EQ(o.CycleSamples, c.keep) << c.asked;
        EXPECT_EQ(r.Rate, c.rateUsed) << c.asked;
        EXPECT_DOUBLE_EQ(r.FreqADC, 100'000'000.0 / c.rateUsed) << c.asked;
        EXPECT_NEAR(o.SweepDuration, c.duration, c.duration * 1e-6) << c.asked;
        EXPECT_GE(o.SweepDuration, c.asked * (1 - 1e-6)) << "the sweep covers what was asked";
        ASSERT_TRUE(d->request(req::kApplyInfo, &r, 1176)); // asked again as read back
        const _ADC_INFO_EXT back = read(*d);
        const quorin::OscSettings again = quorin::oscSettings(&back);
        EXPECT_EQ(again.Divider, o.Divider) << c.asked;
        EXPECT_EQ(again.SweepDuration, o.SweepDuration) << c.asked;
    }
}

// The oscilloscope board's signal generator, as a program configured it:
// every sweep starts at the same phase with the trigger source's rising
// crossing of the level in its middle; a square keeps its duty, a triangle
// its peaks, noise its level, an offset its place.
TEST_F(Sim, TheOscilloscopesSweepsAreTriggeredAndPlayTheirWaves) {
    const std::string key = std::string(sim::kSimKey) + "/" + std::string(interfaceClassOf(13));
    struct Case {
        uint32_t wave1, duty1;
        int32_t offset1;
        uint32_t noise2;
    };
    const auto setting = [&](const char* name, uint32_t v) {
        ASSERT_TRUE(os::settings::setDword(os::Root::Machine, key, name, v));
    };
    for (const Case& c : {Case{1, 25, -100, 0}, Case{2, 50, 200, 0}, Case{0, 50, 0, 20}}) {
        SCOPED_TRACE(c.wave1);
        setting("Wave1", c.wave1);
        setting("Duty1", c.duty1);
        setting("Offset1mV", uint32_t(c.offset1));
        setting("Level1mV", 500);
        setting("Tone1Hz", 1000);
        setting("Wave2", 0);
        setting("Level2mV", 0);
        setting("Noise2mV", c.noise2);
        auto d = open(13);
        ASSERT_NE(d, nullptr);
        _ADC_INFO_EXT r = read(*d);
        r.SizeBufferADC = 1 << 20;
        ASSERT_TRUE(d->request(req::kSetBufferSize, &r, 1176));
        r = read(*d);
        r.Channel = 3;
        r.Rate = 100; // 1 MHz
        r.BaseFreqADC = 100'000'000.0;
        const float range[2] = {2.0f, 2.0f};
        std::memcpy(reinterpret_cast<uint8_t*>(&r) + 60, range, sizeof range);
        quorin::OscSettings o = quorin::oscSettings(&r);
        o.SweepDuration = 0.0025f; // 2.5 periods
        o.TriggerSource = 1;
        o.TriggerEdge = 0;
        const double level = c.offset1 / 1000.0 + 0.1; // volts, inside every wave
        o.TriggerLevel = uint16_t(int16_t(std::lround(level / 2.0 * 65536)));
        o.TriggerDelay = 0;
        quorin::setOscSettings(&r, o);
        ASSERT_TRUE(d->request(req::kApplyInfo, &r, 1176));
        r = read(*d);
        o = quorin::oscSettings(&r);
        ASSERT_EQ(o.CycleSamples, 126);
        const int block = o.Divider * 126; // frames of a sweep
        ASSERT_TRUE(d->request(req::kMapRing, &r, 1176));
        const auto* ring = reinterpret_cast<const int16_t*>(uintptr_t(r.BufferADC));
        _ADC_INFO_EXT start{};
        ASSERT_TRUE(d->request(req::kStart, &start, 1176));
        uint32_t at = 0;
        for (int i = 0; i < 500 && at < uint32_t(4 * block); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            at = read(*d).PointerADC;
        }
        _ADC_INFO_EXT stop{};
        ASSERT_TRUE(d->request(req::kStop, &stop, 1176));
        ASSERT_GE(at, uint32_t(4 * block)) << "two sweeps arrived from position 0";
        const double perVolt = 65536 / 2.0;
        std::vector<double> x(static_cast<std::size_t>(block)), y(static_cast<std::size_t>(block));
        for (int f = 0; f < block; ++f) {
            x[std::size_t(f)] = ring[2 * f];
            y[std::size_t(f)] = ring[2 * f + 1];
        }
        if (c.noise2 == 0) {
            for (int f = 0; f < block; ++f)
                ASSERT_EQ(ring[2 * f], ring[2 * (block + f)])
                    << "the second sweep repeats the first, frame " << f;
            // The rising crossing of the level sits in the middle of the sweep.
            const int mid = block / 2;
            const double L = level * perVolt;
            EXPECT_LT(x[std::size_t(mid - 1)], L + 1);
            EXPECT_GE(x[std::size_t(mid + 1)], L - 1);
        }
        const double lo = (c.offset1 - 500) / 1000.0 * perVolt, hi = (c.offset1 + 500) / 1000.0 * perVolt;
        EXPECT_NEAR(*std::min_element(x.begin(), x.end()), lo, 0.01 * perVolt);
        EXPECT_NEAR(*std::max_element(x.begin(), x.end()), hi, 0.01 * perVolt);
        if (c.wave1 == 1) {
            // Over two whole periods (2000 samples at 1 MHz).
            const double high = double(
                std::count_if(x.begin(), x.begin() + 2000, [&](double v) { return v > (lo + hi) / 2; }));
            EXPECT_NEAR(high / 2000, 0.25, 0.002) << "the square's duty";
        }
        if (c.wave1 == 2) { // a triangle: its mean over whole periods is its middle
            const double mean = std::accumulate(x.begin(), x.begin() + 2000, 0.0) / 2000;
            EXPECT_NEAR(mean, (lo + hi) / 2, 0.05 * perVolt);
        }
        double sum = 0, sq = 0;
        for (double v : y) {
            sum += v;
            sq += v * v;
        }
        const double sd = std::sqrt(sq / block - (sum / block) * (sum / block));
        EXPECT_NEAR(sd, c.noise2 / 1000.0 * perVolt, 0.1 * c.noise2 / 1000.0 * perVolt + 1);
        ASSERT_TRUE(d->request(req::kUnmapRing, &r, 1176));
    }
    for (const char* name :
         {"Wave1", "Duty1", "Offset1mV", "Level1mV", "Tone1Hz", "Wave2", "Level2mV", "Noise2mV"})
        os::settings::deleteValue(os::Root::Machine, key, name);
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
