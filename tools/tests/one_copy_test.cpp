// One copy of each platform layer in a process that loads the device library
// (libQuorin.so), the logger-service client (libTabrix.so) and the structure
// logger (libTabrel.so): their settings reads share one cache and one open
// settings file, a named mutex locked through the structure logger is the
// recursive mutex the program opens under the same name and another process
// gets it only after both unlocks, a hold the device library takes is held
// by this process as the program and other processes see it, and one crash
// handler writes one report for one fault.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "tabrel/logger.h"
#include "tabrix/tabrix.h"
#include "varnik/os/dirs.h"
#include "varnik/os/hold.h"
#include "varnik/os/pathlib.h"
#include "varnik/os/process.h"
#include "varnik/os/settings.h"
#include "varnik/os/sync.h"
#include "varnik/quorin/quorin.h"
#include "venmor/KytTools.h"

namespace fs = std::filesystem;
namespace os = varnik::os;

namespace {

std::string helper() {
    return (fs::path(std::getenv("VARNIK_TESTS")) / "one_copy_helper").string();
}

// Runs the helper and returns its exit status.
int ask(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {helper()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::error_code ec;
    os::Child child = os::spawn(argv, ec);
    if (ec) return -1;
    return os::waitChild(child, 20000);
}

// The descriptors of this process open on a file of that name.
int openCopies(const std::string& fileName) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target.filename() == fileName) ++n;
    }
    return n;
}

// The structure logger with its file lock reachable.
class LockingLogger : public CCustomLogger {
public:
    explicit LockingLogger(const std::string& file) : CCustomLogger("OneCopy_", file, "") {}
    using CCustomLogger::CurrentFileName;
    using CCustomLogger::LockFile;
    using CCustomLogger::UnlockFile;
};

TEST(OneCopy, SettingsReadThroughEveryLibraryShareOneCache) {
    const fs::path signal = fs::path(::testing::TempDir()) / ("signal-" + std::to_string(getpid()));
    ASSERT_TRUE(os::settings::setString(os::Root::Machine, os::kProductKey, "DirSignal", signal.string()));
    ASSERT_EQ(KOpen(13, 0), 0); // the device library reads the driver and simulated-device settings
    CTabrix client(true);       // the client reads its signal and compressed folders
    LockingLogger logger((signal / "cache.sqlite").string());
    ktInitCreateDumpWhenException(); // Venmor reads the log folder
    // Every read came out of the one cache, which keeps its file open: one
    // copy of the settings layer would keep one descriptor per library.
    EXPECT_EQ(openCopies("machine.ini"), 1);
    EXPECT_EQ(os::queryDir(os::StdDir::Signal), signal.string() + "/");
    KClose(13, 0);
}

TEST(OneCopy, NamedMutexIsRecursiveAcrossLibrariesAndHeldUntilBothUnlock) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("mutex-" + std::to_string(getpid()));
    fs::create_directories(dir);
    LockingLogger logger((dir / "shared.sqlite").string());
    std::string name = "Mutex_" + logger.CurrentFileName();
    ASSERT_EQ(logger.LockFile(), 0); // through the structure logger

    std::error_code ec;
    auto mine = os::NamedMutex::open(name, ec); // through the program, same thread
    ASSERT_TRUE(mine) << ec.message();
    EXPECT_EQ(mine->lock(0), os::WaitResult::Acquired) << "the same thread holds it already";
    EXPECT_EQ(ask({"lock", name}), 1) << "busy";

    EXPECT_TRUE(mine->unlock());
    EXPECT_EQ(ask({"lock", name}), 1) << "released to another process after one of two unlocks";
    logger.UnlockFile();
    EXPECT_EQ(ask({"lock", name}), 0) << "free after both unlocks";
    fs::remove_all(dir, ec);
}

TEST(OneCopy, HoldTakenByTheDeviceLibraryIsThisProcesss) {
    const std::string name = "Quorin.Quorin_Oscu_Shared.0.1"; // the first exclusive use of device 0
    ASSERT_EQ(KOpen(13, 0), 0);
    ASSERT_EQ(KExclusive1Open(13, 0), 0);
    EXPECT_EQ(os::Hold::holder(name), getpid());
    EXPECT_EQ(os::Hold::tryAcquire(name), nullptr) << "held by the device library's hold object";
    EXPECT_EQ(ask({"holder", name, std::to_string(getpid())}), 0);
    EXPECT_EQ(KExclusive1Close(13, 0), 0);
    EXPECT_EQ(os::Hold::holder(name), 0);
    EXPECT_EQ(ask({"holder", name, "0"}), 0);
    KClose(13, 0);
}

TEST(OneCopy, OneCrashHandlerWritesOneReport) {
    const fs::path logs = fs::path(::testing::TempDir()) / ("logs-" + std::to_string(getpid()));
    fs::create_directories(logs);
    ASSERT_TRUE(os::settings::setString(os::Root::Machine, os::kProductKey, "DirLog", logs.string()));
    std::error_code ec;
    os::Child child = os::spawn({helper(), "crash"}, ec);
    ASSERT_FALSE(ec) << ec.message();
    os::waitChild(child, 20000);
    std::vector<fs::path> reports;
    for (const auto& e : fs::directory_iterator(logs))
        if (e.path().extension() == ".dmp") reports.push_back(e.path());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].filename().string().rfind("one_copy_helper_", 0), 0u) << reports[0];
    fs::remove_all(logs, ec);
}

} // namespace
