/*
 * Starts real helper processes to check that running copies hold distinct instance numbers, that a
 * number returns after a normal exit or a kill, and that a fatal signal leaves one private crash
 * report. A Copy talks to its child through two files: it polls for the one with the child's
 * result and creates the other to let the child finish. The tests also read the shared slot table
 * directly, to compare its bytes with the numbers reported.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "varnik/os/dirs.h"
#include "varnik/os/process.h"

namespace fs = std::filesystem;
namespace os = varnik::os;

namespace {

fs::path binDir() {
    const char* bin = std::getenv("VARNIK_BIN");
    return bin ? fs::path(bin) : os::executablePath().parent_path();
}

// One running copy of the helper that holds an instance number.
class Copy {
public:
    explicit Copy(const fs::path& dir, const std::string& tag)
        : out_(dir / (tag + ".out")), release_(dir / (tag + ".go")) {
        std::error_code ec;
        child_ =
            os::spawn({(binDir() / "venmor_instance_helper").string(), out_.string(), release_.string()}, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    // The pid is -1 once exitNormally or killHard has reaped the child, so only a child left over
    // from an early test exit is terminated here.
    ~Copy() {
        if (child_.pid > 0) os::terminateChild(child_, 200);
    }
    int number() {
        // Waits at most about 5 s (1000 polls of 5 ms).
        for (int i = 0; i < 1000 && !fs::exists(out_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(out_);
        // If the file is missing or empty, the extraction leaves -99 in place and the check of rc
        // fails.
        int rc = -99, n = 0;
        in >> rc >> n;
        EXPECT_EQ(rc, 0);
        return n;
    }
    void exitNormally() {
        // The temporary stream closes at the end of this statement, so the release file is
        // complete before the wait begins.
        std::ofstream(release_).put('x');
        EXPECT_EQ(os::waitChild(child_, 5000), 0);
        os::closeChild(child_);
        child_.pid = -1;
    }
    void killHard() {
        // SIGKILL cannot be caught, so the child gets no chance to run its own cleanup.
        ASSERT_EQ(::kill(child_.pid, SIGKILL), 0);
        os::waitChild(child_, 5000);
        os::closeChild(child_);
        child_.pid = -1;
    }

private:
    fs::path out_, release_;
    os::Child child_;
};

class InstanceNumbers : public ::testing::Test {
protected:
    fs::path dir = fs::path(std::getenv("VARNIK_RUNTIME_DIR")) / "instance-test";
    InstanceNumbers() { fs::create_directories(dir); }
};

// Slots count from 0, so number 1 is byte 0. A read past the end also gives 255, the value of a
// released slot.
unsigned slotByte(std::size_t slot) {
    std::ifstream in(os::runtimeDir() / "venmor_instance_helper_NumberSelfExe", std::ios::binary);
    in.seekg(std::streamoff(slot));
    return unsigned(static_cast<unsigned char>(in.get()));
}

TEST_F(InstanceNumbers, FreedByExitAndByKill) {
    Copy a(dir, "a");
    EXPECT_EQ(a.number(), 1);
    Copy b(dir, "b");
    EXPECT_EQ(b.number(), 2);
    EXPECT_EQ(slotByte(0), 1u);
    a.exitNormally();
    EXPECT_EQ(slotByte(0), 255u); // released on unload
    Copy c(dir, "c");
    EXPECT_EQ(c.number(), 1);
    b.killHard();
    EXPECT_EQ(slotByte(1), 1u); // a killed copy leaves its byte, but not its hold
    Copy d(dir, "d");
    EXPECT_EQ(d.number(), 2);

    // The table: 4,000 slot bytes, private to the user.
    const fs::path table = os::runtimeDir() / "venmor_instance_helper_NumberSelfExe";
    ASSERT_TRUE(fs::exists(table));
    EXPECT_EQ(fs::file_size(table), 4000u);
    EXPECT_EQ(fs::status(table).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// All four children are started before any number is read, so they compete for slots; sorting
// removes the arrival order.
TEST_F(InstanceNumbers, CopiesStartedTogetherNeverShare) {
    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<Copy>> copies;
        for (int i = 0; i < 4; ++i)
            copies.push_back(
                std::make_unique<Copy>(dir, "r" + std::to_string(round) + "_" + std::to_string(i)));
        std::vector<int> numbers;
        for (auto& c : copies)
            numbers.push_back(c->number());
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4})) << "round " << round;
        // Released only after every number is read: an earlier exit could let two copies report
        // the same number legitimately.
        for (auto& c : copies)
            c->exitNormally();
    }
}

TEST(CrashReport, WrittenPrivatelyWithBacktrace) {
    std::error_code ec;
    os::Child child = os::spawn({(binDir() / "venmor_crash_helper").string()}, ec);
    ASSERT_FALSE(ec) << ec.message();
    // The wait ends before the directory is scanned; the status is ignored because the child dies
    // by signal.
    os::waitChild(child, 10'000);
    os::closeChild(child);
    const std::regex name(R"(venmor_crash_helper_\d{8}_\d{6}_kyt\.dmp)");
    int found = 0;
    for (const auto& entry : fs::directory_iterator(os::logDir())) {
        if (!std::regex_match(entry.path().filename().string(), name)) continue;
        ++found;
        EXPECT_EQ(entry.status().permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        std::ifstream in(entry.path());
        std::stringstream s;
        s << in.rdbuf();
        EXPECT_NE(s.str().find("backtrace"), std::string::npos) << s.str();
    }
    // Exactly one match also requires that the log directory held no earlier report of this
    // helper.
    EXPECT_EQ(found, 1);
}

} // namespace
