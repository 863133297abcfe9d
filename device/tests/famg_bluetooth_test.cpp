// Family G over the Bluetooth library's stand-in, on a slot without a USB
// board: the record operations with their 0x200000 errors, the pulse-width
// outputs that work over USB only, command blocks and files through the
// record's block fields, and a hold of another process that refuses the
// open without a call into the library.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "board_record.h"
#include "core.h"
#include "varnik/os/driver.h"
#include "varnik/os/process.h"
#include "varnik/os/settings.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using namespace varnik::quorin;
using varnik::sim::SimControl;
constexpr uint32_t kAir = varnik::sim::kBluetoothBase; // the stand-in's node of slot 0

class FamilyGBluetooth : public ::testing::Test {
protected:
    void SetUp() override {
        varnik::os::driver::registerProvider(varnik_driver_provider());
        varnik::os::settings::setDword(
            varnik::os::Root::Machine,
            std::string(varnik::sim::kSimKey) + "/" + std::string(interfaceClassOf(10)), "Count", 0);
    }
};

TEST_F(FamilyGBluetooth, TheRecordOperationsGoOverTheLibrary) {
    ASSERT_EQ(KOpen(10, 0), 0);
    EXPECT_EQ(famG().slots[0].handle, nullptr);
    EXPECT_EQ(KSetChannelADC(10, 0, 3), 0);
    EXPECT_EQ(boardtest::boardRecord(10, kAir).Channel, 3u);
    _ADC_INFO info{};
    EXPECT_EQ(KGetInfo(10, 0, &info), 0);
    EXPECT_EQ(info.NumberInput, 2);
    EXPECT_EQ(KSetDigOutput(10, 0, 5), 0);
    EXPECT_EQ(boardtest::boardRecord(10, kAir).DigitalOutput, 5u);
    // Pulse-width outputs are served over USB only; the arguments are checked first.
    EXPECT_EQ(KStartPWM(10, 0, 1, 0, 0), 0x800);
    EXPECT_EQ(KSetOnDutyPWM(10, 0, 1, 1, 1, 0, 0), 0x800);
    uint8_t regulator[4] = {};
    int32_t length = 4;
    EXPECT_EQ(KRegulatorPWM(10, 0, regulator, &length), 0x800);
    EXPECT_EQ(length, 4);
    int32_t found = 0;
    EXPECT_EQ(KFindPWM(10, 0, &found), 0); // the record comes over the library
    EXPECT_EQ(found, 1);
    EXPECT_EQ(KSetFreqPWM(10, 0, 1, 100), 0x200);
    EXPECT_EQ(KSetFreqPWM(10, 0, 2, 1024), 0x400);
    // Every error of the library carries 0x200000.
    SimControl::plug(10, kAir, false);
    EXPECT_EQ(KGetData(10, 0, &info), 0x200800);
    EXPECT_EQ(KGetInfo(10, 0, &info), 0x200800);
    EXPECT_EQ(KSetDigOutEnable(10, 0, 1), 0x200800);
    SimControl::plug(10, kAir, true);
}

TEST_F(FamilyGBluetooth, BlocksAndFilesTravelThroughTheRecordsBlockFields) {
    ASSERT_EQ(KOpen(10, 0), 0);
    std::vector<uint8_t> data(3000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    ASSERT_EQ(KSaveFile(10, 0, "AIR.DAT", data.data(), uint32_t(data.size())), 0);
    std::vector<uint8_t> back(3000);
    uint32_t n = 3000;
    ASSERT_EQ(KReadFile(10, 0, "AIR.DAT", back.data(), &n), 0);
    EXPECT_EQ(back, data);
    alignas(8) uint8_t block[512] = {};
    block[0] = 0xE7; // a command the device does not know
    int32_t size = 512;
    EXPECT_EQ(KProcessCommand(10, 0, block, &size), 0);
    EXPECT_EQ(size, 512);
    EXPECT_EQ(block[0], 0xE7);
    EXPECT_NE(block[2], 0);
}

TEST_F(FamilyGBluetooth, AHoldElsewhereRefusesTheOpenWithoutALibraryCall) {
    const char* bin = std::getenv("VARNIK_BIN");
    varnik::os::SpawnOptions opt;
    opt.output = varnik::os::StreamMode::Pipe;
    std::error_code ec;
    varnik::os::Child holder = varnik::os::spawn(
        {std::string(bin ? bin : ".") + "/qdev", "hold", "10", "0", "--kind", "2"}, ec, opt);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(varnik::os::readLine(holder, 10000).value_or(""), "held 0x0");
    uint64_t before = SimControl::requestCount(10, kAir);
    EXPECT_EQ(KOpen(10, 0), 0x800);
    EXPECT_EQ(SimControl::requestCount(10, kAir), before);
    varnik::os::signalChild(holder, SIGKILL);
    varnik::os::waitChild(holder);
    varnik::os::closeChild(holder);
    EXPECT_EQ(KOpen(10, 0), 0);
    EXPECT_EQ(KExclusive2Open(10, 0), 0);
    EXPECT_EQ(KExclusive2Close(10, 0), 0);
}

} // namespace
