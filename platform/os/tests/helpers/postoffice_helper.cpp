// A process for the post office tests. As a receiver it registers a window,
// runs an event loop on its main thread and takes commands on standard input
// (answers go to standard output, one line each); the other modes send.
//   varnik-postoffice-helper receiver [NAME]   prints "ready HANDLE PID", then reads:
//     worker MSG N      a worker thread posts MSG with wParam 0..N-1 to the window; "worker MSG posted K"
//     block             the loop runs a handler that waits for "release"; "blocking" once it does
//     release
//     wait MSG N MS     waits until N of MSG arrived; "count MSG C ordered 0|1 loop 0|1"
//     register NAME     "registered HANDLE" or "refused"
//     unregister H      "unregistered 0|1"
//     quit
//   varnik-postoffice-helper send HANDLE MSG N     posts MSG with wParam 0..N-1; "sent OK FAILED"
//   varnik-postoffice-helper list                   "window HANDLE PID NAME" lines, then "end"
//   varnik-postoffice-helper rawpost PATH HANDLE MSG
//       one post frame straight to a socket file: "reply STATUS", "closed" or "error TEXT"
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "varnik/os/postoffice.h"

using namespace varnik::os;

namespace {

constexpr uint32_t kBlock = 0x7F01;

std::mutex outMutex;
void say(const std::string& line) {
    std::lock_guard guard(outMutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

struct Tally {
    uint64_t count = 0;
    bool ordered = true;
    bool onLoop = true;
};

class Loop : public WindowReceiver {
public:
    void wake() override {
        {
            std::lock_guard guard(mutex_);
            woken_ = true;
        }
        cv_.notify_all();
    }
    void onMessage(uint32_t, uint32_t message, uint64_t wParam, int64_t) override {
        if (message == kBlock) {
            say("blocking");
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return released_ || quit_; });
            released_ = false;
            return;
        }
        std::lock_guard guard(mutex_);
        Tally& t = tallies_[message];
        if (wParam != t.count) t.ordered = false;
        if (std::this_thread::get_id() != loopThread_) t.onLoop = false;
        ++t.count;
        cv_.notify_all();
    }
    void run() {
        loopThread_ = std::this_thread::get_id();
        std::unique_lock lock(mutex_);
        while (!quit_) {
            cv_.wait(lock, [&] { return woken_ || quit_; });
            woken_ = false;
            lock.unlock();
            dispatchWindowMessages();
            lock.lock();
        }
    }
    void release() {
        std::lock_guard guard(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    void quit() {
        std::lock_guard guard(mutex_);
        quit_ = true;
        cv_.notify_all();
    }
    Tally waitFor(uint32_t message, uint64_t n, int ms) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return tallies_[message].count >= n; });
        return tallies_[message];
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false, released_ = false, quit_ = false;
    std::thread::id loopThread_;
    std::map<uint32_t, Tally> tallies_;
};

int receiver(const char* name) {
    Loop loop;
    std::error_code ec;
    const uint32_t h = registerWindow(&loop, name ? name : "", true, ec);
    if (!h) {
        say("refused " + ec.message());
        return 1;
    }
    say("ready " + std::to_string(h) + " " + std::to_string(getpid()));
    std::vector<std::thread> workers;
    std::thread commands([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::string cmd;
            in >> cmd;
            if (cmd == "worker") {
                uint32_t msg = 0;
                uint64_t n = 0;
                in >> msg >> n;
                workers.emplace_back([h, msg, n] {
                    uint64_t ok = 0;
                    for (uint64_t i = 0; i < n; ++i)
                        ok += postMessage(h, msg, i, 0) ? 1 : 0;
                    say("worker " + std::to_string(msg) + " posted " + std::to_string(ok));
                });
            } else if (cmd == "block") {
                postMessage(h, kBlock, 0, 0);
            } else if (cmd == "release") {
                loop.release();
            } else if (cmd == "wait") {
                uint32_t msg = 0;
                uint64_t n = 0;
                int ms = 0;
                in >> msg >> n >> ms;
                const Tally t = loop.waitFor(msg, n, ms);
                say("count " + std::to_string(msg) + " " + std::to_string(t.count) + " ordered " +
                    std::to_string(t.ordered) + " loop " + std::to_string(t.onLoop));
            } else if (cmd == "register") {
                std::string other;
                in >> other;
                const uint32_t h2 = registerWindow(&loop, other, true, ec);
                say(h2 ? "registered " + std::to_string(h2) : "refused");
            } else if (cmd == "unregister") {
                uint32_t other = 0;
                in >> other;
                say("unregistered " + std::to_string(unregisterWindow(other)));
            } else if (cmd == "quit") {
                break;
            }
        }
        loop.quit();
    });
    loop.run();
    commands.join();
    for (auto& w : workers)
        w.join();
    unregisterWindow(h);
    return 0;
}

int rawPost(const char* path, uint32_t window, uint32_t message) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        say(std::string("error ") + std::strerror(errno));
        return 1;
    }
    // A post frame as the post office writes it (56 bytes, little-endian).
    uint8_t frame[56] = {};
    const uint32_t words[4] = {1, 1, window, message};
    std::memcpy(frame, words, sizeof words);
    if (::send(fd, frame, sizeof frame, MSG_NOSIGNAL) != sizeof frame) {
        say("closed");
        return 0;
    }
    uint8_t reply[56];
    std::size_t got = 0;
    while (got < sizeof reply) {
        const ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof reply) {
        say("closed");
        return 0;
    }
    uint32_t status;
    std::memcpy(&status, reply + 12, sizeof status);
    say("reply " + std::to_string(status));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "receiver") return receiver(argc >= 3 ? argv[2] : nullptr);
    if (mode == "send" && argc >= 5) {
        const uint32_t h = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
        const uint32_t msg = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
        const uint64_t n = std::strtoull(argv[4], nullptr, 10);
        uint64_t ok = 0;
        for (uint64_t i = 0; i < n; ++i)
            ok += postMessage(h, msg, i, 0) ? 1 : 0;
        say("sent " + std::to_string(ok) + " " + std::to_string(n - ok));
        return 0;
    }
    if (mode == "list") {
        std::error_code ec;
        for (const auto& w : listWindows(ec))
            say("window " + std::to_string(w.handle) + " " + std::to_string(w.pid) + " " + w.name);
        say(ec ? "error " + ec.message() : "end");
        return ec ? 1 : 0;
    }
    if (mode == "rawpost" && argc >= 5)
        return rawPost(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                       static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
    return 2;
}
