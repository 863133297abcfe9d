#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fork_util.h"
#include "varnik/os/clock.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"

using namespace varnik::os;
using varnik::os::testing::Forked;

namespace {

std::unique_ptr<NamedMutex> mutexNamed(std::string_view name) {
    std::error_code ec;
    auto m = NamedMutex::open(name, ec);
    EXPECT_TRUE(m) << ec.message();
    return m;
}

std::unique_ptr<NamedEvent> eventNamed(std::string_view name, bool manual, bool set = false) {
    std::error_code ec;
    auto e = NamedEvent::open(name, manual, set, ec);
    EXPECT_TRUE(e) << ec.message();
    return e;
}

} // namespace

TEST(NamedMutexTest, KilledHolderLeavesItAbandonedForTheNextWaiter) {
    auto m = mutexNamed("Global\\KnetA_Slot0");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->created());
    Forked holder([](Forked& self) {
        std::error_code ec;
        auto mine = NamedMutex::open("Global\\KnetA_Slot0", ec);
        if (!mine || mine->created() || mine->lock(1000) != WaitResult::Acquired) return 1;
        self.tellParent();
        self.waitParent(); // killed while holding
        return 0;
    });
    ASSERT_EQ(holder.waitChild(), 'r');
    EXPECT_EQ(m->lock(0), WaitResult::Timeout);
    EXPECT_EQ(m->lock(30), WaitResult::Timeout);
    std::thread killer([&] {
        sleepMs(20);
        holder.kill9();
    });
    EXPECT_EQ(m->lock(5000), WaitResult::Abandoned);
    killer.join();
    EXPECT_TRUE(m->unlock());
    // Made consistent: the next owner gets it plainly.
    EXPECT_EQ(m->lock(0), WaitResult::Acquired);
    EXPECT_TRUE(m->unlock());
}

TEST(NamedMutexTest, RecursiveForItsOwnerAndRefusedToOthers) {
    auto a = mutexNamed("Local\\Recursive");
    auto b = mutexNamed("Local\\Recursive"); // a second handle of the same mutex
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(b->created());
    EXPECT_FALSE(a->unlock()); // not held at all
    EXPECT_EQ(a->lock(), WaitResult::Acquired);
    EXPECT_EQ(b->lock(0), WaitResult::Acquired);
    std::thread other([&] {
        EXPECT_FALSE(a->unlock()); // another thread cannot release it
        EXPECT_EQ(a->lock(20), WaitResult::Timeout);
    });
    other.join();
    EXPECT_TRUE(b->unlock());
    EXPECT_TRUE(a->unlock());
    EXPECT_FALSE(a->unlock());
    std::thread taker([&] {
        EXPECT_EQ(a->lock(0), WaitResult::Acquired);
        EXPECT_TRUE(a->unlock());
    });
    taker.join();
}

TEST(NamedMutexTest, ExcludesBetweenProcesses) {
    std::error_code ec;
    auto block = SharedMemory::open("Counter", sizeof(int) * 2, OpenMode::CreateNew, ec);
    ASSERT_TRUE(block);
    auto* counter = static_cast<volatile int*>(block->data());
    auto body = [](Forked&) {
        std::error_code cec;
        auto m = NamedMutex::open("Exclusion", cec);
        auto b = SharedMemory::open("Counter", 0, OpenMode::OpenExisting, cec);
        if (!m || !b) return 1;
        auto* c = static_cast<volatile int*>(b->data());
        for (int i = 0; i < 2000; ++i) {
            if (m->lock() != WaitResult::Acquired) return 2;
            int v = c[0];
            if (i % 100 == 0) sched_yield();
            c[0] = v + 1;
            m->unlock();
        }
        return 0;
    };
    Forked one(body), two(body);
    EXPECT_EQ(one.wait(), 0);
    EXPECT_EQ(two.wait(), 0);
    EXPECT_EQ(counter[0], 4000);
}

TEST(NamedEventTest, AutoResetWakesExactlyOneOfTwoWaiters) {
    std::error_code ec;
    auto block = SharedMemory::open("Woken", sizeof(int), OpenMode::CreateNew, ec);
    ASSERT_TRUE(block);
    auto* woken = static_cast<std::atomic<int>*>(block->data());
    auto ev = eventNamed("Global\\Wake", false);
    auto ready = eventNamed("Ready", false);
    ASSERT_TRUE(ev && ready);
    auto body = [](Forked& self) {
        std::error_code cec;
        auto e = NamedEvent::open("Global\\Wake", false, false, cec);
        auto b = SharedMemory::open("Woken", 0, OpenMode::OpenExisting, cec);
        if (!e || !b) return 1;
        self.tellParent();
        if (e->wait(3000) != WaitResult::Acquired) return 3;
        static_cast<std::atomic<int>*>(b->data())->fetch_add(1);
        return 0;
    };
    Forked one(body), two(body);
    ASSERT_EQ(one.waitChild(), 'r');
    ASSERT_EQ(two.waitChild(), 'r');
    sleepMs(20); // both are asleep in wait() by now; if not, they find the event set
    ev->set();
    for (int i = 0; i < 200 && woken->load() == 0; ++i)
        sleepMs(2);
    sleepMs(100);
    EXPECT_EQ(woken->load(), 1);
    ev->set();
    EXPECT_EQ(one.wait() + two.wait(), 0);
    EXPECT_EQ(woken->load(), 2);
    EXPECT_EQ(ev->wait(0), WaitResult::Timeout); // each set was taken once
}

