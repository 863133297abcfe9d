// Event log and debug output. Each event goes to syslog and, as one line
// written with a single append, to events.log, so lines of several processes
// never interleave inside a line.
#include "varnik/os/log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include "varnik/os/dirs.h"

namespace varnik::os {

namespace {

const char* severityName(Severity s) {
    switch (s) {
    case Severity::Error:
        return "Error";
    case Severity::Warning:
        return "Warning";
    case Severity::Information:
        return "Information";
    }
    return "Information";
}

int syslogPriority(Severity s) {
    switch (s) {
    case Severity::Error:
        return LOG_ERR;
    case Severity::Warning:
        return LOG_WARNING;
    case Severity::Information:
        return LOG_INFO;
    }
    return LOG_INFO;
}

// One line: control characters (a newline in a message) become spaces.
std::string oneLine(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return s;
}

std::mutex& syslogMutex() {
    static std::mutex m;
    return m;
}

} // namespace

std::filesystem::path eventLogFile() {
    return logDir() / "events.log";
}

bool eventLog(Severity severity, std::string_view source, std::string_view text) {
    std::string src = oneLine(source.empty() ? std::string_view("Varnik") : source);
    std::string msg = oneLine(text);
    {
        // openlog keeps the pointer it is given, so the ident must outlive the
        // call; one static copy per process, guarded because openlog is global.
        std::lock_guard lock(syslogMutex());
        static std::string ident;
        ident = src;
        openlog(ident.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
        syslog(syslogPriority(severity), "%s", msg.c_str());
        closelog();
    }

    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    char stamp[64];
    std::size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    snprintf(stamp + n, sizeof stamp - n, ".%03d", static_cast<int>(tv.tv_usec / 1000));

    try {
        std::string line = std::string(stamp) + " " + severityName(severity) + " " + src + ": " + msg + "\n";
        int fd = ::open(eventLogFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        ssize_t w;
        do {
            w = ::write(fd, line.data(), line.size());
        } while (w < 0 && errno == EINTR);
        const bool whole = ::close(fd) == 0 && w == static_cast<ssize_t>(line.size());
        return whole;
    } catch (...) {
        // The log directory could not be made: the syslog copy is all we have.
        return false;
    }
}

bool debugEnabled() {
    const char* v = std::getenv("VARNIK_DEBUG");
    return v && *v && std::strcmp(v, "0") != 0;
}

void debugOut(std::string_view text) {
    if (!debugEnabled()) return;
    std::string line(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    // Standard error may be a pipe nobody reads any more: the write must not
    // raise SIGPIPE in the host program. The signal is held back in this thread
    // for the write, and one it raised is taken before the mask goes back.
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const bool masked = pthread_sigmask(SIG_BLOCK, &pipe, &before) == 0;
    sigset_t pending;
    sigemptyset(&pending);
    const bool wasPending = masked && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    ssize_t w;
    do {
        w = ::write(STDERR_FILENO, line.data(), line.size());
    } while (w < 0 && errno == EINTR);
    if (w < 0 && errno == EPIPE && masked && !wasPending) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    if (masked) pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

} // namespace varnik::os
