// Stands in for the suite's main window in tests: registers a window under
// the name given (default "Varnik") with the post office, prints "ready",
// then prints "MESSAGE WPARAM LPARAM" for every message it gets, until its
// standard input closes or 20 seconds have passed.
#include "varnik/os/postoffice.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

struct Printer final : varnik::os::WindowReceiver {
    void wake() override {}
    void onMessage(uint32_t, uint32_t message, uint64_t wParam, int64_t lParam) override {
        std::printf("%u %llu %lld\n", message, static_cast<unsigned long long>(wParam),
                    static_cast<long long>(lParam));
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv) {
    Printer printer;
    std::error_code ec;
    const uint32_t handle = varnik::os::registerWindow(&printer, argc > 1 ? argv[1] : "Varnik", true, ec);
    if (!handle) {
        std::fprintf(stderr, "main_window_stub: %s\n", ec.message().c_str());
        return 1;
    }
    std::printf("ready %u\n", handle);
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        varnik::os::dispatchWindowMessages();
        pollfd in{0, POLLIN, 0};
        if (poll(&in, 1, 10) > 0) {
            char c;
            if (read(0, &c, 1) <= 0) break;
        }
    }
    varnik::os::unregisterWindow(handle);
    return 0;
}