TEST(NamedEventTest, ManualResetStaysSetUntilReset) {
    auto ev = eventNamed("Manual", true);
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->wait(0), WaitResult::Timeout);
    auto body = [](Forked&) {
        std::error_code cec;
        auto e = NamedEvent::open("Manual", true, false, cec);
        return e && e->wait(3000) == WaitResult::Acquired ? 0 : 1;
    };
    Forked one(body), two(body);
    sleepMs(10);
    ev->set();
    EXPECT_EQ(one.wait(), 0);
    EXPECT_EQ(two.wait(), 0);
    EXPECT_EQ(ev->wait(0), WaitResult::Acquired);
    ev->reset();
    EXPECT_EQ(ev->wait(10), WaitResult::Timeout);
    // The first opener decides the kind and the initial state.
    auto initially = eventNamed("Initially", false, true);
    auto second = eventNamed("Initially", true, false);
    EXPECT_FALSE(second->created());
    EXPECT_EQ(second->wait(0), WaitResult::Acquired);
    EXPECT_EQ(second->wait(0), WaitResult::Timeout);
}

TEST(NamedEventTest, WaitAnySaysWhichFired) {
    auto data = eventNamed("Data", false);
    auto stop = eventNamed("Stop", true);
    ASSERT_TRUE(data && stop);
    NamedEvent* both[] = {data.get(), stop.get()};
    EXPECT_EQ(NamedEvent::waitAny(both, 0), -1);
    EXPECT_EQ(NamedEvent::waitAny(both, 20), -1);

    Forked setter([](Forked& self) {
        std::error_code cec;
        auto s = NamedEvent::open("Stop", true, false, cec);
        if (!s) return 1;
        self.waitParent();
        sleepMs(20);
        s->set();
        return 0;
    });
    setter.tellChild();
    uint64_t start = tickCount64();
    EXPECT_EQ(NamedEvent::waitAny(both, 5000), 1);
    EXPECT_LT(tickCount64() - start, 2000u);
    EXPECT_EQ(setter.wait(), 0);
    data->set();
    EXPECT_EQ(NamedEvent::waitAny(both, 0), 0); // the lower index first
    EXPECT_EQ(NamedEvent::waitAny(both, 0), 1); // the manual one is still set
    EXPECT_EQ(NamedEvent::waitAny({}, 0), -1);
}

TEST(NamedEventTest, UnnamedEventBetweenThreads) {
    auto ev = NamedEvent::create(false, false);
    std::thread t([&] {
        sleepMs(10);
        ev->set();
    });
    EXPECT_EQ(ev->wait(5000), WaitResult::Acquired);
    t.join();
    EXPECT_EQ(ev->wait(0), WaitResult::Timeout);
    EXPECT_TRUE(NamedEvent::create(true, true)->wait(0) == WaitResult::Acquired);
}

TEST(NamedMutexTest, ClosingOneHandleKeepsWhatAnotherHandleHolds) {
    auto a = mutexNamed("Handles");
    auto b = mutexNamed("Handles");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->lock(0), WaitResult::Acquired);
    a.reset();
    auto tryFromOtherThread = [] {
        WaitResult r = WaitResult::Failed;
        std::thread t([&] {
            auto c = mutexNamed("Handles");
            r = c->lock(0);
            if (r == WaitResult::Acquired) c->unlock();
        });
        t.join();
        return r;
    };
    EXPECT_EQ(tryFromOtherThread(), WaitResult::Timeout);
    EXPECT_TRUE(b->unlock());
    EXPECT_EQ(tryFromOtherThread(), WaitResult::Acquired);
    // Closing the last handle releases what this thread still held.
    EXPECT_EQ(b->lock(0), WaitResult::Acquired);
    b.reset();
    EXPECT_EQ(tryFromOtherThread(), WaitResult::Acquired);
}

// The last handle of a name closed by one thread while another thread of the
// process holds the mutex (a device's command lock taken by a worker while
// the main thread closes the device): the hold lives on. The block is neither
// removed (a new opener, here or in another process, would make a fresh,
// free mutex beside the holder) nor unmapped (the kernel walks a dead thread's
// list of robust mutexes through it), so the mutex stays taken while its
// holder runs and is left abandoned for the next waiter when the holder dies.
TEST(NamedMutexTest, ClosingTheLastHandleKeepsAnotherThreadsHold) {
    auto shared = mutexNamed("HeldAcrossClose");
    ASSERT_TRUE(shared);
    std::atomic<int> step{0};
    std::thread holder([&] {
        EXPECT_EQ(shared->lock(0), WaitResult::Acquired);
        EXPECT_EQ(shared->lock(0), WaitResult::Acquired); // held twice, released by neither close nor exit
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
    });
    while (step.load() != 1)
        std::this_thread::yield();
    shared.reset(); // the last handle, closed by a thread that does not hold it
    auto again = mutexNamed("HeldAcrossClose");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->lock(0), WaitResult::Timeout);
    EXPECT_FALSE(again->unlock()); // nor is it this thread's to release
    step = 2;
    holder.join();
    EXPECT_EQ(again->lock(5000), WaitResult::Abandoned);
    EXPECT_TRUE(again->unlock());
    EXPECT_FALSE(again->unlock());
}
