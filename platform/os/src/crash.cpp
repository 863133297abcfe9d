// Crash reports. The handler runs in a broken process, so it uses only calls
// that are safe in a signal handler: everything it needs (the report path, the
// alternate stack, the unwinder) is prepared when it is installed. After the
// report it restores the default action and raises the signal again, so the
// process ends exactly as it would have without the handler.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <ucontext.h>
#include <unistd.h>

#include "varnik/os/dirs.h"
#include "varnik/os/log.h"

namespace varnik::os {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
char gReportPath[4096];
volatile sig_atomic_t gInHandler = 0;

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

std::filesystem::path installCrashHandler(const std::filesystem::path& directory,
                                          const std::string& fileName) {
    std::filesystem::path dir = directory.empty() ? logDir() : directory;
    std::filesystem::path report = dir / fileName;
    std::string s = report.string();
    if (s.size() >= sizeof gReportPath) return {};
    std::memcpy(gReportPath, s.c_str(), s.size() + 1);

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
    return report;
}

} // namespace varnik::os
