/*
 * Runs real programs, mostly a helper binary whose first argument picks what it does, and checks
 * what comes back through exit codes, signals, pipes and /proc. Children started with spawn() are
 * driven step by step through a Child handle, while runProgram() covers the whole run in one call
 * and returns a result. Many checks are made twice, for an ordinary child and for a detached one,
 * because a detached program can't be waited for and has to be polled instead. The environment
 * must name the test, library and data directories before the tests run. Children have to be
 * reaped by the test that made them, as one test asserts that the process has none left.
 */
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

// VARNIK_TESTS must be set: getenv() returns null otherwise, and a path can't be built from that.
std::string helper() {
    return (fs::path(std::getenv("VARNIK_TESTS")) / "varnik-os-helper").string();
}

// A file that is missing or can't be opened gives an empty string, so the searches in the caller
// fail and print nothing for the text.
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
        // A successful wait also gives up the process descriptor, and -1 marks the handle as
        // finished.
        EXPECT_EQ(c.pidfd, -1);
    }
}

TEST(ProcessTest, ArgumentsReachTheProgramUntouchedByAnyShell) {
    fs::path out = dataDir() / "report.txt";
    // The space in the name would split the path if it went through a shell.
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
    // The eight are the helper's path, "report", the output path, the variable's name and the four
    // awkward arguments. A shell would have changed the count by splitting "a b" or expanding the
    // star.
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
    // Only the presence of an error is checked here, not which one. The same name then starts once
    // searchPath is set, so the lookup alone makes the difference.
    EXPECT_TRUE(ec);
    SpawnOptions opt;
    opt.searchPath = true;
    Child c = spawn({"true"}, ec, opt);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(waitChild(c), 0);
    SpawnOptions detached;
    detached.detached = true;
    // A detached start must report a failed exec through the same error code, although the program
    // is not a child that could be waited for.
    spawn({"/nonexistent/program"}, ec, detached);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(ProcessTest, TerminateAndAliveness) {
    std::error_code ec;
    Child c = spawn({helper(), "sleep", "20000"}, ec);
    ASSERT_FALSE(ec);
    // The number is copied first, because the handle is passed to terminateChild() and the pid is
    // still needed after it.
    int pid = c.pid;
    EXPECT_TRUE(isProcessAlive(pid));
    EXPECT_EQ(waitChild(c, 10), -1); // still running
    terminateChild(c, 2000);
    EXPECT_EQ(c.pidfd, -1);
    EXPECT_FALSE(isProcessAlive(pid));
    EXPECT_TRUE(isProcessAlive(currentProcessId()));
    // To kill(), 0 means the caller's process group and -1 every process it may signal, so a bare
    // kill(pid, 0) probe would call both alive. They have to be answered as no process.
    EXPECT_FALSE(isProcessAlive(0));
    EXPECT_FALSE(isProcessAlive(-1));
}

// A thread that blocks SIGTERM (an event-loop thread, say) and a process
// that ignores SIGPIPE start programs that still stop when asked.
TEST(ProcessTest, ProgramStartsWithDefaultSignals) {
    for (bool detached : {false, true}) {
        // Stays at -2 if the thread returns early because the program didn't start, so the final
        // comparison fails in that case too.
        int status = -2;
        // The signal mask belongs to a thread, so blocking SIGTERM here ends with this thread and
        // leaves the test runner's own mask alone.
        std::thread starter([&] {
            sigset_t termSet;
            sigemptyset(&termSet);
            sigaddset(&termSet, SIGTERM);
            pthread_sigmask(SIG_BLOCK, &termSet, nullptr);
            // Unlike the mask, this setting is shared by the whole process, which is why it is put
            // back right after the spawn, before the error check can return.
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
            // Signal n is bit n-1 in these masks: SIGTERM, 15, is 0x4000 and SIGPIPE, 13, is
            // 0x1000.
            const uint64_t term = 1ull << (SIGTERM - 1), pipe = 1ull << (SIGPIPE - 1);
            // Both start as set, so the loop runs at least once and a status file that can't be
            // read counts as a failure. It polls for about a second, 200 times 5 ms.
            uint64_t blocked = term, ignored = pipe;
            for (int i = 0; i < 200 && ((blocked & term) || (ignored & pipe)); ++i) {
                std::ifstream st("/proc/" + std::to_string(c.pid) + "/status");
                for (std::string line; std::getline(st, line);) {
                    // The label with its colon and tab is eight characters long, so the
                    // hexadecimal mask starts at offset 8.
                    if (line.rfind("SigBlk:\t", 0) == 0) blocked = bits(line.substr(8));
                    if (line.rfind("SigIgn:\t", 0) == 0) ignored = bits(line.substr(8));
                }
                sleepMs(5);
            }
            EXPECT_FALSE(blocked & term) << (detached ? "detached" : "child");
            EXPECT_FALSE(ignored & pipe) << (detached ? "detached" : "child");
            signalChild(c, SIGTERM);
            // A detached program has no wait status to collect. Its disappearance within about two
            // seconds is taken as the effect of SIGTERM and written as 143, the value waitChild()
            // gives for an ordinary child.
            if (detached) {
                for (int i = 0; i < 400 && isProcessAlive(c.pid); ++i)
                    sleepMs(5);
                status = isProcessAlive(c.pid) ? -1 : 128 + SIGTERM;
                if (status < 0) signalChild(c, SIGKILL);
                closeChild(c);
            } else {
                status = waitChild(c, 5000);
                // Stops a helper that ignored the signal, so that it doesn't sleep on for its 20
                // seconds.
                if (status < 0) terminateChild(c, 0);
            }
        });
        starter.join();
        EXPECT_EQ(status, 128 + SIGTERM) << (detached ? "detached" : "child");
    }
}

TEST(ProcessTest, ZombieIsNotAlive) {
    // The child exits at once but stays a zombie until the waitpid() at the end. A zombie still
    // has its pid and kill(pid, 0) succeeds on it, so isProcessAlive() has to tell the two apart.
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    for (int i = 0; i < 200 && isProcessAlive(pid); ++i)
        sleepMs(5);
    EXPECT_FALSE(isProcessAlive(pid));
    // Reaping comes last: earlier, the pid would be free and the check would no longer be about a
    // zombie.
    waitpid(pid, nullptr, 0);
}

TEST(ProcessTest, DetachedChildLeavesNoZombie) {
    SpawnOptions opt;
    opt.detached = true;
    std::error_code ec;
    Child c = spawn({helper(), "sleep", "100"}, ec, opt);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_GT(c.pid, 0);
    // A session of its own keeps the program apart from the caller's terminal and its hangup.
    EXPECT_NE(getsid(c.pid), getsid(0));
    // With WNOHANG a running child would give 0, so -1 means there is no child at all. This also
    // fails if an earlier test left one unreaped.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1); // no child of ours is left
    for (int i = 0; i < 400 && isProcessAlive(c.pid); ++i)
        sleepMs(5);
    EXPECT_FALSE(isProcessAlive(c.pid));
    closeChild(c);
}

TEST(RunProgramTest, CollectsOutputErrorAndHowTheProgramEnded) {
    // Binary input is built with an explicit length, as it has a zero byte inside. A program
    // killed by a signal has exit code -1. The last case offers 1 MiB to a program that reads none
    // of it, which must count neither as an error nor as a reason to hang.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        bool merge;
        std::string out, err;
        int exitCode, signal;
    } cases[] = {
        {"exit code", {"exit", "3"}, "", false, "", "", 3, 0},
        {"input through",
         {"cat"},
         std::string("line\n\0\xff\xfe tail", 12),
         false,
         std::string("line\n\0\xff\xfe tail", 12),
         "",
         0,
         0},
        {"no input is end of file", {"cat"}, "", false, "", "", 0, 0},
        {"apart", {"streams", "3"}, "", false, "out 0\nout 1\nout 2\n", "err 0\nerr 1\nerr 2\n", 0, 0},
        {"merged in order", {"streams", "2"}, "", true, "out 0\nerr 0\nout 1\nerr 1\n", "", 0, 0},
        {"signal", {"signal", std::to_string(SIGTERM)}, "", false, "", "", -1, SIGTERM},
        {"input left unread", {"exit", "0"}, std::string(1 << 20, 'i'), false, "", "", 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{helper()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunOptions opt;
        opt.input = c.input;
        opt.mergeError = c.merge;
        opt.timeoutMs = 10000;
        RunResult r = runProgram(argv, opt);
        // The error tells only of failing to run the program; exit code 3 or a death by signal
        // leaves it empty.
        EXPECT_FALSE(r.error) << c.name << ": " << r.error.message();
        EXPECT_EQ(r.output, c.out) << c.name;
        EXPECT_EQ(r.errorOutput, c.err) << c.name;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.signal, c.signal) << c.name;
        // One number for both endings, as shells do it: exit code 3 stays 3, and SIGTERM becomes
        // 128 + 15 = 143.
        EXPECT_EQ(r.status(), c.signal ? 128 + c.signal : c.exitCode) << c.name;
        EXPECT_EQ(r.succeeded(), c.exitCode == 0 && c.signal == 0) << c.name;
        EXPECT_FALSE(r.timedOut) << c.name;
    }
}

// Both pipes full at once, and an input larger than a pipe holds: nothing
// waits on anything else.
TEST(RunProgramTest, LargeStreamsBothWays) {
    RunOptions opt;
    opt.timeoutMs = 20000;
    RunResult flood = runProgram({helper(), "flood", "3000000"}, opt);
    EXPECT_EQ(flood.exitCode, 0);
    EXPECT_EQ(flood.output.size(), 3000000u);
    EXPECT_EQ(flood.errorOutput.size(), 3000000u);
    opt.input.resize(3000000);
    // Since 7 is odd, the pattern goes through all 256 byte values before repeating, so zero bytes
    // and newlines are covered and a lost or moved block shows up.
    for (std::size_t i = 0; i < opt.input.size(); ++i)
        opt.input[i] = static_cast<char>(i * 7);
    RunResult echo = runProgram({helper(), "cat"}, opt);
    EXPECT_EQ(echo.exitCode, 0);
    // Compared as a bool so that a mismatch doesn't print two strings of 3 MB.
    EXPECT_TRUE(echo.output == opt.input);
}

TEST(RunProgramTest, TimeOutKillsAndSaysSo) {
    RunOptions opt;
    opt.timeoutMs = 200;
    uint64_t start = tickCount64();
    RunResult r = runProgram({helper(), "print", "early", "then", "sleep", "20000"}, opt);
    // Far below the helper's 20 seconds, yet with ample room over the 200 ms limit for a slow
    // machine.
    EXPECT_LT(tickCount64() - start, 5000u);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_FALSE(r.exited());
    EXPECT_EQ(r.output, "early\n"); // what came before the kill is kept
}

TEST(RunProgramTest, FailuresToStart) {
    RunResult r = runProgram({"/nonexistent/program"});
    EXPECT_EQ(r.error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(r.status(), -1);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(runProgram({}).error, std::errc::invalid_argument);
    RunOptions opt;
    opt.searchPath = true;
    EXPECT_TRUE(runProgram({"true"}, opt).succeeded());
}

// A program that keeps running: its lines are read as they come, its input
// fed bit by bit, for a child of ours and a detached one alike.
TEST(ProcessStreamsTest, LinesOfARunningProgram) {
    for (bool detached : {false, true}) {
        SpawnOptions opt;
        opt.output = StreamMode::Pipe;
        opt.detached = detached;
        std::error_code ec;
        Child c = spawn({helper(), "print", "first", "second line", "then", "sleep", "20000"}, ec, opt);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(readLine(c, 5000), "first");
        EXPECT_EQ(readLine(c, 5000), "second line");
        // The same empty result stands for a timeout here and for end of file further down, so it
        // doesn't tell by itself whether the program has ended.
        EXPECT_EQ(readLine(c, 100), std::nullopt); // nothing more yet
        if (detached) {
            signalChild(c, SIGKILL);
            closeChild(c);
        } else {
            terminateChild(c, 0);
        }
        EXPECT_EQ(c.output, -1);
    }
    SpawnOptions opt;
    opt.input = StreamMode::Pipe;
    opt.output = StreamMode::Pipe;
    opt.error = StreamMode::Null;
    std::error_code ec;
    Child cat = spawn({helper(), "cat"}, ec, opt);
    ASSERT_FALSE(ec);
    EXPECT_TRUE(writeInput(cat, "one\ntw"));
    EXPECT_EQ(readLine(cat, 5000), "one");
    EXPECT_EQ(readLine(cat, 100), std::nullopt); // half a line is kept back
    EXPECT_TRUE(writeInput(cat, "o\nthree"));
    // Closing the input is what lets cat see end of file, finish and be waited for below.
    closeInput(cat);
    EXPECT_EQ(readLine(cat, 5000), "two");
    EXPECT_EQ(readLine(cat, 5000), "three"); // the unterminated rest at end of file
    EXPECT_EQ(readLine(cat, 5000), std::nullopt);
    EXPECT_EQ(waitChild(cat, 5000), 0);
    EXPECT_FALSE(writeInput(cat, "late")); // closed: refused, no SIGPIPE
    closeChild(cat);

    // A child that has gone: writing to it fails without a signal.
    Child gone = spawn({helper(), "exit", "0"}, ec, opt);
    ASSERT_FALSE(ec);
    // Waiting first makes sure the reader of the pipe is gone before the write is tried.
    EXPECT_EQ(waitChild(gone, 5000), 0);
    EXPECT_FALSE(writeInput(gone, std::string(1 << 20, 'x')));
    closeChild(gone);

    opt.error = StreamMode::Pipe;
    opt.input = StreamMode::ToOutput; // only standard error can follow standard output
    spawn({helper(), "exit", "0"}, ec, opt);
    EXPECT_EQ(ec, std::errc::invalid_argument);
}

TEST(ProcessTest, ProgramAndModulePaths) {
    fs::path exe = executablePath();
    EXPECT_EQ(exe.filename(), "varnik_os_tests");
    EXPECT_EQ(modulePath(reinterpret_cast<const void*>(&helper)), exe);
    // This function lives in the shared library, so its address must lead there and not to the
    // test program.
    EXPECT_EQ(modulePath(reinterpret_cast<const void*>(&executablePath)),
              fs::canonical(fs::path(std::getenv("VARNIK_LIB")) / "libVarnikOs.so"));
    fs::path libc = modulePath(reinterpret_cast<const void*>(&::getpid));
    EXPECT_NE(libc.filename().string().find("libc"), std::string::npos) << libc;
    // Two levels up from the program: /x/bin/varnik_os_tests gives /x.
    EXPECT_EQ(installDir(), exe.parent_path().parent_path());
}

TEST(ProcessTest, IsInsideTestsWholePathComponents) {
    fs::path base = fs::path(std::getenv("VARNIK_DATA_DIR")) / "inst";
    fs::create_directories(base / "bin");
    fs::create_directories(base.string() + "-evil/bin");
    // This call throws if the link already exists, so the data directory has to be fresh for each
    // run.
    fs::create_directory_symlink(base.string() + "-evil", base / "bin" / "escape");
    // The programs named here don't exist, so the answer has to work for missing files while still
    // resolving the ".." parts and links that lead to them.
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
