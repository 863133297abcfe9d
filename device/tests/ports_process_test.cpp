// The digital port between processes: read-modify-write of one word by two
// processes at once loses no bit, and a process killed in the middle of its
// bit operations leaves the device's command lock to the others.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "varnik/os/driver.h"
#include "varnik/os/process.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

constexpr int32_t kOscilloscope = 13;

varnik::os::Child spawnBits(int32_t bit, long count) {
    std::vector<std::string> argv{std::string(std::getenv("VARNIK_TESTS")) + "/ports_bits",
                                  std::to_string(kOscilloscope), std::to_string(bit), std::to_string(count)};
    varnik::os::SpawnOptions opt;
    opt.output = varnik::os::StreamMode::Pipe;
    std::error_code ec;
    varnik::os::Child child = varnik::os::spawn(argv, ec, opt);
    EXPECT_FALSE(ec) << ec.message();
    return child;
}

class PortProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        varnik::os::driver::registerProvider(varnik_driver_provider());
        ASSERT_EQ(KOpen(kOscilloscope, 0), 0);
        ASSERT_EQ(KSetDigOutput(kOscilloscope, 0, 0), 0);
    }
    void TearDown() override { KClose(kOscilloscope, 0); }
};

TEST_F(PortProcesses, TwoProcessesSettingTheirBitsKeepBoth) {
    const uint64_t before = varnik::sim::SimControl::requestCount(kOscilloscope, 0);
    varnik::os::Child first = spawnBits(0, 20000);
    varnik::os::Child second = spawnBits(1, 20000);
    EXPECT_EQ(varnik::os::waitChild(first, 60000), 0) << "bit 0 was lost or an export failed";
    EXPECT_EQ(varnik::os::waitChild(second, 60000), 0) << "bit 1 was lost or an export failed";
    varnik::os::closeChild(first);
    varnik::os::closeChild(second);
    uint32_t word = 0;
    ASSERT_EQ(KGetDigOutput(kOscilloscope, 0, &word), 0);
    EXPECT_EQ(word & 3u, 3u);
    // Each round read and wrote the device's word: the bits met on the device, not in a copy.
    EXPECT_GE(varnik::sim::SimControl::requestCount(kOscilloscope, 0) - before, 2u * 20000u * 4u);
}

TEST_F(PortProcesses, AProcessKilledInItsBitLoopLeavesTheLockToTheOthers) {
    varnik::os::Child looper = spawnBits(0, 0);
    ASSERT_EQ(varnik::os::readLine(looper, 20000).value_or("none"), "ready");
    for (int i = 0; i < 20; ++i) // share the lock with it for a while
        ASSERT_EQ(KSetBitMaskDigOutput(kOscilloscope, 0, 4), 0);
    varnik::os::signalChild(looper, SIGKILL);
    EXPECT_EQ(varnik::os::waitChild(looper, 5000), 128 + SIGKILL);
    varnik::os::closeChild(looper);
    // The lock the killed process may have held is abandoned, then taken here.
    auto done = std::async(std::launch::async, [] {
        return KClrBitMaskDigOutput(kOscilloscope, 0, 4) == 0 &&
               KSetBitMaskDigOutput(kOscilloscope, 0, 2) == 0;
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the command lock stays taken";
    EXPECT_TRUE(done.get());
    uint32_t word = 0;
    ASSERT_EQ(KGetDigOutput(kOscilloscope, 0, &word), 0);
    EXPECT_EQ(word & 6u, 2u);
}

} // namespace
