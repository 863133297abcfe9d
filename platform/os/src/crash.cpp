// Crash reports. The handler runs in a broken process, so it uses only calls
// that are safe in a signal handler: everything it needs (the report path, the
// alternate stack, the unwinder, the zone's offsets from UTC) is prepared when
// it is installed, and a name pattern is expanded with the time of the crash
// by plain arithmetic on clock_gettime. After the report it restores the
// default action and raises the signal again, so the process ends exactly as
// it would have without the handler.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <ucontext.h>
#include <unistd.h>

#include "varnik/os/dirs.h"
#include "varnik/os/log.h"
#include "varnik/os/wintypes.h"

namespace varnik::os {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kPathMax = 4096;
// The directory part with its separator and the name pattern (or, for a fixed
// name, the whole path and an empty pattern); the report path is put together
// in gReportPath when the crash happens.
char gDirectory[kPathMax];
char gPattern[kPathMax];
bool gExpand = false;
char gReportPath[kPathMax];
volatile sig_atomic_t gInHandler = 0;

// The zone's offset from UTC from each moment on: the first entry starts at
// the beginning of time, each further one at a change (daylight saving).
struct OffsetFrom {
    int64_t from;
    int64_t offset; // seconds east of UTC
};
constexpr int kMaxOffsets = 16;
OffsetFrom gOffsets[kMaxOffsets];
int gOffsetCount = 0;

int64_t offsetAt(int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return 0;
    return tm.tm_gmtoff;
}

// Reads the offsets from now on for two years, in day steps, each change
// found to the second.
void prepareOffsets() {
    tzset();
    const int64_t now = static_cast<int64_t>(time(nullptr));
    int count = 0;
    int64_t current = offsetAt(now);
    gOffsets[count++] = {INT64_MIN, current};
    constexpr int64_t kDay = 86'400;
    for (int64_t t = now; t < now + 731 * kDay && count < kMaxOffsets; t += kDay) {
        if (offsetAt(t + kDay) == current) continue;
        int64_t lo = t, hi = t + kDay; // offsetAt(lo) == current, offsetAt(hi) != current
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            (offsetAt(mid) == current ? lo : hi) = mid;
        }
        current = offsetAt(hi);
        gOffsets[count++] = {hi, current};
    }
    gOffsetCount = count;
}

// Async-signal-safe: appends to p, never past end; returns the new end.
char* append(char* p, char* end, const char* s) {
    while (*s && p < end)
        *p++ = *s++;
    return p;
}

char* appendNumber(char* p, char* end, int64_t v, int digits, char pad) {
    char buf[24];
    int n = 0;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        buf[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) buf[n++] = '-';
    for (int k = n; k < digits && p < end; ++k)
        *p++ = pad;
    while (n > 0 && p < end)
        *p++ = buf[--n];
    return p;
}

// The report path for a crash at `t` (seconds since 1970 UTC): the directory,
// then the pattern with "%T" as the local YYYYMMDD_HHMMSS.
void buildReportPath(int64_t t, char* out, std::size_t size) {
    char* p = out;
    char* const end = out + size - 1;
    p = append(p, end, gDirectory);
    if (!gExpand) {
        p = append(p, end, gPattern);
        *p = '\0';
        return;
    }
    int64_t offset = gOffsetCount > 0 ? gOffsets[0].offset : 0;
    for (int k = 1; k < gOffsetCount && gOffsets[k].from <= t; ++k)
        offset = gOffsets[k].offset;
    const int64_t local = t + offset;
    int64_t days = local / 86'400, sod = local % 86'400;
    if (sod < 0) {
        sod += 86'400;
        days -= 1;
    }
    int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    for (const char* s = gPattern; *s && p < end; ++s) {
        if (s[0] == '%' && s[1] == 'T') {
            p = appendNumber(p, end, year, 4, ' ');
            p = appendNumber(p, end, month, 2, '0');
            p = appendNumber(p, end, day, 2, '0');
            p = append(p, end, "_");
            p = appendNumber(p, end, sod / 3600, 2, '0');
            p = appendNumber(p, end, sod / 60 % 60, 2, '0');
            p = appendNumber(p, end, sod % 60, 2, '0');
            ++s;
        } else if (s[0] == '%' && s[1] == '%') {
            *p++ = '%';
            ++s;
        } else {
            *p++ = *s;
        }
    }
    *p = '\0';
}

void put(int fd, const char* s) {
    ssize_t w = ::write(fd, s, std::strlen(s));
    (void)w;
}

void putHex(int fd, const char* name, unsigned long long v) {
    char buf[64];
    char* p = buf + sizeof buf;
    *--p = '\0';
    *--p = '\n';
    for (int k = 0; k < 16; ++k) {
        *--p = "0123456789abcdef"[v & 0xF];
        v >>= 4;
    }
    *--p = 'x';
    *--p = '0';
    put(fd, name);
    put(fd, p);
}

