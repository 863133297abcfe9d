#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/mman.h>
#include <thread>
#include <vector>

#include "fork_util.h"
#include "varnik/os/dirs.h"
#include "varnik/os/hold.h"
#include "varnik/os/names.h"
#include "varnik/os/process.h"

using namespace varnik::os;
using varnik::os::testing::Forked;

TEST(HoldTest, HoldOfAKilledProcessIsFreeAgain) {
    EXPECT_EQ(Hold::holder("Global\\Exclusive_13_0"), 0);
    Forked child([](Forked& self) {
        auto h = Hold::tryAcquire("Global\\Exclusive_13_0");
        if (!h) return 1;
        self.tellParent();
        self.waitParent(); // killed while holding
        return 0;
    });
    ASSERT_EQ(child.waitChild(), 'r');
    EXPECT_EQ(Hold::holder("Global\\Exclusive_13_0"), child.pid());
    EXPECT_TRUE(Hold::isHeld("Global\\Exclusive_13_0"));
    EXPECT_FALSE(Hold::tryAcquire("Global\\Exclusive_13_0"));
    child.kill9();
    EXPECT_EQ(Hold::holder("Global\\Exclusive_13_0"), 0);
    auto mine = Hold::tryAcquire("Global\\Exclusive_13_0");
    ASSERT_TRUE(mine);
    EXPECT_EQ(Hold::holder("Global\\Exclusive_13_0"), getpid());
}

TEST(HoldTest, TwoHoldsInOneProcessExcludeEachOther) {
    auto a = Hold::tryAcquire("Slot_1");
    ASSERT_TRUE(a);
    EXPECT_FALSE(Hold::tryAcquire("Slot_1"));
    auto b = Hold::tryAcquire("Slot_2");
    EXPECT_TRUE(b);
    a.reset();
    EXPECT_EQ(Hold::holder("Slot_1"), 0);
    EXPECT_TRUE(Hold::tryAcquire("Slot_1"));
}

namespace {

// The test programs' folder, where the build keeps them apart from the suite's.
std::string helper() {
    const char* dir = std::getenv("VARNIK_TESTS");
    if (!dir) dir = std::getenv("VARNIK_BIN");
    return (std::filesystem::path(dir ? dir : ".") / "varnik-os-helper").string();
}

std::filesystem::path holdFile(std::string_view name) {
    std::error_code ec;
    return runtimeDir(ec) / (objectFileName(name) + ".hold");
}

std::size_t filesInRuntimeDir() {
    std::error_code ec;
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(runtimeDir(ec)))
        ++n;
    return n;
}

} // namespace

TEST(HoldFilesTest, AReleasedHoldLeavesNoFile) {
    for (const std::string& name :
         {std::string("Global\\Exclusive_14_2"), "Varnik.Test.Handle." + std::to_string(getpid()) + ".1"}) {
        auto h = Hold::tryAcquire(name);
        ASSERT_TRUE(h) << name;
        EXPECT_TRUE(std::filesystem::exists(holdFile(name))) << name;
        h.reset();
        EXPECT_FALSE(std::filesystem::exists(holdFile(name))) << name;
        EXPECT_EQ(Hold::holder(name), 0) << name;
        EXPECT_TRUE(Hold::tryAcquire(name)) << name; // and it can be taken again
    }
}

// A process that ends without releasing leaves its files; the next process
// that takes a hold removes them, but not the file of a live holder.
TEST(HoldFilesTest, FilesOfDeadHoldersGoWithTheNextProcess) {
    Forked live([](Forked& self) {
        auto h = Hold::tryAcquire("Varnik.Test.Live");
        if (!h) return 1;
        self.tellParent();
        self.waitParent();
        return 0;
    });
    ASSERT_EQ(live.waitChild(), 'r');
    RunOptions opt;
    opt.timeoutMs = 10000;
    RunResult first = runProgram({helper(), "hold", "0", "Varnik.Test.Shared"}, opt);
    ASSERT_EQ(first.exitCode, 0) << first.errorOutput;
    EXPECT_TRUE(std::filesystem::exists(holdFile("Varnik.Test.Shared")));
    EXPECT_EQ(Hold::holder("Varnik.Test.Shared"), 0);
    RunResult next = runProgram({helper(), "hold", "1"}, opt);
    ASSERT_EQ(next.exitCode, 0) << next.errorOutput;
    EXPECT_FALSE(std::filesystem::exists(holdFile("Varnik.Test.Shared")));
    EXPECT_EQ(Hold::holder("Varnik.Test.Live"), live.pid());
    EXPECT_FALSE(Hold::tryAcquire("Varnik.Test.Live"));
    live.tellChild();
    EXPECT_EQ(live.wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(holdFile("Varnik.Test.Live")));
}

// Each run takes five holds named after its pid and ends without releasing
// them: a thousand runs leave no more files than one.
TEST(HoldFilesTest, RuntimeDirectoryStaysFlatOverAThousandRuns) {
    RunOptions opt;
    opt.timeoutMs = 10000;
    ASSERT_EQ(runProgram({helper(), "hold", "5"}, opt).exitCode, 0);
    const std::size_t after1 = filesInRuntimeDir();
    for (int run = 0; run < 1000; ++run) {
        RunResult r = runProgram({helper(), "hold", "5"}, opt);
        ASSERT_EQ(r.exitCode, 0) << "run " << run;
    }
    EXPECT_LE(filesInRuntimeDir(), after1);
}

// Processes take and release one hold as fast as they can. A file unlinked
// by its releaser while another process had it open must never let two
// holders in at once (one on the unlinked file, one on the new one).
TEST(HoldFilesTest, RemovingFilesNeverLetsTwoHoldersIn) {
    auto* shared = static_cast<std::atomic<int>*>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    std::atomic<int>& inside = shared[0];
    std::atomic<int>& overlaps = shared[1];
    std::atomic<int>& taken = shared[2];
    std::vector<std::unique_ptr<Forked>> racers;
    for (int p = 0; p < 4; ++p)
        racers.push_back(std::make_unique<Forked>([&](Forked&) {
            for (int i = 0; i < 2000; ++i) {
                auto h = Hold::tryAcquire("Varnik.Test.Race");
                if (!h) continue;
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                taken.fetch_add(1);
                std::this_thread::sleep_for(
                    std::chrono::microseconds(50)); // long enough to meet a second holder
                inside.fetch_sub(1);
            }
            return 0;
        }));
    for (auto& r : racers)
        EXPECT_EQ(r->wait(), 0);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(taken.load(), 200); // the racers did take it, often
    EXPECT_FALSE(std::filesystem::exists(holdFile("Varnik.Test.Race")));
    munmap(shared, 4096);
}
