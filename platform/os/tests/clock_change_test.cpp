// Waits with a timeout must measure it on the monotonic clock: a program that
// runs for days sees the wall clock set (by hand, by NTP, at a change of
// zone). This binary puts its own clock_gettime in front of the C library's,
// so a test can move the wall clock an hour either way for this process
// alone; a wait whose deadline came from the wall clock would then end at
// once or an hour late.
#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <thread>
#include <time.h>

#include "varnik/os/clock.h"
#include "varnik/os/sync.h"

using namespace varnik::os;

namespace {

std::atomic<long> gWallShift{0}; // seconds added to CLOCK_REALTIME

} // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) {
    using Fn = int (*)(clockid_t, struct timespec*);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "clock_gettime"));
    const int rc = real(clock, ts);
    if (rc == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
        ts->tv_sec += gWallShift.load();
    return rc;
}

namespace {

class WallClockMoved : public ::testing::TestWithParam<long> {
protected:
    void SetUp() override {
        // The shift must reach the layer: it reads the clock through this symbol.
        timespec before{}, after{};
        ::clock_gettime(CLOCK_REALTIME, &before);
        gWallShift = 3600;
        ::clock_gettime(CLOCK_REALTIME, &after);
        gWallShift = 0;
        ASSERT_GE(after.tv_sec - before.tv_sec, 3599);
        gWallShift = GetParam();
    }
    void TearDown() override { gWallShift = 0; }

    // Runs `wait`, which must time out after `ms`, and checks it took that long and no more than a little.
    template <typename F> void takesItsTime(int32_t ms, F wait) {
        const uint64_t start = tickCount64();
        EXPECT_EQ(wait(), WaitResult::Timeout);
        const uint64_t took = tickCount64() - start;
        EXPECT_GE(took, static_cast<uint64_t>(ms));
        EXPECT_LT(took, 60'000u); // an hour's shift would show far past this
    }
};

} // namespace

TEST_P(WallClockMoved, MutexAndEventWaitsKeepTheirTimeout) {
    std::error_code ec;
    auto m = NamedMutex::open("Global\\ClockMutex", ec);
    auto e = NamedEvent::open("Global\\ClockEvent", false, false, ec);
    auto stop = NamedEvent::open("ClockStop", true, false, ec);
    ASSERT_TRUE(m && e && stop);
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        if (m->lock() != WaitResult::Acquired) return;
        held = true;
        while (!release)
            sleepMs(1);
        m->unlock();
    });
    while (!held)
        sleepMs(1);
    takesItsTime(80, [&] { return m->lock(80); });
    takesItsTime(80, [&] { return e->wait(80); });
    NamedEvent* both[] = {e.get(), stop.get()};
    takesItsTime(
        80, [&] { return NamedEvent::waitAny(both, 80) < 0 ? WaitResult::Timeout : WaitResult::Acquired; });
    release = true;
    holder.join();
}

INSTANTIATE_TEST_SUITE_P(Shift, WallClockMoved, ::testing::Values(-3600L, 3600L), [](const auto& info) {
    return info.param < 0 ? std::string("Back") : std::string("Ahead");
});
