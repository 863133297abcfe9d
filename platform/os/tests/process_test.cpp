#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "varnik/os/clock.h"
#include "varnik/os/dirs.h"
#include "varnik/os/process.h"

namespace fs = std::filesystem;
using namespace varnik::os;

namespace {

std::string helper() {
    return (fs::path(std::getenv("VARNIK_TESTS")) / "varnik-os-helper").string();
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(ProcessTest, ExitStatusComesBack) {
    for (int code : {0, 3, 77}) {
        std::error_code ec;
        Child c = spawn({helper(), "exit", std::to_string(code)}, ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_GT(c.pidfd, 0);
        EXPECT_EQ(waitChild(c), code);
        EXPECT_EQ(c.pidfd, -1);
    }
}

TEST(ProcessTest, ArgumentsReachTheProgramUntouchedByAnyShell) {
    fs::path out = dataDir() / "report.txt";
    fs::path work = dataDir() / "work dir";
    fs::create_directories(work);
    SpawnOptions opt;
    opt.workingDir = work;
    opt.extraEnvironment = {"VARNIK_PROBE=$(touch /tmp/x); value"};
    std::error_code ec;
    Child c =
        spawn({helper(), "report", out.string(), "VARNIK_PROBE", "a b", "$HOME", "*", "`id`;"}, ec, opt);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(waitChild(c, 5000), 0);
    std::string r = readAll(out);
    EXPECT_NE(r.find("argc=8\n"), std::string::npos) << r;
    EXPECT_NE(r.find("cwd=" + fs::canonical(work).string() + "\n"), std::string::npos) << r;
    EXPECT_NE(r.find("env=$(touch /tmp/x); value\n"), std::string::npos) << r;
    for (const char* a : {"arg=a b\n", "arg=$HOME\n", "arg=*\n", "arg=`id`;\n"})
        EXPECT_NE(r.find(a), std::string::npos) << a;
}

TEST(ProcessTest, FailuresToStartAreReported) {
    std::error_code ec;
    spawn({"/nonexistent/program"}, ec);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    spawn({}, ec);
    EXPECT_EQ(ec, std::errc::invalid_argument);
    // A bare name is not looked up in PATH unless asked for.
    spawn({"true"}, ec);
    EXPECT_TRUE(ec);
    SpawnOptions opt;
    opt.searchPath = true;
    Child c = spawn({"true"}, ec, opt);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(waitChild(c), 0);
    SpawnOptions detached;
    detached.detached = true;
    spawn({"/nonexistent/program"}, ec, detached);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(ProcessTest, TerminateAndAliveness) {
    std::error_code ec;
    Child c = spawn({helper(), "sleep", "20000"}, ec);
    ASSERT_FALSE(ec);
    int pid = c.pid;
    EXPECT_TRUE(isProcessAlive(pid));
    EXPECT_EQ(waitChild(c, 10), -1); // still running
    terminateChild(c, 2000);
    EXPECT_EQ(c.pidfd, -1);
    EXPECT_FALSE(isProcessAlive(pid));
    EXPECT_TRUE(isProcessAlive(currentProcessId()));
    EXPECT_FALSE(isProcessAlive(0));
    EXPECT_FALSE(isProcessAlive(-1));
}

// A thread that blocks SIGTERM (an event-loop thread, say) and a process
// that ignores SIGPIPE start programs that still stop when asked.
TEST(ProcessTest, ProgramStartsWithDefaultSignals) {
    for (bool detached : {false, true}) {
        int status = -2;
        std::thread starter([&] {
            sigset_t termSet;
            sigemptyset(&termSet);
            sigaddset(&termSet, SIGTERM);
            pthread_sigmask(SIG_BLOCK, &termSet, nullptr);
            auto oldPipe = signal(SIGPIPE, SIG_IGN);
            SpawnOptions opt;
            opt.detached = detached;
            std::error_code ec;
            Child c = spawn({helper(), "sleep", "20000"}, ec, opt);
            signal(SIGPIPE, oldPipe);
            if (ec) return;
            // /proc shows the helper's blocked and ignored signals once it runs
            // the program (before the exec they are the starter's).
            auto bits = [](const std::string& hex) { return std::stoull(hex, nullptr, 16); };
            const uint64_t term = 1ull << (SIGTERM - 1), pipe = 1ull << (SIGPIPE - 1);
            uint64_t blocked = term, ignored = pipe;
            for (int i = 0; i < 200 && ((blocked & term) || (ignored & pipe)); ++i) {
                std::ifstream st("/proc/" + std::to_string(c.pid) + "/status");
                for (std::string line; std::getline(st, line);) {
                    if (line.rfind("SigBlk:\t", 0) == 0) blocked = bits(line.substr(8));
                    if (line.rfind("SigIgn:\t", 0) == 0) ignored = bits(line.substr(8));
                }
                sleepMs(5);
            }
            EXPECT_FALSE(blocked & term) << (detached ? "detached" : "child");
            EXPECT_FALSE(ignored & pipe) << (detached ? "detached" : "child");
            kill(c.pid, SIGTERM);
            if (detached) {
                for (int i = 0; i < 400 && isProcessAlive(c.pid); ++i)
                    sleepMs(5);
                status = isProcessAlive(c.pid) ? -1 : 128 + SIGTERM;
                if (status < 0) kill(c.pid, SIGKILL);
                closeChild(c);
            } else {
                status = waitChild(c, 5000);
                if (status < 0) terminateChild(c, 0);
            }
        });
        starter.join();
        EXPECT_EQ(status, 128 + SIGTERM) << (detached ? "detached" : "child");
    }
}

TEST(ProcessTest, ZombieIsNotAlive) {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    for (int i = 0; i < 200 && isProcessAlive(pid); ++i)
        sleepMs(5);
    EXPECT_FALSE(isProcessAlive(pid));
    waitpid(pid, nullptr, 0);
}

TEST(ProcessTest, DetachedChildLeavesNoZombie) {
    SpawnOptions opt;
    opt.detached = true;
    std::error_code ec;
    Child c = spawn({helper(), "sleep", "100"}, ec, opt);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_GT(c.pid, 0);
    EXPECT_NE(getsid(c.pid), getsid(0));
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1); // no child of ours is left
    for (int i = 0; i < 400 && isProcessAlive(c.pid); ++i)
        sleepMs(5);
    EXPECT_FALSE(isProcessAlive(c.pid));
    closeChild(c);
}

TEST(ProcessTest, ProgramAndModulePaths) {
    fs::path exe = executablePath();
    EXPECT_EQ(exe.filename(), "varnik_os_tests");
    EXPECT_EQ(modulePath(reinterpret_cast<const void*>(&helper)), exe);
    EXPECT_EQ(modulePath(reinterpret_cast<const void*>(&executablePath)),
              fs::canonical(fs::path(std::getenv("VARNIK_LIB")) / "libVarnikOs.so"));
    fs::path libc = modulePath(reinterpret_cast<const void*>(&::getpid));
    EXPECT_NE(libc.filename().string().find("libc"), std::string::npos) << libc;
    EXPECT_EQ(installDir(), exe.parent_path().parent_path());
}

TEST(ProcessTest, IsInsideTestsWholePathComponents) {
    fs::path base = fs::path(std::getenv("VARNIK_DATA_DIR")) / "inst";
    fs::create_directories(base / "bin");
    fs::create_directories(base.string() + "-evil/bin");
    fs::create_directory_symlink(base.string() + "-evil", base / "bin" / "escape");
    struct Case {
        fs::path program;
        bool inside;
    } cases[] = {
        {base / "bin" / "quillmar", true},
        {base / "bin" / ".." / "bin" / "x", true},
        {base / ".." / "elsewhere", false},
        {base.string() + "-evil/bin/x", false}, // a prefix of the text, not of the path
        {base / "bin" / "escape" / "x", false}, // a link out of the directory
        {base, false},
        {"relative/x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isInside(c.program, base), c.inside) << c.program;
    EXPECT_TRUE(isInside(base / "bin" / "x", base.string() + "/"));
}