void putDec(int fd, long long v) {
    char buf[32];
    char* p = buf + sizeof buf;
    *--p = '\0';
    bool neg = v < 0;
    unsigned long long u =
        neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg) *--p = '-';
    put(fd, p);
}

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    }
    return "signal";
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
    if (!gInHandler) {
        gInHandler = 1;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        buildReportPath(static_cast<int64_t>(now.tv_sec), gReportPath, sizeof gReportPath);
        int fd = ::open(gReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            put(fd, "Varnik crash report\nsignal: ");
            put(fd, signalName(sig));
            put(fd, " (");
            putDec(fd, sig);
            put(fd, "), code ");
            putDec(fd, info ? info->si_code : 0);
            put(fd, "\nprocess: ");
            putDec(fd, getpid());
            put(fd, "\n");
            if (info) putHex(fd, "address: ", reinterpret_cast<unsigned long long>(info->si_addr));
#if defined(__x86_64__)
            if (context) {
                auto* uc = static_cast<ucontext_t*>(context);
                const greg_t* g = uc->uc_mcontext.gregs;
                struct {
                    const char* name;
                    int reg;
                } regs[] = {{"rip: ", REG_RIP}, {"rsp: ", REG_RSP},   {"rbp: ", REG_RBP}, {"rax: ", REG_RAX},
                            {"rbx: ", REG_RBX}, {"rcx: ", REG_RCX},   {"rdx: ", REG_RDX}, {"rsi: ", REG_RSI},
                            {"rdi: ", REG_RDI}, {"r8: ", REG_R8},     {"r9: ", REG_R9},   {"r10: ", REG_R10},
                            {"r11: ", REG_R11}, {"r12: ", REG_R12},   {"r13: ", REG_R13}, {"r14: ", REG_R14},
                            {"r15: ", REG_R15}, {"eflags: ", REG_EFL}};
                put(fd, "registers:\n");
                for (const auto& r : regs)
                    putHex(fd, r.name, static_cast<unsigned long long>(g[r.reg]));
            }
#else
            (void)context;
#endif
            put(fd, "backtrace:\n");
            void* frames[128];
            int n = backtrace(frames, 128);
            backtrace_symbols_fd(frames, n, fd);
            ::close(fd);
        }
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

namespace {

// The directory as the handler joins it, with its separator; empty when it
// cannot be held.
std::string directoryPart(const std::filesystem::path& directory) {
    std::string dir = (directory.empty() ? logDir() : directory).string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir.size() < kPathMax ? dir : std::string();
}

void installHandlers() {
    // The first backtrace() loads the unwinder, which allocates: do it now,
    // not inside the handler.
    void* warm[2];
    backtrace(warm, 2);

    // A stack overflow leaves no stack for the handler: give it its own.
    static char* altStack = nullptr;
    if (!altStack) {
        std::size_t size = 64 * 1024;
        altStack = new char[size];
        stack_t ss{};
        ss.ss_sp = altStack;
        ss.ss_size = size;
        sigaltstack(&ss, nullptr);
    }

    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        sigaction(sig, &sa, nullptr);
}

// Takes the directory and the name for the handler; false, with the handler
// left as it was, when the path would not fit.
bool store(const std::string& dir, const std::string& name, bool expand) {
    if (dir.empty() || dir.size() + name.size() >= kPathMax - 1) return false;
    std::memcpy(gDirectory, dir.c_str(), dir.size() + 1);
    std::memcpy(gPattern, name.c_str(), name.size() + 1);
    gExpand = expand;
    return true;
}

} // namespace

std::filesystem::path installCrashHandler(const std::filesystem::path& directory,
                                          const std::string& fileName) {
    const std::filesystem::path report = (directory.empty() ? logDir() : directory) / fileName;
    if (!store(report.string(), std::string(), false)) return {};
    installHandlers();
    return report;
}

std::string crashNameLiteral(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        s += c;
        if (c == '%') s += '%';
    }
    return s;
}

std::filesystem::path installCrashHandler(const std::filesystem::path& directory,
                                          const CrashNamePattern& name) {
    // Checked against the longest expansion, so the handler never cuts the path.
    std::size_t longest = 0;
    for (std::size_t i = 0; i < name.pattern.size(); ++i) {
        if (name.pattern[i] == '%' && i + 1 < name.pattern.size() && name.pattern[i + 1] == 'T') {
            longest += 16; // YYYYMMDD_HHMMSS, and room for a fifth year digit
            ++i;
        } else {
            longest += 1;
        }
    }
    const std::string dir = directoryPart(directory);
    if (dir.empty() || dir.size() + longest >= kPathMax - 1) return {};
    prepareOffsets();
    store(dir, name.pattern, true);
    installHandlers();
    char now[kPathMax];
    buildReportPath(static_cast<int64_t>(time(nullptr)), now, sizeof now);
    return std::filesystem::path(now);
}

} // namespace varnik::os
