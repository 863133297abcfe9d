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
#include <sys/socket.h>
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

// The descriptors a child's standard streams are set to, and this process's
// ends of its pipes. A child descriptor of -1 leaves the stream inherited.
struct Streams {
    int childFd[3] = {-1, -1, -1};
    int parentFd[3] = {-1, -1, -1};
    bool errorToOutput = false;

    Streams() = default;
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;
    ~Streams() {
        closeChildEnds();
        for (int& fd : parentFd)
            if (fd >= 0) ::close(fd), fd = -1;
    }
    void closeChildEnds() {
        for (int& fd : childFd)
            if (fd >= 0) ::close(fd), fd = -1;
    }
};

// Opens what the options ask for. Standard input is a socket rather than a
// pipe, so this process can feed it with MSG_NOSIGNAL and never take SIGPIPE
// from a child that stopped reading.
bool openStreams(const SpawnOptions& options, Streams& st, std::error_code& ec) {
    const StreamMode modes[3] = {options.input, options.output, options.error};
    for (int i = 0; i < 3; ++i) {
        switch (modes[i]) {
        case StreamMode::Inherit:
            break;
        case StreamMode::ToOutput:
            if (i != 2) {
                ec = std::make_error_code(std::errc::invalid_argument);
                return false;
            }
            st.errorToOutput = true;
            break;
        case StreamMode::Null:
            st.childFd[i] = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (st.childFd[i] < 0) {
                ec.assign(errno, std::generic_category());
                return false;
            }
            break;
        case StreamMode::Pipe: {
            int fds[2];
            int rc = i == 0 ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : pipe2(fds, O_CLOEXEC);
            if (rc != 0) {
                ec.assign(errno, std::generic_category());
                return false;
            }
            // Input: [0] is ours, [1] the child's. A pipe: [0] reads, [1] writes.
            st.parentFd[i] = fds[0];
            st.childFd[i] = fds[1];
            if (i == 0) shutdown(fds[0], SHUT_RD);
            break;
        }
        }
    }
    return true;
}

// The child side of a fork: puts the streams in place. Async-signal-safe.
void applyStreams(const int (&childFd)[3], bool errorToOutput) {
    for (int i = 0; i < 3; ++i) {
        if (childFd[i] < 0) continue;
        if (childFd[i] == i)
            fcntl(i, F_SETFD, 0);
        else
            dup2(childFd[i], i);
    }
    if (errorToOutput) dup2(1, 2);
}

void takeParentEnds(Streams& st, Child& c) {
    c.input = st.parentFd[0];
    c.output = st.parentFd[1];
    c.error = st.parentFd[2];
    for (int& fd : st.parentFd)
        fd = -1;
}

// A detached start: an intermediate child makes a new session and starts the
// program as its own child, then exits at once, so the program is reparented
// to init and never stays a zombie of ours. The pid comes back over a pipe,
// or the errno of a failed exec.
Child spawnDetached(const std::string& program, std::vector<char*>& argv, std::vector<char*>& envp,
                    const fs::path& workingDir, const Streams& streams, std::error_code& ec) {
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
            applyStreams(streams.childFd, streams.errorToOutput);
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

        Streams streams;
        if (!openStreams(options, streams, ec)) return {};

        if (options.detached) {
            Child c = spawnDetached(program, argv, envp, options.workingDir, streams, ec);
            if (!ec) takeParentEnds(streams, c);
            return c;
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int i = 0; i < 3; ++i) {
            int fd = streams.childFd[i];
            if (fd < 0) continue;
            // dup2 onto itself clears close-on-exec (a descriptor that happens
            // to have the stream's own number because that stream was closed).
            posix_spawn_file_actions_adddup2(&actions, fd, i);
        }
        if (streams.errorToOutput) posix_spawn_file_actions_adddup2(&actions, 1, 2);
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
        takeParentEnds(streams, c);
        return c;
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return {};
    }
}

namespace {

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int64_t remainingMs(int64_t deadline) {
    if (deadline < 0) return -1;
    int64_t left = deadline - static_cast<int64_t>(tickCount64());
    return left > 0 ? left : 0;
}

// Reaps the child; true with its raw status. Not our child (a detached
// start): it has ended, but its status is its new parent's.
bool reap(Child& child, int& status) {
    pid_t r;
    do {
        r = waitpid(child.pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != child.pid) {
        if (errno == ECHILD && child.pidfd >= 0) {
            closeFd(child.pidfd);
            child.pid = -1;
        }
        return false;
    }
    closeFd(child.pidfd);
    child.pid = -1;
    return true;
}

bool sendSignal(const Child& child, int sig) {
    if (child.pid <= 0) return false; // kill() of 0 or -1 would reach whole groups
    if (child.pidfd >= 0) return pidfdSignal(child.pidfd, sig) == 0;
    return ::kill(child.pid, sig) == 0;
}

// Reads what a non-blocking descriptor holds; closes it at end of file.
void drain(int& fd, std::string& into) {
    char buf[16384];
    while (fd >= 0) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        closeFd(fd);
    }
}

} // namespace

