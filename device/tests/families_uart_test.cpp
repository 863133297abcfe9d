// Buffered UARTs of families B, C and D (types 19, 16, 17) on their
// simulated boards, whose UART loops its output back to its input: bytes
// written through the transmit ring come back through the receive ring in
// order, a family B device that takes part of a chunk gets the rest next
// time in order, a worker blocked in a long exchange outlives its stop, an idle
// transmitter sends nothing, starts and reads follow the ownership rules,
// and readers and writers on several threads race a loop of starts and
// stops. Between processes: a UART buffered by one process is refused to
// another, and is free again once that process is killed.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "varnik/os/driver.h"
#include "varnik/os/process.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/families_bcd.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using varnik::sim::SimFamiliesBCD;
using Clock = std::chrono::steady_clock;

// Reads from the receive ring until `n` bytes came or `seconds` passed.
std::vector<uint8_t> drain(int32_t type, std::size_t n, double seconds) {
    std::vector<uint8_t> got;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (got.size() < n && Clock::now() < end) {
        uint8_t buf[1024];
        int32_t k = sizeof buf;
        if (KReadBufUART(type, 0, buf, &k) != 0) break;
        got.insert(got.end(), buf, buf + k);
        if (k == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return got;
}
bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class BufferedUart : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        varnik::os::driver::registerProvider(varnik_driver_provider());
        ASSERT_EQ(KOpen(type(), 0), 0);
        SimFamiliesBCD::reset(type(), 0);
    }
    void TearDown() override {
        KStopBufWritingUART(type(), 0);
        KStopBufReadingUART(type(), 0);
        KClose(type(), 0);
    }
    int32_t type() const { return GetParam(); }
};

TEST_P(BufferedUart, BytesWrittenComeBackInOrder) {
    ASSERT_EQ(KStartBufReadingUART(type(), 0), 0);
    ASSERT_EQ(KStartBufWritingUART(type(), 0), 0);
    EXPECT_EQ(KStartBufReadingUART(type(), 0), 0);    // already buffering
    EXPECT_EQ(KStartBufWritingUART(type(), 0), 0xC8); // already buffering
    int32_t free = 7;
    ASSERT_EQ(KFindUART(type(), 0, &free), 0);
    EXPECT_EQ(free, 0); // this process buffers it
    std::vector<uint8_t> data(3000);
    std::mt19937 random{uint32_t(type())};
    for (auto& b : data)
        b = uint8_t(random());
    std::size_t queued = 0;
    while (queued < data.size()) {
        int32_t n = int32_t(data.size() - queued);
        ASSERT_EQ(KWriteBufUART(type(), 0, data.data() + queued, &n), 0);
        queued += std::size_t(n);
    }
    EXPECT_EQ(drain(type(), data.size(), 10), data);
    EXPECT_EQ(KStopBufWritingUART(type(), 0), 0);
    EXPECT_EQ(KStopBufReadingUART(type(), 0), 0);
    int32_t n = 4;
    uint8_t b[4];
    EXPECT_EQ(KReadBufUART(type(), 0, b, &n), 0x200); // no buffer any more
    ASSERT_EQ(KFindUART(type(), 0, &free), 0);
    EXPECT_EQ(free, 1);
}

TEST_P(BufferedUart, WhatTheDeviceDidNotTakeIsSentNextInOrder) {
    ASSERT_TRUE(SimFamiliesBCD::setUart(type(), 0, 4096, 300, 0));
    ASSERT_EQ(KStartBufWritingUART(type(), 0), 0);
    std::vector<uint8_t> data(500);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 1);
    int32_t n = 500;
    ASSERT_EQ(KWriteBufUART(type(), 0, data.data(), &n), 0);
    ASSERT_EQ(n, 500);
    // Family B's device says how much it took, so the rest follows; families
    // C and D take a sent chunk as taken whatever the device kept.
    const uint32_t arrives = type() == 19 ? 500 : 300;
    ASSERT_TRUE(waitFor([&] { return SimFamiliesBCD::uartPending(type(), 0) == arrives; }, 5));
    ASSERT_EQ(KStopBufWritingUART(type(), 0), 0);
    std::vector<uint8_t> got(504);
    n = 504;
    ASSERT_EQ(KReadUART(type(), 0, got.data(), &n), 0);
    got.resize(std::size_t(n));
    data.resize(arrives);
    EXPECT_EQ(got, data);
    EXPECT_EQ(SimFamiliesBCD::commands(type(), 0, 772), type() == 19 ? 2u : 1u);
}

TEST_P(BufferedUart, AStopWhileAnExchangeBlocksOutlivesItsWait) {
    ASSERT_TRUE(SimFamiliesBCD::setUart(type(), 0, 4096, 504, 900));
    ASSERT_EQ(KStartBufReadingUART(type(), 0), 0);
    // The worker's first exchange starts at once and lasts 900 ms (the board's
    // controls wait for it, so none is asked meanwhile).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(KStopBufReadingUART(type(), 0), 0x200);
    ASSERT_TRUE(SimFamiliesBCD::setUart(type(), 0, 4096, 504, 0));
    ASSERT_TRUE(waitFor([&] { return KStopBufReadingUART(type(), 0) == 0; }, 5));
    EXPECT_EQ(KStartBufReadingUART(type(), 0), 0); // and it starts again
}

