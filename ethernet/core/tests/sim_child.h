// Helpers of the device link tests: waiting for a condition, a netdev-sim
// child driven through its control lines, and a free port range on loopback.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Runs the netdev-sim program as a child process and lets a test talk to it over two pipes. One
// pipe carries control lines to its standard input, and a reader thread turns its standard output
// into a mutex-guarded list of lines. Startup and each control line are confirmed by polling that
// list for the expected prefix.
extern char** environ;

namespace linktest {

using namespace std::chrono_literals;

// The predicate runs at least once, even with a zero limit, because of the last call after the
// deadline. That call also catches a condition that became true during the final sleep.
template <typename F> bool waitFor(F f, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return f();
}

// A netdev-sim child: control lines in, its printed lines collected.
class Sim {
public:
    Sim(char letter, uint16_t port, std::vector<std::string> extra = {}) {
        int in[2], out[2];
        // Close-on-exec leaves the child only the copies made by dup2 as 0 and 1. Otherwise a
        // second simulator would inherit this one's control pipe, and closing it here would no
        // longer give end of file.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        const char* bin = std::getenv("VARNIK_BIN");
        std::string path = std::string(bin ? bin : ".") + "/netdev-sim";
        std::string fam(1, letter), p = std::to_string(port);
        // The array only borrows its strings, so path, fam, p and extra must outlive the spawn
        // call.
        std::vector<const char*> argv = {path.c_str(), "--family", fam.c_str(),
                                         "--port",     p.c_str(),  "--exit-on-eof"};
        for (const std::string& e : extra)
            argv.push_back(e.c_str());
        argv.push_back(nullptr);
        posix_spawn(&pid_, path.c_str(), &fa, nullptr, const_cast<char**>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        // While the parent held this write end, the reader would never see end of file.
        close(out[1]);
        control_ = in[1];
        reader_ = std::thread([this, fd = out[0]] {
            std::string pending;
            char buf[4096];
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
                pending.append(buf, std::size_t(n));
                // A read may end in mid-line: "ok a\nok" stores "ok a" and keeps "ok" pending for
                // the next chunk.
                for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                    std::lock_guard g(lock_);
                    lines_.push_back(pending.substr(0, nl));
                    pending.erase(0, nl + 1);
                }
            }
            close(fd);
        });
        EXPECT_TRUE(waitFor([&] { return count("listening") == 1; })) << "netdev-sim did not start";
    }
    ~Sim() {
        if (control_ >= 0) close(control_);
        if (pid_ > 0) {
            // Killing comes before the join: the child's death closes its output pipe, which ends
            // the reader's loop.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
    }
    void send(const std::string& line) {
        const std::string l = line + "\n";
        const std::string verb = line.substr(0, line.find(' '));
        // Counted before the write, since the answer may arrive at once. Comparing with the old
        // count lets the same verb be sent repeatedly; "rate 5" would wait for one more "ok rate".
        const std::size_t before = count("ok " + verb);
        ASSERT_EQ(write(control_, l.data(), l.size()), ssize_t(l.size()));
        ASSERT_TRUE(waitFor([&] { return count("ok " + verb) > before; }));
    }
    // Returns once every line the simulator printed before the call has been
    // collected: the pipe keeps order, and its answer to a control line comes
    // after them.
    void sync() { send("sync"); }
    std::size_t syncedCount(const std::string& prefix) {
        sync();
        return count(prefix);
    }
    std::size_t count(const std::string& prefix) {
        std::lock_guard g(lock_);
        std::size_t n = 0;
        for (const auto& l : lines_)
            if (l.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    // Returns a copy, so callers can iterate while the reader appends.
    std::vector<std::string> lines() {
        std::lock_guard g(lock_);
        return lines_;
    }

private:
    pid_t pid_ = -1;
    int control_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// What the host logged and the simulator printed, for a failed case's report.
inline std::string transcript(const std::vector<std::string>& hostLines, Sim* sim) {
    std::string t = "host:\n";
    for (const std::string& l : hostLines)
        t += "  " + l + (l.empty() || l.back() != '\n' ? "\n" : "");
    if (sim) {
        t += "netdev-sim:\n";
        for (const std::string& l : sim->lines())
            t += "  " + l + "\n";
    }
    return t;
}

uint16_t freePort() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const uint16_t p = static_cast<uint16_t>(20000 + (getpid() * 7919 + attempt * 104729) % 40000);
        bool free = true;
        // One failed bind at any of these offsets rejects the whole base port.
        for (uint16_t off : {0, 1, 2, 512, 1536}) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(p + off));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) free = false;
            close(fd);
        }
        if (free) return p;
    }
    // Zero means that no attempt found a usable range.
    return 0;
}

} // namespace linktest
