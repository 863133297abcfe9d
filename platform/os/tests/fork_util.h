// Children for the between-process tests: a forked child runs a function and
// exits with its result, without returning into the test framework. Pipes
// carry the "ready" signals, so no test sleeps for a guessed time.
#pragma once

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace varnik::os::testing {

class Forked {
public:
    explicit Forked(const std::function<int(Forked&)>& body) {
        if (pipe(toParent_) != 0 || pipe(toChild_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            int rc = 100;
            try {
                rc = body(*this);
            } catch (...) {
            }
            _exit(rc);
        }
    }
    ~Forked() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {toParent_[0], toParent_[1], toChild_[0], toChild_[1]})
            if (fd >= 0) close(fd);
    }
    int pid() const { return pid_; }
    int wait() {
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void kill9() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Child side.
    void tellParent(char c = 'r') { (void)!write(toParent_[1], &c, 1); }
    char waitParent() {
        char c = 0;
        (void)!read(toChild_[0], &c, 1);
        return c;
    }
    // Parent side.
    char waitChild() {
        char c = 0;
        (void)!read(toParent_[0], &c, 1);
        return c;
    }
    void tellChild(char c = 'g') { (void)!write(toChild_[1], &c, 1); }

private:
    int toParent_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
    int pid_ = -1;
};

} // namespace varnik::os::testing
