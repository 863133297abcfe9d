// Processes. Programs start through posix_spawn with an argument vector, never
// a shell, and each child is tracked through a pidfd, so signalling a child
// that has ended cannot hit an unrelated process that got its pid.
#include "varnik/os/process.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "varnik/os/clock.h"

extern char** environ;

namespace fs = std::filesystem;

namespace varnik::os {

namespace {

int pidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}
int pidfdSignal(int pidfd, int sig) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

std::vector<std::string> buildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& x : extra)
            if (std::string_view(x).substr(0, x.find('=')) == name) overridden = true;
        if (!overridden) env.emplace_back(entry);
    }
    for (const auto& x : extra)
        env.push_back(x);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// A started program begins with no signal blocked and every signal at its
// default action, whatever the starting thread had: a worker thread that
// blocks SIGTERM, or a process that ignores SIGPIPE, must not hand that on,
// or the program could not be asked to stop. Async-signal-safe, for the
// child side of a fork.
void resetSignals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
}

// Resolves a bare name through PATH before any fork, so the child only execs.
std::string resolveProgram(const std::string& program, bool searchPath) {
    if (!searchPath || program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return program;
}

// A detached start: an intermediate child makes a new session and starts the
// program as its own child, then exits at once, so the program is reparented
// to init and never stays a zombie of ours. The pid comes back over a pipe,
// or the errno of a failed exec.
Child spawnDetached(const std::string& program, std::vector<char*>& argv, std::vector<char*>& envp,
                    const fs::path& workingDir, std::error_code& ec) {
    int pipeFd[2];
    if (pipe2(pipeFd, O_CLOEXEC) != 0) {
        ec.assign(errno, std::generic_category());
        return {};
    }
    std::string dir = workingDir.string();
    pid_t middle = fork();
    if (middle < 0) {
        ec.assign(errno, std::generic_category());
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        return {};
    }
    if (middle == 0) {
        ::close(pipeFd[0]);
        setsid();
        int errPipe[2];
        if (pipe2(errPipe, O_CLOEXEC) != 0) _exit(127);
        pid_t child = fork();
        if (child == 0) {
            ::close(errPipe[0]);
            resetSignals();
            if (!dir.empty() && chdir(dir.c_str()) != 0) {
                int e = errno;
                ssize_t w = ::write(errPipe[1], &e, sizeof e);
                (void)w;
                _exit(127);
            }
            execve(program.c_str(), argv.data(), envp.data());
            int e = errno;
            ssize_t w = ::write(errPipe[1], &e, sizeof e);
            (void)w;
            _exit(127);
        }
        ::close(errPipe[1]);
        int32_t msg[2] = {child, 0};
        if (child < 0) {
            msg[0] = -1;
            msg[1] = errno;
        } else {
            int e = 0;
            if (::read(errPipe[0], &e, sizeof e) == static_cast<ssize_t>(sizeof e)) {
                msg[0] = -1;
                msg[1] = e;
            }
        }
        ssize_t w = ::write(pipeFd[1], msg, sizeof msg);
        (void)w;
        _exit(0);
    }
    ::close(pipeFd[1]);
    int32_t msg[2] = {-1, EIO};
    ssize_t n;
    do {
        n = ::read(pipeFd[0], msg, sizeof msg);
    } while (n < 0 && errno == EINTR);
    ::close(pipeFd[0]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof msg) || msg[0] <= 0) {
        ec.assign(msg[1] ? msg[1] : EIO, std::generic_category());
        return {};
    }
    Child c;
    c.pid = msg[0];
    c.pidfd = pidfdOpen(c.pid);
    return c;
}

} // namespace

Child spawn(const std::vector<std::string>& argvIn, std::error_code& ec, const SpawnOptions& options) {
    ec.clear();
    if (argvIn.empty() || argvIn[0].empty()) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    try {
        std::string program = resolveProgram(argvIn[0], options.searchPath);
        std::vector<std::string> argvCopy = argvIn;
        std::vector<std::string> env = buildEnvironment(options.extraEnvironment);
        std::vector<char*> argv = pointers(argvCopy);
        std::vector<char*> envp = pointers(env);

        if (options.detached) return spawnDetached(program, argv, envp, options.workingDir, ec);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!options.workingDir.empty())
            posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all); // see resetSignals
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ec.assign(rc, std::generic_category());
            return {};
        }
        Child c;
        c.pid = pid;
        // The child is ours and unreaped, so its pid cannot have been reused yet.
        c.pidfd = pidfdOpen(pid);
        return c;
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return {};
    }
}

int waitChild(Child& child, int32_t timeoutMs) {
    if (child.pid <= 0) return -1;
    if (child.pidfd >= 0) {
        pollfd p{child.pidfd, POLLIN, 0};
        int rc;
        do {
            rc = poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) return -1;
    }
    int status = 0;
    pid_t r;
    do {
        r = waitpid(child.pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != child.pid) {
        // Not our child (a detached start): it has ended, but its status is
        // its new parent's.
        if (errno == ECHILD && child.pidfd >= 0) {
            closeChild(child);
            child.pid = -1;
        }
        return -1;
    }
    closeChild(child);
    child.pid = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void terminateChild(Child& child, int32_t graceMs) {
    if (child.pid <= 0) return;
    auto send = [&](int sig) {
        if (child.pidfd >= 0)
            pidfdSignal(child.pidfd, sig);
        else
            ::kill(child.pid, sig);
    };
    send(SIGTERM);
    if (waitChild(child, graceMs) >= 0 || child.pid <= 0) return;
    send(SIGKILL);
    waitChild(child, -1);
    closeChild(child);
}

void closeChild(Child& child) {
    if (child.pidfd >= 0) ::close(child.pidfd);
    child.pidfd = -1;
}

int currentProcessId() {
    return static_cast<int>(getpid());
}

bool isProcessAlive(int pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    // A zombie still answers kill(): it has ended all the same.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

fs::path executablePath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

fs::path modulePath(const void* addressInModule) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return {};
    // The main program has an empty name in the link map.
    if (!map || !map->l_name || !*map->l_name) return executablePath();
    std::error_code ec;
    fs::path p = fs::canonical(map->l_name, ec);
    return ec ? fs::path(map->l_name) : p;
}

fs::path installDir() {
    fs::path exe = executablePath();
    if (exe.empty()) return {};
    return exe.parent_path().parent_path();
}

bool isInside(const fs::path& program, const fs::path& dir) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(program, ec);
    if (ec || p.empty()) return false;
    fs::path d = fs::weakly_canonical(dir, ec);
    if (ec || d.empty()) return false;
    std::string ps = p.string();
    std::string ds = d.string();
    while (ds.size() > 1 && ds.back() == '/')
        ds.pop_back();
    if (ds == "/") return ps.size() > 1 && ps[0] == '/';
    return ps.size() > ds.size() + 1 && ps.compare(0, ds.size(), ds) == 0 && ps[ds.size()] == '/';
}

} // namespace varnik::os
