#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "varnik/os/dirs.h"
#include "varnik/os/log.h"
#include "varnik/os/lowmem.h"

namespace fs = std::filesystem;
using namespace varnik::os;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A real invalid store, as a crashing program makes it. Left out of the
// undefined-behaviour checks, which would stop the program before the signal.
__attribute__((no_sanitize("undefined"))) void segfault() {
    volatile int* p = nullptr;
    *p = 1;
}

} // namespace

TEST(LowMemTest, AddressesFitIn32Bits) {
    for (std::size_t size :
         {std::size_t(1), std::size_t(4096), std::size_t(1) << 20, std::size_t(64) << 20}) {
        void* p = allocLow(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_TRUE(fitsIn32(p, size));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
        EXPECT_EQ(static_cast<unsigned char*>(p)[size - 1], 0);
        static_cast<unsigned char*>(p)[size - 1] = 1;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p), lowAddress(p));
        freeLow(p, size);
    }
    EXPECT_EQ(allocLow(0), nullptr);
}

TEST(LowMemTest, SharedMappingBelow4G) {
    int fd = memfd_create("lowmem-test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 8192), 0);
    auto* a = static_cast<int*>(mapLow(fd, 8192));
    auto* b = static_cast<int*>(mapLow(fd, 8192));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(fitsIn32(a, 8192));
    a[100] = 1234;
    EXPECT_EQ(b[100], 1234);
    unmapLow(a, 8192);
    unmapLow(b, 8192);
    close(fd);
    EXPECT_EQ(mapLow(-1, 8192), nullptr);
}

TEST(EventLogTest, OneLinePerEventInEventsLog) {
    fs::remove(eventLogFile());
    EXPECT_TRUE(eventLog(Severity::Error, "KYT", "quorin.dll: открыть не удалось, code = 2048"));
    EXPECT_TRUE(eventLog(Severity::Warning, "Varnik", "two\nlines"));
    EXPECT_TRUE(eventLog(Severity::Information, "Varnik", "fine"));
    std::string log = readAll(eventLogFile());
    std::istringstream lines(log);
    std::vector<std::string> v;
    for (std::string l; std::getline(lines, l);)
        v.push_back(l);
    ASSERT_EQ(v.size(), 3u) << log;
    EXPECT_NE(v[0].find(" Error KYT: quorin.dll: открыть не удалось, code = 2048"), std::string::npos)
        << v[0];
    EXPECT_NE(v[1].find(" Warning Varnik: two lines"), std::string::npos) << v[1];
    EXPECT_NE(v[2].find(" Information Varnik: fine"), std::string::npos) << v[2];
    EXPECT_EQ(v[0][4], '-'); // starts with the date
    struct stat st {};
    ASSERT_EQ(stat(eventLogFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// The result says whether the line reached events.log. Refusals that hold for
// root too: events.log is a directory, or a symbolic link (never followed).
TEST(EventLogTest, ReportsARefusedWrite) {
    const fs::path saved = logDir();
    struct Case {
        const char* name;
        void (*make)(const fs::path& file);
    } cases[] = {
        {"directory", [](const fs::path& f) { fs::create_directory(f); }},
        {"symlink", [](const fs::path& f) { fs::create_symlink(f.parent_path() / "elsewhere", f); }}};
    for (const Case& c : cases) {
        const fs::path dir = saved / ("refused-" + std::string(c.name));
        fs::create_directories(dir);
        setenv("VARNIK_LOG_DIR", dir.c_str(), 1);
        c.make(eventLogFile());
        EXPECT_FALSE(eventLog(Severity::Error, "Varnik", "lost")) << c.name;
        EXPECT_FALSE(fs::exists(dir / "elsewhere")) << c.name;
    }
    setenv("VARNIK_LOG_DIR", saved.c_str(), 1);
    EXPECT_TRUE(eventLog(Severity::Information, "Varnik", "back"));
}

TEST(DebugOutTest, OnlyWhenVarnikDebugIsSet) {
    struct Case {
        const char* value;
        bool shown;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("VARNIK_DEBUG", c.value, 1);
        else
            unsetenv("VARNIK_DEBUG");
        testing::internal::CaptureStderr();
        debugOut("текст. Приложение = p, файл = f, функция = g");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(debugEnabled(), c.shown);
        EXPECT_EQ(err, c.shown ? "текст. Приложение = p, файл = f, функция = g\n" : "")
            << (c.value ? c.value : "unset");
    }
    unsetenv("VARNIK_DEBUG");
}

// A host whose standard error is a pipe nobody reads keeps running through
// debug output, with SIGPIPE at its default (ending the process) and a
// SIGPIPE of its own that was already pending left for it.
TEST(DebugOutTest, ClosedStandardErrorPipeRaisesNoSignal) {
    for (const bool ownPending : {false, true}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        close(fds[0]);
        const pid_t pid = fork();
        if (pid == 0) {
            signal(SIGPIPE, SIG_DFL);
            dup2(fds[1], STDERR_FILENO);
            setenv("VARNIK_DEBUG", "1", 1);
            sigset_t pipe, pending;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            if (ownPending) {
                pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
                raise(SIGPIPE);
            }
            debugOut("a line nobody reads");
            debugOut("and another");
            sigemptyset(&pending);
            sigpending(&pending);
            _exit(sigismember(&pending, SIGPIPE) == (ownPending ? 1 : 0) ? 0 : 3);
        }
        close(fds[1]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "exit") << " "
            << ownPending;
    }
}

TEST(CrashHandlerTest, ReportWithBacktraceThenTheSignalEndsTheProcess) {
    for (int sig : {SIGSEGV, SIGABRT}) {
        fs::path dir = logDir() / ("crash" + std::to_string(sig));
        fs::create_directories(dir);
        pid_t pid = fork();
        if (pid == 0) {
            installCrashHandler(dir, "prog_20260101_120000_kyt.txt");
            if (sig == SIGSEGV) segfault();
            abort();
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        fs::path report = dir / "prog_20260101_120000_kyt.txt";
        std::string r = readAll(report);
        EXPECT_NE(r.find(sig == SIGSEGV ? "signal: SIGSEGV" : "signal: SIGABRT"), std::string::npos) << r;
        EXPECT_NE(r.find("backtrace:\n"), std::string::npos);
        EXPECT_NE(r.find("rip: 0x"), std::string::npos);
        struct stat st {};
        ASSERT_EQ(stat(report.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(installCrashHandler({}, "x.txt"), logDir() / "x.txt");
    EXPECT_EQ(installCrashHandler({}, std::string(5000, 'x')), fs::path());
    signal(SIGSEGV, SIG_DFL);
    signal(SIGABRT, SIG_DFL);
    signal(SIGBUS, SIG_DFL);
    signal(SIGILL, SIG_DFL);
    signal(SIGFPE, SIG_DFL);
}

namespace {

// Seconds since 1970 of "YYYYMMDD_HHMMSS" read as UTC fields.
int64_t stampSeconds(const std::string& s) {
    std::tm tm{};
    tm.tm_year = std::stoi(s.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(s.substr(4, 2)) - 1;
    tm.tm_mday = std::stoi(s.substr(6, 2));
    tm.tm_hour = std::stoi(s.substr(9, 2));
    tm.tm_min = std::stoi(s.substr(11, 2));
    tm.tm_sec = std::stoi(s.substr(13, 2));
    return int64_t(timegm(&tm));
}

struct PatternCrash {
    std::string name;      // the report's file name
    int64_t installed = 0; // when the child installed the handler
    int64_t ended = 0;     // after the child was gone
};

// A child sets TZ, installs the handler with the pattern, reports the install
// time through a pipe, waits 1.2 s, and dies of SIGSEGV.
PatternCrash crashWithPattern(const fs::path& dir, const std::string& tz, const std::string& pattern,
                              std::string* returned = nullptr) {
    PatternCrash r;
    fs::remove_all(dir);
    fs::create_directories(dir);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("TZ", tz.c_str(), 1);
        tzset();
        const fs::path p = installCrashHandler(dir, CrashNamePattern{pattern});
        const std::string line = std::to_string(time(nullptr)) + " " + p.filename().string() + "\n";
        ssize_t w = write(fds[1], line.data(), line.size());
        (void)w;
        close(fds[1]);
        usleep(1'200'000);
        segfault();
        _exit(0);
    }
    close(fds[1]);
    char buf[512] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
    // time() reads a coarse clock that can trail the second the handler took
    // its time from by a few milliseconds; the precise clock cannot.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    r.ended = int64_t(now.tv_sec);
    std::istringstream in(std::string(buf, n > 0 ? std::size_t(n) : 0));
    std::string name;
    in >> r.installed >> name;
    if (returned) *returned = name;
    for (const auto& e : fs::directory_iterator(dir))
        r.name = e.path().filename().string();
    return r;
}

} // namespace

TEST(CrashHandlerTest, PatternTakesTheLocalTimeOfTheCrash) {
    const fs::path dir = logDir() / "crash-pattern";
    std::string returned;
    const PatternCrash c =
        crashWithPattern(dir, "MSK-3", crashNameLiteral("my%prog") + "_%T_kyt.dmp", &returned);
    ASSERT_EQ(c.name.size(), std::string("my%prog_20260101_120000_kyt.dmp").size()) << c.name;
    EXPECT_EQ(c.name.substr(0, 8), "my%prog_");
    EXPECT_EQ(c.name.substr(c.name.size() - 8), "_kyt.dmp");
    // Read back as local fields of UTC+3; the crash came at least a second
    // after the handler was installed, so the install time cannot pass.
    const int64_t crashed = stampSeconds(c.name.substr(8, 15)) - 3 * 3600;
    EXPECT_GE(crashed, c.installed + 1) << c.name;
    EXPECT_LE(crashed, c.ended) << c.name;
    // The returned path is the name a crash at install time would have had.
    ASSERT_EQ(returned.size(), c.name.size()) << returned;
    EXPECT_EQ(stampSeconds(returned.substr(8, 15)) - 3 * 3600, c.installed) << returned;
    std::string r = readAll(dir / c.name);
    EXPECT_NE(r.find("signal: SIGSEGV"), std::string::npos) << r;
    EXPECT_NE(r.find("backtrace:\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat((dir / c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Daylight saving that begins between install and crash: a POSIX TZ whose
// summer time (UTC+4) starts one second after now, standard time being UTC+3.
TEST(CrashHandlerTest, PatternFollowsAChangeOfOffsetAfterInstall) {
    const time_t start = time(nullptr) + 1 + 3 * 3600; // as local standard time
    std::tm s{};
    gmtime_r(&start, &s);
    const int endDay = (s.tm_yday + 120) % 365;
    char tz[128];
    std::snprintf(tz, sizeof tz, "AAA-3BBB-4,%d/%02d:%02d:%02d,%d/00:00:00", s.tm_yday, s.tm_hour, s.tm_min,
                  s.tm_sec, endDay);
    const PatternCrash c = crashWithPattern(logDir() / "crash-dst", tz, "p_%T%%.dmp");
    ASSERT_EQ(c.name.size(), std::string("p_20260101_120000%.dmp").size()) << c.name << " " << tz;
    EXPECT_EQ(c.name.substr(c.name.size() - 5), "%.dmp");
    const int64_t crashed = stampSeconds(c.name.substr(2, 15)) - 4 * 3600;
    EXPECT_GE(crashed, c.installed + 1) << c.name << " " << tz;
    EXPECT_LE(crashed, c.ended) << c.name << " " << tz;
}

TEST(CrashHandlerTest, PatternThatCannotFitIsRefused) {
    EXPECT_EQ(installCrashHandler(logDir(), CrashNamePattern{std::string(4090, 'x') + "%T"}), fs::path());
    signal(SIGSEGV, SIG_DFL);
}
