// The digital port between processes: read-modify-write of one word by two
// processes at once loses no bit, and a process killed in the middle of its
// bit operations leaves the device's command lock to the others. The UART of
// a simulated board bridged to a pty, written by an outside program.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "varnik/os/dirs.h"
#include "varnik/os/driver.h"
#include "varnik/os/process.h"
#include "varnik/os/settings.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"
#include "varnik/sim/families_bcd.h"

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

template <typename F> bool waitFor(F condition, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(UartPty, ThePtyBridgeFillsTheRingAndItKeepsTheNewest4096Bytes) {
    constexpr int32_t kFamilyC = 16;
    constexpr uint32_t kBlock = 0x2220C8;
    varnik::os::driver::registerProvider(varnik_driver_provider());
    const std::string key =
        std::string(varnik::sim::kSimKey) + "/" + std::string(varnik::quorin::interfaceClassOf(kFamilyC));
    ASSERT_TRUE(varnik::os::settings::setDword(varnik::os::Root::Machine, key, "UartPty", 1));
    ASSERT_EQ(KOpen(kFamilyC, 0), 0);
    ASSERT_EQ(KStartBufReadingUART(kFamilyC, 0), 0); // its first read makes the pty
    const std::filesystem::path named = varnik::os::runtimeDir() / "sim-uart-16.0";
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(named); }, 20)) << named;
    std::string pty;
    std::getline(std::ifstream(named), pty);

    // python3 writes 4196 numbered bytes on the pty, as an outside program would.
    const char* script = "import os, sys\n"
                         "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NOCTTY)\n"
                         "data = bytes(i % 251 for i in range(4196))\n"
                         "sent = 0\n"
                         "while sent < len(data):\n"
                         "    sent += os.write(fd, data[sent:])\n";
    std::error_code ec;
    varnik::os::Child python = varnik::os::spawn({"/usr/bin/python3", "-c", script, pty}, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(varnik::os::waitChild(python, 30000), 0);
    varnik::os::closeChild(python);
    using varnik::sim::SimFamiliesBCD;
    ASSERT_TRUE(waitFor(
        [&] {
            return SimFamiliesBCD::uartBridged(kFamilyC, 0) == 4196 &&
                   SimFamiliesBCD::uartPending(kFamilyC, 0) == 0;
        },
        20))
        << SimFamiliesBCD::uartBridged(kFamilyC, 0) << " bytes came over";
    // Two more reads of the thread: the one that took the last bytes has put them in the ring.
    const uint64_t reads = SimFamiliesBCD::requests(kFamilyC, 0, kBlock);
    ASSERT_TRUE(waitFor([&] { return SimFamiliesBCD::requests(kFamilyC, 0, kBlock) >= reads + 2; }, 20));

    std::vector<uint8_t> got(5000);
    int32_t length = 5000;
    ASSERT_EQ(KReadBufUART(kFamilyC, 0, got.data(), &length), 0);
    ASSERT_EQ(length, 4096);
    for (int32_t i = 0; i < length; ++i)
        ASSERT_EQ(got[std::size_t(i)], uint8_t((i + 100) % 251)) << "byte " << i;
    EXPECT_EQ(KStopBufReadingUART(kFamilyC, 0), 0);
    KClose(kFamilyC, 0);
}

} // namespace
