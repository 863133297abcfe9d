#include <gtest/gtest.h>

#include "fork_util.h"
#include "varnik/os/clock.h"

using namespace varnik::os;
using varnik::os::testing::Forked;

// Callers keep 32-bit tick stamps (in records, between processes) and take
// differences modulo 2^32, so the short count must be exactly the low word of
// the wide one, and both must come from one clock for every process.
TEST(ClockTest, TickCountIsTheLowWordOfOneMachineWideCount) {
    const uint64_t before = tickCount64();
    const uint32_t ticks = tickCount();
    const uint64_t after = tickCount64();
    EXPECT_LE(static_cast<uint32_t>(ticks - static_cast<uint32_t>(before)), after - before);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const uint64_t start = tickCount64();
    Forked child([&](Forked&) {
        const uint64_t t = tickCount64();
        return write(fds[1], &t, sizeof t) == static_cast<ssize_t>(sizeof t) ? 0 : 1;
    });
    uint64_t inChild = 0;
    ASSERT_EQ(read(fds[0], &inChild, sizeof inChild), static_cast<ssize_t>(sizeof inChild));
    EXPECT_EQ(child.wait(), 0);
    const uint64_t end = tickCount64();
    EXPECT_GE(inChild, start);
    EXPECT_LE(inChild, end);
    close(fds[0]);
    close(fds[1]);

    const int64_t p0 = perfCounter();
    const uint64_t t0 = tickCount64();
    sleepMs(15);
    EXPECT_GE(perfCounter() - p0, 15 * perfFrequency() / 1000);
    EXPECT_GE(tickCount64() - t0, 15u);
    EXPECT_EQ(perfFrequency(), 1'000'000'000);
}
