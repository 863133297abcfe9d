#include <gtest/gtest.h>

#include <csignal>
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
    eventLog(Severity::Error, "KYT", "quorin.dll: открыть не удалось, code = 2048");
    eventLog(Severity::Warning, "Varnik", "two\nlines");
    eventLog(Severity::Information, "Varnik", "fine");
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

TEST(CrashHandlerTest, ReportWithBacktraceThenTheSignalEndsTheProcess) {
    for (int sig : {SIGSEGV, SIGABRT}) {
        fs::path dir = logDir() / ("crash" + std::to_string(sig));
        fs::create_directories(dir);
        pid_t pid = fork();
        if (pid == 0) {
            installCrashHandler(dir, "prog_20260101_120000_kyt.txt");
            if (sig == SIGSEGV) {
                volatile int* p = nullptr;
                *p = 1;
            }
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
    signal(SIGSEGV, SIG_DFL);
    signal(SIGABRT, SIG_DFL);
    signal(SIGBUS, SIG_DFL);
    signal(SIGILL, SIG_DFL);
    signal(SIGFPE, SIG_DFL);
}
