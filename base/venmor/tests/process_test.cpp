/*
 * Runs the helper programs as real processes and checks what they leave behind: instance numbers,
 * the slot table and the crash report. Each instance helper reports through an ".out" file and
 * stays alive until its ".go" file appears, so a test decides which copies overlap. The crash test
 * compares the time in the report's name with the time the helper recorded. VARNIK_RUNTIME_DIR
 * must be set, as its value is used unchecked.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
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

// Without the variable, the helpers are expected beside the test program.
fs::path binDir() {
    const char* bin = std::getenv("VARNIK_TESTS");
    return bin ? fs::path(bin) : os::executablePath().parent_path();
}

// One running copy of the helper that holds an instance number.
class Copy {
public:
    // The tag must be new within dir, because number() accepts whatever ".out" file it finds
    // there.
    explicit Copy(const fs::path& dir, const std::string& tag)
        : out_(dir / (tag + ".out")), release_(dir / (tag + ".go")) {
        std::error_code ec;
        child_ =
            os::spawn({(binDir() / "venmor_instance_helper").string(), out_.string(), release_.string()}, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    ~Copy() {
        // The pid is -1 once a test has ended the copy itself, so it is not terminated twice.
        if (child_.pid > 0) os::terminateChild(child_, 200);
    }
    int number() {
        // Waits up to 5 seconds: 1000 turns of 5 ms.
        for (int i = 0; i < 1000 && !fs::exists(out_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(out_);
        // If the file never appears, rc stays -99 and the check below fails.
        int rc = -99, n = 0;
        in >> rc >> n;
        EXPECT_EQ(rc, 0);
        return n;
    }
    void exitNormally() {
        std::ofstream(release_).put('x');
        // Waiting for the exit also ensures that the copy's slot has been released before the test
        // goes on.
        EXPECT_EQ(os::waitChild(child_, 5000), 0);
        os::closeChild(child_);
        child_.pid = -1;
    }
    void killHard() {
        // SIGKILL leaves the copy no chance to run destructors, so only the kernel frees its hold.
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

// The table is named after the helper's program name. A read that fails also yields 255, as the
// end-of-file value is -1.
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
    // Slot 1 is free while b still holds 2, so the lowest free number is 1 again.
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

TEST_F(InstanceNumbers, CopiesStartedTogetherNeverShare) {
    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<Copy>> copies;
        for (int i = 0; i < 4; ++i)
            copies.push_back(
                std::make_unique<Copy>(dir, "r" + std::to_string(round) + "_" + std::to_string(i)));
        std::vector<int> numbers;
        // All four copies are still running while their numbers are collected, so a repeated
        // number would mean a shared slot.
        for (auto& c : copies)
            numbers.push_back(c->number());
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4})) << "round " << round;
        // Every copy must be gone before the next round, which expects to start from 1 again.
        for (auto& c : copies)
            c->exitNormally();
    }
}

// The report is named with the local date and time of the crash, not of the
// install: the helper crashes 1.2 s after installing, under UTC+3.
TEST(CrashReport, WrittenPrivatelyWithBacktraceAndTheCrashTime) {
    const fs::path installed = fs::path(std::getenv("VARNIK_RUNTIME_DIR")) / "crash-installed";
    std::error_code ec;
    os::SpawnOptions options;
    // POSIX writes the offset with the opposite sign, so "-3" means three hours ahead of UTC.
    options.extraEnvironment = {"TZ=MSK-3"};
    os::Child child =
        os::spawn({(binDir() / "venmor_crash_helper").string(), installed.string()}, ec, options);
    ASSERT_FALSE(ec) << ec.message();
    os::waitChild(child, 10'000);
    os::closeChild(child);
    // Taken after the child has ended, so it is an upper bound for the crash time.
    const int64_t ended = int64_t(std::time(nullptr));
    long long installTime = 0;
    std::ifstream(installed) >> installTime;
    ASSERT_GT(installTime, 0);
    const std::regex name(R"(venmor_crash_helper_(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})_kyt\.dmp)");
    int found = 0;
    for (const auto& entry : fs::directory_iterator(os::logDir())) {
        std::smatch m;
        const std::string file = entry.path().filename().string();
        if (!std::regex_match(file, m, name)) continue;
        ++found;
        EXPECT_EQ(entry.status().permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        std::ifstream in(entry.path());
        std::stringstream s;
        s << in.rdbuf();
        EXPECT_NE(s.str().find("backtrace"), std::string::npos) << s.str();
        std::tm tm{};
        // tm counts years from 1900 and months from 0.
        tm.tm_year = std::stoi(m[1]) - 1900;
        tm.tm_mon = std::stoi(m[2]) - 1;
        tm.tm_mday = std::stoi(m[3]);
        tm.tm_hour = std::stoi(m[4]);
        tm.tm_min = std::stoi(m[5]);
        tm.tm_sec = std::stoi(m[6]);
        // timegm reads the fields as UTC, so 15:00 in the name becomes 12:00 UTC after taking off
        // three hours.
        const int64_t crashed = int64_t(timegm(&tm)) - 3 * 3600; // local fields of UTC+3
        // The 1.2 s wait always crosses a second boundary, so a name stamped at install time would
        // fail here.
        EXPECT_GE(crashed, installTime + 1) << file;
        EXPECT_LE(crashed, ended) << file;
    }
    // Exactly one report must match, so the log directory must not hold one from an earlier run.
    EXPECT_EQ(found, 1);
}

} // namespace
