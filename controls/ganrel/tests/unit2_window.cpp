// unit2-window: registers one post-office window whose loop answers pings,
// prints its handle and runs until standard input ends. Stopped with
// SIGSTOP it leaves pings unanswered; killed, its window is gone.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "varnik/os/postoffice.h"

namespace {

class Loop : public varnik::os::WindowReceiver {
public:
    void wake() override {
        std::lock_guard g(m);
        woken = true;
        cv.notify_one();
    }
    void onMessage(uint32_t, uint32_t, uint64_t, int64_t) override {}
    void run() {
        for (;;) {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return woken; });
            woken = false;
            lock.unlock();
            varnik::os::dispatchWindowMessages();
        }
    }
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
};

} // namespace

int main() {
    static Loop loop;
    const uint32_t h = varnik::os::registerWindow(&loop);
    if (!h) {
        std::fprintf(stderr, "unit2-window: no window registered\n");
        return 1;
    }
    std::printf("%u\n", h);
    std::fflush(stdout);
    std::thread([] { loop.run(); }).detach();
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    varnik::os::unregisterWindow(h);
    // The loop thread still waits: leave without running destructors.
    std::_Exit(0);
}