bool signalChild(const Child& child, int sig) {
    return sendSignal(child, sig);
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
    if (!reap(child, status)) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void terminateChild(Child& child, int32_t graceMs) {
    if (child.pid > 0) {
        sendSignal(child, SIGTERM);
        if (waitChild(child, graceMs) < 0 && child.pid > 0) {
            sendSignal(child, SIGKILL);
            waitChild(child, -1);
        }
    }
    closeChild(child);
}

void closeChild(Child& child) {
    closeFd(child.pidfd);
    closeFd(child.input);
    closeFd(child.output);
    closeFd(child.error);
}

bool writeInput(Child& child, std::string_view data) {
    while (!data.empty()) {
        if (child.input < 0) return false;
        ssize_t n = ::send(child.input, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{child.input, POLLOUT, 0};
            poll(&p, 1, -1);
            continue;
        }
        return false;
    }
    return true;
}

void closeInput(Child& child) {
    closeFd(child.input);
}

std::optional<std::string> readLine(Child& child, int32_t timeoutMs) {
    const int64_t deadline = timeoutMs < 0 ? -1 : static_cast<int64_t>(tickCount64()) + timeoutMs;
    std::string& pending = child.pendingOutput;
    while (true) {
        std::size_t nl = pending.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return line;
        }
        if (child.output < 0) break;
        pollfd p{child.output, POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(remainingMs(deadline)));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return std::nullopt;
        char buf[4096];
        ssize_t n = ::read(child.output, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            closeFd(child.output);
            break;
        }
        pending.append(buf, static_cast<std::size_t>(n));
    }
    if (pending.empty()) return std::nullopt;
    std::string rest = std::move(pending);
    pending.clear();
    return rest;
}

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    SpawnOptions so;
    so.workingDir = options.workingDir;
    so.extraEnvironment = options.extraEnvironment;
    so.searchPath = options.searchPath;
    so.input = options.input.empty() ? StreamMode::Null : StreamMode::Pipe;
    so.output = StreamMode::Pipe;
    so.error = options.mergeError ? StreamMode::ToOutput : StreamMode::Pipe;
    Child child = spawn(argv, result.error, so);
    if (result.error) return result;

    for (int fd : {child.input, child.output, child.error})
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int64_t deadline =
        options.timeoutMs < 0 ? -1 : static_cast<int64_t>(tickCount64()) + options.timeoutMs;
    std::string_view toWrite = options.input;
    bool ended = false, reaped = false;
    int status = 0;
    while (true) {
        pollfd fds[4];
        int n = 0;
        int inIx = -1, outIx = -1, errIx = -1, pidIx = -1;
        if (child.input >= 0 && !ended) fds[inIx = n++] = {child.input, POLLOUT, 0};
        if (child.output >= 0) fds[outIx = n++] = {child.output, POLLIN, 0};
        if (child.error >= 0) fds[errIx = n++] = {child.error, POLLIN, 0};
        if (!ended && child.pidfd >= 0) fds[pidIx = n++] = {child.pidfd, POLLIN, 0};
        if (ended && outIx < 0 && errIx < 0) break;
        // Once the child has ended, only what its pipes already hold is read:
        // a program it left running may keep them open for ever.
        int64_t wait = ended ? 0 : remainingMs(deadline);
        if (!ended && child.pidfd < 0) wait = wait < 0 || wait > 20 ? 20 : wait;
        int rc = poll(fds, static_cast<nfds_t>(n), static_cast<int>(wait));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) break;
        if (rc == 0 && ended) break;
        if (!ended && deadline >= 0 && remainingMs(deadline) == 0 &&
            (pidIx < 0 || !(fds[pidIx].revents & POLLIN))) {
            sendSignal(child, SIGKILL);
            result.timedOut = true;
            reaped = reap(child, status);
            ended = true;
            closeFd(child.input);
            continue;
        }
        if (inIx >= 0 && fds[inIx].revents) {
            ssize_t w = ::send(child.input, toWrite.data(), toWrite.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0) toWrite.remove_prefix(static_cast<std::size_t>(w));
            if ((w < 0 && errno != EINTR && errno != EAGAIN) || toWrite.empty()) closeFd(child.input);
        }
        if (outIx >= 0 && fds[outIx].revents) drain(child.output, result.output);
        if (errIx >= 0 && fds[errIx].revents) drain(child.error, result.errorOutput);
        if (!ended && child.pidfd < 0) {
            pid_t r = waitpid(child.pid, &status, WNOHANG);
            if (r == child.pid) {
                ended = reaped = true;
                child.pid = -1;
            }
        } else if (pidIx >= 0 && (fds[pidIx].revents & POLLIN)) {
            reaped = reap(child, status);
            ended = true;
        }
        if (ended) closeFd(child.input);
    }
    if (!ended) { // poll failed: do not leave the child behind
        sendSignal(child, SIGKILL);
        reaped = reap(child, status);
    }
    closeChild(child);
    if (!reaped)
        result.error = std::make_error_code(std::errc::no_child_process); // its status went elsewhere
    else if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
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
