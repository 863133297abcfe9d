// Exclusive use and command locks between real processes: qdev holds, locks
// and races while this process checks what the device library answers.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "access.h"
#include "core.h"
#include "varnik/os/dirs.h"
#include "varnik/os/driver.h"
#include "varnik/os/process.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using namespace varnik::quorin;
using varnik::sim::SimControl;

std::string qdevPath() {
    const char* bin = std::getenv("VARNIK_BIN");
    return std::string(bin ? bin : ".") + "/qdev";
}

// A qdev running beside the test, read line by line as it reports.
struct Qdev {
    varnik::os::Child child;

    explicit Qdev(const std::vector<std::string>& args) {
        std::vector<std::string> argv{qdevPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        varnik::os::SpawnOptions opt;
        opt.output = varnik::os::StreamMode::Pipe;
        std::error_code ec;
        child = varnik::os::spawn(argv, ec, opt);
        EXPECT_FALSE(ec) << ec.message();
    }
    ~Qdev() {
        if (child.pid > 0) stop(SIGKILL);
        varnik::os::closeChild(child);
    }
    std::string line(int timeoutMs = 10000) { return varnik::os::readLine(child, timeoutMs).value_or(""); }
    int stop(int sig) {
        varnik::os::signalChild(child, sig);
        return varnik::os::waitChild(child);
    }
};

class Processes : public ::testing::Test {
protected:
    void SetUp() override { varnik::os::driver::registerProvider(varnik_driver_provider()); }
};

TEST_F(Processes, AKindTwoHoldElsewhereRefusesWithoutARequest) {
    Qdev holder({"hold", "13", "0", "--kind", "2"});
    ASSERT_EQ(holder.line(), "held 0x0");
    uint64_t before = SimControl::requestCount(13, 0);
    EXPECT_EQ(KExclusive2Open(13, 0), 0x800);
    EXPECT_EQ(KOpen(13, 0), 0x800);
    EXPECT_EQ(KStartADC(13, 0), 0x800);
    // A refused read leaves what the caller had in its record.
    _ADC_INFO rec{};
    rec.Rate = 77;
    EXPECT_EQ(KGetData(13, 0, &rec), 0x800);
    EXPECT_EQ(rec.Rate, 77u);
    EXPECT_EQ(SimControl::requestCount(13, 0), before);
}

TEST_F(Processes, AKindOneHoldElsewhereStopsOnlyTheInfoRead) {
    Qdev holder({"hold", "13", "0", "--kind", "1"});
    ASSERT_EQ(holder.line(), "held 0x0");
    EXPECT_EQ(KOpen(13, 0), 0);
    _ADC_INFO rec{};
    EXPECT_EQ(KGetData(13, 0, &rec), 0);
    EXPECT_EQ(rec.ModaADC & 0xFF00, 0x100);
    EXPECT_EQ(KGetInfo(13, 0, &rec), 0x800);
    EXPECT_EQ(KStartADC(13, 0), 0x800);
}

TEST_F(Processes, OfSimultaneousAttemptsExactlyOneWins) {
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<Qdev>> racers;
        for (int i = 0; i < 4; ++i)
            racers.push_back(std::make_unique<Qdev>(std::vector<std::string>{"exclusive", "13", "0"}));
        int winners = 0, refused = 0;
        for (auto& r : racers) {
            std::string s = r->line();
            winners += s == "0x0";
            refused += s == "0x800";
        }
        EXPECT_EQ(winners, 1) << "round " << round;
        EXPECT_EQ(refused, 3) << "round " << round;
        for (auto& r : racers)
            r->stop(SIGKILL); // the winner's hold dies with it
    }
}

TEST_F(Processes, AKilledHoldersHoldComesBack) {
    {
        Qdev holder({"hold", "13", "0"});
        ASSERT_EQ(holder.line(), "held 0x0");
        holder.stop(SIGKILL);
    }
    EXPECT_EQ(oscHolds().shared(0), 0); // the section reads zero once its holder is gone
    EXPECT_EQ(KExclusive2Open(13, 0), 0);
    uint16_t moda = 0;
    SimControl::getRecordBytes(13, 0, 720, &moda, 2);
    EXPECT_EQ(moda & 0xFF00, 0x200); // the dead holder's flag was cleared by the driver, ours is set
    EXPECT_EQ(KExclusive2Close(13, 0), 0);
}

TEST_F(Processes, AnExclusiveCloseWithoutAHoldChangesNothing) {
    Qdev other({"release", "13", "0"});
    EXPECT_EQ(other.line(), "0x200");
}

TEST_F(Processes, ASecondProcessWaitsOnTheCommandLockOfItsFamilyOnly) {
    Qdev locker({"lock", "Global\\Varnik.Driver.FamA.Lock.0"});
    ASSERT_EQ(locker.line(), "locked");
    std::atomic<bool> done{false};
    std::atomic<int32_t> result{-1};
    std::thread t([&] {
        result = KExclusive1Open(14, 0);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(KExclusive1Open(19, 0), 0); // family B of the same index takes its own lock
    locker.stop(SIGTERM);
    t.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(Processes, ALockOfAKilledHolderComesBackAbandoned) {
    Qdev locker({"lock", "Global\\Varnik.Driver.FamOsc.Lock.2"});
    ASSERT_EQ(locker.line(), "locked");
    auto m = CreateDeviceMutex("Global\\Varnik.Driver.FamOsc.Lock.", 2); // a live user keeps the object
    ASSERT_NE(m, nullptr);
    locker.stop(SIGKILL);
    EXPECT_EQ(m->lock(2000), varnik::os::WaitResult::Abandoned);
    m->unlock();
}

// Every run of qdev opens the simulated devices and leaves: what it held goes
// with it, so the runtime directory does not grow however often it runs.
TEST_F(Processes, RepeatedRunsLeaveTheRuntimeDirectoryFlat) {
    auto files = [] {
        std::error_code ec;
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(varnik::os::runtimeDir(ec)))
            ++n;
        return n;
    };
    varnik::os::RunOptions opt;
    opt.timeoutMs = 20000;
    for (int warm = 0; warm < 2; ++warm)
        ASSERT_TRUE(varnik::os::runProgram({qdevPath(), "list"}, opt).succeeded());
    const std::size_t before = files();
    for (int run = 0; run < 100; ++run) {
        varnik::os::RunResult r = varnik::os::runProgram({qdevPath(), "list"}, opt);
        ASSERT_TRUE(r.succeeded()) << "run " << run << ": " << r.errorOutput;
    }
    EXPECT_LE(files(), before);
}

} // namespace