TEST_P(BufferedUart, AnIdleTransmitterSendsNothing) {
    ASSERT_EQ(KStartBufWritingUART(type(), 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(SimFamiliesBCD::commands(type(), 0, 772), 0u);
    EXPECT_EQ(KStopBufWritingUART(type(), 0), 0);
    int32_t n = 1;
    const uint8_t b = 1;
    EXPECT_EQ(KWriteBufUART(type(), 0, &b, &n), 0x200);
    EXPECT_EQ(n, 0);
}

TEST_P(BufferedUart, ReadersAndWritersRaceStartsAndStops) {
    std::atomic<bool> done{false};
    std::atomic<uint64_t> moved{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&, i] {
            uint8_t buf[700];
            std::memset(buf, i, sizeof buf);
            while (!done.load()) {
                int32_t n = int32_t(100 + 150 * i);
                if ((i & 1) ? KWriteBufUART(type(), 0, buf, &n) == 0 : KReadBufUART(type(), 0, buf, &n) == 0)
                    moved += uint64_t(n);
                int32_t free;
                KFindUART(type(), 0, &free);
                std::this_thread::yield();
            }
        });
    for (int round = 0; round < 12; ++round) {
        KStartBufReadingUART(type(), 0);
        KStartBufWritingUART(type(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(KStopBufWritingUART(type(), 0), 0);
        EXPECT_EQ(KStopBufReadingUART(type(), 0), 0);
    }
    done = true;
    for (auto& t : workers)
        t.join();
    EXPECT_GT(moved.load(), 0u);
}

TEST_P(BufferedUart, TheLastCloseEndsTheWorkers) {
    ASSERT_EQ(KStartBufReadingUART(type(), 0), 0);
    ASSERT_EQ(KStartBufWritingUART(type(), 0), 0);
    ASSERT_EQ(KClose(type(), 0), 0);
    if (type() == 19) { // family B keeps its lock: its workers go on until stopped
        EXPECT_EQ(KStopBufWritingUART(type(), 0), 0);
        EXPECT_EQ(KStopBufReadingUART(type(), 0), 0);
    }
    ASSERT_EQ(KOpen(type(), 0), 0);
    int32_t free = 0;
    ASSERT_EQ(KFindUART(type(), 0, &free), 0);
    EXPECT_EQ(free, 1);
    EXPECT_EQ(KStartBufReadingUART(type(), 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, BufferedUart, ::testing::Values(16, 17, 19));

struct Holder {
    varnik::os::Child child;
    explicit Holder(int32_t type) {
        std::vector<std::string> argv{std::string(std::getenv("VARNIK_TESTS")) + "/uart_holder",
                                      std::to_string(type)};
        varnik::os::SpawnOptions opt;
        opt.input = varnik::os::StreamMode::Pipe;
        opt.output = varnik::os::StreamMode::Pipe;
        std::error_code ec;
        child = varnik::os::spawn(argv, ec, opt);
        EXPECT_FALSE(ec) << ec.message();
    }
    ~Holder() {
        varnik::os::writeInput(child, "quit\n");
        varnik::os::waitChild(child, 5000);
        varnik::os::closeChild(child);
    }
    std::string ask(const char* command) {
        varnik::os::writeInput(child, std::string(command) + "\n");
        return varnik::os::readLine(child, 10000).value_or("none");
    }
};

TEST(UartOwners, AUartBufferedByAnotherProcessIsRefusedUntilThatProcessDies) {
    varnik::os::driver::registerProvider(varnik_driver_provider());
    ASSERT_EQ(KOpen(16, 0), 0);
    Holder other(16);
    ASSERT_EQ(other.ask("open"), "0");
    ASSERT_EQ(other.ask("startread"), "0");
    ASSERT_EQ(other.ask("startwrite"), "0");
    EXPECT_EQ(KStartBufReadingUART(16, 0), 0x300);
    EXPECT_EQ(KStartBufWritingUART(16, 0), 0x300);
    int32_t n = 4;
    uint8_t b[4];
    EXPECT_EQ(KReadBufUART(16, 0, b, &n), 0x200); // no thread and no ring here
    int32_t free = 7;
    ASSERT_EQ(KFindUART(16, 0, &free), 0);
    EXPECT_EQ(free, 0);
    varnik::os::signalChild(other.child, SIGKILL);
    EXPECT_EQ(varnik::os::waitChild(other.child, 5000), 128 + SIGKILL);
    ASSERT_EQ(KFindUART(16, 0, &free), 0);
    EXPECT_EQ(free, 1);
    EXPECT_EQ(KStartBufReadingUART(16, 0), 0);
    EXPECT_EQ(KStopBufReadingUART(16, 0), 0);
    KClose(16, 0);
}

} // namespace
